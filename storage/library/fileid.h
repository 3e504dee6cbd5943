// File ids: sheet, symbol, wirelist, pin-order and occurrence-attribute files
// named by type, library, name and number (or by a directory id and a name)
// and opened, tested, locked, backed up, copied and closed as storage
// objects of the file classes (storage/library/libinit.h). Needs a project opened by
// qjProjInit. Operations answering 1/0 hide the storage status; those with a
// status out-parameter pass it through. A reference that cannot be built
// answers the failure value without touching the storage manager. The mode
// words and the status texts are in storage/core/open_modes.h.
#pragma once

#include <stdint.h>

#include "runtime/export.h"
#include "storage/core/open_modes.h"

struct ozmiObject;
class block;

// File type ids.
#define Q_FILE_SCHEMATIC 0
#define Q_FILE_SYMBOL 1
#define Q_FILE_WIRELIST 3
#define Q_FILE_PIN 4
#define Q_FILE_OAT 5
#define Q_FILE_DESCRIPTION (-2)
// Kinds of qjpFileBackupOpen and qjpFileBackupExists.
#define Q_BACKUP_BAC 0
#define Q_BACKUP_SAV 1

LINTARA_C_BEGIN

// ---- References ----
// The reference of a file of type 0, 1, 3, 4 or 5 (modifier: the number, or
// "pin" / "oat"), a new text (qStringFree); null for another type or when it
// cannot be built.
LINTARA_API char* q_build_reference(int type, const char* library, const char* name, int number);
// The same from "[LIB:]NAME[.NUMBER]" (symbols read as symbol names).
LINTARA_API char* q_build_reference2(const char* text, int type);

// ---- Opening ----
// Status -1 when no reference could be built; 53 (with the file id) when the
// file was open already; 80 when the file's path would be longer than
// ZV_PATH_LONGEST (254) bytes (qjpFileLongPath gives it).
// These files are written by putting a new file in their place: a write
// open (here, in a directory, by reference, reopening) of a file the process
// may not write in place but may replace (another member's file in a folder
// the group shares, os::CanReplace) opens it for reading under its lock, or,
// when the process may not even read it, takes its lock alone (a file id
// without a stream: the rewrite needs none). A refused open keeps the
// system's reason as the error number.
LINTARA_API ozmiObject* qjpFileOpen(int type, const char* library, const char* name, int number,
                                    uint32_t mode, int* status);
// The whole path that made qjpFileOpen answer 80 for the file, as a new string
// (qStringFree); null when its path is not too long.
LINTARA_API char* qjpFileLongPath(int type, const char* library, const char* name, int number);
LINTARA_API ozmiObject* qjpFileOpenD(int type, ozmiObject* dir, const char* name, int number,
                                     uint32_t mode, int* status);
LINTARA_API ozmiObject* qjpFileOpenQr(int type, ozmiObject* dir, const char* name,
                                      const char* modifier, uint32_t mode, int* status);
LINTARA_API ozmiObject* qjpFileOpenR(const char* reference, uint32_t mode, int* status);
// The backup (kind 0) or saved copy (kind 1) of a sheet or symbol, in the
// directory of the file id.
LINTARA_API ozmiObject* qjpFileBackupOpen(ozmiObject* file, int type, int kind, const char* name,
                                          int number, uint32_t mode, int* status);
// A file of type 0, 1, 3, 4 or 5 beside the file id.
LINTARA_API ozmiObject* qjpFileAuxOpen(ozmiObject* file, int type, const char* name, int number,
                                       uint32_t mode, int* status);

// ---- Existence ----
LINTARA_API int qjpFileExists(int type, const char* library, const char* name, int number);
LINTARA_API int qjpFileExistsR(const char* reference);
// By opening for reading; a file open already stays open.
LINTARA_API int qjpFileExistsD(int type, ozmiObject* dir, const char* name, int number);
LINTARA_API int qjpFileBackupExists(ozmiObject* file, int type, int kind, const char* name,
                                    int number);
LINTARA_API int qjpFileAuxExists(ozmiObject* file, int type, const char* name, int number);
// A record of the file made for the question (marked temporary), or null.
LINTARA_API ozmiObject* qjpFileGetID(int type, const char* library, const char* name, int number);

// ---- Closing, reopening, deleting, copying ----
LINTARA_API int qjpFileClose(ozmiObject* file, int keepLock);
LINTARA_API int qjpFileReopen(ozmiObject* file, uint32_t mode);
LINTARA_API int qjpFileSuspend(ozmiObject* file, uint32_t mode);
// Deletes the file and releases the file id: 1. When the delete is refused
// (another user's lock), the file id is released, the file stays and 0 is
// answered.
LINTARA_API int qjpFileDelete(ozmiObject* file);
LINTARA_API int qjpFileCreateBackup(ozmiObject* file, int type, int unused1, int unused2);
LINTARA_API int qjpFileCopy(ozmiObject* file, ozmiObject* dir, const char* name,
                            const char* modifier);
// Calls fn with each file path of the type's class in the directory (the
// walk goes on while fn answers 1): 0; 63
// not a library directory; 49 a class that may not lie in one.
typedef int (*qjpFileLoopFn)(const char* path, void* data);
LINTARA_API int qjpFileLoopD(int type, ozmiObject* dir, qjpFileLoopFn fn, void* data);

// ---- Locks ----
LINTARA_API int qjpFileLock(int type, const char* library, const char* name, int number);
LINTARA_API int qjpFileLockFd(ozmiObject* file);
LINTARA_API int qjpFileUnlock(int type, const char* library, const char* name, int number);
LINTARA_API int qjpFileUnlockFd(ozmiObject* file);
// Takes over a lock of the same user (ozmiIsLockOwner) left in state OPEN
// by a process known dead (orphaned), and opens the file; otherwise null
// with the lock's owner text (its "Owner:" line, which callers compare with
// USERID) in *owner, valid until the next lock operation. The holder's
// description for messages (its owner's name, its process and host, and how
// to free a lock whose holder cannot be asked) is ozmiLockHolderText's until
// then.
LINTARA_API ozmiObject* qjpFileReclaimOrphanLock(int type, const char* library, const char* name,
                                                 int number, uint32_t mode, int unused,
                                                 const char** owner);
LINTARA_API ozmiObject* qjpFileReclaimOrphanLockD(int type, ozmiObject* dir, const char* name,
                                                  int number, uint32_t mode, int unused,
                                                  const char** owner);

// ---- Blocks and their files ----
LINTARA_API int qjpIsFileLocked(block* b);
LINTARA_API int qjpIsFileModified(block* b);
LINTARA_API int qjpIsMyLock(block* b);
LINTARA_API const char* qjpGetLockOwner(block* b);  // "PC"
LINTARA_API const char* qjpGetLockHost(block* b);   // "Unknown" without lock
LINTARA_API int qjpGetLockPID(block* b);            // -1 without lock
LINTARA_API const char* qjpGetLockDate(block* b);   // "?" without lock
// Sets the block's read-only flag when its file may not be replaced, as
// every save replaces it (always in a read-only directory; in a sticky one
// for a file that is not the user's), clears it otherwise.
LINTARA_API void qjpSetReadonly(block* b);

// ---- Facts of a file id (buffers replaced at every call) ----
LINTARA_API const char* qjpFileIDGetSpec(ozmiObject* file);
LINTARA_API const char* qjpFileIDGetPath(ozmiObject* file);
LINTARA_API ozmiObject* qjpFileIDGetDirID(ozmiObject* file);
LINTARA_API const char* qjpFileIDGetLibrary(ozmiObject* file);
// The path of a sheet (or symbol, type 1) file "NAME[.EXT]" of the library
// (no extension: "1"); null when there is none.
LINTARA_API const char* qjpFileFindAsFile(int type, const char* library, const char* fileName);
// 1 when the file "[LIB:]NAME[.EXT]" exists, 0 not, -1 an invalid name.
LINTARA_API int qjFexists(int type, const char* text);

LINTARA_C_END
