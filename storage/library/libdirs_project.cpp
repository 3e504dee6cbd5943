// The current project's libraries: registration, name walks, file listings
// and description tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/names/block_names.h"
#include "runtime/flat_strings.h"
#include "runtime/kzmem.h"
#include "runtime/zvpath.h"
#include "os/os.h"
#include "runtime/ascii.h"
#include "storage/masters/classes.h"
#include "storage/library/fileid.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/library/libdirs_files.h"
#include "storage/library/libdirs_internal.h"
#include "storage/library/libinit.h"
#include "storage/objects/objects.h"
#include "storage/views/startup_app.h"
#include "storage/core/texts.h"
#include "storage/views/views.h"
#include "storage/objects/wq_api.h"

namespace {

constexpr const char* kView = "Lintara";

ozmiObject* CurrentProject() {
  if (ozmiApp.dbObj == nullptr || ozmiApp.classProject == nullptr) return nullptr;
  return ozmFindCurObj(ozmiApp.dbObj, ozmiApp.classProject);
}

// Makes the library check of a registration: reads the library text,
// makes the subdirectories, releases the record it read. 1 or 0.
int CheckThroughList(const std::string& spec, int searchType, bool create, bool subdirs) {
  lib_dir* dir = qlm_read_and_create(spec.c_str(), create ? 1 : 0);
  if (dir == nullptr) return 0;
  if (!(searchType & ozmSearchMEGAFILE) && subdirs) qjMakeLibSubdirs(dir);
  // Records the host holds stay valid: only this one goes.
  qlmiDestroyListed(dir);
  return 1;
}

// Makes the missing folder of a library about to be registered: true when it
// was made here (a failed registration removes it again).
bool MakeLibraryFolder(const char* path) {
  if (path == nullptr || *path == '\0' || os::IsDirectory(path) || os::IsFile(path)) return false;
  std::string bare = path;
  if (bare.size() > 1 && bare.back() == '\\') bare.pop_back();
  return zvFileCreate(bare.c_str(), 2) == 0;
}

int Register(const char* path, const char* libName, int searchType, SrchPath* before,
             int* status, bool create, bool marked, int source) {
  int scratch = 0;
  if (status == nullptr) status = &scratch;
  ozmiObject* project = CurrentProject();
  if (project == nullptr) {
    *status = ozmStBAD_PROJECT_ID;
    return 0;
  }
  // The view takes only a folder that is there: one the registration may
  // create is made first.
  const bool makes = marked || create || searchType == 0 || searchType == 1;
  const bool made = makes && MakeLibraryFolder(path);
  int st = ozmStSUCCESS;
  SrchPath* entry = ozmAddSrchPathMarked(project, before, kView, path, libName, searchType,
                                         nullptr, 0, -1, marked ? source : 0, &st);
  if (st != ozmStSUCCESS || entry == nullptr) {
    *status = st;
    if (entry != nullptr) ozmRemoveSrchPath(project, entry);
    if (made) os::RemoveDirectory(path);
    return 0;
  }
  char mode[4] = "";
  ozmSearchModeText(searchType, mode);
  // A new primary directory replaces the one the project knew.
  if (searchType == 1) q_find_primary(project);
  // The path is quoted in both forms, so that one holding blanks reads.
  const std::string spec = std::string(" [") + mode + "] \"" + (path != nullptr ? path : "") + "\"";
  return CheckThroughList(spec, searchType, makes, marked || create);
}

std::string Unparen(const char* text) {
  std::string t = text != nullptr ? text : "";
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') t = t.substr(1, t.size() - 2);
  return t;
}

// The directories of the project's current view whose name, path or alias
// matches the pattern, in view order, as the library walk answers them (it
// ends at an entry without directory). One pass over the view.
std::vector<ozmiObject*> ProjectDirs(ozmiObject* project, const char* pattern) {
  std::vector<ozmiObject*> dirs;
  int st = 0;
  if (project == nullptr) return dirs;
  // The first look-up makes the project and view checks.
  ozmiObject* first = ozmProjNextLibDir(project, nullptr, pattern, &st);
  if (first == nullptr) return dirs;
  for (SrchPath* entry = ozmiFindDirSrchPath(project, first);
       entry != nullptr && entry->dirObj != nullptr;
       entry = ozmiNextMatchingSrchPath(project, entry, nullptr, pattern, &st))
    dirs.push_back(entry->dirObj);
  return dirs;
}

// The directories of a library of the current project, in view order.
std::vector<ozmiObject*> LibraryDirs(ozmiObject* project, const std::string& name) {
  if (name.empty()) return {};
  return ProjectDirs(project, name.c_str());
}

// The project directory whose path is exactly the text.
ozmiObject* PathDir(ozmiObject* project, const std::string& path) {
  if (path.empty()) return nullptr;
  for (ozmiObject* d : ProjectDirs(project, "*"))
    if (d->physPath != nullptr && path == d->physPath) return d;
  return nullptr;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = ascii::ToLower(a[i]), y = ascii::ToLower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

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

// The kept file names ("name.ext") of the class's files in the directories
// (unsorted): the files of the class's subdirectory, or a megafile's members.
void CollectFiles(const std::vector<ozmiObject*>& dirs, int type, const char* pattern,
                  std::vector<std::string>& names) {
  ClassTable* cls = ClassOfType(type);
  if (cls == nullptr) return;
  const char* wanted = pattern != nullptr && *pattern != '\0' ? pattern : "*";
  const auto keep = [&](const char* path) {
    const char* slash = std::strrchr(path, '\\');
    const char* file = slash != nullptr ? slash + 1 : path;
    if (q_valid_symbol_name(file) && qjWildMatch(wanted, file)) names.emplace_back(file);
  };
  for (ozmiObject* d : dirs) {
    if (d->physPath == nullptr) continue;
    if (d->physType == ozmPhysTypeMEGA) {
      int st = 0;
      for (ozmiObject* m = ozmFindFirstOfClass(d, cls, "*", "*", -1, &st); m != nullptr;
           m = ozmFindNextOfClass(m, cls, "*", "*", -1, &st))
        if (m->physPath != nullptr) keep(m->physPath);
      continue;
    }
    std::string dir = d->physPath;
    if (cls->defSubdir != nullptr && cls->defSubdir[0] != '\0') {
      if (dir.back() != '\\') dir += '\\';
      dir += cls->defSubdir;
    }
    std::vector<os::DirEntry> entries;
    if (os::ReadDirectory(dir, entries) != os::FsError::kOk) continue;
    for (const os::DirEntry& e : entries)
      if (!e.is_dir) keep(e.name.c_str());
  }
}

// The directories a listing text names; false when it names none.
bool ListingDirs(const char* text, std::vector<ozmiObject*>& dirs) {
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

// The kept names of the directories, sorted without regard to case.
void SortedFilesOf(const std::vector<ozmiObject*>& dirs, int type, const char* pattern,
                   std::vector<std::string>& names) {
  CollectFiles(dirs, type, pattern, names);
  std::sort(names.begin(), names.end(), LessNoCase);
}

bool SortedFiles(int type, const char* text, const char* pattern, std::vector<std::string>& names) {
  std::vector<ozmiObject*> dirs;
  if (!ListingDirs(text, dirs)) return false;
  SortedFilesOf(dirs, type, pattern, names);
  return true;
}

int Answer(const std::vector<std::string>& names, qjTextFn fn, void* data) {
  for (const std::string& name : names)
    if (const int answer = fn(name.c_str(), data); answer != 0) return answer;
  return 0;
}

char* OwnedText(const std::string& text) {
  char* copy = q_alloc_string(static_cast<int>(text.size()) + 1);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The directory object an entry of the name list holds in its second word.
ozmiObject* EntryDir(const qdbox_name_struct* entry) {
  return reinterpret_cast<ozmiObject*>(entry->text2);
}

// Frees the list when it goes out of scope.
struct NameList {
  qdbox_name_struct* first = qjLibNameList();
  ~NameList() { qjFreeLibNameList(first); }
};

}  // namespace

qdbox_name_struct* qjLibNameList(void) {
  qdbox_name_struct* first = nullptr;
  qdbox_name_struct** tail = &first;
  std::unordered_set<std::string> named;  // "(name)" texts entered
  for (ozmiObject* d : ProjectDirs(CurrentProject(), "*")) {
    std::string text;
    if (d->name != nullptr && d->name[0] != '\0') {
      text = std::string("(") + d->name + ")";
      if (!named.insert(text).second) continue;
    } else if (d->physPath != nullptr) {
      text = d->physPath;
    }
    qdbox_name_struct* entry = q_alloc_qdbox_namelist();
    entry->text1 = OwnedText(text);
    entry->text2 = reinterpret_cast<char*>(d);
    *tail = entry;
    tail = &entry->next;
  }
  return first;
}

void qjFreeLibNameList(qdbox_name_struct* first) {
  while (first != nullptr) {
    qdbox_name_struct* next = first->next;
    qStringFree(first->text1);
    kzMemFree(first);  // the second word is the directory, not owned
    first = next;
  }
}

int qjRegisterLibDir(const char* path, const char* libName, int searchType, SrchPath* before,
                     int* status, int create) {
  return Register(path, libName, searchType, before, status, create != 0, false, 0);
}

int qjRegisterLibDirMarked(const char* path, const char* libName, int searchType,
                           SrchPath* before, int* status, int source) {
  return Register(path, libName, searchType, before, status, true, true, source);
}

int qjForEachLibName(qjTextFn fn, void* data) {
  const NameList list;
  for (const qdbox_name_struct* e = list.first; e != nullptr; e = e->next)
    if (const int answer = fn(e->text1, data); answer != 0) return answer;
  return 0;
}

int qjForEachLibPath(qjTextFn fn, void* data) {
  const NameList list;
  for (const qdbox_name_struct* e = list.first; e != nullptr; e = e->next) {
    const ozmiObject* dir = EntryDir(e);
    if (dir == nullptr || dir->physPath == nullptr) return 0;
    if (const int answer = fn(dir->physPath, data); answer != 0) return answer;
  }
  return 0;
}

int qjListFiles(int fileType, const char* libOrDir, const char* pattern, qjTextFn fn, void* data) {
  std::vector<std::string> names;
  if (!SortedFiles(fileType, libOrDir, pattern, names)) return -1;
  return Answer(names, fn, data);
}

int qjListBlockFiles(block* b, const char* pattern, qjTextFn fn, void* data) {
  ozmiObject* file = b != nullptr ? b->GetFileObject() : nullptr;
  ozmiObject* dir = ozmiKindOf(file) == ozmiKindOBJECT ? qjpFileIDGetDirID(file) : nullptr;
  if (ozmiKindOf(dir) != ozmiKindOBJECT || b->GetName() == nullptr) return -1;
  const std::string wanted =
      std::string(b->GetName()) + ".*" + (pattern != nullptr ? pattern : "");
  std::vector<std::string> names;
  SortedFilesOf({dir}, b->GetKind(), wanted.c_str(), names);
  return Answer(names, fn, data);
}

char** qjFileListArray(int fileType, const char* libOrDir, const char* pattern,
                       kzHashTable** descriptions) {
  std::vector<std::string> names;
  SortedFiles(fileType, libOrDir, pattern, names);
  auto** array = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < names.size(); ++i) {
    array[i] = static_cast<char*>(std::malloc(names[i].size() + 1));
    std::memcpy(array[i], names[i].c_str(), names[i].size() + 1);
  }
  if (descriptions != nullptr) *descriptions = qjLibDescriptions(libOrDir);
  return array;
}

kzHashTable* qjLibDescriptions(const char* library) {
  const std::vector<ozmiObject*> dirs = LibraryDirs(CurrentProject(), Unparen(library));
  std::string path = !dirs.empty() && dirs[0]->physPath != nullptr ? dirs[0]->physPath : "";
  if (!path.empty() && path.back() != '\\') path += '\\';
  path += "data.des";
  static auto* cache = new std::map<std::string, kzHashTable*>();  // kept for the process
  if (const auto it = cache->find(path); it != cache->end()) return it->second;
  kzHashTable* table = qjReadDescriptions(path.c_str());
  if (table != nullptr) (*cache)[path] = table;
  return table;
}

int qjLibTextKind(char* text) {
  if (text == nullptr) return -1;
  const std::string bare = Unparen(text);
  std::memmove(text, bare.c_str(), bare.size() + 1);
  if (bare == "!") return 2;
  ozmiObject* project = CurrentProject();
  if (!LibraryDirs(project, bare).empty()) return 1;
  return PathDir(project, bare) != nullptr ? 2 : -1;
}
