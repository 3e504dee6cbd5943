// File status, information and scans of the file layer, with their batch
// caches; directory reading and listings; copying, renaming, temporary files.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "runtime/export.h"
#include "runtime/kzregexp.h"
#include "runtime/zvpath.h"

LINTARA_C_BEGIN

// ---- Status and information ----
// Kinds: 2 directory, 3 file, 4 either. Setting ZRB_NO_BATCH turns every
// cache of the file layer off.

// Callback of a path scan: each full path found and the user data; an answer
// other than 1 stops a wildcard walk.
typedef int (*zvPathScanFn)(const char* path, void* data);
typedef int (*zvPathScanSimpleFn)(const char* path);

// 0 present as the kind, 4 missing (also for any path holding "*" or "?"),
// 2 bad path. While the status cache is open, missing answers are kept.
LINTARA_API int zvFileStatus(const char* path, int kind);
// zvFileStatus; when present, the full path into out (ZV_PATH_MAX bytes) and
// the status of making it; out is emptied otherwise.
LINTARA_API int zvFileResolve(const char* path, int kind, char* out);
// 1 opens the status cache and one nesting level of the information cache,
// 0 closes them. 0 and nothing done while ZRB_NO_BATCH is set, else 1.
LINTARA_API int zvFileStatusBatch(int open);
// Modification time (local seconds since 1970), size (low 32 bits) and kind
// (2 directory, 3 file) of a path; each output may be null. 0 or 4.
LINTARA_API int zvFileInfo(const char* path, int32_t* time, uint32_t* size, int* kind);
// One nesting level of the information cache (which keeps missing answers
// too). 0 and nothing done while ZRB_NO_BATCH is set, else 1.
LINTARA_API int zvFileInfoBatch(int open);

// ---- Scans ----
// 0 found (callback called with each full path; a wildcard in the last part
// walks the directory), 4 missing, 2 bad path.
LINTARA_API int zvPathScan(const char* path, int kind, zvPathScanFn callback, void* data);
LINTARA_API int zvPathScanSimple(const char* path, int kind, zvPathScanSimpleFn callback);
// Entries of the directory of path matching its last part (wildcards, case
// ignored; "." and ".." skipped) and the kind. A trailing "\" of path is
// removed in place. 0 when any matched, 4 none or unreadable directory, 2 bad
// path.
LINTARA_API int zvDirWildScan(void* data, char* path, int kind, zvPathScanFn callback);

// ---- Directory reading ----
// Attribute bits of an entry.
#define ZV_ATTR_READONLY 0x01u
#define ZV_ATTR_DIRECTORY 0x10u
#define ZV_ATTR_ARCHIVE 0x20u  // an ordinary file

typedef struct zvDir zvDir;        // an open directory
typedef struct zvDirEnt zvDirEnt;  // its current entry (valid until the next read)

// Every entry of the directory, "." and ".." included; null when it cannot be
// read. A handle that is not open sets the error number EBADF (null / -1).
LINTARA_API zvDir* zvOpenDir(const char* dir);
LINTARA_API zvDirEnt* zvReadDir(zvDir* handle);
LINTARA_API const char* zvDirEntName(const zvDirEnt* entry);
LINTARA_API uint32_t zvDirEntAttr(const zvDirEnt* entry);
LINTARA_API int zvCloseDir(zvDir* handle);

// ---- Directory listings and their cache ----
typedef struct zvDirCacheEntry {
  char* name;
  int32_t time;   // modification time, local seconds
  uint32_t size;  // low 32 bits
  int kind;       // 2 or 3; -1 when the entry's information cannot be read
} zvDirCacheEntry;

// A listing (tag "zvDirCache"): entries sorted by name in byte order.
typedef struct zvDirCache {
  int refCount;
  int32_t dirTime;  // the directory's modification time when listed
  int count;
  zvDirCacheEntry entries[];
} zvDirCache;

// New listings (one reference): names only / with each entry's information.
LINTARA_API zvDirCache* zvDirList(const char* dir);
LINTARA_API zvDirCache* zvDirListFull(const char* dir);
// The directory's listing, owned by the cache: refreshed from the names
// alone when listed at the same directory time, else listed anew. Valid
// while the cache holds it; a caller that keeps it adds a reference.
LINTARA_API zvDirCache* zvDirCacheGet(int32_t dirTime, const char* dir);
// Drops a reference; frees at zero.
LINTARA_API void zvDirCacheRelease(zvDirCache* listing);
// Frees the whole directory cache (also run when memory runs short).
LINTARA_API void zvDirCachePurge(void);

// Callback of zvDirScan; an answer of 0 stops the walk.
typedef int (*zvDirScanFn)(void* data, const char* dir, const char* name, int32_t time,
                           uint32_t size, int kind);
// Entries of a directory matching the kind (4 any) and the pattern (case
// ignored; null matches all). The number matched (the runtime's kzNoOp as
// callback only counts); a file path gives one callback (its path as
// directory and name) and 1; 4 when the path cannot be made full or examined.
// An error raised in a callback is raised again after the listing is freed.
LINTARA_API int zvDirScan(const char* path, const char* pattern, int kind, zvDirScanFn callback,
                          void* data);
// 1 with the full path of the entry of the kind whose name equals the path's
// name exactly (into out, the first field of the caller's record, ZV_PATH_MAX
// bytes), else 0.
LINTARA_API int zvDirFindEntry(const char* path, int kind, char* out);

typedef void (*zvDirRegexpFn)(const char* path, void* data, kzRegmatch match);
// Entries of the directory whose names the expression matches, with their
// full paths and match records. 0 when any matched; 4 none or the directory
// unreadable; or the status of making the path full.
LINTARA_API int zvDirScanRegexp(const char* path, int kind, kzRegexp* expr,
                                zvDirRegexpFn callback, void* data);

// ---- Copying, renaming, temporary files ----
// Copies source to target with its time stamps: 0; 4 either cannot be opened,
// both name one file (left intact), or the times cannot be copied; 3 read or
// write failure (the target is removed).
LINTARA_API int zvFileCopy(const char* source, const char* target);
// Copies the rest of source to target: 0; 2 a null stream; 3 read or write
// failure.
LINTARA_API int zvxfer(FILE* source, FILE* target);
// Gives target the access and modification times of source: 1, or 0.
LINTARA_API int zvFileCopyTime(const char* source, const char* target);
// Creates a new empty file "kzXXXXXX" (unique suffix, created atomically) in
// the directory (ZV_PATH_MAX buffer), whose path replaces the directory: 0;
// 4 directory missing or no unique name; 2 directory of 246 characters or
// more; or the status of making the directory full.
LINTARA_API int zvTempFile(char* dir);
// Renames in one step, replacing an existing target (a failure leaves both as
// they were): 0; 7 access denied; 4 missing; 2 any other failure.
LINTARA_API int zvFileRename(const char* from, const char* to);
// 1 when the drive's current directory can be read (there are no drives: 0).
LINTARA_API int zvDriveHasCwd(int drive);
// Start-up hook of the storage layer; does nothing.
LINTARA_API void zvInit(void);

LINTARA_C_END
