// Deleting and copying objects and their files.
//
// Tree walks list each directory through the OS layer and treat a symbolic
// link as a plain entry: removing one removes the link, copying skips a
// linked directory, so neither ever reaches outside the tree it was given.
// Every step goes on after a failure and reports it at the end; the
// counters tell the copy interface what happened.
#include "storage/objects/object_copy.h"

#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/megafiles/megafile.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

// Deletes and copies the files behind objects. Single-file steps handle one path, tree and pattern
// steps gather a list first and run those steps on its entries, and the object entry points choose
// a step by physical type. They share ozmiCopies: the step that detects a failure counts it
// through Fail(), and its callers pass the status up uncounted. The counters run on until
// ozmiResetCopyCounters, so a caller that wants the outcome of one operation resets them before it
// and reads them after. Record copies leave the files alone and build linked records in another
// tree.
ozmiCopyCounters ozmiCopies = {0, 0, 0};

void ozmiResetCopyCounters(void) { ozmiCopies = {0, 0, 0}; }

namespace {

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }
bool HasWildcard(const char* text) { return text != nullptr && std::strpbrk(text, "*?") != nullptr; }

// Belongs where a failure is first seen. Wrapping a status that another step here has already
// counted would add the same failure to errors twice.
int Fail(int status) {
  ++ozmiCopies.errors;
  return status;
}

// "C:\" and "a" give "C:\a", "C:\x" and "a" give "C:\x\a". An empty dir would give "\a", a path at
// the root, so the callers turn empty paths away first.
std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

// The entries of a directory without "." and "..", each marked as a
// directory only when it is one and not a link to one.
struct Entry {
  std::string name;
  bool dir;
  bool link;
};
bool List(const std::string& dir, std::vector<Entry>& out) {
  std::vector<os::DirEntry> entries;
  if (os::ReadDirectory(dir, entries) != os::FsError::kOk) return false;
  for (const os::DirEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    const std::string path = Join(dir, e.name);
    // A link to a directory ends up with dir false and link true. Removal can then handle it like
    // a file, while ozmiCopyDir has to ask IsDirectory() to recognise it.
    const bool link = os::IsSymbolicLink(path);
    out.push_back({e.name, e.is_dir && !link, link});
  }
  return true;
}

bool RemoveLink(const std::string& path) { return os::DeleteFile(path) == os::FsError::kOk; }

bool IsDirectory(const char* path) { return ozmPathIsKind(path, ozmPhysTypeDIR) != 0; }

}  // namespace

// ---- Removing ----

int ozmiRemoveFile(const char* path) {
  if (Empty(path)) return Fail(ozmStFAILURE);
  // The lock file goes first: if it cannot be removed, the file itself is left untouched.
  if (ozmiLocks.lockFileExists(path) && ozmiLocks.removeLockFile(path) != ozmStSUCCESS)
    return Fail(ozmStLOCKED);
  const bool removed = os::IsSymbolicLink(path) ? RemoveLink(path)
                                                : zvFileRemove(path, ZV_KIND_FILE) == ZV_OK;
  return removed ? ozmStSUCCESS : Fail(ozmStFAILURE);
}

int ozmiRemoveTree(const char* directory) {
  if (Empty(directory)) return Fail(ozmStFAILURE);
  const std::string dir = directory;
  // The listing is complete before the first removal, so deleting entries cannot disturb the
  // directory read.
  std::vector<Entry> entries;
  if (!List(dir, entries)) return Fail(ozmStFAILURE);
  bool failed = false;
  for (const Entry& e : entries)
    if (!e.dir && ozmiRemoveFile(Join(dir, e.name).c_str()) != ozmStSUCCESS) failed = true;
  // A file that would not go ends the walk before any subdirectory is touched. ozmiRemoveFile has
  // counted it, hence no Fail() here.
  if (failed) return ozmStFAILURE;
  for (const Entry& e : entries)
    if (e.dir && ozmiRemoveTree(Join(dir, e.name).c_str()) != ozmStSUCCESS) failed = true;
  // Tried even when a subdirectory failed. A stuck file in A\B counts 1 in ozmiRemoveFile and
  // nothing more in the call for B; the call for A still tries to remove A, and a failure there
  // counts another.
  if (zvFileRemove(directory, ZV_KIND_DIR) != ZV_OK) return Fail(ozmStFAILURE);
  return failed ? ozmStFAILURE : ozmStSUCCESS;
}

namespace {

struct ScanJob {
  std::vector<std::string> paths;
};
int Collect(const char* path, void* data) {
  static_cast<ScanJob*>(data)->paths.emplace_back(path);
  return 1;
}

// The paths a pattern names for the kind (1 directories, 2 files).
std::vector<std::string> Matches(const char* pattern, int kind) {
  ScanJob job;
  // The paths are copied out during the scan and acted on afterwards, so the callers may delete or
  // create files without changing the set being scanned. No match gives an empty list.
  zvPathScan(pattern, kind == 1 ? ZV_KIND_DIR : ZV_KIND_FILE, Collect, &job);
  return job.paths;
}

}  // namespace

int ozmiRemoveMatching(const char* pattern, int kind) {
  if (Empty(pattern) || (kind != 1 && kind != 2)) return Fail(ozmStFAILURE);
  bool failed = false;
  // A pattern without matches leaves failed false and the result is success. One failed match does
  // not stop the others.
  for (const std::string& path : Matches(pattern, kind)) {
    const int st = kind == 1 ? ozmiRemoveTree(path.c_str()) : ozmiRemoveFile(path.c_str());
    if (st != ozmStSUCCESS) failed = true;
  }
  return failed ? ozmStFAILURE : ozmStSUCCESS;
}

int ozmiDeleteObj(ozmiObject* obj) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // The force mode lifts only the class protection. The parent must be open for writing in either
  // case, so an object without a parent object is refused.
  const bool prot = IsClass(obj->cls) && (obj->cls->flags & ozmiFlagPROTECTED);
  const ozmiObject* parent = obj->parent;
  const bool parentWrites = IsObject(parent) && (parent->openMode & ozmModeWRITE);
  if ((prot && !ozmiGlobals.force) || !parentWrites) return Fail(ozmStNO_ACCESS);
  // Read before ozmiCloseFile, which is told to unlock; the choice in the file case below depends
  // on the state at entry.
  const bool ownLock = obj->fileId != nullptr && obj->fileId->lock != nullptr;
  const int closed = ozmiCloseFile(obj, ozmModeUNLOCK, 1);
  if (closed != ozmStSUCCESS) return closed;
  const uint32_t policy = ozmiSmObjPolicy(obj);
  if (ozmiSmInUse(obj, policy, 1)) {
    const int st = ozmiSmDelete(obj);
    if (st != ozmStSUCCESS) return st;
    // The manager alone deletes; the local file stays.
    if (policy & ozmSmPolicyCLOSE_SMONLY) return ozmiCloseObj(obj, 0);
  }
  int removed = ozmStSUCCESS;
  switch (obj->physType) {
    case ozmPhysTypeNULL:
      return ozmStSUCCESS;
    case ozmPhysTypeDIR:
      removed = ozmiRemoveTree(obj->physPath);
      break;
    case ozmPhysTypeFILE:
      // The object held the lock itself, so its file is removed directly, without the lock-file
      // test in ozmiRemoveFile.
      if (ownLock) {
        removed = zvFileRemove(obj->physPath, ZV_KIND_FILE) == ZV_OK ? ozmStSUCCESS
                                                                    : Fail(ozmStFAILURE);
      } else {
        removed = ozmiRemoveFile(obj->physPath);
      }
      break;
    case ozmPhysTypePSEUDO:
      break;
    // Other kinds, such as ozmPhysTypeMEGA, are refused here, after the file has been closed but
    // with the object itself still there.
    default:
      return Fail(ozmStFAILURE);
  }
  if (removed != ozmStSUCCESS) return removed;
  return ozmiCloseObj(obj, 0);
}

// ---- Copying files ----

int ozmiCopyFile(const char* source, const char* destination) {
  if (Empty(source) || Empty(destination)) return Fail(ozmStFAILURE);
  // The comparison ignores case, so "dir\A.c" onto "DIR\a.C" is refused too. It compares the texts
  // only and does not resolve the paths.
  if (ozmStrCaseCmp(source, destination) == 0) return Fail(ozmStSAME_OBJECT);
  const int st = zvFileCopy(source, destination);
  if (st != ZV_OK) {
    // Set here and cleared only by a reset, so one such failure stays visible after later copies
    // succeed.
    if (st == ZV_STREAMERR) ozmiCopies.diskFull = 1;
    return Fail(ozmStFAILURE);
  }
  ++ozmiCopies.copies;
  return ozmStSUCCESS;
}

int ozmiCopyDir(const char* source, const char* destination, int flags) {
  if (Empty(source) || Empty(destination)) return Fail(ozmStFAILURE);
  if (ozmStrCaseCmp(source, destination) == 0) return Fail(ozmStSAME_OBJECT);
  if (ozmiLocks.lockFileExists(destination) &&
      ozmiLocks.removeLockFile(destination) != ozmStSUCCESS)
    return Fail(ozmStLOCKED);
  // The copy needs its directory; the path test then sees that it can write there.
  if (!IsDirectory(destination)) {
    // zvMakeDir takes a writable buffer, so it gets a private copy of the path, which ends in two
    // NULs after the push.
    std::string made = destination;
    made.push_back('\0');
    if (zvMakeDir(made.data()) != ZV_OK) return Fail(ozmStCREATE);
  }
  if (ozmPathTestHook(destination, 2) != 0) return Fail(ozmStCREATE);
  std::vector<Entry> entries;
  // By now the destination exists, so a source that cannot be read can leave a new, empty
  // directory behind.
  if (!List(source, entries)) return Fail(ozmStFAILURE);
  int result = ozmStSUCCESS;
  for (const Entry& e : entries) {
    // Plain files and links to files are copied in this pass. Real directories wait for the second
    // pass, and links to directories are left out of both.
    if (e.dir || (e.link && IsDirectory(Join(source, e.name).c_str()))) continue;
    const int st = ozmiCopyFile(Join(source, e.name).c_str(), Join(destination, e.name).c_str());
    // A later success does not reset result, and with several failures the last one is returned.
    // The copies have counted themselves.
    if (st != ozmStSUCCESS) result = st;
  }
  if (flags & ozmCopyCHILDREN) {
    for (const Entry& e : entries) {
      if (!e.dir) continue;
      const int st = ozmiCopyDir(Join(source, e.name).c_str(),
                                 Join(destination, e.name).c_str(), flags);
      if (st != ozmStSUCCESS) result = st;
    }
  }
  return result;
}

int ozmiCopyMatching(const char* sourcePattern, const char* destination, int kind, int flags) {
  if (Empty(sourcePattern) || Empty(destination) || (kind != 1 && kind != 2))
    return Fail(ozmStFAILURE);
  const char* sep = std::strrchr(sourcePattern, '\\');
  // Only the part after the last backslash decides. "src\*.c" into "out" sends the match "src\a.c"
  // to "out\a.c", while "src\a.c" is copied onto "out" itself.
  const bool intoDirectory = HasWildcard(sep != nullptr ? sep + 1 : sourcePattern);
  int result = ozmStSUCCESS;
  for (const std::string& path : Matches(sourcePattern, kind)) {
    std::string target = destination;
    if (intoDirectory) {
      const size_t sep = path.find_last_of('\\');
      target = Join(destination, sep == std::string::npos ? path : path.substr(sep + 1));
    }
    const int st = kind == 1 ? ozmiCopyDir(path.c_str(), target.c_str(), flags)
                             : ozmiCopyFile(path.c_str(), target.c_str());
    // Detailed codes are flattened to 12 here, for example 35 for the same path.
    if (st != ozmStSUCCESS) result = ozmStFAILURE;
  }
  return result;
}

// ---- Copying objects ----

namespace {

// Makes one linked record under dest and, if asked, calls itself for the children with the new
// record as their parent. It counts each record it makes: an object with two childless children,
// copied without views, adds 3.
ozmiObject* RecordCopy(ozmiObject* obj, ozmiObject* dest, int flags, int* status) {
  // Without ozmCopyPATH the wildcard keeps the path from narrowing the look-up in ozmiNewObj.
  const char* lookupPath = (flags & ozmCopyPATH) ? obj->physPath : "*";
  ozmiObject* copy = ozmiNewObj(dest, obj->cls, obj->name, obj->modifier, obj->version,
                                lookupPath, -1, status);
  if (copy == nullptr) return nullptr;
  ozmiLinkObj(copy);
  // Only composites keep their open mode; other records start with 0, although the state below is
  // set to open without opening a file.
  copy->openMode = obj->cls->objType == ozmTypeCOMPOSITE ? obj->openMode : 0;
  copy->state = ozmStateOPEN;
  copy->relPath = obj->relPath;
  if (obj->fileId != nullptr) {
    if (copy->fileId == nullptr) ozmiNewFileId(copy);
    copy->fileId->memberOffset = obj->fileId->memberOffset;
  }
  copy->physType = obj->physType;
  copy->timeStamp = obj->timeStamp;
  ozmi::SetText(&copy->physPath, obj->physPath);
  ozmi::SetText(&copy->origPath, obj->origPath);
  if (flags & ozmCopyPROPS)
    for (const Property* p = obj->props; p != nullptr; p = p->next)
      ozmiPropSet(&copy->props, p->name, p->value, 1);
  if (flags & ozmCopyVIEWS) {
    for (const View* v = obj->views; v != nullptr; v = v->next) {
      // This status stays local: a view that cannot be added is skipped and the record copy still
      // reports success.
      int st = ozmStSUCCESS;
      View* view = ozmiAddView(&copy->views, v->name, &st);
      if (view == nullptr) continue;
      view->flags = v->flags;
      view->viewClass = v->viewClass;
      view->iniClass = v->iniClass;
      ozmiViewShareClasses(view, v);
      for (const SrchPath* sp = v->srchPaths; sp != nullptr; sp = sp->next) {
        ozmiObject* dir = nullptr;
        // Just ozmCopyRECORD is passed on, so the directory's own views and children are not
        // followed. Its copy is placed under dest, beside the new record.
        if (IsObject(sp->dirObj)) dir = RecordCopy(sp->dirObj, dest, ozmCopyRECORD, &st);
        SrchPath* path = ozmiNewSrchPath(view, dir, sp->name, sp->searchType,
                                         static_cast<int>(sp->flags), sp->aux, sp->pathText,
                                         sp->workspace);
        if (path == nullptr) continue;
        // Appends at the tail to keep the search order. With A and B present, prev becomes A and
        // then B, and slot ends at B's next pointer.
        SrchPath** slot = &view->srchPaths;
        while (*slot != nullptr) {
          path->prev = *slot;
          slot = &(*slot)->next;
        }
        *slot = path;
      }
    }
  }
  // Overwrites the whole flag word, including whatever creating and linking the copy put there.
  if (flags & ozmCopyFLAGS) copy->flags = obj->flags;
  ++ozmiCopies.copies;
  if (flags & ozmCopyCHILDREN) {
    for (ozmiObject* c = obj->firstChild; c != nullptr; c = c->younger) {
      int st = ozmStSUCCESS;
      // The status of a child is dropped, so a missing child does not fail the copy of its parent.
      RecordCopy(c, copy, flags, &st);
    }
  }
  *status = ozmStSUCCESS;
  return copy;
}

}  // namespace

// The returned pointer is set only for a record copy. A file copy returns null even when it
// succeeds, so its callers must look at the status.
ozmiObject* ozmiCopyObj(ozmiObject* obj, ozmiObject* destinationParent, ClassTable* cls,
                        const char* name, const char* modifier, int flags, int* status) {
  status = ozmi::StatusOut(status);
  if (!IsObject(obj)) {
    *status = ozmStBAD_SOURCE;
    return nullptr;
  }
  if (!IsObject(destinationParent)) {
    *status = ozmStBAD_DEST;
    return nullptr;
  }
  if (obj == destinationParent) {
    *status = ozmStSAME_OBJECT;
    return nullptr;
  }
  if (obj->database != destinationParent->database) {
    *status = ozmStNO_SCHEMA;
    return nullptr;
  }
  // The record copy takes class, name and modifier from obj; the arguments for them have no effect
  // on this path.
  if (flags & ozmCopyRECORD) return RecordCopy(obj, destinationParent, flags, status);

  if (!IsClass(cls)) cls = obj->cls;
  if (name == nullptr) name = obj->name;
  if (modifier == nullptr) modifier = obj->modifier;
  // The class says what the new path is built on. With both bits set the parent wins, with neither
  // the base stays null, and 0 means the class offers no place to copy to.
  const int rule = cls->relPath;
  if (rule == 0) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  const char* base = nullptr;
  if (rule & ozmRelPathPARENT) {
    base = destinationParent->physPath;
  } else if (rule & ozmRelPathGRANDPARENT) {
    base = IsObject(destinationParent->parent) ? destinationParent->parent->physPath : nullptr;
  }
  if (cls->flags & ozmFlagCREATE_FIR) {
    // The class's folder in its library is made when missing, as for a new file.
    const char* dir = ozmJoinPath(base, cls->defSubdir, nullptr, nullptr, 0);
    if (dir != nullptr && ozmiPrepareDir(std::string(dir).c_str()) != ozmStSUCCESS) {
      *status = Fail(ozmStCREATE);
      return nullptr;
    }
  }
  const char* joined = ozmJoinPath(base, cls->defSubdir, name, modifier, 254);
  // A path of 254 characters still passes, one of 255 is refused before any file is copied.
  if (joined == nullptr || std::strlen(joined) > 254) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  const std::string target = joined;
  switch (obj->physType) {
    case ozmPhysTypeNULL:
    // There is no file behind these kinds, so the copy succeeds without doing anything.
    case ozmPhysTypePSEUDO:
      *status = ozmStSUCCESS;
      break;
    case ozmPhysTypeDIR:
      *status = ozmiCopyDir(obj->physPath, target.c_str(), flags);
      break;
    case ozmPhysTypeFILE:
      *status = ozmiCopyFile(obj->physPath, target.c_str());
      break;
    case ozmPhysTypeMEGA:
      *status = ozmiExtractMember(obj, target.c_str());
      break;
    default:
      *status = Fail(ozmStFAILURE);
      break;
  }
  return nullptr;
}

namespace {

bool IsWildRecord(const ozmiObject* obj) {
  // Version -1 alone makes a record wild, even when its name and modifier are plain text.
  return HasWildcard(obj->name) || HasWildcard(obj->modifier) || obj->version == -1;
}

std::string FileName(const ozmiObject* obj) {
  // Name "a" with modifier "c" gives "a.c"; a missing or empty modifier adds no dot.
  std::string name = obj->name != nullptr ? obj->name : "";
  if (!Empty(obj->modifier)) name += std::string(".") + obj->modifier;
  return name;
}

}  // namespace

int ozmiCopyRef(ozmiObject* source, ozmiObject* destination, int flags) {
  if (!IsObject(source) || !IsClass(source->cls)) return Fail(ozmStBAD_SOURCE);
  if (!IsObject(destination) || !IsClass(destination->cls)) return Fail(ozmStBAD_DEST);
  ClassTable* wild = ozmiGlobals.classWild;
  const bool sourceWild = IsWildRecord(source);
  const bool destComposite = destination->cls->objType == ozmTypeCOMPOSITE;
  if (destination->cls == wild) return Fail(ozmStBAD_DEST);
  // Several matches need a directory to go to, so a wild source is accepted only by a composite
  // destination.
  if (!destComposite && (source->cls == wild || sourceWild)) return Fail(ozmStBAD_DEST);
  if (IsWildRecord(destination)) return Fail(ozmStBAD_DEST);

  std::string target = destination->physPath != nullptr ? destination->physPath : "";
  // A primitive goes into its class's subdirectory of the destination. A wild source leaves the
  // file name out, so the target stays a directory for the matches. Other sources use the
  // destination's own path.
  if (source->cls->objType == ozmTypePRIMITIVE && destComposite) {
    if (!ozmiClassAllowsChild(destination->cls, source->cls)) return Fail(ozmStBAD_DEST);
    const char* joined = ozmJoinPath(destination->physPath, source->cls->defSubdir,
                                     sourceWild ? nullptr : FileName(source).c_str(), nullptr, 0);
    // An empty target makes the file and directory copies fail with a counted error.
    target = joined != nullptr ? joined : "";
  }
  const char* from = source->physPath;
  switch (source->physType) {
    case ozmPhysTypeDIR:
      if (sourceWild) {
        ozmiCopyMatching(from, target.c_str(), 1, flags);
      } else {
        ozmiCopyDir(from, target.c_str(), flags);
      }
      break;
    case ozmPhysTypeFILE:
      if (sourceWild) {
        ozmiCopyMatching(from, target.c_str(), 2, flags);
      } else {
        ozmiCopyFile(from, target.c_str());
      }
      break;
    case ozmPhysTypeMEGA: {
      // Matches go into a directory; one named member onto the path made.
      const bool intoDirectory =
          destComposite && (sourceWild || source->cls->objType != ozmTypePRIMITIVE);
      ozmiExtractMatchingTo(source, target.c_str(), intoDirectory ? 1 : 0, sourceWild ? 1 : 0);
      break;
    }
    default:
      Fail(ozmStFAILURE);
      break;
  }
  return ozmStSUCCESS;
}
