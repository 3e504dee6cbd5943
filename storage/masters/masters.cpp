// Masters, databases, schemas, storage managers, symbols, definition files and
// users; binding the system classes and releasing a master.
#include "storage/masters/masters.h"

#include <cstring>

#include "os/os.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/identity.h"
#include "storage/core/match.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/core/versions.h"
#include "storage/locks/locks.h"
#include "storage/masters/classes.h"
#include "storage/objects/object_open.h"
#include "storage/objects/objects.h"
#include "storage/views/startup_app.h"

namespace {

// Keeps the in-memory lists of masters and of the records hung on them, from creation and look-up
// to release. The found-or-created constructors search their list first and append only when the
// search fails, so a second call with the same name hands back the first record. The master list
// and the main, current and system pointers live in ozmiGlobals; binding fills the system pointers
// from a master's own records, and releasing a database, schema or master clears or moves the
// pointers to it. Releasing a master empties its lists in a fixed order and takes the master off
// the global list last.
bool IsMaster(const void* record) { return ozmiKindOf(record) == ozmiKindMASTER; }

// Found-or-created: the existing record with 14, or a new one from make with 0.
template <class T, class Find, class Make>
T* FoundOrCreated(int* status, Find find, Make make) {
  status = ozmi::StatusOut(status);
  if (T* found = find()) {
    *status = ozmStALREADY_EXISTS;
    return found;
  }
  *status = ozmStSUCCESS;
  // The status is already 0 when make runs, because make has no way to report a failure of its
  // own.
  return make();
}

// The same for a record of a master: 12 and null without a master.
template <class T, class Find, class Make>
T* FoundOrCreatedIn(MasterTable* master, int* status, Find find, Make make) {
  // Tested before find and make are called: the make functions append to the master's lists
  // without checking it again.
  if (!IsMaster(master)) {
    *ozmi::StatusOut(status) = ozmStFAILURE;
    return nullptr;
  }
  return FoundOrCreated<T>(status, find, make);
}

// Frees the four texts and then the record, but touches no list, so a caller that walks
// master->users has to step past the user first.
void FreeUser(UserInfo* user) {
  ozmi::FreeText(&user->host);
  ozmi::FreeText(&user->userId);
  ozmi::FreeText(&user->facVersion);
  ozmi::FreeText(&user->path);
  kzMemFree(user);
}

// The pattern is tested with case mode 0, so letters must agree exactly. For example facId -1 with
// pattern "1*" takes a user with facility id 5 and version "1.2".
bool UserMatches(const UserInfo* user, int facId, const char* pattern) {
  return (facId == -1 || user->facId == facId) && ozmMatch(pattern, user->facVersion, 0);
}

// New users are appended at the tail, so the head is the longest registered user still listed, and
// the field getters below speak for that one. An invalid handle and an empty list both give null.
const UserInfo* FirstUser(MasterTable* master) {
  return ozmiCheckHandle(master, ozmiTypeMASTER) == ozmStSUCCESS ? master->users : nullptr;
}

}  // namespace

// ---- Masters ----

MasterTable* ozmiNewMaster(const char* name, int* status) {
  return FoundOrCreated<MasterTable>(
      status, [&] { return ozmiFindMaster(name); },
      [&] {
        auto* master = ozmiNewRecord<MasterTable>("MasterTable", ozmiKindMASTER);
        // The master owns these copies; ozmiFreeMaster frees both.
        master->name = kzStringDup(name);
        master->version = kzStringDup(ozmCurrentVersion());
        ozmi::AppendDouble(&ozmiGlobals.firstMaster, &ozmiGlobals.lastMaster, master);
        return master;
      });
}

MasterTable* ozmiFindMaster(const char* name) {
  return ozmi::FindIf(ozmiGlobals.firstMaster,
                      [&](MasterTable* m) { return ozmiSameText(m->name, name); });
}

// An unknown name leaves the current master as it was.
int ozmSetCurMaster(const char* name) {
  MasterTable* master = ozmiFindMaster(name);
  if (master == nullptr) return ozmStFAILURE;
  ozmiGlobals.curMaster = master;
  return ozmStSUCCESS;
}

MasterTable* ozmiBindSystemClasses(MasterTable* master) {
  if (!IsMaster(master)) return nullptr;
  DatabaseTable* system = ozmiFindDatabase(master, "System");
  if (system == nullptr) {
    // The master passed in is gone after this, so a caller that gets null back for a valid master
    // must not use its pointer again.
    ozmiFreeMaster(master);
    return nullptr;
  }
  ozmiGlobalState& g = ozmiGlobals;
  // Stored without a check, so schemaNull is null when the master has no schema of that name.
  g.schemaNull = ozmiFindSchema(master, "ozmSchemaNULL");
  g.systemDb = system;
  g.systemSchema = system->schema;
  g.classMasterDb = ozmiFindMasterClass(master, "ozmClassMASTERDB");
  g.classDatabase = ozmiFindMasterClass(master, "ozmClassDATABASE");
  g.classWild = ozmiFindMasterClass(master, "ozmClassWILD");
  g.classClass = ozmiFindMasterClass(master, "ozmClassCLASS");
  g.mainMaster = master;
  // From here on opens and closes take and release lock files.
  ozmiInstallLockHooks();
  return master;
}

// The object tree goes first, while the classes its objects point to still exist. The flat lists
// follow, then the records with their own release functions, and the global list is touched last.
void ozmiFreeMaster(MasterTable* master) {
  if (!IsMaster(master)) return;
  ozmi::FreeText(&master->name);
  ozmi::FreeText(&master->version);
  // The built-in database objects bound at start-up go with their tree, and
  // so does the binding of the application database with its classes.
  if (master->rootObj != nullptr) {
    // Reads the parent of the object, so these tests have to run before ozmiFreeTree. Only direct
    // children of the root object are recognised.
    auto inTree = [&](const ozmiObject* o) { return o != nullptr && o->parent == master->rootObj; };
    if (inTree(ozmiFs.fileSystemRoot)) {
      ozmiFs.fileSystemRoot = nullptr;
      ozmiFs.classDirectory = ozmiFs.classFile = nullptr;
    }
    if (inTree(ozmiFs.genericRoot)) ozmiFs.genericRoot = nullptr;
    // Resets the whole application binding, not just dbObj, so nothing in it can point into the
    // freed tree.
    if (inTree(ozmiApp.dbObj)) ozmiApp = {};
    ozmiFreeTree(master->rootObj);
  }
  master->rootObj = master->rootObj2 = nullptr;

  // The head moves on before the record is freed, so the loop does not read freed memory. The
  // loops over files and users work the same way.
  while (SymbolTable* s = master->firstSymbol) {
    master->firstSymbol = s->next;
    ozmi::FreeText(&s->name);
    ozmi::FreeText(&s->value);
    kzMemFree(s);
  }
  // ozmiNewSymbol appends behind lastSymbol whenever it is set, so it must not outlive the list.
  master->lastSymbol = nullptr;
  while (FileSpec* f = master->files) {
    master->files = f->next;
    ozmi::FreeText(&f->path);
    ozmi::FreeText(&f->versionText);
    kzMemFree(f);
  }
  while (UserInfo* u = master->users) {
    master->users = u->next;
    FreeUser(u);
  }
  ozmiPropFree(master->props);
  // The loops that follow end because each release function takes its record off the list whose
  // tail is tested. Databases go before schemas, since they point to them, and schemas before
  // classes, since their class lists do.
  master->props = nullptr;
  while (master->lastStorMgr != nullptr) ozmiFreeStorMgr(master, master->lastStorMgr);
  while (master->lastDatabase != nullptr) ozmiFreeDatabase(master, master->lastDatabase);
  while (master->lastSchema != nullptr) ozmiFreeSchema(master, master->lastSchema);
  while (master->lastClass != nullptr) ozmiFreeClass(master, master->lastClass);

  ozmiGlobalState& g = ozmiGlobals;
  if (g.mainMaster == master) g.mainMaster = nullptr;
  // Has to come before the unlink, while prev and next still name the neighbours. With masters A,
  // B and C, releasing a current B makes A current; releasing a current A, which has no prev,
  // makes B current; releasing the last one leaves null.
  if (g.curMaster == master) g.curMaster = master->prev ? master->prev : master->next;
  ozmi::UnlinkDouble(&g.firstMaster, &g.lastMaster, master);
  ozmiFreeRecord(master);
}

// ---- Databases ----

DatabaseTable* ozmiNewDatabase(MasterTable* master, const char* name, int* status) {
  return FoundOrCreatedIn<DatabaseTable>(
      master, status, [&] { return ozmiFindDatabase(master, name); },
      [&] {
        auto* db = ozmiNewRecord<DatabaseTable>("DatabaseTable", ozmiKindDATABASE);
        db->name = kzStringDup(name);
        db->master = master;
        ozmi::AppendDouble(&master->firstDatabase, &master->lastDatabase, db);
        return db;
      });
}

// ozmiNewDatabase uses this same look-up, so "SYSTEM" and "System" name one database and the
// second call returns the first record.
DatabaseTable* ozmiFindDatabase(MasterTable* master, const char* name) {
  if (!IsMaster(master)) return nullptr;
  return ozmi::FindIf(master->firstDatabase,
                      [&](DatabaseTable* d) { return ozmiSameTextNoCase(d->name, name); });
}

DatabaseTable* ozmiFindDatabaseBySchema(MasterTable* master, const char* schemaName) {
  if (!IsMaster(master)) return nullptr;
  return ozmi::FindIf(master->firstDatabase, [&](DatabaseTable* d) {
    // A database can exist before a schema is attached to it; such a one is passed over.
    return d->schema != nullptr && ozmiSameText(d->schema->name, schemaName);
  });
}

SchemaTable* ozmiFindDatabaseSchema(const char* databaseName) {
  // The first master that has the database decides. If its schema pointer is null, null is
  // returned and later masters are not tried.
  for (MasterTable* m = ozmiGlobals.firstMaster; m != nullptr; m = m->next)
    if (DatabaseTable* d = ozmiFindDatabase(m, databaseName)) return d->schema;
  return nullptr;
}

// The schema is left alone, because it sits in the master's own list and goes with ozmiFreeSchema.
// Without a valid master the unlink is skipped but the record is still freed, so it must not be on
// a list then.
void ozmiFreeDatabase(MasterTable* master, DatabaseTable* database) {
  if (ozmiKindOf(database) != ozmiKindDATABASE) return;
  if (IsMaster(master)) ozmi::UnlinkDouble(&master->firstDatabase, &master->lastDatabase, database);
  ozmi::FreeText(&database->name);
  ozmiPropFree(database->props);
  if (ozmiGlobals.systemDb == database) ozmiGlobals.systemDb = nullptr;
  ozmiFreeRecord(database);
}

// ---- Schemas ----

SchemaTable* ozmiNewSchema(MasterTable* master, const char* name, int* status) {
  return FoundOrCreatedIn<SchemaTable>(
      master, status, [&] { return ozmiFindSchema(master, name); },
      [&] {
        // A schema gets no pointer back to its master, so ozmiFreeSchema needs the master passed
        // in to unlink it.
        auto* schema = ozmiNewRecord<SchemaTable>("SchemaTable", ozmiKindSCHEMA);
        schema->name = kzStringDup(name);
        ozmi::AppendDouble(&master->firstSchema, &master->lastSchema, schema);
        return schema;
      });
}

SchemaTable* ozmiFindSchema(MasterTable* master, const char* name) {
  if (!IsMaster(master)) return nullptr;
  return ozmi::FindIf(master->firstSchema,
                      [&](SchemaTable* s) { return ozmiSameTextNoCase(s->name, name); });
}

SchemaTable* ozmiFindCurSchema(const char* name) {
  return ozmiFindSchema(ozmiGlobals.curMaster, name);
}

// Goes through the databases, so a schema that no database points to is not found. When several
// schemas list the class, the first in master order and then database order wins.
SchemaTable* ozmiFindClassSchema(const ClassTable* cls) {
  if (cls == nullptr) return nullptr;
  for (MasterTable* m = ozmiGlobals.firstMaster; m != nullptr; m = m->next)
    for (DatabaseTable* d = m->firstDatabase; d != nullptr; d = d->next)
      if (d->schema != nullptr && ozmiFindClassListEntry(d->schema->classes, cls, 1))
        return d->schema;
  return nullptr;
}

// Removes only the list entry; the class itself stays with its master. The class is tested before
// the schema, so a call with both missing gives 49, not 12.
int ozmiSchemaRemoveClass(SchemaTable* schema, ClassTable* cls) {
  if (cls == nullptr) return ozmStBAD_CLASS;
  if (ozmiKindOf(schema) != ozmiKindSCHEMA) return ozmStFAILURE;
  ClassList* entry = ozmiFindClassListEntry(schema->classes, cls, 1);
  if (entry == nullptr) return ozmStNO_OBJECT;
  // ozmiFreeSchema hands a whole list to ozmiFreeClassList, so a single entry has to be cut out of
  // its list before it is passed there.
  ozmi::UnlinkSingle(&schema->classes, entry);
  ozmiFreeClassList(entry);
  return ozmStSUCCESS;
}

// Keeps no state between calls: cls is found again by its address each time. A class that was
// removed from the list in the meantime gives null, just like the end of the list.
ClassTable* ozmiSchemaNextClass(SchemaTable* schema, const ClassTable* cls) {
  if (ozmiKindOf(schema) != ozmiKindSCHEMA) return nullptr;
  const ClassList* e = schema->classes;
  if (cls != nullptr) {
    while (e != nullptr && e->target != cls) e = e->next;
    if (e == nullptr) return nullptr;
    e = e->next;
  }
  return e ? e->target : nullptr;
}

// Database records that point to this schema are not updated here, so release them first, as
// ozmiFreeMaster does.
void ozmiFreeSchema(MasterTable* master, SchemaTable* schema) {
  if (ozmiKindOf(schema) != ozmiKindSCHEMA) return;
  if (IsMaster(master)) ozmi::UnlinkDouble(&master->firstSchema, &master->lastSchema, schema);
  ozmi::FreeText(&schema->name);
  ozmiPropFree(schema->props);
  ozmiFreeClassList(schema->classes);
  if (ozmiGlobals.systemSchema == schema) ozmiGlobals.systemSchema = nullptr;
  if (ozmiGlobals.schemaNull == schema) ozmiGlobals.schemaNull = nullptr;
  ozmiFreeRecord(schema);
}

// ---- Storage managers ----

StorMgrTable* ozmiNewStorMgr(MasterTable* master, const char* name, int kind, int* status) {
  return FoundOrCreatedIn<StorMgrTable>(
      master, status, [&] { return ozmiFindStorMgr(master, name); },
      [&] {
        // Storage managers carry no kind of their own, so ozmiFreeStorMgr cannot test the record
        // and looks for its address in the master's list instead.
        auto* sm = ozmiNewRecord<StorMgrTable>("StorMgrTable", ozmiKindNONE);
        sm->name = kzStringDup(name);
        // Set on a new record only; an existing storage manager keeps its kind whatever the caller
        // asks for.
        sm->kind = kind;
        sm->policy = ozmiDEFAULT_POLICY;
        ozmi::AppendDouble(&master->firstStorMgr, &master->lastStorMgr, sm);
        return sm;
      });
}

StorMgrTable* ozmiFindStorMgr(MasterTable* master, const char* name) {
  if (!IsMaster(master)) return nullptr;
  return ozmi::FindIf(master->firstStorMgr,
                      [&](StorMgrTable* s) { return ozmiSameTextNoCase(s->name, name); });
}

void ozmiFreeStorMgr(MasterTable* master, StorMgrTable* storMgr) {
  if (!IsMaster(master) || storMgr == nullptr) return;
  // Only a storage manager of this master is released.
  if (!ozmi::FindIf(master->firstStorMgr, [&](StorMgrTable* s) { return s == storMgr; })) return;
  ozmi::UnlinkDouble(&master->firstStorMgr, &master->lastStorMgr, storMgr);
  ozmi::FreeText(&storMgr->name);
  ozmi::FreeText(&storMgr->text);
  ozmiPropFree(storMgr->props);
  kzMemFree(storMgr);
}

// ---- Symbols ----

SymbolTable* ozmiNewSymbol(MasterTable* master, const char* name, const char* value,
                           int* status) {
  status = ozmi::StatusOut(status);
  // A null name is refused here because FoundOrCreatedIn tests only the master.
  if (!IsMaster(master) || name == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // An existing symbol comes back with its old value; the value argument is used only for a new
  // one.
  return FoundOrCreated<SymbolTable>(
      status, [&] { return ozmiFindSymbol(master, name); },
      [&] {
        auto* symbol = ozmiNewRecord<SymbolTable>("SymbolTable", ozmiKindNONE);
        symbol->name = kzStringDup(name);
        symbol->value = kzStringDup(value);
        // Symbols are linked in one direction, so the tail pointer is what makes appending
        // possible without a walk.
        if (master->lastSymbol != nullptr) {
          master->lastSymbol->next = symbol;
        } else {
          master->firstSymbol = symbol;
        }
        master->lastSymbol = symbol;
        return symbol;
      });
}

SymbolTable* ozmiFindSymbol(MasterTable* master, const char* name) {
  if (!IsMaster(master)) return nullptr;
  return ozmi::FindIf(master->firstSymbol,
                      [&](SymbolTable* s) { return ozmiSameText(s->name, name); });
}

// The text belongs to the symbol and lasts until the master is released; the caller must not free
// it.
const char* ozmiSymbolValue(MasterTable* master, const char* name) {
  const SymbolTable* symbol = ozmiFindSymbol(master, name);
  return symbol ? symbol->value : nullptr;
}

// ---- Definition files ----

FileSpec* ozmiNewFileSpec(MasterTable* master, const char* path, const char* versionText,
                          int version, int timeStamp) {
  if (!IsMaster(master) || ozmiFindFileSpec(master, path) != nullptr) return nullptr;
  auto* spec = ozmiNewRecord<FileSpec>("FileSpec", ozmiKindNONE);
  spec->path = kzStringDup(path);
  spec->versionText = kzStringDup(versionText);
  spec->version = version;
  spec->timeStamp = timeStamp;
  ozmi::AppendTail(&master->files, spec);
  return spec;
}

FileSpec* ozmiFindFileSpec(MasterTable* master, const char* path) {
  if (!IsMaster(master)) return nullptr;
  return ozmi::FindIf(master->files, [&](FileSpec* f) { return ozmiSameText(f->path, path); });
}

// ---- Users ----

int ozmiNewUserInfo(MasterTable* master, int facId, const char* facVersion, const char* path) {
  const int length = ozmStrLen(facVersion);
  // The arguments are judged before the master, so a bad version without a master gives 20.
  // Lengths 1 to 12 pass.
  if (facId < 0 || length == 0 || length > 12) return ozmStINIT;
  if (!IsMaster(master)) return ozmStFAILURE;
  // Process, host and user id are not compared, so a second registration with the same facility
  // id, version and path gives 14 whoever makes it.
  if (ozmiFindUserInfo(master, facId, facVersion, path) != nullptr) return ozmStALREADY_EXISTS;
  auto* user = ozmiNewRecord<UserInfo>("UserInfo", ozmiKindNONE);
  user->pid = os::ProcessId();
  user->host = kzStringDup(ozmHostText());
  user->hostNumber = ozmHostNumber();
  user->userId = kzStringDup(ozmUserIdText());
  user->facId = facId;
  user->facVersion = kzStringDup(facVersion);
  user->path = kzStringDup(path);
  ozmi::AppendTail(&master->users, user);
  return ozmStSUCCESS;
}

UserInfo* ozmiFindUserInfo(MasterTable* master, int facId, const char* facVersion,
                           const char* path) {
  if (!IsMaster(master)) return nullptr;
  return ozmi::FindIf(master->users, [&](UserInfo* u) {
    return u->facId == facId && ozmiSameText(u->facVersion, facVersion) &&
           ozmiSameText(u->path, path);
  });
}

int ozmiRemoveUserInfo(MasterTable* master, int facId, const char* pattern) {
  if (!IsMaster(master)) return ozmStFAILURE;
  bool removed = false;
  // slot is the address of the link that leads to the user, so removing the head needs no special
  // case. After a removal slot stays put, because it already leads to the next user.
  for (UserInfo** slot = &master->users; *slot != nullptr;) {
    UserInfo* user = *slot;
    if (UserMatches(user, facId, pattern)) {
      *slot = user->next;
      FreeUser(user);
      removed = true;
    } else {
      slot = &user->next;
    }
  }
  return removed ? ozmStSUCCESS : ozmStFAILURE;
}

int ozmiUserInfoIsOnly(MasterTable* master, int facId, const char* pattern) {
  if (!IsMaster(master)) return 0;
  const UserInfo* first =
      ozmi::FindIf(master->users, [&](UserInfo* u) { return UserMatches(u, facId, pattern); });
  // Matching alone is not enough: with two users that both match, the head still has a next and
  // the answer is 0. A single user that does not match gives 0 as well.
  return first != nullptr && first == master->users && first->next == nullptr;
}

// Does not unlink, so it is for a user that is on no list.
void ozmiFreeUserInfo(UserInfo* user) {
  if (user != nullptr) FreeUser(user);
}

// ---- Master fields ----

int ozmMasterGetAppData(MasterTable* master) {
  return ozmiCheckHandle(master, ozmiTypeMASTER) == ozmStSUCCESS ? master->appData : -1;
}

// The text belongs to the user record and goes with it when that user is removed.
const char* ozmMasterGetUserId(MasterTable* master) {
  const UserInfo* user = FirstUser(master);
  return user ? user->userId : nullptr;
}

int ozmMasterGetPid(MasterTable* master) {
  const UserInfo* user = FirstUser(master);
  return user ? user->pid : -1;
}

const char* ozmMasterGetHost(MasterTable* master) {
  const UserInfo* user = FirstUser(master);
  return user ? user->host : nullptr;
}

int ozmMasterGetHostId(MasterTable* master) {
  const UserInfo* user = FirstUser(master);
  return user ? user->hostNumber : -1;
}

// -1 cannot be mistaken for a registered id, because ozmiNewUserInfo refuses ids below 0.
int ozmMasterGetFacId(MasterTable* master) {
  const UserInfo* user = FirstUser(master);
  return user ? user->facId : -1;
}

const char* ozmMasterGetFacVer(MasterTable* master) {
  const UserInfo* user = FirstUser(master);
  return user ? user->facVersion : nullptr;
}

// The tree stays the master's property and is freed by ozmiFreeMaster.
ozmiObject* ozmMasterGetRootObj(MasterTable* master) {
  return ozmiCheckHandle(master, ozmiTypeMASTER) == ozmStSUCCESS ? master->rootObj : nullptr;
}
