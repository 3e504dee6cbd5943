// The library directory list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "platform/locmap/location_map.h"
#include "runtime/ascii.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "storage/library/libdirs_internal.h"
#include "storage/library/project_dirline.h"
#include "storage/views/views.h"

// One directory of the library search list. A record lives on the heap, is made by NewRecord and
// ends in Release. next gives the search order of the whole list, while nextSame links only listed
// records that share a library name, so a library spread over several directories can be walked
// without comparing names.
struct lib_dir {
  char* name;     // null or "" for none
  char* path;     // full path; may be rpath itself
  char* rpath;    // as given (after location-map translation)
  int32_t flags;  // QLM_*
  int32_t number; // -1 lettered, 0-20 numbered, -2 placeholder
  lib_dir* nextSame;
  lib_dir* next;
};

namespace {

// Heads of one set of chains. Copying a Lists copies the two pointers and not the records, so a
// set must be held in one place only.
struct Lists {
  lib_dir* list = nullptr;
  lib_dir* placeholders = nullptr;
};

// All state of the module. Lookups and changes work on current; saved and alternate hold the sets
// that are swapped out. live is what lets the public functions recognise a released or foreign
// pointer without reading through it.
struct State {
  Lists current, saved, alternate;
  bool alternateOn = false;
  int status = 0;
  std::unordered_set<const lib_dir*> live;  // every record not yet released
};

State& S() {
  static auto* state = new State();  // never destroyed
  return *state;
}

// Records the status and passes the failure value through, so a caller can fail in one return
// statement. Most successful calls leave the old status standing, so it means something only after
// a call has failed.
template <typename T>
T Fail(int status, T result) {
  S().status = status;
  return result;
}

// The record when it is live, else null (released or foreign pointers).
lib_dir* Live(lib_dir* dir) { return dir != nullptr && S().live.count(dir) ? dir : nullptr; }

// The copy comes from malloc, because records are released with free and texts handed to callers
// go back through qlm_mfree.
char* Dup(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Compares without regard to ASCII case. A null name matches nothing, not even another null; the
// last comparison is true only when both texts ended together, so "LIB" does not match "LIB2".
bool SameName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (ascii::ToLower(*a) != ascii::ToLower(*b)) return false;
  return *a == *b;
}

bool HasName(const lib_dir* d) { return d->name != nullptr && d->name[0] != '\0'; }

// calloc leaves both links null, and also both paths when hasPath is false. Equal path texts share
// one allocation, which Release has to know about. The record is live from here on but in no list
// until Insert links it.
lib_dir* NewRecord(const std::string& name, const std::string& path, const std::string& rpath,
                   int flags, int number, bool hasPath) {
  auto* d = static_cast<lib_dir*>(std::calloc(1, sizeof(lib_dir)));
  d->name = Dup(name);
  if (hasPath) {
    d->rpath = Dup(rpath);
    d->path = path == rpath ? d->rpath : Dup(path);
  }
  d->flags = flags;
  d->number = number;
  S().live.insert(d);
  return d;
}

// Does not unlink: a listed record must be taken out of its chains first, or its neighbours keep
// pointing at freed memory.
void Release(lib_dir* d) {
  S().live.erase(d);
  // path may be the same allocation as rpath; the test keeps it from being freed twice.
  if (d->path != d->rpath) std::free(d->path);
  std::free(d->rpath);
  std::free(d->name);
  std::free(d);
}

// Reads next before the record is freed and leaves the caller's head null, so the list is empty
// and usable afterwards.
void ReleaseChain(lib_dir*& head) {
  while (head != nullptr) {
    lib_dir* next = head->next;
    Release(head);
    head = next;
  }
}

bool InChain(const lib_dir* head, const lib_dir* d) {
  for (; head != nullptr; head = head->next)
    if (head == d) return true;
  return false;
}

// Looks through the swapped-out sets too, so a record in the saved or alternate list still counts
// as listed.
bool Listed(const lib_dir* d) {
  const State& s = S();
  for (const Lists* l : {&s.current, &s.saved, &s.alternate})
    if (InChain(l->list, d) || InChain(l->placeholders, d)) return true;
  return false;
}

// Searches the current list only. The first match in list order is where a walk along nextSame
// begins.
lib_dir* FirstNamed(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  for (lib_dir* d = S().current.list; d != nullptr; d = d->next)
    if (SameName(d->name, name)) return d;
  return nullptr;
}

bool HasPrimary() {
  for (lib_dir* d = S().current.list; d != nullptr; d = d->next)
    if (d->flags & QLM_PRIMARY) return true;
  return false;
}

// The letter rule over a bracketed mode text: the flags, or a status < 0.
int LetterRule(const std::string& mode, bool bracketsRequired) {
  // At most 15 characters are looked at, brackets included.
  std::string text = mode.substr(0, 15);
  if (!text.empty() && text.front() == '[' && text.size() >= 2 && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  } else if (!text.empty() && bracketsRequired) {
    return QLM_ST_SYNTAX;
  }
  if (text.empty()) return QLM_ST_NO_MODE;
  // Flags are never negative, so the sign of the result separates them from a status. "w" sets no
  // bit, since writable is the absence of QLM_READONLY. For example "[pw]" gives 0x1 and "[rm]"
  // gives 0x6, as "m" brings the read-only bit with it.
  int flags = 0;
  bool p = false, r = false, w = false, m = false, u = false, f = false, unknown = false;
  for (char c : text) {
    switch (ascii::ToLower(c)) {
      case 'p': p = true; flags |= 0x1; break;
      case 'r': r = true; flags |= 0x2; break;
      case 'w': w = true; break;
      case 'm': m = true; flags |= 0x6; break;
      case 'l': flags |= 0x8; break;
      case 'u': u = true; flags |= 0x12; break;
      case 'f': f = true; flags |= 0x22; break;
      default: unknown = true;
    }
  }
  if (unknown) return QLM_ST_BAD_LETTER;
  if (r && (w || p)) return QLM_ST_CONFLICT;
  if (w && (m || u || f)) return QLM_ST_CONFLICT;
  // Without r or w, a lone p or m is enough: "[p]" is a writable primary and "[m]" is read-only.
  // "[pm]" conflicts, and "[l]" has no mode.
  if (!r && !w) {
    if (p && m) return QLM_ST_CONFLICT;
    if (!p && !m) return QLM_ST_NO_MODE;
  }
  if (p && !m && HasPrimary()) return QLM_ST_SECOND_PRIMARY;
  return flags;
}

// Inserts a new record (lettered records at the end, numbered ones before
// the first with a number not below theirs) and chains it to its name.
void Insert(lib_dir* d) {
  // at points to the link to be changed, so insertion at the head needs no special case. With
  // numbers 3 and 7 listed, 5 stops at the link to 7 and goes between them; a lettered record (-1)
  // runs on to the end.
  lib_dir** at = &S().current.list;
  while (*at != nullptr && (d->number < 0 || (*at)->number < d->number)) at = &(*at)->next;
  d->next = *at;
  *at = d;
  if (!HasName(d)) return;
  // The first other record of the same name starts the chain, and the new one is hung on its end.
  for (lib_dir* head = S().current.list; head != nullptr; head = head->next) {
    if (head == d || !SameName(head->name, d->name)) continue;
    lib_dir* last = head;
    while (last->nextSame != nullptr) last = last->nextSame;
    last->nextSame = d;
    return;
  }
}

// The parsed fields of a specification, checked up to the mode (steps 1-2).
struct Spec {
  ozmiDirFields fields;
  int flags = 0;
};

// Checks without changing the list, but against its present content: a numbered head refuses
// lettered records, and an existing primary refuses a second one. The result therefore holds only
// until the list changes, and Add should follow directly.
int ReadSpec(const char* text, Spec& spec) {
  if (ozmiParseDirFields(text, spec.fields) != 0) return QLM_ST_SYNTAX;
  char mode[4] = "";
  ozmiSearchModeText(spec.fields.searchType, mode);
  if (!spec.fields.name.empty() && !qlm_chk_library_name(spec.fields.name.c_str()))
    return QLM_ST_BAD_NAME;
  const lib_dir* first = S().current.list;
  if (first != nullptr && first->number != -1) return QLM_ST_MIXED;
  // The mode text comes without brackets, and LetterRule is asked to insist on them.
  const int flags = LetterRule(std::string("[") + mode + "]", true);
  if (flags < 0) return flags;
  spec.flags = flags;
  return 0;
}

// Resolves a directory: 0 with its full path, -2 missing, -5 other failures.
int ResolveDir(const std::string& path, std::string& full) {
  char out[ZV_PATH_MAX] = "";
  if (zvFileResolve(path.c_str(), 2, out) == 0 && out[0] != '\0') {
    full = out;
    return 0;
  }
  // Resolving failed, so the full path is formed and its status asked, to tell a missing
  // directory, which qlm_read_and_create can make, from other errors. A directory that is there
  // after all is accepted with this unresolved full path.
  if (zvPathFull(path.c_str(), out) != 0) return QLM_ST_PATH;
  switch (zvFileStatus(out, 2)) {
    case 0:
      full = out;
      return 0;
    case 4:
      return QLM_ST_NO_DIR;
    default:
      return QLM_ST_PATH;
  }
}

// spec must have passed ReadSpec, as nothing is checked again here.
lib_dir* Add(const Spec& spec, const std::string& full, const std::string& rpath) {
  lib_dir* d = NewRecord(spec.fields.name, full, rpath, spec.flags, -1, true);
  Insert(d);
  return d;
}

// A path without its trailing "\" for the file calls.
std::string Bare(std::string path) {
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

lib_dir* qlm_read(const char* text) {
  Spec spec;
  if (const int st = ReadSpec(text, spec); st != 0) return Fail<lib_dir*>(st, nullptr);
  std::string path = spec.fields.path;
  // A path beginning with "$" is looked up in the location map; one without a translation is used
  // as written. The translated text also becomes the record's rpath.
  if (path[0] == '$') {
    const std::string hard = Qrl::LocationMap::HardName(path);
    if (!hard.empty()) path = hard;
  }
  std::string full;
  if (const int st = ResolveDir(path, full); st != 0) return Fail<lib_dir*>(st, nullptr);
  return Add(spec, full, path);
}

lib_dir* qlm_read_and_create(const char* text, int create) {
  Spec spec;
  // The specification is checked before anything is created, so a bad name or mode leaves no new
  // directory behind.
  if (const int st = ReadSpec(text, spec); st != 0) return Fail<lib_dir*>(st, nullptr);
  const std::string& path = spec.fields.path;
  std::string full;
  if (create) {
    const int st = ResolveDir(path, full);
    if (st == QLM_ST_NO_DIR) {
      if (zvFileCreate(Bare(path).c_str(), 2) != 0) return Fail<lib_dir*>(QLM_ST_CREATE, nullptr);
      // Starts again from the text now that the directory exists, so the record gets its resolved
      // path.
      return qlm_read(text);
    }
    if (st != 0) return Fail<lib_dir*>(st, nullptr);
  } else {
    // Not resolved: the full form of the text when it has one.
    char out[ZV_PATH_MAX] = "";
    full = zvPathFull(path.c_str(), out) == 0 ? out : path;
  }
  return Add(spec, full, path);
}

// The record belongs to the caller, who releases it with qlm_destroy_dir_id; qlm_free_all_dir does
// not reach it.
lib_dir* qlm_create_dir_id(const char* path) {
  if (path == nullptr || *path == '\0') return Fail<lib_dir*>(QLM_ST_PATH, nullptr);
  std::string full;
  if (const int st = ResolveDir(path, full); st != 0) return Fail<lib_dir*>(st, nullptr);
  return NewRecord("", full, path, 0, -1, true);
}

lib_dir* qlm_add_lib_placeholder(const char* name) {
  if (FirstNamed(name) != nullptr) return Fail<lib_dir*>(QLM_ST_NULL, nullptr);
  const std::string text = name != nullptr ? name : "";
  for (lib_dir* d = S().current.placeholders; d != nullptr; d = d->next)
    if (SameName(d->name, text.c_str())) return d;
  // A placeholder has no paths, so qlm_id_build_path answers QLM_ST_NO_PATH for it.
  return NewRecord(text, "", "", QLM_READONLY, -2, false);
}

// A null or already released record answers 0. A listed one is refused with -1 and must go through
// qlm_id_remove_dir first.
int qlm_destroy_dir_id(lib_dir* dir) {
  if (Live(dir) == nullptr) return 0;
  if (Listed(dir)) return Fail(QLM_ST_NULL, -1);
  Release(dir);
  return 0;
}

// Empties the current set only; the saved and alternate sets keep their records.
void qlm_free_all_dir(void) {
  ReleaseChain(S().current.list);
  ReleaseChain(S().current.placeholders);
}

// Only unlinks: the record stays live and passes to the caller, who may then call
// qlm_destroy_dir_id.
int qlm_id_remove_dir(lib_dir* dir) {
  if (Live(dir) == nullptr) return Fail(QLM_ST_NULL, -1);
  lib_dir*& list = S().current.list;
  // The same-name chain is closed over the record while its nextSame is still set. With A1, A2 and
  // A3 of one name, removing A2 makes A1 point to A3.
  if (HasName(dir))
    for (lib_dir* d = list; d != nullptr; d = d->next)
      if (d->nextSame == dir) d->nextSame = dir->nextSame;
  for (lib_dir** at = &list; *at != nullptr; at = &(*at)->next)
    if (*at == dir) {
      *at = dir->next;
      break;
    }
  dir->next = nullptr;
  dir->nextSame = nullptr;
  return 0;
}

// Unlinks before releasing, so no neighbour is left pointing at the freed record. False means the
// record was not in the current list and nothing was done.
bool qlmiDestroyListed(lib_dir* dir) {
  if (Live(dir) == nullptr || !InChain(S().current.list, dir)) return false;
  qlm_id_remove_dir(dir);
  Release(dir);
  return true;
}

// An unnamed record answers "" and a dead one null. The text is the record's own and lasts until
// the record is released or renamed.
const char* qlm_id_get_name(lib_dir* dir) {
  if (Live(dir) == nullptr) return Fail<const char*>(QLM_ST_NULL, nullptr);
  return dir->name != nullptr ? dir->name : "";
}

int qlm_id_set_name(lib_dir* dir, const char* name) {
  if (Live(dir) == nullptr) return Fail(QLM_ST_NULL, -1);
  // A name can be given only once; an unnamed record, whose name is an allocated "", gets that
  // buffer replaced.
  if (HasName(dir)) return Fail(QLM_ST_PATH, -5);
  std::free(dir->name);
  dir->name = Dup(name != nullptr ? name : "");
  return 0;
}

const char* qlm_id_get_path(lib_dir* dir) {
  if (Live(dir) == nullptr) return Fail<const char*>(QLM_ST_NULL, nullptr);
  return dir->path;
}

const char* qlm_id_get_rpath(lib_dir* dir) {
  if (Live(dir) == nullptr) return Fail<const char*>(QLM_ST_NULL, nullptr);
  return dir->rpath;
}

int qlm_id_get_number(lib_dir* dir) {
  if (Live(dir) == nullptr) return Fail(QLM_ST_NULL, -1);
  return dir->number;
}

int qlm_id_get_flags(lib_dir* dir) {
  if (Live(dir) == nullptr) return Fail(QLM_ST_NULL, -1);
  return dir->flags;
}

// Three answers: 1, 0, or -1 for a dead record. As -1 also counts as true in a condition, compare
// with 1. The two functions below answer in the same way.
int qlm_id_writable(lib_dir* dir) {
  const int flags = qlm_id_get_flags(dir);
  return flags < 0 ? -1 : !(flags & QLM_READONLY);
}

int qlm_id_readonly(lib_dir* dir) {
  const int flags = qlm_id_get_flags(dir);
  return flags < 0 ? -1 : (flags & QLM_READONLY) != 0;
}

int qlm_id_megafile(lib_dir* dir) {
  const int flags = qlm_id_get_flags(dir);
  return flags < 0 ? -1 : (flags & QLM_MEGAFILE) != 0;
}

int qlm_id_dirinfo(lib_dir* dir, int* number, char** name, char** path, char** rpath) {
  if (Live(dir) == nullptr) return Fail(QLM_ST_NULL, -1);
  if (number != nullptr) *number = dir->number;
  // Pointers given out here are the record's own and must not be freed. A missing path arrives as
  // null in a null pointer, but as "" in a buffer.
  auto give = [](char** out, char* own) {
    if (out == nullptr) return;
    if (*out == nullptr) {
      *out = own;
    } else {
      std::strcpy(*out, own != nullptr ? own : "");
    }
  };
  static char empty[1] = "";
  give(name, dir->name != nullptr ? dir->name : empty);
  give(path, dir->path);
  give(rpath, dir->rpath);
  return 0;
}

// Null starts the walk. A released record answers null, so fetch the next one before destroying
// the current one.
lib_dir* qlm_id_next_dir(lib_dir* dir) {
  if (dir == nullptr) return S().current.list;
  return Live(dir) != nullptr ? dir->next : nullptr;
}

// Null starts at the first directory of the library; after that name only has to be non-empty,
// since the chain itself holds the matches.
lib_dir* qlm_id_next_libdir(lib_dir* dir, const char* name) {
  if (dir == nullptr) return FirstNamed(name);
  if (Live(dir) == nullptr || name == nullptr || *name == '\0') return nullptr;
  return dir->nextSame;
}

const char* qlm_next_library(const char* name) {
  lib_dir* from = nullptr;
  if (name != nullptr && *name != '\0') {
    from = FirstNamed(name);
    if (from == nullptr) return nullptr;
    from = from->next;
  } else {
    from = S().current.list;
  }
  // Gives each library name once: a record counts only if no earlier one has its name. With A, B,
  // a, C listed, the name after B is C, because "a" repeats A.
  for (lib_dir* d = from; d != nullptr; d = d->next) {
    if (!HasName(d)) continue;
    bool seen = false;
    for (lib_dir* e = S().current.list; e != d && !seen; e = e->next)
      seen = SameName(e->name, d->name);
    if (!seen) return d->name;
  }
  return nullptr;
}

int qlm_library_exists(const char* name) { return FirstNamed(name) != nullptr; }

lib_dir* qlm_library_first_writable(const char* name) {
  lib_dir* d = FirstNamed(name);
  if (d == nullptr) return Fail<lib_dir*>(QLM_ST_NO_LIBRARY, nullptr);
  // Null here, with the status unchanged, means every directory of the library is read-only; an
  // unknown library sets QLM_ST_NO_LIBRARY.
  for (; d != nullptr; d = d->nextSame)
    if (!(d->flags & QLM_READONLY)) return d;
  return nullptr;
}

lib_dir* qlm_get_primary_dir(void) {
  for (lib_dir* d = S().current.list; d != nullptr; d = d->next)
    if (d->flags & QLM_PRIMARY) return d;
  return nullptr;
}

// Letters, digits and single underscores after a leading letter: "AB_1" and "A_" pass, "A__B" and
// "1A" do not.
int qlm_chk_library_name(const char* name) {
  if (name == nullptr || !ascii::IsAlpha(name[0])) return 0;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (*p == '_') {
      if (p[-1] == '_') return 0;
    } else if (!ascii::IsAlnum(*p)) {
      return 0;
    }
  }
  return 1;
}

char* qlm_id_build_path(lib_dir* dir, const char* subdirs) {
  if (Live(dir) == nullptr) return Fail<char*>(QLM_ST_NULL, nullptr);
  if (dir->path == nullptr) return Fail<char*>(QLM_ST_NO_PATH, nullptr);
  std::string path = dir->path;
  const char* p = subdirs != nullptr ? subdirs : "";
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    const char* start = p;
    while (*p != '\0' && *p != ' ') ++p;
    // A separator is added only where one is lacking: "D:\LIB" with "SCH SAV" becomes
    // "D:\LIB\SCH\SAV\". Without words the path is returned unchanged, with no backslash added.
    if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
    path.append(start, p);
    path += '\\';
  }
  return Dup(path);
}

int qlm_id_create_subdir(lib_dir* dir, const char* subdirs) {
  char* built = qlm_id_build_path(dir, subdirs);
  // The failed build has just set the status, so it can be returned as the reason.
  if (built == nullptr) return S().status;
  const std::string path = Bare(built);
  qlm_mfree(built);
  if (zvFileStatus(path.c_str(), 2) == 0) return Fail(QLM_ST_EXISTS, QLM_ST_EXISTS);
  if (zvFileCreate(path.c_str(), 2) != 0) return Fail(QLM_ST_CREATE, QLM_ST_CREATE);
  S().status = 0;
  return 0;
}

// Writes rpath, not the full path, so the text keeps the directory as it was given. Flags 0x6 with
// name PARTS give "[rm] D:\MEGA (PARTS)"; a record numbered 5 begins with " 5 ".
char* qlm_id_write(lib_dir* dir) {
  if (Live(dir) == nullptr) return nullptr;
  std::string text;
  if (dir->number < 0) {
    text = "[";
    if (dir->flags & QLM_PRIMARY) text += 'p';
    text += (dir->flags & QLM_READONLY) ? 'r' : 'w';
    if (dir->flags & QLM_MEGAFILE) text += 'm';
    if (dir->flags & QLM_L) text += 'l';
    text += ']';
  } else {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", static_cast<int>(dir->number));
    text = number;
  }
  text += ' ';
  text += dir->rpath != nullptr ? dir->rpath : "";
  if (HasName(dir)) text += std::string(" (") + dir->name + ")";
  return Dup(text);
}

void qlm_mfree(char* text) { std::free(text); }

int qlm_get_status(void) { return S().status; }

void qlmiSetStatus(int status) { S().status = status; }

// Makes the alternate set current and puts the normal one aside, so every lookup and change then
// works on the alternate set. Answers 0 when it is already in use.
int qlm_enable_vfile_search_order(void) {
  State& s = S();
  if (s.alternateOn) return 0;
  s.saved = s.current;
  s.current = s.alternate;
  // Cleared because current now owns these chains; a second copy of the heads would dangle once
  // qlm_free_all_dir ran.
  s.alternate = Lists();
  s.alternateOn = true;
  return 1;
}

// The reverse swap. The alternate set is kept with its changes for the next time it is enabled.
int qlm_disable_vfile_search_order(void) {
  State& s = S();
  if (!s.alternateOn) return 0;
  s.alternate = s.current;
  s.current = s.saved;
  s.saved = Lists();
  s.alternateOn = false;
  return 1;
}

int ozmSearchModeText(int searchType, char* buffer) {
  if (buffer == nullptr) return 12;
  ozmiSearchModeText(searchType, buffer);
  return 0;
}
