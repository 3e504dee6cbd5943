// Listing directories as objects, lists of references and of the class tree,
// record copies into lists.
//
// Every entry a scan finds is opened through ozmiOpenOrReopen, whose look-up
// of an equal child goes through the parent's child index, so a directory of
// n entries is listed in O(n). The scan itself is collected first, so the
// directory walk never runs while the tree changes.
#include "storage/listings/listings.h"

#include <cstring>
#include <string>
#include <vector>

#include "runtime/kzstr.h"
#include "runtime/zvfile.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/match.h"
#include "storage/core/record_lists.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/megafiles/versioned.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/objects/tree_walks.h"

namespace {

// Turns directory entries and schema classes into child objects of the object tree. ozmiExpandObj
// walks an object's filters, ozmiForEachFilterClass turns each filter into classes, and
// ozmiListByClass lists each class through ozmiListDirectory, where Scan gathers paths and
// ListEntry opens one object per path. ozmListDirectory and ozmListRef hang a temporary filter on
// the object, expand it and free the filters again. ozmListClassTree and ozmiCopyIntoList work on
// records without using filters.
int g_listed = 0;  // entries listed by the last directory listing

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }

int Collect(const char* path, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(path);
  return 1;
}

// The file-name part of an engine path.
const char* BaseName(const std::string& path) {
  // The result points into the given string, so it is valid only while that string lives
  // unchanged.
  const size_t sep = path.rfind('\\');
  return path.c_str() + (sep == std::string::npos ? 0 : sep + 1);
}

// The paths the class finds in the directory for the patterns.
std::vector<std::string> Scan(ClassTable* cls, ozmiObject* dir, const char* namePattern,
                              const char* modifierPattern) {
  const int kind = cls->physType == ozmPhysTypeDIR    ? ZV_KIND_DIR
                   : cls->physType == ozmPhysTypeFILE ? ZV_KIND_FILE
                                                      : ZV_KIND_ANY;
  const char* name = namePattern != nullptr ? namePattern : "*";
  const char* modifier = modifierPattern != nullptr ? modifierPattern : "*";
  // The class's own pattern (its subdirectory, defaults and case rule); a
  // class without a path rule looks at the directory itself.
  const auto patternFor = [&](const char* n, const char* m) -> std::string {
    int st = 0;
    // Each pattern is returned as a string of its own, because the case-insensitive branch below
    // needs two at once and the path functions hand out a pointer they keep.
    if (const char* p = ozmObjPhysPath(dir, cls, n, m, 0, &st)) return p;
    const char* p = ozmJoinPath(dir->physPath, nullptr, n, m, 0);
    return p != nullptr ? p : "";
  };
  std::vector<std::string> found;
  // The directory scan is not relied on for the class's case rule: it fetches every entry, and
  // ozmMatch then compares each full path with the wanted pattern using only the class's case
  // bits.
  if (cls->flags & ozmFlagNOCASE) {
    // Every entry, matched by the class's case rule.
    const std::string all = patternFor("*", "*");
    const std::string wanted = patternFor(name, modifier);
    if (all.empty() || all.size() >= ZV_PATH_MAX) return found;
    std::vector<std::string> every;
    zvPathScan(all.c_str(), kind, Collect, &every);
    for (std::string& p : every)
      if (ozmMatch(wanted.c_str(), p.c_str(), static_cast<int>(cls->flags & ozmiCASE_BITS)))
        found.push_back(std::move(p));
  } else {
    const std::string pattern = patternFor(name, modifier);
    // A pattern that is empty or does not fit the path limit finds nothing; no error reaches the
    // caller.
    if (!pattern.empty() && pattern.size() < ZV_PATH_MAX)
      zvPathScan(pattern.c_str(), kind, Collect, &found);
  }
  return found;
}

// One listed entry: 1 when it became (or was already) a child of dir.
int ListEntry(ClassTable* cls, ozmiObject* dir, const std::string& path, uint32_t mode) {
  const char* base = BaseName(path);
  // Skips "." and "..", and with them every entry whose name starts with a dot, such as ".cfg".
  if (*base == '.') return 0;
  std::string name = base;
  std::string ext;
  const size_t dot = name.rfind('.');
  // The last dot divides: "data.v2.7" becomes name "data.v2" and modifier "7", which a class with
  // numeric modifiers accepts, while "data.v2" is dropped for its modifier "v2".
  if (dot != std::string::npos) {
    ext = name.substr(dot + 1);
    name.resize(dot);
  }
  if ((cls->flags & ozmFlagNUMMOD) && !kzStrIsNumber(ext.c_str())) return 0;
  // Parts too long for a name are left out of the listing instead of being cut, so two long names
  // cannot fall together.
  if (name.size() >= OZM_NAME_MAX || ext.size() >= OZM_NAME_MAX) return 0;
  int st = 0;
  ozmiObject* obj = ozmiNewObj(dir, cls, name.c_str(), ext.empty() ? nullptr : ext.c_str(), 0,
                               path.c_str(), -1, &st);
  if (obj == nullptr) return 0;
  obj->flags |= ozmFlagWQEXISTS;
  if (mode & ozmModeCREATE_ERR) obj->flags |= ozmFlagCREATE_ERR;
  // The open may answer an equal child that already exists, so the result replaces obj and the
  // earlier pointer must not be used again.
  obj = ozmiOpenOrReopen(obj, mode, &st);
  if (!IsObject(obj)) return 0;
  // A record still new after the open did not become a real entry; it is freed so that it does not
  // stay behind as a child.
  if (obj->state == ozmStateNEW) {
    ozmiFreeObj(obj);
    return 0;
  }
  obj->flags |= ozmFlagPUSHED;
  if (mode == ozmModeKEEP)
    obj->openMode = cls->objType == ozmTypeCOMPOSITE ? ozmModeREAD_WRITE : ozmModeNONE;
  return 1;
}

// Carries the listing arguments unchanged through the recursion. The pattern pointers are borrowed
// from the caller and must outlive the whole walk.
struct Listing {
  ClassTable* cls;
  const char* name;
  const char* modifier;
  int version;
  uint32_t mode;
  uint32_t flags;
};

// Lists the class in this object first, then, when recursing, in every child, both those just made
// and those there before. An object that is no directory adds nothing itself, but its children are
// still visited. The depth starts at 0, so objects at depth 256 are still listed but not descended
// into.
int ListByClass(ozmiObject* obj, const Listing& l, int depth) {
  if (l.cls->physType == ozmPhysTypePSEUDO) return 0;
  // Megafile members are listed by the megafile code (none here yet).
  int count = obj->physType == ozmPhysTypeMEGA
                  ? 0
                  : ozmiListDirectory(l.cls, l.name, obj, l.version, l.modifier, l.mode, l.flags);
  // Paths bound the depth of a real tree; the cap guards a cyclic one.
  if ((l.flags & ozmListRECURSE) && depth < 256) {
    // The children are copied out first, because the calls below open and free records while the
    // loop runs.
    std::vector<ozmiObject*> children;
    for (ozmiObject* c = obj->firstChild; c != nullptr; c = c->younger) children.push_back(c);
    for (ozmiObject* c : children)
      if (IsObject(c)) count += ListByClass(c, l, depth + 1);
  }
  return count;
}

}  // namespace

// Kind 4 visits the classes of the extra object's children, kind 5 the filter's class itself,
// kinds 6 and 7 the child classes of that class. Other kinds visit nothing. A non-zero answer from
// visit stops the walk and is returned. Under kind 4 a class comes up once per child, so three
// children of one class mean three visits.
int ozmiForEachFilterClass(const Filter* f, ozmiFilterClassFn visit, void* arg) {
  if (f == nullptr || visit == nullptr) return 0;
  switch (f->kind) {
    case 4:
      if (IsObject(f->extra))
        for (ozmiObject* c = f->extra->firstChild; c != nullptr; c = c->younger)
          if (int r = visit(c->cls, arg)) return r;
      break;
    case 5:
      if (IsClass(f->cls)) return visit(f->cls, arg);
      break;
    case 6:
    case 7:
      if (IsClass(f->cls))
        for (ClassList* e = f->cls->children; e != nullptr; e = e->next)
          if (int r = visit(e->target, arg)) return r;
      break;
    default:
      break;
  }
  return 0;
}

int ozmiListDirectory(ClassTable* cls, const char* namePattern, ozmiObject* dir, int /*version*/,
                      const char* modifierPattern, uint32_t mode, uint32_t /*flags*/) {
  // Starts afresh for each directory, even a refused one, which is why ListByClass adds up return
  // values for a recursive total.
  g_listed = 0;
  if (!IsObject(dir) || !IsClass(cls) || dir->physType != ozmPhysTypeDIR ||
      dir->physPath == nullptr)
    return 0;
  for (const std::string& path : Scan(cls, dir, namePattern, modifierPattern))
    g_listed += ListEntry(cls, dir, path, mode);
  return g_listed;
}

int ozmiListByClass(ozmiObject* obj, ClassTable* cls, const char* namePattern,
                    const char* modifierPattern, int version, uint32_t mode, uint32_t flags) {
  if (!IsObject(obj) || !IsClass(cls)) return 0;
  return ListByClass(obj, Listing{cls, namePattern, modifierPattern, version, mode, flags}, 0);
}

int ozmiExpandObj(ozmiObject* obj, uint32_t mode, uint32_t option, int* status) {
  // Replaces a null pointer from the caller, so the writes through status below need no test.
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return 0;
  if (mode == ozmModeKEEP) obj->openMode = ozmModeREAD;
  struct Job {
    ozmiObject* obj;
    const Filter* filter;
    uint32_t mode;
    uint32_t option;
    int count;
  } job{obj, nullptr, mode, option, 0};
  // The manager lists its objects first; under "smSMONLY" it alone lists.
  const uint32_t policy = ozmiSmObjPolicy(obj);
  if (ozmiSmInUse(obj, policy, 0)) {
    int st = ozmStSUCCESS;
    job.count += ozmiSmPush(obj, mode, option, &st);
    // Under this policy the filters are not looked at; the count is the manager's alone.
    if (policy & ozmSmPolicySMONLY) return job.count;
  }
  std::vector<const Filter*> filters;
  for (const Filter* f = obj->filters; f != nullptr; f = f->next) filters.push_back(f);
  for (const Filter* f : filters) {
    job.filter = f;
    // The lambda captures nothing so that it can pass as a plain function pointer; its state
    // travels in job. It answers 0 so that every class is visited. An entry matched twice is
    // counted twice: two filters that both find "a.txt" add 2 for one child.
    ozmiForEachFilterClass(
        f,
        [](ClassTable* cls, void* arg) -> int {
          Job* j = static_cast<Job*>(arg);
          j->count += ozmiListByClass(j->obj, cls, j->filter->namePattern, j->filter->modPattern,
                                      j->filter->version, j->mode, j->option);
          return 0;
        },
        &job);
  }
  return job.count;
}

// ---- Listing entry points ----

ozmiObject* ozmListDirectory(ozmiObject* parent, const char* dirName, const char* className,
                             const char* namePattern, const char* modifierPattern, int version,
                             int* count, uint32_t option, int* status) {
  status = ozmi::StatusOut(status);
  count = ozmi::StatusOut(count);
  *count = 0;
  *status = ozmiCheckHandle(parent, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  // The directory must already be a child of the parent; one that is not found is reported as a
  // plain failure, whatever status the search gave.
  ozmiObject* dir = ozmFindObj(ozmFindCHILDREN, parent, ozmiFs.classDirectory, "*", dirName, "*",
                               -1, status);
  if (dir == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // Without a class name the wildcard class is used, so entries are not limited to one class.
  ClassTable* cls = ozmiGlobals.classWild;
  if (className != nullptr) {
    SchemaTable* fs = ozmiFs.fileSystemRoot != nullptr && ozmiFs.fileSystemRoot->database != nullptr
                          ? ozmiFs.fileSystemRoot->database->schema
                          : nullptr;
    cls = ozmiFindClass(fs, className);
  }
  if (!IsClass(cls)) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  // ozmiExpandObj runs every filter on the object, so this one has to go again after the call, or
  // later expansions would repeat this listing.
  ozmiNewFilter(dir, cls, 5, namePattern, modifierPattern, version, nullptr);
  *count = ozmiExpandObj(dir, ozmModeKEEP, option, status);
  ozmiFreeFilters(dir);
  return dir;
}

int ozmListRef(ozmiObject* list, const char* reference, const char* className,
               const char* namePattern, const char* modifierPattern, int version, int* count,
               uint32_t option) {
  count = ozmi::StatusOut(count);
  *count = 0;
  if (!IsObject(list) || !(list->flags & ozmiFlagLISTOBJ)) return ozmStFAILURE;
  // The previous listing under this list is closed before the new reference is opened, so that
  // results of two calls do not mix.
  if (IsObject(list->firstChild)) {
    int st = 0;
    ozmCloseListed(list->firstChild, 1, &st);
  }
  int st = 0;
  ozmiObject* obj = ozmOpenRef(list, reference, 0, &st);
  // A null object with a success status becomes a failure, so success is never reported without an
  // object.
  if (obj == nullptr) return st != ozmStSUCCESS ? st : ozmStFAILURE;
  // Only something that exists can be listed; a record made just for this look-up is freed again.
  if (!(obj->flags & ozmFlagEXISTS)) {
    if (obj->state == ozmStateNEW) ozmiFreeObj(obj);
    return ozmStFAILURE;
  }
  // From here on obj is whatever the open answers, possibly a different record than the reference
  // gave.
  obj = ozmiOpenOrReopen(obj, ozmModeREAD_WRITE, &st);
  if (!IsObject(obj)) return st;
  if (obj->state == ozmStateNEW) {
    ozmiFreeObj(obj);
    return st;
  }
  SchemaTable* schema = list->database != nullptr ? list->database->schema : nullptr;
  ClassTable* cls = className != nullptr ? ozmiFindClass(schema, className) : ozmiGlobals.classWild;
  if (!IsClass(cls)) return ozmStBAD_CLASS;
  // The wildcard case uses kind 6, which visits each child class of the list's own class; a named
  // class uses kind 5 and is visited alone.
  if (cls == ozmiGlobals.classWild)
    ozmiNewFilter(obj, list->cls, 6, namePattern, modifierPattern, version, nullptr);
  else
    ozmiNewFilter(obj, cls, 5, namePattern, modifierPattern, version, nullptr);
  *count = ozmiExpandObj(obj, ozmModeKEEP, option, &st);
  ozmiFreeFilters(obj);
  return ozmStSUCCESS;
}

ozmiObject* ozmListRefNew(const char* listName, const char* reference, const char* className,
                          const char* namePattern, const char* modifierPattern, int version,
                          int* count, uint32_t option, int* status) {
  status = ozmi::StatusOut(status);
  ozmiObject* list = ozmNewList("FileSystem", listName, status);
  if (list == nullptr) return nullptr;
  *status = ozmListRef(list, reference, className, namePattern, modifierPattern, version, count,
                       option);
  // The list is closed on failure, so the caller gets either a filled list to close later or null
  // with the reason.
  if (*status != ozmStSUCCESS) {
    ozmCloseList(list);
    return nullptr;
  }
  return list;
}

ozmiObject* ozmListClassTree(const char* listName, SchemaTable* schema, const char* className,
                             int* count, uint32_t flags, int* status) {
  status = ozmi::StatusOut(status);
  count = ozmi::StatusOut(count);
  *count = 0;
  // Checked before the class look-up, so a call before start-up gets its own status and not a bad
  // class.
  if (ozmiGlobals.mainMaster == nullptr) {
    *status = ozmStINIT;
    return nullptr;
  }
  ClassTable* top = ozmiFindClass(schema, className);
  if (!IsClass(top) || !IsClass(ozmiGlobals.classClass)) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  // Holds until the function returns and so covers every record made below.
  ozmiForceScope force;
  const DatabaseTable* generic =
      ozmiFs.genericRoot != nullptr ? ozmiFs.genericRoot->database : nullptr;
  ozmiObject* list = ozmNewList(generic != nullptr ? generic->name : nullptr, listName, status);
  if (list == nullptr) return nullptr;

  // One object of ozmClassCLASS named after the class, opened with the mode;
  // null when the record stays new.
  const auto make = [&](ozmiObject* parent, const ClassTable* cls, uint32_t mode) -> ozmiObject* {
    int st = 0;
    ozmiObject* obj =
        ozmiNewObj(parent, ozmiGlobals.classClass, cls->name, nullptr, 0, nullptr, -1, &st);
    if (obj == nullptr) return nullptr;
    obj = ozmiOpenOrReopen(obj, mode, &st);
    if (!IsObject(obj)) return nullptr;
    if (obj->state == ozmStateNEW) {
      ozmiFreeObj(obj);
      return nullptr;
    }
    // Counts opened records only, the top one included: a top class with two visible childless
    // children gives 3 when recursing and 1 otherwise.
    ++*count;
    return obj;
  };
  ozmiObject* topObj = make(list, top, ozmModeREAD_WRITE | ozmModeCREATE);
  if (topObj == nullptr) {
    *status = ozmStFAILURE;
    ozmCloseList(list);
    return nullptr;
  }
  if (flags & ozmListRECURSE) {
    // Depth first; a class met again on its own way down (class lists may
    // hold cycles) is listed but not entered.
    struct Step {
      const ClassTable* cls;
      ozmiObject* obj;
      // The classes from the top down to cls, both included. It is kept per branch and not for the
      // whole walk, so a class under two different parents is entered under both.
      std::vector<const ClassTable*> path;
    };
    std::vector<Step> work{{top, topObj, {top}}};
    while (!work.empty()) {
      // Taken out of the vector before the pop, because the push_back below may move the remaining
      // steps.
      Step s = std::move(work.back());
      work.pop_back();
      for (const ClassList* e = s.cls->children; e != nullptr; e = e->next) {
        const ClassTable* child = e->target;
        // A hidden class is left out together with everything reached only through it.
        if (!IsClass(child) || (child->flags & ozmFlagHIDDEN)) continue;
        ozmiObject* obj = make(s.obj, child, ozmModeNONE);
        if (obj == nullptr) continue;
        // The record is made before this test, so the repeated class still shows. With A holding B
        // and B holding A, the walk lists A, B and A again; the last is on the path {A, B} and is
        // not entered, giving a count of 3.
        bool seen = false;
        for (const ClassTable* p : s.path) seen = seen || p == child;
        if (seen) continue;
        std::vector<const ClassTable*> path = s.path;
        path.push_back(child);
        // Children are made in class-list order, but the last one pushed is the first to be
        // entered.
        work.push_back({child, obj, std::move(path)});
      }
    }
  }
  *status = ozmStSUCCESS;
  return list;
}

// ---- Record copies ----

int ozmiCopyIntoList(ozmiObject* obj, ozmiObject* list, uint32_t flags) {
  if (!IsObject(obj) || !IsObject(list)) return ozmStNOT_OPEN;  // "invalid object"
  // With this flag the object itself is copied and the work ends here; any recursion flag goes on
  // to ozmiCopyObj with the rest. Without it only the children are copied, and with neither flag
  // the call succeeds without doing anything.
  if (flags & ozmListCOPY_SELF) {
    if (!ozmiGlobals.force && !ozmiClassMayBeChild(obj->cls, list->cls)) return ozmStBAD_CLASS;
    int st = 0;
    ozmiCopyObj(obj, list, nullptr, nullptr, nullptr, static_cast<int>(flags | ozmCopyRECORD),
                &st);
    return st;
  }
  if (flags & ozmListRECURSE) {
    // Collected first so that, should list be obj itself, the copies added do not lengthen the
    // loop.
    std::vector<ozmiObject*> children;
    for (ozmiObject* c = obj->firstChild; c != nullptr; c = c->younger) children.push_back(c);
    for (ozmiObject* c : children) {
      // The added flag sends each child into the branch above, so this function calls itself only
      // one level deep.
      const int st = ozmiCopyIntoList(c, list, flags | ozmListCOPY_SELF | ozmCopyRECORD);
      // The first failure ends the loop; copies already made stay in the list.
      if (st != ozmStSUCCESS) return st;
    }
  }
  return ozmStSUCCESS;
}
