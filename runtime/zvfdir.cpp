// The design search path.
//
// Invariants: the element list is built once from FDIR (on the first use
// after a reset) and kept; each element's directory is tested for existence at
// most once per build and the answer kept in its flags. Paths handed back are
// full paths. Nothing here is locked: the module state is process-wide.
#include "runtime/zvfdir.h"

#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/kzstrbuf.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"

namespace {

constexpr size_t kPieceMax = 254;   // longest FDIR piece and origin root
constexpr size_t kVersionMax = 80;  // longest version subdirectory name

// FDIR mode: 0 plain and versioned elements, 1 versioned only, 2 plain only.
// Fixed: nothing offers to change it.
constexpr int kFdirMode = 0;
constexpr bool kVersioned = kFdirMode == 0 || kFdirMode == 1;
constexpr bool kPlain = kFdirMode == 0 || kFdirMode == 2;

zvFdirElement* g_head = nullptr;
// zvFdirParse clears this before it reads the environment, so an unset FDIR counts as parsed too.
// A later change of the variable is seen only after a reset.
bool g_parse_needed = true;
char g_version[kVersionMax + 1] = "latest";
// Tells a version deliberately set to empty from the default; without it zvFdirParse would write
// "latest" over the empty name.
bool g_version_set = false;
char* g_origin_root = nullptr;
char* g_program_dir = nullptr;

struct FileNode {  // tag "fdirFileT"
  FileNode* next;
  char* path;
};
// Head and tail are null together: Collect looks at the tail to decide whether a node is linked
// behind it or starts a new queue.
FileNode* g_queue_head = nullptr;
FileNode* g_queue_tail = nullptr;

// One buffer for each static function, so a result of zvFdirFileNextStatic survives a call of
// zvFdirFileMatchStatic.
kzStrBuf* g_next_static = nullptr;
kzStrBuf* g_match_static = nullptr;

// Exit clean-up: frees the parsed list; a later search parses FDIR again.
void FreeList() {
  while (g_head != nullptr) {
    // The link is read before the element holding it is freed.
    zvFdirElement* next = g_head->next;
    kzMemFree(g_head->dir);
    kzMemFree(g_head);
    g_head = next;
  }
  g_parse_needed = true;
}

// tail holds the address of the null link at the end of the list, at first g_head itself, so an
// empty list needs no special case. The element owns a copy of dir, which FreeList frees.
void Append(zvFdirElement**& tail, const char* dir, uint32_t flags) {
  // Stays set across resets, so that parsing again does not register the clean-up a second time.
  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    kzOnExitNoArg(FreeList);
    cleanup_registered = true;
  }
  auto* e = static_cast<zvFdirElement*>(kzMemAlloc(sizeof(zvFdirElement), "Fdir Element"));
  e->next = nullptr;
  e->dir = kzStrCpy(dir);
  e->flags = flags;
  *tail = e;
  tail = &e->next;
}

// Two bits give three states: untested, present and missing. Because the answer is kept, a
// directory created after the test stays missing for searches until the list is reset.
bool ElementExists(zvFdirElement* e) {
  if (e->flags & ZV_FDIR_EXISTS) return true;
  if (e->flags & ZV_FDIR_MISSING) return false;
  bool exists = zvFileStatus(e->dir, ZV_KIND_DIR) == ZV_OK;
  e->flags |= exists ? ZV_FDIR_EXISTS : ZV_FDIR_MISSING;
  return exists;
}

// Copies text, cut to ZV_PATH_MAX - 1 characters. The move tolerates a text that lies in the
// output buffer itself.
void PutOut(char* out, const char* text) {
  size_t n = std::strlen(text);
  if (n >= ZV_PATH_MAX) n = ZV_PATH_MAX - 1;
  std::memmove(out, text, n);
  out[n] = '\0';
}

// The composed path exists as the kind: its full path into out.
bool Found(const char* path, int kind, char* out) {
  // The full path is built here first, so out is untouched on failure and may be the same buffer
  // as path.
  char full[ZV_PATH_MAX];
  if (zvFileStatus(path, kind) != ZV_OK || zvPathFull(path, full) != ZV_OK) return false;
  std::strcpy(out, full);
  return true;
}

// dir (a copy, at most 255 characters) with sub appended, then composed with
// the drive, base name and extension.
bool ComposeBelow(char* path, const char* drive, const char* dir, const char* sub,
                  const char* base, const char* ext) {
  // zvPathAppendDir extends its argument in place, so it works on a copy and the list element or
  // global passed as dir keeps its value.
  char d[ZV_PATH_MAX];
  PutOut(d, dir);
  return zvPathAppendDir(d, sub) == ZV_OK && zvPathCompose(path, drive, d, base, ext) == ZV_OK;
}

void FreeProgramDir() {
  kzMemFree(g_program_dir);
  // zvSetProgramDir also calls this and may fail afterwards; the null then says that no directory
  // is recorded and keeps the exit clean-up from freeing it twice.
  g_program_dir = nullptr;
}

void FreeStaticBuffers() {
  kzStrBufFree(g_next_static);
  kzStrBufFree(g_match_static);
  g_next_static = g_match_static = nullptr;
}

// Takes over text: it is copied into the buffer and freed, and the caller gets the buffer's text.
// A null text returns null and leaves the buffer as it was.
const char* IntoStatic(kzStrBuf*& buf, char* text) {
  if (text == nullptr) return nullptr;
  if (buf == nullptr) {
    // One flag serves both buffers, since FreeStaticBuffers frees the two together.
    static bool cleanup_registered = false;
    if (!cleanup_registered) {
      kzOnExitNoArg(FreeStaticBuffers);
      cleanup_registered = true;
    }
    buf = kzStrBufNew(ZV_PATH_MAX);
  }
  kzStrBufClear(buf);
  kzStrBufAppend(buf, text);
  qStringFree(text);
  return kzStrBufText(buf);
}

void ClearQueue() {
  while (g_queue_head != nullptr) {
    FileNode* next = g_queue_head->next;
    qStringFree(g_queue_head->path);
    kzMemFree(g_queue_head);
    g_queue_head = next;
  }
  g_queue_tail = nullptr;
}

// Scan callback that queues a copy of the path, because zvDirWildScan passes a local buffer that
// it fills again for the next entry.
int Collect(const char* path, void*) {
  auto* node = static_cast<FileNode*>(kzMemAlloc(sizeof(FileNode), "fdirFileT"));
  node->next = nullptr;
  node->path = kzStringDup(path);
  if (g_queue_tail != nullptr)
    g_queue_tail->next = node;
  else
    g_queue_head = node;
  g_queue_tail = node;
  // zvDirWildScan goes on only while the answer is 1.
  return 1;
}

}  // namespace

// ---- State ----

void zvFdirParse(void) {
  if (!g_parse_needed) return;
  g_parse_needed = false;
  if (!g_version_set) std::strcpy(g_version, "latest");
  const char* value = os::GetEnv("FDIR");
  if (value == nullptr) return;
  zvFdirElement** tail = &g_head;
  while (*tail != nullptr) tail = &(*tail)->next;
  // Pieces too long for a path are skipped whole: a cut piece would name
  // another directory.
  for (const char* p = value; *p;) {
    // With the default version, "a;;b" gives the pieces "a", "" and "b". The empty one is dropped
    // and the list becomes a with latest, a, b with latest, b.
    const char* end = std::strchr(p, ';');
    if (end == nullptr) end = p + std::strlen(p);
    std::string piece(p, static_cast<size_t>(end - p));
    // Steps over the semicolon or stays on the terminator, which ends the loop; a trailing
    // semicolon therefore adds no piece.
    p = *end ? end + 1 : end;
    if (piece.empty() || piece.size() > kPieceMax) continue;
    if (kVersioned && g_version[0] != '\0') {
      char versioned[ZV_PATH_MAX];
      // Fits because longer pieces were skipped above.
      std::strcpy(versioned, piece.c_str());
      if (zvPathAppendDir(versioned, g_version) == ZV_OK)
        Append(tail, versioned, ZV_FDIR_VERSIONED);
    }
    if (kPlain) Append(tail, piece.c_str(), 0);
  }
}

// The elements are freed here, so a walk callback must not call this: the walk still reads the
// element's link after the callback returns.
void zvFdirReset(void) {
  FreeList();
  g_parse_needed = true;
}

void zvFdirSetVersionDir(const char* name) {
  zvFdirReset();
  g_version_set = true;
  // Writes just the terminator. PutOut limits a text to ZV_PATH_MAX, not to the smaller g_version,
  // so the name is cut separately below. A null name leaves the version empty.
  PutOut(g_version, "");
  if (name != nullptr) {
    size_t n = std::strlen(name);
    if (n > kVersionMax) n = kVersionMax;
    std::memcpy(g_version, name, n);
    g_version[n] = '\0';
  }
}

int zvSetOriginRoot(const char* dir) {
  // Checked before the old root is freed, so a refused directory leaves the previous one in place.
  if (dir != nullptr && std::strlen(dir) > kPieceMax) return ZV_NOACCESS;
  kzMemFree(g_origin_root);
  g_origin_root = dir ? kzStrCpy(dir) : nullptr;
  return ZV_OK;
}

// The module's own string, valid until the next successful zvSetOriginRoot.
const char* zvGetOriginRoot(void) { return g_origin_root; }

// ---- Walking ----

int zvFdirForEach(zvFdirFn callback) {
  zvFdirParse();
  for (zvFdirElement* e = g_head; e != nullptr; e = e->next) {
    if (!(e->flags & ZV_FDIR_VERSIONED) && callback != nullptr && callback(e->dir) == 0) return 0;
  }
  return 1;
}

int zvFdirForEachUser(zvFdirUserFn callback, void* data) {
  zvFdirParse();
  for (zvFdirElement* e = g_head; e != nullptr; e = e->next) {
    if (!(e->flags & ZV_FDIR_VERSIONED) && callback != nullptr && callback(data, e->dir) == 0)
      return 0;
  }
  return 1;
}

int zvFdirForEachRoot(zvFdirUserFn callback, void* data) {
  zvFdirParse();
  if (callback == nullptr) return 1;
  if (kVersioned && g_version[0] != '\0') {
    // Starting from an empty directory gives a relative path, the version subdirectory of the
    // current directory.
    char versioned[ZV_PATH_MAX] = "";
    if (zvPathAppendDir(versioned, g_version) == ZV_OK && callback(data, versioned) == 0) return 0;
  }
  if (callback(data, ".") == 0) return 0;
  for (zvFdirElement* e = g_head; e != nullptr; e = e->next) {
    if (callback(data, e->dir) == 0) return 0;
  }
  return 1;
}

// ---- Finding ----

int zvFdirFind(const char* name, int kind, char* out) {
  zvFdirParse();
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  if (name == nullptr || out == nullptr || zvPathSplit(name, drive, dir, base, ext) != ZV_OK)
    return ZV_NOACCESS;
  // The first element that holds the item wins, so FDIR order is the order of preference. A path
  // that cannot be composed below one element just moves the search on to the next.
  for (zvFdirElement* e = g_head; e != nullptr; e = e->next) {
    if (!ElementExists(e)) continue;
    char path[ZV_PATH_MAX];
    if (ComposeBelow(path, drive, e->dir, dir, base, ext) && Found(path, kind, out)) return ZV_OK;
  }
  return ZV_MISSING;
}

int zvFdirFindKind(const char* name, int kind, char* out) {
  zvFdirParse();
  // The parts are copied out before anything is written to out, which lets a caller pass the same
  // buffer for both.
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  if (name == nullptr || out == nullptr || zvPathSplit(name, drive, dir, base, ext) != ZV_OK)
    return ZV_NOACCESS;
  char path[ZV_PATH_MAX];
  // The versioned place comes before the name itself, so a file in the version subdirectory hides
  // one of the same name beside it.
  if (kVersioned && g_version[0] != '\0' &&
      ComposeBelow(path, drive, dir, g_version, base, ext) && Found(path, kind, out))
    return ZV_OK;
  if (kPlain && Found(name, kind, out)) return ZV_OK;
  const std::string given = name;  // out may be the name's own buffer
  // Done before the remaining places are tried: they write to out only when they succeed, so after
  // a miss it still holds the name.
  PutOut(out, given.c_str());
  // Such a name already says where it starts and is not looked for below other directories.
  if (drive[0] != '\0' || dir[0] == '\\' || dir[0] == '/') return ZV_MISSING;
  if (g_origin_root != nullptr && std::strlen(g_origin_root) <= kPieceMax &&
      ComposeBelow(path, "", g_origin_root, dir, base, ext) && Found(path, kind, out))
    return ZV_OK;
  if (zvFdirFind(given.c_str(), kind, out) == ZV_OK) return ZV_OK;
  return zvFdirFindInProgramDir(dir, base, ext, kind, out);
}

int zvFdirFindFile(const char* name, char* out) { return zvFdirFindKind(name, ZV_KIND_FILE, out); }

// ---- Programs ----

int zvFindOnPath(const char* name, char* out) {
  if (name == nullptr || out == nullptr) return ZV_BADNAME;
  if (os::GetEnv("PATH") == nullptr) return ZV_NOACCESS;
  // A dot anywhere in the name counts as an extension: "tool" gets the system's program extension,
  // "tool.v2" is tried as it is.
  const char* ext = std::strchr(name, '.') ? nullptr : os::ProgramExtension();
  for (const std::string& dir : os::ProgramSearchPath()) {
    char path[ZV_PATH_MAX];
    if (zvPathCompose(path, nullptr, dir.c_str(), name, ext) != ZV_OK) return ZV_SYSERR;
    if (Found(path, ZV_KIND_FILE, out)) return ZV_OK;
  }
  return ZV_MISSING;
}

int zvSetProgramDir(const char* path) {
  // The old record goes first, so after a failure no program directory is recorded.
  FreeProgramDir();
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], full[ZV_PATH_MAX];
  if (path == nullptr || zvPathSplit(path, drive, dir, nullptr, nullptr) != ZV_OK) return 0;
  // A name with a drive or directory is checked where it points and not looked for on the program
  // search path.
  if (drive[0] != '\0' || dir[0] != '\0') {
    if (!Found(path, ZV_KIND_FILE, full)) return 0;
  } else if (zvFindOnPath(path, full) != ZV_OK && !Found(path, ZV_KIND_FILE, full)) {
    return 0;  // a bare name: found on the program search path, else here
  }
  char program_dir[ZV_PATH_MAX];
  if (zvPathSplit(full, drive, dir, nullptr, nullptr) != ZV_OK ||
      zvPathCompose(program_dir, drive, dir, nullptr, nullptr) != ZV_OK)
    return 0;
  size_t n = std::strlen(program_dir);
  // The test for zero keeps the index from going below the start of the text.
  if (n == 0 || program_dir[n - 1] != '\\') {
    // Room is needed for the separator and the terminator, so the text may have at most
    // ZV_PATH_MAX - 2 characters here.
    if (n + 1 >= ZV_PATH_MAX) return 0;
    program_dir[n] = '\\';
    program_dir[n + 1] = '\0';
  }
  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    kzOnExitNoArg(FreeProgramDir);
    cleanup_registered = true;
  }
  g_program_dir = kzStrCpy(program_dir);
  return 1;
}

const char* zvGetProgramDir(void) { return g_program_dir; }

int zvFdirFindInProgramDir(const char* dir, const char* base, const char* ext, int kind, char* out) {
  if (g_program_dir == nullptr || out == nullptr) return ZV_MISSING;
  char path[ZV_PATH_MAX];
  // The drive is empty because the recorded directory is a full path that already carries its own.
  if (!ComposeBelow(path, "", g_program_dir, dir ? dir : "", base, ext)) return ZV_BADNAME;
  int status = zvFileStatus(path, kind);
  if (status != ZV_OK) return status;
  char full[ZV_PATH_MAX];
  status = zvPathFull(path, full);
  if (status == ZV_OK) std::strcpy(out, full);
  return status;
}

// ---- Enumerating ----

char* zvFdirFileNext(int mode, int kind) {
  if (mode == 0) {
    ClearQueue();
    return nullptr;
  }
  if (mode == -1) {
    // The callback answers 1 throughout, so a directory that is too long or empty does not end the
    // collecting. The kind's address is good for the whole walk, which ends before this function
    // returns.
    zvFdirForEachUser(
        [](void* k, const char* dir) {
          char pattern[ZV_PATH_MAX];
          if (zvPathCompose(pattern, nullptr, dir, "*", nullptr) == ZV_OK)
            zvPathScan(pattern, *static_cast<int*>(k), Collect, nullptr);
          return 1;
        },
        &kind);
  } else if (mode != 1) {
    return nullptr;
  }
  FileNode* node = g_queue_head;
  if (node == nullptr) return nullptr;
  g_queue_head = node->next;
  // Without this the tail would point to the node freed below, and the next Collect would link
  // behind it.
  if (g_queue_head == nullptr) g_queue_tail = nullptr;
  // The string passes to the caller; just the node is freed.
  char* path = node->path;
  kzMemFree(node);
  return path;
}

const char* zvFdirFileNextStatic(int mode, int kind) {
  return IntoStatic(g_next_static, zvFdirFileNext(mode, kind));
}

char* zvFdirFileMatch(const char* pattern, int mode, int kind) {
  // The caller's mode is used for the first step alone. Repeating -1 would collect the directories
  // again at each step and the loop would not end.
  for (char* path = zvFdirFileNext(mode, kind); path != nullptr; path = zvFdirFileNext(1, kind)) {
    char name[ZV_PATH_MAX];
    // The pattern is held against the file name without its directory; a null pattern accepts the
    // next path that can be split.
    if (zvPathSplitFile(path, nullptr, nullptr, name) == ZV_OK &&
        (pattern == nullptr || kzStrCaseMatch(name, pattern)))
      return path;
    qStringFree(path);
  }
  return nullptr;
}

const char* zvFdirFileMatchStatic(const char* pattern, int mode, int kind) {
  return IntoStatic(g_match_static, zvFdirFileMatch(pattern, mode, kind));
}
