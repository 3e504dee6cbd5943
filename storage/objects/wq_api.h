// The object-context interface: the public layer over the object routines.
// Every operation that takes a record runs the handle check first and answers
// its status (20 not initialised, 74 invalid) without touching the record.
// Texts come in a static buffer per getter, valid until its next call,
// unless a comment says they are allocated for the caller.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

#define OZM_INFO_NAME 32
#define OZM_INFO_TEXT 254

// Snapshot of an object, one static record filled by ozmGetObjInfo.
typedef struct ozmObjInfo {
  SchemaTable* schema;
  ClassTable* cls;
  ozmiObject* object;
  char name[OZM_INFO_NAME + 1];
  char modifier[OZM_INFO_TEXT + 1];
  int32_t version;
  int32_t objType;
  int32_t physType;
  char origPath[OZM_INFO_TEXT + 1];
  char physPath[OZM_INFO_TEXT + 1];
  uint32_t openMode;
  int32_t locked;      // it holds a lock, or its file's lock file exists
  int32_t lockedByMe;  // it holds the lock
  int32_t timeStamp;
  ozmiObject* parent;
  int32_t exists;  // either existence flag
  void* smObjId;
} ozmObjInfo;

// Full information, allocated for the caller (tag "ObjFullInfo"); released
// with ozmFreeObjFullInfo, which frees its three texts too.
typedef struct ObjFullInfo {
  int32_t exists;  // the file's or the storage manager's
  DatabaseTable* database;
  SchemaTable* schema;
  char* name;
  char* modifier;
  int32_t version;
  ClassTable* cls;
  int32_t objType;
  int32_t physType;
  char* physPath;
  ozmiObject* object;
  ozmiObject* parent;
  uint32_t openMode;
  int32_t fileExists;
  int32_t locked;
  int32_t lockedByMe;
  int32_t timeStamp;
  void* smObjId;
  int32_t smExists;
  int32_t smLocked;
  int32_t smLockedByMe;
  int32_t smTimeStamp;
  int32_t smTimeStamp2;
  int32_t spare1;
  int32_t spare2;
} ObjFullInfo;

LINTARA_C_BEGIN

// ---- Snapshots and selector access ----
ozmObjInfo* ozmGetObjInfo(ozmiObject* obj);
ObjFullInfo* ozmGetObjFullInfo(ozmiObject* obj);
void ozmFreeObjFullInfo(ObjFullInfo* info);
// A field by selector (texts as kzMemAlloc copies the caller frees with
// kzMemFree; a missing text gives 0): 1 the object, 2 name, 3 modifier, 4
// version, 5 physical type, 6 state, 7 physical path, 9 lock file exists, 10
// time, 11 parent, 12 class, 13 class object type, 14 to 16 the class's
// default name, modifier and subdirectory, 17 file size; 0 gives 0; any
// other 0 with status 12.
intptr_t ozmObjGetValue(ozmiObject* obj, int selector, int* status);

// ---- Getters ----
const char* ozmGetObjName(ozmiObject* obj, int* status);
const char* ozmGetObjModifier(ozmiObject* obj, int* status);
int ozmGetObjVersion(ozmiObject* obj, int* status);
int ozmGetObjPhysType(ozmiObject* obj, int* status);
int ozmGetObjState(ozmiObject* obj, int* status);  // 1 for an invalid object
const char* ozmGetObjPath(ozmiObject* obj, int* status);
uint32_t ozmGetObjMode(ozmiObject* obj, int* status);
int ozmGetObjOpenStatus(ozmiObject* obj, int* status);  // 12 for an invalid object
// ozmModeLOCK when the lock file of its path exists, else ozmModeUNLOCK.
uint32_t ozmGetObjLockMode(ozmiObject* obj, int* status);
int32_t ozmGetObjTime(ozmiObject* obj, int* status);
// The next time query reads the file again.
int ozmResetObjTime(ozmiObject* obj);
ozmiObject* ozmGetObjParent(ozmiObject* obj, int* status);
DatabaseTable* ozmGetObjDatabase(ozmiObject* obj, int* status);
const char* ozmGetObjDatabaseName(ozmiObject* obj, int* status);
SchemaTable* ozmGetObjSchema(ozmiObject* obj, int* status);
const char* ozmGetObjSchemaName(ozmiObject* obj, int* status);
ClassTable* ozmGetObjClass(ozmiObject* obj, int* status);
const char* ozmGetObjClassName(ozmiObject* obj, int* status);
int ozmGetObjClassType(ozmiObject* obj, int* status);
// The type code of any live record.
int ozmGetRecordType(const void* record, int* status);
const char* ozmGetObjDefName(ozmiObject* obj, int* status);
const char* ozmGetObjDefModifier(ozmiObject* obj, int* status);
const char* ozmGetObjDefSubdir(ozmiObject* obj, int* status);
int32_t ozmGetObjFileSize(ozmiObject* obj, int* status);
int ozmObjIsMegaMember(ozmiObject* obj);
int ozmObjIsWritable(ozmiObject* obj);
int ozmObjIsReadOnly(ozmiObject* obj);
// User data: 22 for an invalid object.
void* ozmGetUserData(ozmiObject* obj, int* status);
int ozmSetUserData(ozmiObject* obj, void* value);
int ozmIsObjOpen(ozmiObject* obj);

// ---- Navigation ----
ozmiObject* ozmNextSibling(ozmiObject* obj, int* status);
ozmiObject* ozmPrevSibling(ozmiObject* obj, int* status);
ozmiObject* ozmFirstChild(ozmiObject* obj, int* status);
ozmiObject* ozmLastChild(ozmiObject* obj, int* status);

// ---- Open, create, close ----
// The object a reference names, opened in the mode: 53 with an object
// already linked; 13 a missing object without ozmModeCREATE; 56 its parent
// is not open; null with the status otherwise.
ozmiObject* ozmOpenByRef(const char* reference, uint32_t mode, int* status);
ozmiObject* ozmOpenByRefFrom(ozmiObject* start, const char* reference, uint32_t mode,
                             int* status);
// A new child of the class under an open parent, at the path its class
// gives (or the path given), opened in the mode; null when it stays unlinked,
// and with 80 when that path is longer than ZV_PATH_LONGEST characters.
ozmiObject* ozmOpenChild(ozmiObject* parent, const char* className, const char* name,
                         const char* modifier, int version, uint32_t mode, int* status);
ozmiObject* ozmOpenChildPath(ozmiObject* parent, const char* className, const char* path,
                             const char* name, const char* modifier, int version, uint32_t mode,
                             int* status);
int ozmReopenObj(ozmiObject* obj, uint32_t mode);
int ozmReopenObjModes(ozmiObject* obj, uint32_t closeFlags, uint32_t mode);
int ozmCloseObj(ozmiObject* obj, uint32_t closeFlags);
// Closes the object's file only: 12 without open file.
int ozmCloseHandle(ozmiObject* obj, uint32_t closeFlags);
// The object's open handle; switch 1 then closes the object keeping the
// handle open for the caller, otherwise it is reopened without the handle.
void* ozmDetachHandle(ozmiObject* obj, int detach, int* status);
// Copies the source's files (or every child class's files for
// ozmClassWILD) to the destination: 0 when something was copied without
// error, else 34; temporary (new) records are released.
int ozmCopyObjects(ozmiObject* source, ozmiObject* destination, const char* className,
                   const char* name, const char* modifier, int copySwitch, int* status);
// 1 when the object the reference names exists.
int ozmRefExists(const char* reference);

// ---- Find ----
ozmiObject* ozmFindFirst(ozmiObject* obj, const char* className, const char* namePattern,
                         const char* modifierPattern, int version, int* status);
ozmiObject* ozmFindNext(ozmiObject* obj, const char* className, const char* namePattern,
                        const char* modifierPattern, int version, int* status);
ozmiObject* ozmFindFirstInLib(ozmiObject* obj, const char* className, const char* libPattern,
                              int version, int* status);
ozmiObject* ozmFindNextInLib(ozmiObject* obj, const char* className, const char* libPattern,
                             int version, int* status);
ozmiObject* ozmFindFirstOfClass(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                                const char* modifierPattern, int version, int* status);
ozmiObject* ozmFindNextOfClass(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                               const char* modifierPattern, int version, int* status);
ozmiObject* ozmFindFirstFiltered(ozmiObject* obj, int* status);
ozmiObject* ozmFindNextFiltered(ozmiObject* obj, int* status);

// ---- Small operations ----
void ozmiClearObjInfo(ozmObjInfo* info);
// Field by field; the texts by value.
void ozmiCopyObjInfo(ozmObjInfo* to, const ozmObjInfo* from);
// 1 when any of the bits is set in the flag word of the object's current view.
int ozmiTestViewFlag(ozmiObject* obj, uint32_t bits);

// ---- Master and database ----
// Removes the facility's users; the master goes with its last user: 12 for
// an invalid master or no matching user.
int ozmCloseMaster(MasterTable* master, int facId, const char* facVersionPattern);
int ozmSetDbLockMode(DatabaseTable* database, int lockMode);
int ozmGetDbLockMode(DatabaseTable* database);

LINTARA_C_END
