// Path names of the storage manager: composing and splitting "\" paths, the
// file name and physical path of a new object, object reference texts, and
// a few file tests.
//
// Composed texts are built in growable static buffers (one per operation,
// valid until its next call), so no length overflows them; outputs into
// caller buffers are bounded by the sizes given here.
#pragma once

#include <stdio.h>

#include "runtime/zvpath.h"
#include "storage/core/records.h"

// A composing limit above this gives null.
#define OZM_COMPOSE_LIMIT 16000
// Names and modifiers of object file names stay below this length.
#define OZM_NAME_MAX 256
// ozmSplitPath's file name output: 32 characters and the terminator.
#define OZM_SPLIT_FILE_SIZE 33

LINTARA_C_BEGIN

// ---- Composing and splitting ----
// dir "\" name "." ext, each part only when not empty, one "\" after the
// directory. Null when limit is not 0 and above 16000.
const char* ozmComposePath(const char* dir, const char* name, const char* ext, int limit);
// base "\" subdir "\" name "." ext, the same way, without a trailing "\".
const char* ozmJoinPath(const char* base, const char* subdir, const char* name, const char* ext,
                        int limit);
// The directory (drive letter and ":" in front, no trailing "\"; ZV_PATH_MAX
// bytes) and the file name (cut to 32 characters; OZM_SPLIT_FILE_SIZE bytes).
// Outputs may be null. 0.
int ozmSplitPath(const char* path, char* dir, char* file);
// Directory as above; the name without extension and version, the extension
// (ZV_PATH_MAX bytes each) and the number between the last "(" and ")" (0
// without). 0, also for a null path (empty outputs).
int ozmSplitRefPath(const char* path, char* dir, char* name, char* ext, int* version);
// Removes a leading bracket (one of "([{<") and its closing partner in
// place: 0 removed or a null / empty text; 12 not enclosed; 1 no bracket.
int ozmStripBrackets(char* text, int bracket);
// The position of the path's terminator; the separators are already "\".
char* ozmFixSeparators(char* path);
// Replaces the path in place by its cleaned form: 0, or 12.
int ozmCleanPath(char* path);

// ---- File tests ----
// The full path (at most 255 characters) into buffer (ZV_PATH_MAX bytes):
// 0 exists as a directory (type 1) or file (type 2); 13 missing; 1 another
// error or type. An empty path gives an empty buffer and 0.
int ozmFullPathStatus(const char* path, char* buffer, int physType);
// An existing file opened for reading (status 14) or a new one for writing
// (13); null with 15 for a null path or when it cannot be opened.
FILE* ozmOpenOrCreate(const char* path, int* status);
// What stops the storage manager from working in a directory.
enum ozmDirProblem {
  ozmDirFINE = 0,
  ozmDirMISSING = 1,      // nothing at the path (or no path)
  ozmDirNOT_FOLDER = 2,   // something other than a directory
  ozmDirNO_READ = 3,      // cannot be listed
  ozmDirNO_WRITE = 4,     // cannot be changed (asked with write only)
};
ozmDirProblem ozmiDirProblem(const char* path, bool write);
// Tests a path before the storage manager relies on it. Kind 1: a directory
// to read; kind 2: a directory to read and write in (callers that make
// directories make them first). 0 when fine; 13 missing or not a directory,
// 7 cannot be read or written (the error number then tells why: ENOENT,
// ENOTDIR, EACCES). Kind 3: a file about to be created
// exclusively: 14 when something exists at the path, else 0. Other kinds: 0.
int ozmPathTestHook(const char* path, int kind);
// Makes a directory that is missing (every level), then tests that files can
// be made there: 0, or the path test's status. An empty path (the current
// directory) is fine.
int ozmiPrepareDir(const char* dir);
// 1 when the path exists as a directory (type 1) or file (type 2).
int ozmPathIsKind(const char* path, int physType);
// 1 for ".", "..", "~", "~." alone or followed by "\".
int ozmIsDotPath(const char* path);
// 0 when both are file objects whose files exist with the same bytes; else 1.
int ozmSameFileContents(ozmiObject* a, ozmiObject* b);

// ---- Objects ----
// "\class:name@modifier(version)" per level from the root down, as a new
// string (qStringFree); modifier and version only when set. Null with the
// handle status, or 1 when the object is more than 256 levels deep.
char* ozmRefText(ozmiObject* obj, int* status);
// name "." modifier of a new object, from the class's defaults and case
// rule, in a static buffer: 80 a name of 256 characters or more, 81 such a
// modifier, 49 no class (null in each case).
const char* ozmObjFileName(ozmiObject* parent, ClassTable* cls, const char* name,
                           const char* modifier, int limit, int* status);
// The physical path of a new object by its class's relative-path rule, in a
// static buffer; null for rule 0 or a physical type other than 1 to 3.
const char* ozmObjPhysPath(ozmiObject* parent, ClassTable* cls, const char* name,
                           const char* modifier, int limit, int* status);
// Makes the object's physical path full; an object without path is left.
// The handle status, else 0.
int ozmObjFullPath(ozmiObject* obj);
// Replaces *owned by the resolved full path (type 1 a directory, 2 a file),
// or by a copy of the path when none resolves: 0; 12 another type.
int ozmResolvePath(const char* path, int physType, char** owned);

LINTARA_C_END
