// The object-context interface: handle checks first, then the object
// routines of storage/object_*.cpp.
#include "storage/objects/wq_api.h"

#include <cstring>
#include <string>

#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/megafiles/megafile.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

namespace {

// Tag handed to kzMemAlloc for the text copies that CopyForCaller makes.
constexpr const char* kTag = "wq_api";
// Size of each getter's static buffer in Keep, terminator included, so a getter hands out at most
// 255 characters and longer texts are cut.
constexpr size_t kBufferSize = 256;

// Runs the object check into the status; true when the object may be used.
bool Valid(ozmiObject* obj, int*& status) {
  // The pointer is taken by reference and replaced by what StatusOut answers, so after this call
  // the caller may write *status without testing for null, even if its own caller passed none.
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  return *status == ozmStSUCCESS;
}

// The out buffer must hold limit + 1 bytes, because the terminator is written at out[limit]
// whatever the length of the text. Keep passes 255 for its 256 bytes, so the last write is to
// buffer[255].
void CopyCut(char* out, const char* text, size_t limit) {
  ozmStrNCopy(out, text, static_cast<int>(limit));
  out[limit] = '\0';
}

// A text into the getter's own static buffer (null stays null).
template <int Slot>
const char* Keep(const char* text) {
  // Each Slot number instantiates its own function and so its own buffer: the name from slot 0
  // survives a call for the modifier in slot 1, but not the next call for a name. A new getter
  // needs an unused number, or it overwrites another getter's text.
  static char buffer[kBufferSize];
  if (text == nullptr) return nullptr;
  CopyCut(buffer, text, kBufferSize - 1);
  return buffer;
}

// The lock is judged by the lock file that belongs to the physical path, whoever made it; an
// object without a path counts as unlocked.
bool LockFileOf(const ozmiObject* obj) {
  return obj->physPath != nullptr && ozmiLocks.lockFileExists(obj->physPath) != 0;
}

// Asks the file itself for its time. A null path, a URL and a file whose information can't be read
// all give 0, so 0 stands for "no time known" and not for an error.
int32_t FileTime(const char* path) {
  int32_t time = 0;
  if (path == nullptr || zvIsUrl(path) || zvFileInfo(path, &time, nullptr, nullptr) != ZV_OK)
    return 0;
  return time;
}

// An object reaches its schema only through its database, so one without a database has none and
// callers must expect null.
SchemaTable* SchemaOf(const ozmiObject* obj) {
  return obj->database != nullptr ? obj->database->schema : nullptr;
}

// Returns a heap copy as an integer, for the one return type of ozmObjGetValue. The copy belongs
// to the caller; 0 means either that there was no text or that the allocation failed.
intptr_t CopyForCaller(const char* text) {
  if (text == nullptr) return 0;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(kzMemAlloc(static_cast<int>(n), kTag));
  if (copy == nullptr) return 0;
  std::memcpy(copy, text, n);
  return reinterpret_cast<intptr_t>(copy);
}

}  // namespace

// ---- Snapshots and selector access ----

ozmObjInfo* ozmGetObjInfo(ozmiObject* obj) {
  // One static record serves every call, so the answer holds only until the next call, including
  // the one made inside ozmGetObjFullInfo. Callers that need to keep it must copy it.
  static ozmObjInfo info;
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS) return nullptr;
  // Clears what the previous call left behind; lockedByMe, for one, is set below only when the
  // object holds a lock itself.
  info = ozmObjInfo{};
  info.schema = SchemaOf(obj);
  info.cls = obj->cls;
  info.object = obj;
  CopyCut(info.name, obj->name, OZM_INFO_NAME);
  CopyCut(info.modifier, obj->modifier, OZM_INFO_TEXT);
  info.version = obj->version;
  info.objType = obj->cls != nullptr ? obj->cls->objType : 0;
  info.physType = obj->physType;
  CopyCut(info.origPath, obj->origPath, OZM_INFO_TEXT);
  CopyCut(info.physPath, obj->physPath, OZM_INFO_TEXT);
  info.openMode = obj->openMode;
  // A lock on the object's own file record means that this object holds it, so both marks are set.
  // Otherwise a lock file shows that the file is locked but not by this object, and directories
  // are reported as unlocked without looking for one.
  if (obj->fileId != nullptr && obj->fileId->lock != nullptr) {
    info.locked = info.lockedByMe = 1;
  } else {
    info.locked = obj->physType == ozmPhysTypeDIR ? 0 : LockFileOf(obj) ? 1 : 0;
  }
  // An open object has its time resolved through its record; for any other state the time is read
  // from the file on disk, with 0 when there is none.
  info.timeStamp = obj->state == ozmStateOPEN ? ozmiResolveTime(obj) : FileTime(obj->physPath);
  info.parent = obj->parent;
  info.exists = (obj->flags & ozmFlagEXISTS) ? 1 : 0;
  // Called for its effect on the record: the answer is dropped and smData is read again on the
  // next line, where it may still be null.
  if (obj->smData == nullptr) ozmiHasSm(obj);
  info.smObjId = obj->smData != nullptr ? obj->smData->smObjId : 0;
  return &info;
}

// Builds a heap record on top of the ozmGetObjInfo snapshot. The three texts are duplicated
// because the snapshot is static and the next call overwrites it; database, schema, class, object
// and parent are plain pointers to live records. Release it with ozmFreeObjFullInfo.
ObjFullInfo* ozmGetObjFullInfo(ozmiObject* obj) {
  const ozmObjInfo* info = ozmGetObjInfo(obj);
  if (info == nullptr) return nullptr;
  auto* full = static_cast<ObjFullInfo*>(kzMemCalloc(1, sizeof(ObjFullInfo), "ObjFullInfo"));
  if (full == nullptr) return nullptr;
  full->database = obj->database;
  full->schema = info->schema;
  full->name = kzStringDup(info->name);
  full->modifier = kzStringDup(info->modifier);
  full->version = info->version;
  full->cls = info->cls;
  full->objType = info->objType;
  full->physType = info->physType;
  full->physPath = kzStringDup(info->physPath);
  full->object = obj;
  full->parent = info->parent;
  full->openMode = info->openMode;
  full->fileExists = info->exists;
  full->locked = info->locked;
  full->lockedByMe = info->lockedByMe;
  full->timeStamp = info->timeStamp;
  full->smObjId = info->smObjId;
  // The manager's view of a bound object (its record is process-wide and
  // filled by the call).
  if (obj->smData != nullptr && ozmiSmObjInfo(obj) == ozmStSUCCESS) {
    const ozmObjInfo& sm = ozmiSmObjInfoRec;
    // The id found by the snapshot stays when the manager reports none.
    if (sm.smObjId != nullptr) full->smObjId = sm.smObjId;
    full->smExists = sm.exists;
    full->smLocked = sm.locked;
    full->smLockedByMe = sm.lockedByMe;
    full->smTimeStamp = full->smTimeStamp2 = sm.timeStamp;
  }
  // True when either side knows the object: a file that is missing on disk but present in the
  // manager gives 0 | 1 = 1.
  full->exists = full->fileExists | full->smExists;
  return full;
}

// Frees just what ozmGetObjFullInfo allocated, the three duplicated texts and the record itself.
// The objects and tables it points to are left alone, and a new duplicated field must be released
// here too.
void ozmFreeObjFullInfo(ObjFullInfo* info) {
  if (info == nullptr) return;
  qStringFree(info->name);
  qStringFree(info->modifier);
  qStringFree(info->physPath);
  kzMemFree(info);
}

// One entry for many fields, with the answer packed into an intptr_t. Texts (2, 3, 7, 14, 15, 16)
// are heap copies that the caller owns, while 1, 11 and 12 are pointers to live records that must
// not be freed. A 0 may be a real value, a missing text or a failure, so the status has to be read
// too.
intptr_t ozmObjGetValue(ozmiObject* obj, int selector, int* status) {
  if (!Valid(obj, status)) return 0;
  const ClassTable* cls = obj->cls;
  switch (selector) {
    // Answers 0 with the success status left by Valid, whereas an unassigned selector such as 8 or
    // 18 gets ozmStFAILURE.
    case 0: return 0;
    case 1: return reinterpret_cast<intptr_t>(obj);
    case 2: return CopyForCaller(obj->name);
    case 3: return CopyForCaller(obj->modifier);
    case 4: return obj->version;
    case 5: return obj->physType;
    case 6: return obj->state;
    case 7: return CopyForCaller(obj->physPath);
    // Looks at the lock file only; ozmGetObjInfo also counts a lock held through the object's own
    // file record.
    case 9: return LockFileOf(obj) ? 1 : 0;
    case 10: return ozmiResolveTime(obj);
    case 11: return reinterpret_cast<intptr_t>(obj->parent);
    case 12: return reinterpret_cast<intptr_t>(obj->cls);
    case 13: return cls != nullptr ? cls->objType : 0;
    case 14: return cls != nullptr ? CopyForCaller(cls->defName) : 0;
    case 15: return cls != nullptr ? CopyForCaller(cls->defModifier) : 0;
    case 16: return cls != nullptr ? CopyForCaller(cls->defSubdir) : 0;
    case 17: return ozmGetObjFileSize(obj, status);
    default:
      *status = ozmStFAILURE;
      return 0;
  }
}

// ---- Getters ----

const char* ozmGetObjName(ozmiObject* obj, int* status) {
  if (!Valid(obj, status)) return nullptr;
  // A missing name becomes an empty text, so null from this getter means an invalid object. The
  // other text getters pass null through.
  return Keep<0>(obj->name != nullptr ? obj->name : "");
}

const char* ozmGetObjModifier(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? Keep<1>(obj->modifier) : nullptr;
}

int ozmGetObjVersion(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->version : 0;
}

int ozmGetObjPhysType(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->physType : 0;
}

int ozmGetObjState(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->state : ozmStateNOTOPEN;
}

const char* ozmGetObjPath(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? Keep<2>(obj->physPath) : nullptr;
}

uint32_t ozmGetObjMode(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->openMode : 0;
}

int ozmGetObjOpenStatus(ozmiObject* obj, int* status) {
  // Two different results: the return value is the status stored by the object's last open, while
  // *status only tells whether the handle was valid.
  return Valid(obj, status) ? obj->openStatus : ozmStFAILURE;
}

uint32_t ozmGetObjLockMode(ozmiObject* obj, int* status) {
  if (!Valid(obj, status)) return ozmModeUNLOCK;
  return LockFileOf(obj) ? ozmModeLOCK : ozmModeUNLOCK;
}

int32_t ozmGetObjTime(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? ozmiResolveTime(obj) : 0;
}

int ozmResetObjTime(ozmiObject* obj) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check == ozmStSUCCESS) obj->timeStamp = 1;
  return check;
}

ozmiObject* ozmGetObjParent(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->parent : nullptr;
}

DatabaseTable* ozmGetObjDatabase(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->database : nullptr;
}

const char* ozmGetObjDatabaseName(ozmiObject* obj, int* status) {
  // Null has two causes here: with a failure status the object is invalid, with ozmStSUCCESS it
  // simply has no database. The class getters below follow the same pattern for an object without
  // a class.
  if (!Valid(obj, status) || obj->database == nullptr) return nullptr;
  return Keep<3>(obj->database->name);
}

SchemaTable* ozmGetObjSchema(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? SchemaOf(obj) : nullptr;
}

const char* ozmGetObjSchemaName(ozmiObject* obj, int* status) {
  if (!Valid(obj, status)) return nullptr;
  const SchemaTable* schema = SchemaOf(obj);
  return schema != nullptr ? Keep<4>(schema->name) : nullptr;
}

ClassTable* ozmGetObjClass(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->cls : nullptr;
}

const char* ozmGetObjClassName(ozmiObject* obj, int* status) {
  if (!Valid(obj, status) || obj->cls == nullptr) return nullptr;
  return Keep<5>(obj->cls->name);
}

int ozmGetObjClassType(ozmiObject* obj, int* status) {
  if (!Valid(obj, status) || obj->cls == nullptr) return 0;
  return obj->cls->objType;
}

int ozmGetRecordType(const void* record, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(record, ozmiTypeANY);
  if (*status != ozmStSUCCESS) return 0;
  // Relies on each record beginning with its int32_t type tag, and reads it only after the handle
  // check has accepted the pointer.
  return *static_cast<const int32_t*>(record);
}

const char* ozmGetObjDefName(ozmiObject* obj, int* status) {
  if (!Valid(obj, status) || obj->cls == nullptr) return nullptr;
  return Keep<6>(obj->cls->defName);
}

const char* ozmGetObjDefModifier(ozmiObject* obj, int* status) {
  if (!Valid(obj, status) || obj->cls == nullptr) return nullptr;
  return Keep<7>(obj->cls->defModifier);
}

const char* ozmGetObjDefSubdir(ozmiObject* obj, int* status) {
  if (!Valid(obj, status) || obj->cls == nullptr) return nullptr;
  return Keep<8>(obj->cls->defSubdir);
}

int32_t ozmGetObjFileSize(ozmiObject* obj, int* status) {
  if (!Valid(obj, status)) return 0;
  return ozmiFileInfo(obj->physPath, 17, status);
}

int ozmObjIsMegaMember(ozmiObject* obj) {
  return ozmiIsType(obj, ozmiTypeOBJECT) && obj->physType == ozmPhysTypeMEGA ? 1 : 0;
}

int ozmObjIsWritable(ozmiObject* obj) {
  return ozmiIsType(obj, ozmiTypeOBJECT) && (obj->openMode & ozmModeWRITE) ? 1 : 0;
}

// Not the plain opposite of ozmObjIsWritable: a pointer that is no object answers 0 to both.
int ozmObjIsReadOnly(ozmiObject* obj) {
  return ozmiIsType(obj, ozmiTypeOBJECT) && !(obj->openMode & ozmModeWRITE) ? 1 : 0;
}

void* ozmGetUserData(ozmiObject* obj, int* status) {
  status = ozmi::StatusOut(status);
  // Uses the plain type test, so whatever is wrong with the object is reported as ozmStNOT_OPEN
  // and not as a specific handle status. ozmSetUserData answers the same way.
  if (!ozmiIsType(obj, ozmiTypeOBJECT)) {
    *status = ozmStNOT_OPEN;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  return obj->userData;
}

int ozmSetUserData(ozmiObject* obj, void* value) {
  if (!ozmiIsType(obj, ozmiTypeOBJECT)) return ozmStNOT_OPEN;
  // Only the pointer is stored; what it points to stays with the caller.
  obj->userData = value;
  return ozmStSUCCESS;
}

int ozmIsObjOpen(ozmiObject* obj) {
  return ozmiIsType(obj, ozmiTypeOBJECT) && ozmiFileIsOpen(obj) ? 1 : 0;
}

// ---- Navigation ----

ozmiObject* ozmNextSibling(ozmiObject* obj, int* status) {
  // Null with ozmStSUCCESS marks the end of the sibling list, null with another status an invalid
  // object. The three functions below answer in the same way.
  return Valid(obj, status) ? obj->younger : nullptr;
}

ozmiObject* ozmPrevSibling(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->older : nullptr;
}

ozmiObject* ozmFirstChild(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->firstChild : nullptr;
}

ozmiObject* ozmLastChild(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? obj->lastChild : nullptr;
}

// ---- Open, create, close ----

namespace {

// The class of that name in the object's schema (or the system schema).
ClassTable* ClassByName(const ozmiObject* obj, const char* name) {
  return name != nullptr ? ozmiFindClass(SchemaOf(obj), name) : nullptr;
}

// Opens a new child record; null (and the record released) when the open
// left it unlinked and keep is false.
ozmiObject* OpenNew(ozmiObject* obj, uint32_t mode, bool keepUnlinked, int* status) {
  ozmiObject* opened = ozmOpenObj(obj, mode, status);
  // A record still in ozmStateNEW was never linked into the tree, so nobody else would release it.
  // The status set by the failed open stays as it is for the caller.
  if (opened != nullptr && opened->state == ozmStateNEW && !keepUnlinked) {
    ozmiFreeObj(opened);
    return nullptr;
  }
  return opened;
}

}  // namespace

namespace {

// Resolves the reference into a record first, then opens that record under its parent. The
// record's state decides who owns it: one that isn't ozmStateNEW belongs to the tree and is never
// freed here, while a new one is either opened or released before null is returned.
ozmiObject* OpenByRef(ozmiObject* start, const char* reference, uint32_t mode, int* status) {
  ozmiObject* obj = ozmOpenRef(start, reference, mode, status);
  if (obj == nullptr) return nullptr;
  if (*status == ozmStSUCCESS) {
    // The reference led to an object that is already in the tree. It is returned for use, but with
    // ozmStALREADY_OPEN, so a caller must not take a status other than success for a null result.
    if (obj->state != ozmStateNEW) {
      *status = ozmStALREADY_OPEN;
      return obj;
    }
    // A missing object may only be opened when the mode asks for its creation.
    if (!(obj->flags & ozmFlagEXISTS) && !(mode & ozmModeCREATE)) {
      *status = ozmStNO_OBJECT;
    } else if ((*status = ozmiCheckHandle(obj->parent, ozmiTypeOBJECT)) != ozmStSUCCESS) {
      // a detached record has no parent to open it under
    } else if (obj->parent->state != ozmStateOPEN) {
      *status = ozmStPARENT_NOT_OPEN;
    } else {
      // The open may return null or another pointer, so obj is replaced and the release below
      // tests it again.
      obj = ozmOpenObj(obj, mode, status);
      if (obj != nullptr && obj->state != ozmStateNEW) return obj;
    }
  }
  // Reached by every failed check above and by a failed resolution that still gave a record. Only
  // an unlinked record is released.
  if (obj != nullptr && obj->state == ozmStateNEW) ozmiFreeObj(obj);
  return nullptr;
}

}  // namespace

ozmiObject* ozmOpenByRef(const char* reference, uint32_t mode, int* status) {
  status = ozmi::StatusOut(status);
  return OpenByRef(nullptr, reference, mode, status);
}

ozmiObject* ozmOpenByRefFrom(ozmiObject* start, const char* reference, uint32_t mode,
                             int* status) {
  if (!Valid(start, status)) return nullptr;
  return OpenByRef(start, reference, mode, status);
}

int ozmRefExists(const char* reference) {
  int st = ozmStSUCCESS;
  // Resolves the reference without opening anything (mode 0) and reads the exists flag. The flag
  // must be read before the release, and only a record made for this question is freed; an object
  // already open stays untouched.
  ozmiObject* obj = ozmOpenRef(nullptr, reference, 0, &st);
  if (obj == nullptr) return 0;
  const int exists = (obj->flags & ozmFlagEXISTS) ? 1 : 0;
  if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
  return exists;
}

ozmiObject* ozmOpenChild(ozmiObject* parent, const char* className, const char* name,
                         const char* modifier, int version, uint32_t mode, int* status) {
  if (!Valid(parent, status)) return nullptr;
  // Children can only hang under an open parent; the same rule holds in ozmOpenChildPath and
  // OpenByRef.
  if (parent->state != ozmStateOPEN) {
    *status = ozmStPARENT_NOT_OPEN;
    return nullptr;
  }
  ClassTable* cls = ClassByName(parent, className);
  // The class must exist and also be allowed below the parent's class. ozmOpenChildPath makes only
  // the first of these two tests.
  if (cls == nullptr || !ozmiClassMayBeChild(cls, parent->cls)) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  // Children of a megafile object are members inside a library and not files of their own: the
  // member is looked up first, and its library path and offset go into the new record. A negative
  // offset means that there is no such member, so this way can't create one, whatever the mode
  // says.
  if (parent->physType == ozmPhysTypeMEGA) {
    char library[ZV_PATH_MAX];
    const int32_t offset = ozmiLocateMember(parent, cls, name, modifier, version, library);
    if (offset < 0) {
      *status = ozmStNO_OBJECT;
      return nullptr;
    }
    ozmiObject* member = ozmiNewObj(parent, cls, name, modifier, version, library, offset, status);
    return member != nullptr ? OpenNew(member, mode, false, status) : nullptr;
  }
  int pathStatus = ozmStSUCCESS;
  // The path gets a status of its own, so that a path that can't be composed doesn't touch the
  // caller's status. The record is then made without a path and ozmOpenObj decides the outcome.
  const char* composed = ozmObjPhysPath(parent, cls, name, modifier, version, &pathStatus);
  const std::string path = composed != nullptr ? composed : "";
  if (path.size() > ZV_PATH_LONGEST) {  // the runtime could neither test nor lock it
    *status = ozmStNAME_TOO_LONG;
    return nullptr;
  }
  // The offset -1 marks an object that is no library member; members carry the offset of 0 or more
  // found above.
  ozmiObject* obj = ozmiNewObj(parent, cls, name, modifier, version,
                               composed != nullptr ? path.c_str() : nullptr, -1, status);
  if (obj == nullptr) return nullptr;
  return OpenNew(obj, mode, false, status);
}

ozmiObject* ozmOpenChildPath(ozmiObject* parent, const char* className, const char* path,
                             const char* name, const char* modifier, int version, uint32_t mode,
                             int* status) {
  if (!Valid(parent, status)) return nullptr;
  if (parent->state != ozmStateOPEN) {
    *status = ozmStPARENT_NOT_OPEN;
    return nullptr;
  }
  ClassTable* cls = ClassByName(parent, className);
  if (cls == nullptr) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  // The caller's text stays as it is: the separator is cut from a copy.
  std::string given = path != nullptr ? path : "";
  // Cuts a single trailing backslash, and only for classes kept as files: "data\lib\" becomes
  // "data\lib". A path of just "\" becomes empty and is refused below as ozmStBAD_REF.
  if (cls->physType == ozmPhysTypeFILE && !given.empty() && given.back() == '\\') given.pop_back();
  if (given.empty()) {
    *status = ozmStBAD_REF;
    return nullptr;
  }
  if (given.size() > ZV_PATH_LONGEST) {  // never cut into another path
    *status = ozmStNAME_TOO_LONG;
    return nullptr;
  }
  char full[ZV_PATH_MAX];
  // The length was tested first because the full path goes into a buffer of fixed size.
  ozmFullPathStatus(given.c_str(), full, cls->physType);
  ozmiObject* obj = ozmiNewObj(parent, cls, name, modifier, version, full, -1, status);
  if (obj == nullptr) return nullptr;
  // With either create-error mark the record comes back even if the open failed, still in
  // ozmStateNEW, and the caller has to look at its state and release it. The flag is read here
  // because OpenNew may free the record.
  const bool keep = (mode & ozmModeCREATE_ERR) || (obj->flags & ozmFlagCREATE_ERR);
  return OpenNew(obj, mode, keep, status);
}

int ozmReopenObj(ozmiObject* obj, uint32_t mode) {
  // Closes with ozmModeKEEP and opens again in the new mode; use ozmReopenObjModes to choose the
  // close flags.
  return ozmReopenObjModes(obj, ozmModeKEEP, mode);
}

int ozmReopenObjModes(ozmiObject* obj, uint32_t closeFlags, uint32_t mode) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  return check != ozmStSUCCESS ? check : ozmiReopenObj(obj, closeFlags, mode);
}

int ozmCloseObj(ozmiObject* obj, uint32_t closeFlags) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  return check != ozmStSUCCESS ? check : ozmiCloseObj(obj, closeFlags);
}

int ozmCloseHandle(ozmiObject* obj, uint32_t closeFlags) {
  // Closes only the file and leaves the object in the tree, unlike ozmCloseObj. An invalid object
  // and a file that isn't open both answer ozmStFAILURE.
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS || !ozmiFileIsOpen(obj))
    return ozmStFAILURE;
  return ozmiCloseFile(obj, closeFlags, 0);
}

// Hands the raw file handle to the caller and makes the object give it up. ozmModeKEEP_FPTR goes
// with the close so that the handle stays usable, and closing it is then the caller's task.
void* ozmDetachHandle(ozmiObject* obj, int detach, int* status) {
  if (!Valid(obj, status)) return nullptr;
  FileId* f = obj->fileId;
  if (f == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // The handle must be read before the close or reopen below, which changes the file record. A
  // descriptor is a number and is widened into the pointer, so descriptor 5 comes back as the
  // pointer value 5 and must be cast back, not dereferenced.
  void* handle = f->kind == ozmFileDESCRIPTOR
                     ? reinterpret_cast<void*>(static_cast<intptr_t>(f->handle.fd))
                     : f->handle.any;
  // With 1 the whole object is closed and unlocked; any other value keeps the object, reopened in
  // its old mode plus ozmModeNO_FPTR. The handle is returned whatever status this step gives.
  if (detach == 1) {
    *status = ozmiCloseObj(obj, ozmModeUNLOCK | ozmModeKEEP_FPTR);
  } else {
    *status = ozmiReopenObj(obj, ozmModeKEEP_FPTR, obj->openMode | ozmModeNO_FPTR);
  }
  return handle;
}

namespace {

void ReleaseTemporary(ozmiObject* obj) {
  // Releases an argument that was only a reference record. An object that is open, or was opened
  // meanwhile, stays in the tree.
  if (ozmiIsType(obj, ozmiTypeOBJECT) && obj->state == ozmStateNEW) ozmiFreeObj(obj);
}

}  // namespace

// Copies in one of three ways: open objects directly through ozmiCopyObj, the wild class once per
// child class, and the rest through ozmiCopyRef. Only the first way uses name and modifier, and
// only the second copySwitch. Arguments still in ozmStateNEW are consumed, so the caller must not
// touch them afterwards.
int ozmCopyObjects(ozmiObject* source, ozmiObject* destination, const char* className,
                   const char* name, const char* modifier, int copySwitch, int* status) {
  status = ozmi::StatusOut(status);
  // Must come before any copy, since the final status is worked out from these counters.
  ozmiResetCopyCounters();
  *status = ozmStFAILURE;
  const bool haveSource = ozmiIsType(source, ozmiTypeOBJECT) != 0;
  const bool haveDest = ozmiIsType(destination, ozmiTypeOBJECT) != 0;
  if (!haveSource || !haveDest) {
    ozmiObject* temp = haveSource ? source : haveDest ? destination : nullptr;
    if (temp != nullptr && temp->state == ozmStateNEW) {
      ozmiFreeObj(temp);
      *status = haveSource ? ozmStBAD_SOURCE : ozmStBAD_DEST;
    }
    return *status;
  }
  // Without a class name the source's own class name is used, but it is looked up in the
  // destination's schema, which may differ from the source's.
  ClassTable* cls = ClassByName(destination, className != nullptr ? className
                                                                   : source->cls->name);
  int result = ozmStSUCCESS;
  if (cls == nullptr) {
    result = ozmStBAD_CLASS;
  } else if (source->state == ozmStateOPEN && destination->state == ozmStateOPEN) {
    ozmiCopyObj(source, destination, cls, name, modifier, 0, &result);
  } else if (cls == ozmiGlobals.classWild) {
    // The source names the files of every child class of its parent's class.
    const ozmiObject* parent = source->parent;
    // The class rule picks the directory that the child paths start from: the parent's path, the
    // grandparent's path, or else the directory part of the source's own path. If the rule names
    // an ancestor that is missing or has no path, nothing is copied and an error is counted.
    const int rule = source->cls->relPath;
    std::string base;
    bool haveBase = true;
    if (rule & ozmRelPathPARENT) {
      haveBase = ozmiIsType(parent, ozmiTypeOBJECT) && parent->physPath != nullptr;
      if (haveBase) base = parent->physPath;
    } else if (rule & ozmRelPathGRANDPARENT) {
      const ozmiObject* grand = ozmiIsType(parent, ozmiTypeOBJECT) ? parent->parent : nullptr;
      haveBase = ozmiIsType(grand, ozmiTypeOBJECT) && grand->physPath != nullptr;
      if (haveBase) base = grand->physPath;
    } else if (source->physPath != nullptr) {
      char dir[ZV_PATH_MAX];
      ozmSplitPath(source->physPath, dir, nullptr);
      base = dir;
    }
    if (!haveBase) {
      result = ozmStBAD_SOURCE;
      ++ozmiCopies.errors;
    } else if (ozmiIsType(parent, ozmiTypeOBJECT) && parent->cls != nullptr) {
      // The source record is reused to stand for each child class in turn, so its class, path and
      // type are saved here and put back after the loop. The path needs a real copy because
      // SetText replaces the text in the record.
      ClassTable* savedClass = source->cls;
      char* savedPath = kzStringDup(source->physPath);
      const int savedType = source->physType;
      for (ClassList* e = parent->cls->children; e != nullptr; e = e->next) {
        ClassTable* child = e->target;
        // A copySwitch of 1 leaves out composite child classes; other values take every class in
        // the list.
        if (child == nullptr || (copySwitch == 1 && child->objType == ozmTypeCOMPOSITE)) continue;
        source->cls = child;
        ozmi::SetText(&source->physPath, ozmJoinPath(base.c_str(), child->defSubdir, source->name,
                                                     source->modifier, 0));
        source->physType = child->physType;
        // The outcome isn't tested here: one failing class doesn't stop the others, and failures
        // show up in the ozmiCopies counters read at the end.
        ozmiCopyRef(source, destination, 0);
      }
      source->cls = savedClass;
      source->physType = savedType;
      // The path still belongs to the last child class; it is freed before the saved copy takes
      // its place, and the record owns that copy from then on.
      qStringFree(source->physPath);
      source->physPath = savedPath;
    }
  } else {
    // The class is restored after the call, so ozmiCopyRef may change it while it works.
    ClassTable* savedClass = source->cls;
    ozmiCopyRef(source, destination, 0);
    source->cls = savedClass;
  }
  ReleaseTemporary(source);
  ReleaseTemporary(destination);
  // Success needs at least one copy and no error at all: 3 copies with 1 error fail, and so does a
  // run that found nothing to copy. A full disk is reported ahead of the general ozmStNO_COPY.
  if (result == ozmStSUCCESS && ozmiCopies.errors == 0 && ozmiCopies.copies > 0) {
    *status = ozmStSUCCESS;
  } else {
    *status = ozmiCopies.diskFull ? ozmStDISK_FULL : ozmStNO_COPY;
  }
  return *status;
}

// ---- Find ----

namespace {

ozmiObject* FindByName(int mode, ozmiObject* obj, const char* className, const char* path,
                       const char* name, const char* modifier, int version, int* status) {
  // The object is checked before its schema is used to look up the class. A name without a class
  // passes a null class on to ozmFindObj.
  if (!Valid(obj, status)) return nullptr;
  return ozmFindObj(mode, obj, ClassByName(obj, className), path, name, modifier, version,
                    status);
}

}  // namespace

ozmiObject* ozmFindFirst(ozmiObject* obj, const char* className, const char* namePattern,
                         const char* modifierPattern, int version, int* status) {
  // Starts a walk: obj is the parent whose children are searched. To go on, pass the object found
  // here to ozmFindNext with the same patterns.
  return FindByName(ozmFindCHILDREN, obj, className, "*", namePattern, modifierPattern, version,
                    status);
}

ozmiObject* ozmFindNext(ozmiObject* obj, const char* className, const char* namePattern,
                        const char* modifierPattern, int version, int* status) {
  // Here obj is the previous match and not the parent, since the search runs over its siblings;
  // the class name is again looked up in that object's schema.
  return FindByName(ozmFindSIBLINGS, obj, className, "*", namePattern, modifierPattern, version,
                    status);
}

ozmiObject* ozmFindFirstInLib(ozmiObject* obj, const char* className, const char* libPattern,
                              int version, int* status) {
  // Matches by the path pattern alone, leaving name and modifier open; ozmFindFirst does it the
  // other way round.
  return FindByName(ozmFindCHILDREN, obj, className, libPattern, "*", "*", version, status);
}

ozmiObject* ozmFindNextInLib(ozmiObject* obj, const char* className, const char* libPattern,
                             int version, int* status) {
  return FindByName(ozmFindSIBLINGS, obj, className, libPattern, "*", "*", version, status);
}

ozmiObject* ozmFindFirstOfClass(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                                const char* modifierPattern, int version, int* status) {
  if (!Valid(obj, status)) return nullptr;
  // Takes the class record directly, with no lookup by name, and adds ozmFindNOTOPEN, which the
  // searches by class name don't pass.
  return ozmFindObj(ozmFindCHILDREN | ozmFindNOTOPEN, obj, cls, "*", namePattern,
                    modifierPattern, version, status);
}

ozmiObject* ozmFindNextOfClass(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                               const char* modifierPattern, int version, int* status) {
  if (!Valid(obj, status)) return nullptr;
  return ozmFindObj(ozmFindSIBLINGS | ozmFindNOTOPEN, obj, cls, "*", namePattern,
                    modifierPattern, version, status);
}

ozmiObject* ozmFindFirstFiltered(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? ozmiFindFiltered(ozmFindCHILDREN, obj, status) : nullptr;
}

ozmiObject* ozmFindNextFiltered(ozmiObject* obj, int* status) {
  return Valid(obj, status) ? ozmiFindFiltered(ozmFindSIBLINGS, obj, status) : nullptr;
}

// ---- Small operations ----

void ozmiClearObjInfo(ozmObjInfo* info) {
  if (info != nullptr) *info = ozmObjInfo{};
}

void ozmiCopyObjInfo(ozmObjInfo* to, const ozmObjInfo* from) {
  if (to != nullptr && from != nullptr && to != from) *to = *from;
}

int ozmiTestViewFlag(ozmiObject* obj, uint32_t bits) {
  if (!ozmiIsType(obj, ozmiTypeOBJECT) || obj->curView == nullptr) return 0;
  // True when any of the given bits is set, not only when all are: view flags 0x5 tested with 0x6
  // share 0x4 and give 1.
  return (obj->curView->flags & bits) ? 1 : 0;
}

// ---- Master and database ----

int ozmCloseMaster(MasterTable* master, int facId, const char* facVersionPattern) {
  // A master is shared by its users: this call removes the matching user entries and frees the
  // master only when none are left. Success therefore doesn't tell whether the master still
  // exists, and the caller should drop its pointer.
  if (ozmiCheckHandle(master, ozmiTypeMASTER) != ozmStSUCCESS) return ozmStFAILURE;
  if (ozmiRemoveUserInfo(master, facId, facVersionPattern) != ozmStSUCCESS) return ozmStFAILURE;
  if (master->users != nullptr) return ozmStSUCCESS;
  ozmiFreeMaster(master);
  // When the last master has gone, the process-wide state is reset as well. This must follow the
  // free, since the list is empty only then.
  if (ozmiGlobals.firstMaster == nullptr) ozmiResetGlobals();
  return ozmStSUCCESS;
}

int ozmSetDbLockMode(DatabaseTable* database, int lockMode) {
  if (ozmiCheckHandle(database, ozmiTypeDATABASE) != ozmStSUCCESS) return ozmStFAILURE;
  // Both ends of the range are allowed; a value outside it is refused and the old mode stays in
  // force.
  if (lockMode < ozmLockModeNONE || lockMode > ozmLockModeALL) return ozmStFAILURE;
  database->lockMode = lockMode;
  return ozmStSUCCESS;
}

int ozmGetDbLockMode(DatabaseTable* database) {
  // There is no status here, so an invalid database can't be told from a stored mode of 0.
  if (ozmiCheckHandle(database, ozmiTypeDATABASE) != ozmStSUCCESS) return 0;
  return database->lockMode;
}
