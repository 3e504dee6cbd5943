// Start-up of the legacy library on a project of library directories: the
// version, the ten file classes that file ids are made of, the current
// project and its primary library, the questions about its libraries and
// directories, and the kept default library.
#pragma once

#include <stdbool.h>

#include "runtime/export.h"

struct ozmiObject;
struct ClassTable;
struct SchemaTable;

// The library's version number and text.
#define Q_LIB_VERSION 531
#define Q_LIB_VERSION_TEXT "5.3.1"
// Buffers of qjpDirIDGetInfo (terminator included).
#define Q_DIR_PATH_SIZE 255
#define Q_DIR_LIB_SIZE 33
#define Q_DIR_MODE_SIZE 3

LINTARA_C_BEGIN

// One row of the file classes: the storage class's name, its record once the
// project is open (null until then, or when the master lacks it) and the file
// type id.
typedef struct q_file_class {
  const char* className;
  ClassTable* cls;
  int typeId;
} q_file_class;

// Sheet, its backup and saved copy, symbol, its backup and saved copy,
// wirelist, pin-order file, occurrence-attribute file, description file.
LINTARA_API extern q_file_class q_file_classes[10];

// The project object "Lintara" once opened, and the primary library's
// directory object (both null before).
LINTARA_API extern ozmiObject* q_cur_project;
LINTARA_API extern ozmiObject* q_primary_dir;

// ---- Versions ----
LINTARA_API int q_get_version(void);  // 531
LINTARA_API const char* qjGetVersionString(void);  // "5.3.1"

// ---- The current project ----
// Starts the storage manager (facility 4, the version times 0.01 as its
// version text) and opens the project "Lintara" with its view "Lintara": in
// ZRB_HOME\standard\ when standard is set and ZRB_HOME is, else in the
// current directory when it holds "tarn.ini", else in the directory of the
// first LINTARA.INI along FDIR, else in the current directory. Entries whose
// directory failed (a folder that is missing, not a folder, or cannot be read,
// or written for a writable library) are dropped, each saying why (messages
// 6044 to 6048 of "lintara"; a failed removal raises 6043), the file classes
// bound and the primary found. 0; 70 when started already
// (q_cur_project refreshed); 49 when a file class is missing (the project
// stays open); else the storage status.
LINTARA_API int qjProjInit(int version, bool standard);
// Adds a library to the project's view: type 0 a new primary (position 0;
// the first library loses its primary mark), 1 writable, 2 read-only, 3
// read-only megafile, at the position of the search order (past the end or
// negative: at the end); create makes a missing directory and, for a
// writable one, its standard subdirectories. A new primary becomes the
// current directory. 1, or 0 when the registration failed: a folder that is
// missing (and not made), is not a folder, or cannot be read, or written for
// a writable library, is refused with a message saying why (6044 to 6048 of
// "lintara"), and a refused primary leaves the old one primary. A type and
// position that do not fit raise 6058 of "lintara", a failed mark change
// 6043.
LINTARA_API int qjIniAddLib(const char* path, const char* name, int type, int position,
                            int create);
// Rebuilds the view "Lintara" from the project's settings file and finds the
// primary again: the rebuild's status (41 without a project).
LINTARA_API int qjProjRebuildLibs(void);
// The same, only when the built-in libraries were asked for (never so far).
LINTARA_API void qjProjBuiltinCheck(void);
// Ends the storage manager: every master whose users can all be removed is
// freed (with the last, the project and the model's file services go);
// nothing when it is not running.
LINTARA_API void qjProjExit(void);
// The first directory of the project's current view whose mode text is "p"
// or "pw" becomes q_primary_dir (null when none).
LINTARA_API void q_find_primary(ozmiObject* project);

// ---- Libraries and directories of the current project ----
// 1 when the project has a directory of that library (0 for null or empty).
LINTARA_API int qjpLibraryExists(const char* library);
// The directory at index n of the search order when it is writable, else null.
LINTARA_API ozmiObject* qjpLibraryNthWritable(int n);
// The first writable directory whose library matches the pattern.
LINTARA_API ozmiObject* qjpLibraryFirstWritable(const char* pattern);
// The directory of the library after prev (the first for null); status out.
LINTARA_API ozmiObject* qjpLibraryNextDir(ozmiObject* prev, const char* pattern, int* status);
// The next directory of the same library as dir; null with -1 when dir has
// no library name.
LINTARA_API ozmiObject* qjpDirNextLibDir(ozmiObject* dir, int* status);
// The directory after prev (the first for null) of any library.
LINTARA_API ozmiObject* qjpDirNextDir(ozmiObject* prev, int* status);
// Path, library and mode text of a directory into the buffers given (sizes
// Q_DIR_*_SIZE; each may be null; texts cut to fit, always terminated): 1, or
// 0 for a directory not on the project's current view.
LINTARA_API int qjpDirIDGetInfo(ozmiObject* dir, char* path, char* library, char* mode);
// The library name / physical path of a directory in a buffer replaced at
// every call of the same operation; empty when unknown.
LINTARA_API const char* qjpDirIDGetLibrary(ozmiObject* dir);
LINTARA_API const char* qjpDirIDGetPath(ozmiObject* dir);
// 1 when the directory's mode text holds "w" or "p" (letter case ignored).
// A library to write in that was opened read-only (its folder may only be
// read) keeps its mode text and answers 1: whether a file of it may be
// written is the file's own question (qjpSetReadonly, the loader's open).
LINTARA_API int qjpDirWritable(ozmiObject* dir);
// The directory whose physical path equals the text exactly, or null.
LINTARA_API ozmiObject* qjpPathGetDir(const char* path);
// Path and library name of the primary directory (the library name falls
// back to the path when empty); buffers replaced at every call.
LINTARA_API const char* qjpGetPrimaryPath(void);
LINTARA_API const char* qjpGetPrimaryLib(void);
LINTARA_API const char* q_get_primary_name(void);

// ---- The default library ----
// Keeps a copy of the default text and a lower-cased copy of the second text
// (null stays null), freeing the ones kept before.
LINTARA_API void xj_set_default_and_library(const char* defaultText, const char* second);
LINTARA_API const char* xj_get_default_library(void);

LINTARA_C_END
