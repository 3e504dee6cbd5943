// Lock files: a file opened for writing is guarded by a text file of the same
// name in the subdirectory "lock" of its directory, which records who holds the
// lock. This header holds the lock record, the lock handle of an open object,
// the full lock information handed to callers, and the operations that lock,
// test and unlock by path, by object and by reference.
//
// One process-wide current lock record is filled by every read; the force
// switch (ozmiGlobals.force) takes locks over and removes them without tests.
// Statuses are those of records.h.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "storage/core/records.h"
#include "storage/locks/locks_os.h"

// Field sizes of the lock record, terminator included.
#define OZM_LOCK_OWNER_SIZE 512
#define OZM_LOCK_VERSION_SIZE 12
#define OZM_LOCK_HOST_SIZE 64
#define OZM_LOCK_PATH_SIZE 255
#define OZM_LOCK_CLASS_SIZE 33

// Lock state found orphaned (its process died, or the file cannot be read):
// set in the current record by the orphan test, never written to a file.
#define ozmLockStateORPHANED 4
// Close flag: keep the lock file (rewritten in the given state) instead of
// removing it.
#define ozmCloseKEEP_LOCK 0x2000u
// The lock test every class starts with.
#define ozmLockTestGLOBAL_DEFAULT ozmLockTestUSERID

// The contents of one lock file. Texts read from a file are cut to their
// field; comparisons are made with the whole texts read.
typedef struct LockRecord {
  int32_t found;  // 1 once the lock file was opened for reading
  int32_t state;  // ozmState*, or ozmLockStateORPHANED
  char owner[OZM_LOCK_OWNER_SIZE];  // user id text
  int32_t created;                  // local seconds when the lock was taken
  int32_t facId;
  char facVer[OZM_LOCK_VERSION_SIZE];
  char wqVer[OZM_LOCK_VERSION_SIZE];  // storage version of the writer
  int32_t procId;
  char hostId[OZM_LOCK_HOST_SIZE];
  char path[OZM_LOCK_PATH_SIZE];  // the lock file that was read
  char className[OZM_LOCK_CLASS_SIZE];
  int32_t lockTest;  // ozmLockTest* bits
} LockRecord;

// Lock handle of an open object that holds a lock (FileId.lock).
typedef struct LockObj {
  char* path;      // the lock file, once written
  FILE* stream;    // normally none
  int32_t lockTest;
} LockObj;

// Lock information for callers outside the storage manager; the texts belong
// to it (ozmFreeLockFullInfo).
typedef struct LockFullInfo {
  int32_t found;
  char* owner;
  int32_t created;
  int32_t facId;
  char* facVer;
  char* wqVer;
  int32_t procId;
  char* hostId;
  char* path;
  int32_t state;  // 1 when empty
  // The lock record of the object's storage manager, when it keeps one.
  int32_t smFound;
  char* smOwner;
  int32_t smCreated;
} LockFullInfo;

LINTARA_C_BEGIN

// ---- Opening and closing objects ----
// Takes the lock of an object being opened for writing or with the lock mode.
int ozmiLockOnOpen(ozmiObject* obj);
// At close: with ozmCloseKEEP_LOCK rewrites the lock file in `state`, else
// removes it; 0 for an object without lock handle.
int ozmiReleaseLock(ozmiObject* obj, uint32_t closeFlags, int state);

// ---- Locking and unlocking objects ----
// Takes or refreshes the lock of an open object with the lock test: 22 invalid.
int ozmLockObj(ozmiObject* obj, int lockTest);
// Removes the caller's own lock: 19 when the owner is another user.
int ozmUnlockObj(ozmiObject* obj);
// 0 the caller's lock, 17 none (or orphaned), 18 somebody else's, 74 invalid.
int ozmIsMyLock(ozmiObject* obj);
// The current lock record filled for the object's file; null when invalid.
LockRecord* ozmGetLockInfo(ozmiObject* obj);
LockFullInfo* ozmGetLockFullInfo(ozmiObject* obj);
LockFullInfo* ozmNewLockFullInfo(void);
void ozmFreeLockFullInfo(LockFullInfo* info);

// ---- By path of the guarded file ----
// 1 when the lock file of the path exists as a file (0 for an empty path).
int ozmiLockFileExists(const char* path);
// 1 when the caller may override the lock of the path.
int ozmiLockIsMine(const char* path);
// 12 empty path or failed removal; 7 the lock may not be overridden (unless
// the force switch is on); 0 removed.
int ozmiRemoveLockFile(const char* path);
// The current record, cleared and then read from the path's lock file.
LockRecord* ozmiGetLockRecord(const char* path);
// The lock file path of a guarded file (the one every operation uses), in a
// static buffer; null for an empty path.
const char* ozmiLockFilePath(const char* path);

// ---- Records and handles ----
void ozmiClearLockRecord(LockRecord* record);
// Own values: this process as the current master's first user records it.
void ozmiOwnLockRecord(LockRecord* record);
LockRecord* ozmiCurrentLockRecord(void);
// 1 when the owner fields the record's lock test selects match the current
// user, else 0.
int ozmiTestLockOwner(const LockRecord* record);
// 1 when the record's owner is the current user, else 0. A lock file that
// names its owner (OwnerName) is that user's: the name the current user goes
// by (USERID, else the login name) must be it. One of an older writer names
// none: its owner text must be the current user's user id text and the lock
// file must belong to the current user (logins whose characters have the
// same sum share a user id text). A lock whose owner text equals USERID is
// the current user's. The USERID bit of the lock test compares this way.
int ozmiIsLockOwner(const LockRecord* record);
// Who holds the lock of the current record, for messages: the name its file
// gives its owner (else the owner text and the user the lock file belongs
// to), its process and host; when whether that process lives cannot be
// known, the lock is kept and the text says why and which file to remove
// once it has ended. In a static buffer.
const char* ozmiLockHolderText(void);
// Reads the lock file of `lockPath` into the current record with the orphan
// test: 0 a lock that is not orphaned, 17 no lock file, 12 orphaned (State 4).
// The holder of an OPEN lock of this host is judged by the liveness mark the
// lock file names (os::HolderLiveness): this process's own mark, or a mark
// held locked, is a live holder; a free mark a dead one; a mark that cannot
// be asked, or that is gone (removed under its holder), keeps the lock (not
// orphaned). A lock file without a
// mark (an older writer's) is judged by its process id: this process's id,
// -1 or a live process is not orphaned.
int ozmiReadLockOrphan(const char* lockPath);
// The update form of the orphan test: 1 when the lock of `lockPath` is
// orphaned, else 0. The lock file is opened for update (for reading when
// only that is allowed) and read into the current record. A file that cannot
// be opened or read is tried five times; when its time or size changes
// between tries a writer is at work (0), else after one second it counts as
// orphaned (1, State 4). A lock read is orphaned when it is of this host, of
// another process, not kept while closed (State 1), and its process is dead.
// No lock file: 0.
int ozmiOrphanTestUpdate(const char* lockPath);
// Makes the object's lock handle: 12 no open-file record or one exists; 17
// locking does not apply; 7 protected class; 51 no memory.
int ozmiNewLockObj(ozmiObject* obj);
// Frees the lock handle: 12 while its stream is open or for an invalid object.
int ozmiDropLockObj(ozmiObject* obj);
// Writes the object's lock file (taking over an own or orphaned lock): 0, or
// 18 held by another (or no lock file could be made), 15 / 12 write failures.
int ozmiCreateLockFile(ozmiObject* obj);
// The system's error number of the last ozmiCreateLockFile whose lock file
// could not be made or written (ENOSPC, EACCES, ...); 0 when it met no such
// failure (it succeeded, or another holder refused it), or since
// ozmiClearLockError.
int ozmiLastLockError(void);
void ozmiClearLockError(void);
// 0 while the object's lock file still names this process in every field
// and names its liveness mark in place (one removed under the process is
// made anew and named in the lock file first); otherwise the handle is
// dropped and 12 returned. Every write under a held lock passes here.
int ozmiVerifyLock(ozmiObject* obj);
// Rewrites the lock file with another lock test: 0 or 12.
int ozmiSetLockFileTest(const char* lockPath, int lockTest);

// Routes the objects' lock questions (storage/locks/lock_hook.h) to the lock files.
void ozmiInstallLockHooks(void);
// Releases a lock handle whose object goes away (its open-file record is
// freed): the stream is closed, the lock file stays as it is.
void ozmiFreeLockHandle(void* lock);

// ---- By reference ----
// 20 before start-up; the open's failure; 13 an object that does not exist
// as a file or directory; else ozmLockObj. A record opened for the call is
// released again.
int ozmLockByRef(const char* reference, int lockTest);
// 20; the open's failure; else ozmUnlockObj (the record always released).
int ozmUnlockByRef(const char* reference);
// The current lock record for the file a reference names; null when it
// cannot be resolved.
LockRecord* ozmGetLockInfoByRef(const char* reference);
// 20; 13 not found or not existing; else the removal rule of
// ozmiRemoveLockFile.
int ozmRemoveLockByRef(const char* reference);
// 20; the open's failure; 17 no lock file; a lock kept while not open (state
// 1) removed outright; 75 any other state.
int ozmRemoveNotOpenLockByRef(const char* reference);

// The lock handle of an object, or null.
LockObj* ozmiLockObjOf(const ozmiObject* obj);
// The lock record a storage manager keeps for an object, when it keeps one
// (installed by the storage managers' code when the library is loaded).
extern const LockRecord* (*ozmiSmLockRecord)(ozmiObject* obj);

LINTARA_C_END
