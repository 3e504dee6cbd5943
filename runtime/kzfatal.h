// Ending the process: the fatal exit, the pre-fatal hook and fatal handlers.
// The error reporter lives in runtime/kzreport.h (included for its users).
#pragma once

#include <cstdarg>

#include "runtime/export.h"
#include "runtime/kzerr.h"
#include "runtime/kzreport.h"

LINTARA_C_BEGIN

// ---- Ending the process ----
// The one function through which every path that ends the process goes:
// flushes the standard streams and ends with the status (no exit handlers, no
// static destructors).
[[noreturn]] LINTARA_API void kzEndProcess(int status);
// The normal end with a status (after the exit clean-ups, see kzExit).
[[noreturn]] LINTARA_API void kzExitNow(int status);
// "Abnormal program termination\n" on the error stream (without a console in
// a message box), then ends with the status.
[[noreturn]] LINTARA_API void kzAbortProcess(int status);
// The fatal exit: runs the pre-fatal hook (once per process) and the fatal
// handlers (newest first), then kzAbortProcess(3). The flag is not used.
[[noreturn]] LINTARA_API void kzFatal(int internalFlag);

// Runs the pre-fatal hook the first time it is called, never again.
LINTARA_API void kzFatalHookRun(void);
// Registers a routine run by kzFatal (record tag "Fatal Handler").
typedef void (*kzFatalHandlerFn)(void);
LINTARA_API void kzFatalAddHandler(kzFatalHandlerFn routine);

LINTARA_C_END
