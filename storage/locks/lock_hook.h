// The seam between objects and lock files. Opening, closing, deleting and the
// object information ask these hooks about locks; until the lock-file layer
// installs its own, every answer is "not locked" and nothing is written.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

typedef struct ozmiLockHooks {
  // Takes the object's lock when it is opened for writing or with the LOCK
  // bit: 0, or a failure status (18 locked by someone else).
  int (*lockOnOpen)(ozmiObject* obj);
  // Releases the object's lock at close (the close flags decide between
  // removing and rewriting the lock file; state is the object's): 0 or 19.
  int (*releaseLock)(ozmiObject* obj, uint32_t closeFlags, int state);
  // 0 the lock of the object's file is the caller's, 17 there is none, 18
  // somebody else's.
  int (*isMyLock)(ozmiObject* obj);
  // 1 when a lock file exists for the file path.
  int (*lockFileExists)(const char* path);
  // Removes the lock file of the path when the caller may: 0 (also without
  // lock file), else a failure status.
  int (*removeLockFile)(const char* path);
  // 1 when the lock file of the path was left by a holder known dead
  // (orphaned): waiting cannot free it, the caller may take it over.
  int (*lockIsOrphaned)(const char* path);
} ozmiLockHooks;

LINTARA_C_BEGIN

// The hooks in force; the lock-file layer replaces the members it serves.
extern ozmiLockHooks ozmiLocks;
// Puts the "not locked" answers back (tests).
void ozmiResetLockHooks(void);

LINTARA_C_END
