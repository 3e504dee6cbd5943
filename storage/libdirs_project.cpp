// The current project's libraries: registration, name walks, file listings
// and description tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/names/block_names.h"
#include "platform/os/os.h"
#include "runtime/ascii.h"
#include "storage/classes.h"
#include "storage/globals.h"
#include "storage/libdirs_files.h"
#include "storage/libdirs_internal.h"
#include "storage/objects.h"
#include "storage/startup_app.h"
#include "storage/texts.h"
#include "storage/views.h"

namespace {

// Registers library directories in the current project's view and answers questions about the
// libraries found there: their names, paths, files and descriptions. Registration adds a search
// path entry first and then checks the directory through the library list. The lookups strip
// parentheses from the caller's text, try it as a library name and, for listings and text kinds,
// then as a directory path. The current project is looked up anew on each call; the one state kept
// here between calls that grows is the cache of description tables.
constexpr const char* kView = "Lintara";

// Null until both the database object and the project class are set; the walks below then yield
// nothing and registration fails.
ozmiObject* CurrentProject() {
  if (ozmiApp.dbObj == nullptr || ozmiApp.classProject == nullptr) return nullptr;
  return ozmFindCurObj(ozmiApp.dbObj, ozmiApp.classProject);
}

// Makes the library check of a registration: reads the library text,
// makes the subdirectories, releases the record it read. 1 or 0.
int CheckThroughList(const std::string& spec, int searchType, bool create, bool subdirs) {
  // The check needs a record even when nothing is to be made; a null one fails the registration.
  lib_dir* dir = qlm_read_and_create(spec.c_str(), create ? 1 : 0);
  if (dir == nullptr) return 0;
  // The result of making subdirectories is ignored, so a failure there does not fail the
  // registration.
  if (!(searchType & ozmSearchMEGAFILE) && subdirs) qjMakeLibSubdirs(dir);
  // Records the host holds stay valid: only this one goes.
  qlmiDestroyListed(dir);
  return 1;
}

// Shared body of both registration forms. *status is written when there is no project or the add
// fails, and is otherwise left alone, so callers should go by the return value. A failed check
// after a successful add returns 0 and leaves the new entry in the view.
int Register(const char* path, const char* libName, int searchType, SrchPath* before,
             int* status, bool create, bool marked, int source) {
  int scratch = 0;
  if (status == nullptr) status = &scratch;
  ozmiObject* project = CurrentProject();
  if (project == nullptr) {
    *status = ozmStBAD_PROJECT_ID;
    return 0;
  }
  int st = ozmStSUCCESS;
  SrchPath* entry = ozmAddSrchPathMarked(project, before, kView, path, libName, searchType,
                                         nullptr, 0, -1, marked ? source : 0, &st);
  if (st != ozmStSUCCESS) {
    *status = st;
    // A failed add may still hand back an entry; it is removed so that the view does not keep it.
    if (entry != nullptr) ozmRemoveSrchPath(project, entry);
    return 0;
  }
  if (entry == nullptr) return 0;
  char mode[4] = "";
  ozmSearchModeText(searchType, mode);
  // The path is quoted in both forms, so that one holding blanks reads.
  const std::string spec = std::string(" [") + mode + "] \"" + (path != nullptr ? path : "") + "\"";
  // Types 0 and 1 let the directory be made even without create, but the subdirectories are asked
  // for just when marked or create is set.
  const bool makes = marked || create || searchType == 0 || searchType == 1;
  return CheckThroughList(spec, searchType, makes, marked || create);
}

// Strips one enclosing pair: "(abc)" gives "abc", "((a))" gives "(a)", "()" gives an empty text,
// and a lone "(" stays. Null gives an empty text.
std::string Unparen(const char* text) {
  std::string t = text != nullptr ? text : "";
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
  return t;
}

// The directories of a library of the current project, in view order.
std::vector<ozmiObject*> LibraryDirs(ozmiObject* project, const std::string& name) {
  std::vector<ozmiObject*> dirs;
  if (project == nullptr || name.empty()) return dirs;
  int st = 0;
  for (ozmiObject* d = ozmProjNextLibDir(project, nullptr, name.c_str(), &st); d != nullptr;
       d = ozmProjNextLibDir(project, d, name.c_str(), &st))
    dirs.push_back(d);
  return dirs;
}

// The project directory whose path is exactly the text.
ozmiObject* PathDir(ozmiObject* project, const std::string& path) {
  // The comparison is byte for byte, so a different letter case or an added trailing backslash
  // does not match.
  if (project == nullptr || path.empty()) return nullptr;
  int st = 0;
  for (ozmiObject* d = ozmProjNextLibDir(project, nullptr, "*", &st); d != nullptr;
       d = ozmProjNextLibDir(project, d, "*", &st))
    if (d->physPath != nullptr && path == d->physPath) return d;
  return nullptr;
}

// Null for an unlisted type or before the main master exists. SortedFiles turns that into an empty
// listing, not a failure.
ClassTable* ClassOfType(int type) {
  static const std::map<int, const char*> kClasses = {
      {0, "ozmClassSCH_PAGE"},     {-4, "ozmClassSCH_PAGE_BAC"}, {-3, "ozmClassSCH_PAGE_SAV"},
      {1, "ozmClassSYMBOL"},       {-6, "ozmClassSYMBOL_BAC"},   {-5, "ozmClassSYMBOL_SAV"},
      {3, "ozmClassWIRELIST"},     {4, "ozmClassPIN"},           {5, "ozmClassOAT"},
      {-2, "ozmClassDATADES"}};
  const auto it = kClasses.find(type);
  if (it == kClasses.end() || ozmiGlobals.mainMaster == nullptr) return nullptr;
  return ozmiFindMasterClass(ozmiGlobals.mainMaster, it->second);
}

// Bytes are compared as unsigned, so those above 127 sort after ASCII. A prefix comes first: "ab"
// before "ABC". Names that differ just in case count as equal, so std::sort may leave them in
// either order.
bool LessNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = ascii::ToLower(a[i]), y = ascii::ToLower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// The kept file names of the directories (unsorted).
void CollectFiles(const std::vector<ozmiObject*>& dirs, ClassTable* cls, const char* pattern,
                  std::vector<std::string>& names) {
  const char* wanted = pattern != nullptr && *pattern != '\0' ? pattern : "*";
  for (ozmiObject* d : dirs) {
    // Directories without a path and megafiles are passed over, so megafile members do not appear
    // in listings.
    if (d->physPath == nullptr || d->physType == ozmPhysTypeMEGA) continue;
    std::string dir = d->physPath;
    // The class's subdirectory is appended with a single backslash: "C:\lib" and "SCH" give
    // "C:\lib\SCH".
    if (cls->defSubdir != nullptr && cls->defSubdir[0] != '\0') {
      if (dir.back() != '\\') dir += '\\';
      dir += cls->defSubdir;
    }
    std::vector<os::DirEntry> entries;
    // A folder that cannot be read adds no names and does not stop the others.
    if (os::ReadDirectory(dir, entries) != os::FsError::kOk) continue;
    for (const os::DirEntry& e : entries)
      if (!e.is_dir && q_valid_symbol_name(e.name.c_str()) && qjWildMatch(wanted, e.name.c_str()))
        names.push_back(e.name);
  }
}

// The directories a listing text names; false when it names none.
bool ListingDirs(const char* text, std::vector<ozmiObject*>& dirs) {
  // A library name wins over a path with the same text, and may give several directories; a path
  // gives one.
  ozmiObject* project = CurrentProject();
  const std::string name = Unparen(text);
  dirs = LibraryDirs(project, name);
  if (!dirs.empty()) return true;
  if (ozmiObject* d = PathDir(project, name); d != nullptr) {
    dirs.push_back(d);
    return true;
  }
  return false;
}

// False means that the text named no directory. Names found in several directories are kept as
// duplicates.
bool SortedFiles(int type, const char* text, const char* pattern, std::vector<std::string>& names) {
  std::vector<ozmiObject*> dirs;
  if (!ListingDirs(text, dirs)) return false;
  if (ClassTable* cls = ClassOfType(type); cls != nullptr) CollectFiles(dirs, cls, pattern, names);
  std::sort(names.begin(), names.end(), LessNoCase);
  return true;
}

// The entries of the library name list: text and directory.
std::vector<std::pair<std::string, ozmiObject*>> LibNameList() {
  std::vector<std::pair<std::string, ozmiObject*>> list;
  ozmiObject* project = CurrentProject();
  if (project == nullptr) return list;
  int st = 0;
  for (ozmiObject* d = ozmProjNextLibDir(project, nullptr, "*", &st); d != nullptr;
       d = ozmProjNextLibDir(project, d, "*", &st)) {
    std::string text;
    if (d->name != nullptr && d->name[0] != '\0') {
      text = std::string("(") + d->name + ")";
      bool seen = false;
      // Two directories of library X give one "(X)" entry holding the first. Unnamed directories
      // skip this test, so equal paths may repeat.
      for (const auto& e : list) seen = seen || e.first == text;
      if (seen) continue;
    } else if (d->physPath != nullptr) {
      text = d->physPath;
    }
    list.emplace_back(text, d);
  }
  return list;
}

}  // namespace

int qjRegisterLibDir(const char* path, const char* libName, int searchType, SrchPath* before,
                     int* status, int create) {
  return Register(path, libName, searchType, before, status, create != 0, false, 0);
}

int qjRegisterLibDirMarked(const char* path, const char* libName, int searchType,
                           SrchPath* before, int* status, int source) {
  // Always asks for creation and passes source on to the search path entry; the plain form passes
  // 0.
  return Register(path, libName, searchType, before, status, true, true, source);
}

int qjForEachLibName(qjTextFn fn, void* data) {
  // The list is built before the first call and owns its texts, so fn must copy a text it wants to
  // keep.
  for (const auto& [text, dir] : LibNameList())
    if (const int answer = fn(text.c_str(), data); answer != 0) return answer;
  return 0;
}

int qjForEachLibPath(qjTextFn fn, void* data) {
  // Paths are read from the directory objects during the walk, so fn must not release directories
  // still to come.
  for (const auto& [text, dir] : LibNameList()) {
    if (dir == nullptr || dir->physPath == nullptr) return 0;
    if (const int answer = fn(dir->physPath, data); answer != 0) return answer;
  }
  return 0;
}

int qjListFiles(int fileType, const char* libOrDir, const char* pattern, qjTextFn fn, void* data) {
  std::vector<std::string> names;
  // An answer of -1 from fn looks the same to the caller as this failed lookup.
  if (!SortedFiles(fileType, libOrDir, pattern, names)) return -1;
  for (const std::string& name : names)
    if (const int answer = fn(name.c_str(), data); answer != 0) return answer;
  return 0;
}

char** qjFileListArray(int fileType, const char* libOrDir, const char* pattern,
                       kzHashTable** descriptions) {
  std::vector<std::string> names;
  // The result is not checked: a text that names nothing gives an array holding just the ending
  // null.
  SortedFiles(fileType, libOrDir, pattern, names);
  // The extra zeroed slot is the ending null: two names take three slots.
  auto** array = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < names.size(); ++i) {
    array[i] = static_cast<char*>(std::malloc(names[i].size() + 1));
    std::memcpy(array[i], names[i].c_str(), names[i].size() + 1);
  }
  // This table belongs to the cache, so the caller frees the array but not the table.
  if (descriptions != nullptr) *descriptions = qjLibDescriptions(libOrDir);
  return array;
}

kzHashTable* qjLibDescriptions(const char* library) {
  const std::vector<ozmiObject*> dirs = LibraryDirs(CurrentProject(), Unparen(library));
  std::string path = !dirs.empty() && dirs[0]->physPath != nullptr ? dirs[0]->physPath : "";
  // "C:\lib" and "C:\lib\" both become "C:\lib\data.des" and so share one cache entry.
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += "data.des";
  static auto* cache = new std::map<std::string, kzHashTable*>();  // kept for the process
  if (const auto it = cache->find(path); it != cache->end()) return it->second;
  kzHashTable* table = qjReadDescriptions(path.c_str());
  // A failed read is not remembered, so a later call tries again; a table once read is not
  // refreshed when its file changes.
  if (table != nullptr) (*cache)[path] = table;
  return table;
}

int qjLibTextKind(char* text) {
  if (text == nullptr) return -1;
  const std::string bare = Unparen(text);
  // The stripped text is never longer than the original, so it fits the caller's buffer. It is
  // written back even when the answer is -1.
  std::memmove(text, bare.c_str(), bare.size() + 1);
  // Answered before the project is looked up, so "!" and "(!)" give 2 without one.
  if (bare == "!") return 2;
  ozmiObject* project = CurrentProject();
  if (!LibraryDirs(project, bare).empty()) return 1;
  return PathDir(project, bare) != nullptr ? 2 : -1;
}
