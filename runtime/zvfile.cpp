// File status, information, scans, directory listings and copies.
//
// Invariants:
// - The status cache (open between zvFileStatusBatch calls) maps a path and a
//   kind (letter case ignored) to a non-zero status; present paths are always
//   examined again. The information cache (nested opens) maps an examined path
//   to {time, size, kind, status}, missing paths included. Operations of the
//   file layer that create, remove or rename a path forget it in both.
// - A listing in the directory cache carries one reference held by the cache;
//   a walk over it holds one more, so a purge or a refresh during the walk
//   never frees it under the walker.
// - Directory handles are known by a registry of open handles, so a closed or
//   foreign handle is refused without reading it.
#include "runtime/zvfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "os/os.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kznoop.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile_internal.h"
#include "runtime/zvstream.h"

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }
// The presence of the variable counts, not its value. It is read at each batch call, so it should
// not change between an open and its close.
bool NoBatch() { return os::GetEnv("ZRB_NO_BATCH") != nullptr; }
bool IsUrl(const char* path) { return zvIsUrl(path) != 0; }

// ---- Status cache ----
kzHashTable* g_status = nullptr;
bool g_auto_batch = false;   // nothing in the system turns it on
bool g_auto_opened = false;

// The status depends on the kind asked for, so the kind is part of the key.
std::string StatusKey(const char* path, int kind) {
  // The path, a control character as divider and one character for the kind: "a.txt" with kind 2
  // ends in \x01 and "2". The mask keeps that character between "0" and "o".
  std::string key = path;
  key += '\x01';
  key += static_cast<char>('0' + (kind & 0x3F));
  return key;
}

// Hash and comparison both ignore letter case; they must agree, or equal keys would land in
// different chains. The table copies its keys, so callers may pass temporary strings.
kzHashTable* NewTextTable() {
  return kzHashCreate(257, kzSymCaseHash, kzHashStrCaseEqu, kzHashStrCopy, kzHashStrFree);
}

// ---- Information cache ----
struct InfoRecord {
  int32_t time;
  uint32_t size;
  int kind;
  int status;
};
kzHashTable* g_info = nullptr;
// Counts opens not yet closed; the table lives until the outermost close.
int g_info_nesting = 0;

// Records come from new and so go back through delete, which accepts the null that a table
// operation gives when there was no earlier record.
void FreeInfo(void* record) { delete static_cast<InfoRecord*>(record); }

// The path as it is examined: without a trailing separator (the root stays).
std::string Examined(const char* path) {
  std::string p = path;
  // "a\" becomes "a", while "\" and a three-character drive root such as "C:\" stay whole. One
  // separator is removed, not a run of them.
  if (p.size() > 1 && IsSep(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
  return p;
}

// ---- Directory handles ----
std::unordered_set<const zvDir*>& OpenHandles() {
  static auto* handles = new std::unordered_set<const zvDir*>();  // lives for the process
  return *handles;
}

// ---- Directory cache ----
kzHashTable* g_dir_cache = nullptr;

void ReleaseListing(void* listing) { zvDirCacheRelease(static_cast<zvDirCache*>(listing)); }

zvDirCache* NewListing(const std::vector<std::string>& names) {
  const int n = static_cast<int>(names.size());
  // Header and entries share one block, so releasing a listing frees each name and then this
  // block.
  auto* l = static_cast<zvDirCache*>(kzMemAlloc(
      static_cast<int>(sizeof(zvDirCache) + sizeof(zvDirCacheEntry) * names.size()), "zvDirCache"));
  // This reference belongs to the caller, until zvDirCacheGet hands it to the cache.
  l->refCount = 1;
  l->dirTime = 0;
  l->count = n;
  for (int i = 0; i < n; ++i) l->entries[i] = zvDirCacheEntry{kzStrCpy(names[i].c_str()), 0, 0, 0};
  return l;
}

// The full path of a directory as the listings are keyed: no trailing "\".
bool FullDir(const char* path, char* out) {
  // The length is checked first because zvPathFullCached works in place on the fixed buffer.
  if (path == nullptr || std::strlen(path) >= ZV_PATH_MAX) return false;
  std::strcpy(out, path);
  return zvPathFullCached(out) == ZV_OK;
}

// Takes its reference when constructed and drops it when destroyed, so the listing is held on
// every way out of the scope.
struct ListingRef {  // one reference for the length of a walk
  explicit ListingRef(zvDirCache* l) : listing(l) { ++listing->refCount; }
  ~ListingRef() { zvDirCacheRelease(listing); }
  // A copy would drop a reference it had not taken.
  ListingRef(const ListingRef&) = delete;
  ListingRef& operator=(const ListingRef&) = delete;
  zvDirCache* listing;
};

bool KindMatches(int want, int kind) { return want == ZV_KIND_ANY || want == kind; }

}  // namespace

// zvDirEnt and zvDir: an entry points back to its handle for the attributes.
struct zvDirEnt {
  const zvDir* owner;
  // Points into the handle's vector, which is not changed after opening; it is valid until
  // zvCloseDir.
  const os::DirEntry* entry;
};

struct zvDir {
  std::string pattern;  // the directory and "*.*"
  std::string dir;      // the directory listed
  std::vector<os::DirEntry> entries;
  size_t next = 0;
  bool first_pending = true;
  // 0xDD while the handle is open; zvCloseDir sets it to 0.
  unsigned char mark = 0xDD;
  // The one entry handed out by zvReadDir, overwritten by the next read. A caller that needs a
  // name for longer must copy it.
  zvDirEnt current{};
};

void zvFileCacheForget(const char* path) {
  if (path == nullptr) return;
  if (g_status != nullptr) {
    // The kind is part of the key, so one path can have three entries here.
    for (int kind : {ZV_KIND_DIR, ZV_KIND_FILE, ZV_KIND_ANY}) {
      std::string key = StatusKey(path, kind);
      kzHashRemove(g_status, key.c_str());
    }
  }
  if (g_info != nullptr) {
    // Scans examine full paths: forget the full form as well as the text given.
    FreeInfo(kzHashRemove(g_info, Examined(path).c_str()));
    char full[ZV_PATH_MAX];
    if (zvPathFull(path, full) == ZV_OK) FreeInfo(kzHashRemove(g_info, Examined(full).c_str()));
  }
}

// ---- Status and information ----

int zvFileStatus(const char* path, int kind) {
  if (path == nullptr) return ZV_BADNAME;
  if (g_auto_batch && !g_auto_opened) {
    g_auto_opened = true;
    if (g_status == nullptr) g_status = NewTextTable();
  }
  std::string key;
  if (g_status != nullptr) {
    // Built once and used for both the lookup and the insertion below.
    key = StatusKey(path, kind);
    // The status itself is stored as the pointer value. A stored 4 comes back at once; ZV_OK is 0
    // and reads as null, the same as no entry, so a present path is scanned again.
    if (void* cached = kzHashLookup(g_status, key.c_str()))
      return static_cast<int>(reinterpret_cast<intptr_t>(cached));
  }
  // A text with wildcards names no single item; without this test zvPathScan would take it as a
  // pattern and report any match as present.
  int status = std::strpbrk(path, "*?") != nullptr ? ZV_MISSING
                                                    : zvPathScan(path, kind, nullptr, nullptr);
  if (g_status != nullptr)
    kzHashInsert(g_status, key.c_str(), reinterpret_cast<void*>(static_cast<intptr_t>(status)));
  return status;
}

int zvFileResolve(const char* path, int kind, char* out) {
  int status = zvFileStatus(path, kind);
  if (status == ZV_OK) return out ? zvPathFull(path, out) : ZV_OK;
  // Emptied on failure, so an old path in the buffer cannot be taken for the result.
  if (out) out[0] = '\0';
  return status;
}

int zvFileInfoBatch(int open) {
  if (NoBatch()) return 0;
  if (open == 1) {
    // Open, open, close, close: the count goes 1, 2, 1, 0. The first open makes the table and the
    // last close frees it with its records.
    if (++g_info_nesting <= 1 && g_info == nullptr) g_info = NewTextTable();
  } else if (open == 0) {
    if (--g_info_nesting <= 0) {
      kzHashFree(g_info, FreeInfo);
      g_info = nullptr;
    }
  }
  return 1;
}

int zvFileStatusBatch(int open) {
  if (NoBatch()) return 0;
  if (open == 1) {
    if (g_status == nullptr) g_status = NewTextTable();
  } else if (open == 0) {
    // This table is not counted: the first close frees it, while the information table stays until
    // its outermost close.
    kzHashFree(g_status, nullptr);
    g_status = nullptr;
  }
  return zvFileInfoBatch(open);
}

// Each output may be null. For a missing local path the outputs are left as they were, so callers
// must look at the status first.
int zvFileInfo(const char* path, int32_t* time, uint32_t* size, int* kind) {
  if (path == nullptr) return ZV_MISSING;
  if (IsUrl(path)) return zvUrlInfo(path, time, size, kind);
  const std::string p = Examined(path);
  if (g_info != nullptr) {
    // A remembered path is answered without asking the system, even if it has changed since; this
    // is why operations that change files call zvFileCacheForget.
    if (const auto* hit = static_cast<const InfoRecord*>(kzHashLookup(g_info, p.c_str()))) {
      if (hit->status == ZV_OK) {
        if (time) *time = hit->time;
        if (size) *size = hit->size;
        if (kind) *kind = hit->kind;
      }
      return hit->status;
    }
  }
  InfoRecord rec{};
  os::FileStat st{};
  if (os::Stat(p, st) == os::FsError::kOk) {
    // The time is shifted by the zone offset: with an offset of 18000, an mtime of 100000 is
    // reported as 82000.
    rec.time = static_cast<int32_t>(st.mtime - os::TimezoneWest());
    // Keeps the low 32 bits: a file of 4294967301 bytes is reported as 5.
    rec.size = static_cast<uint32_t>(st.size);
    rec.kind = st.is_dir ? ZV_KIND_DIR : ZV_KIND_FILE;
    rec.status = ZV_OK;
    if (time) *time = rec.time;
    if (size) *size = rec.size;
    if (kind) *kind = rec.kind;
  } else {
    rec = InfoRecord{0, 0, 0, ZV_MISSING};
  }
  // Missing paths are recorded too. The insertion gives back a record it replaced, which is freed
  // here.
  if (g_info != nullptr) FreeInfo(kzHashInsert(g_info, p.c_str(), new InfoRecord(rec)));
  return rec.status;
}

// ---- Scans ----

int zvPathScan(const char* path, int kind, zvPathScanFn callback, void* data) {
  if (path == nullptr) return ZV_BADNAME;
  if (IsUrl(path)) return zvUrlLoop(path, kind, callback, data);
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  int status = zvPathSplit(path, drive, dir, base, ext);
  if (status != ZV_OK) return status;
  // The directory is made full on its own and the name joined afterwards, so zvPathFull does not
  // see wildcards in the name.
  char where[ZV_PATH_MAX], full_dir[ZV_PATH_MAX], full[ZV_PATH_MAX];
  if ((status = zvPathCompose(where, drive, dir, nullptr, nullptr)) != ZV_OK) return status;
  if ((status = zvPathFull(where, full_dir)) != ZV_OK) return status;
  size_t len = std::strlen(full_dir);
  if (len == 0 || full_dir[len - 1] != '\\') {
    // The separator and the terminator must both fit.
    if (len + 1 >= ZV_PATH_MAX) return ZV_BADNAME;
    full_dir[len] = '\\';
    full_dir[len + 1] = '\0';
  }
  if ((status = zvPathCompose(full, nullptr, full_dir, base, ext)) != ZV_OK) return status;
  if (zvPathSplitLosesDot(path)) {  // "a." names "a.", not "a"
    size_t n = std::strlen(full);
    if (n + 1 >= ZV_PATH_MAX) return ZV_BADNAME;
    full[n] = '.';
    full[n + 1] = '\0';
  }
  if (base[0] == '\0' && ext[0] == '\0') {
    // A path that ends in a separator has no name part and can only mean a directory: asking for a
    // file is an error, and asking for any kind is narrowed to directories.
    if (kind == ZV_KIND_FILE) return ZV_BADNAME;
    kind = ZV_KIND_DIR;
    // A drive root: there are no drives here, so it is never found.
    if (drive[0] != '\0' && std::strcmp(dir, "\\") == 0) return ZV_MISSING;
  }
  // full is a local buffer, which matters because zvDirWildScan may shorten the path it is given.
  if (std::strpbrk(base, "*?") != nullptr || std::strpbrk(ext, "*?") != nullptr)
    return zvDirWildScan(data, full, kind, callback);
  int found_kind = 0;
  if (zvFileInfo(full, nullptr, nullptr, &found_kind) != ZV_OK || !KindMatches(kind, found_kind))
    return ZV_MISSING;
  // A single item was found, so there is nothing to stop and the callback's answer is not used.
  if (callback != nullptr) callback(full, data);
  return ZV_OK;
}

int zvPathScanSimple(const char* path, int kind, zvPathScanSimpleFn callback) {
  // Handled apart because the wrapper below calls its function without a test.
  if (callback == nullptr) return zvPathScan(path, kind, nullptr, nullptr);
  return zvPathScan(
      path, kind,
      [](const char* found, void* fn) { return reinterpret_cast<zvPathScanSimpleFn>(fn)(found); },
      reinterpret_cast<void*>(callback));
}

// Matches the last component of the path against the entries of its directory. The path must be
// writable, as a trailing separator is cut off in place.
int zvDirWildScan(void* data, char* path, int kind, zvPathScanFn callback) {
  if (path == nullptr) return ZV_BADNAME;
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  if (zvPathSplit(path, drive, dir, base, ext) != ZV_OK) return ZV_BADNAME;
  // The root has no parent directory to list it in, so it is reported directly.
  if (drive[0] == '\0' && std::strcmp(dir, "\\") == 0 && base[0] == '\0' && ext[0] == '\0' &&
      kind != ZV_KIND_FILE) {
    if (callback != nullptr) callback(path, data);
    return ZV_OK;
  }
  size_t len = std::strlen(path);
  if (len > 1 && IsSep(path[len - 1])) {
    path[--len] = '\0';
    // Split again so that the last component becomes the pattern: "a\b\" had an empty name, "a\b"
    // has the name "b".
    if (zvPathSplit(path, drive, dir, base, ext) != ZV_OK) return ZV_BADNAME;
  }
  char pattern[ZV_PATH_MAX], where[ZV_PATH_MAX];
  if (zvPathCompose(pattern, nullptr, nullptr, base, ext) != ZV_OK ||
      zvPathCompose(where, drive, dir, nullptr, nullptr) != ZV_OK)
    return ZV_BADNAME;
  size_t plen = std::strlen(pattern);
  // Splitting drops a final dot; it is put back so that the pattern still asks for it.
  if (zvPathSplitLosesDot(path)) {
    if (plen + 1 >= ZV_PATH_MAX) return ZV_BADNAME;
    pattern[plen] = '.';
    pattern[plen + 1] = '\0';
  }
  // The entries are read in full when the handle is opened, so files that the callback creates or
  // deletes do not disturb the walk.
  zvDir* handle = zvOpenDir(where);
  if (handle == nullptr) return ZV_MISSING;
  bool matched = false;
  int answer = 1;
  while (answer == 1) {
    const zvDirEnt* e = zvReadDir(handle);
    if (e == nullptr) break;
    const char* name = e->entry->name.c_str();
    // The self and parent entries are left out even when the pattern matches them.
    if (!kzStrCaseMatch(name, pattern) || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    char found[ZV_PATH_MAX];
    if (zvPathCompose(found, drive, dir, name, nullptr) != ZV_OK) {
      zvCloseDir(handle);
      return ZV_BADNAME;
    }
    if ((kind == ZV_KIND_FILE && e->entry->is_dir) || (kind == ZV_KIND_DIR && !e->entry->is_dir))
      continue;
    // Set before the callback is asked, so a callback that stops at the first match still leads to
    // ZV_OK.
    matched = true;
    // Without a callback the question is just whether something matches, and one match settles it.
    if (callback == nullptr) break;
    answer = callback(found, data);
  }
  zvCloseDir(handle);
  return matched ? ZV_OK : ZV_MISSING;
}

// ---- Directory reading ----

zvDir* zvOpenDir(const char* dir) {
  std::string d = dir ? dir : "";
  auto* handle = new zvDir();
  // These directories take the pattern without a separator: "data" gives "data\*.*", while an
  // empty one gives "*.*" and lists the current directory.
  const bool bare = d.empty() || d.back() == '/' || d.back() == ':' || d.back() == '\\';
  handle->pattern = d + (bare ? "*.*" : "\\*.*");
  handle->dir = d.empty() ? "." : d;
  if (os::ReadDirectory(handle->dir, handle->entries) != os::FsError::kOk) {
    delete handle;
    return nullptr;
  }
  // Registered only once the directory has been read, so a handle in the registry has its entries.
  OpenHandles().insert(handle);
  return handle;
}

zvDirEnt* zvReadDir(zvDir* handle) {
  // The order matters: the registry compares the pointer alone, and the mark is read only after
  // the handle is known to be open.
  if (handle == nullptr || OpenHandles().count(handle) == 0 || handle->mark != 0xDD) {
    os::SetErrorNumber(EBADF);
    return nullptr;
  }
  handle->first_pending = false;
  // The end of the entries also gives null but leaves the error number alone, which tells it from
  // a refused handle.
  if (handle->next >= handle->entries.size()) return nullptr;
  handle->current = zvDirEnt{handle, &handle->entries[handle->next++]};
  return &handle->current;
}

const char* zvDirEntName(const zvDirEnt* entry) {
  return entry ? entry->entry->name.c_str() : nullptr;
}

uint32_t zvDirEntAttr(const zvDirEnt* entry) {
  if (entry == nullptr) return 0;
  // Anything that is not a directory gets the archive bit.
  uint32_t attr = entry->entry->is_dir ? ZV_ATTR_DIRECTORY : ZV_ATTR_ARCHIVE;
  std::string path = entry->owner->dir;
  // The directory is not empty here, since zvOpenDir stores "." for an empty name; taking the last
  // character relies on that.
  if (!IsSep(path.back())) path += '\\';
  path += entry->entry->name;
  os::FileStat st{};
  // An entry that can no longer be examined keeps its basic attribute, without the read-only bit.
  if (os::Stat(path, st) == os::FsError::kOk && st.read_only) attr |= ZV_ATTR_READONLY;
  return attr;
}

int zvCloseDir(zvDir* handle) {
  // Erasing is both the test and the removal, so a second close of the same handle finds nothing
  // and returns -1.
  if (handle == nullptr || OpenHandles().erase(handle) == 0) {
    os::SetErrorNumber(EBADF);
    return -1;
  }
  handle->mark = 0;
  delete handle;
  return 0;
}

// ---- Listings and the directory cache ----

zvDirCache* zvDirList(const char* dir) {
  std::vector<std::string> names;
  const char* d = dir ? dir : "";
  if (zvDir* handle = zvOpenDir(d)) {
    while (const zvDirEnt* e = zvReadDir(handle)) {
      const std::string& name = e->entry->name;
      if (name == "." || name == "..") continue;
      char path[ZV_PATH_MAX], file[ZV_PATH_MAX];
      // A name must survive being composed and split again unchanged. Others are left out with a
      // message, since paths built from them later would name something else.
      if (zvPathCompose(path, nullptr, d, name.c_str(), nullptr) != ZV_OK ||
          zvPathSplitFile(path, nullptr, nullptr, file) != ZV_OK || name != file) {
        std::fprintf(stderr, "\nCouldn't parse/merge %s\n", name.c_str());
        continue;
      }
      names.push_back(name);
    }
    zvCloseDir(handle);
  }
  // Byte order, the order that strcmp gives; zvDirCacheGet relies on it when it merges two
  // listings.
  std::sort(names.begin(), names.end());
  return NewListing(names);
}

zvDirCache* zvDirListFull(const char* dir) {
  zvDirCache* l = zvDirList(dir);
  const char* d = dir ? dir : "";
  for (int i = 0; i < l->count; ++i) {
    zvDirCacheEntry& e = l->entries[i];
    char path[ZV_PATH_MAX];
    if (zvPathCompose(path, nullptr, d, e.name, nullptr) != ZV_OK ||
        zvFileInfo(path, &e.time, &e.size, &e.kind) != ZV_OK)
      e.kind = -1;
  }
  return l;
}

void zvDirCacheRelease(zvDirCache* listing) {
  // The count drops before the test, so the names and the block go with the last reference.
  if (listing == nullptr || --listing->refCount > 0) return;
  for (int i = 0; i < listing->count; ++i) kzMemFree(listing->entries[i].name);
  kzMemFree(listing);
}

void zvDirCachePurge(void) {
  kzHashTable* table = g_dir_cache;
  // Detached before it is freed, so code that runs during the release finds no half-freed table. A
  // listing that is being walked survives through the walker's own reference.
  g_dir_cache = nullptr;
  kzHashFree(table, ReleaseListing);
}

// Lists the directory anew at each call; dirTime decides only whether known entry details are
// carried over. The result belongs to the cache, so a caller must take its own reference before
// anything that could purge or replace it.
zvDirCache* zvDirCacheGet(int32_t dirTime, const char* dir) {
  const char* d = dir ? dir : "";
  if (g_dir_cache == nullptr) {
    static bool purge_registered = false;
    if (!purge_registered) {
      kzMemAddPurge(zvDirCachePurge);
      purge_registered = true;
    }
    g_dir_cache = kzHashCreate(5, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
  }
  auto* old = static_cast<zvDirCache*>(kzHashLookup(g_dir_cache, d));
  zvDirCache* fresh;
  if (old != nullptr && old->dirTime == dirTime) {
    ListingRef keep(old);  // a purge while listing must not free it under us
    fresh = zvDirList(d);
    // Both listings are sorted, so one pass is enough. With old a, c and fresh b, c: for b the
    // index moves past a and stops at c, so b is examined; for c the names agree and the details
    // are copied.
    int j = 0;
    for (int i = 0; i < fresh->count; ++i) {
      zvDirCacheEntry& e = fresh->entries[i];
      while (j < old->count && std::strcmp(old->entries[j].name, e.name) < 0) ++j;
      if (j < old->count && std::strcmp(old->entries[j].name, e.name) == 0) {
        e.time = old->entries[j].time;
        e.size = old->entries[j].size;
        e.kind = old->entries[j].kind;
        // The file of a known name is not examined again while the directory's time is the same.
        continue;
      }
      char path[ZV_PATH_MAX];
      if (zvPathCompose(path, nullptr, d, e.name, nullptr) != ZV_OK ||
          zvFileInfo(path, &e.time, &e.size, &e.kind) != ZV_OK)
        e.kind = -1;
    }
  } else {
    fresh = zvDirListFull(d);
  }
  fresh->dirTime = dirTime;
  if (g_dir_cache == nullptr)  // purged meanwhile
    g_dir_cache = kzHashCreate(5, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
  // Drops the cache's reference to the former listing; a walk still using it holds another.
  if (void* replaced = kzHashInsert(g_dir_cache, d, fresh)) ReleaseListing(replaced);
  return fresh;
}

// Returns the number of matching entries visited, or ZV_MISSING when the path cannot be examined.
int zvDirScan(const char* path, const char* pattern, int kind, zvDirScanFn callback, void* data) {
  char full[ZV_PATH_MAX];
  if (!FullDir(path, full)) return ZV_MISSING;
  int32_t time = 0;
  uint32_t size = 0;
  int found = 0;
  if (zvFileInfo(full, &time, &size, &found) != ZV_OK) return ZV_MISSING;
  const bool count_only =
      callback == nullptr || reinterpret_cast<void (*)(void)>(callback) == &kzNoOp;
  // A path that is itself a file is reported as the single item; kind and pattern are not applied
  // to it.
  if (found == ZV_KIND_FILE) {
    if (!count_only) callback(data, full, full, time, size, ZV_KIND_FILE);
    return 1;
  }
  ListingRef walk(zvDirCacheGet(time, full));  // released also when a callback raises
  int count = 0;
  for (int i = 0; i < walk.listing->count; ++i) {
    const zvDirCacheEntry& e = walk.listing->entries[i];
    if (e.kind == -1 || !KindMatches(kind, e.kind)) continue;
    if (pattern != nullptr && !kzStrCaseMatch(e.name, pattern)) continue;
    // Counted before the callback runs, so the entry at which it stops is included: stopping at
    // the third match returns 3.
    ++count;
    if (!count_only && callback(data, full, e.name, e.time, e.size, e.kind) == 0) break;
  }
  return count;
}

int zvDirFindEntry(const char* path, int kind, char* out) {
  char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], name[ZV_PATH_MAX], where[ZV_PATH_MAX];
  if (path == nullptr || zvPathSplitFile(path, drive, dir, name) != ZV_OK || name[0] == '\0' ||
      zvPathCompose(where, drive, dir, nullptr, nullptr) != ZV_OK)
    return 0;
  // The callback captures nothing, so its input and its result travel through the data argument.
  struct Search {
    const char* name;
    char* out;
    bool found;
  } search{name, out, false};
  zvDirScan(
      where[0] ? where : ".", name, kind,
      [](void* d, const char* in, const char* entry, int32_t, uint32_t, int) {
        auto* s = static_cast<Search*>(d);
        // The scan matched the name as a pattern with letter case ignored; this comparison demands
        // the exact spelling and otherwise goes on to the next entry.
        if (std::strcmp(entry, s->name) != 0) return 1;
        // With an output buffer the entry counts as found only if its path can be composed.
        s->found = s->out == nullptr || zvPathCompose(s->out, nullptr, in, entry, nullptr) == ZV_OK;
        return 0;
      },
      &search);
  return search.found ? 1 : 0;
}

int zvDirScanRegexp(const char* path, int kind, kzRegexp* expr, zvDirRegexpFn callback,
                    void* data) {
  char full[ZV_PATH_MAX];
  if (path == nullptr || std::strlen(path) >= ZV_PATH_MAX) return ZV_BADNAME;
  std::strcpy(full, path);
  int status = zvPathFullCached(full);
  if (status != ZV_OK) return status;
  int32_t time = 0;
  int found = 0;
  // Only a directory is accepted here; unlike zvDirScan, a path to a file gives ZV_MISSING.
  if (expr == nullptr || zvFileInfo(full, &time, nullptr, &found) != ZV_OK ||
      found != ZV_KIND_DIR)
    return ZV_MISSING;
  ListingRef walk(zvDirCacheGet(time, full));
  bool matched = false;
  for (int i = 0; i < walk.listing->count; ++i) {
    const zvDirCacheEntry& e = walk.listing->entries[i];
    if (e.kind == -1 || !KindMatches(kind, e.kind)) continue;
    kzRegmatch match{};
    if (!kzRegexpExec(expr, &match, e.name)) continue;
    // Set even without a callback, so the function can be used as a plain test for a matching
    // name.
    matched = true;
    char entry_path[ZV_PATH_MAX];
    if (callback != nullptr && zvPathCompose(entry_path, nullptr, full, e.name, nullptr) == ZV_OK)
      callback(entry_path, data, match);
  }
  return matched ? ZV_OK : ZV_MISSING;
}

// ---- Copying, renaming, temporary files ----

int zvxfer(FILE* source, FILE* target) {
  if (source == nullptr || target == nullptr) return ZV_BADNAME;
  constexpr size_t kChunk = 32767;
  std::vector<char> buffer(kChunk);
  for (;;) {
    size_t n = zvFread(buffer.data(), 1, kChunk, source);
    if (n > 0 && zvFwrite(buffer.data(), 1, n, target) != n) return ZV_STREAMERR;
    if (n < kChunk) {
      if (zvFerror(source)) return ZV_STREAMERR;
      if (n == 0) break;  // a short read is not the end: copy to the end
    }
  }
  // Buffered data may fail only when it is written out, so the flush is part of the result.
  return zvFflush(target) == 0 && !zvFerror(target) ? ZV_OK : ZV_STREAMERR;
}

int zvFileCopy(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return ZV_MISSING;
  if (os::SameFile(source, target)) return ZV_MISSING;  // would empty the source
  // The source is opened first: if it is missing, the target has not yet been emptied or created.
  FILE* in = zvFopen(source, "rb");
  if (in == nullptr) return ZV_MISSING;
  FILE* out = zvFopen(target, "wb");
  if (out == nullptr) {
    zvFclose(in);
    return ZV_MISSING;
  }
  int status = zvxfer(in, out);
  zvFclose(in);
  // Closing can still report a failed write; an earlier error is kept.
  if (zvFclose(out) != 0 && status == ZV_OK) status = ZV_STREAMERR;
  // Done whatever the outcome, because opening the target has already changed it.
  zvFileCacheForget(target);
  os::FileStat st{};
  if (status == ZV_STREAMERR && os::Stat(target, st) == os::FsError::kOk && st.is_file)
    os::DeleteFile(target);  // never a device or another special file
  if (status != ZV_OK) return status;
  // The data is complete at this point; if the times cannot be copied the call fails but the
  // target stays.
  return zvFileCopyTime(source, target) ? ZV_OK : ZV_MISSING;
}

int zvFileCopyTime(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return 0;
  bool ok = os::CopyFileTimes(source, target);
  zvFileCacheForget(target);
  return ok ? 1 : 0;
}

// dir is both input and output: on success the file's path replaces the directory, so the buffer
// must be larger than the text passed in.
int zvTempFile(char* dir) {
  if (dir == nullptr) return ZV_BADNAME;
  char full[ZV_PATH_MAX];
  int status = zvPathFull(dir, full);
  if (status != ZV_OK) return status;
  if (zvFileStatus(full, ZV_KIND_DIR) != ZV_OK) return ZV_MISSING;
  std::string path = full;
  // At most 245 characters pass; with a separator and the eight of the name that makes 254, or 255
  // bytes with the terminator.
  if (path.size() >= 246) return ZV_BADNAME;
  if (!IsSep(path.back())) path += '\\';
  path += "kzXXXXXX";
  if (!os::CreateUniqueFile(path)) return ZV_MISSING;
  // The path may have been remembered as missing before the file was created.
  zvFileCacheForget(path.c_str());
  std::memcpy(dir, path.c_str(), path.size() + 1);
  return ZV_OK;
}

int zvFileRename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return ZV_BADNAME;
  os::FsError err = os::Rename(from, to);
  // Both names are forgotten even after a failure, which costs no more than another examination.
  zvFileCacheForget(from);
  zvFileCacheForget(to);
  switch (err) {
    case os::FsError::kOk:
      return ZV_OK;
    case os::FsError::kAccess:
      return ZV_NOACCESS;
    case os::FsError::kNotFound:
      return ZV_MISSING;
    default:
      return ZV_BADNAME;
  }
}

// drive is the drive's character code; the directory found is not used, only whether there is one.
int zvDriveHasCwd(int drive) {
  std::string dir;
  return os::DriveCurrentDir(static_cast<char>(drive), dir) ? 1 : 0;
}

void zvInit(void) {}
