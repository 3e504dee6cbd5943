// Exit clean-ups: callbacks run in a fixed order when the program exits,
// plus the process exit path, the banner and the program's version line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/export.h"

LINTARA_C_BEGIN

// A clean-up that takes its user data, and one that takes nothing.
typedef void (*kzExitFn)(void* data);
typedef void (*kzExitNoArgFn)(void);

// One recorded clean-up (allocation tag "kzExitHandler"). Two registrations
// are the same when callback and user data are equal.
typedef struct kzExitHandler {
  kzExitFn callback;  // a kzExitNoArgFn when bit 0 of flags is clear
  void* data;
  uint32_t flags;  // bit 0: the callback takes the user data
} kzExitHandler;

// ---- Registration ----
// Clean-ups are recorded only when KZ_MEMDBG or KZ_PURIFY is set (decided once,
// at the first call); otherwise these calls do nothing.
LINTARA_API void kzOnExit(kzExitFn callback, void* data);
LINTARA_API void kzOnExitNoArg(kzExitNoArgFn callback);
LINTARA_API void kzOnExitCancel(kzExitFn callback, void* data);
LINTARA_API void kzOnExitCancelNoArg(kzExitNoArgFn callback);
// Order of every registration of the callback; lower runs first, default 0.
LINTARA_API void kzOnExitSetOrder(kzExitFn callback, int order);

// ---- Running ----
// Runs every registration by rising order (kzMemFree is given order 90), then
// forgets them all.
LINTARA_API void kzRunExitHandlers(void);
// Runs the clean-ups and the shutdown reports, then ends the process.
[[noreturn]] LINTARA_API void kzExit(int status);
[[noreturn]] LINTARA_API void kzExitQuiet(void);

// ---- Identification ----
// Room enough for the banner.
#define KZ_BANNER_MAX 64
// Writes the banner ("Quorlan 2007.2 (25Mar09)") into out, at most size bytes
// including the terminator.
LINTARA_API void kzBanner(char* out, size_t size);
// Writes "<program> - V<version>; <banner>" into out (truncated to size - 1
// characters), keeps copies of program name and line, and returns the kept
// program name.
LINTARA_API const char* kzVersionLine(char* out, size_t size, const char* program,
                                      const char* version);
// kzVersionLine into a buffer of its own, printed on standard output (with a
// line break) when that is a console.
LINTARA_API void kzVersionPrint(const char* program, const char* version);

LINTARA_C_END

#ifdef __cplusplus
// The order of a clean-up that takes no user data.
inline void kzOnExitSetOrder(kzExitNoArgFn callback, int order) {
  kzOnExitSetOrder(reinterpret_cast<kzExitFn>(callback), order);
}
#endif
