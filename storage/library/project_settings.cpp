// Project settings files: reading DIR lines into the view "Lintara", writing
// them back, opening projects and the project list.
#include "storage/library/project_settings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "platform/locmap/location_map.h"
#include "runtime/ascii.h"
#include "runtime/zvfdir.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/console/console.h"
#include "storage/core/texts.h"
#include "storage/masters/classes.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/objects/ref_texts.h"
#include "storage/objects/wq_api.h"
#include "storage/views/startup_app.h"
#include "storage/views/startup_rewrite.h"
#include "storage/views/startup_unify.h"
#include "storage/views/views.h"
#include "storage/views/views_internal.h"

namespace {

constexpr uint32_t kLibraryIdentifiers = 0x8000000u;  // class flag: names are identifiers
constexpr size_t kWordMax = 255;                      // the settings readers' word limit

bool IsSettingsDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool SameNoCase(const std::string& a, const char* b) { return ozmiSameTextNoCase(a.c_str(), b); }

// The words of a settings line.
std::vector<std::string> Words(const std::string& line, size_t count) {
  std::vector<std::string> words;
  size_t p = 0;
  while (words.size() < count) {
    size_t end = 0;
    std::string word = ozmiSettingsWord(line.substr(p), &end);
    if (word.empty()) break;
    words.push_back(std::move(word));
    p += end;
  }
  return words;
}

std::string ProjectDir(const ozmiObject* project) {
  return project != nullptr && project->physPath != nullptr ? project->physPath : "";
}

std::string Join(const std::string& dir, const char* file) {
  if (dir.empty()) return file;
  return dir.back() == '\\' ? dir + file : dir + "\\" + file;
}

std::string LastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '\\') p.pop_back();
  const size_t cut = p.find_last_of("\\:");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

bool IsProject(const ozmiObject* obj) {
  if (obj == nullptr || obj->cls == nullptr) return false;
  if (ozmiApp.classProject != nullptr) return obj->cls == ozmiApp.classProject;
  return ozmiSameText(obj->cls->name, "ozmClassPROJECT");
}

// Letters, digits and single underscores after any first character.
bool IsIdentifier(const char* name) {
  if (name == nullptr || *name == '\0') return true;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (*p == '_') {
      if (p[-1] == '_') return false;
    } else if (!ascii::IsAlnum(*p)) {
      return false;
    }
  }
  return true;
}

// A "$" path through the location map (unchanged when it has no translation).
std::string HardPath(const std::string& path) {
  if (path.empty() || path[0] != '$') return path;
  const std::string hard = Qrl::LocationMap::HardName(path);
  return hard.empty() ? path : hard;
}

// The file a LIBSR or LIBSRW line names, made absolute against the project;
// empty when the line names none (a flag that is not FDIR, a file the FDIR
// search does not find, a word too long for the readers).
std::string LibraryFileOfLine(const std::vector<std::string>& words, const std::string& projDir) {
  if (words.size() < 2 || words[1].size() > kWordMax) return "";
  std::string file;
  if (words.size() >= 3) {
    const std::string& flag = words[2];
    if (flag.size() > 4 || !SameNoCase(flag, std::string("FDIR").substr(0, flag.size()).c_str()))
      return "";
    char found[ZV_PATH_MAX] = "";
    if (zvFdirFindFile(words[1].c_str(), found) != 0) return "";
    file = found;
  } else {
    file = HardPath(words[1]);
  }
  const char* absolute = ozmMakeAbsPath(projDir.empty() ? nullptr : projDir.c_str(), file.c_str());
  return absolute != nullptr ? absolute : "";
}

// The library file of the project's first LIBSRW line; empty when none.
std::string LibsrwFile(const std::vector<std::string>& lines, const std::string& projDir) {
  for (const std::string& line : lines) {
    const std::vector<std::string> words = Words(line, 3);
    if (!words.empty() && SameNoCase(words[0], "LIBSRW")) return LibraryFileOfLine(words, projDir);
  }
  return "";
}

// Orders the view's entries by search flags (signed), keeping equal ones in
// their order.
void SortBySearchFlags(View* view) {
  std::vector<SrchPath*> entries;
  for (SrchPath* p = view->srchPaths; p != nullptr; p = p->next) entries.push_back(p);
  if (std::is_sorted(entries.begin(), entries.end(), [](const SrchPath* a, const SrchPath* b) {
        return static_cast<int32_t>(a->flags) < static_cast<int32_t>(b->flags);
      }))
    return;
  std::stable_sort(entries.begin(), entries.end(), [](const SrchPath* a, const SrchPath* b) {
    return static_cast<int32_t>(a->flags) < static_cast<int32_t>(b->flags);
  });
  ozmiViewIndexDrop(view);  // its last entry changes
  SrchPath* prev = nullptr;
  for (SrchPath* e : entries) {
    e->prev = prev;
    e->next = nullptr;
    if (prev != nullptr) {
      prev->next = e;
    } else {
      view->srchPaths = e;
    }
    prev = e;
  }
}

// Reads the DIR lines of one settings text into the view: 58 when a line
// failed to parse or an add reported a status, else 0.
int ReadDirLinesOf(ozmiObject* project, View* view, const std::string& text, int source) {
  bool failed = false;
  int number = 0;
  for (const std::string& line : ozmiSplitLines(text)) {
    ++number;
    if (!ozmiIsDirLine(line)) continue;
    ozmiDirFields f;
    const int parsed = ozmiParseDirFields(line.c_str(), f);
    f.path = HardPath(f.path);
    int st = parsed;
    SrchPath* added = nullptr;
    if (parsed == ozmStSUCCESS) {
      // A relative folder lies in the project's folder, wherever the project
      // was found (not in the current directory); the entry keeps the
      // line's own text, which is what is written back.
      const std::string folder = ozmiProjectFolderPath(project, f.path);
      added = ozmiAddDirEntry(project, view, nullptr, folder.c_str(), f.name.c_str(), f.searchType,
                              f.workspace.c_str(), number, source, &st);
      if (added != nullptr && folder != f.path) ozmi::SetText(&added->pathText, f.path.c_str());
    }
    if (st == ozmStSUCCESS) continue;
    failed = true;
    if (added != nullptr) continue;
    // A line that failed to parse, or whose directory the view refused (a
    // folder that is missing or cannot be used), stays visible as an entry
    // without directory, with the status that says why.
    SrchPath* entry = ozmiNewSrchPath(view, nullptr, f.name.c_str(), f.searchType, -1, number,
                                      f.path.c_str(), f.workspace.c_str());
    entry->openStatus = st;
    entry->source = source;
    if (ozmiLinkSrchPath(view, entry, nullptr) != ozmStSUCCESS) ozmiFreeSrchPath(entry);
  }
  SortBySearchFlags(view);
  return failed ? ozmStLIBS_NOT_OPENED : ozmStSUCCESS;
}

// The DIR line an entry is written as. A line of the file that could not be
// read (its number is the entry's auxiliary word, its status the entry's) is
// written back as it stands, so that nothing of it is lost.
std::string EntryLine(const SrchPath* e, bool softPaths, const std::vector<std::string>& lines) {
  if (e->dirObj == nullptr && e->openStatus != ozmStSUCCESS && e->aux >= 1 &&
      static_cast<size_t>(e->aux) <= lines.size()) {
    const std::string& line = lines[static_cast<size_t>(e->aux) - 1];
    ozmiDirFields fields;
    if (ozmiIsDirLine(line) && ozmiParseDirFields(line.c_str(), fields) == e->openStatus)
      return line + "\n";
  }
  std::string path = e->pathText != nullptr ? e->pathText : "";
  if (softPaths) {
    const std::string soft = Qrl::LocationMap::SoftName(path);
    if (!soft.empty() && soft[0] == '$') path = soft;
  }
  std::string name = e->name != nullptr ? e->name : "";
  if (name.empty() && ozmiSameTextNoCase(LastComponent(path).c_str(), "builtin")) name = "builtin";
  return ozmiFormatDirLine(path, name, ozmiDirModeText(e->searchType),
                           e->workspace != nullptr ? e->workspace : "") +
         "\n";
}

// The lines of a text that are not DIR lines, each with its line end.
std::string OtherLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    if (!ozmiIsDirLine(line)) out += line + "\n";
  return out;
}

int ReplaceStatus(ozmiReplaceResult result) {
  switch (result) {
    case ozmiReplaceResult::kOk:
      return ozmStSUCCESS;
    case ozmiReplaceResult::kWriteFailed:
      return ozmStDISK_FULL;
    case ozmiReplaceResult::kBusy:
      return ozmStLOCKED;
    default:
      return ozmStFAILURE;
  }
}

// Rewrites "tarn.ini" and its LIBSRW file, keeping every library of the view
// in view order with its mode: the view's first primary entry and every entry
// the project file or the host gave go into "tarn.ini", the other entries of
// the LIBSRW file back into it; entries of LIBSR files stay in those files,
// which are never written. 12 when entries of the LIBSRW file have no file to
// go to ("tarn.ini" is written all the same).
int RewriteProjIni(ozmiObject* project, View* view, const std::string& iniPath) {
  std::string text;
  if (!os::ReadFile(iniPath, text)) return ozmStFAILURE;
  const std::vector<std::string> lines = ozmiSplitLines(text);
  const SrchPath* primary = view->srchPaths;
  while (primary != nullptr && !(primary->searchType & ozmSearchPRIMARY)) primary = primary->next;
  // The library file is the one the reader took its entries from.
  const std::string libraryFile = LibsrwFile(lines, ProjectDir(project));
  std::vector<std::string> libraryLines;
  if (!libraryFile.empty()) {
    std::string old;
    os::FileStat there{};
    if (os::ReadFile(libraryFile, old)) {
      libraryLines = ozmiSplitLines(old);
    } else if (os::Stat(libraryFile, there) == os::FsError::kOk) {
      return ozmStFAILURE;  // there but unreadable: replacing it would lose its lines
    }
  }
  std::string out = OtherLines(lines);
  std::string library = OtherLines(libraryLines);
  const std::vector<std::string> none;
  bool anyShared = false;
  for (const SrchPath* e = view->srchPaths; e != nullptr; e = e->next) {
    if (e == primary || (e->source != 2 && e->source != 3)) {
      out += EntryLine(e, true, e->source == 1 ? lines : none);
    } else if (e->source == 2) {
      library += EntryLine(e, true, libraryLines);
      anyShared = true;
    }
  }
  if (const int st = ReplaceStatus(ozmiReplaceFile(iniPath, out)); st != ozmStSUCCESS) return st;
  if (libraryFile.empty()) return anyShared ? ozmStFAILURE : ozmStSUCCESS;
  return ReplaceStatus(ozmiReplaceFile(libraryFile, library));
}

// Writes every entry of the view into the settings file's text at source,
// the result going to target.
int WriteGeneric(View* view, const std::string& source, const std::string& target) {
  std::string text;
  if (!os::ReadFile(source, text)) return ozmStFILE_OPEN;
  const std::vector<std::string> lines = ozmiSplitLines(text);
  std::string out = OtherLines(lines);
  for (const SrchPath* e = view->srchPaths; e != nullptr; e = e->next) out += EntryLine(e, false, lines);
  return ReplaceStatus(ozmiReplaceFile(target, out));
}

// The view to write and its file, or a status.
int WriteTarget(ozmiObject* project, View*& view, ozmiObject*& file) {
  const int check = ozmiCheckHandle(project, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  if (!IsProject(project)) return ozmStBAD_PROJECT_ID;
  if (view == nullptr) view = project->curView;
  file = view != nullptr ? view->listFile : nullptr;
  if (file == nullptr || file->physPath == nullptr) return -1;
  return ozmStSUCCESS;
}

std::string& StaticPath(int which) {
  static auto* paths = new std::string[2];  // never destroyed
  return paths[which];
}

// "tarn.ini" when it can be read, else an existing "sorvellibs.ini", else "".
std::string SettingsPath(ozmiObject* project) {
  std::string settings = ozmProjIniPath(project);
  std::string probe;
  if (os::ReadFile(settings, probe)) return settings;
  settings = ozmProjLibsIniPath(project);
  return zvFileStatus(settings.c_str(), 3) == 0 ? settings : "";
}

bool Started() { return ozmiGlobals.mainMaster != nullptr && ozmiApp.dbObj != nullptr; }

}  // namespace

// ---- Words and lines ----

std::string ozmiSettingsWord(const std::string& line, size_t* end) {
  size_t p = 0;
  while (p < line.size() && IsSettingsDelimiter(line[p])) ++p;
  const size_t start = p;
  while (p < line.size() && !IsSettingsDelimiter(line[p])) ++p;
  if (end != nullptr) *end = p;
  return line.substr(start, p - start);
}

bool ozmiIsDirLine(const std::string& line) {
  return SameNoCase(ozmiSettingsWord(line, nullptr), "DIR");
}

// ---- Paths ----

const char* ozmProjIniPath(ozmiObject* project) {
  std::string& path = StaticPath(0);
  path = Join(ozmiCheckHandle(project, ozmiTypeOBJECT) == ozmStSUCCESS ? ProjectDir(project) : "",
              "tarn.ini");
  return path.c_str();
}

const char* ozmProjLibsIniPath(ozmiObject* project) {
  std::string& path = StaticPath(1);
  path = Join(ozmiCheckHandle(project, ozmiTypeOBJECT) == ozmStSUCCESS ? ProjectDir(project) : "",
              "sorvellibs.ini");
  return path.c_str();
}

int ozmIsProjIni(ozmiObject* file) {
  if (ozmiCheckHandle(file, ozmiTypeOBJECT) != ozmStSUCCESS || file->physPath == nullptr)
    return ozmStFAILURE;
  return ozmiSameTextNoCase(LastComponent(file->physPath).c_str(), "tarn.ini") ? ozmStSUCCESS
                                                                                : ozmStFAILURE;
}

// ---- Reading ----

SrchPath* ozmiAddDirEntry(ozmiObject* project, View* view, SrchPath* before, const char* path,
                          const char* name, int searchType, const char* workspace, int aux,
                          int source, int* status) {
  int st = ozmStSUCCESS;
  SrchPath* e = ozmAddSrchPathMarked(project, before, view->name, path, name, searchType,
                                     workspace, -1, aux, source, &st);
  if (status != nullptr) *status = st;
  if (e == nullptr) return nullptr;
  const ClassTable* library =
      ozmiApp.classLibrary != nullptr ? ozmiApp.classLibrary : view->viewClass;
  if (library != nullptr && (library->flags & kLibraryIdentifiers) && !IsIdentifier(name)) {
    e->openStatus = ozmStBAD_LIBNAME;
    if (e->dirObj != nullptr && !ozmiDirUsedElsewhere(project, e)) ozmCloseObj(e->dirObj, 0);
    ozmiSrchPathSetDir(e, nullptr);
    return e;
  }
  ozmiObject* dir = e->dirObj;
  if (dir != nullptr && (dir->name == nullptr || dir->name[0] == '\0') &&
      dir->physPath != nullptr && ozmiSameTextNoCase(LastComponent(dir->physPath).c_str(), "builtin")) {
    ozmiObjSetName(dir, "builtin");
    ozmi::SetText(&e->name, "builtin");
  }
  return e;
}

std::string ozmiProjectFolderPath(const ozmiObject* project, const std::string& path) {
  if (path.empty() || ozmIsAbsPath(path.c_str()) || zvIsUrl(path.c_str())) return path;
  const std::string projDir = ProjectDir(project);
  if (projDir.empty()) return path;
  const char* absolute = ozmMakeAbsPath(projDir.c_str(), path.c_str());
  return absolute != nullptr ? absolute : path;
}

int ozmiReadDirLines(ozmiObject* project, View* view) {
  std::string text;
  const std::string projDir = ProjectDir(project);
  if (os::ReadFile(ozmProjIniPath(project), text)) {
    ReadDirLinesOf(project, view, text, 1);
    const std::vector<std::string> lines = ozmiSplitLines(text);
    for (const std::string& line : lines) {
      const std::vector<std::string> words = Words(line, 3);
      if (words.empty() || words[0][0] == '|' || !SameNoCase(words[0], "LIBSR")) continue;
      std::string library;
      const std::string file = LibraryFileOfLine(words, projDir);
      if (!file.empty() && os::ReadFile(file, library)) ReadDirLinesOf(project, view, library, 3);
    }
    const std::string file = LibsrwFile(lines, projDir);
    std::string library;
    if (!file.empty() && os::ReadFile(file, library)) ReadDirLinesOf(project, view, library, 2);
    return ozmStSUCCESS;
  }
  const ozmiObject* own = view->listFile;
  if (own == nullptr || own->physPath == nullptr || !os::ReadFile(own->physPath, text))
    return ozmStFILE_OPEN;
  return ReadDirLinesOf(project, view, text, 0);
}

// ---- Writing ----

int ozmWriteDirLines(ozmiObject* project, View* view) {
  ozmiObject* file = nullptr;
  const int st = WriteTarget(project, view, file);
  if (st != ozmStSUCCESS) return st < 0 ? ozmStSUCCESS : st;
  const std::string path = file->physPath;
  if (file->cls != nullptr && file->cls == ozmiApp.classLintaraIni) zvIniUnifyDirs(path.c_str());
  const int written = ozmIsProjIni(file) == ozmStSUCCESS ? RewriteProjIni(project, view, path)
                                                         : WriteGeneric(view, path, path);
  if (written == ozmStSUCCESS) view->flags &= ~ozmViewFlagMODIFIED;
  return written;
}

int ozmWriteDirLinesTo(ozmiObject* project, View* view, const char* destination) {
  ozmiObject* file = nullptr;
  const int st = WriteTarget(project, view, file);
  if (st != ozmStSUCCESS) return st < 0 ? ozmStSUCCESS : st;
  if (destination == nullptr) return ozmStBAD_PARAM;
  return WriteGeneric(view, file->physPath, destination);
}

// ---- Projects ----

ozmiObject* ozmOpenProject(char* path, const char* name, const char* viewName, uint32_t mode,
                           int* status) {
  int scratch = 0;
  if (status == nullptr) status = &scratch;
  *status = ozmStSUCCESS;
  if (!Started()) {
    *status = ozmStINIT;
    return nullptr;
  }
  if (path == nullptr || *path == '\0') {
    *status = ozmStBAD_REF;
    return nullptr;
  }
  const size_t length = std::strlen(path);
  if (length > 1 && path[length - 1] == '\\') path[length - 1] = '\0';
  std::string projectName = name != nullptr ? name : "";
  if (name == nullptr) {
    char full[ZV_PATH_MAX] = "";
    projectName = LastComponent(zvPathFull(path, full) == 0 ? full : path);
    if (projectName.size() > 32) projectName.resize(32);
  }
  int st = ozmStSUCCESS;
  ozmiObject* project = ozmOpenChildPath(ozmiApp.dbObj, "ozmClassPROJECT", path,
                                         projectName.c_str(), nullptr, 0, mode | 0x800, &st);
  *status = st;
  if (project == nullptr || project->state == ozmStateNEW) return project;
  if (viewName != nullptr) {
    const std::string settings = SettingsPath(project);
    *status = ozmLoadView(project, viewName, settings.empty() ? nullptr : settings.c_str());
  }
  ozmSetCurObj(ozmiApp.dbObj, project);
  return project;
}

int ozmReloadProjectView(ozmiObject* project, const char* viewName, uint32_t mode) {
  if (!Started()) return ozmStBAD_PROJECT_ID;
  const int check = ozmiCheckHandle(project, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  project->openMode = mode;
  if (ozmClearView(project, viewName) != ozmStSUCCESS) return ozmStFAILURE;
  const std::string settings = SettingsPath(project);
  const int st = ozmLoadView(project, viewName, settings.empty() ? nullptr : settings.c_str());
  ozmSetCurObj(ozmiApp.dbObj, project);
  return st;
}

// ---- The project list ----

bool ozmiParseProjectList(const std::string& text, long* index,
                          std::vector<ozmiProjectListLine>& lines) {
  std::vector<std::string> all = ozmiSplitLines(text);
  lines.clear();
  if (all.empty()) return false;
  const std::string first = ozmiSettingsWord(all[0], nullptr);
  size_t digits = 0;
  while (digits < first.size() && ascii::IsDigit(first[digits])) ++digits;
  if (digits == 0 || digits > 9) return false;
  *index = std::stol(first.substr(0, digits));
  if (all.size() < 2) return false;
  for (size_t i = 1; i < all.size(); ++i) {
    const std::string& line = all[i];
    ozmiProjectListLine l;
    size_t rest = 0;
    size_t p = 0;
    // The same white space as between words, so that no word read here
    // begins with a quote (it could not be written back).
    while (p < line.size() && IsSettingsDelimiter(line[p])) ++p;
    if (p < line.size() && line[p] == '"') {
      const size_t close = line.find('"', p + 1);
      l.directory = line.substr(p + 1, (close == std::string::npos ? line.size() : close) - p - 1);
      rest = close == std::string::npos ? line.size() : close + 1;
    } else {
      l.directory = ozmiSettingsWord(line, &rest);
    }
    l.view = ozmiSettingsWord(line.substr(rest), nullptr);
    // The closing backslash the writer adds is not part of the directory's
    // length: a directory of the full length reads back as it was written.
    const bool closed = !l.directory.empty() && l.directory.back() == '\\';
    if (l.directory.size() > kWordMax + (closed ? 1 : 0)) l.directory.clear();
    if (l.view.size() > 32) l.view.clear();
    lines.push_back(std::move(l));
  }
  return true;
}

std::string ozmiProjectListLineText(const std::string& directory, const std::string& view) {
  // Quoted when any white space would end the word early.
  const bool quoted =
      std::any_of(directory.begin(), directory.end(), [](char c) { return IsSettingsDelimiter(c); });
  std::string line = quoted ? "\"" + directory + "\\\"" : directory + "\\";
  if (!view.empty()) line += " " + view;
  return line + "\n";
}

int ozmReadProjectList(const char* directory) {
  if (!Started()) return ozmStINIT;
  ClassTable* cls = ozmiApp.classProjList;
  if (cls == nullptr) return ozmStFILE_OPEN;
  const char* composed =
      ozmComposePath(directory, cls->defName, cls->defModifier, ZV_PATH_MAX - 1);
  if (composed == nullptr) return ozmStFILE_OPEN;
  int st = ozmStSUCCESS;
  ozmiObject* list = ozmOpenChildPath(ozmiApp.dbObj, cls->name, composed, cls->defName,
                                      cls->defModifier, 0, ozmModeREAD, &st);
  std::string text;
  if (list == nullptr || list->physPath == nullptr || !os::ReadFile(list->physPath, text)) {
    if (list != nullptr && list->state == ozmStateNEW) ozmiFreeObj(list);
    return ozmStFILE_OPEN;
  }
  ozmReopenObj(list, 0);
  long index = 0;
  std::vector<ozmiProjectListLine> lines;
  if (!ozmiParseProjectList(text, &index, lines)) return ozmStEMPTY_PROJECTS;
  ozmiObject* current = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].directory.empty()) continue;
    std::string dir = lines[i].directory;
    int opened = ozmStSUCCESS;
    ozmiObject* project = ozmOpenProject(dir.data(), nullptr, nullptr, 0x800, &opened);
    if (project == nullptr) continue;
    project->curView =
        lines[i].view.empty() ? nullptr : ozmiViewByName(project, lines[i].view.c_str());
    if (static_cast<long>(i) == index) current = project;
  }
  if (index < 0 || static_cast<size_t>(index) >= lines.size()) return ozmStBAD_PROJECT;
  if (current != nullptr) ozmSetCurObj(ozmiApp.dbObj, current);
  return ozmStSUCCESS;
}

int ozmWriteProjectList(void) {
  if (!Started()) return ozmStINIT;
  ozmiObject* list = nullptr;
  for (ozmiObject* c = ozmiApp.dbObj->firstChild; c != nullptr && list == nullptr; c = c->younger)
    if (c->cls != nullptr && c->cls == ozmiApp.classProjList) list = c;
  if (list == nullptr || list->physPath == nullptr) return ozmStFAILURE;
  long position = 0, n = 0;
  std::string body;
  for (ozmiObject* c = ozmiApp.dbObj->firstChild; c != nullptr; c = c->younger) {
    if (!IsProject(c)) continue;
    if (c->flags & ozmFlagCUROBJ) position = n;
    ++n;
    const char* view = c->curView != nullptr && c->curView->name != nullptr ? c->curView->name : "";
    body += ozmiProjectListLineText(ProjectDir(c), view);
  }
  const std::string text = std::to_string(position) + "\n" + body;
  return ozmiReplaceFile(list->physPath, text) == ozmiReplaceResult::kOk ? ozmStSUCCESS
                                                                          : ozmStFAILURE;
}

// ---- Adding directories ----

ozmiObject* ozmProjAddLibDirMarked(ozmiObject* project, SrchPath* before, const char* path,
                                   const char* libName, const char* modeText, int source,
                                   int* status) {
  int scratch = 0;
  if (status == nullptr) status = &scratch;
  *status = ozmiCheckHandle(project, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  if (!IsProject(project)) {
    *status = ozmStBAD_PROJECT_ID;
    return nullptr;
  }
  View* view = project->curView;
  if (view == nullptr) {
    *status = ozmStBAD_VIEW;
    return nullptr;
  }
  int type = ozmSearchNONE;
  ozmParseDirMode(modeText, &type);  // a refused text leaves 8, which the add refuses
  SrchPath* e = ozmiAddDirEntry(project, view, before, path, libName, type, nullptr, -1, source,
                                status);
  return e != nullptr ? e->dirObj : nullptr;
}

ozmiObject* ozmProjAddLibDir(ozmiObject* project, SrchPath* before, const char* path,
                             const char* libName, const char* modeText, int* status) {
  return ozmProjAddLibDirMarked(project, before, path, libName, modeText, 0, status);
}

// ---- Information on directories and entries ----

namespace {

bool IsLibrary(const ozmiObject* dir) {
  if (dir->cls == nullptr) return false;
  if (ozmiApp.classLibrary != nullptr) return dir->cls == ozmiApp.classLibrary;
  return ozmiSameText(dir->cls->name, "ozmClassLIBRARY");
}

// Copies at most size - 1 characters and terminates (nothing for no buffer).
void CopyCut(char* out, const char* text, size_t size) {
  if (out == nullptr) return;
  size_t n = text != nullptr ? std::strlen(text) : 0;
  if (n >= size) n = size - 1;
  std::memcpy(out, text != nullptr ? text : "", n);
  out[n] = '\0';
}

// Path (256 bytes), name (33), mode text (4) and open status of an entry.
void EntryInfo(const SrchPath* entry, const char* pathText, char* path, char* name, char* mode,
               int* openStatus) {
  CopyCut(path, pathText, 256);
  CopyCut(name, entry->name, 33);
  if (mode != nullptr) ozmiSearchModeText(entry->searchType, mode);
  if (openStatus != nullptr) *openStatus = entry->openStatus;
}

}  // namespace

int ozmProjDirInfoEx(ozmiObject* project, ozmiObject* dir, char* path, char* name, char* mode,
                     int* openStatus, int* source) {
  int st = ozmiCheckHandle(project, ozmiTypeOBJECT);
  if (st != ozmStSUCCESS) return st;
  if (!IsProject(project)) return ozmStBAD_PROJECT_ID;
  st = ozmiCheckHandle(dir, ozmiTypeOBJECT);
  if (st != ozmStSUCCESS) return st;
  if (!IsLibrary(dir) || project->curView == nullptr) return ozmStBAD_LIBRARY_ID;
  const SrchPath* entry = nullptr;
  for (const SrchPath* p = project->curView->srchPaths; p != nullptr && entry == nullptr;
       p = p->next)
    if (p->dirObj == dir) entry = p;
  if (entry == nullptr) return ozmStBAD_LIBRARY_ID;
  EntryInfo(entry, dir->physPath, path, name, mode, openStatus);
  if (source != nullptr) *source = entry->source;
  return ozmStSUCCESS;
}

int ozmProjDirInfo(ozmiObject* project, ozmiObject* dir, char* path, char* name, char* mode,
                   int* openStatus) {
  return ozmProjDirInfoEx(project, dir, path, name, mode, openStatus, nullptr);
}

int ozmSrchPathDirInfo(SrchPath* entry, char* path, char* name, char* mode, int* openStatus) {
  if (ozmiKindOf(entry) != ozmiKindSRCHPATH) return ozmStFAILURE;
  EntryInfo(entry, entry->pathText, path, name, mode, openStatus);
  return ozmStSUCCESS;
}

SrchPath* ozmNextFailedSrchPath(ozmiObject* obj, const char* viewName, SrchPath* entry,
                                char* path, char* name, char* mode, int* openStatus, int* aux) {
  SrchPath* first = ozmFirstSrchPath(obj, viewName);
  if (first == nullptr) return nullptr;
  SrchPath* p = first;
  if (entry != nullptr) {
    // The given entry must be one of the view's.
    if (ozmiKindOf(entry) != ozmiKindSRCHPATH || entry->view != first->view) return nullptr;
    p = entry->next;
  }
  for (; p != nullptr; p = p->next) {
    if (p->openStatus == ozmStSUCCESS) continue;
    EntryInfo(p, p->pathText, path, name, mode, openStatus);
    if (aux != nullptr) *aux = p->aux;
    return p;
  }
  return nullptr;
}

int ozmDirSetMode(ozmiObject* dir, const char* modeText) {
  const int st = ozmiCheckHandle(dir, ozmiTypeOBJECT);
  if (st != ozmStSUCCESS) return st;
  int type = ozmSearchNONE;
  if (ozmParseDirMode(modeText, &type) != ozmStSUCCESS) return ozmStDIR_TYPE;
  return ozmSetDirSearchType(dir, nullptr, type);
}

// The views read and write DIR-line views through these, and the debug
// console's driver reads project lists and opens projects through these.
namespace {
[[maybe_unused]] const bool kHooksInstalled = [] {
  ozmiReadDirLinesHook = ozmiReadDirLines;
  ozmiWriteDirLinesHook = [](ozmiObject* project, View* view) {
    return ozmWriteDirLines(project, view);
  };
  ozmiDriverReadProjectList = ozmReadProjectList;
  ozmiDriverOpenProject = [](const char* path, const char* name, const char* view, uint32_t mode, int* status) {
    std::string own = path != nullptr ? path : "";  // the open trims it in place
    return ozmOpenProject(own.data(), name, view, mode, status);
  };
  return true;
}();
}  // namespace
