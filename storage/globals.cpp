// Process-wide state of the storage manager and its trace output.
#include "storage/globals.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/kzformat.h"

// Holds the storage manager's shared state and its trace masks, and prints formatted trace text to
// standard output.
ozmiGlobalState ozmiGlobals = {};
int ozmTraceMask = 0;
int ozmDebugMask = 0;

// Keeps force across the reset; the two masks are separate variables and stay untouched.
void ozmiResetGlobals(void) {
  const int force = ozmiGlobals.force;
  ozmiGlobals = {};
  ozmiGlobals.force = force;
}

int ozmTrace(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const char* text = kzFormatVa(format, args);
  va_end(args);
  if (text != nullptr) std::fputs(text, stdout);
  return 0;
}
