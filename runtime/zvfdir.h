// The design search path: finding data files by relative name below the FDIR
// directories (each with its version subdirectory), an origin root and the
// program's own directory; walking and enumerating those directories.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

LINTARA_C_BEGIN

// One directory of the search path (tag "Fdir Element"), in FDIR order: for
// each FDIR directory its versioned element first, then its plain one.
typedef struct zvFdirElement {
  struct zvFdirElement* next;
  char* dir;       // own copy
  uint32_t flags;  // ZV_FDIR_* bits
} zvFdirElement;

#define ZV_FDIR_VERSIONED 0x1u  // an FDIR directory with the version subdirectory
#define ZV_FDIR_EXISTS 0x2u     // tested: the directory exists
#define ZV_FDIR_MISSING 0x4u    // tested: the directory is missing

// ---- Finding ----
// Results: 0 found (the full path in out, ZV_PATH_MAX bytes), 4 not found, 7
// a name that cannot be split (out untouched).

// zvFdirFindKind for a file.
LINTARA_API int zvFdirFindFile(const char* name, char* out);
// In order: the name's directory with the version subdirectory, the name
// itself, then (for a name without drive and not starting with "\") below the
// origin root, the FDIR directories and the program directory. When nothing is
// found out holds the name unchanged.
LINTARA_API int zvFdirFindKind(const char* name, int kind, char* out);
// Below the FDIR directories only (directories found missing are skipped).
LINTARA_API int zvFdirFind(const char* name, int kind, char* out);

// ---- Walking the search path ----
typedef int (*zvFdirFn)(const char* dir);
typedef int (*zvFdirUserFn)(void* data, const char* dir);
// The plain (unversioned) elements in order until the callback answers 0; 1
// when all were visited, 0 when the callback stopped the walk.
LINTARA_API int zvFdirForEach(zvFdirFn callback);
LINTARA_API int zvFdirForEachUser(zvFdirUserFn callback, void* data);
// The version subdirectory of the current directory (when versions are in
// use), ".", then every element, versioned ones included.
LINTARA_API int zvFdirForEachRoot(zvFdirUserFn callback, void* data);

// ---- State ----
// Builds the element list from FDIR (";"-separated; empty pieces and pieces
// over 254 characters skipped) if it is not built yet.
LINTARA_API void zvFdirParse(void);
// Forgets the list (and what was learnt about its directories).
LINTARA_API void zvFdirReset(void);
// Resets the list and sets the version subdirectory (at most 80 characters;
// empty: no versioned directories). The default is "latest".
LINTARA_API void zvFdirSetVersionDir(const char* name);
// A copy of the directory (0), 7 for one over 254 characters (nothing
// changes); null forgets it.
LINTARA_API int zvSetOriginRoot(const char* dir);
LINTARA_API const char* zvGetOriginRoot(void);

// ---- Programs ----
// A program file on the system's program search path: 0 with its full path;
// 4 none; 7 PATH unset; 1 a path that cannot be composed.
LINTARA_API int zvFindOnPath(const char* name, char* out);
// Records the directory of the program file (a bare name is looked for on the
// program search path, then in the current directory): 1, or 0 on failure.
LINTARA_API int zvSetProgramDir(const char* path);
// The program directory (full, ending in "\"), or null.
LINTARA_API const char* zvGetProgramDir(void);
// Tries program directory + relative directory + base name + extension: 0
// with its full path; 4 when missing or no program directory is recorded.
LINTARA_API int zvFdirFindInProgramDir(const char* dir, const char* base, const char* ext,
                                       int kind, char* out);

// ---- Enumerating the files of the search path ----
// Mode -1 collects every item of the kind in the plain elements (appending to
// what is still queued) and returns the first; 1 returns the next; 0 empties
// the queue (null). The path is a new string released with qStringFree.
LINTARA_API char* zvFdirFileNext(int mode, int kind);
// The same in a static buffer valid until the next call.
LINTARA_API const char* zvFdirFileNextStatic(int mode, int kind);
// The next collected path whose name matches the wildcard pattern (case
// ignored); other paths are skipped.
LINTARA_API char* zvFdirFileMatch(const char* pattern, int mode, int kind);
LINTARA_API const char* zvFdirFileMatchStatic(const char* pattern, int mode, int kind);

LINTARA_C_END
