// Starting the storage manager on the project "Lintara", adding libraries to
// it and rebuilding its library view: the project directory chosen, entries
// whose directory failed dropped, the file classes bound and the primary
// library found.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model/core/err_report.h"
#include "os/os.h"
#include "runtime/jx.h"
#include "runtime/kzerr.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "storage/masters/classes.h"
#include "storage/core/globals.h"
#include "storage/core/texts.h"
#include "storage/library/libdirs_files.h"
#include "storage/library/libdirs_internal.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"
#include "storage/masters/masters.h"
#include "storage/objects/objects.h"
#include "storage/library/project_settings.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/objects/object_open.h"
#include "storage/objects/paths.h"
#include "storage/views/views.h"

namespace {

constexpr int kFacilityId = 4;
constexpr const char* kProjectName = "Lintara";
constexpr const char* kViewName = "Lintara";
constexpr int kMsgLibDirChange = 6043;
constexpr int kMsgLibAddPosition = 6058;
// Why a library is not used: library, folder (and the status text).
constexpr int kMsgLibFolderMissing = 6044;
constexpr int kMsgLibNotFolder = 6045;
constexpr int kMsgLibFolderUnreadable = 6046;
constexpr int kMsgLibFolderReadOnly = 6047;
constexpr int kMsgLibRefused = 6048;
// A library to write in opened read-only: library, folder, why.
constexpr int kMsgLibReadOnly = 6049;

std::string g_project_dir;
bool g_builtin_libs = false;  // nothing sets it but the tests

// The standard directory under the installation when asked for and known;
// else the current directory when it holds "tarn.ini"; else the directory of
// the first "LINTARA.INI" along the search path; else the current directory.
std::string ProjectDirectory(bool standard) {
  const char* home = os::GetEnv("ZRB_HOME");
  if (standard && home != nullptr && *home != '\0') return std::string(home) + "\\standard\\";
  if (os::IsFile("tarn.ini")) return ".";
  char found[ZV_PATH_MAX] = "";
  if (zvFdirFindFile("LINTARA.INI", found) == ZV_OK && os::IsFile(found)) {
    char drive[ZV_PATH_MAX] = "", dir[ZV_PATH_MAX] = "";
    if (zvPathSplit(found, drive, dir, nullptr, nullptr) == ZV_OK) {
      char composed[ZV_PATH_MAX] = "";
      if (zvPathCompose(composed, drive, dir, nullptr, nullptr) == ZV_OK && composed[0] != '\0')
        return composed;
    }
  }
  return ".";
}

[[noreturn]] void RaiseLibDirChange(int status) {
  kzErrFail(nullptr, jxOpenMsgFile("lintara"), kMsgLibDirChange, ozmStatusMessage(status));
}

// Says why a library of the project is not used: what is wrong with its
// folder (read-only matters for a library to write in), else the status.
void ReportUnusedLibrary(const char* name, const char* path, bool write, int status) {
  const std::string shown = os::ShownPath(path != nullptr ? path : "");
  const char* folder = shown.c_str();
  const char* library = name != nullptr && *name != '\0' ? name : folder;
  switch (ozmiDirProblem(path != nullptr ? path : "", write)) {
    case ozmDirMISSING: qErrReport(kMsgLibFolderMissing, library, folder); return;
    case ozmDirNOT_FOLDER: qErrReport(kMsgLibNotFolder, library, folder); return;
    case ozmDirNO_READ: qErrReport(kMsgLibFolderUnreadable, library, folder); return;
    case ozmDirNO_WRITE: qErrReport(kMsgLibFolderReadOnly, library, folder); return;
    default: qErrReport(kMsgLibRefused, library, folder, ozmStatusMessage(status)); return;
  }
}

// A library the view opens for writing: a primary or a writable one.
bool Writable(int searchType) {
  const int t = searchType & 0xF;
  return t == ozmSearchREADWRITE || (t & ozmSearchPRIMARY) != 0;
}

// Removes the entries of the view whose directory could not be opened, saying
// why each is left out.
void DropFailedEntries(ozmiObject* project) {
  std::vector<SrchPath*> failed;
  for (SrchPath* e = ozmFirstSrchPath(project, kViewName); e != nullptr; e = ozmSrchPathNext(e))
    if (e->dirObj == nullptr) failed.push_back(e);
  for (SrchPath* e : failed) {
    const std::string folder = ozmiProjectFolderPath(project, e->pathText != nullptr ? e->pathText : "");
    ReportUnusedLibrary(e->name, folder.c_str(), Writable(e->searchType), e->openStatus);
    if (const int st = ozmRemoveSrchPath(project, e); st != ozmStSUCCESS) RaiseLibDirChange(st);
  }
}

// Leaves out each library whose name a library before it has already but
// for letter case, saying so: library names compare without case, so one
// name must name one library.
void DropLibrariesNamedAlike(ozmiObject* project) {
  std::vector<std::pair<SrchPath*, std::string>> alike;  // the entry, and the first of its name
  std::vector<std::string> names;
  for (SrchPath* e = ozmFirstSrchPath(project, kViewName); e != nullptr; e = ozmSrchPathNext(e)) {
    const std::string name = e->name != nullptr ? e->name : "";
    if (name.empty()) continue;
    const auto first = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& n) { return ozmiSameTextNoCase(n.c_str(), name.c_str()); });
    if (first == names.end()) {
      names.push_back(name);
    } else {
      alike.emplace_back(e, *first);
    }
  }
  for (const auto& [e, first] : alike) {
    const std::string folder =
        os::ShownPath(ozmiProjectFolderPath(project, e->pathText != nullptr ? e->pathText : ""));
    const std::string why = "library " + first + " has that name but for letter case";
    qErrReport(kMsgLibRefused, e->name, folder.c_str(), why.c_str());
    if (const int st = ozmRemoveSrchPath(project, e); st != ozmStSUCCESS) RaiseLibDirChange(st);
  }
}

// The libraries to write in that were opened read-only (their folder may be
// read, not written) and said so already.
std::set<const ozmiObject*> g_readOnlySaid;

// Says of each library to write in that its folder could only be opened for
// reading, and why: its sheets load read-only, and what must be written
// there (a wirelist, a save) fails.
void ReportReadOnlyLibraries(ozmiObject* project) {
  for (SrchPath* e = ozmFirstSrchPath(project, kViewName); e != nullptr; e = ozmSrchPathNext(e)) {
    const ozmiObject* dir = e->dirObj;
    if (dir == nullptr || !Writable(e->searchType) || (dir->openMode & ozmModeWRITE) != 0) continue;
    if (!g_readOnlySaid.insert(dir).second) continue;
    const std::string folder = dir->physPath != nullptr ? dir->physPath : "";
    os::SetErrorNumber(0);
    const int why = !os::CanWrite(folder) && os::ErrorNumber() != 0 ? os::ErrorNumber() : EACCES;
    const std::string shown = os::ShownPath(folder);
    qErrReport(kMsgLibReadOnly, e->name != nullptr && *e->name != '\0' ? e->name : shown.c_str(), shown.c_str(),
               std::strerror(why));
  }
}

// The entry at the index of the search order of the project's current view
// (from 0), or null past its end.
SrchPath* EntryAt(ozmiObject* project, int position) {
  int st = ozmStSUCCESS;
  View* view = ozmCurView(project, &st);
  SrchPath* e = view != nullptr ? view->srchPaths : nullptr;
  for (int i = 0; e != nullptr && i < position; ++i) e = e->next;
  return e;
}

void SetEntryType(SrchPath* entry, int searchType) {
  const int st = ozmSrchPathSetType(entry, searchType);
  if (st != ozmStSUCCESS) RaiseLibDirChange(st);
}

int SearchTypeOf(int libraryType) {
  switch (libraryType) {
    case 0: return ozmSearchPRIMARY;
    case 1: return ozmSearchREADWRITE;
    case 2: return ozmSearchREADONLY;
    case 3: return ozmSearchREADONLY | ozmSearchMEGAFILE;
    default: return ozmSearchNONE;
  }
}

}  // namespace

// The version number times 0.01 without trailing zeros (531 "5.31", 530
// "5.3", 500 "5").
std::string q_facility_version_text(int version) {
  const long long v = version;
  const unsigned long long magnitude =
      v < 0 ? static_cast<unsigned long long>(-v) : static_cast<unsigned long long>(v);
  std::string text = v < 0 ? "-" : "";
  text += std::to_string(magnitude / 100);
  const unsigned hundredths = static_cast<unsigned>(magnitude % 100);
  if (hundredths != 0) {
    text += '.';
    text += static_cast<char>('0' + hundredths / 10);
    if (hundredths % 10 != 0) text += static_cast<char>('0' + hundredths % 10);
  }
  return text;
}

const char* q_project_directory(void) { return g_project_dir.c_str(); }

void q_set_builtin_libs(int on) { g_builtin_libs = on != 0; }

int qjProjInit(int version, bool standard) {
  const std::string facVersion = q_facility_version_text(version);
  int status = ozmInit(kFacilityId, facVersion.c_str(), 0);
  ozmiOptions |= ozmiOptPROJECT;
  ozmiFileTimes = 1;
  if (status == ozmStALREADY_INIT) {
    q_cur_project = ozmFindCurObj(ozmiApp.dbObj, ozmiApp.classProject);
    return status;
  }
  if (status != ozmStSUCCESS) return status;

  g_project_dir = ProjectDirectory(standard);
  // The project opening trims a trailing "\" in place.
  std::string path = g_project_dir;
  q_cur_project = ozmOpenProject(path.data(), kProjectName, kViewName, ozmModeREAD_WRITE, &status);
  g_readOnlySaid.clear();
  if (q_cur_project != nullptr) {
    DropFailedEntries(q_cur_project);
    DropLibrariesNamedAlike(q_cur_project);
    ReportReadOnlyLibraries(q_cur_project);
  }
  if (status == ozmStLIBS_NOT_OPENED) status = ozmStSUCCESS;
  if (status != ozmStSUCCESS) return status;

  SchemaTable* schema = ozmiGlobals.mainMaster != nullptr
                            ? ozmiFindSchema(ozmiGlobals.mainMaster, "ozmSchemaFENMARK")
                            : nullptr;
  status = q_bind_file_classes(schema);
  q_find_primary(q_cur_project);
  q_install_model_services();
  return status;
}

int qjIniAddLib(const char* path, const char* name, int type, int position, int create) {
  if ((type == 0) != (position == 0))
    kzErrFail(nullptr, jxOpenMsgFile("lintara"), kMsgLibAddPosition);

  SrchPath* element = nullptr;
  bool demoted = false;
  if (position >= 0 && q_cur_project != nullptr) {
    if (type == 0) {
      element = ozmFirstSrchPath(q_cur_project, kViewName);
      // Only a primary loses its mark: any other first library keeps its
      // mode (a read-only one must not become writable).
      if (element != nullptr && (element->searchType & ozmSearchPRIMARY)) {
        SetEntryType(element, ozmSearchREADWRITE);
        demoted = true;
      }
    } else {
      element = EntryAt(q_cur_project, position);
    }
  }

  const int searchType = SearchTypeOf(type);
  int status = ozmStSUCCESS;
  const int added = qjRegisterLibDir(path, name, searchType, element, &status, create);
  if (type == 0 && status == ozmStSUCCESS && q_cur_project != nullptr) {
    // The new primary is found again whenever it joined the view.
    q_find_primary(q_cur_project);
    if (added == 1) {
      const char* dir = q_primary_dir != nullptr && q_primary_dir->physPath != nullptr
                            ? q_primary_dir->physPath
                            : path;
      if (dir != nullptr) os::SetCwd(dir);
    }
  }
  if (added == 0 && status != ozmStSUCCESS && type == 0) {
    if (demoted) SetEntryType(element, ozmSearchPRIMARY);
    if (q_cur_project != nullptr) q_find_primary(q_cur_project);
  }
  if (status != ozmStSUCCESS) ReportUnusedLibrary(name, path, Writable(searchType), status);
  if (status == ozmStSUCCESS && q_cur_project != nullptr) ReportReadOnlyLibraries(q_cur_project);
  return status == ozmStSUCCESS ? 1 : 0;
}

int qjProjRebuildLibs(void) {
  if (q_cur_project == nullptr) return ozmStBAD_PROJECT_ID;
  const int status = ozmReloadProjectView(q_cur_project, kViewName, ozmModeREAD_WRITE);
  q_find_primary(q_cur_project);
  return status;
}

void qjProjBuiltinCheck(void) {
  if (!g_builtin_libs) return;
  qjProjRebuildLibs();
  g_builtin_libs = false;
}
