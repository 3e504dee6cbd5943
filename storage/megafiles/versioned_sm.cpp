// Storage managers: binding to databases, policies, the hooks the object
// routines call and the accessors of SmData.
//
// A manager's status is kept in the object's SmData as it came (above 106
// stored as 12); callers see 84 for any failure of the manager and 72 when
// the object's database has none.
#include <cstring>
#include <span>
#include <string>

#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/object_open.h"
#include "storage/objects/objects.h"
#include "storage/views/startup.h"

// Binds databases to storage managers and routes object operations to the manager found through
// the object's database. A hook starts with Begin, which records the operation and finds the
// manager; it then branches on the manager's kind and ends in Outcome, which stores the status and
// reduces it for the caller. Policy words decide whether a fetch is wanted: ozmiSmRefresh marks
// what the manager holds, and ozmiSmNeedsFetch depends on that mark. The two information hooks
// answer through the process-wide records defined here, so read them before the next such call.
// The accessors reach SmData through Data.
ozmObjInfo ozmiSmObjInfoRec;
LockRecord ozmiSmLockInfoRec;

namespace {

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }
bool IsDatabase(const void* record) { return ozmiKindOf(record) == ozmiKindDATABASE; }

MasterTable* CurrentMaster() {
  return ozmiGlobals.curMaster != nullptr ? ozmiGlobals.curMaster : ozmiGlobals.mainMaster;
}

// Checks the record kind before reading storMgr, so a database pointer to some other kind of
// record counts as no manager. The object itself must not be null.
StorMgrTable* ManagerOf(const ozmiObject* obj) {
  return obj->database != nullptr && IsDatabase(obj->database) ? obj->database->storMgr : nullptr;
}

ClassList* EntryOf(SchemaTable* schema, const ClassTable* cls) {
  if (schema == nullptr) return nullptr;
  for (ClassList* e = schema->classes; e != nullptr; e = e->next)
    if (e->target == cls) return e;
  return nullptr;
}

// Stores the manager's status and answers what the caller sees.
int Outcome(SmData* sm, int status) {
  // A manager status of 130, for example, is kept as 12 while the caller gets 84; a status of 20
  // is kept as 20, and the caller still gets 84.
  if (sm != nullptr) sm->smStatus = status > ozmStCHECKED_OUT ? ozmStFAILURE : status;
  return status == ozmStSUCCESS ? ozmStSUCCESS : ozmStSTORMGR;
}

// The object's SmData with the operation recorded; null (status 12, or 72
// without manager) when the hook cannot run.
SmData* Begin(ozmiObject* obj, int operation, StorMgrTable** manager, int* status) {
  *manager = nullptr;
  if (!IsObject(obj) || obj->smData == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  SmData* sm = obj->smData;
  // Recorded before the manager is looked up, so SmData names the attempted operation even when
  // the hook ends with 72.
  sm->operation = operation;
  *manager = ManagerOf(obj);
  if (*manager == nullptr) {
    sm->smStatus = ozmStBAD_STORMGR;
    *status = ozmStBAD_STORMGR;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  return sm;
}

bool IsFileOrPseudo(const ozmiObject* obj) {
  return obj->physType == ozmPhysTypeFILE || obj->physType == ozmPhysTypePSEUDO;
}

// The lock record the manager of a bound object keeps for it.
const LockRecord* SmLockRecord(ozmiObject* obj) {
  // ozmiHasSm must come first: it creates missing SmData, without which ozmiSmLockInfo would stop
  // with 12. The pointer handed back is the shared record, which the next lock query overwrites.
  if (!ozmiHasSm(obj)) return nullptr;
  return ozmiSmLockInfo(obj) == ozmStSUCCESS ? &ozmiSmLockInfoRec : nullptr;
}

// The full lock information carries the record of an object's manager, when
// it has one: installed when the library is loaded.
[[maybe_unused]] const bool g_smLockRecordInstalled = [] {
  ozmiSmLockRecord = SmLockRecord;
  return true;
}();

}  // namespace

// ---- Managers ----

int ozmSmInit(const char* managerName, const char* databaseName, const char* workspace) {
  if (ozmTraceMask > 1)
    ozmTrace("Initializing storage manager: %s for database: %s, \nworkspace: %s...",
             managerName ? managerName : "", databaseName ? databaseName : "",
             workspace ? workspace : "");
  MasterTable* master = CurrentMaster();
  // The name is looked up in the current master, or the main one when none is current. Without a
  // master or a name the lookup is skipped and the result is 72.
  StorMgrTable* manager = master != nullptr && managerName != nullptr
                              ? ozmiFindStorMgr(master, managerName)
                              : nullptr;
  if (manager == nullptr) {
    if (ozmTraceMask > 1) ozmTrace("\nStorage manager not defined. Initialization failed!\n");
    return ozmStBAD_STORMGR;
  }
  DatabaseTable* database = databaseName != nullptr ? ozmiFindDatabase(master, databaseName) : nullptr;
  if (database == nullptr) {
    ozmTrace("\nDatabase not defined. Initialization failed!\n");
    return ozmStBAD_DATABASE;
  }
  // Remembered because the new binding is made before the workspace is tried; a refusal by
  // ozmfInit puts this one back.
  StorMgrTable* previous = database->storMgr;
  database->storMgr = manager;
  // The workspace belongs to the manager record, not to the database, so databases bound to the
  // same manager share the text set last.
  ozmi::SetText(&manager->text, workspace);
  if (manager->kind == ozmSmBRISEL && ozmfInit(workspace) != ozmStSUCCESS) {
    database->storMgr = previous;
    return ozmStFAILURE;
  }
  // Class entries tied to a different manager lose that tie, and ozmiHasSm then answers 0 for
  // objects that resolve to them. Entries without a manager stay without one: binding a database
  // does not enrol its classes.
  if (database->schema != nullptr)
    for (ClassList* e = database->schema->classes; e != nullptr; e = e->next)
      if (e->storMgr != nullptr && e->storMgr != manager) e->storMgr = nullptr;
  if (ozmTraceMask > 1) ozmTrace("Done.\n");
  return ozmStSUCCESS;
}

int ozmSmExit(DatabaseTable* database) {
  if (!IsDatabase(database)) return ozmStBAD_HANDLE;
  StorMgrTable* manager = database->storMgr;
  if (manager == nullptr) return ozmStBAD_DATABASE;
  if (ozmTraceMask > 1) ozmTrace("Exiting storage manager...\n");
  // Nothing here clears database->storMgr, so this function does not itself undo the binding.
  const int status = manager->kind == ozmSmBRISEL ? ozmfExit(ozmStSUCCESS) : ozmStFAILURE;
  if (ozmTraceMask > 1) ozmTrace("Done.\n");
  return status;
}

int ozmSmInfo(DatabaseTable* database, char* kindName, char* workspace) {
  if (!IsDatabase(database)) return ozmStBAD_HANDLE;
  StorMgrTable* manager = database->storMgr;
  if (manager == nullptr) return ozmStBAD_DATABASE;
  if (workspace != nullptr) {
    const char* text = manager->text != nullptr ? manager->text : "";
    // strncpy pads with zeros up to the given length, so the buffer must really hold ZV_PATH_MAX
    // bytes even for a short text. It adds no terminator when it truncates, hence the next line.
    std::strncpy(workspace, text, ZV_PATH_MAX - 1);
    workspace[ZV_PATH_MAX - 1] = '\0';
  }
  static const char* const kNames[] = {"None", "Calvane", "Brisel"};
  // Guards the index into kNames. The workspace has already been copied by now, so a caller who
  // gets 72 still has it.
  if (manager->kind < ozmSmNONE || manager->kind > ozmSmBRISEL) return ozmStBAD_STORMGR;
  if (kindName != nullptr) std::strcpy(kindName, kNames[manager->kind]);
  return ozmStSUCCESS;
}

// ---- Policies and tests ----

uint32_t ozmiSmPolicy(DatabaseTable* database, ClassTable* cls) {
  if (!IsDatabase(database) || !IsClass(cls) || database->storMgr == nullptr) return 0;
  // The search runs from the widest to the least specific source: override, the database's own
  // schema, the system schema, then the manager's word. The first one that is set wins.
  if (ozmiPolicyOverride != ozmiDEFAULT_POLICY && ozmiPolicyOverride != 0)
    return ozmiPolicyOverride;
  // An entry whose policy is unset does not end the search, so a later entry for the same class
  // can still supply one. The system schema lookup below looks only at its first match.
  if (database->schema != nullptr)
    for (ClassList* e = database->schema->classes; e != nullptr; e = e->next)
      if (e->target == cls && e->policy != ozmiDEFAULT_POLICY) return e->policy;
  if (ClassList* e = EntryOf(ozmiGlobals.systemSchema, cls);
      e != nullptr && e->policy != ozmiDEFAULT_POLICY)
    return e->policy;
  const uint32_t own = database->storMgr->policy;
  // The fallback 0x101 joins 0x100 and 0x1, so ozmiSmInUse answers 0 with it for both opening and
  // closing.
  return own == ozmiDEFAULT_POLICY ? ozmSmPolicyUNSET_VALUE : own;
}

int ozmiSmVersionDepth(ClassList* classList, ClassTable* cls) {
  // The first entry for the class settles the answer, even with a depth of 0; the system schema is
  // asked only when the list has no entry.
  for (ClassList* e = classList; e != nullptr; e = e->next)
    if (e->target == cls) return e->versionDepth;
  if (ClassList* e = EntryOf(ozmiGlobals.systemSchema, cls)) return e->versionDepth;
  return 0;
}

uint32_t ozmiSmModePolicy(uint32_t policy, uint32_t mode, int closing) {
  struct Group {
    uint32_t modeBits;
    int shift;
  };
  // Shifting a group's mode bits right gives the policy bits it replaces: 0xF00, 0x3000 and 0xC000
  // for opening, 0x0F and 0xC0 for closing. The same mode bit therefore means something different
  // in each table.
  static const Group kOpen[] = {{0xF00000u, 12}, {0x3000000u, 12}, {0xC000000u, 12}};
  static const Group kClose[] = {{0xF00000u, 20}, {0xC000000u, 20}};
  // The arrays differ in length, so both are wrapped in a span to give the conditional one type.
  for (const Group& g : closing ? std::span<const Group>(kClose) : std::span<const Group>(kOpen)) {
    const uint32_t given = mode & g.modeBits;
    if (given == 0) continue;
    // The whole group is cleared before the given bits go in. Opening with mode 0x400000 turns
    // policy 0x101 into 0x401; closing with mode 0x200000 turns 0x101 into 0x102. Groups without a
    // mode bit keep their policy.
    policy = (policy & ~(g.modeBits >> g.shift)) | (given >> g.shift);
  }
  return policy;
}

uint32_t ozmiSmObjPolicy(ozmiObject* obj) {
  if (!IsObject(obj)) return 0;
  // Only ozmiDEFAULT_POLICY counts as unset here; a stored word of 0 is a real policy and hides
  // the class's.
  if (obj->smData != nullptr && obj->smData->policy != ozmiDEFAULT_POLICY)
    return obj->smData->policy;
  return ozmiSmPolicy(obj->database, obj->cls);
}

int ozmiSmInUse(ozmiObject* obj, uint32_t policy, int closing) {
  if (!IsObject(obj) || obj->smData == nullptr || ManagerOf(obj) == nullptr) return 0;
  return (policy & (closing ? ozmSmPolicyCLOSE_WQONLY : ozmSmPolicyWQONLY)) ? 0 : 1;
}

int ozmiHasSm(ozmiObject* obj) {
  if (!IsObject(obj) || obj->parent == nullptr || ManagerOf(obj) == nullptr) return 0;
  SchemaTable* schema = obj->database->schema;
  // A manager on the database is not enough: the class entry must name one as well.
  ClassList* entry = schema != nullptr ? ozmiFindClassListEntry(schema->classes, obj->cls, 0) : nullptr;
  if (entry == nullptr || entry->storMgr == nullptr) return 0;
  // This test has a side effect: an object that qualifies gets its SmData here, which the hooks
  // need before they can run.
  if (obj->smData == nullptr) ozmiNewSmData(obj);
  return obj->smData != nullptr ? 1 : 0;
}

namespace {

// The fetch rules once the local file is known to exist.
int FetchByPolicy(uint32_t policy, int32_t localTime, int32_t smVersion, uint32_t openMode) {
  // The order of the tests ranks the bits: 0x100 beats 0x200, which beats 0x400, and 0x800 is
  // looked at last. With policy 0x800, a local time of 100 against 120 in the manager fetches,
  // while 120 against 120 does not. With 0x4800, equal times still fetch when the object is opened
  // for writing.
  if (policy & ozmSmPolicyWQONLY) return 0;
  if (policy & ozmSmPolicySMONLY) return 1;
  if ((policy & 0xFF00u) == 0) return 0;
  if (policy & ozmSmPolicySMPREF) return 1;
  if (!(policy & ozmSmPolicyNEWEST)) return 0;
  if (localTime < smVersion) return 1;
  return (openMode & ozmModeWRITE) && (policy & ozmSmPolicyNOCOPY) ? 1 : 0;
}

}  // namespace

int ozmiSmNeedsFetchInfo(DatabaseTable* database, ClassTable* cls, int32_t localTime,
                         int32_t smVersion, uint32_t openMode) {
  // With no object at hand, only the class's policy applies, and the local file is not probed for
  // existence.
  return FetchByPolicy(ozmiSmPolicy(database, cls), localTime, smVersion, openMode);
}

int ozmiSmNeedsFetch(ozmiObject* obj) {
  if (!IsObject(obj) || obj->smData == nullptr || !(obj->flags & ozmFlagSMEXISTS)) return 0;
  const uint32_t policy = ozmiSmObjPolicy(obj);
  // These two policies are settled before the file is looked up, so neither costs a disk access.
  if (policy & ozmSmPolicyWQONLY) return 0;
  if (policy & ozmSmPolicySMONLY) return 1;
  // The flag may be unset although the file exists, so the disk is asked once more and a hit is
  // remembered with its time. If the file is really absent the object is fetched, even when the
  // policy has no opening bits.
  if (!(obj->flags & ozmFlagWQEXISTS)) {
    int st = 0;
    const int32_t time = ozmiFileInfo(obj->physPath, 10, &st);
    if (st == ozmStSUCCESS && time > 0) {
      obj->flags |= ozmFlagWQEXISTS;
      obj->timeStamp = time;
    }
    if (!(obj->flags & ozmFlagWQEXISTS)) return 1;
  }
  // The comparison works because ozmiSmRefresh stores the manager's time stamp in smVersion, to be
  // held against the local modification time.
  return FetchByPolicy(policy, ozmiObjModTime(obj), obj->smData->smVersion, obj->openMode);
}

// ---- Hooks ----

int ozmiSmFetch(ozmiObject* obj) {
  StorMgrTable* manager = nullptr;
  int status = ozmStSUCCESS;
  SmData* sm = Begin(obj, ozmSmOpFETCH, &manager, &status);
  if (sm == nullptr) return status;
  switch (manager->kind) {
    case ozmSmCALVANE:
      status = ozmiVerFetchCopy(obj);  // the open calling this opens the file
      break;
    case ozmSmBRISEL:
      status = IsFileOrPseudo(obj) ? ozmfGetObj(obj) : ozmStSUCCESS;
      break;
    default:
      status = ozmStFAILURE;
      break;
  }
  // An object that is already open is no failure; this must precede Outcome, which would turn the
  // status into 84.
  if (status == ozmStALREADY_OPEN) status = ozmStSUCCESS;
  return Outcome(sm, status);
}

int ozmiSmCheckIn(ozmiObject* obj, uint32_t modeBits) {
  StorMgrTable* manager = nullptr;
  int status = ozmStSUCCESS;
  SmData* sm = Begin(obj, ozmSmOpCHECKIN, &manager, &status);
  if (sm == nullptr) return status;
  // The bits are merged before the manager is called and stay in openMode afterwards, even if the
  // check-in fails.
  obj->openMode |= modeBits;
  switch (manager->kind) {
    case ozmSmCALVANE: {
      void* id = ozmiVerCheckIn(obj, &status);
      // A failed check-in returns null, and the id already held is then kept.
      if (id != nullptr) sm->smObjId = id;
      break;
    }
    case ozmSmBRISEL:
      if (obj->physType == ozmPhysTypeFILE) {
        ozmfPutObj(obj, &status);
      } else {
        status = ozmStSUCCESS;
      }
      break;
    default:
      status = ozmStFAILURE;
      break;
  }
  // A cancelled checkout counts as success, and smStatus records it as such.
  if (status == ozmStCHECKOUT_CANCELED) status = ozmStSUCCESS;
  return Outcome(sm, status);
}

int ozmiSmDelete(ozmiObject* obj) {
  StorMgrTable* manager = nullptr;
  int status = ozmStSUCCESS;
  SmData* sm = Begin(obj, ozmSmOpDELETE, &manager, &status);
  if (sm == nullptr) return status;
  if (manager->kind == ozmSmBRISEL) {
    // For objects that are not files there is nothing to delete, so the hook reports success
    // without calling the manager.
    status = obj->physType == ozmPhysTypeFILE ? ozmfDeleteObj(obj, obj->openMode) : ozmStSUCCESS;
  } else {
    status = ozmStFAILURE;  // versioned files are never deleted through the manager
  }
  return Outcome(sm, status);
}

int ozmiSmObjInfo(ozmiObject* obj) {
  StorMgrTable* manager = nullptr;
  int status = ozmStSUCCESS;
  // Cleared before Begin can fail, so that an early return does not leave another object's data in
  // the shared record. ozmiSmRefresh counts on this.
  ozmiClearObjInfo(&ozmiSmObjInfoRec);
  SmData* sm = Begin(obj, ozmSmOpOBJINFO, &manager, &status);
  if (sm == nullptr) return status;
  switch (manager->kind) {
    case ozmSmCALVANE:
      status = ozmiVerInfo(obj, &ozmiSmObjInfoRec);
      break;
    case ozmSmBRISEL:
      // Other physical types keep the success set by Begin and leave the record cleared, so
      // success alone does not mean the object was found.
      if (!IsFileOrPseudo(obj)) break;
      // The manager's id is used when known; otherwise the object is identified by parent, class,
      // name, modifier and version.
      status = sm->smObjId != nullptr
                   ? ozmfGetObjInfo(sm->smObjId, &ozmiSmObjInfoRec)
                   : ozmfGetObjectInfo(obj->parent, obj->cls, obj->name, obj->modifier,
                                       obj->version, &ozmiSmObjInfoRec);
      break;
    default:
      status = ozmStFAILURE;
      break;
  }
  return Outcome(sm, status);
}

int ozmiSmLockInfo(ozmiObject* obj) {
  StorMgrTable* manager = nullptr;
  int status = ozmStSUCCESS;
  ozmiClearLockRecord(&ozmiSmLockInfoRec);
  SmData* sm = Begin(obj, ozmSmOpLOCKINFO, &manager, &status);
  if (sm == nullptr) return status;
  // For other kinds of manager the record stays cleared and the hook still succeeds.
  if (manager->kind == ozmSmBRISEL) {
    if (sm->smObjId != nullptr) {
      ozmfGetSmLockInfo(sm->smObjId, &ozmiSmLockInfoRec);
    } else {
      ozmfGetObjectLockInfo(obj->parent, obj->cls, obj->name, obj->modifier, obj->version,
                            &ozmiSmLockInfoRec);
    }
  }
  return Outcome(sm, ozmStSUCCESS);
}

int ozmiSmRefresh(ozmiObject* obj) {
  if (!IsObject(obj) || !IsClass(obj->cls) || ManagerOf(obj) == nullptr) return ozmStFAILURE;
  // The status is not needed: the record was cleared first, so its exists field tells whether the
  // manager has the object.
  ozmiSmObjInfo(obj);
  if (ozmiSmObjInfoRec.exists != 1 || obj->smData == nullptr) return ozmStFAILURE;
  obj->flags |= ozmFlagSMEXISTS;
  obj->smData->smObjId = ozmiSmObjInfoRec.smObjId;
  obj->smData->smVersion = ozmiSmObjInfoRec.timeStamp;
  return ozmStSUCCESS;
}

int ozmiSmPush(ozmiObject* obj, uint32_t mode, uint32_t option, int* status) {
  status = ozmi::StatusOut(status);
  StorMgrTable* manager = nullptr;
  SmData* sm = Begin(obj, ozmSmOpPUSH, &manager, status);
  if (sm == nullptr) return 0;
  int count = 0;
  switch (manager->kind) {
    case ozmSmCALVANE:
      count = ozmiVerPush(obj, mode, option, status);
      break;
    case ozmSmBRISEL:
      count = ozmfPushSmObj(obj, mode, option, status);
      break;
    default:
      *status = ozmStFAILURE;
      break;
  }
  *status = Outcome(sm, *status);
  // The count is returned as the manager gave it, even when the status is 84; it is 0 when Begin
  // stopped the hook.
  return count;
}

// ---- SmData accessors ----

namespace {

// The object's SmData with status 0; null with the handle status or 12.
SmData* Data(ozmiObject* obj, int** status) {
  *status = ozmi::StatusOut(*status);
  **status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  // Data takes the address of the accessor's status pointer so that StatusOut can replace it. The
  // handle check must pass before smData is read, because obj may be invalid until then.
  if (**status != ozmStSUCCESS) return nullptr;
  if (obj->smData == nullptr) {
    **status = ozmStFAILURE;
    return nullptr;
  }
  return obj->smData;
}

const char* TextOut(const char* text) {
  // One buffer serves both text getters, so a returned text lasts only until the next call of
  // either. An unset text comes out as an empty string; null means there was no SmData to read.
  static std::string buffer;
  buffer = text != nullptr ? text : "";
  return buffer.c_str();
}

}  // namespace

const char* ozmSmGetText1(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  return sm != nullptr ? TextOut(sm->text1) : nullptr;
}

const char* ozmSmGetText2(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  return sm != nullptr ? TextOut(sm->text2) : nullptr;
}

uint32_t ozmSmGetPolicy(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  // A result of 0 may be a stored policy or a failed lookup; only the status tells them apart.
  return sm != nullptr ? sm->policy : 0;
}

void* ozmSmGetObjId(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  return sm != nullptr ? sm->smObjId : nullptr;
}

int32_t ozmSmGetOperation(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  return sm != nullptr ? sm->operation : 0;
}

int32_t ozmSmGetVersion(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  return sm != nullptr ? sm->smVersion : 0;
}

int32_t ozmSmGetWord(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  return sm != nullptr ? sm->extra : 0;
}

int ozmSmGetStatus(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  // Two results are involved: the return value is the status the last hook stored through Outcome
  // or Begin, while the status argument tells whether SmData could be reached.
  return sm != nullptr ? sm->smStatus : ozmStFAILURE;
}

void ozmSmAddPolicy(ozmiObject* obj, uint32_t bits, int* status) {
  if (SmData* sm = Data(obj, &status)) sm->policy |= bits;
}

void ozmSmSetPolicy(ozmiObject* obj, uint32_t policy, int* status) {
  // Storing ozmiDEFAULT_POLICY hands the decision back to the class, since ozmiSmObjPolicy treats
  // that word as unset.
  if (SmData* sm = Data(obj, &status)) sm->policy = policy;
}

uint32_t ozmSmPolicyStatus(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  return sm != nullptr ? sm->policy : 0;
}

void ozmSmAddOpenPolicy(ozmiObject* obj, uint32_t bits, int* status) {
  // Callers pass opening bits in closing position: 0x4 becomes 0x400. The mask drops the top byte,
  // which has no room after the shift.
  if (SmData* sm = Data(obj, &status)) sm->policy |= (bits & 0xFFFFFFu) << 8;
}

int ozmSmTestOpenPolicy(ozmiObject* obj, uint32_t bits, int* status) {
  SmData* sm = Data(obj, &status);
  if (sm == nullptr) return 0;
  const uint32_t shifted = (bits & 0xFFFFFFu) << 8;
  // Every requested bit must be present: 0x0C asks for 0x400 and 0x800 together. With bits of 0
  // the answer is 1.
  return (sm->policy & shifted) == shifted ? 1 : 0;
}

void ozmSmReplaceOpenPolicy(ozmiObject* obj, uint32_t bits, int* status) {
  SmData* sm = Data(obj, &status);
  if (sm == nullptr) return;
  // The closing byte survives: policy 0x101 with bits 0x2 becomes 0x201.
  sm->policy &= ~0xFF00u;  // the opening policies
  sm->policy |= (bits & 0xFFFFFFu) << 8;
}

uint32_t ozmSmOpenPolicy(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  // Undoes the shift of the setters, so 0x401 gives 0x4. Nothing is masked, so bits above 0xFF00
  // come down too.
  return sm != nullptr ? sm->policy >> 8 : 0;
}

int ozmSmTestPolicy(ozmiObject* obj, uint32_t bits, int* status) {
  SmData* sm = Data(obj, &status);
  // Unlike the opening test, the bits are compared in place, without a shift.
  return sm != nullptr && (sm->policy & bits) == bits ? 1 : 0;
}

void ozmSmReplaceClosePolicy(ozmiObject* obj, uint32_t bits, int* status) {
  SmData* sm = Data(obj, &status);
  if (sm == nullptr) return;
  // The opening bits survive: policy 0x102 with bits 0x1 becomes 0x101.
  sm->policy &= ~0xFFu;
  sm->policy |= bits;
}

uint32_t ozmSmLowPolicy(ozmiObject* obj, int* status) {
  SmData* sm = Data(obj, &status);
  // Keeps 16 bits, so the opening bits come along with the closing ones: 0x80401 gives 0x401.
  return sm != nullptr ? sm->policy & 0xFFFFu : 0;
}

void ozmSmSetText2(ozmiObject* obj, const char* text, int* status) {
  // A text handed out earlier by ozmSmGetText2 does not change, as it is a copy in the buffer of
  // TextOut.
  if (SmData* sm = Data(obj, &status)) ozmi::SetText(&sm->text2, text);
}
