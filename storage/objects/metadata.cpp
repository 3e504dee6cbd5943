// Meta data: reading, writing and reserving the meta-data file of an object.
//
// Invariants: every call leaves the meta-data file either closed or in the
// open mode its caller asked for, also on failures. Reading what the file
// holds is no change of the object: its changes mark is kept as it was. The
// file is never written in place: the new list goes to a temporary file
// beside it, which is synced and renamed over it, so a failed write (a full
// disk) keeps the old meta data whole.
#include "storage/objects/metadata.h"

#include <string>

#include "os/os.h"
#include "storage/core/flag_words.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/objects/object_files.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_lists.h"
#include "storage/objects/object_open.h"
#include "storage/objects/objects.h"
#include "storage/objects/wq_api.h"

namespace {

constexpr int kTraceMeta = 0x400;
constexpr uint32_t kLockReadWrite = ozmModeLOCK | ozmModeREAD_WRITE;  // 0x2003
constexpr uint32_t kLockRead = ozmModeLOCK | ozmModeREAD;             // 0x2001
constexpr uint32_t kCreateMode = ozmModeREAD_WRITE | ozmModeCREATE;   // 11

template <typename... Args>
void Note(const char* format, Args... args) {
  if (ozmTraceMask & kTraceMeta) ozmTrace(format, args...);
}

// The first child class of the object's class flagged as a meta class, as
// the object's database schema knows it.
ClassTable* MetaClass(const ozmiObject* obj) {
  if (ozmiKindOf(obj->cls) != ozmiKindCLASS) return nullptr;
  for (const ClassList* e = obj->cls->children; e != nullptr; e = e->next) {
    if (ozmiKindOf(e->target) != ozmiKindCLASS || !(e->target->flags & ozmFlagCLASS_META)) continue;
    SchemaTable* schema = obj->database != nullptr ? obj->database->schema : nullptr;
    ClassTable* own = schema != nullptr ? ozmiFindClass(schema, e->target->name) : nullptr;
    return own != nullptr ? own : e->target;
  }
  return nullptr;
}

// The meta-data object among the object's children (any name).
ozmiObject* FindMetaFile(ozmiObject* obj, ClassTable* meta) {
  int st = ozmStSUCCESS;
  return ozmFindObj(ozmFindCHILDREN, obj, meta, "*", "*", "*", -1, &st);
}

bool HoldsItsLock(ozmiObject* metaFile) {
  return metaFile->fileId != nullptr && metaFile->fileId->lock != nullptr &&
         ozmiLocks.isMyLock(metaFile) == ozmStSUCCESS;
}

// A new meta-data object under the object, opened in the mode; null when
// it could not be linked (the status says why).
ozmiObject* CreateMetaFile(ozmiObject* obj, ClassTable* meta, uint32_t mode, int* status) {
  return ozmOpenChild(obj, meta->name, nullptr, nullptr, 0, mode, status);
}

// Keeps the object's changes mark as it was when made: reopening or closing
// the meta-data file (a child) and reading it mark the object changed, yet
// neither changes what the object holds. Clear() drops the mark for good.
class KeepDirtyMark {
 public:
  explicit KeepDirtyMark(ozmiObject* obj) : obj_(obj), saved_(obj->flags & ozmFlagDIRTY) {}
  ~KeepDirtyMark() {
    if (ozmiIsType(obj_, ozmiTypeOBJECT)) obj_->flags = (obj_->flags & ~ozmFlagDIRTY) | saved_;
  }
  KeepDirtyMark(const KeepDirtyMark&) = delete;
  KeepDirtyMark& operator=(const KeepDirtyMark&) = delete;
  bool Marked() const { return saved_ != 0; }
  void Clear() { saved_ = 0; }

 private:
  ozmiObject* obj_;
  uint32_t saved_;
};

int CloseMetaFile(ozmiObject* metaFile) { return ozmiReopenObj(metaFile, ozmModeKEEP, 0); }

// The answer to a failed open: the meta-data file closed again, 18 for a
// foreign lock, else 67.
int OpenFailure(ozmiObject* metaFile, int status) {
  if (metaFile != nullptr && metaFile->state == ozmStateOPEN) CloseMetaFile(metaFile);
  return status == ozmStLOCKED ? ozmStLOCKED : ozmStMETA_DATA;
}

// Writes the object's meta data as a list into a temporary file beside the
// meta-data file and renames it over that file: 0 or 12. The meta-data file
// keeps its lock throughout.
int ReplaceMetaFile(ozmiObject* obj, const ozmiObject* metaFile) {
  if (metaFile->physPath == nullptr) return ozmStFAILURE;
  const os::ReplaceResult replaced = os::ReplaceFile(metaFile->physPath, [obj](FILE* stream) {
    return ozmiWriteObjectListTo(stream, obj, obj->name, ozmListMETA) == ozmStSUCCESS;
  });
  return replaced == os::ReplaceResult::kOk ? ozmStSUCCESS : ozmStFAILURE;
}

}  // namespace

int ozmReadMeta(ozmiObject* obj, uint32_t mode) {
  Note("\nReading meta data...");
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  ClassTable* meta = MetaClass(obj);
  if (meta == nullptr) return ozmStMETA_DATA;
  obj->flags &= ~ozmiFlagREADMETA;
  KeepDirtyMark dirty(obj);
  const uint32_t lockMode = (obj->openMode & ozmModeWRITE) ? kLockReadWrite : kLockRead;

  int st = ozmStSUCCESS;
  bool modified = false;
  ozmiObject* metaFile = FindMetaFile(obj, meta);
  if (metaFile != nullptr) {
    Note("\nMeta file already open:");
    if (HoldsItsLock(metaFile)) {
      Note("\n   My lock! Do not re-read.");
      return ozmStLOCKED_BY_THIS;
    }
    // Whether the file changed is asked before the reopen, which takes the
    // file's current time.
    modified = ozmiObjOutOfDate(metaFile) != 0;
    st = ozmiReopenObj(metaFile, ozmModeKEEP, lockMode);
    Note("\n   Reopen to acquire lock. Status: %s", ozmStatusMessage(st));
    Note("\n   Modified: %d", modified ? 1 : 0);
  } else {
    metaFile = CreateMetaFile(obj, meta, lockMode, &st);
    modified = true;
    if (st == ozmStNO_OBJECT && (mode & ozmModeCREATE)) {
      Note("\nCreating...");
      metaFile = CreateMetaFile(obj, meta, kCreateMode, &st);
      modified = false;
    }
  }
  Note("\nOpen status: %s", ozmStatusMessage(st));
  Note("\nOpen mode  : %s", ozmModeText(lockMode));
  if (metaFile == nullptr || (st != ozmStSUCCESS && st != ozmStALREADY_OPEN))
    return OpenFailure(metaFile, st);

  int result = st;
  if (modified) {
    int readStatus = ozmStSUCCESS;
    result = ozmReadObjectList(obj->parent, metaFile, obj->name, &readStatus);
    Note("\nReading... %s", ozmStatusMessage(result));
  }
  const uint32_t after = mode & ~ozmModeCREATE;
  const int reopened = ozmiReopenObj(metaFile, ozmModeKEEP, after);
  Note("\nReopen status (mode=%s): %s.", ozmModeText(after), ozmStatusMessage(reopened));
  if (result == ozmStSUCCESS || result == ozmStALREADY_OPEN) return ozmStSUCCESS;
  if (result == ozmStLIST_NAME || result == ozmStLIST_VERSION) return result;
  return ozmStMETA_DATA;
}

int ozmWriteMeta(ozmiObject* obj, uint32_t flags) {
  Note("\nWriting meta data.");
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  ClassTable* meta = MetaClass(obj);
  if (meta == nullptr) return ozmStMETA_DATA;
  KeepDirtyMark dirty(obj);
  int st = ozmStSUCCESS;
  ozmiObject* metaFile = FindMetaFile(obj, meta);
  if (metaFile != nullptr) {
    if (!HoldsItsLock(metaFile)) st = ozmiReopenObj(metaFile, ozmModeKEEP, kLockReadWrite);
  } else if (flags & ozmModeCREATE) {
    Note("\nCreating...");
    metaFile = CreateMetaFile(obj, meta, kCreateMode, &st);
  } else {
    st = ozmStNO_OBJECT;
  }
  Note("\nOpen status: %s", ozmStatusMessage(st));
  if (metaFile == nullptr || (st != ozmStSUCCESS && st != ozmStALREADY_OPEN))
    return OpenFailure(metaFile, st);
  if (!dirty.Marked()) {
    ozmiReopenObj(metaFile, ozmModeKEEP, flags);
    return ozmStSUCCESS;
  }
  ozmiNewFilter(obj, meta, 6, "*", "*", -1, nullptr);
  const int written = ReplaceMetaFile(obj, metaFile);
  Note("\nWrite status: %s.", ozmStatusMessage(written));
  ozmiFreeFilters(obj);
  const int reopened = ozmiReopenObj(metaFile, ozmModeKEEP, flags);
  if (written != ozmStSUCCESS || reopened != ozmStSUCCESS) return ozmStMETA_DATA;
  dirty.Clear();
  return ozmStSUCCESS;
}

int ozmReserveMeta(ozmiObject* obj) {
  Note("\nReserving meta data.");
  return ozmReadMeta(obj, kLockReadWrite | ozmModeCREATE);
}

int ozmUnreserveMeta(ozmiObject* obj) {
  Note("\nUnreserving meta data.");
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  ClassTable* meta = MetaClass(obj);
  ozmiObject* metaFile = meta != nullptr ? FindMetaFile(obj, meta) : nullptr;
  if (metaFile == nullptr) return ozmStMETA_DATA;
  const int st = CloseMetaFile(metaFile);
  obj->flags &= ~ozmFlagDIRTY;
  return st;
}

int ozmUpdateMeta(ozmiObject* obj) {
  const int read = ozmReadMeta(obj, kLockReadWrite);
  const int written = ozmWriteMeta(obj, 0);
  return read != ozmStSUCCESS ? read : written;
}

namespace {

// Found or opened with its meta data pending: the meta-data file follows the
// object's own mode (created with it, and kept locked while the object is
// open for writing; closed with the object's children).
int ReadMetaHook(ozmiObject* obj) {
  return ozmReadMeta(obj, obj->openMode & (ozmModeREAD_WRITE | ozmModeCREATE | ozmModeLOCK));
}
// Closed while changed: write it and close the file.
int WriteMetaHook(ozmiObject* obj) { return ozmWriteMeta(obj, 0); }

}  // namespace

void ozmiInstallMetaHooks(void) {
  ozmiReadMetaHook = ReadMetaHook;
  ozmiWriteMetaHook = WriteMetaHook;
}
