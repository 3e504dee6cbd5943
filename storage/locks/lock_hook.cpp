// Lock answers before the lock-file layer installs its own: nothing is ever
// locked, so opens always gain their lock and releases always succeed.
#include "storage/locks/lock_hook.h"

namespace {

int NoLockOnOpen(ozmiObject*) { return ozmStSUCCESS; }
int NoRelease(ozmiObject*, uint32_t, int) { return ozmStSUCCESS; }
int NotLocked(ozmiObject*) { return ozmStNOT_LOCKED; }
int NoLockFile(const char*) { return 0; }
int NothingToRemove(const char*) { return ozmStSUCCESS; }
int NotOrphaned(const char*) { return 0; }

constexpr ozmiLockHooks kNoLocks = {NoLockOnOpen, NoRelease, NotLocked, NoLockFile,
                                    NothingToRemove, NotOrphaned};

}  // namespace

ozmiLockHooks ozmiLocks = kNoLocks;

void ozmiResetLockHooks(void) { ozmiLocks = kNoLocks; }
