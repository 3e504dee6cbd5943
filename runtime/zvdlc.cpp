// Shared libraries loaded at run time.
//
// Invariants: a record is made with one reference by zvDlcOpen and freed when
// its last reference is dropped; once unloaded (zvDlcClose) its handle is null
// and every entry-point operation raises 1002. Entry points are looked up in
// the library itself only, never in the libraries it depends on.
#include "runtime/zvdlc.h"

#include <cstdio>

#include "os/os.h"
#include "runtime/kzmem.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"

namespace {

constexpr uint16_t kUnloaded = 1;
// The platform's extension of loadable libraries (the original's "DLL").
constexpr const char kLibraryExtension[] = "so";

// The name split and composed again with the library extension; false when
// that fails.
bool LibraryFileName(const char* name, char file[ZV_PATH_MAX]) {
  if (!name) return false;
  char drive[ZV_PATH_MAX] = "", dir[ZV_PATH_MAX] = "", base[ZV_PATH_MAX] = "";
  return zvPathSplit(name, drive, dir, base, nullptr) == 0 &&
         zvPathCompose(file, drive, dir, base, kLibraryExtension) == 0;
}

enum : int {
  kMsgUnloaded = 1002,
  kMsgBadName = 1003,
  kMsgUnloadFailed = 1004,
  kMsgLoadFailed = 1005,
  kMsgNoEntry = 1007,
};

const char* Text(const char* s) { return s ? s : ""; }

// Raises 1002 unless the library is loaded (a null handle counts as unloaded).
void RequireLoaded(const zvDlc* library) {
  if (!library || (library->flags & kUnloaded))
    kzErrRaise(kzErrClassFailed, nullptr, zvMsgLib(), kMsgUnloaded,
               library ? Text(library->fileName) : "(null)");
}

}  // namespace

zvDlc* zvDlcOpen(const char* name) {
  char file[ZV_PATH_MAX];
  if (!LibraryFileName(name, file))
    kzErrRaise(kzErrClassFailed, nullptr, zvMsgLib(), kMsgBadName, Text(name));
  void* handle = os::LibraryOpen(file);
  if (!handle) kzErrRaiseObj(kzErrClassFailed, zvDlcError(kMsgLoadFailed, file));
  auto library = static_cast<zvDlc*>(kzMemAlloc(sizeof(zvDlc), "zvDlc shared object"));
  library->handle = handle;
  library->fileName = kzStringDup(file);
  library->references = 1;
  library->flags = 0;
  return library;
}

void* zvDlcSym(zvDlc* library, const char* name) {
  RequireLoaded(library);
  return os::LibrarySymbol(library->handle, name);
}

void* zvDlcCall(zvDlc* library, const char* name) {
  auto entry = reinterpret_cast<zvDlcEntryFn>(zvDlcSym(library, name));
  if (!entry)
    kzErrRaise(kzErrClassFailed, nullptr, zvMsgLib(), kMsgNoEntry, Text(name),
               Text(library->fileName));
  return entry(library, name);
}

void* zvDlcInit(zvDlc* library) {
  auto init = reinterpret_cast<zvDlcInitFn>(zvDlcSym(library, "init"));
  return init ? init(library) : nullptr;
}

void zvDlcClose(zvDlc* library) {
  RequireLoaded(library);
  // "fini" runs inside a catch-all frame: its failure must not keep the
  // library loaded; it is raised again once the unload is done.
  kzErrCatch frame(KZ_ERR_ALL);
  bool fini_done = frame.Run([library] {
    if (auto fini = reinterpret_cast<zvDlcFiniFn>(os::LibrarySymbol(library->handle, "fini")))
      fini();
  });
  library->flags |= kUnloaded;
  errorObject* unload_error = nullptr;
  if (!os::LibraryClose(library->handle))
    unload_error = zvDlcError(kMsgUnloadFailed, library->fileName);
  library->handle = nullptr;
  zvDlcRelease(library);
  if (unload_error) kzErrRaiseObj(kzErrClassFailed, unload_error);  // chains a fini error behind
  if (!fini_done) frame.Reraise();
}

zvDlc* zvDlcAddRef(zvDlc* library) {
  if (library && library->references < UINT16_MAX) ++library->references;
  return library;
}

int zvDlcRelease(zvDlc* library) {
  if (!library) return 0;
  if (library->references == UINT16_MAX) return UINT16_MAX;  // pinned for good
  if (library->references > 0) --library->references;
  int left = library->references;
  if (left == 0) {
    qStringFree(library->fileName);
    kzMemFree(library);
  }
  return left;
}

const char* zvDlcFileName(const zvDlc* library) { return library ? library->fileName : nullptr; }

int zvDlcSupported(void) { return 1; }

errorObject* zvDlcError(int number, const char* argument) {
  char code[48];
  std::snprintf(code, sizeof code, "(error code = %d)", os::LibraryErrorCode());
  return kzErrBuild(nullptr, zvMsgLib(), number, Text(argument), code);
}
