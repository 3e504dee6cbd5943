// Process-wide state of the storage manager and its trace output.
#include "storage/core/globals.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/kzformat.h"

// Holds the storage manager's shared state and masks, and sends formatted trace text to a
// replaceable sink.
ozmiGlobalState ozmiGlobals = {};
int ozmTraceMask = 0;

namespace {
ozmTraceSinkFn g_traceSink = nullptr;
}  // namespace

ozmTraceSinkFn ozmSetTraceSink(ozmTraceSinkFn sink) {
  const ozmTraceSinkFn previous = g_traceSink;
  g_traceSink = sink;
  return previous;
}
int ozmDebugMask = 0;

void ozmiResetGlobals(void) {
  const int force = ozmiGlobals.force;
  ozmiGlobals = {};
  // Carried over so that a reset inside an ozmiForceScope does not switch force off early.
  ozmiGlobals.force = force;
}

int ozmTrace(const char* format, ...) {
  if (format == nullptr) return 0;
  va_list args;
  va_start(args, format);
  const char* text = kzFormatVa(format, args);
  va_end(args);
  if (text == nullptr) return 0;
  if (g_traceSink != nullptr) {
    g_traceSink(text);
  } else {
    // Written with fputs, so percent signs in the finished text are not interpreted again.
    std::fputs(text, stdout);
  }
  return 0;
}
