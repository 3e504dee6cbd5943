// The error reporting's preferences: the "err" database and how its values
// set the output up.
//
// Invariants:
// - The database is obtained once per process and released at exit; its
//   existence marks that the set-up ran.
// - A later set-up never changes the console stream away from what the stored
//   "stdout" value says.

#include <cstdint>

#include "runtime/kzexit.h"
#include "runtime/kzpref.h"
#include "runtime/kzreport.h"

namespace {

kzPrefDB* g_err_db = nullptr;

void ReleaseErrDB(void*) {
  if (g_err_db) kzPrefDBRelease(g_err_db);
  g_err_db = nullptr;
}

int PrefInt(const char* key) {
  return static_cast<int>(reinterpret_cast<intptr_t>(kzPrefGet(g_err_db, key)));
}

// Copies the database's values into the output settings.
void kzErrPrefApply() {
  kzErrSetAction(kzSevStatus, PrefInt("action_status"));
  kzErrSetAction(kzSevNote, PrefInt("action_note"));
  kzErrSetAction(kzSevWarning, PrefInt("action_warning"));
  kzErrSetAction(kzSevError, PrefInt("action_error"));
  kzErrSetContextStyle(kzErrCntxStderr, PrefInt("style_stderr"));
  kzErrSetContextStyle(kzErrCntxStatusLine, PrefInt("style_statusLine"));
  kzErrSetContextStyle(kzErrCntxAlertBox, PrefInt("style_alertBox"));
  kzErrSetConsoleStdout(PrefInt("stdout"));
  kzErrSetKeepLogfiles(PrefInt("keep_logfiles"));
  kzErrLogSetLogging(PrefInt("logging"));
}

}  // namespace

void kzErrPrefInit(int* argc, char** argv) {
  if (g_err_db) {
    kzErrSetConsoleStdout(PrefInt("stdout"));
    return;
  }
  kzErrSetConsoleStdout(0);
  if (argc && *argc > 0 && argv && argv[0]) kzErrSetProgram(argv[0]);
  g_err_db = kzPrefDBGet("err");
  kzOnExit(ReleaseErrDB, nullptr);
  kzOnExitSetOrder(ReleaseErrDB, 85);
  kzErrPrefAdd(g_err_db);
  kzPrefInit(nullptr, argc, argv);
  kzErrPrefApply();
}
