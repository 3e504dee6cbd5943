// Masters and what hangs directly off them: databases, schemas, storage
// managers, symbols, definition-file records and registered users; the
// system-class binding and the release of a whole master.
//
// Constructors are found-or-created: an existing record of that name comes
// back with status 14, a new one is appended with status 0. Names compare
// ignoring case, except those of masters, symbols and definition files.
#pragma once

#include "storage/core/records.h"

LINTARA_C_BEGIN

// ---- Masters ----
MasterTable* ozmiNewMaster(const char* name, int* status);
MasterTable* ozmiFindMaster(const char* name);
// Releases the master with all it owns, its object tree with force; the main
// or current master moves on as needed.
void ozmiFreeMaster(MasterTable* master);
// Binds the system schema and classes from the master, which becomes the main
// master (and the current one when none is). A master without the database
// "System" is released and null is returned.
MasterTable* ozmiBindSystemClasses(MasterTable* master);
// Makes the master of that name (exact) current: 0, or 12 when none.
int ozmSetCurMaster(const char* name);

// ---- Databases ----
DatabaseTable* ozmiNewDatabase(MasterTable* master, const char* name, int* status);
DatabaseTable* ozmiFindDatabase(MasterTable* master, const char* name);
// The database whose schema has that name (exact).
DatabaseTable* ozmiFindDatabaseBySchema(MasterTable* master, const char* schemaName);
// The schema of the database of that name, over all masters.
SchemaTable* ozmiFindDatabaseSchema(const char* databaseName);
void ozmiFreeDatabase(MasterTable* master, DatabaseTable* database);

// ---- Schemas ----
SchemaTable* ozmiNewSchema(MasterTable* master, const char* name, int* status);
SchemaTable* ozmiFindSchema(MasterTable* master, const char* name);
SchemaTable* ozmiFindCurSchema(const char* name);  // in the current master
// The schema, over all databases of all masters, whose class list holds the class.
SchemaTable* ozmiFindClassSchema(const ClassTable* cls);
// 49 no class, 12 no schema, 13 not listed, 0 removed.
int ozmiSchemaRemoveClass(SchemaTable* schema, ClassTable* cls);
// The class listed after cls (the first for null); null at the end.
ClassTable* ozmiSchemaNextClass(SchemaTable* schema, const ClassTable* cls);
void ozmiFreeSchema(MasterTable* master, SchemaTable* schema);

// ---- Storage managers ----
StorMgrTable* ozmiNewStorMgr(MasterTable* master, const char* name, int kind, int* status);
StorMgrTable* ozmiFindStorMgr(MasterTable* master, const char* name);
void ozmiFreeStorMgr(MasterTable* master, StorMgrTable* storMgr);

// ---- Symbols (exact names) ----
SymbolTable* ozmiNewSymbol(MasterTable* master, const char* name, const char* value, int* status);
SymbolTable* ozmiFindSymbol(MasterTable* master, const char* name);
const char* ozmiSymbolValue(MasterTable* master, const char* name);

// ---- Definition files (exact paths) ----
// Null when the master is null or the path is already listed.
FileSpec* ozmiNewFileSpec(MasterTable* master, const char* path, const char* versionText,
                          int version, int timeStamp);
FileSpec* ozmiFindFileSpec(MasterTable* master, const char* path);

// ---- Users ----
// 20 for a facility id below 0 or a facility version that is null, empty or
// longer than 12 characters; 14 when such a user exists; 12 without master;
// 0 appended with this process's identity.
int ozmiNewUserInfo(MasterTable* master, int facId, const char* facVersion, const char* path);
UserInfo* ozmiFindUserInfo(MasterTable* master, int facId, const char* facVersion,
                           const char* path);
// Removes every user whose facility id is facId (any for -1) and whose
// facility version the pattern matches: 0 when any went, else 12.
int ozmiRemoveUserInfo(MasterTable* master, int facId, const char* pattern);
// 1 when the first matching user is the master's only user.
int ozmiUserInfoIsOnly(MasterTable* master, int facId, const char* pattern);
void ozmiFreeUserInfo(UserInfo* user);

// ---- Master fields (invalid master: null or -1) ----
int ozmMasterGetAppData(MasterTable* master);
const char* ozmMasterGetUserId(MasterTable* master);
int ozmMasterGetPid(MasterTable* master);
const char* ozmMasterGetHost(MasterTable* master);
int ozmMasterGetHostId(MasterTable* master);
int ozmMasterGetFacId(MasterTable* master);
const char* ozmMasterGetFacVer(MasterTable* master);
ozmiObject* ozmMasterGetRootObj(MasterTable* master);

LINTARA_C_END
