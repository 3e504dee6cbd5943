// Path grammar of the file layer: composing and splitting paths, cleaning and
// making them full, file-name rules, creating and removing items, environment.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

// ---- Status codes of every file-layer operation ----
#define ZV_OK 0          // done, found
#define ZV_SYSERR 1      // a system call failed
#define ZV_BADNAME 2     // bad name, or path too long
#define ZV_STREAMERR 3   // stream error
#define ZV_MISSING 4     // missing, not found
#define ZV_EXISTS 5      // exists already, or cannot be created
#define ZV_NOACCESS 7    // no access (searches: a name that cannot be split)

// ---- Kinds of item ----
#define ZV_KIND_DIR 2
#define ZV_KIND_FILE 3
#define ZV_KIND_ANY 4

// Every path and path part fits a buffer of this many bytes (255 characters).
#define ZV_PATH_MAX 256
// The longest path a file or folder can be reached by: cleaning, and so every
// test and full path, refuses 255 characters or more.
#define ZV_PATH_LONGEST 254

LINTARA_C_BEGIN

// ---- Composing and splitting ----
// Paths use "\" ("/" is accepted); "http:" and "ftp:" paths (after at most one
// leading double quote) are URLs: split at "/", never cleaned or made full.
// Output parts are caller buffers of ZV_PATH_MAX bytes; a null part is skipped.

// drive + ":" + directory + "\" + base + "." + extension, each part trimmed of
// white space; the extension only with a base name. 2 (output untouched) when
// longer than 254 characters.
LINTARA_API int zvPathCompose(char* out, const char* drive, const char* dir, const char* base,
                              const char* ext);
// Drive letter (no colon), directory (with its trailing "\"), base name and
// extension (no dot). 2 (outputs untouched) for a path over 254 characters.
LINTARA_API int zvPathSplit(const char* path, char* drive, char* dir, char* base, char* ext);
// The same with name and extension kept together.
LINTARA_API int zvPathSplitFile(const char* path, char* drive, char* dir, char* name);
// zvPathSplit; a failure raises message 1041 of "zvlib" (class 2) with the path.
LINTARA_API int zvPathSplitOrRaise(const char* path, char* drive, char* dir, char* base,
                                   char* ext);

// ---- Cleaning and full paths ----
// Drops a separator directly followed by another (the leading pair of a
// network path survives) and turns "/" into "\". 2 for a null argument or a
// result of 255 characters or more.
LINTARA_API int zvPathClean(const char* path, char* out);
// The full, folded path (at most 254 characters): "~" is HOME, "." and ".."
// folded, the current directory in front of a relative path. 0; 2 bad path;
// 4 HOME or a drive's current directory unavailable. The output is untouched
// on failure.
LINTARA_API int zvPathFull(const char* path, char* out);
LINTARA_API int zvPathFullAlias(const char* path, char* out);
LINTARA_API int zvPathNormalize(const char* path, char* out);
// zvPathFull in place (buffer of ZV_PATH_MAX bytes), without a trailing "\"
// unless the input had one; URLs stay as they are. Answered from the full-path
// cache while it is open (a remembered failure answers 4).
LINTARA_API int zvPathFullCached(char* path);
// 1 opens the full-path cache, 0 closes and frees it; nothing while
// ZRB_NO_BATCH is set.
LINTARA_API void zvPathCacheBatch(int open);
// Appends a subdirectory and a final "\" (a "\" between unless dir is empty
// or ends in "\" or ":"); an empty subdirectory changes nothing. 2 when the
// result would exceed 255 characters.
LINTARA_API int zvPathAppendDir(char* dir, const char* sub);
// The path made full and, when it lies in the current directory, relative to
// it (in place / into out). 0 or the failing status.
LINTARA_API int zvPathRelative(char* path);
LINTARA_API int zvPathRelativeCopy(const char* path, char* out);

// ---- File-name rules ----
// 1 valid, 0 not: at most 255 characters of letters, digits and
// @ ! # $ % & ' ( ) + - ^ _ ` ~ (bytes above 127 are refused).
LINTARA_API int zvPathNameValid(const char* name);
LINTARA_API int zvPathExtValid(const char* ext);
// Every refused character becomes "$"; 2 for null or empty text.
LINTARA_API int zvPathNameFix(char* name);
LINTARA_API int zvPathExtFix(char* ext);
// 1 when the path splits and both name and extension are valid.
LINTARA_API int zvPathValid(const char* path);
// Fixes name and extension and composes the path again; 2 on any failure.
LINTARA_API int zvPathFix(char* path);
// Upper-cases the name in place; 0 for a reserved device name, else 1.
LINTARA_API int zvPathIsNotDevice(char* name);

// ---- Creating, removing, testing ----
// Removes a file (kind 3) or an empty directory (kind 2): 0; 2 path over 254
// characters; 7 no access or read-only; 4 otherwise.
LINTARA_API int zvFileRemove(const char* path, int kind);
// Kind 2 makes the directory; any other kind creates (or empties) the file.
// 0; 5 cannot be opened for writing; 7 not present afterwards.
LINTARA_API int zvFileCreate(const char* path, int kind);
// 5 when the item exists already; else makes the missing directories on the
// way, then zvFileCreate.
LINTARA_API int zvFileCreateAll(const char* path, int kind);
// A trailing "\" is removed in place. 0 when the directory exists afterwards;
// 7 otherwise; -1 for an empty text.
LINTARA_API int zvMakeDir(char* dir);
// 1 when the path exists as a file.
LINTARA_API int zvFileExists(const char* path);
// Modification time (local seconds since 1970); 0 when missing.
LINTARA_API int32_t zvFileTime(const char* path);

// ---- Current directory and environment ----
// The current directory ending in "\" (buffer of ZV_PATH_MAX bytes): 0, or 1.
LINTARA_API int zvGetCwd(char* out);
LINTARA_API int zvChdir(const char* path);
// The value in one static buffer (valid until the next call); null when unset
// or empty; an empty text when longer than the buffer.
LINTARA_API char* kzGetenv(const char* name);
// At most 254 characters of the value into buf (ZV_PATH_MAX bytes): 0; 4 when
// unset or empty.
LINTARA_API int zvGetenvCopy(const char* name, char* buf);

LINTARA_C_END
