// Views of an object and their search paths: the view operations, the
// search order, adding, moving and removing entries, search types and the
// library look-up by name, path or alias.
//
// An entry's directory object lives in the object tree under the owner and
// may be shared by entries of several views; it is closed only when no
// other entry of the owner refers to it, so no entry keeps a released one.
#include "storage/views/views.h"

#include <cstring>
#include <string>

#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/match.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/listings/dir_cache.h"
#include "storage/masters/classes.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/paths.h"
#include "storage/objects/wq_api.h"
#include "storage/views/startup.h"
#include "storage/views/views_internal.h"

namespace {

// Keeps the views of an object as lists of search path entries and decides which directories are
// searched and in what order. Calls check a handle or a record's kind, find a view by name or take
// curView, then walk or edit its list. Beside the list a lazily built ozmiViewIndex holds the
// tail, the number of primary entries and a use count per directory, so changes to a linked entry
// must keep it in step. Adding opens a directory object before linking its entry; removing closes
// the directory first, if no other entry uses it, and then unlinks.
constexpr int kTraceSpath = 0x4000;

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }
bool IsView(const void* record) { return ozmiKindOf(record) == ozmiKindVIEW; }
bool IsSrchPath(const void* record) { return ozmiKindOf(record) == ozmiKindSRCHPATH; }
bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// Copies at most size - 1 characters and terminates.
void CopyCut(char* out, const char* text, size_t size) {
  // A null buffer means the caller does not want the text. Size 0 has to stop here, since size - 1
  // would wrap round below.
  if (out == nullptr || size == 0) return;
  size_t n = text != nullptr ? std::strlen(text) : 0;
  // With size 32 a text of 40 characters is cut to 31, which leaves room for the terminator.
  if (n >= size) n = size - 1;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

// Whether the view admits the class: its class list holds it, or it has a
// list and the class is ozmClassWILD.
bool Admits(const View* view, const ClassTable* cls) {
  // A view without a class list admits nothing, not even the wildcard; a null class counts as the
  // wildcard.
  if (view->classes == nullptr) return false;
  if (cls == nullptr || cls == ozmiGlobals.classWild) return true;
  return ozmiClassListHas(view->classes, cls) != 0;
}
bool Enabled(const View* view) { return !(view->flags & ozmViewFlagDISABLED); }

// Takes the tail from the index, so walking backwards into a view does not scan its list.
SrchPath* LastEntry(View* view) { return ozmiViewIndexOf(view).tail; }
bool HasPrimary(View* view) { return ozmiViewIndexOf(view).primaries > 0; }

// Whether the entry is in its view's list (an unlinked one has no prev and
// is not the head).
bool Linked(const View* view, const SrchPath* entry) {
  return entry->view == view && (entry->prev != nullptr || view->srchPaths == entry);
}

// Counts the entry into the index (+1) or out of it (-1).
void Count(ozmiViewIndex& index, const SrchPath* entry, int delta) {
  // Two entries sharing a directory give it a count of 2. An entry without a directory is left out
  // of dirs but can still count as a primary.
  if (entry->dirObj != nullptr) {
    const auto it = index.dirs.try_emplace(entry->dirObj, 0).first;
    it->second += delta;
    // The key has to go at zero, because ozmAddSrchPathMarked takes its mere presence to mean that
    // the view holds the directory.
    if (it->second <= 0) index.dirs.erase(it);
  }
  if (entry->searchType & ozmSearchPRIMARY) index.primaries += delta;
}

// The index of the entry's view when it is built and the entry is linked.
ozmiViewIndex* IndexHolding(const SrchPath* entry) {
  View* view = entry->view;
  // An unlinked entry was never counted, so changing its fields must not shift the counts.
  if (!IsView(view) || view->index == nullptr || !Linked(view, entry)) return nullptr;
  return view->index;
}

}  // namespace

// ---- The index beside a view's entries ----

ozmiViewIndex& ozmiViewIndexOf(View* view) {
  // The first call counts the whole list; afterwards linking, unlinking and the two setters below
  // adjust the result in place.
  if (view->index == nullptr) {
    auto* index = new ozmiViewIndex;
    for (SrchPath* p = view->srchPaths; p != nullptr; p = p->next) {
      Count(*index, p, 1);
      index->tail = p;
    }
    view->index = index;
  }
  return *view->index;
}

// The counts can be dropped at no loss beyond time: the next ozmiViewIndexOf builds them again
// from the list.
void ozmiViewIndexDrop(View* view) {
  delete view->index;
  view->index = nullptr;
}

// Has to run while the entry is still linked, since both the Linked test and the new tail depend
// on its prev. The list itself is not changed here.
void ozmiViewIndexUnlink(View* view, const SrchPath* entry) {
  ozmiViewIndex* index = view->index;
  if (index == nullptr || !Linked(view, entry)) return;
  Count(*index, entry, -1);
  if (index->tail == entry) index->tail = entry->prev;
}

// Count reads the entry's own fields, so the entry is taken out under the old directory and put
// back under the new one. A direct write to dirObj of a linked entry would leave the old directory
// counted as in use.
void ozmiSrchPathSetDir(SrchPath* entry, ozmiObject* dir) {
  ozmiViewIndex* index = IndexHolding(entry);
  if (index != nullptr) Count(*index, entry, -1);
  entry->dirObj = dir;
  if (index != nullptr) Count(*index, entry, 1);
}

// Works like ozmiSrchPathSetDir: turning the only primary into a read-only entry takes primaries
// from 1 to 0, and HasPrimary then answers false.
void ozmiSrchPathSetSearchType(SrchPath* entry, int searchType) {
  ozmiViewIndex* index = IndexHolding(entry);
  if (index != nullptr) Count(*index, entry, -1);
  entry->searchType = searchType;
  if (index != nullptr) Count(*index, entry, 1);
}

// ---- Shared with the view files ----

View* ozmiViewByName(ozmiObject* obj, const char* name) {
  return name != nullptr ? ozmiFindView(obj->views, name) : nullptr;
}

// Looks through all views of this object, but not at other objects.
bool ozmiDirUsedElsewhere(ozmiObject* obj, const SrchPath* entry) {
  if (entry->dirObj == nullptr) return false;
  for (View* v = obj->views; v != nullptr; v = v->next) {
    const ozmiViewIndex& index = ozmiViewIndexOf(v);
    const auto it = index.dirs.find(entry->dirObj);
    const int uses = it != index.dirs.end() ? it->second : 0;
    // The entry's own use is discounted in the view that links it: a count of 1 there is the entry
    // itself, while 1 in another view, or 2 in its own, is a further user.
    if (uses > (Linked(v, entry) ? 1 : 0)) return true;
  }
  return false;
}

int ozmiLinkSrchPath(View* view, SrchPath* entry, SrchPath* before) {
  if (before != nullptr && (!IsSrchPath(before) || before->view != view)) return ozmStBAD_SEARCH_PATH;
  // An entry that names this view while the list is empty is not linked, so nothing can be placed
  // ahead of it.
  if (before != nullptr && view->srchPaths == nullptr) return ozmStFAILURE;
  // The index is fetched before the entry is linked. Built afterwards, it would already include
  // the entry, and the Count below would add it a second time.
  ozmiViewIndex& index = ozmiViewIndexOf(view);
  entry->view = view;
  entry->fileObj = view->listFile;
  if (before == nullptr) {
    SrchPath* last = index.tail;
    // Only appending moves the tail; an entry put before another one can never be the last.
    index.tail = entry;
    entry->prev = last;
    entry->next = nullptr;
    if (last != nullptr) {
      last->next = entry;
    } else {
      view->srchPaths = entry;
    }
  } else {
    // Inserting X into A, B before B sets X's two links first, then A's next and last B's prev,
    // which is still needed to find A.
    entry->next = before;
    entry->prev = before->prev;
    if (before->prev != nullptr) {
      before->prev->next = entry;
    } else {
      view->srchPaths = entry;
    }
    before->prev = entry;
  }
  Count(index, entry, 1);
  view->flags |= ozmViewFlagMODIFIED;
  return ozmStSUCCESS;
}

// ---- Views of an object ----

int ozmAddView(ozmiObject* obj, const char* name, int makeCurrent) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // View names are unique within an object, so a second view of the same name is refused.
  if (name == nullptr || ozmiFindView(obj->views, name) != nullptr) return ozmStFAILURE;
  int st = ozmStSUCCESS;
  View* view = ozmiAddView(&obj->views, name, &st);
  if (view == nullptr) return ozmStFAILURE;
  // A view of the same name in the object's class serves as the model for the flags, so a view
  // disabled there starts out disabled here as well.
  if (ozmiKindOf(obj->cls) == ozmiKindCLASS) {
    const View* model = ozmi::FindIf(obj->cls->views, [&](View* v) { return ozmiSameText(v->name, name); });
    if (model != nullptr) view->flags = model->flags;
  }
  view->flags |= ozmViewFlagMODIFIED;
  // Only the value 1 makes the view current; other non-zero values do not.
  if (makeCurrent == 1) obj->curView = view;
  return ozmStSUCCESS;
}

int ozmRemoveView(ozmiObject* obj, const char* name) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  View* view = ozmiViewByName(obj, name);
  if (view == nullptr) return ozmStBAD_VIEW;
  // The entries go while the view is still in the object's list, because the test for shared
  // directories counts over that list.
  ozmiClearViewEntries(obj, view);
  return ozmiRemoveObjView(obj, view) == ozmStSUCCESS ? ozmStSUCCESS : ozmStFAILURE;
}

// An unknown name leaves the current view as it was; ozmClearCurView is the call for having none.
int ozmSetCurView(ozmiObject* obj, const char* name) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  if (name == nullptr) return ozmStFAILURE;
  View* view = ozmi::FindIf(obj->views, [&](View* v) { return ozmiSameText(v->name, name); });
  if (view == nullptr) return ozmStFAILURE;
  obj->curView = view;
  return ozmStSUCCESS;
}

int ozmClearCurView(ozmiObject* obj) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // Without a current view, ozmNextSrchPath and ozmPrevSrchPath run across all enabled views that
  // admit the class instead of staying in one.
  obj->curView = nullptr;
  return ozmStSUCCESS;
}

View* ozmCurView(ozmiObject* obj, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  // Null together with ozmStSUCCESS means that the object has no current view.
  return *status == ozmStSUCCESS ? obj->curView : nullptr;
}

const char* ozmCurViewName(ozmiObject* obj) {
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS || obj->curView == nullptr)
    return nullptr;
  // This is the view's own text, not a copy as in ozmViewName, so it must not be used after the
  // view is gone.
  return obj->curView->name;
}

const char* ozmViewName(View* view, int* status) {
  // One buffer serves all callers: the next call overwrites the text, so a caller that keeps the
  // name must copy it.
  static char name[36];
  status = ozmi::StatusOut(status);
  if (!IsView(view)) {
    *status = ozmStBAD_VIEW;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  CopyCut(name, view->name, sizeof name);
  return name;
}

int ozmViewInfo(View* view, char* name, ClassTable** viewClass, ClassTable** iniClass,
                ozmiObject** viewFile) {
  if (!IsView(view)) return ozmStFAILURE;
  // The caller's buffer needs 32 bytes; a longer name is cut at 31 characters. Each output may be
  // null when it is not wanted.
  CopyCut(name, view->name, 32);
  if (viewClass != nullptr) *viewClass = view->viewClass;
  if (iniClass != nullptr) *iniClass = view->iniClass;
  if (viewFile != nullptr) *viewFile = view->listFile;
  return ozmStSUCCESS;
}

// A disabled view keeps its entries, but the ozmNextSrchPath and ozmPrevSrchPath walks no longer
// enter it. Calls that name the view directly still reach it.
int ozmViewEnable(ozmiObject* obj, const char* name, int enable) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  View* view = ozmiViewByName(obj, name);
  if (view == nullptr) return ozmStFAILURE;
  if (enable != 0) {
    view->flags &= ~ozmViewFlagDISABLED;
  } else {
    view->flags |= ozmViewFlagDISABLED;
  }
  view->flags |= ozmViewFlagMODIFIED;
  return ozmStSUCCESS;
}

namespace {

// The view and the class (from the object's database schema) a class edit
// names; null when either is unknown.
View* ClassEditView(ozmiObject* obj, const char* viewName, const char* className,
                    ClassTable** cls) {
  // The class is looked up only in the schema of the object's own database. Returning null for an
  // unknown class as well lets the callers test a single pointer.
  View* view = ozmiViewByName(obj, viewName);
  SchemaTable* schema = obj->database != nullptr ? obj->database->schema : nullptr;
  *cls = className != nullptr && schema != nullptr ? ozmiFindClass(schema, className) : nullptr;
  return *cls != nullptr ? view : nullptr;
}

}  // namespace

int ozmViewAddClass(ozmiObject* obj, const char* viewName, const char* className) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  ClassTable* cls = nullptr;
  View* view = ClassEditView(obj, viewName, className, &cls);
  if (view == nullptr) return ozmStFAILURE;
  // A class that is already listed counts as success and leaves the view untouched.
  if (ozmi::FindIf(view->classes, [&](ClassList* e) { return e->target == cls; }) != nullptr)
    return ozmStSUCCESS;
  ozmiViewOwnClasses(view);
  int st = ozmStSUCCESS;
  return ozmiAddClassList(&view->classes, cls, &st) != nullptr ? ozmStSUCCESS : ozmStFAILURE;
}

int ozmViewRemoveClass(ozmiObject* obj, const char* viewName, const char* className) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  ClassTable* cls = nullptr;
  View* view = ClassEditView(obj, viewName, className, &cls);
  if (view == nullptr) return ozmStFAILURE;
  if (ozmi::FindIf(view->classes, [&](ClassList* e) { return e->target == cls; }) == nullptr)
    return ozmStSUCCESS;
  ozmiViewOwnClasses(view);
  // Walking by the address of each link treats the head like any other element. The search starts
  // afresh here instead of using the element found before ozmiViewOwnClasses ran.
  for (ClassList** slot = &view->classes; *slot != nullptr; slot = &(*slot)->next) {
    if ((*slot)->target != cls) continue;
    ClassList* entry = *slot;
    *slot = entry->next;
    // Cutting the link hands the freeing call a single element, with no way from it to those that
    // stay in the list.
    entry->next = nullptr;
    ozmiFreeClassList(entry);
    break;
  }
  return ozmStSUCCESS;
}

int ozmiClearViewEntries(ozmiObject* obj, View* view) {
  // Takes the head each time, as the entry is gone after the unlink and its next could not be
  // followed.
  while (SrchPath* entry = view->srchPaths) {
    // When two entries share a directory, the first finds the other still using it and leaves it
    // open; the second closes it.
    if (entry->dirObj != nullptr && !ozmiDirUsedElsewhere(obj, entry)) {
      const int closed = ozmiCloseObj(entry->dirObj, 0);
      // Stops with this entry and those behind it still linked, while the earlier ones are already
      // gone.
      if (closed != ozmStSUCCESS) return closed;
    }
    ozmiUnlinkSrchPath(entry, 1);
  }
  return ozmStSUCCESS;
}

int ozmClearView(ozmiObject* obj, const char* name) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  View* view = ozmiViewByName(obj, name);
  if (view == nullptr) return ozmStFAILURE;
  return ozmiClearViewEntries(obj, view);
}

int ozmClearAllViews(ozmiObject* obj) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // A view that stops at a directory that will not close does not keep the later views from being
  // cleared.
  for (View* v = obj->views; v != nullptr; v = v->next) ozmiClearViewEntries(obj, v);
  return ozmStSUCCESS;
}

int ozmRemoveAllViews(ozmiObject* obj) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  // Starts from the head each time, because the removed view's next can no longer be read.
  while (View* v = obj->views) {
    ozmiClearViewEntries(obj, v);
    ozmiRemoveObjView(obj, v);
  }
  return ozmStSUCCESS;
}

// ---- Walking the search paths ----

SrchPath* ozmFirstSrchPath(ozmiObject* obj, const char* viewName) {
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS) return nullptr;
  // Neither the disabled flag nor the class list is looked at here, unlike at the start of an
  // ozmNextSrchPath walk.
  View* view = viewName != nullptr ? ozmiViewByName(obj, viewName) : obj->curView;
  return view != nullptr ? view->srchPaths : nullptr;
}

SrchPath* ozmSrchPathNext(SrchPath* path) { return IsSrchPath(path) ? path->next : nullptr; }
SrchPath* ozmSrchPathPrev(SrchPath* path) { return IsSrchPath(path) ? path->prev : nullptr; }

// A null path starts the walk. With a current view it stays inside that view; without one it
// passes from view to view in list order.
SrchPath* ozmNextSrchPath(ozmiObject* obj, SrchPath* path, ClassTable* cls, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  if (path != nullptr && !IsSrchPath(path)) {
    *status = ozmStBAD_SEARCH_PATH;
    return nullptr;
  }
  if (View* cur = obj->curView) {
    // Enabled and Admits are tested only on entering a view; later steps just follow next. The end
    // of the list gives null with ozmStSUCCESS.
    if (path == nullptr) return Enabled(cur) && Admits(cur, cls) ? cur->srchPaths : nullptr;
    return path->next;
  }
  if (path != nullptr && path->next != nullptr) return path->next;
  // With views A (a1, a2), B (disabled) and C (c1), the entry after a2 is c1.
  View* v = path != nullptr ? path->view->next : obj->views;
  for (; v != nullptr; v = v->next)
    if (Enabled(v) && Admits(v, cls) && v->srchPaths != nullptr) return v->srchPaths;
  // Walking past the last entry is a failure, whereas a start that finds no entry at all keeps
  // ozmStSUCCESS.
  if (path != nullptr) *status = ozmStFAILURE;
  return nullptr;
}

SrchPath* ozmPrevSrchPath(ozmiObject* obj, SrchPath* path, ClassTable* cls, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  // There is no backward start from null: the caller must already hold an entry.
  if (!IsSrchPath(path)) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // With a current view the walk ends at its first entry, giving null with ozmStSUCCESS.
  if (path->prev != nullptr || obj->curView != nullptr) return path->prev;
  // Without a current view the walk goes back into the nearest earlier view
  // that is enabled and admits the class.
  for (View* v = path->view->prev; v != nullptr; v = v->prev)
    if (Enabled(v) && Admits(v, cls) && v->srchPaths != nullptr) return LastEntry(v);
  *status = ozmStFAILURE;
  return nullptr;
}

namespace {

bool EntryMatches(const SrchPath* entry, const char* pattern) {
  // An entry without a directory object can be found only by its aliases, even if it has a path
  // text.
  if (entry->dirObj != nullptr && (ozmMatch(pattern, entry->dirObj->name, ozmFlagNOCASE) ||
                                   ozmMatch(pattern, entry->pathText, ozmFlagNOCASE)))
    return true;
  for (const char* alias : entry->aliases) {
    // The first null or empty alias ends the array, so aliases must be stored without gaps.
    if (alias == nullptr || *alias == '\0') break;
    if (ozmMatch(pattern, alias, ozmFlagNOCASE)) return true;
  }
  return false;
}

}  // namespace

SrchPath* ozmiNextMatchingSrchPath(ozmiObject* obj, SrchPath* path, ClassTable* cls,
                                   const char* pattern, int* status) {
  status = ozmi::StatusOut(status);
  // An empty pattern stands for everything, yet an entry with neither directory nor alias does not
  // match even "*".
  if (Empty(pattern)) pattern = "*";
  if (cls == nullptr) cls = ozmiGlobals.classWild;
  // The search begins after path, so passing the last result back in yields the next match.
  SrchPath* entry = path;
  for (;;) {
    int st = ozmStSUCCESS;
    entry = ozmNextSrchPath(obj, entry, cls, &st);
    // At the end of a current view the status from ozmNextSrchPath is still ozmStSUCCESS, so it is
    // turned into ozmStFAILURE here. Only ozmStINIT and ozmStBAD_HANDLE are passed on.
    if (entry == nullptr) {
      *status = st == ozmStINIT || st == ozmStBAD_HANDLE ? st : ozmStFAILURE;
      return nullptr;
    }
    if (EntryMatches(entry, pattern)) {
      *status = ozmStSUCCESS;
      return entry;
    }
  }
}

// Follows the same walk as ozmNextSrchPath, so with a current view a directory held only by
// another view is not found.
SrchPath* ozmiFindDirSrchPath(ozmiObject* obj, ozmiObject* dir) {
  SrchPath* entry = nullptr;
  for (;;) {
    int st = ozmStSUCCESS;
    entry = ozmNextSrchPath(obj, entry, ozmiGlobals.classWild, &st);
    if (entry == nullptr || entry->dirObj == dir) return entry;
  }
}

ozmiObject* ozmProjNextLibDir(ozmiObject* project, ozmiObject* dir, const char* pattern,
                              int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(project, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  if (ozmiKindOf(project->cls) != ozmiKindCLASS ||
      ozmStrCaseCmp(project->cls->name, "ozmClassPROJECT") != 0)
    return nullptr;
  // Requiring a current view keeps the whole search inside that one view.
  if (project->curView == nullptr) {
    *status = ozmStBAD_VIEW;
    return nullptr;
  }
  SrchPath* start = nullptr;
  if (dir != nullptr) {
    // The library given is only the place to go on from: the match returned lies behind its first
    // entry.
    start = ozmiFindDirSrchPath(project, dir);
    if (start == nullptr) {
      *status = ozmStBAD_LIBRARY_ID;
      return nullptr;
    }
  }
  SrchPath* found =
      ozmiNextMatchingSrchPath(project, start, ozmiGlobals.classWild, pattern, status);
  // An entry matched by an alias may have no directory object, so null can also come with
  // ozmStSUCCESS.
  return found != nullptr ? found->dirObj : nullptr;
}

// ---- Information ----

int ozmSrchPathInfo(SrchPath* path, ozmiObject** dir, int* type, int* flags, int* openStatus) {
  if (!IsSrchPath(path)) return ozmStFAILURE;
  if (dir != nullptr) *dir = path->dirObj;
  if (type != nullptr) *type = path->searchType;
  if (flags != nullptr) *flags = static_cast<int>(path->flags);
  if (openStatus != nullptr) *openStatus = path->openStatus;
  return ozmStSUCCESS;
}

int ozmSrchPathInfoFull(SrchPath* path, ozmiObject** dir, int* type, char* name, char* pathText,
                        int* flags, int* aux, int* openStatus, int* source) {
  const int st = ozmSrchPathInfo(path, dir, type, flags, openStatus);
  if (st != ozmStSUCCESS) return st;
  // The buffers need 32 and 254 bytes; longer texts are cut to 31 and 253 characters.
  CopyCut(name, path->name, 32);
  CopyCut(pathText, path->pathText, 254);
  if (aux != nullptr) *aux = path->aux;
  if (source != nullptr) *source = path->source;
  return ozmStSUCCESS;
}

int ozmSrchPathInfoEx(SrchPath* path, ozmiObject** dir, int* type, char* name, char* pathText,
                      int* flags, int* aux, int* openStatus) {
  return ozmSrchPathInfoFull(path, dir, type, name, pathText, flags, aux, openStatus, nullptr);
}

const char* ozmSrchPathName(SrchPath* path, int* status) {
  // This buffer is overwritten by the next call, as in ozmViewName, but the two functions do not
  // share one.
  static char name[36];
  status = ozmi::StatusOut(status);
  if (!IsSrchPath(path)) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  CopyCut(name, path->name, sizeof name);
  return name;
}

// The text needs up to four bytes. A primary megafile entry gives "pwm", a read-only one "r", and
// ozmSearchNONE an empty text whatever other bits are set.
void ozmiSearchModeText(int searchType, char* text) {
  if (text == nullptr) return;
  int n = 0;
  if (!(searchType & ozmSearchNONE)) {
    if (searchType & ozmSearchPRIMARY) text[n++] = 'p';
    text[n++] = (searchType & ozmSearchREADONLY) ? 'r' : 'w';
    if (searchType & ozmSearchMEGAFILE) text[n++] = 'm';
  }
  text[n] = '\0';
}

// ---- Adding ----

namespace {

void TraceFailedAdd(const char* viewName, const char* pathText, const char* libName, int type,
                    int flags, int aux, int status, const ozmiObject* dir) {
  if (!(ozmTraceMask & kTraceSpath)) return;
  ozmTrace("\nSPath: Error: %s", ozmStatusMessage(status));
  if (dir != nullptr) ozmTrace("\n    OpenStat: %s", ozmStatusMessage(dir->openStatus));
  ozmTrace("\n       View : %s", viewName != nullptr ? viewName : "");
  ozmTrace("\n       Path : %s", pathText != nullptr ? pathText : "");
  ozmTrace("\n       Name : %s", libName != nullptr ? libName : "");
  ozmTrace("\n       Type : %d", type);
  ozmTrace("\n       Flags: %d", flags);
  ozmTrace("\n       Aux  : %d", aux);
}

// The flag checks of a view on an entry of the type: 0 or 32.
int CheckViewFlags(const View* view, int type, bool nameRule, const char* libName) {
  const uint32_t f = view->flags;
  // A type whose low four bits are zero counts as writing, as does a primary, so
  // ozmViewFlagSP_NO_WRITE refuses both.
  const bool writes = (type & 0xF) == 0 || (type & ozmSearchPRIMARY);
  if ((f & ozmViewFlagSP_NO_WRITE) && writes) return ozmStDIR_TYPE;
  if ((f & ozmViewFlagSP_NO_MEGA) && (type & ozmSearchMEGAFILE)) return ozmStDIR_TYPE;
  if ((f & ozmViewFlagSP_NO_PRIM) && (type & ozmSearchPRIMARY)) return ozmStDIR_TYPE;
  // Retyping passes nameRule as false, since it has no library name to offer.
  if (nameRule && (f & ozmViewFlagSP_NAME_REQ) && Empty(libName)) return ozmStDIR_TYPE;
  return ozmStSUCCESS;
}

// The open mode of a directory of the type; 0 for a type that opens none.
uint32_t OpenModeOf(int type, bool readOnlyCheck) {
  const int t = type & 0xF;
  // The primary bit is tested before the read-only bit, so a type with both opens for writing.
  if (t == 0 || (t & ozmSearchPRIMARY)) return ozmModeREAD_WRITE | ozmModeCREATE;
  if (t & (ozmSearchREADONLY | ozmSearchMEGAFILE))
    return readOnlyCheck ? (ozmModeREAD | ozmModeCREATE) : ozmModeREAD;
  return 0;
}

// The mode a directory is opened in: a folder the user may read but not
// write (another user's, a read-only mount) is opened for reading, never
// left out; its directory object then lacks the write mode, which tells its
// users why writes there fail.
uint32_t ModeItsFolderAllows(ozmiObject* dir, uint32_t mode) {
  if (!(mode & ozmModeWRITE)) return mode;
  // physPath is read only after this call has run; if it is still null, the requested mode stands.
  ozmObjFullPath(dir);
  // The create mode is dropped together with the write mode.
  return dir->physPath != nullptr && ozmiDirProblem(dir->physPath, true) == ozmDirNO_WRITE ? ozmModeREAD : mode;
}

}  // namespace

// A null result means that no entry was linked. An entry can also come back with a status other
// than ozmStSUCCESS, for example when its directory did not open, so callers need to look at both.
SrchPath* ozmAddSrchPathMarked(ozmiObject* obj, SrchPath* before, const char* viewName,
                               const char* pathText, const char* libName, int searchType,
                               const char* workspace, int searchFlags, int aux, int source,
                               int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  auto fail = [&](int st, const ozmiObject* dir) -> SrchPath* {
    *status = st;
    TraceFailedAdd(viewName, pathText, libName, searchType, searchFlags, aux, st, dir);
    return nullptr;
  };
  View* view = ozmiViewByName(obj, viewName);
  if (view == nullptr) return fail(ozmStBAD_VIEW, nullptr);
  if (pathText == nullptr) return fail(ozmStFAILURE, nullptr);
  // The caller's text stays as it is; the entry keeps the cut copy.
  std::string path = pathText;
  if (!path.empty() && path.back() == '\\') path.pop_back();

  // Tested before any object is made, so a refusal leaves nothing to undo.
  const int flagCheck = CheckViewFlags(view, searchType, true, libName);
  if (flagCheck != ozmStSUCCESS) return fail(flagCheck, nullptr);

  int pending = ozmStSUCCESS;
  uint32_t mode = OpenModeOf(searchType, (ozmiOptions & ozmiOptVIEW_DIRS) != 0);
  // A second primary is not turned away here. It goes on with mode 0, and pending keeps the reason
  // for the status set later.
  if ((searchType & ozmSearchPRIMARY) && HasPrimary(view)) {
    mode = 0;
    pending = ozmStDUP_PRIMARY;
  } else if (mode == 0) {
    pending = ozmStDIR_TYPE;
  }

  int st = ozmStSUCCESS;
  const bool named = !Empty(libName);
  // "*" stands in for a missing library name; for a directory not open before, it is taken off
  // again once the open is done.
  ozmiObject* dir =
      ozmiNewObj(obj, view->viewClass, named ? libName : "*", nullptr, 0, path.c_str(), -1, &st);
  if (dir == nullptr) return fail(ozmStBAD_HANDLE, nullptr);
  // The result replaces dir, so everything below works on the object that the open call returns.
  dir = ozmOpenObj(dir, ModeItsFolderAllows(dir, mode), &st);
  if (dir == nullptr) return fail(st, nullptr);
  // An object still in the new state is freed, as no entry refers to it yet. A reason found
  // earlier takes precedence over the open status.
  if (dir->state == ozmStateNEW) {
    ozmiFreeObj(dir);
    return fail(pending != ozmStSUCCESS ? pending : st, nullptr);
  }

  int addStatus = ozmStSUCCESS;
  const bool same = st == ozmStALREADY_OPEN;
  // A directory that was open before keeps its name and physical type, and no view folders are
  // prepared for it.
  if (same) {
    if (pending != ozmStSUCCESS) addStatus = pending;
  } else {
    if (!named) ozmiObjSetName(dir, nullptr);
    if (searchType & ozmSearchMEGAFILE) dir->physType = ozmPhysTypeMEGA;
    if (st != ozmStSUCCESS) {
      addStatus = ozmStLIBS_NOT_OPENED;
    } else if (pending != ozmStSUCCESS) {
      // The reason goes into the directory and from there into the entry: a second primary is
      // reported as ozmStLIBS_NOT_OPENED, while its openStatus says ozmStDUP_PRIMARY.
      dir->openStatus = pending;
      addStatus = ozmStLIBS_NOT_OPENED;
    } else if (((dir->openMode & ozmModeWRITE) || (ozmiOptions & ozmiOptVIEW_DIRS)) &&
               ozmiPrepareViewFolders(obj, dir, view->name) != ozmStSUCCESS) {
      // The entry is still linked when the folders cannot be prepared; only the status tells of
      // it.
      addStatus = ozmStCREATE;
    }
  }

  SrchPath* entry = ozmiNewSrchPath(view, dir, libName, searchType, searchFlags, aux,
                                    path.c_str(), workspace);
  entry->openStatus = dir->openStatus;
  entry->source = source;
  if (same && pending == ozmStSUCCESS) {
    // If this view already holds the directory, the new entry is linked without one. If only other
    // views hold it, the entry shares the object and takes over its open status.
    if (ozmiViewIndexOf(view).dirs.count(dir) != 0) {
      // Written directly rather than through ozmiSrchPathSetDir, as the entry is not linked yet
      // and so not counted.
      entry->dirObj = nullptr;
      entry->openStatus = ozmStALREADY_OPEN;
      addStatus = ozmStALREADY_OPEN;
    } else {
      addStatus = dir->openStatus;
    }
  }

  const int linked = ozmiLinkSrchPath(view, entry, before);
  if (linked != ozmStSUCCESS) {
    // An entry that is in no view would be lost: it goes, its directory
    // stays in the tree.
    ozmiFreeSrchPath(entry);
    return fail(linked, dir);
  }
  *status = addStatus != ozmStSUCCESS ? addStatus : linked;
  // ozmStALREADY_OPEN is passed to the caller but not traced as an error.
  if (*status != ozmStSUCCESS && *status != ozmStALREADY_OPEN)
    TraceFailedAdd(viewName, pathText, libName, searchType, searchFlags, aux, *status,
                   entry->dirObj);
  return entry;
}

SrchPath* ozmAddSrchPath(ozmiObject* obj, SrchPath* before, const char* viewName,
                         const char* pathText, const char* libName, int searchType,
                         const char* workspace, int searchFlags, int aux, int* status) {
  return ozmAddSrchPathMarked(obj, before, viewName, pathText, libName, searchType, workspace,
                              searchFlags, aux, 0, status);
}

ozmiObject* ozmAddDirToView(ozmiObject* obj, SrchPath* before, const char* viewName,
                            const char* pathText, const char* libName, int searchType,
                            int searchFlags, int aux, int* status) {
  SrchPath* entry = ozmAddSrchPath(obj, before, viewName, pathText, libName, searchType,
                                   nullptr, searchFlags, aux, status);
  // Null does not prove that nothing was added: an entry for a directory the view already held has
  // no directory object. The status tells the cases apart.
  return entry != nullptr ? entry->dirObj : nullptr;
}

// ---- Removing, moving, retyping ----

int ozmRemoveSrchPath(ozmiObject* obj, SrchPath* path) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  if (!IsSrchPath(path)) return ozmStBAD_SEARCH_PATH;
  // Kept aside because path is not used again once it has been unlinked with 1; ozmMoveSrchPath
  // passes 0 and links the same entry again.
  View* view = path->view;
  // The entry must belong to this object, since the use count below looks only at this object's
  // views.
  if (ozmi::FindIf(obj->views, [&](View* v) { return v == view; }) == nullptr)
    return ozmStFAILURE;
  if (path->dirObj != nullptr && !ozmiDirUsedElsewhere(obj, path)) {
    const int closed = ozmiCloseObj(path->dirObj, 0);
    // The close comes before the unlink, so a directory that will not close leaves the view's list
    // as it was.
    if (closed != ozmStSUCCESS) return closed;
  }
  ozmiUnlinkSrchPath(path, 1);
  view->flags |= ozmViewFlagMODIFIED;
  return ozmStSUCCESS;
}

// A null before moves the entry to the end of its own view; otherwise it goes into the view of
// before, which may be a different one.
int ozmMoveSrchPath(ozmiObject* obj, SrchPath* path, SrchPath* before) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  if (!IsSrchPath(path) || (before != nullptr && !IsSrchPath(before))) return ozmStFAILURE;
  // Without this the entry would be unlinked and then linked in front of itself.
  if (path == before) return ozmStSUCCESS;
  View* target = before != nullptr ? before->view : path->view;
  ozmiUnlinkSrchPath(path, 0);
  // The view the entry leaves is marked here; ozmiLinkSrchPath marks the one that takes it.
  path->view->flags |= ozmViewFlagMODIFIED;
  return ozmiLinkSrchPath(target, path, before) == ozmStSUCCESS ? ozmStSUCCESS : ozmStFAILURE;
}

// Works on the current view of the directory's parent, whichever view the caller passes.
int ozmSetDirSearchType(ozmiObject* dir, View* /*view*/, int searchType) {
  const int check = ozmiCheckHandle(dir, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  ozmiObject* parent = dir->parent;
  View* view = IsObject(parent) ? parent->curView : nullptr;
  if (view == nullptr) return ozmStBAD_VIEW;
  const int flagCheck = CheckViewFlags(view, searchType, false, nullptr);
  if (flagCheck != ozmStSUCCESS) return flagCheck;
  if (searchType & ozmSearchPRIMARY) {
    // The list is walked instead of asking HasPrimary, because a primary entry of this same
    // directory is no obstacle.
    for (const SrchPath* p = view->srchPaths; p != nullptr; p = p->next)
      if ((p->searchType & ozmSearchPRIMARY) && p->dirObj != dir) return ozmStDUP_PRIMARY;
  }
  // Here the global force setting adds the create mode for read-only types, where adding an entry
  // goes by ozmiOptVIEW_DIRS.
  const uint32_t mode = OpenModeOf(searchType, ozmiGlobals.force != 0);
  if (mode == 0) return ozmStDIR_TYPE;
  SrchPath* lastPrimary = nullptr;
  for (SrchPath* p = view->srchPaths; p != nullptr; p = p->next) {
    // The setter keeps the primary count right. The next line reads the type after this change, so
    // the directory's own entry can become lastPrimary.
    if (p->dirObj == dir) ozmiSrchPathSetSearchType(p, searchType);
    if (p->searchType & ozmSearchPRIMARY) lastPrimary = p;
  }
  const bool writes = (dir->openMode & ozmModeWRITE) != 0;
  const bool writable = (searchType & 0xF) == 0 || (searchType & ozmSearchPRIMARY);
  if (((searchType & ozmSearchPRIMARY) && writes) ||
      (writable && lastPrimary != nullptr && lastPrimary->dirObj == dir))
    return ozmStSUCCESS;
  // A change to read-only gets here and reopens the directory for reading, with the create mode
  // added when force is set.
  ozmReopenObj(dir, ModeItsFolderAllows(dir, mode));
  if (searchType & ozmSearchMEGAFILE) dir->physType = ozmPhysTypeMEGA;
  if (dir->openStatus == ozmStSUCCESS && parent->curView != nullptr &&
      ((dir->openMode & ozmModeWRITE) || ozmiGlobals.force) &&
      ozmiPrepareViewFolders(parent, dir, parent->curView->name) != ozmStSUCCESS)
    return ozmStCREATE;
  return ozmStSUCCESS;
}

int ozmSrchPathSetType(SrchPath* path, int searchType) {
  // Goes through the directory, so all its entries in the parent's current view change type, not
  // just this one.
  return ozmSetDirSearchType(IsSrchPath(path) ? path->dirObj : nullptr, nullptr, searchType);
}

namespace {

bool Usable(const SrchPath* p) { return p->dirObj != nullptr && p->dirObj->state != ozmStateNOTOPEN; }

View* ViewOrCurrent(ozmiObject* obj, const char* viewName) {
  if (ozmiCheckHandle(obj, ozmiTypeOBJECT) != ozmStSUCCESS) return nullptr;
  return viewName != nullptr ? ozmiViewByName(obj, viewName) : obj->curView;
}

}  // namespace

ozmiObject* ozmViewPrimaryDir(ozmiObject* obj, const char* viewName) {
  View* view = ViewOrCurrent(obj, viewName);
  if (view == nullptr) return nullptr;
  // The first primary in search order whose directory is open wins; one that is not open is passed
  // over.
  for (const SrchPath* p = view->srchPaths; p != nullptr; p = p->next)
    if ((p->searchType & ozmSearchPRIMARY) && Usable(p)) return p->dirObj;
  return nullptr;
}

ozmiObject* ozmViewWriteDir(ozmiObject* obj, const char* viewName) {
  if (ozmiObject* primary = ozmViewPrimaryDir(obj, viewName)) return primary;
  View* view = ViewOrCurrent(obj, viewName);
  if (view == nullptr) return nullptr;
  // The type is compared as a whole, so an entry with any further bit is passed over. The open
  // mode is not tested: a directory whose folder allowed only reading can still be returned.
  for (const SrchPath* p = view->srchPaths; p != nullptr; p = p->next)
    if (p->searchType == ozmSearchREADWRITE && Usable(p)) return p->dirObj;
  return nullptr;
}

// ---- Caching ----

int ozmDirSetCaching(ozmiObject* dir, int on) {
  if (ozmiCheckHandle(dir, ozmiTypeOBJECT) != ozmStSUCCESS) return ozmStNOT_OPEN;
  if (ozmiKindOf(dir->cls) != ozmiKindCLASS || ozmStrCaseCmp(dir->cls->name, "ozmClassLIBRARY") != 0)
    return ozmStBAD_CLASS;
  // Only plain directories are cached; a megafile is refused.
  if (dir->physType != ozmPhysTypeDIR) return ozmStFAILURE;
  // Only the value 1 turns caching on; any other value turns it off.
  if (on == 1) {
    dir->flags |= ozmFlagCACHE_DIR;
  } else {
    dir->flags &= ~ozmFlagCACHE_DIR;
  }
  // Done for both settings, so that no listing gathered under the old one is used further.
  ozmiFreeDirCache(dir);
  return ozmStSUCCESS;
}

int ozmViewSetCaching(ozmiObject* obj, const char* viewName, int selection, int on) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  View* view = ozmiViewByName(obj, viewName);
  // An unknown view or an empty selection is not an error: nothing is changed.
  if (view == nullptr || selection == 0) return ozmStSUCCESS;
  for (const SrchPath* p = view->srchPaths; p != nullptr; p = p->next) {
    if (p->dirObj == nullptr || (p->searchType & ozmSearchMEGAFILE)) continue;
    const bool all = (selection & 0xFF) == 0xFF;
    // Selection 0x2 picks the directories not open for writing and 0xFF picks all; 0x1 alone picks
    // none.
    const bool readOnly = (selection & 0x2) && !(p->dirObj->openMode & ozmModeWRITE);
    // A directory that refuses the setting, for instance because of its class, does not stop the
    // loop.
    if (all || readOnly) ozmDirSetCaching(p->dirObj, on);
  }
  return ozmStSUCCESS;
}
