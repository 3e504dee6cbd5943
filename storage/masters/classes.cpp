// Classes, class lists, relationships, views, search paths and class procedures.
#include "storage/masters/classes.h"

#include <cstring>

#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/match.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/masters/masters.h"
#include "storage/views/views_internal.h"

// Keeps the class model in linked lists: a master holds classes, and a class holds its relations,
// views, procedures, and parent and child class lists. Class list entries only point at classes,
// while the other records belong to their holder and are released with it. The wildcard class in
// ozmiGlobals.classWild stands for any class in the parent and child tests, and its procedures
// also run for objects of other classes. Records are checked by kind before use, and failures come
// back as a status or a null pointer. The getters at the end hand out copies in static storage.
ozmClassInfoRec ozmClassInfo = {};

namespace {

bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }
bool IsMaster(const void* record) { return ozmiKindOf(record) == ozmiKindMASTER; }
bool IsList(const void* record) { return ozmiKindOf(record) == ozmiKindCLASSLIST; }

bool IsWild(const ClassTable* cls) {
  return cls != nullptr && cls == ozmiGlobals.classWild;
}

// At most size - 1 characters of text (null: none) into out, terminated.
void CopyCut(char* out, size_t size, const char* text) {
  // The size must be at least 1, or size - 1 wraps around. With size 36, a text of 50 characters
  // is cut to 35 and the end mark goes to out[35].
  size_t n = text ? std::strlen(text) : 0;
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

// Does not unlink the relation, so the caller must have moved the list head past it first, as
// ozmiFreeClass does.
void FreeRelation(Relation* rel) {
  ozmi::FreeText(&rel->name);
  ozmiFreeClassList(rel->classes);
  ozmiFreeRecord(rel);
}

void FreeClassProc(ClassProc* proc) {
  ozmi::FreeText(&proc->name);
  kzMemFree(proc);
}

// A null pattern accepts any name, so only the event decides.
bool ProcMatches(const ClassProc* proc, int event, const char* pattern) {
  return proc->event == event && (pattern == nullptr || ozmMatch(pattern, proc->name, 0));
}

}  // namespace

// ---- Classes ----

ClassTable* ozmiNewClass(MasterTable* master, const char* name, int* status) {
  status = ozmi::StatusOut(status);
  if (!IsMaster(master) || name == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // A duplicate returns the existing class, not null, so a caller that needs a fresh record must
  // look at the status. Names that differ only in letter case count as the same class.
  if (ClassTable* found = ozmiFindMasterClass(master, name)) {
    *status = ozmStALREADY_EXISTS;
    return found;
  }
  auto* cls = ozmiNewRecord<ClassTable>("ClassTable", ozmiKindCLASS);
  cls->name = kzStringDup(name);
  // No limit set; ozmClassGetMaxNameLen also returns -1 for an invalid class, and the status tells
  // the two apart.
  cls->maxNameLen = -1;
  cls->lockTest = ozmLockTestUSERID;
  ozmi::AppendDouble(&master->firstClass, &master->lastClass, cls);
  *status = ozmStSUCCESS;
  return cls;
}

ClassTable* ozmiFindMasterClass(MasterTable* master, const char* name) {
  if (!IsMaster(master) || name == nullptr) return nullptr;
  return ozmi::FindIf(master->firstClass,
                      [&](ClassTable* c) { return ozmiSameTextNoCase(c->name, name); });
}

ClassTable* ozmiFindClass(SchemaTable* schema, const char* name) {
  if (ozmiKindOf(schema) != ozmiKindSCHEMA || name == nullptr) return nullptr;
  // Checks the kind again because the lambda also runs on the system schema, which has not been
  // tested. Entries without a target are passed over.
  const auto in = [&](const SchemaTable* s) -> ClassTable* {
    if (ozmiKindOf(s) != ozmiKindSCHEMA) return nullptr;
    for (const ClassList* e = s->classes; e != nullptr; e = e->next)
      if (e->target != nullptr && ozmiSameTextNoCase(e->target->name, name)) return e->target;
    return nullptr;
  };
  // The given schema comes first, so its class hides one of the same name in the system schema.
  if (ClassTable* found = in(schema)) return found;
  return in(ozmiGlobals.systemSchema);
}

ClassTable* ozmiFindDerivedClass(ozmiObject* obj, const char* name, int enable) {
  if (!enable || ozmiKindOf(obj) != ozmiKindOBJECT || obj->database == nullptr) return nullptr;
  ClassTable* cls = ozmiFindMasterClass(obj->database->master, name);
  // The exact search (1) means that a wildcard among the parents does not make the class a derived
  // one; the object's own class must be listed.
  return cls && ozmiFindClassListEntry(cls->parents, obj->cls, 1) ? cls : nullptr;
}

// The pointer is removed from the master's list and from four globals, but not from class lists of
// other records that target this class. Those entries must be gone or never followed again. The
// instance object is left alone.
void ozmiFreeClass(MasterTable* master, ClassTable* cls) {
  if (!IsClass(cls)) return;
  if (IsMaster(master)) ozmi::UnlinkDouble(&master->firstClass, &master->lastClass, cls);
  ozmi::FreeText(&cls->name);
  ozmi::FreeText(&cls->label);
  ozmi::FreeText(&cls->defSubdir);
  ozmi::FreeText(&cls->defName);
  ozmi::FreeText(&cls->defModifier);
  ozmiPropFree(cls->props);
  while (Relation* r = cls->relations) {
    // The head moves on before the record is freed, because the link lies inside that record. The
    // view and procedure loops below do the same.
    cls->relations = r->next;
    FreeRelation(r);
  }
  while (View* v = cls->views) {
    cls->views = v->next;
    ozmiFreeView(v, 1);
  }
  while (ClassProc* p = cls->procs) {
    cls->procs = p->next;
    FreeClassProc(p);
  }
  ozmiFreeClassList(cls->parents);
  ozmiFreeClassList(cls->children);
  // A stale pointer here would be dangerous beyond a bad read: IsWild compares addresses, so a
  // later class placed at the same address would pass for the wildcard.
  if (ozmiGlobals.classWild == cls) ozmiGlobals.classWild = nullptr;
  if (ozmiGlobals.classMasterDb == cls) ozmiGlobals.classMasterDb = nullptr;
  if (ozmiGlobals.classDatabase == cls) ozmiGlobals.classDatabase = nullptr;
  if (ozmiGlobals.classClass == cls) ozmiGlobals.classClass = nullptr;
  ozmiFreeRecord(cls);
}

// ---- Class lists ----

ClassList* ozmiAddClassList(ClassList** head, ClassTable* target, int* status) {
  status = ozmi::StatusOut(status);
  if (head == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // Entries are unique by target address, not by class name. As in ozmiNewClass, a duplicate gives
  // back the entry already there.
  if (ClassList* found = ozmi::FindIf(*head, [&](ClassList* e) { return e->target == target; })) {
    *status = ozmStALREADY_EXISTS;
    return found;
  }
  auto* entry = ozmiNewRecord<ClassList>("ClassList", ozmiKindCLASSLIST);
  entry->policy = ozmiDEFAULT_POLICY;
  entry->target = target;
  ozmi::AppendTail(head, entry);
  *status = ozmStSUCCESS;
  return entry;
}

// Picks the list head by the record's kind, so only schemas and relations are accepted. A class
// already listed is reported through the status and the list stays unchanged.
int ozmiAddToClassList(void* record, ClassTable* cls) {
  ClassList** head = nullptr;
  switch (ozmiKindOf(record)) {
    case ozmiKindSCHEMA: head = &static_cast<SchemaTable*>(record)->classes; break;
    case ozmiKindRELATION: head = &static_cast<Relation*>(record)->classes; break;
    default: return ozmStFAILURE;
  }
  if (!IsClass(cls)) return ozmStBAD_CLASS;
  int status = ozmStSUCCESS;
  ozmiAddClassList(head, cls, &status);
  return status;
}

ClassList* ozmiFindClassListEntry(ClassList* list, const ClassTable* cls, int exact) {
  if (cls == nullptr || !IsList(list)) return nullptr;
  // The exact entry is looked for in the whole list before the wildcard is tried, so list order
  // does not matter: for a list of wildcard then A, a search for A returns A's entry with its own
  // policy.
  if (ClassList* found = ozmi::FindIf(list, [&](ClassList* e) { return e->target == cls; }))
    return found;
  if (exact || ozmiGlobals.classWild == nullptr) return nullptr;
  return ozmi::FindIf(list, [&](ClassList* e) { return IsWild(e->target); });
}

// Frees the entries only; the classes they target live on. The next link is read before its entry
// is freed.
void ozmiFreeClassList(ClassList* list) {
  while (ozmiKindOf(list) == ozmiKindCLASSLIST) {
    ClassList* next = list->next;
    ozmiFreeRecord(list);
    list = next;
  }
}

// Decided mainly from the child's side: its parents must name the parent or the wildcard, or the
// parent must take wildcard children. An entry for this child in the parent's children is not
// consulted.
int ozmiClassMayBeChild(const ClassTable* child, const ClassTable* parent) {
  if (!IsClass(child)) return 0;
  if (IsWild(child)) return 1;
  // An invalid parent counts as none, and then only a wildcard among the child's parents can allow
  // it.
  if (!IsClass(parent)) parent = nullptr;
  for (const ClassList* e = child->parents; e != nullptr; e = e->next)
    if (IsWild(e->target) || (parent != nullptr && e->target == parent)) return 1;
  if (parent != nullptr)
    for (const ClassList* e = parent->children; e != nullptr; e = e->next)
      if (IsWild(e->target)) return 1;
  return 0;
}

// Looks only at the parent's children. If a child names A as its parent but A's children are
// empty, this returns 0 where ozmiClassMayBeChild returns 1.
int ozmiClassAllowsChild(const ClassTable* parent, const ClassTable* child) {
  if (child == nullptr) return 0;
  if (IsWild(child)) return 1;
  if (!IsClass(parent)) return 0;
  for (const ClassList* e = parent->children; e != nullptr; e = e->next)
    if (IsWild(e->target) || e->target == child) return 1;
  return 0;
}

int ozmiClassListHas(const ClassList* list, const ClassTable* cls) {
  if (!IsList(list) || cls == nullptr) return 0;
  // The wildcard works in one direction here: asking for it succeeds on any list that is not
  // empty, but a wildcard entry in the list does not stand for other classes, unlike in
  // ozmiFindClassListEntry.
  if (IsWild(cls)) return 1;
  for (const ClassList* e = list; e != nullptr; e = e->next)
    if (e->target == cls) return 1;
  return 0;
}

// ---- Relationships ----

Relation* ozmiNewRelation(ClassTable* cls, const char* name, int relType, int cardinality,
                          int* status) {
  status = ozmi::StatusOut(status);
  if (!IsClass(cls)) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // Names need to be unique only within one class, so two classes may each have a relation of the
  // same name.
  if (Relation* found = ozmiFindRelation(cls, name)) {
    *status = ozmStALREADY_EXISTS;
    return found;
  }
  auto* rel = ozmiNewRecord<Relation>("Relation", ozmiKindRELATION);
  rel->name = kzStringDup(name);
  rel->owner = cls;
  rel->relType = relType;
  rel->cardinality = cardinality;
  ozmi::AppendTail(&cls->relations, rel);
  *status = ozmStSUCCESS;
  return rel;
}

Relation* ozmiFindRelation(ClassTable* cls, const char* name) {
  if (!IsClass(cls)) return nullptr;
  return ozmi::FindIf(cls->relations, [&](Relation* r) { return ozmiSameText(r->name, name); });
}

// ---- Views ----

View* ozmiAddView(View** head, const char* name, int* status) {
  status = ozmi::StatusOut(status);
  if (head == nullptr) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  View* last = nullptr;
  // Walks by hand instead of using FindIf, because the last view is needed for the new record's
  // prev link.
  for (View* v = *head; v != nullptr; v = v->next) {
    if (ozmiSameText(v->name, name)) {
      *status = ozmStALREADY_EXISTS;
      return v;
    }
    last = v;
  }
  auto* view = ozmiNewRecord<View>("View", ozmiKindVIEW);
  view->name = kzStringDup(name);
  view->prev = last;
  if (last != nullptr) {
    last->next = view;
  } else {
    *head = view;
  }
  *status = ozmStSUCCESS;
  return view;
}

View* ozmiFindView(View* list, const char* name) {
  if (ozmiKindOf(list) != ozmiKindVIEW) return nullptr;
  // Letter case is ignored here, so among views whose names differ only in case the first one in
  // the list is returned.
  return ozmi::FindIf(list, [&](View* v) { return ozmiSameTextNoCase(v->name, name); });
}

// Does not take the view out of the list that holds it; the caller does that first, as
// ozmiFreeClass does by moving its head.
void ozmiFreeView(View* view, int freeClassList) {
  if (ozmiKindOf(view) != ozmiKindVIEW) return;
  // The index is dropped while the search paths still exist, since they are freed right below.
  ozmiViewIndexDrop(view);
  while (SrchPath* sp = view->srchPaths) {
    view->srchPaths = sp->next;
    ozmiFreeSrchPath(sp);
  }
  // A list that the view merely shares is left to its owner unless the caller asks for its
  // release. An owned copy has no other holder and must go here.
  if (freeClassList || view->ownsClasses) ozmiFreeClassList(view->classes);
  view->classes = nullptr;
  view->ownsClasses = 0;
  ozmi::FreeText(&view->name);
  ozmiPropFree(view->props);
  ozmiFreeRecord(view);
}

namespace {

// A copy of the list, entry fields and order kept.
ClassList* CopyClassList(const ClassList* list) {
  ClassList* head = nullptr;
  for (const ClassList* e = list; ozmiKindOf(e) == ozmiKindCLASSLIST; e = e->next) {
    auto* copy = ozmiNewRecord<ClassList>("ClassList", ozmiKindCLASSLIST);
    copy->flags = e->flags;
    copy->policy = e->policy;
    copy->versionDepth = e->versionDepth;
    copy->storMgr = e->storMgr;
    copy->target = e->target;
    ozmi::AppendTail(&head, copy);
  }
  return head;
}

}  // namespace

// To be called before a view's class list is changed: a shared list is replaced by a private copy,
// so the change does not reach the other views using it. The old list is not freed, and a second
// call does nothing.
int ozmiViewOwnClasses(View* view) {
  if (ozmiKindOf(view) != ozmiKindVIEW) return ozmStFAILURE;
  if (!view->ownsClasses) {
    view->classes = CopyClassList(view->classes);
    view->ownsClasses = 1;
  }
  return ozmStSUCCESS;
}

// The two must be different views, because the receiver's owned list is freed before the source's
// list is read.
void ozmiViewShareClasses(View* to, const View* from) {
  if (ozmiKindOf(to) != ozmiKindVIEW || ozmiKindOf(from) != ozmiKindVIEW) return;
  if (to->ownsClasses) ozmiFreeClassList(to->classes);
  // An owned list is copied, since its owner will free it; a shared one is passed on as a plain
  // pointer. Copying the ownership mark keeps each private copy with exactly one owner.
  to->classes = from->ownsClasses ? CopyClassList(from->classes) : from->classes;
  to->ownsClasses = from->ownsClasses;
}

// Stores the view in the record but does not link the path into the view's list; that is left to
// the caller.
SrchPath* ozmiNewSrchPath(View* view, ozmiObject* dir, const char* name, int searchType,
                          int searchFlags, int aux, const char* pathText, const char* workspace) {
  auto* sp = ozmiNewRecord<SrchPath>("SrchPath", ozmiKindSRCHPATH);
  sp->flags = static_cast<uint32_t>(searchFlags);
  sp->name = kzStringDup(name);
  sp->dirObj = dir;
  // Counts as not opened until someone stores another status.
  sp->openStatus = ozmStFAILURE;
  sp->searchType = searchType;
  sp->aux = aux;
  sp->view = view;
  sp->workspace = kzStringDup(workspace);
  sp->pathText = kzStringDup(pathText);
  return sp;
}

int ozmiUnlinkSrchPath(SrchPath* path, int release) {
  if (ozmiKindOf(path) != ozmiKindSRCHPATH) return ozmStFAILURE;
  View* view = path->view;
  // The index is told first, while the path still has its neighbours and its place in the list.
  if (ozmiKindOf(view) == ozmiKindVIEW) ozmiViewIndexUnlink(view, path);
  if (path->prev != nullptr) {
    // A path without a predecessor may be the head or may never have been linked, so the head is
    // moved only when it really points to this path.
    path->prev->next = path->next;
  } else if (ozmiKindOf(view) == ozmiKindVIEW && view->srchPaths == path) {
    view->srchPaths = path->next;
  }
  if (path->next != nullptr) path->next->prev = path->prev;
  // Cleared so that a kept path can be linked again, and a second unlink leaves its former
  // neighbours alone.
  path->next = path->prev = nullptr;
  if (release == 1) ozmiFreeSrchPath(path);
  return ozmStSUCCESS;
}

// Leaves the neighbours' links and the directory object untouched, so a path still in a list
// should go through ozmiUnlinkSrchPath with release 1.
void ozmiFreeSrchPath(SrchPath* path) {
  if (ozmiKindOf(path) != ozmiKindSRCHPATH) return;
  ozmi::FreeText(&path->name);
  ozmi::FreeText(&path->workspace);
  ozmi::FreeText(&path->pathText);
  for (char*& alias : path->aliases) ozmi::FreeText(&alias);
  ozmiFreeRecord(path);
}

// ---- Class procedures ----

int ozmiNewClassProc(ClassTable* cls, int event, const char* name, ozmClassProcFn proc,
                     int defArg) {
  if (!IsClass(cls)) return ozmStFAILURE;
  auto* entry = ozmiNewRecord<ClassProc>("ClassProc", ozmiKindNONE);
  entry->event = event;
  entry->name = kzStringDup(name);
  entry->proc = proc;
  entry->defArg = defArg;
  ozmi::AppendTail(&cls->procs, entry);
  return ozmStSUCCESS;
}

ClassProc* ozmiFindClassProc(ClassTable* cls, ClassProc* after, int event, const char* pattern) {
  if (!IsClass(cls)) return nullptr;
  ClassProc* p = cls->procs;
  // Passing the previous result as after continues the search behind it, which is how RunProcs
  // walks the matches. An after that is not in this class's list ends the search.
  if (after != nullptr) {
    while (p != nullptr && p != after) p = p->next;
    if (p == nullptr) return nullptr;
    p = p->next;
  }
  for (; p != nullptr; p = p->next)
    if (ProcMatches(p, event, pattern)) return p;
  return nullptr;
}

// Removes the first match only; with a null pattern that is the event's oldest entry.
int ozmiDeleteClassProc(ClassTable* cls, int event, const char* pattern) {
  ClassProc* found = ozmiFindClassProc(cls, nullptr, event, pattern);
  if (found == nullptr) return ozmStFAILURE;
  ozmi::UnlinkSingle(&cls->procs, found);
  FreeClassProc(found);
  return ozmStSUCCESS;
}

namespace {

// Calls every matching procedure of the class; the first non-zero result.
int RunProcs(ClassTable* cls, ozmiObject* obj, int event, const char* name, int arg) {
  int result = 0;
  // Each step looks p up in the list again, so a procedure that deletes its own entry ends the run
  // before later matches are called.
  for (ClassProc* p = ozmiFindClassProc(cls, nullptr, event, name); p != nullptr;
       p = ozmiFindClassProc(cls, p, event, name)) {
    if (p->proc == nullptr) continue;
    // An argument of 0 means "not given" and is replaced by the entry's default, so a procedure
    // with a non-zero default cannot be passed 0.
    const int r = p->proc(obj, arg != 0 ? arg : p->defArg);
    // A non-zero result does not stop the loop: results 0, 5 and 7 run three procedures and return
    // 5.
    if (result == 0) result = r;
  }
  return result;
}

}  // namespace

int ozmiRunClassProcs(ozmiObject* obj, int event, const char* name, int arg) {
  if (ozmiKindOf(obj) != ozmiKindOBJECT) return ozmStBAD_HANDLE;
  int result = IsClass(obj->cls) ? RunProcs(obj->cls, obj, event, name, arg) : 0;
  ClassTable* wild = ozmiGlobals.classWild;
  // An object of the wildcard class itself has already had these procedures run above; the test
  // keeps them from running twice.
  if (IsClass(wild) && wild != obj->cls) {
    const int r = RunProcs(wild, obj, event, name, arg);
    if (result == 0) result = r;
  }
  return result;
}

int ozmiRunClassProcsMark(ozmiObject* obj, int event, const char* name, int arg) {
  const int result = ozmiRunClassProcs(obj, event, name, arg);
  // Touching obj is sound here because an invalid one gives the non-zero ozmStBAD_HANDLE and never
  // reaches the flag.
  if (result == 0) obj->flags |= ozmFlagVISITED;
  return result;
}

// Runs only the first match, and with no object, so a procedure used this way must accept null. It
// must also return non-zero on success, since 0 is turned into ozmStFAILURE just like a missing
// procedure.
int ozmiRunWildProc(int event, const char* name, int arg) {
  ClassProc* p = ozmiFindClassProc(ozmiGlobals.classWild, nullptr, event, name);
  const int result = p && p->proc ? p->proc(nullptr, arg != 0 ? arg : p->defArg) : 0;
  return result != 0 ? result : ozmStFAILURE;
}

// ---- Class fields ----

namespace {

constexpr size_t kGetterBuffer = 36;

// A text field through a getter's own static buffer.
const char* TextField(ClassTable* cls, int* status, char* (ClassTable::*field), char* buffer) {
  status = ozmi::StatusOut(status);
  if (!IsClass(cls)) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  *status = ozmStSUCCESS;
  CopyCut(buffer, kGetterBuffer, cls->*field);
  return buffer;
}

// The fallback may equal a real field value, so callers have to read the status to tell an invalid
// class from a field holding 0.
template <class T>
T NumberField(ClassTable* cls, int* status, T(ClassTable::*field), T invalid) {
  status = ozmi::StatusOut(status);
  if (!IsClass(cls)) {
    *status = ozmStBAD_CLASS;
    return invalid;
  }
  *status = ozmStSUCCESS;
  return cls->*field;
}

}  // namespace

// Each generated function has its own static buffer: a second call of the same getter overwrites
// the first result, while different getters do not disturb one another. Texts longer than 35
// characters come back cut.
#define OZM_TEXT_GETTER(fn, field)                      \
  const char* fn(ClassTable* cls, int* status) {        \
    static char buffer[kGetterBuffer];                  \
    return TextField(cls, status, &ClassTable::field, buffer); \
  }
OZM_TEXT_GETTER(ozmClassGetName, name)
OZM_TEXT_GETTER(ozmClassGetLabel, label)
OZM_TEXT_GETTER(ozmClassGetDefSubdir, defSubdir)
OZM_TEXT_GETTER(ozmClassGetDefName, defName)
OZM_TEXT_GETTER(ozmClassGetDefModifier, defModifier)
#undef OZM_TEXT_GETTER

uint32_t ozmClassGetFlags(ClassTable* cls, int* status) {
  return NumberField(cls, status, &ClassTable::flags, 0u);
}
int ozmClassGetRelPath(ClassTable* cls, int* status) {
  return NumberField(cls, status, &ClassTable::relPath, 0);
}
int ozmClassGetPhysType(ClassTable* cls, int* status) {
  return NumberField(cls, status, &ClassTable::physType, 0);
}
int ozmClassGetType(ClassTable* cls, int* status) {
  return NumberField(cls, status, &ClassTable::objType, 0);
}
int ozmClassGetMaxNameLen(ClassTable* cls, int* status) {
  return NumberField(cls, status, &ClassTable::maxNameLen, -1);
}

// Searches the current master only. The result is the one shared ozmClassInfo record, so the next
// successful call overwrites it; an unknown name returns null and leaves the earlier contents in
// place.
ozmClassInfoRec* ozmGetClassInfo(const char* className) {
  const ClassTable* cls = ozmiFindMasterClass(ozmiGlobals.curMaster, className);
  if (cls == nullptr) return nullptr;
  ozmClassInfoRec& info = ozmClassInfo;
  CopyCut(info.name, sizeof info.name, cls->name);
  info.flags = cls->flags;
  info.physType = cls->physType;
  info.objType = cls->objType;
  CopyCut(info.label, sizeof info.label, cls->label);
  CopyCut(info.defSubdir, sizeof info.defSubdir, cls->defSubdir);
  CopyCut(info.defName, sizeof info.defName, cls->defName);
  CopyCut(info.defModifier, sizeof info.defModifier, cls->defModifier);
  return &info;
}

// Null clears the link. The object must belong to exactly this class, and the class keeps just the
// pointer, so the link should be cleared before the object is freed.
int ozmClassSetObj(ClassTable* cls, ozmiObject* obj) {
  if (!IsClass(cls)) return ozmStBAD_CLASS;
  if (obj != nullptr) {
    if (ozmiKindOf(obj) != ozmiKindOBJECT) return ozmStFAILURE;
    if (obj->cls != cls) return ozmStBAD_CLASS;
  }
  cls->instanceObj = obj;
  return ozmStSUCCESS;
}

ozmiObject* ozmClassGetObj(ClassTable* cls) { return IsClass(cls) ? cls->instanceObj : nullptr; }
