// Walks, list objects, comparisons and re-sorting.
//
// A comparison builds the union of the two trees in a list object from plain
// record copies (class, name, modifier, version, path, time), then marks each
// copy by whether and how it is found under each side. Equivalent children
// are found through the parent's child index (by name and modifier), so the
// comparison is linear in the size of the trees.
#include "storage/objects/tree_walks.h"

#include <string>
#include <vector>

#include "runtime/kzformat.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"

namespace {

// Counts up only when a list comes without a name, so the first such list is called "l1", and a
// number is not used again when its list is closed.
int g_listCount = 0;  // names of unnamed lists

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }

// The matching child after `after` (the first one for null).
ozmiObject* NextMatch(ozmiObject* parent, ozmiObject* after, ClassTable* cls, const char* path,
                      const char* name, const char* modifier, int version) {
  // The status is dropped, so callers see a failed search and the end of the matches alike, as
  // null.
  int st = 0;
  return after == nullptr
             ? ozmFindObj(ozmFindCHILDREN, parent, cls, path, name, modifier, version, &st)
             : ozmFindObj(ozmFindSIBLINGS, after, cls, path, name, modifier, version, &st);
}

// Visits the matching children until the visitor answers with something other than 0, and returns
// that answer. A bad parent or class handle comes back through the same value as a status, and 0
// means that the walk reached its end.
template <class Visit>
intptr_t Walk(ozmiObject* parent, ClassTable* cls, const char* path, const char* name,
              const char* modifier, int version, Visit visit) {
  const int check = ozmiCheckHandle(parent, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  const int classCheck = ozmiCheckHandle(cls, ozmiTypeCLASS);
  if (classCheck != ozmStSUCCESS) return classCheck;
  ozmiObject* cur = NextMatch(parent, nullptr, cls, path, name, modifier, version);
  while (cur != nullptr) {
    // The next match is looked up before the visit, because the search continues from cur and the
    // visitor may delete or close it. The visitor must leave the following match in place, since
    // the walk already holds it.
    ozmiObject* next = NextMatch(parent, cur, cls, path, name, modifier, version);
    if (const intptr_t answer = visit(cur)) return answer;
    cur = next;
  }
  return 0;
}

}  // namespace

// ---- Walks ----

int ozmDeleteMatching(ozmiObject* parent, ClassTable* cls, const char* path, const char* name,
                      const char* modifier, int version) {
  const int check = ozmiCheckHandle(parent, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // Starts again from the first match each time, as a deleted object cannot serve as the place to
  // continue from. Returning on a failed delete is also what ends the loop then: the same child
  // would otherwise be found again without end.
  for (;;) {
    ozmiObject* obj = NextMatch(parent, nullptr, cls, path, name, modifier, version);
    if (obj == nullptr) return ozmStSUCCESS;
    const int st = ozmiDeleteObj(obj);
    if (st != ozmStSUCCESS) return st;
  }
}

intptr_t ozmForEachChild(ozmiObject* parent, ClassTable* cls, const char* path, const char* name,
                         const char* modifier, int version, ozmChildFn callback) {
  if (callback == nullptr) return ozmStFAILURE;
  return Walk(parent, cls, path, name, modifier, version,
              [&](ozmiObject* child) { return callback(child); });
}

intptr_t ozmForEachChildArgs(ozmiObject* parent, ClassTable* cls, const char* path,
                             const char* name, const char* modifier, int version,
                             ozmChildArgsFn callback, void* a, void* b, void* c) {
  if (callback == nullptr) return ozmStFAILURE;
  return Walk(parent, cls, path, name, modifier, version,
              [&](ozmiObject* child) { return callback(child, a, b, c); });
}

// ---- List objects ----

ozmiObject* ozmNewList(const char* databaseName, const char* listName, int* status) {
  status = ozmi::StatusOut(status);
  MasterTable* master = ozmiGlobals.curMaster;
  // The list is linked under the current master's root object, so without one there is nowhere to
  // put it.
  if (ozmiGlobals.mainMaster == nullptr || master == nullptr || master->rootObj == nullptr) {
    *status = ozmStINIT;
    return nullptr;
  }
  DatabaseTable* database = ozmiFindDatabase(master, databaseName);
  if (database == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  ozmiForceScope force;
  std::string name = listName != nullptr ? listName : "";
  if (listName == nullptr) (name += 'l') += std::to_string(++g_listCount);
  // The list is an object of the database class, but its name is only a label. The existing
  // database that it works with is set in list->database below.
  ozmiObject* list = ozmiNewObj(master->rootObj, ozmiGlobals.classDatabase, name.c_str(), nullptr,
                                0, nullptr, -1, status);
  if (list == nullptr) return nullptr;
  *status = ozmiLinkObj(list);
  if (*status != ozmStSUCCESS) {
    // An object that could not be linked is not reachable through the tree, so it has to be freed
    // here before the pointer is lost.
    ozmiFreeObj(list);
    return nullptr;
  }
  list->state = ozmStateOPEN;
  list->openMode = ozmModeREAD_WRITE;
  list->database = database;
  // This flag is what ozmCloseList requires and ozmCloseListed refuses, so it marks which of the
  // two may be used on an object.
  list->flags |= ozmiFlagLISTOBJ;
  return list;
}

int ozmCloseList(ozmiObject* list) {
  if (!IsObject(list) || !(list->flags & ozmiFlagLISTOBJ)) return ozmStFAILURE;
  ozmiForceScope force;
  return ozmiCloseObj(list, ozmModeFORCE);
}

// Despite its name it leaves obj itself open: with mode 1 it closes those children of obj that
// carry the pushed flag, and in each successful case it returns the parent. List objects, objects
// without a parent object and direct children of a master are refused.
ozmiObject* ozmCloseListed(ozmiObject* obj, int mode, int* status) {
  status = ozmi::StatusOut(status);
  if (!IsObject(obj) || (obj->flags & ozmiFlagLISTOBJ) || !IsObject(obj->parent) ||
      obj->parent->cls == ozmiGlobals.classMasterDb) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  // The global force setting overrides the object's no-close flag.
  if (mode == 1 && (ozmiGlobals.force || !(obj->flags & ozmiFlagNOCLOSE))) {
    for (ozmiObject* c = obj->lastChild; c != nullptr;) {
      // Read before the close, after which c may no longer be usable.
      ozmiObject* older = c->older;
      if (c->flags & ozmFlagPUSHED) ozmiCloseObj(c, ozmModeUNLOCK);
      c = older;
    }
  }
  return obj->parent;
}

// ---- Comparison ----

namespace {

// Ignores letter case and treats null as equal to an empty text, so a missing modifier matches an
// empty one.
bool Same(const char* a, const char* b) { return ozmiSameTextNoCase(a ? a : "", b ? b : ""); }

// The child of parent equivalent to obj: class, name, modifier, version and
// physical type (and path with ozmComparePATHS).
ozmiObject* Counterpart(ozmiObject* parent, const ozmiObject* obj, uint32_t flags) {
  // Carries the other search terms through the callback's untyped argument. It lives on this stack
  // frame, so it is meant for use during the search only.
  struct Want {
    const ozmiObject* obj;
    uint32_t flags;
  } want{obj, flags};
  auto accept = [](ozmiObject* c, void* arg) -> int {
    const Want* w = static_cast<const Want*>(arg);
    return c->cls == w->obj->cls && c->version == w->obj->version &&
           c->physType == w->obj->physType &&
           (!(w->flags & ozmComparePATHS) || Same(c->physPath, w->obj->physPath));
  };
  return ozmiFindChildByName(parent, obj->name, obj->modifier, nullptr, accept, &want);
}

ozmiObject* RecordCopy(ozmiObject* parent, const ozmiObject* obj) {
  int st = 0;
  ozmiObject* copy = ozmiNewObj(parent, obj->cls, obj->name, obj->modifier, obj->version,
                                obj->physPath, -1, &st);
  if (copy == nullptr) return nullptr;
  // Type and time are not passed to ozmiNewObj and are carried over by hand. Counterpart compares
  // the type, so a copy with another type would not be found again and the union would hold it
  // twice.
  copy->physType = obj->physType;
  copy->timeStamp = obj->timeStamp;
  if (ozmiLinkObj(copy) != ozmStSUCCESS) {
    ozmiFreeObj(copy);
    return nullptr;
  }
  return copy;
}

// Copies the children of `from` under `into`, each once (with their own
// children when asked), without recursion.
void CopyUnion(ozmiObject* into, ozmiObject* from, uint32_t flags) {
  // The work list holds pairs of a target and the source whose children go under it, so the depth
  // of a tree costs heap memory and not call stack.
  std::vector<std::pair<ozmiObject*, ozmiObject*>> work{{into, from}};
  while (!work.empty()) {
    auto [to, source] = work.back();
    work.pop_back();
    for (ozmiObject* c = source->firstChild; c != nullptr; c = c->younger) {
      // An equivalent copy already there is reused, which makes a second call merge: children a
      // and b from one side, then b and c from the other, leave a, b and c.
      ozmiObject* copy = Counterpart(to, c, flags);
      if (copy == nullptr) copy = RecordCopy(to, c);
      // A reused copy is queued too, so that children found only under the second side's b still
      // arrive below the shared b.
      if (copy != nullptr && (flags & ozmCompareCHILDREN) && c->firstChild != nullptr)
        work.push_back({copy, c});
    }
  }
}

// Marks the whole subtree, because whatever lies below an object that one side lacks is missing
// from that side as well. The equal flag is cleared, so a node does not claim to be on both sides.
void MarkSubtree(ozmiObject* obj, uint32_t mark) {
  std::vector<ozmiObject*> work{obj};
  while (!work.empty()) {
    ozmiObject* o = work.back();
    work.pop_back();
    o->flags = (o->flags & ~ozmFlagEQUAL) | mark;
    for (ozmiObject* c = o->firstChild; c != nullptr; c = c->younger) work.push_back(c);
  }
}

// Whether b is equivalent to a: what Counterpart looks for.
bool Equivalent(const ozmiObject* a, const ozmiObject* b, uint32_t flags) {
  return a->cls == b->cls && a->version == b->version && a->physType == b->physType &&
         Same(a->name, b->name) && Same(a->modifier, b->modifier) &&
         (!(flags & ozmComparePATHS) || Same(a->physPath, b->physPath));
}

// Marks the copy c of the equivalent ca and cb; false when they differ.
bool MarkPair(ozmiObject* c, ozmiObject* ca, ozmiObject* cb, uint32_t flags) {
  // Equal here means found on both sides, so it stays set beside the difference flag when the
  // contents differ.
  c->flags |= ozmFlagEQUAL;
  // Times only add a mark and do not make the pair differ: with ta 200 and tb 100 the copy gets
  // ozmFlagNEWER1 and the result is still true.
  if (flags & ozmCompareTIMES) {
    const int32_t ta = ozmiObjModTime(ca);
    const int32_t tb = ozmiObjModTime(cb);
    if (ta > tb) c->flags |= ozmFlagNEWER1;
    if (tb > ta) c->flags |= ozmFlagNEWER2;
  }
  // Contents are compared for physical files only, and any answer but 0 counts as a difference.
  if ((flags & ozmCompareCONTENTS) && ca->physType == ozmPhysTypeFILE &&
      ozmSameFileContents(ca, cb) != 0) {
    c->flags |= ozmFlagDIFF;
    return false;
  }
  return true;
}

// Marks the union under `list` against the two sides; true when all equal.
bool Mark(ozmiObject* list, ozmiObject* first, ozmiObject* second, uint32_t flags) {
  bool equal = true;
  struct Step {
    ozmiObject* node;
    ozmiObject* a;
    ozmiObject* b;
  };
  // Each step keeps a union node together with its counterpart on both sides, so children are
  // looked up only under the matching parents. The walk goes on after a difference, since every
  // copy needs its marks.
  std::vector<Step> work{{list, first, second}};
  while (!work.empty()) {
    const Step s = work.back();
    work.pop_back();
    for (ozmiObject* c = s.node->firstChild; c != nullptr; c = c->younger) {
      ozmiObject* ca = s.a != nullptr ? Counterpart(s.a, c, flags) : nullptr;
      ozmiObject* cb = s.b != nullptr ? Counterpart(s.b, c, flags) : nullptr;
      if (ca == nullptr) {
        // Missing on the first side means present only on the second. The subtree is marked at
        // once and not queued, as there is no pair left to compare below it.
        MarkSubtree(c, ozmFlagLIST2);
        equal = false;
        continue;
      }
      if (cb == nullptr) {
        MarkSubtree(c, ozmFlagLIST1);
        equal = false;
        continue;
      }
      if (!MarkPair(c, ca, cb, flags)) equal = false;
      if (flags & ozmCompareCHILDREN) work.push_back({c, ca, cb});
    }
  }
  return equal;
}

// A copy of obj under parent with (under ozmCompareCHILDREN) its subtree.
ozmiObject* CopyTree(ozmiObject* parent, ozmiObject* obj, uint32_t flags) {
  ozmiObject* copy = RecordCopy(parent, obj);
  if (copy != nullptr && (flags & ozmCompareCHILDREN)) CopyUnion(copy, obj, flags);
  return copy;
}

}  // namespace

// With ozmCompareSELF the two objects are compared themselves, otherwise only what lies under
// them. When differences are found the marked list comes back with *equal 0, and the caller closes
// it with ozmCloseList. When both sides match, the list is closed here and the result is null with
// *equal still 1.
ozmiObject* ozmCompareObjects(const char* listName, ozmiObject* first, ozmiObject* second,
                              uint32_t flags, int* equal) {
  equal = ozmi::StatusOut(equal);
  *equal = 1;
  if (!IsObject(first) || !IsObject(second)) return nullptr;
  if ((flags & ozmCompareSELF) && (!IsObject(first->parent) || !IsObject(second->parent))) {
    *equal = 0;
    return nullptr;
  }
  ozmiForceScope force;
  const DatabaseTable* db = ozmiFs.genericRoot != nullptr && ozmiFs.genericRoot->database != nullptr
                                ? ozmiFs.genericRoot->database
                                : first->database;
  int st = 0;
  ozmiObject* list = ozmNewList(db != nullptr ? db->name : nullptr, listName, &st);
  if (list == nullptr) {
    *equal = 0;
    return nullptr;
  }
  bool same = true;
  if (flags & ozmCompareSELF) {
    ozmiObject* top = CopyTree(list, first, flags);
    if (top == nullptr) {
      ozmCloseList(list);
      *equal = 0;
      return nullptr;
    }
    // Tops that do not match cannot share one copy, so both trees are placed side by side in the
    // list and marked as belonging to one side each, without comparing their children.
    if (!Equivalent(first, second, flags)) {
      ozmiObject* other = CopyTree(list, second, flags);
      MarkSubtree(top, ozmFlagLIST1);
      if (other != nullptr) MarkSubtree(other, ozmFlagLIST2);
      *equal = 0;
      return list;
    }
    if (flags & ozmCompareCHILDREN) CopyUnion(top, second, flags);
    same = MarkPair(top, first, second, flags);
    // Runs even when the tops already differ, so that the children get their marks too. It is
    // called before same is changed, and can only turn it to false.
    if (!Mark(top, first, second, flags)) same = false;
  } else {
    // Both sides must be in the union before Mark runs, since it visits only what the list holds.
    CopyUnion(list, first, flags);
    CopyUnion(list, second, flags);
    same = Mark(list, first, second, flags);
  }
  if (same) {
    ozmCloseList(list);
    return nullptr;
  }
  *equal = 0;
  return list;
}

// ---- Re-sorting ----

int ozmiResortChildren(ozmiObject* obj, int sortMode, uint32_t flags) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  if (obj->database == nullptr) return ozmStFAILURE;
  // The database's sort mode is the given one for the time of the call.
  struct ModeScope {
    DatabaseTable* db;
    int saved;
    // Restores the saved mode on leaving the function, whichever path is taken.
    ~ModeScope() { db->sortMode = saved; }
  } scope{obj->database, obj->database->sortMode};
  obj->database->sortMode = sortMode;
  int result = ozmStSUCCESS;
  std::vector<ozmiObject*> work{obj};
  while (!work.empty()) {
    ozmiObject* parent = work.back();
    work.pop_back();
    // The children are gathered first, because unlinking and inserting change the very chain that
    // the loop would follow; walking it directly could skip a child or meet it twice.
    std::vector<ozmiObject*> children;
    for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger) children.push_back(c);
    for (ozmiObject* c : children) {
      int st = ozmiUnlinkObj(c);
      // The place is searched after the unlink, so the child is compared with its siblings and not
      // with itself. It is inserted only if the unlink succeeded.
      if (st == ozmStSUCCESS) st = ozmiInsertChild(parent, c, ozmiFindSortPlace(parent, c));
      // Keeps the first failure as the result while the remaining children are still sorted.
      if (st != ozmStSUCCESS && result == ozmStSUCCESS) result = st;
      // With this bit the children of each child are sorted in turn; without it only the direct
      // children of obj are.
      if (flags & 0x2) work.push_back(c);
    }
  }
  return result;
}
