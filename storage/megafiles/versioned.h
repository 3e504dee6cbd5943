// Storage managers bound to databases: start, exit and information, the
// policy words that decide when an object is fetched from its manager, the
// hooks the object routines call, the accessors of an object's SmData, the
// versioned files of the "Calvane" manager and the announcing entry points
// of the "Brisel" manager.
//
// Versions of an object live in a directory beside its file, named after it
// with ".ver": "<dir>\<name>.ver\<letter><number>[.<modifier>]", the letter
// "C" for the current version, "D" for the default one, "B" for both and "V"
// for any other.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"
#include "storage/locks/locks.h"
#include "storage/objects/wq_api.h"

// Policy bits (opening: 0x100 to 0x8000; closing and deleting: 0x1 to 0x80).
#define ozmSmPolicyCLOSE_WQONLY 0x1u
#define ozmSmPolicyCLOSE_SMONLY 0x2u
#define ozmSmPolicyWQONLY 0x100u
#define ozmSmPolicySMONLY 0x200u
#define ozmSmPolicySMPREF 0x400u
#define ozmSmPolicyNEWEST 0x800u
#define ozmSmPolicyNOCOPY 0x4000u
// An unset policy counts as "smWQONLY" for opening and closing.
#define ozmSmPolicyUNSET_VALUE 0x101u

// Operation codes recorded in SmData.
#define ozmSmOpOBJINFO 0x100000
#define ozmSmOpLOCKINFO 0x200000
#define ozmSmOpFETCH 0x400000
#define ozmSmOpCHECKIN 0x800000
#define ozmSmOpPUSH 0x1000000
#define ozmSmOpDELETE 0x2000000

// The highest version number a version file may carry.
#define OZM_MAX_VERSION 16000
// Versions selected by letter: current, default and any.
#define ozmVerCURRENT 0
#define ozmVerDEFAULT 1000
#define ozmVerANY (-1)

LINTARA_C_BEGIN

// ---- Managers ----
// Binds the database to the manager with a copy of the workspace: 0; 72
// unknown manager; 76 unknown database; 12 a "Brisel" manager refused the
// workspace (the binding is undone).
int ozmSmInit(const char* managerName, const char* databaseName, const char* workspace);
// 74 invalid database, 76 no manager; 0 for "Brisel", else 12.
int ozmSmExit(DatabaseTable* database);
// The kind's name ("None", "Calvane", "Brisel"; 16 bytes) and the workspace
// (ZV_PATH_MAX bytes): 0; 74, 76; 72 another kind. Outputs may be null.
int ozmSmInfo(DatabaseTable* database, char* kindName, char* workspace);

// The policy of a class in the database: 0 without database, class or
// manager. The process-wide override (ozmiPolicyOverride) wins unless it is
// unset (0x80000, or 0 before start-up).
uint32_t ozmiSmPolicy(DatabaseTable* database, ClassTable* cls);
// The version depth of the class's entry in the list, else the system
// schema's, else 0.
int ozmiSmVersionDepth(ClassList* classList, ClassTable* cls);
// The policy with an open or close mode's overrides: each group of policy
// bits is replaced when one of its mode bits is present (opening: mode
// 0x100000 to 0x8000000 over 0x100 to 0x8000; closing: 0x100000 to 0x800000
// over 0x1 to 0x8, 0x4000000 and 0x8000000 over 0x40 and 0x80).
uint32_t ozmiSmModePolicy(uint32_t policy, uint32_t mode, int closing);
// The object's policy: the word its SmData holds once an open set it, else
// its class's in its database.
uint32_t ozmiSmObjPolicy(ozmiObject* obj);
// 1 when the object has SmData, its database a manager, and the policy does
// not keep the manager out (0x100 when opening, 0x1 when closing).
int ozmiSmInUse(ozmiObject* obj, uint32_t policy, int closing);
// 1 when the object is served by a manager (it then has its SmData).
int ozmiHasSm(ozmiObject* obj);
// 1 when the object is to be fetched from its manager before it is opened.
int ozmiSmNeedsFetch(ozmiObject* obj);
// The same test over what is known of an object elsewhere.
int ozmiSmNeedsFetchInfo(DatabaseTable* database, ClassTable* cls, int32_t localTime,
                         int32_t smVersion, uint32_t openMode);

// ---- Hooks of the object routines ----
// Each records its operation, answers 72 when the database has no manager
// and 84 when the manager failed (its own status kept in SmData).
int ozmiSmFetch(ozmiObject* obj);
int ozmiSmCheckIn(ozmiObject* obj, uint32_t modeBits);
int ozmiSmDelete(ozmiObject* obj);
// Fills the process-wide ozmiSmObjInfoRec / ozmiSmLockInfoRec.
int ozmiSmObjInfo(ozmiObject* obj);
int ozmiSmLockInfo(ozmiObject* obj);
int ozmiSmRefresh(ozmiObject* obj);
int ozmiSmPush(ozmiObject* obj, uint32_t mode, uint32_t option, int* status);
extern ozmObjInfo ozmiSmObjInfoRec;
extern LockRecord ozmiSmLockInfoRec;

// ---- SmData accessors ----
// Each checks the object (its handle status) and gives 12 for an object
// without SmData; texts come in a process-wide buffer.
const char* ozmSmGetText1(ozmiObject* obj, int* status);
const char* ozmSmGetText2(ozmiObject* obj, int* status);
uint32_t ozmSmGetPolicy(ozmiObject* obj, int* status);
void* ozmSmGetObjId(ozmiObject* obj, int* status);
int32_t ozmSmGetOperation(ozmiObject* obj, int* status);
int32_t ozmSmGetVersion(ozmiObject* obj, int* status);
int32_t ozmSmGetWord(ozmiObject* obj, int* status);
int ozmSmGetStatus(ozmiObject* obj, int* status);
void ozmSmAddPolicy(ozmiObject* obj, uint32_t bits, int* status);
void ozmSmSetPolicy(ozmiObject* obj, uint32_t policy, int* status);
// The policy word, status 0 (0 and 12 without SmData).
uint32_t ozmSmPolicyStatus(ozmiObject* obj, int* status);
// The opening policies: the bits shifted left by 8.
void ozmSmAddOpenPolicy(ozmiObject* obj, uint32_t bits, int* status);
int ozmSmTestOpenPolicy(ozmiObject* obj, uint32_t bits, int* status);
void ozmSmReplaceOpenPolicy(ozmiObject* obj, uint32_t bits, int* status);
uint32_t ozmSmOpenPolicy(ozmiObject* obj, int* status);
// The closing policies: the low byte.
int ozmSmTestPolicy(ozmiObject* obj, uint32_t bits, int* status);
void ozmSmReplaceClosePolicy(ozmiObject* obj, uint32_t bits, int* status);
uint32_t ozmSmLowPolicy(ozmiObject* obj, int* status);
void ozmSmSetText2(ozmiObject* obj, const char* text, int* status);

// ---- Versioned files ----
// The version file's path in a static buffer; null for an empty name or
// directory, a version above 16000, or no file of the letter selected.
const char* ozmiVerPath(const char* name, const char* directory, const char* modifier,
                        int version, int create);
// The number after the letter in the file's base name; -1 for an empty name.
int ozmiVerNumber(const char* path);
// Fetches (or, open for writing, checks out) the version onto the object's
// path, then opens the object unless it is open.
int ozmiVerFetch(ozmiObject* obj);
// The same without the open: the open that fetches opens the file itself.
int ozmiVerFetchCopy(ozmiObject* obj);
// Checks the object's file in as the next version; answers the manager's id
// for it (the object itself), null on failure with the status.
void* ozmiVerCheckIn(ozmiObject* obj, int* status);
int ozmiVerCreate(ozmiObject* obj);
int ozmiVerInfo(ozmiObject* obj, ozmObjInfo* info);
int ozmiVerList(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                const char* modifierPattern, int version, uint32_t mode, int flags, int* status);
int ozmiVerPush(ozmiObject* obj, uint32_t mode, uint32_t option, int* status);

// ---- The "Brisel" manager: entry points that announce themselves ----
int ozmfInit(const char* workspace);
int ozmfExit(int code);
LockRecord* ozmfGetSmLockInfo(void* smObjId, LockRecord* lock);
int ozmfGetObjInfo(void* smObjId, ozmObjInfo* info);
LockRecord* ozmfGetObjectLockInfo(ozmiObject* parent, ClassTable* cls, const char* name,
                                  const char* modifier, int version, LockRecord* lock);
int ozmfGetObjectInfo(ozmiObject* parent, ClassTable* cls, const char* name,
                      const char* modifier, int version, ozmObjInfo* info);
int ozmfGetObj(ozmiObject* obj);
void* ozmfPutObj(ozmiObject* obj, int* status);
int ozmfSetCurVer(void* smObjId, int version);
int ozmfSetDefVer(void* smObjId, int version);
int ozmfPushSmObj(ozmiObject* obj, uint32_t mode, uint32_t option, int* status);
int ozmfDeleteObj(ozmiObject* obj, uint32_t mode);

LINTARA_C_END
