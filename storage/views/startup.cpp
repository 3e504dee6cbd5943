// Start-up of the storage manager, deletion and the reference conveniences.
//
// Start-up reads one master definition file per call; a master gets its root
// object and one object per database only while start-up runs, under the
// force switch (protected classes), which is restored however the call ends.
#include "storage/views/startup.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/kzreport.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/masters/classes.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"
#include "storage/objects/metadata.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/objects/tree_walks.h"
#include "storage/views/startup_app.h"
#include "storage/views/startup_unify.h"

// ApplyCaching changes the no-cache bit here and derives ozmiDirCaching from it, so the two have
// to be kept in step.
uint32_t ozmiOptions = 0;
uint32_t ozmiPolicyOverride = 0;
void (*ozmiDebugConsoleHook)(void) = nullptr;

namespace {

constexpr int kTraceDbRead = 0x60;  // DBREAD1 and DBREAD2
constexpr int kDebugInter = 0x4;
constexpr char kDelimiters[] = " \t\b\r\n\v";

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }

// An environment value, copied at once (kzGetenv shares its buffer).
std::optional<std::string> Env(const char* name) {
  const char* value = kzGetenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The comparison ignores case, so "file" passes as FILE. The answer selects a trace message in
// ozmInit and nothing else.
bool ValidLockMode(const std::string& value) {
  for (const char* mode : {"NONE", "FILE", "DIR", "ALL"})
    if (kzStrCaseCmp(value.c_str(), mode) == 0) return true;
  return false;
}

void ApplyCaching() {
  // OZMDIRCACHE takes precedence, and OZMMEGACACHE is read when the first is unset or empty. With
  // neither set, the option word and ozmiDirCaching stay as they are.
  std::optional<std::string> value = Env("OZMDIRCACHE");
  if (!value || value->empty()) value = Env("OZMMEGACACHE");
  if (!value || value->empty()) return;
  // Only the exact text "0" disables caching. Any other non-empty value, such as "00" or "no",
  // enables it.
  if (*value == "0") {
    ozmiOptions |= ozmiOptNO_CACHE;
    if (ozmTraceMask > 1) ozmTrace("\nHexlane directory caching disabled via environment variable.\n");
  } else {
    ozmiOptions &= ~ozmiOptNO_CACHE;
    if (ozmTraceMask > 1) ozmTrace("\nHexlane mega file index caching enabled.\n");
  }
  ozmiDirCaching = (ozmiOptions & ozmiOptNO_CACHE) ? 0 : 1;
}

// The master flag WQITC gives: 1 "WRAPPER", 2 any other value, 0 unset.
uint32_t WrapperFlag() {
  const std::optional<std::string> value = Env("WQITC");
  if (!value) return 0;
  return *value == "WRAPPER" ? 0x1u : 0x2u;
}

// Makes the master's root object and its database objects: 0 or the status.
int MakeRootObjects(MasterTable* master) {
  int status = ozmStSUCCESS;
  // The root has neither parent nor name at creation. Its database, state, mode and name are
  // filled in by hand below instead of through ozmOpenObj.
  ozmiObject* root =
      ozmiNewObj(nullptr, ozmiGlobals.classMasterDb, nullptr, nullptr, 0, nullptr, -1, &status);
  if (root == nullptr) return ozmStNO_MEMORY;
  // A master that defines no database called "System" shares the global system database.
  DatabaseTable* system = ozmiFindDatabase(master, "System");
  root->database = system != nullptr ? system : ozmiGlobals.systemDb;
  root->state = ozmStateOPEN;
  root->openMode = ozmModeREAD_WRITE;
  ozmi::SetText(&root->name, master->name);
  // ozmInit2 takes a non-null rootObj as the sign that a master already has its objects and skips
  // it.
  master->rootObj = master->rootObj2 = root;
  master->flags |= WrapperFlag();

  for (DatabaseTable* db = master->firstDatabase; db != nullptr; db = db->next) {
    ozmiObject* obj =
        ozmiNewObj(root, ozmiGlobals.classDatabase, db->name, nullptr, 0, nullptr, -1, &status);
    if (obj == nullptr) return status;
    ozmiObject* opened = ozmOpenObj(obj, ozmModeREAD_WRITE, &status);
    // An object that is already open counts as success. The record stored in db->dbObj is the one
    // the open call returned, not obj.
    if (status != ozmStSUCCESS && status != ozmStALREADY_OPEN) {
      // A record still in state NEW is not linked anywhere, so it is freed here before the failure
      // is reported.
      if (opened != nullptr && opened->state == ozmStateNEW) ozmiFreeObj(opened);
      return ozmStFILE_OPEN;
    }
    if (opened != nullptr) db->dbObj = opened;
  }
  return ozmStSUCCESS;
}

}  // namespace

// ---- Start-up ----

MasterTable* ozmInit2(const char* masterName, const char* fileName, int facId,
                      const char* facVersion, int appData, int fileKind, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmStSUCCESS;
  // A known master first gets the facility as a further user. If that succeeds, the file is still
  // read below. If the user is already registered, the existing master is returned without
  // reading, and any other status ends the call with null.
  if (MasterTable* existing = ozmiFindMaster(masterName)) {
    const int st = ozmiNewUserInfo(existing, facId, facVersion, fileName);
    if (st != ozmStSUCCESS) {
      *status = st;
      return st == ozmStALREADY_EXISTS ? existing : nullptr;
    }
  }

  MasterTable* master = nullptr;
  int read = ozmStSUCCESS;
  if (fileKind == 1) {
    master = ozmiReadBinaryMaster(fileName, facId, facVersion, appData, &read);
    if (master == nullptr) {
      if (ozmTraceMask > 0) ozmTrace("Error!\n");
      *status = ozmStINIT;
      return nullptr;
    }
  } else if (fileKind == 2) {
    master = ozmiReadAsciiMaster(fileName, facId, facVersion, appData, &read);
    if (master == nullptr) {
      if (ozmTraceMask & kTraceDbRead) ozmTrace("Error!\n");
      *status = ozmStINIT;
      return nullptr;
    }
    // This return hands back the master together with a non-success status and skips both the
    // class binding and the root objects.
    if (read == ozmStALREADY_OPEN) {
      if (ozmTraceMask & kTraceDbRead)
        ozmTrace("\nWarning: attempt to read ascii file which has already been read once. "
                 "Ignoring.\n");
      *status = read;
      return master;
    }
    if (read != ozmStSUCCESS) {
      *status = ozmStINIT;
      return nullptr;
    }
  } else {
    *status = ozmStINIT;
    return nullptr;
  }

  // This runs while no main master is set. It has to come before the loop below, because
  // MakeRootObjects takes the master and database classes from ozmiGlobals.
  if (ozmiGlobals.mainMaster == nullptr) {
    if (ozmiBindSystemClasses(master) == nullptr) {
      *status = ozmStINTERNAL;
      return nullptr;
    }
    // From here on found, opened and closed objects read and write their
    // meta data.
    ozmiInstallMetaHooks();
  }

  ozmiForceScope force;
  // The loop visits every master in the list, not just the one read above, and passes over those
  // that already have a root.
  for (MasterTable* m = ozmiGlobals.firstMaster; m != nullptr;) {
    MasterTable* next = m->next;
    if (m->rootObj == nullptr) {
      // ozmInit sets curMaster after its call of ozmInit2 has returned a master. During the first
      // start-up it is therefore still null and roots are made, while later a master without one
      // is freed and the call fails.
      if (ozmiGlobals.curMaster != nullptr) {
        ozmiFreeMaster(m);
        *status = ozmStFAILURE;
        return nullptr;
      }
      const int st = MakeRootObjects(m);
      if (st != ozmStSUCCESS) {
        *status = st;
        return nullptr;
      }
    }
    m = next;
  }
  *status = ozmStSUCCESS;
  return master;
}

int ozmInit(int facId, const char* facVersion, int appData) {
  zvIniUnifyDirs(nullptr);
  ozmiPolicyOverride = 0x101;
  // The trace settings are read before the messages below, which test ozmTraceMask.
  ozmReadTraceSettings();

  // Unset or "0" means binary. OZMASCII=1, for example, selects wq520.mdb and passes kind 2 to
  // ozmInit2.
  const std::optional<std::string> ascii = Env("OZMASCII");
  const bool binary = !ascii || *ascii == "0";
  if (!binary) ozmTrace("\nSetting Hexlane ASCII mode to ON...");
  const char* file = binary ? "wq520.bdb" : "wq520.mdb";

  if (ozmTraceMask > 1) ozmTrace("\nInitializing Hexlane version %s...\n", OZM_VERSION_TEXT);
  // The lock mode is reported at trace level 1 exactly, not at higher levels. An invalid value
  // gives a warning and start-up goes on.
  if (ozmTraceMask == 1) {
    if (const std::optional<std::string> lock = Env("LOCKMODE")) {
      if (ValidLockMode(*lock)) {
        ozmTrace("\nHexlane Lock mode: %s", lock->c_str());
      } else {
        ozmTrace("\nWarning: Invalid Hexlane Lock mode: %s", lock->c_str());
      }
    }
  }
  ApplyCaching();

  // The preference set-up gets an empty argument list: a count of 0 and an array holding just the
  // terminating null.
  int argc = 0;
  char* argv[] = {nullptr};
  kzErrPrefInit(&argc, argv);
  zvInit();

  int status = ozmStSUCCESS;
  MasterTable* master =
      ozmInit2("ozmMasterHXLN", file, facId, facVersion, appData, binary ? 1 : 2, &status);
  // Every null return of ozmInit2 sets a non-zero status, so a failure cannot come back from here
  // as success.
  if (master == nullptr) return status;
  ozmiGlobals.curMaster = master;
  // The facility had started the manager before, so the binding steps below are skipped and status
  // 14 becomes 70.
  if (status == ozmStALREADY_EXISTS) return ozmStALREADY_INIT;

  MasterTable* main = ozmiGlobals.mainMaster;
  // The three bindings work on the main master, which need not be the master just read. The first
  // failure stops the ones after it.
  if (ozmiBindApplication(main) != ozmStSUCCESS || ozmiBindFileSystem(main) != ozmStSUCCESS ||
      ozmiBindGeneric(main) != ozmStSUCCESS)
    return ozmStINTERNAL;
  if ((ozmDebugMask & kDebugInter) && ozmiDebugConsoleHook != nullptr) ozmiDebugConsoleHook();
  return ozmStSUCCESS;
}

// ---- Deleting ----

namespace {

// A null text counts as having no wildcard, so callers can pass a missing name or modifier.
bool HasWildcard(const char* text) { return text != nullptr && std::strpbrk(text, "*?") != nullptr; }

// Callback for zvPathScan. The data pointer must point to an int, which goes up by one for each
// path reported.
int CountPath(const char*, void* data) {
  ++*static_cast<int*>(data);
  return 1;
}

// What a removal of the paths a pattern names did.
struct Removal {
  int status = ozmStSUCCESS;  // the first failing removal's
  int removed = 0;
  bool failed = false;

  void Remove(const std::string& pattern, int kind) {
    // The matches are counted first because ozmiRemoveMatching reports just a status. A pattern
    // without matches changes nothing and is no failure, so callers detect "nothing there" by
    // removed being 0. With three matches, success adds 3, while a failure adds none and sets
    // failed.
    int found = 0;
    zvPathScan(pattern.c_str(), kind == 1 ? ZV_KIND_DIR : ZV_KIND_FILE, CountPath, &found);
    if (found == 0) return;
    const int st = ozmiRemoveMatching(pattern.c_str(), kind);
    if (st != ozmStSUCCESS) {
      failed = true;
      if (status == ozmStSUCCESS) status = st;
    } else {
      removed += found;
    }
  }
};

// The pattern of the files of a class under the parent, by the class's
// relative-path rule; false for a rule without place.
bool ClassPattern(const ClassTable* cls, const ozmiObject* parent, const ozmiObject* record,
                  std::string& pattern) {
  const ozmiObject* base = nullptr;
  if (cls->relPath == 0) return false;
  // The parent bit wins when both bits are set. With neither bit, the record's own physical path
  // serves as the pattern, and without such a path the class has no place.
  if (cls->relPath & ozmRelPathPARENT) {
    base = parent;
  } else if (cls->relPath & ozmRelPathGRANDPARENT) {
    // The parent's parent may be something other than an object. The base then stays null and the
    // function returns false.
    base = IsObject(parent->parent) ? parent->parent : nullptr;
  } else {
    if (record->physPath == nullptr) return false;
    pattern = record->physPath;
    return true;
  }
  if (base == nullptr || base->physPath == nullptr) return false;
  // Name and modifier come from the record and may hold wildcards. The class's default modifier is
  // used when the record has none.
  const char* joined = ozmJoinPath(base->physPath, cls->defSubdir, record->name,
                                   record->modifier != nullptr ? record->modifier : cls->defModifier, 0);
  if (joined == nullptr) return false;
  pattern = joined;
  return true;
}

}  // namespace

int ozmDeleteObj(ozmiObject* obj) {
  if (ozmiGlobals.mainMaster == nullptr) return ozmStINIT;
  ozmiResetCopyCounters();
  if (obj == nullptr) return ozmStNO_OBJECT;
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // Linked objects leave here. Everything below handles an unlinked record, and each return below
  // frees it first.
  if (obj->state != ozmStateNEW) return ozmiDeleteObj(obj);

  Removal removal;
  // The record names something that exists, so its path is removed directly, as a directory or a
  // file by its physical type. The record is freed after that because the path belongs to it.
  // Finding nothing to remove gives 23 here, unlike the 13 at the end of the wildcard case.
  if (obj->flags & ozmFlagWQEXISTS) {
    if (obj->physPath != nullptr)
      removal.Remove(obj->physPath, obj->physType == ozmPhysTypeDIR ? 1 : 2);
    ozmiFreeObj(obj);
    if (removal.status != ozmStSUCCESS) return removal.status;
    return removal.removed > 0 ? ozmStSUCCESS : ozmStDELETE;
  }
  const bool wild = obj->cls == ozmiGlobals.classWild;
  // A plain name that does not exist has nothing to match, so the answer is 13.
  if (!HasWildcard(obj->name) && !HasWildcard(obj->modifier) && !wild) {
    ozmiFreeObj(obj);
    return ozmStNO_OBJECT;
  }
  // The pointer is taken before the record is freed. The parent itself is never freed here.
  ozmiObject* parent = obj->parent;
  if (!IsObject(parent) || !(parent->openMode & ozmModeWRITE)) {
    ozmiFreeObj(obj);
    return ozmStNO_ACCESS;
  }
  // Matching objects are deleted through the object layer before the file patterns below are
  // scanned. With the wild class this step is left out.
  if (!wild) ozmDeleteMatching(parent, obj->cls, "*", obj->name, obj->modifier, obj->version);

  int result = ozmStSUCCESS;
  // A class without a usable pattern sets result, which also ends the loop over the child classes.
  // Composite classes need a second pass because their matches may be directories as well as
  // files.
  auto removeClass = [&](const ClassTable* cls) {
    std::string pattern;
    if (!ClassPattern(cls, parent, obj, pattern)) {
      result = ozmStFAILURE;
      return;
    }
    removal.Remove(pattern, 2);
    if (cls->objType == ozmTypeCOMPOSITE) removal.Remove(pattern, 1);
  };
  if (wild) {
    // The wild class stands for all child classes of the parent's class. List entries whose target
    // is not a class are skipped.
    if (IsClass(parent->cls))
      for (const ClassList* e = parent->cls->children; e != nullptr && result == 0; e = e->next)
        if (IsClass(e->target)) removeClass(e->target);
  } else if (IsClass(obj->cls)) {
    removeClass(obj->cls);
  }
  ozmiFreeObj(obj);
  // A class without a pattern outranks a failed removal, even when other files were removed before
  // it.
  if (result != ozmStSUCCESS) return result;
  if (removal.status != ozmStSUCCESS) return removal.status;
  if (removal.failed) return ozmStDELETE;
  return removal.removed > 0 ? ozmStSUCCESS : ozmStNO_OBJECT;
}

// ---- Conveniences over references ----

namespace {

// Frees a record that a reference made and nothing linked.
void ReleaseTemp(ozmiObject* obj) {
  // ozmRefAttr also calls this with null, so the type test has to come before the state is read.
  // Linked records are left alone.
  if (ozmiIsType(obj, ozmiTypeOBJECT) && obj->state == ozmStateNEW) ozmiFreeObj(obj);
}

}  // namespace

int ozmDeleteRef(const char* reference) {
  if (ozmiGlobals.mainMaster == nullptr) return ozmStINIT;
  ozmiObject* obj = ozmiOpenTempRef(reference, 0);
  if (obj == nullptr) return ozmStNO_OBJECT;
  // No ReleaseTemp is needed, because ozmDeleteObj frees an unlinked record itself.
  return ozmDeleteObj(obj);
}

int ozmCopyObjTo(ozmiObject* obj, ozmiObject* destination, const char* className,
                 const char* name, const char* modifier, int flags) {
  int status = ozmStSUCCESS;
  // The return value of ozmCopyObjects is dropped, and callers get what it wrote to status.
  ozmCopyObjects(obj, destination, className, name, modifier, flags, &status);
  return status;
}

int ozmMoveObjTo(ozmiObject* obj, ozmiObject* destination, const char* className,
                 const char* name, const char* modifier) {
  // Children are copied too. The source is deleted after a successful copy, so a failed copy
  // leaves it in place.
  const int copied = ozmCopyObjTo(obj, destination, className, name, modifier, ozmCopyCHILDREN);
  if (copied != ozmStSUCCESS) return copied;
  return ozmiDeleteObj(obj);
}

int ozmCopyRefs(const char* source, const char* destination, int flags) {
  if (ozmiGlobals.mainMaster == nullptr) return ozmStINIT;
  ozmiObject* from = ozmiOpenTempRef(source, 0);
  if (from == nullptr) return ozmStBAD_SOURCE;
  // The destination may be created, whereas the source above is opened with mode 0.
  ozmiObject* to = ozmiOpenTempRef(destination, ozmModeREAD_WRITE | ozmModeCREATE);
  if (to == nullptr) {
    ReleaseTemp(from);
    return ozmStBAD_DEST;
  }
  int status = ozmStSUCCESS;
  ozmCopyObjects(from, to, nullptr, nullptr, nullptr, flags, &status);
  // Both records are needed until the copy ends. ReleaseTemp then frees those still in state NEW.
  ReleaseTemp(from);
  ReleaseTemp(to);
  return status;
}

int ozmMoveRefs(const char* source, const char* destination) {
  const int copied = ozmCopyRefs(source, destination, ozmCopyCHILDREN);
  if (copied != ozmStSUCCESS) return copied;
  // The reference is resolved a second time here, since ozmCopyRefs has already released its
  // temporary record.
  return ozmDeleteRef(source);
}

ozmObjInfo* ozmRefObjInfo(const char* reference) {
  ozmiObject* obj = ozmiOpenTempRef(reference, 0);
  if (obj == nullptr) return nullptr;
  // The snapshot is a static record, so the next ozmGetObjInfo call overwrites it. It must be
  // filled before the record is released.
  ozmObjInfo* info = ozmGetObjInfo(obj);
  // A record that was never linked goes; its texts live on in the copy.
  if (obj->state == ozmStateNEW) info->object = nullptr;
  ReleaseTemp(obj);
  return info;
}

intptr_t ozmRefAttr(const char* reference, int selector, int* status) {
  status = ozmi::StatusOut(status);
  ozmiObject* obj = ozmiOpenTempRef(reference, 0);
  if (obj == nullptr || !(obj->flags & ozmFlagEXISTS)) {
    ReleaseTemp(obj);
    *status = ozmStNO_OBJECT;
    return 0;
  }
  intptr_t value = 0;
  // An unlinked record is answered from the file at its path, which has to be read before the
  // record is freed. A linked one goes through the normal selector access.
  if (obj->state == ozmStateNEW) {
    value = ozmiFileInfo(obj->physPath, selector, status);
    ozmiFreeObj(obj);
  } else {
    value = ozmObjGetValue(obj, selector, status);
  }
  return value;
}

// ---- Word readers ----

char* ozmiNextWord(const char* text, char* buffer, int size) {
  if (text == nullptr || buffer == nullptr || size <= 0) return nullptr;
  return kzStrToken(text, buffer, size, kDelimiters);
}

char* ozmiNextInt(const char* text, int* number) {
  if (text == nullptr || number == nullptr) return nullptr;
  char word[12];
  char* rest = kzStrToken(text, word, sizeof word, kDelimiters);
  if (rest == nullptr || !kzStrIsNumber(word)) return nullptr;
  // std::from_chars accepts a minus sign but no plus, so a leading plus is skipped: "+7" gives 7.
  const char* p = word;
  if (*p == '+') ++p;
  long long value = 0;
  const auto parsed = std::from_chars(p, word + std::strlen(word), value);
  if (parsed.ec != std::errc()) return nullptr;
  // The value is parsed as long long so that numbers beyond the int range can be clamped:
  // "3000000000" gives 2147483647.
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *number = static_cast<int>(value);
  return rest;
}

char* ozmiWordEnd(const char* text) {
  if (text == nullptr) return nullptr;
  // The first loop skips delimiters and the second skips the word. Both test for the end first,
  // because strchr also finds the terminating null. For " ab cd" the result points at the blank
  // after "ab", and for "ab" it is null.
  const char* p = text;
  while (*p != '\0' && std::strchr(kDelimiters, *p) != nullptr) ++p;
  while (*p != '\0' && std::strchr(kDelimiters, *p) == nullptr) ++p;
  return *p == '\0' ? nullptr : const_cast<char*>(p);
}
