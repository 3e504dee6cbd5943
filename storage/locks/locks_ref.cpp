// Locks by reference: the reference is resolved into a record (the tree's
// object, or a new record made for the call and released again), and the
// lock operations of objects and paths run on it.
#include <string>

#include "storage/core/globals.h"
#include "storage/locks/locks.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"

namespace {

// Resolves the reference: null with the status when that fails.
ozmiObject* Resolve(const char* reference, int* status) {
  if (ozmiGlobals.mainMaster == nullptr) {
    *status = ozmStINIT;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  ozmiObject* obj = ozmOpenRef(nullptr, reference, 0, status);
  if (obj != nullptr && *status != ozmStSUCCESS) {
    if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
    return nullptr;
  }
  if (obj == nullptr && *status == ozmStSUCCESS) *status = ozmStNO_OBJECT;
  return obj;
}

// Releases a record made for the call; the tree's objects stay.
void Release(ozmiObject* obj) {
  if (obj != nullptr && obj->state == ozmStateNEW) ozmiFreeObj(obj);
}

bool Exists(const ozmiObject* obj) { return (obj->flags & ozmFlagWQEXISTS) != 0; }

}  // namespace

int ozmLockByRef(const char* reference, int lockTest) {
  int status = 0;
  ozmiObject* obj = Resolve(reference, &status);
  if (obj == nullptr) return status;
  status = Exists(obj) ? ozmLockObj(obj, lockTest) : ozmStNO_OBJECT;
  Release(obj);
  return status;
}

int ozmUnlockByRef(const char* reference) {
  int status = 0;
  ozmiObject* obj = Resolve(reference, &status);
  if (obj == nullptr) return status;
  status = ozmUnlockObj(obj);
  Release(obj);
  return status;
}

LockRecord* ozmGetLockInfoByRef(const char* reference) {
  if (ozmiGlobals.mainMaster == nullptr) return nullptr;
  // A temporary record: the lock query releases it.
  ozmiObject* obj = ozmiOpenTempRef(reference, 0);
  return obj != nullptr ? ozmGetLockInfo(obj) : nullptr;
}

int ozmRemoveLockByRef(const char* reference) {
  int status = 0;
  ozmiObject* obj = Resolve(reference, &status);
  if (obj == nullptr) return status == ozmStINIT ? status : ozmStNO_OBJECT;
  status = Exists(obj) ? ozmiRemoveLockFile(obj->physPath) : ozmStNO_OBJECT;
  Release(obj);
  return status;
}

int ozmRemoveNotOpenLockByRef(const char* reference) {
  int status = 0;
  ozmiObject* obj = Resolve(reference, &status);
  if (obj == nullptr) return status;
  const LockRecord* record = ozmiGetLockRecord(obj->physPath);
  if (!record->found) {
    status = ozmStNOT_LOCKED;
  } else if (record->state == ozmStateNOTOPEN) {
    ozmiForceScope force;
    status = ozmiRemoveLockFile(obj->physPath);
  } else {
    status = ozmStLOCK_OPEN;
  }
  Release(obj);
  return status;
}
