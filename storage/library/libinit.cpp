// The project state of the legacy library and the questions about its
// libraries and directories. Every question walks the current view of
// q_cur_project; texts handed out in buffers are bounded, never cut past
// their buffer.
#include "storage/library/libinit.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "model/core/globals.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/texts.h"
#include "storage/library/libinit_internal.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/wq_api.h"
#include "storage/views/views.h"

// Holds the process-wide library state: the file-class table, the current project, its primary
// directory and two default texts. Directory questions walk the view through q_next_lib_dir and
// read path, library and mode through q_dir_info_in, which refuses a directory that has no entry
// in the project's view. The class pointers start null, so q_bind_file_classes must run before a
// row can be found by its class record. The primary directory is a stored result: q_find_primary
// has to run again when the view changes. qjProjExit clears project, primary and bindings
// together, once no master is left.
q_file_class q_file_classes[10] = {
    {"ozmClassSCH_PAGE", nullptr, 0},     {"ozmClassSCH_PAGE_BAC", nullptr, -4},
    {"ozmClassSCH_PAGE_SAV", nullptr, -3}, {"ozmClassSYMBOL", nullptr, 1},
    {"ozmClassSYMBOL_BAC", nullptr, -6},   {"ozmClassSYMBOL_SAV", nullptr, -5},
    {"ozmClassWIRELIST", nullptr, 3},      {"ozmClassPIN", nullptr, 4},
    {"ozmClassOAT", nullptr, 5},           {"ozmClassDATADES", nullptr, -2},
};

// Null means no project: walks then answer ozmStBAD_PROJECT_ID and q_dir_info answers false.
ozmiObject* q_cur_project = nullptr;
// Set by q_find_primary; while it is null the primary path and name read as empty texts.
ozmiObject* q_primary_dir = nullptr;

namespace {

std::string g_default_library;
// Tells a default that was never given (the getter answers null) from one given as an empty text.
bool g_has_default = false;
std::string g_second_text;
bool g_has_second = false;

// Copies at most size - 1 characters and terminates.
void Bounded(char* out, int size, const std::string& text) {
  // A null buffer is skipped, so callers of qjpDirIDGetInfo may pass null for a part they do not
  // want.
  if (out == nullptr || size <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// A primary directory counts as writable even without a "w": "p" and "pw" pass, "r" does not.
bool WritableMode(const std::string& mode) {
  for (char c : mode)
    if (c == 'w' || c == 'W' || c == 'p' || c == 'P') return true;
  return false;
}

}  // namespace

// ---- File classes ----

const q_file_class* q_file_class_of_type(int typeId) {
  for (const q_file_class& row : q_file_classes)
    if (row.typeId == typeId) return &row;
  return nullptr;
}

const q_file_class* q_file_class_of_record(const ClassTable* cls) {
  // Unbound rows hold a null cls, so a null argument would otherwise match the first of them.
  if (cls == nullptr) return nullptr;
  for (const q_file_class& row : q_file_classes)
    if (row.cls == cls) return &row;
  return nullptr;
}

const q_file_class* q_file_class_of_name(const char* name) {
  for (const q_file_class& row : q_file_classes)
    if (ozmiSameText(row.className, name)) return &row;
  return nullptr;
}

int q_bind_file_classes(SchemaTable* schema) {
  // Each id here needs a row in q_file_classes, because the looked-up row is used without a null
  // test.
  static constexpr int kOrder[10] = {0, -4, -3, 1, -6, -5, 3, 4, -2, 5};
  int status = ozmStSUCCESS;
  for (int typeId : kOrder) {
    q_file_class* row = const_cast<q_file_class*>(q_file_class_of_type(typeId));
    row->cls = schema != nullptr ? ozmiFindClass(schema, row->className) : nullptr;
    // The loop goes on after a missing class: the other rows are still bound and the status
    // reports the miss. A null schema clears every row and gives ozmStBAD_CLASS.
    if (row->cls == nullptr) status = ozmStBAD_CLASS;
  }
  return status;
}

void q_unbind_file_classes(void) {
  for (q_file_class& row : q_file_classes) row.cls = nullptr;
}

// ---- Directories ----

bool q_dir_info_in(ozmiObject* project, ozmiObject* dir, std::string* path, std::string* library,
                   std::string* mode) {
  // Each refusal comes before the first assignment, so the caller's strings keep their old
  // contents when the answer is false.
  if (project == nullptr || dir == nullptr) return false;
  if (ozmiCheckHandle(project, ozmiTypeOBJECT) != ozmStSUCCESS) return false;
  if (ozmiCheckHandle(dir, ozmiTypeOBJECT) != ozmStSUCCESS) return false;
  SrchPath* entry = ozmiFindDirSrchPath(project, dir);
  if (entry == nullptr) return false;
  if (path != nullptr) *path = dir->physPath != nullptr ? dir->physPath : "";
  // The library name belongs to the search path entry, not to the directory object.
  if (library != nullptr) *library = entry->name != nullptr ? entry->name : "";
  if (mode != nullptr) {
    char text[4];
    ozmiSearchModeText(entry->searchType, text);
    *mode = text;
  }
  return true;
}

bool q_dir_info(ozmiObject* dir, std::string* path, std::string* library, std::string* mode) {
  return q_dir_info_in(q_cur_project, dir, path, library, mode);
}

ozmiObject* q_next_lib_dir(ozmiObject* prev, const char* pattern, int* status) {
  int local = ozmStSUCCESS;
  // Lets callers pass a null status while the walk below still has somewhere to write.
  int* st = status != nullptr ? status : &local;
  *st = ozmStSUCCESS;
  if (q_cur_project == nullptr) {
    *st = ozmStBAD_PROJECT_ID;
    return nullptr;
  }
  return ozmProjNextLibDir(q_cur_project, prev, pattern, st);
}

int qjpDirIDGetInfo(ozmiObject* dir, char* path, char* library, char* mode) {
  std::string p, l, m;
  if (!q_dir_info(dir, &p, &l, &m)) return 0;
  // The buffers must have the full Q_DIR sizes, since the caller's real sizes are not known here;
  // longer texts are cut to fit.
  Bounded(path, Q_DIR_PATH_SIZE, p);
  Bounded(library, Q_DIR_LIB_SIZE, l);
  Bounded(mode, Q_DIR_MODE_SIZE, m);
  return 1;
}

const char* qjpDirIDGetLibrary(ozmiObject* dir) {
  // One buffer serves all calls, so a result must be copied before the next call; two results held
  // together would show the same text.
  static char buffer[Q_DIR_LIB_SIZE];
  std::string library;
  Bounded(buffer, sizeof buffer, q_dir_info(dir, nullptr, &library, nullptr) ? library : "");
  return buffer;
}

const char* qjpDirIDGetPath(ozmiObject* dir) {
  // Separate from the library-name buffer, so a path and a name may be held at the same time;
  // paths are cut to 255 characters.
  static char buffer[256];
  std::string path;
  Bounded(buffer, sizeof buffer, q_dir_info(dir, &path, nullptr, nullptr) ? path : "");
  return buffer;
}

int qjpDirWritable(ozmiObject* dir) {
  std::string mode;
  return q_dir_info(dir, nullptr, nullptr, &mode) && WritableMode(mode) ? 1 : 0;
}

ozmiObject* qjpLibraryNextDir(ozmiObject* prev, const char* pattern, int* status) {
  return q_next_lib_dir(prev, pattern, status);
}

ozmiObject* qjpDirNextDir(ozmiObject* prev, int* status) {
  return q_next_lib_dir(prev, "*", status);
}

ozmiObject* qjpDirNextLibDir(ozmiObject* dir, int* status) {
  std::string library;
  // An unnamed directory has no library to continue in, so the walk is not started and the status
  // becomes -1.
  if (!q_dir_info(dir, nullptr, &library, nullptr) || library.empty()) {
    if (status != nullptr) *status = -1;
    return nullptr;
  }
  return q_next_lib_dir(dir, library.c_str(), status);
}

int qjpLibraryExists(const char* library) {
  if (library == nullptr || *library == '\0') return 0;
  int st = ozmStSUCCESS;
  return q_next_lib_dir(nullptr, library, &st) != nullptr ? 1 : 0;
}

ozmiObject* qjpLibraryNthWritable(int n) {
  if (n < 0) return nullptr;
  int st = ozmStSUCCESS;
  ozmiObject* dir = nullptr;
  // n counts from 0 over the directories the walk yields, writable or not: n = 2 takes the third
  // one, and the answer is null when that one is not writable.
  for (int i = 0; i <= n; ++i) {
    dir = q_next_lib_dir(dir, "", &st);
    if (dir == nullptr) return nullptr;
  }
  return qjpDirWritable(dir) ? dir : nullptr;
}

ozmiObject* qjpLibraryFirstWritable(const char* pattern) {
  int st = ozmStSUCCESS;
  for (ozmiObject* dir = q_next_lib_dir(nullptr, pattern, &st); dir != nullptr;
       dir = q_next_lib_dir(dir, pattern, &st)) {
    if (qjpDirWritable(dir)) return dir;
  }
  return nullptr;
}

ozmiObject* qjpPathGetDir(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  int st = ozmStSUCCESS;
  for (ozmiObject* dir = q_next_lib_dir(nullptr, "*", &st); dir != nullptr;
       dir = q_next_lib_dir(dir, "*", &st)) {
    // The comparison is exact, including letter case and a trailing backslash; the walk's pattern
    // would also match names.
    if (dir->physPath != nullptr && std::strcmp(dir->physPath, path) == 0) return dir;
  }
  return nullptr;
}

void q_find_primary(ozmiObject* project) {
  ozmiObject* dir = nullptr;
  for (;;) {
    // Reset on each turn, so the test below sees only the status of this step.
    int st = ozmStSUCCESS;
    dir = ozmProjNextLibDir(project, dir, "*", &st);
    if (st != ozmStSUCCESS) {
      // The walk stopped on a failure: the directory it answered with.
      q_primary_dir = dir;
      return;
    }
    if (dir == nullptr) break;
    std::string mode;
    // dir stays the starting point of the next step, so the walk moves past an entry that cannot
    // be read.
    if (!q_dir_info_in(project, dir, nullptr, nullptr, &mode)) continue;
    // The first match in view order wins; a directory that is merely writable, such as mode "w",
    // is not primary.
    if (ozmiSameTextNoCase(mode.c_str(), "p") || ozmiSameTextNoCase(mode.c_str(), "pw")) {
      q_primary_dir = dir;
      return;
    }
  }
  // Without this a primary directory from an earlier call would stay in place after a walk that
  // found none.
  q_primary_dir = nullptr;
}

const char* qjpGetPrimaryPath(void) { return qjpDirIDGetPath(q_primary_dir); }

const char* q_get_primary_name(void) { return qjpDirIDGetLibrary(q_primary_dir); }

const char* qjpGetPrimaryLib(void) {
  // An unnamed primary directory is shown by its path; with no primary at all both texts are
  // empty.
  const char* name = q_get_primary_name();
  return *name != '\0' ? name : qjpGetPrimaryPath();
}

// ---- Versions ----

int q_get_version(void) {
  // Asking for the version also stores it in the global, so the call has a side effect.
  q_lintara_version = Q_LIB_VERSION;
  return Q_LIB_VERSION;
}

const char* qjGetVersionString(void) { return Q_LIB_VERSION_TEXT; }

// ---- Ending ----

void qjProjExit(void) {
  if (ozmiGlobals.mainMaster == nullptr) return;
  // Closes whichever master is first until none is left. A failed check or close ends the loop,
  // and so does a master that stays first, which would otherwise be closed again and again.
  while (ozmiGlobals.firstMaster != nullptr) {
    MasterTable* master = ozmiGlobals.firstMaster;
    if (ozmiCheckHandle(master, ozmiTypeMASTER) != ozmStSUCCESS) break;
    if (ozmCloseMaster(master, -1, "*") != ozmStSUCCESS) break;
    if (ozmiGlobals.firstMaster == master) break;  // users left: it stays
  }
  // With a master still open the shared state is kept, because its remaining users may need it.
  if (ozmiGlobals.firstMaster == nullptr) {
    ozmiResetGlobals();
    q_cur_project = nullptr;
    q_primary_dir = nullptr;
    // The rows hold pointers to class records found in a schema; they must not be used once the
    // masters are closed.
    q_unbind_file_classes();
    q_remove_model_services();
  }
}

// ---- The default library ----

void xj_set_default_and_library(const char* defaultText, const char* second) {
  g_has_second = second != nullptr;
  // Cleared first, so that a null second text leaves nothing of the former one.
  g_second_text.clear();
  if (second != nullptr) {
    // Only A to Z are lowered, whatever the locale: "Lib_A" is kept as "lib_a". The default text
    // below keeps its case.
    for (const char* p = second; *p != '\0'; ++p)
      g_second_text += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
  }
  g_has_default = defaultText != nullptr;
  g_default_library = defaultText != nullptr ? defaultText : "";
}

const char* xj_get_default_library(void) {
  // The pointer leads into the kept string and holds only until xj_set_default_and_library is
  // called again.
  return g_has_default ? g_default_library.c_str() : nullptr;
}

const char* q_kept_second_library(void) {
  return g_has_second ? g_second_text.c_str() : nullptr;
}
