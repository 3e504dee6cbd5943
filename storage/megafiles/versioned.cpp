// Versioned files of the "Calvane" storage manager.
//
// The versions of "<dir>\<name>.<mod>" are the files of the directory
// "<dir>\<name>.ver", each "<letter><number>.<mod>". The current version
// carries "C" and is the one a check-out locks; a check-in copies the
// object's file to the next number, which becomes "C", and the old current
// one becomes "V". Where several files carry one letter, the highest number
// is the one selected, so the answer never depends on directory order.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/match.h"
#include "storage/core/record_lists.h"
#include "storage/listings/listings.h"
#include "storage/locks/locks.h"
#include "storage/masters/classes.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

namespace {

// Both tests read the record's kind tag through ozmiKindOf. The entry points below use them as
// guards before touching fields of a pointer a caller handed in.
bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// Both strings go to printf even when the format holds one %s or none; printf ignores the surplus.
// The flush matters because several messages have no line end and should show before a long copy
// starts.
void Say(const char* format, const char* a, const char* b = "") {
  std::printf(format, a, b);
  std::fflush(stdout);
}

// The buffer is ended before the split, so a null or empty path gives an empty string and not
// stray bytes.
std::string DirOf(const char* path) {
  char dir[ZV_PATH_MAX];
  dir[0] = '\0';
  if (!Empty(path)) ozmSplitPath(path, dir, nullptr);
  return dir;
}

// The last component of a "\" path.
std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "ver" takes the place of the object's own modifier, so objects that share a name but differ in
// modifier keep their versions in one directory. A null from ozmComposePath becomes an empty
// string, which ozmiVerPath tests for.
std::string Base(const char* name, const char* directory) {
  const char* base = ozmComposePath(directory, name, "ver", 0);
  return base != nullptr ? base : "";
}

// The number after the letter of a version file name ("C12.sch": 12).
int NumberOf(const std::string& fileName) {
  // An empty name gives -1, a lone letter 0. For "C12.sch" the loop below takes 1, then 1 * 10 + 2
  // = 12, and stops at the point.
  if (fileName.size() < 2) return fileName.empty() ? -1 : 0;
  int value = 0;
  for (size_t i = 1; i < fileName.size() && std::isdigit(static_cast<unsigned char>(fileName[i]));
       ++i) {
    value = value * 10 + (fileName[i] - '0');
    // Leaving at the first value over the limit keeps a long run of digits from growing further.
    // The result is one past OZM_MAX_VERSION, which ozmiVerPath refuses as a version.
    if (value > OZM_MAX_VERSION) return OZM_MAX_VERSION + 1;
  }
  return value;
}

// The receiver that passes through zvPathScan as an untyped pointer and is cast back in Collect.
struct Scan {
  std::vector<std::string> paths;
};

// Each path is copied into a string of its own, so the list does not depend on the scan's buffer.
int Collect(const char* path, void* data) {
  static_cast<Scan*>(data)->paths.push_back(path);
  return 1;
}

// The files of a directory matching the pattern (full paths).
std::vector<std::string> FilesOf(const std::string& dir, const std::string& pattern, int kind = 3) {
  // The kind goes to zvPathScan as it is; ozmiVerList passes 2 to find the ".ver" directories and
  // relies on the default for the files in them.
  Scan scan;
  std::string full = dir + "\\" + pattern;
  zvPathScan(full.c_str(), kind, Collect, &scan);
  return scan.paths;
}

// The version file of the base carrying the letter ('*' any), highest number.
std::string FindLettered(const std::string& base, char letter, const char* modifier) {
  // Letter 'C' with modifier "sch" gives "C*.sch"; '*' is already a wildcard and gives "*.sch".
  // Without a modifier the extension is left open.
  std::string pattern(1, letter);
  if (letter != '*') pattern += "*";
  if (!Empty(modifier)) pattern += std::string(".") + modifier;
  std::string best;
  // Starting below zero lets a file numbered 0 be chosen too.
  int bestNumber = -1;
  for (const std::string& path : FilesOf(base, pattern)) {
    const std::string name = FileNameOf(path);
    // Skips the "." and ".." entries along with other names that start with a point.
    if (name.empty() || name[0] == '.') continue;
    // Only the file's letter is raised to upper case, so callers must pass the wanted letter in
    // upper case; "c12.sch" then counts as current.
    if (letter != '*' && std::toupper(static_cast<unsigned char>(name[0])) != letter) continue;
    const int number = NumberOf(name);
    // Numbers are compared as values, not text: C10 wins over C2, though it sorts before it as a
    // string.
    if (number > bestNumber) {
      bestNumber = number;
      best = path;
    }
  }
  return best;
}

// The path with the version file's letter replaced.
std::string WithLetter(const std::string& path, char letter) {
  // Only the first character of the last component changes, so "x.ver\V3.sch" with 'C' becomes
  // "x.ver\C3.sch". A path that ends in a separator comes back unchanged.
  const size_t cut = path.find_last_of('\\');
  std::string out = path;
  const size_t at = cut == std::string::npos ? 0 : cut + 1;
  if (at < out.size()) out[at] = letter;
  return out;
}

// Whether this user holds the lock of the path (an orphaned lock counts).
bool MyLock(const std::string& path) {
  // A missing lock also answers false. Callers therefore test ozmiLockFileExists as well, to tell
  // an unlocked file from one locked by someone else.
  const LockRecord* record = ozmiGetLockRecord(path.c_str());
  if (!record->found) return false;
  return record->state == ozmLockStateORPHANED || ozmiTestLockOwner(record) != 0;
}

int Rename(const std::string& from, const std::string& to) {
  // Equal paths succeed without touching the disk, so a file that already carries the wanted
  // letter needs no special case in the callers.
  if (from == to) return ozmStSUCCESS;
  return zvFileRename(from.c_str(), to.c_str()) == 0 ? ozmStSUCCESS : ozmStFAILURE;
}

// Takes the lock of a version file through a passing record of the class.
int LockVersion(ozmiObject* obj, const std::string& path) {
  int st = ozmStSUCCESS;
  // The record has the object's parent, class, name and modifier but the version file's path, so
  // the lock falls on the version file and not on the working file.
  ozmiObject* record = ozmiNewObj(obj->parent, obj->cls, obj->name, obj->modifier, 0,
                                  path.c_str(), -1, &st);
  if (record == nullptr) return st;
  record->state = ozmStateNOTOPEN;  // the lock outlives the passing record
  // Without a valid class record to name a lock test, ownership is judged by user id.
  st = ozmLockObj(record, IsClass(obj->cls) ? obj->cls->lockTest : ozmLockTestUSERID);
  ozmiFreeObj(record);
  return st;
}

}  // namespace

const char* ozmiVerPath(const char* name, const char* directory, const char* modifier,
                        int version, int create) {
  // The answer points into this one string, which the next call that composes or looks up a path
  // overwrites. Callers copy it into a std::string before they call again.
  static std::string out;
  if (Empty(name) || Empty(directory)) return nullptr;
  const std::string base = Base(name, directory);
  if (base.empty()) return nullptr;
  if (create == 1) {
    os::MakeSharedDirectory(base);
    ozmPathTestHook(base.c_str(), 2);
  }
  // This check comes before the symbolic versions are looked at, so their constants must not
  // exceed OZM_MAX_VERSION either.
  if (version > OZM_MAX_VERSION) return nullptr;
  if (version != ozmVerCURRENT && version != ozmVerDEFAULT && version != ozmVerANY) {
    // A plain number is composed, not looked up: version 7 with "sch" gives "V7.sch" under the
    // base whether or not that file exists. Check-in and creation rely on this to name the file
    // they are about to write.
    out = base + "\\V" + std::to_string(version);
    if (!Empty(modifier)) out += std::string(".") + modifier;
    return out.c_str();
  }
  // Symbolic versions are searched for on disk, so here null means that no file carries the
  // letter.
  const char letter = version == ozmVerCURRENT ? 'C' : version == ozmVerDEFAULT ? 'D' : '*';
  out = FindLettered(base, letter, modifier);
  return out.empty() ? nullptr : out.c_str();
}

int ozmiVerNumber(const char* path) {
  if (Empty(path)) return -1;
  std::string name = FileNameOf(path);
  // The name is cut at the first point before counting, so ".sch" becomes empty and gives -1,
  // where NumberOf alone would give 0.
  const size_t point = name.find('.');
  if (point != std::string::npos) name.resize(point);
  return name.empty() ? -1 : NumberOf(name);
}

int ozmiVerFetchCopy(ozmiObject* obj) {
  if (!IsObject(obj) || Empty(obj->physPath)) return ozmStNO_OBJECT;
  const std::string dir = DirOf(obj->physPath);
  const char* found = ozmiVerPath(obj->name, dir.c_str(), obj->modifier, obj->version, 0);
  if (found == nullptr) return ozmStNO_OBJECT;
  // Copied at once, because the lookup of the old current file below reuses the buffer behind
  // found.
  std::string version = found;
  const std::string target = obj->physPath;
  if (obj->openMode & ozmModeWRITE) {
    Say("Checking out: %s ... Copying to %s", version.c_str(), target.c_str());
    // Another user's lock ends the check-out before a file is renamed or copied.
    if (ozmiLockFileExists(version.c_str()) && !MyLock(version))
      return ozmStLOCKED;
    // The version checked out becomes the current one.
    const std::string current = WithLetter(version, 'C');
    // Checking out V3 while C5 is current renames C5 to V5 first and then V3 to C3. In the other
    // order two files would carry "C" for a while.
    if (current != version) {
      const char* old = ozmiVerPath(obj->name, dir.c_str(), obj->modifier, ozmVerCURRENT, 0);
      if (old != nullptr) {
        const std::string own = old;
        if (Rename(own, WithLetter(own, 'V')) != ozmStSUCCESS) return ozmStFAILURE;
      }
      if (Rename(version, current) != ozmStSUCCESS) return ozmStFAILURE;
      version = current;
    }
    // If no rename took place, a lock present here has passed the MyLock test above and is kept
    // rather than taken again.
    if (!ozmiLockFileExists(version.c_str())) {
      const int st = LockVersion(obj, version);
      if (st != ozmStSUCCESS) return st;
    }
    // Copying comes after locking, so a refused lock leaves the working file as it was.
    if (zvFileCopy(version.c_str(), target.c_str()) != 0) return ozmStNO_COPY;
  } else {
    Say("Fetching: %s...", version.c_str());
    if (ozmiSmObjPolicy(obj) & ozmSmPolicyNOCOPY) {
      // With the no-copy policy the object itself is pointed at the version file, so a later open
      // reads that file and no working copy is made.
      ozmi::SetText(&obj->physPath, version.c_str());
      Say(" Linking\n", "");
    } else {
      if (zvFileCopy(version.c_str(), target.c_str()) != 0) return ozmStNO_COPY;
      Say(" Copying to %s\n", target.c_str());
    }
  }
  return ozmStSUCCESS;
}

int ozmiVerFetch(ozmiObject* obj) {
  const int fetched = ozmiVerFetchCopy(obj);
  // An object that is already open keeps its stream; only the file copy was done for it.
  if (fetched != ozmStSUCCESS || obj->state == ozmStateOPEN) return fetched;
  // A check-out opens the fetched file without truncating it.
  uint32_t mode = obj->openMode;
  if (mode & ozmModeWRITE) mode = (mode | ozmModeREAD) & ~ozmModeEXCL;
  int status = ozmStSUCCESS;
  ozmOpenObj(obj, mode, &status);
  return status;
}

void* ozmiVerCheckIn(ozmiObject* obj, int* status) {
  status = ozmi::StatusOut(status);
  if (!IsObject(obj)) {
    *status = ozmStBAD_HANDLE;
    return nullptr;
  }
  // Only the working object, version 0, can be checked in; records of numbered versions are
  // refused.
  if (obj->version != 0) {
    *status = ozmStBAD_VERSION_NUMBER;
    return nullptr;
  }
  const std::string dir = DirOf(obj->physPath);
  const char* found = ozmiVerPath(obj->name, dir.c_str(), obj->modifier, ozmVerCURRENT, 0);
  if (found == nullptr) {
    *status = ozmStNO_OBJECT;
    return nullptr;
  }
  const std::string current = found;
  // Tested before ownership, so that a file nobody checked out reports "not locked" and not
  // "locked by another".
  if (!ozmiLockFileExists(current.c_str())) {
    *status = ozmStNOT_LOCKED;
    return nullptr;
  }
  if (!MyLock(current)) {
    *status = ozmStLOCKED;
    return nullptr;
  }
  // With C5 current this gives 6. A number past OZM_MAX_VERSION makes ozmiVerPath answer null,
  // which is reported as a bad version number.
  const int next = ozmiVerNumber(current.c_str()) + 1;
  const char* made = ozmiVerPath(obj->name, dir.c_str(), obj->modifier, next, 1);
  if (made == nullptr) {
    *status = ozmStBAD_VERSION_NUMBER;
    return nullptr;
  }
  // The new file is first written as a "V" file, so a copy that fails leaves the old current
  // version in place under its letter.
  const std::string fresh = made;
  Say("Checking in: %s ... as version: %s", obj->physPath, fresh.c_str());
  if (zvFileCopy(obj->physPath, fresh.c_str()) != 0) {
    *status = ozmStNO_COPY;
    return nullptr;
  }
  *status = Rename(current, WithLetter(current, 'V'));
  // By now C5 has become V5, and V6 may become C6. If the first rename failed this one is skipped,
  // so there are never two current files from a check-in.
  if (*status == ozmStSUCCESS) *status = Rename(fresh, WithLetter(fresh, 'C'));
  if (*status != ozmStSUCCESS) return nullptr;
  // The check-out's lock named the old current file; it ends with the check-in.
  {
    // The inner block limits the force scope to the removal of this one lock file.
    ozmiForceScope force;
    ozmiRemoveLockFile(current.c_str());
  }
  return obj;
}

int ozmiVerCreate(ozmiObject* obj) {
  if (!IsObject(obj) || obj->version != 0 || Empty(obj->physPath)) return ozmStFAILURE;
  const std::string dir = DirOf(obj->physPath);
  // Any version with this modifier, whatever its letter, means the object already exists, and
  // creation is refused.
  if (ozmiVerPath(obj->name, dir.c_str(), obj->modifier, ozmVerANY, 0) != nullptr)
    return ozmStFAILURE;
  const char* made = ozmiVerPath(obj->name, dir.c_str(), obj->modifier, 1, 1);
  if (made == nullptr) return ozmStFAILURE;
  // As in a check-in, the copy is written as V1 and becomes C1 only once it is complete.
  const std::string first = made;
  if (zvFileCopy(obj->physPath, first.c_str()) != 0) return ozmStFAILURE;
  Say("Creating new object: %s ", first.c_str());
  return Rename(first, WithLetter(first, 'C'));
}

int ozmiVerInfo(ozmiObject* obj, ozmObjInfo* info) {
  if (info == nullptr) return ozmStFAILURE;
  // Cleared before the other checks, so an object without a version file answers success with
  // cleared information. Callers must look at exists, not at the status, to learn whether a
  // version was found.
  ozmiClearObjInfo(info);
  if (!IsObject(obj) || Empty(obj->physPath)) return ozmStSUCCESS;
  const std::string dir = DirOf(obj->physPath);
  const char* found = ozmiVerPath(obj->name, dir.c_str(), obj->modifier, obj->version, 0);
  if (found == nullptr) return ozmStSUCCESS;
  const std::string version = found;
  int st = 0;
  info->exists = 1;
  info->timeStamp = ozmiFileInfo(version.c_str(), 10, &st);
  info->locked = ozmiLockFileExists(version.c_str());
  info->lockedByMe = info->locked && MyLock(version) ? 1 : 0;
  info->object = obj;
  info->cls = obj->cls;
  info->parent = obj->parent;
  info->physType = obj->physType;
  // Taken from the file found, so a request for the current version reports its real number:
  // "C12.sch" gives 12.
  info->version = ozmiVerNumber(version.c_str());
  std::snprintf(info->physPath, sizeof info->physPath, "%s", version.c_str());
  std::snprintf(info->name, sizeof info->name, "%s", obj->name ? obj->name : "");
  std::snprintf(info->modifier, sizeof info->modifier, "%s", obj->modifier ? obj->modifier : "");
  // Without an id from the storage manager, the object's own address serves as the id.
  info->smObjId = obj->smData != nullptr && obj->smData->smObjId != nullptr ? obj->smData->smObjId
                                                                             : obj;
  return ozmStSUCCESS;
}

int ozmiVerList(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                const char* modifierPattern, int version, uint32_t mode, int flags,
                int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return 0;
  if (!IsClass(cls) || Empty(obj->physPath)) {
    *status = ozmStBAD_CLASS;
    return 0;
  }
  const int caseMode = static_cast<int>(cls->flags & ozmiCASE_BITS);
  const bool byPattern = caseMode != 0;
  // When the class has case flags, all ".ver" directories are scanned and ozmMatch picks the names
  // below; otherwise the name pattern goes straight into the scan.
  const std::string namePart = byPattern || Empty(namePattern) ? "*" : namePattern;
  uint32_t openMode = mode;
  // ozmModeKEEP leaves the choice to the class: read and write for composites, no mode bits for
  // other types.
  if (mode == ozmModeKEEP) openMode = cls->objType == ozmTypeCOMPOSITE ? ozmModeREAD_WRITE : 0;
  // The plain children (version 0) as they are before the versions join them.
  std::vector<ozmiObject*> plain;
  if (flags & ozmListRECURSE)
    for (ozmiObject* c = obj->firstChild; c != nullptr; c = c->younger)
      if (c->version == 0 && !Empty(c->physPath)) plain.push_back(c);
  int count = 0;
  for (const std::string& versionDir : FilesOf(obj->physPath, namePart + ".ver", 2)) {
    std::string name = FileNameOf(versionDir);
    // Cutting the last four characters leaves the object name: "a.b.ver" gives "a.b".
    name.resize(name.size() - 4);  // ".ver"
    if (byPattern && !Empty(namePattern) && !ozmMatch(namePattern, name.c_str(), caseMode))
      continue;
    for (const std::string& path : FilesOf(versionDir, "*")) {
      const std::string file = FileNameOf(path);
      if (file.empty() || file[0] == '.') continue;
      // "C12.sch" splits into stem "C12" and extension "sch". Without a point the whole name is
      // the stem and the extension is empty.
      const size_t point = file.find('.');
      const std::string stem = file.substr(0, point);
      const std::string ext = point == std::string::npos ? "" : file.substr(point + 1);
      // Classes with numeric modifiers take digits only: "12" passes, "1a" and an empty extension
      // do not.
      if ((cls->flags & ozmFlagNUMMOD) && (ext.empty() || ext.find_first_not_of("0123456789") !=
                                                              std::string::npos))
        continue;
      if (!Empty(modifierPattern) && !ozmMatch(modifierPattern, ext.c_str(), ozmFlagNOCASE))
        continue;
      // The stem has at least one character here, since empty names and names starting with a
      // point were skipped above.
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[0])));
      int st = ozmStSUCCESS;
      ozmiObject* record = ozmiNewObj(obj, cls, name.c_str(), ext.c_str(), NumberOf(stem),
                                      path.c_str(), -1, &st);
      if (record == nullptr) continue;
      record->flags |= ozmFlagSMEXISTS;
      // Letter "B" stands for both marks, so such a file is flagged as current and as default.
      if (letter == 'C' || letter == 'B') record->flags |= ozmFlagCURVER;
      if (letter == 'D' || letter == 'B') record->flags |= ozmFlagDEFVER;
      ozmiObject* opened = ozmOpenObj(record, openMode, &st);
      // A record that opens in the new state is freed and not counted.
      if (opened != nullptr && opened->state == ozmStateNEW) {
        ozmiFreeObj(opened);
        continue;
      }
      if (st == ozmStSUCCESS && opened != nullptr) {
        opened->flags |= ozmFlagPUSHED;
        ++count;
      }
    }
  }
  // The same flags go down, so with ozmListRECURSE the whole tree of plain children is covered.
  // Each child has its own status: one that cannot be listed adds 0 and does not spoil the result.
  for (ozmiObject* child : plain) {
    int st = ozmStSUCCESS;
    count += ozmiVerList(child, cls, namePattern, modifierPattern, version, mode, flags, &st);
  }
  *status = ozmStSUCCESS;
  return count;
}

int ozmiVerPush(ozmiObject* obj, uint32_t mode, uint32_t /*option*/, int* status) {
  status = ozmi::StatusOut(status);
  if (!IsObject(obj) || !IsClass(obj->cls) || obj->cls->physType != ozmPhysTypeFILE) {
    *status = ozmStFAILURE;
    return 0;
  }
  // Only the object's own open mode changes. The mode handed to ozmiVerList stays ozmModeKEEP, so
  // the choice by class is still made there.
  if (mode == ozmModeKEEP) obj->openMode = ozmModeREAD;
  int count = 0;
  *status = ozmStSUCCESS;
  for (Filter* f = obj->filters; f != nullptr; f = f->next) {
    // Only filters of kinds 4 to 7 are listed here. A filter whose listing fails adds 0, and the
    // status stays success.
    if (f->kind < 4 || f->kind > 7) continue;
    int st = ozmStSUCCESS;
    count += ozmiVerList(obj, f->cls, f->namePattern, f->modPattern, f->version, mode, 0, &st);
  }
  return count;
}

// ---- The "Brisel" manager ----

int ozmfInit(const char* workspace) {
  // A null workspace is refused before the message, which prints it with %s.
  if (workspace == nullptr) return ozmStFAILURE;
  std::printf("Initializing Brisel Storage Manager workspace: %s\n", workspace);
  return ozmStSUCCESS;
}

int ozmfExit(int code) {
  std::printf("Exiting Brisel Storage Manager.\n");
  // The caller's code comes back unchanged, so the call can stand in a return statement.
  return code;
}

LockRecord* ozmfGetSmLockInfo(void* smObjId, LockRecord* lock) {
  std::printf("Entering ozmfGetSmLockInfo: smoid=%p, oi=%p.\n", smObjId, static_cast<void*>(lock));
  // The record is cleared only when both pointers are given; the caller's pointer comes back
  // either way.
  if (smObjId != nullptr && lock != nullptr) ozmiClearLockRecord(lock);
  return lock;
}

int ozmfGetObjInfo(void* smObjId, ozmObjInfo* info) {
  std::printf("Entering ozmfGetObjInfo: smoid=%p, oi=%p.\n", smObjId, static_cast<void*>(info));
  // A null id fails and leaves info untouched, while a null info is accepted.
  if (smObjId == nullptr) return ozmStFAILURE;
  if (info != nullptr) ozmiClearObjInfo(info);
  return ozmStSUCCESS;
}

LockRecord* ozmfGetObjectLockInfo(ozmiObject* parent, ClassTable* cls, const char* name,
                                  const char* modifier, int version, LockRecord* lock) {
  // The names are replaced by "(null)" because passing a null pointer for %s is undefined.
  std::printf("Entering ozmfGetObjectLockInfo: parent=%p, class=%p, name=%s, \n   mod=%s, ver=%d, oi=%p.\n",
              static_cast<void*>(parent), static_cast<void*>(cls), name ? name : "(null)",
              modifier ? modifier : "(null)", version, static_cast<void*>(lock));
  if (lock != nullptr) ozmiClearLockRecord(lock);
  return lock;
}

int ozmfGetObjectInfo(ozmiObject* parent, ClassTable* cls, const char* name,
                      const char* modifier, int version, ozmObjInfo* info) {
  std::printf("Entering ozmfGetObjectInfo: parent=%p, class=%p, name=%s, \n   mod=%s, ver=%d, oi=%p.\n",
              static_cast<void*>(parent), static_cast<void*>(cls), name ? name : "(null)",
              modifier ? modifier : "(null)", version, static_cast<void*>(info));
  // The information is cleared even when the answer is failure; success depends only on the parent
  // and class both being given.
  if (info != nullptr) ozmiClearObjInfo(info);
  return parent != nullptr && cls != nullptr ? ozmStSUCCESS : ozmStFAILURE;
}

int ozmfGetObj(ozmiObject* obj) {
  std::printf("Entering ozmfGetObj: this=%p\n", static_cast<void*>(obj));
  return obj == nullptr ? ozmStFAILURE : ozmStSUCCESS;
}

void* ozmfPutObj(ozmiObject* obj, int* status) {
  // Whatever the object, the answer is null with a failure status, and no file is touched.
  std::printf("Entering ozmfPutObj: this=%p\n", static_cast<void*>(obj));
  *ozmi::StatusOut(status) = ozmStFAILURE;
  return nullptr;
}

int ozmfSetCurVer(void* smObjId, int version) {
  std::printf("Entering ozmfSetCurVer: smoid=%p, ver=%d\n", smObjId, version);
  return ozmStFAILURE;
}

int ozmfSetDefVer(void* smObjId, int version) {
  std::printf("Entering ozmfSetDefVer: smoid=%p, ver=%d\n", smObjId, version);
  return ozmStFAILURE;
}

int ozmfPushSmObj(ozmiObject* obj, uint32_t mode, uint32_t option, int* status) {
  // The casts through int32_t make the value fit %ld and print the high bit as a sign: 0xFFFFFFFF
  // shows as -1.
  std::printf("Entering ozmfPushSmObj: obj=%p, mode=%ld, opt=%ld\n", static_cast<void*>(obj),
              static_cast<long>(static_cast<int32_t>(mode)),
              static_cast<long>(static_cast<int32_t>(option)));
  *ozmi::StatusOut(status) = ozmStFAILURE;
  return 0;
}

int ozmfDeleteObj(ozmiObject* obj, uint32_t mode) {
  std::printf("Entering ozmfDeleteObj: obj=%p, mode=%ld\n", static_cast<void*>(obj),
              static_cast<long>(static_cast<int32_t>(mode)));
  return ozmStSUCCESS;
}
