// Shared libraries loaded at run time, with optional "init" and "fini" entry
// points and a reference count.
#pragma once

#include <cstdint>

#include "runtime/export.h"
#include "runtime/kzerr.h"

LINTARA_C_BEGIN

// A loaded library (allocation tag "zvDlc shared object"). After zvDlcClose the
// record may outlive the unload (other references); it then refuses every
// entry-point operation with message 1002 of "zvlib".
typedef struct zvDlc {
  void* handle;         // the system's module handle; null once unloaded
  char* fileName;       // own copy of the file name that was loaded
  uint16_t references;  // stops at 65535: such a record is never freed
  uint16_t flags;       // bit 0: unloaded
} zvDlc;

// Entry points: what zvDlcCall, zvDlcInit and zvDlcClose call.
typedef void* (*zvDlcEntryFn)(zvDlc* library, const char* name);
typedef void* (*zvDlcInitFn)(zvDlc* library);
typedef void (*zvDlcFiniFn)(void);

// Loads the library named by the path with its extension replaced by the
// platform's library extension ("so"; "DLL" on the original platform). A name
// that cannot be split or composed raises 1003 (name); a failed load raises
// 1005 (file name, "(error code = %d)"). Class 2, catalogue "zvlib".
LINTARA_API zvDlc* zvDlcOpen(const char* name);
// The library's own entry point of that name, or null.
LINTARA_API void* zvDlcSym(zvDlc* library, const char* name);
// Calls the entry point with the library and the name and returns its result;
// a missing entry raises 1007 (entry name, file name).
LINTARA_API void* zvDlcCall(zvDlc* library, const char* name);
// Result of the "init" entry point called with the library, or null without one.
LINTARA_API void* zvDlcInit(zvDlc* library);
// Calls "fini" (if any), unloads and drops a reference. A failed unload raises
// 1004 (file name, "(error code = %d)"); an error raised by "fini" is raised
// again after the unload.
LINTARA_API void zvDlcClose(zvDlc* library);
LINTARA_API zvDlc* zvDlcAddRef(zvDlc* library);
// Drops a reference; the record is freed at zero (the library itself stays
// loaded until zvDlcClose). Returns the references left.
LINTARA_API int zvDlcRelease(zvDlc* library);
LINTARA_API const char* zvDlcFileName(const zvDlc* library);
// 1: shared libraries can be loaded here.
LINTARA_API int zvDlcSupported(void);
// A "zvlib" error (not raised) of the message with the argument and the text
// "(error code = %d)" holding the system's last library error code.
LINTARA_API errorObject* zvDlcError(int number, const char* argument);

LINTARA_C_END
