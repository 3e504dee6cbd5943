// Directory caches: subdirectory -> table of the upper-case file names in it.
#include "storage/listings/dir_cache.h"

#include <cstring>
#include <string>

#include "runtime/ascii.h"
#include "runtime/kzhash.h"
#include "runtime/zvfile.h"
#include "storage/core/handles.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

namespace {

// Keeps, per directory object, the file names found in its subdirectories, so repeated look-ups
// cost one disk scan per subdirectory. Two levels of hash tables hang off the object's FileId: the
// outer one maps an upper-case subdirectory to a listing, the inner one maps upper-case file names
// to a marker. ozmiDirCacheGet fills both on demand and the look-ups go through it. Nothing here
// refreshes a listing, so later changes on disk show only after ozmiFreeDirCache.
constexpr int kBuckets = 11;
// Non-null because a null look-up result means absent; it is a marker, not memory to free.
void* const kPresent = reinterpret_cast<void*>(1);

// Keys are upper-cased copies; the caller's and the class's texts stay as
// they are.
std::string Key(const char* text) {
  std::string key = text ? text : "";
  for (char& c : key) c = ascii::ToUpper(c);
  return key;
}

kzHashTable* NewTable() {
  return kzHashCreate(kBuckets, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
}

// The whole file name after the last separator of a found path.
int AddFound(const char* path, void* data) {
  const std::string full = path ? path : "";
  const size_t slash = full.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
  if (!name.empty()) kzHashInsert(static_cast<kzHashTable*>(data), Key(name.c_str()).c_str(), kPresent);
  return 1;
}

// Lists the files of the directory's subdirectory ("dir\sub\*").
kzHashTable* Scan(const ozmiObject* dir, const char* subdir) {
  kzHashTable* listing = NewTable();
  kzHashSetDynamic(listing, 2.0, 2.0);
  char pattern[ZV_PATH_MAX];
  // A missing or too long path gives an empty listing, which the caller caches like any other.
  if (dir->physPath == nullptr || std::strlen(dir->physPath) >= ZV_PATH_MAX) return listing;
  std::strcpy(pattern, dir->physPath);
  if (zvPathAppendDir(pattern, subdir) != 0) return listing;
  const std::string wild = std::string(pattern) + "*";
  if (wild.size() < ZV_PATH_MAX) zvPathScan(wild.c_str(), ZV_KIND_FILE, AddFound, listing);
  return listing;
}

void FreeInner(void* table) { kzHashFree(static_cast<kzHashTable*>(table), nullptr); }

}  // namespace

kzHashTable* ozmiDirCacheGet(ozmiObject* dir, const char* subdir) {
  if (ozmiKindOf(dir) != ozmiKindOBJECT) return nullptr;
  if (dir->fileId == nullptr) ozmiNewFileId(dir);
  FileId* f = dir->fileId;
  if (f->dirCache == nullptr) f->dirCache = NewTable();
  // Null and "." share one entry, as do "Src" and "SRC".
  const std::string key = Key(subdir ? subdir : ".");
  if (void* found = kzHashLookup(f->dirCache, key.c_str())) return static_cast<kzHashTable*>(found);
  kzHashTable* listing = Scan(dir, subdir ? subdir : ".");
  // The cache owns the listing from here on; callers only borrow it.
  kzHashInsert(f->dirCache, key.c_str(), listing);
  return listing;
}

int ozmiDirCacheHas(ozmiObject* dir, const ClassTable* cls, const char* fileName) {
  if (cls == nullptr || fileName == nullptr) return 0;
  kzHashTable* listing = ozmiDirCacheGet(dir, cls->defSubdir);
  return listing && kzHashLookup(listing, Key(fileName).c_str()) ? 1 : 0;
}

void* ozmiDirCacheLookupObj(ozmiObject* obj) {
  if (ozmiKindOf(obj) != ozmiKindOBJECT || obj->cls == nullptr) return nullptr;
  kzHashTable* listing = ozmiDirCacheGet(obj->parent, obj->cls->defSubdir);
  if (listing == nullptr) return nullptr;
  const char* file = ozmComposePath(nullptr, obj->name, obj->modifier, 0);
  // AddFound stores no empty names, so an empty key finds nothing.
  return kzHashLookup(listing, Key(file).c_str());
}

void ozmiFreeDirCache(ozmiObject* dir) {
  if (ozmiKindOf(dir) != ozmiKindOBJECT || dir->fileId == nullptr ||
      dir->fileId->dirCache == nullptr)
    return;
  // FreeInner releases each listing along with the outer table, so pointers handed out earlier end
  // here.
  kzHashFree(dir->fileId->dirCache, FreeInner);
  dir->fileId->dirCache = nullptr;
}
