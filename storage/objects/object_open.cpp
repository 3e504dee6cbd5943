// Opening and closing objects.
//
// A record is new (state 3) until an open succeeds and links it under its
// parent; it is then open (0) until closed (1, or freed). A failed open
// never frees the caller's record. Locks are taken and released through the
// lock hooks (storage/locks/lock_hook.h); the retry of an open while a file is
// locked sleeps through the OS layer, so tests replace the sleep.
#include "storage/objects/object_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/kzdufs.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

ozmiFsBinding ozmiFs = {nullptr, nullptr, nullptr, nullptr};
int ozmiFileTimes = 0;
int (*ozmiWriteMetaHook)(ozmiObject* obj) = nullptr;

namespace {

constexpr int kTraceLock = 0x100;
constexpr int kTraceLevel2 = 0x4;
constexpr int kMaxRetries = 99;

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }

bool Reads(uint32_t mode) { return (mode & ozmModeREAD) != 0; }
bool Writes(uint32_t mode) { return (mode & ozmModeWRITE) != 0; }
bool Creates(uint32_t mode) { return (mode & ozmModeCREATE) != 0; }
bool Exclusive(uint32_t mode) { return (mode & ozmModeEXCL) == ozmModeEXCL; }
bool Appends(uint32_t mode) { return (mode & ozmModeAPPEND) == ozmModeAPPEND; }

const char* PathOf(const ozmiObject* obj) { return obj->physPath != nullptr ? obj->physPath : ""; }

// A decimal property value as the C library's atoi reads it; the fallback
// when the property is absent.
int NumberProp(ozmiObject* obj, const char* name, int fallback) {
  char value[OZM_PROP_VALUE_MAX + 1];
  if (ozmiPropGet(obj->props, name, value) != ozmStSUCCESS) return fallback;
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long n = 0;
  for (; *p >= '0' && *p <= '9' && n < 1000000; ++p) n = n * 10 + (*p - '0');
  return static_cast<int>(negative ? -n : n);
}

// The modification time an open takes: the file's with the file-time switch
// on (0 for URLs and unknown files), else pending (1).
void TakeTime(ozmiObject* obj) {
  if (!ozmiFileTimes) {
    obj->timeStamp = 1;
    return;
  }
  int32_t time = 0;
  if (obj->physPath == nullptr || zvIsUrl(obj->physPath) ||
      zvFileInfo(obj->physPath, &time, nullptr, nullptr) != ZV_OK)
    time = 0;
  obj->timeStamp = time;
}

// The directory a class's files live in under the object's parent.
bool ClassDirectory(const ClassTable* cls, const ozmiObject* base, std::string& dir) {
  const int rule = cls->relPath;
  if (rule == 0) return false;
  const ozmiObject* owner = nullptr;
  if (rule & ozmRelPathPARENT) {
    owner = base;
  } else if (rule & ozmRelPathGRANDPARENT) {
    owner = base != nullptr ? base->parent : nullptr;
  }
  const char* path = ozmJoinPath(owner != nullptr ? owner->physPath : nullptr, cls->defSubdir,
                                 nullptr, nullptr, 0);
  dir = path != nullptr ? path : "";
  return true;
}

// A directory the storage manager works in (a class that prepares its
// directories, such as a library) must be a folder it can read, and write
// when opened for writing: 0, or the path test's status.
int TestWorkDir(const ozmiObject* obj, const char* path, uint32_t mode) {
  if (!(obj->cls->flags & ozmFlagCREATE_FIR) || zvIsUrl(path) || !(Reads(mode) || Writes(mode)))
    return ozmStSUCCESS;
  return ozmPathTestHook(path, Writes(mode) ? 2 : 1);
}

int OpenDir(ozmiObject* obj, uint32_t mode) {
  const char* path = PathOf(obj);
  if (zvIsUrl(path) || ozmPathIsKind(path, ozmPhysTypeDIR)) {
    obj->flags |= ozmFlagWQEXISTS;
    if (Exclusive(mode)) return ozmStALREADY_EXISTS;
    if (const int st = TestWorkDir(obj, path, mode); st != ozmStSUCCESS) return st;
  } else if (Creates(mode) || ((obj->cls->flags & ozmFlagCREATE_FIR) && Writes(mode))) {
    // A directory the storage manager works in (a library) must be there:
    // nothing here makes it (a library registration makes it first when
    // asked to). Another class's directory is made by whoever creates it.
    if ((obj->cls->flags & ozmFlagCREATE_FIR) && ozmPathTestHook(path, 2) != 0) return ozmStCREATE;
    obj->flags |= ozmFlagWQEXISTS;
  } else {
    return ozmStNO_OBJECT;
  }
  TakeTime(obj);
  return ozmStSUCCESS;
}

// The failure of an open of a missing or an unreadable file; the system's
// reason of the open that failed stays the error number.
int OpenFailure(ozmiObject* obj) {
  const int why = os::ErrorNumber();
  ozmiLocks.releaseLock(obj, 0, obj->state);
  const int status = ozmPathIsKind(PathOf(obj), ozmPhysTypeFILE) ? ozmStFILE_OPEN : ozmStNO_OBJECT;
  os::SetErrorNumber(why);
  return status;
}

os::DescriptorFlags ToDescriptorFlags(int flags, int permission) {
  const int access = flags & 0x3;
  os::DescriptorFlags d{};
  d.read = access == ozmiOPEN_RDONLY || access == ozmiOPEN_RDWR;
  d.write = access == ozmiOPEN_WRONLY || access == ozmiOPEN_RDWR;
  d.append = (flags & ozmiOPEN_APPEND) != 0;
  d.create = (flags & ozmiOPEN_CREAT) != 0;
  d.exclusive = (flags & ozmiOPEN_EXCL) != 0;
  d.truncate = (flags & ozmiOPEN_TRUNC) != 0;
  d.owner_write = (permission & ozmiPERM_WRITE) != 0;
  return d;
}

int OpenFile(ozmiObject* obj, uint32_t mode) {
  FileId* f = obj->fileId;
  if (f == nullptr) return ozmStFAILURE;
  ClassTable* cls = obj->cls;
  if (Creates(mode) && (cls->flags & ozmFlagCREATE_FIR)) {
    // The class's directory in its library is made when missing (a library
    // copied without its empty folders), so that the file and its lock can
    // be made there.
    std::string dir;
    if (!ClassDirectory(cls, obj->parent, dir)) return ozmStFAILURE;
    if (ozmiPrepareDir(dir.c_str()) != ozmStSUCCESS) return ozmStCREATE;
  }
  const char* path = PathOf(obj);
  if (Reads(mode) || Writes(mode)) {
    obj->flags |= ozmFlagWQEXISTS;
    const bool unlock = (mode & ozmModeUNLOCK) != 0;
    if ((Writes(mode) || (mode & ozmModeLOCK)) && !unlock) {
      const int st = ozmiLocks.lockOnOpen(obj);
      if (st != ozmStSUCCESS) return st;
    }
    if (unlock && ozmiLocks.isMyLock(obj) == ozmStLOCKED) return ozmStLOCKED;
    if (unlock && Reads(mode) && ozmiLocks.lockFileExists(path)) return ozmStLOCKED;
    if (Exclusive(mode) && ozmPathTestHook(path, 3) != 0) {
      ozmiLocks.releaseLock(obj, 0, obj->state);
      return ozmStALREADY_EXISTS;
    }
    if (mode & ozmModeLEVEL1) {
      int flags = 0;
      int permission = 0;
      ozmiModeToOpenFlags(mode, &flags, &permission);
      const int fd = os::DescriptorOpen(path, ToDescriptorFlags(flags, permission));
      if (fd < 0) return OpenFailure(obj);  // 0 is a valid descriptor
      f->kind = ozmFileDESCRIPTOR;
      f->handle.fd = fd;
    } else {
      char text[8];
      ozmiModeToFopen(mode, text);
      // An exclusive open makes the file or fails: the system decides, so
      // that a file another process made meanwhile is never taken for new.
      const bool excl = Exclusive(mode) && !zvIsUrl(path);
      if (excl) std::strcat(text, "x");
      const bool smKnown = obj->smData != nullptr && obj->smData->smStatus == ozmStSUCCESS;
      FILE* stream = nullptr;
      for (int attempt = 0; stream == nullptr && attempt < (smKnown ? 25 : 1); ++attempt)
        stream = zvFopen(path, text);
      if (stream == nullptr && excl && os::ErrorNumber() == EEXIST) {
        ozmiLocks.releaseLock(obj, 0, obj->state);
        os::SetErrorNumber(EEXIST);
        return ozmStALREADY_EXISTS;
      }
      if (stream == nullptr) return OpenFailure(obj);
      f->kind = ozmFileSTREAM;
      f->handle.stream = stream;
    }
    TakeTime(obj);
    return ozmStSUCCESS;
  }
  // Neither read nor write: the object only describes its file. With the
  // lock flag it holds the file's lock (a file replaced whole that the
  // process may not open).
  if ((mode & ozmModeLOCK) && !(mode & ozmModeUNLOCK)) {
    const int st = ozmiLocks.lockOnOpen(obj);
    if (st != ozmStSUCCESS) return st;
  }
  if (Creates(mode)) ozmPathTestHook(path, 2);
  if (ozmiFileTimes && obj->timeStamp == 0) {
    int32_t time = 0;
    const int st = zvFileInfo(path, &time, nullptr, nullptr);
    if (st == ZV_OK) {
      obj->timeStamp = time;
      obj->flags |= ozmFlagWQEXISTS;
    } else if (Creates(mode)) {
      const bool smOnly = (obj->flags & ozmFlagEXISTS) == ozmFlagSMEXISTS;
      if (!smOnly) return ozmStNO_OBJECT;
    }
  } else if (!ozmiFileTimes) {
    if (obj->timeStamp == 0) obj->timeStamp = 1;
    obj->flags |= ozmFlagWQEXISTS;
  }
  return ozmStSUCCESS;
}

int OpenMember(ozmiObject* obj, uint32_t mode) {
  if (Writes(mode) || (mode & ozmModeLEVEL1)) return ozmStBAD_MODE;
  const uint32_t binary = mode | ozmModeBINARY;
  obj->openMode = binary;
  const int st = OpenFile(obj, binary);
  if (st != ozmStSUCCESS) return st;
  FileId* f = obj->fileId;
  if (Reads(binary) && f->kind == ozmFileSTREAM &&
      zvFseek(f->handle.stream, f->memberOffset, SEEK_SET) != 0)
    return ozmStFAILURE;
  obj->flags |= ozmFlagWQEXISTS;
  return ozmStSUCCESS;
}

int OpenOnce(ozmiObject* obj, uint32_t mode) {
  switch (obj->physType) {
    case ozmPhysTypeDIR:
      return OpenDir(obj, mode);
    case ozmPhysTypeFILE:
      return OpenFile(obj, mode);
    case ozmPhysTypeMEGA:
      return OpenMember(obj, mode);
    case ozmPhysTypeNULL:
    case ozmPhysTypePSEUDO:
      return ozmStSUCCESS;
    default:
      return ozmStFAILURE;
  }
}

// Opens the object's file or directory, retrying while it is locked: the
// object's RETRY_COUNT retries (default 1, at most 99) spaced by RETRY_DELAY
// seconds (default 1, at most 99, negative none). A lock whose holder is
// known dead is looked at before the wait: no wait frees it, so the open
// answers at once and its caller may take it over.
int OpenFileDir(ozmiObject* obj, uint32_t mode) {
  const ozmiObject* parent = obj->parent;
  if (Writes(mode) && !ozmiGlobals.force && (parent == nullptr || !Writes(parent->openMode)))
    return ozmStNO_ACCESS;
  if (obj->smData != nullptr && ozmiSmNeedsFetch(obj)) {
    const int fetched = ozmiSmFetch(obj);
    if (fetched != ozmStSUCCESS) return fetched;
    if (mode == 0) return ozmStSUCCESS;
  }
  int status = OpenOnce(obj, mode);
  int count = 0;
  int delay = 0;
  int retries = 0;
  while (status == ozmStLOCKED || status == ozmStNO_ACCESS) {
    if (retries == 0) {
      count = NumberProp(obj, "RETRY_COUNT", 1);
      if (count > kMaxRetries) count = kMaxRetries;
      delay = NumberProp(obj, "RETRY_DELAY", 1);
      if (delay > kMaxRetries) delay = kMaxRetries;
      if (delay < 0) delay = 0;
      if (ozmTraceMask & kTraceLock) {
        ozmTrace("\nFile Locked: %s", PathOf(obj));
        ozmTrace("\n  Retry %d times with delay %d", count, delay);
      }
    }
    if (--count < 0) break;
    if (status == ozmStLOCKED && ozmiLocks.lockIsOrphaned(PathOf(obj))) break;
    ++retries;
    if (ozmTraceMask & kTraceLock) ozmTrace("\nOpen Retry Countdown: %4d", count);
    os::SleepMillis(static_cast<int64_t>(delay) * 1000);
    status = OpenOnce(obj, mode);
  }
  if (retries > 0 && (ozmTraceMask & kTraceLevel2))
    ozmTrace("\nOpenFileDir Status: %s", ozmStatusMessage(status));
  // A failed open hands the object back to its manager.
  if (status != ozmStSUCCESS && ozmiSmInUse(obj, ozmiSmObjPolicy(obj), 0))
    ozmiSmCheckIn(obj, ozmModeUNLOCK);
  return status;
}

// Completes the name and modifier of a record from its class.
void CompleteNames(ozmiObject* obj) {
  char* name = kzStringDup(obj->name);
  char* modifier = kzStringDup(obj->modifier);
  ozmiApplyClassDefaults(&name, obj->parent != nullptr ? obj->parent->name : nullptr, obj->cls,
                         &modifier);
  if (!ozmiSameText(name, obj->name)) ozmiObjSetName(obj, name);
  if (!ozmiSameText(modifier, obj->modifier)) ozmiObjSetModifier(obj, modifier);
  qStringFree(name);
  qStringFree(modifier);
}

void RunProcs(ozmiObject* obj, int event) { ozmiRunClassProcs(obj, event, nullptr, 0); }

}  // namespace

// ---- Open ----

ozmiObject* ozmOpenObj(ozmiObject* obj, uint32_t mode, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  if (!IsClass(obj->cls)) {
    *status = ozmStBAD_CLASS;
    return obj;
  }
  if (!IsObject(obj->parent)) {
    *status = ozmStPARENT_NOT_OPEN;
    return obj;
  }
  if (!(mode & ozmModeKEEP_RECORD)) {
    CompleteNames(obj);
    ozmObjFullPath(obj);
    int found_status = ozmStFAILURE;
    ozmiObject* found = ozmFindObj(ozmFindCHILDREN | ozmFindNOTOPEN, obj->parent, obj->cls,
                                   obj->physPath != nullptr ? obj->physPath : "*", obj->name,
                                   obj->modifier, obj->version, &found_status);
    obj->openStatus = found_status;
    if (found != nullptr && found != obj) {
      if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
      obj = found;
    }
    if (found != nullptr && found->state == ozmStateOPEN) {
      *status = ozmStALREADY_OPEN;
      return found;
    }
  }
  if (obj->smData != nullptr) {
    obj->smData->policy = ozmiSmModePolicy(ozmiSmPolicy(obj->database, obj->cls), mode, 0);
    if (ozmiSmInUse(obj, obj->smData->policy, 0) && !(obj->flags & ozmFlagSMEXISTS))
      ozmiSmRefresh(obj);
  }
  if (obj->fileId != nullptr && obj->fileId->memberOffset != -1) obj->physType = ozmPhysTypeMEGA;
  obj->openMode = (mode & ozmModeKEEP) ? 0 : mode;
  if (!(mode & ozmModeNO_FPTR)) {
    const int st = OpenFileDir(obj, mode);
    if (st != ozmStSUCCESS) {
      obj->openStatus = st;
      *status = st;
      if ((mode & ozmModeCREATE_ERR) || (obj->flags & ozmFlagCREATE_ERR)) {
        obj->openMode = 0;
        if (obj->state == ozmStateNEW) ozmiLinkObj(obj);
      }
      return obj;
    }
  }
  if (obj->state == ozmStateNEW) ozmiLinkObj(obj);
  obj->state = ozmStateOPEN;
  *status = ozmStSUCCESS;
  if (obj->cls->flags & ozmFlagMETADATA) {
    obj->flags |= ozmiFlagREADMETA;
    if ((obj->cls->flags & ozmFlagUPDATE_META) && !(obj->cls->flags & ozmFlagDEFER_META) &&
        ozmiReadMetaHook != nullptr) {
      const int meta = ozmiReadMetaHook(obj);
      if (meta != ozmStSUCCESS) {
        *status = meta;
        return obj;
      }
    }
  }
  obj->openStatus = ozmiRunClassProcs(obj, ozmEventOPENED, nullptr, 0);
  return obj;
}

int ozmiReopenObj(ozmiObject* obj, uint32_t closeMode, uint32_t newMode) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  if (obj->state == ozmStateOPEN && newMode == obj->openMode &&
      (closeMode == ozmModeKEEP || closeMode == obj->openMode))
    return ozmStSUCCESS;
  if (newMode != 0 && !Reads(newMode)) {
    const int lock = ozmiLocks.isMyLock(obj);
    if (lock != ozmStSUCCESS && lock != ozmStNOT_LOCKED) return lock;
  }
  const uint32_t close = closeMode == ozmModeKEEP ? (newMode & 0xF000u) : closeMode;
  const int closed = ozmiCloseObj(obj, close | ozmModeKEEP_RECORD);
  if (closed != ozmStSUCCESS) return closed;
  int status = ozmStSUCCESS;
  ozmOpenObj(obj, newMode | ozmModeKEEP_RECORD, &status);
  if (obj->state != ozmStateOPEN) obj->openMode &= ~ozmModeREAD_WRITE;
  obj->openMode &= ~ozmModeKEEP_RECORD;
  return status == ozmStALREADY_OPEN ? ozmStSUCCESS : status;
}

ozmiObject* ozmiOpenOrReopen(ozmiObject* obj, uint32_t mode, int* status) {
  status = ozmi::StatusOut(status);
  ozmiObject* found = ozmOpenObj(obj, mode, status);
  if (*status == ozmStALREADY_OPEN && mode != ozmModeKEEP) {
    const int st = ozmiReopenObj(found, ozmModeKEEP, mode);
    *status = st == ozmStSUCCESS ? ozmStALREADY_OPEN : st;
  }
  return found;
}

// ---- Close ----

int ozmiCloseFile(ozmiObject* obj, uint32_t mode, int /*childrenClosed*/) {
  if (!IsObject(obj)) return ozmStFAILURE;
  // Written objects go back to their manager; the check-in follows the
  // closing of the handle so that it copies everything written. An object
  // only read has nothing to check in.
  const bool checkIn = obj->smData != nullptr && Writes(obj->openMode) &&
                       ozmiSmInUse(obj, ozmiSmModePolicy(ozmiSmObjPolicy(obj), mode, 1), 1);
  int result = ozmStSUCCESS;
  FileId* f = obj->fileId;
  if (f != nullptr) {
    switch (f->kind) {
      case ozmFileDESCRIPTOR:
        // KEEP_FPTR hands the handle to the caller, who closes it: a
        // detached descriptor must stay open as a detached stream does.
        if (!(mode & ozmModeKEEP_FPTR)) os::DescriptorClose(f->handle.fd);
        f->handle.fd = -1;
        break;
      case ozmFileSTREAM:
        if (!(mode & ozmModeKEEP_FPTR)) zvFclose(f->handle.stream);
        f->handle.stream = nullptr;
        break;
      case ozmFileDUFS:
        kzDufsBClose(f->handle.dufs);
        f->handle.dufs = nullptr;
        break;
      default:
        break;
    }
    f->kind = ozmFileCLOSED;
  }
  if (checkIn) result = ozmiSmCheckIn(obj, mode);
  if ((mode & ozmModeKEEP_RECORD) && Writes(obj->openMode)) {
    if (ozmiFileTimes) {
      obj->timeStamp = 0;
      TakeTime(obj);
    } else {
      obj->timeStamp = 1;
    }
  }
  obj->openMode = 0;
  // A kept lock stays OPEN while the record is kept to be reopened, and
  // becomes NOTOPEN when the object is closed for good.
  const int lockState = (mode & ozmModeKEEP_RECORD) ? ozmStateOPEN : ozmStateNOTOPEN;
  if (f != nullptr && ozmiLocks.releaseLock(obj, mode, lockState) != ozmStSUCCESS)
    return ozmStLOCK_ERROR;
  return result;
}

namespace {

// Closes the children last first with the mode; the first failure.
int CloseChildren(ozmiObject* obj, uint32_t mode) {
  for (ozmiObject* child = obj->lastChild; child != nullptr;) {
    ozmiObject* older = child->older;
    const int st = ozmiCloseObj(child, mode);
    if (st != ozmStSUCCESS) return st;
    child = older;
  }
  return ozmStSUCCESS;
}

}  // namespace

int ozmiCloseObj(ozmiObject* obj, uint32_t mode) {
  if (!IsObject(obj)) return ozmStFAILURE;
  if ((obj->cls != nullptr && (obj->cls->flags & ozmiFlagPROTECTED)) && !ozmiGlobals.force)
    return ozmStSYSTEM_OBJECT;
  const bool force = (mode & ozmModeFORCE) != 0;
  const bool keep = (mode & ozmModeKEEP_RECORD) != 0;
  RunProcs(obj, ozmEventCLOSING);

  if (obj->state != ozmStateOPEN) {
    if (keep && !force) return ozmStSUCCESS;
    const int st = CloseChildren(obj, mode & ozmModeFORCE);
    if (st != ozmStSUCCESS) return st;
    RunProcs(obj, ozmEventCLOSED);
    return ozmiFreeObj(obj) == ozmStSUCCESS ? ozmStSUCCESS : ozmStFAILURE;
  }

  if ((obj->flags & ozmFlagMETADATA) && (obj->cls->flags & ozmFlagUPDATE_META) &&
      (obj->flags & ozmFlagDIRTY) && !force && ozmiWriteMetaHook != nullptr)
    ozmiWriteMetaHook(obj);
  if (obj->fileId != nullptr && obj->fileId->megaIndex != nullptr &&
      !(mode & ozmModeKEEP_INDEX)) {
    if (ozmiMegaIndexRelease != nullptr) ozmiMegaIndexRelease(obj->fileId->megaIndex);
    obj->fileId->megaIndex = nullptr;
    obj->flags &= ~ozmiFlagMEGA_INDEX;
  }
  if (!keep) {
    const int st = CloseChildren(obj, mode & (ozmModeKEEP_RECORD | ozmModeFORCE));
    if (st != ozmStSUCCESS) return st;
  }
  const int closed = ozmiCloseFile(obj, mode, 1);
  if (closed != ozmStSUCCESS) {
    RunProcs(obj, ozmEventCLOSE_FAILED);
    if (!force) return closed;
  }
  obj->state = ozmStateNOTOPEN;
  RunProcs(obj, ozmEventCLOSED);
  if (obj->parent != nullptr && IsObject(obj->parent) && (obj->parent->flags & ozmFlagMETADATA))
    obj->parent->flags |= ozmFlagDIRTY;
  if (keep && !force) return ozmStSUCCESS;
  if (ozmiFreeObj(obj) != ozmStSUCCESS) {
    obj->state = ozmStateOPEN;
    return ozmStFAILURE;
  }
  return ozmStSUCCESS;
}

// ---- Mode conversions ----

void ozmiModeToOpenFlags(uint32_t mode, int* flags, int* permission) {
  int f = ozmiOPEN_RDONLY;
  if (Reads(mode) && Writes(mode)) {
    f = ozmiOPEN_RDWR;
  } else if (Writes(mode)) {
    f = ozmiOPEN_WRONLY;
  }
  // Append only with write: the pair, never one of its bits alone.
  if (Appends(mode)) f |= ozmiOPEN_APPEND;
  if (Creates(mode)) f |= ozmiOPEN_CREAT;
  if (Exclusive(mode)) f |= ozmiOPEN_EXCL;
  int p = 0;
  if (mode & ozmModeREAD_PROT) p |= ozmiPERM_READ;
  if (mode & ozmModeWRITE_PROT) p |= ozmiPERM_WRITE;
  if (flags != nullptr) *flags = f;
  if (permission != nullptr) *permission = p;
}

void ozmiModeToFopen(uint32_t mode, char* text) {
  if (text == nullptr) return;
  const char* base = "";
  if (Reads(mode) && Writes(mode)) {
    base = !Creates(mode) ? "r+" : Appends(mode) ? "a+" : "w+";
  } else if (Reads(mode)) {
    base = "r";
  } else if (Writes(mode)) {
    base = Appends(mode) ? "a" : "w";
  }
  std::strcpy(text, base);
  if (*base != '\0' && (mode & ozmModeBINARY)) std::strcat(text, "b");
}

// ---- Times and facts ----

int32_t ozmiObjModTime(ozmiObject* obj) {
  if (!IsObject(obj)) return 0;
  return ozmiResolveTime(obj);
}

int32_t ozmiFileInfo(const char* path, int selector, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmStSUCCESS;
  if (path == nullptr) {
    *status = ozmStNO_OBJECT;
    return 0;
  }
  int32_t time = 0;
  uint32_t size = 0;
  int kind = 0;
  if (zvFileInfo(path, &time, &size, &kind) != ZV_OK) {
    *status = ozmStNO_OBJECT;
    return 0;
  }
  const bool url = zvIsUrl(path) != 0;
  switch (selector) {
    case 5:
      if (url) return 0;
      if (kind == ZV_KIND_DIR) return ozmPhysTypeDIR;
      if (kind == ZV_KIND_FILE) return ozmPhysTypeFILE;
      *status = ozmStFAILURE;
      return 0;
    case 9:
      return url ? 0 : ozmiLocks.lockFileExists(path);
    case 10:
      return url ? 0 : time;
    case 17:
      return static_cast<int32_t>(size);
    default:
      *status = ozmStFAILURE;
      return 0;
  }
}

// ---- Start-up ----

ozmiObject* ozmiDatabaseObject(ozmiObject* root, const char* name) {
  if (!IsObject(root)) return nullptr;
  for (ozmiObject* c = root->firstChild; c != nullptr; c = c->younger)
    if (c->cls == ozmiGlobals.classDatabase && ozmStrCaseCmp(c->name, name) == 0) return c;
  return nullptr;
}

namespace {

ozmiObject* DatabaseObject(MasterTable* master, const char* name) {
  if (master == nullptr || ozmiFindDatabase(master, name) == nullptr) return nullptr;
  return ozmiDatabaseObject(master->rootObj, name);
}

}  // namespace

int ozmiBindFileSystem(MasterTable* master) {
  ozmiObject* root = DatabaseObject(master, "FileSystem");
  DatabaseTable* db = root != nullptr ? root->database : nullptr;
  SchemaTable* schema = db != nullptr ? db->schema : nullptr;
  ClassTable* dir = schema != nullptr ? ozmiFindClass(schema, "ozmClassDIRECTORY") : nullptr;
  ClassTable* file = schema != nullptr ? ozmiFindClass(schema, "ozmClassFILE") : nullptr;
  if (dir == nullptr || file == nullptr) return ozmStFAILURE;
  ozmiFs.fileSystemRoot = root;
  ozmiFs.classDirectory = dir;
  ozmiFs.classFile = file;
  return ozmStSUCCESS;
}

int ozmiBindGeneric(MasterTable* master) {
  ozmiObject* root = DatabaseObject(master, "Generic");
  if (root == nullptr) return ozmStFAILURE;
  ozmiFs.genericRoot = root;
  return ozmStSUCCESS;
}

int ozmiPrepareViewFolders(ozmiObject* viewOwner, ozmiObject* baseObject, const char* viewName) {
  if (viewOwner == nullptr || baseObject == nullptr || viewName == nullptr) return ozmStSUCCESS;
  if (!IsObject(viewOwner)) return ozmStFAILURE;
  const View* view = ozmiFindView(viewOwner->views, viewName);
  if (view == nullptr) return ozmStFAILURE;
  int result = ozmStSUCCESS;
  for (const ClassList* e = view->classes; e != nullptr; e = e->next) {
    const ClassTable* cls = e->target;
    if (!IsClass(cls) || !(cls->flags & ozmFlagCREATE_VIEW_DIR)) continue;
    std::string dir;
    if (!ClassDirectory(cls, baseObject, dir)) return ozmStFAILURE;
    if (ozmiPrepareDir(dir.c_str()) != ozmStSUCCESS) result = ozmStFAILURE;
  }
  return result;
}
