// Objects of the storage manager and the records hanging off them.
#include "storage/objects/objects.h"

#include <cstdio>

#include "runtime/kzdufs.h"
#include "runtime/zvstream.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/match.h"
#include "storage/core/properties.h"
#include "storage/core/record_lists.h"
#include "storage/core/texts.h"
#include "storage/listings/dir_cache.h"
#include "storage/locks/locks.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/paths.h"

// Creates and releases storage objects and manages the records hanging off them: the open-file
// record, storage-manager data, filters, relation instances, views and flags. An object is built
// from its class by ozmiNewObj, which copies the class's properties and views and records the
// parent without entering its child list. Release goes the other way: ozmiFreeObj drops the
// hanging records, takes the object out of the tree, then frees its memory, and ozmiFreeTree does
// this leaves first for a whole subtree. The global force switch lets release pass the checks for
// open files and children. Counting and file listing share one depth-first walk over firstChild
// and younger.
void (*ozmiMegaIndexRelease)(void* index) = nullptr;

namespace {

bool IsObject(const void* record) { return ozmiKindOf(record) == ozmiKindOBJECT; }

bool IsClass(const void* record) { return ozmiKindOf(record) == ozmiKindCLASS; }

int StrLen(const char* text) { return ozmStrLen(text); }

// Only the two patterns are released, because ozmiNewFilter duplicated them; cls and extra are
// plain references to records owned elsewhere.
void FreeFilter(Filter* filter) {
  ozmi::FreeText(&filter->namePattern);
  ozmi::FreeText(&filter->modPattern);
  kzMemFree(filter);
}

// Releases this entry and everything reachable through next, so a caller that wants one entry gone
// must detach it first. The objects named by the entries are not touched.
void FreeObjList(ObjList* entry) {
  while (entry != nullptr) {
    ObjList* next = entry->next;
    qStringFree(entry->refText);
    kzMemFree(entry);
    entry = next;
  }
}

void FreeRelationInstance(ObjRel* rel) {
  FreeObjList(rel->objects);
  ozmiFreeRecord(rel);
}

// The references other records keep to the object go with it.
void ForgetReferences(ozmiObject* obj) {
  // Each reference is cleared only when it names this very object; the class or database may
  // already point to another one.
  if (IsClass(obj->cls) && obj->cls->instanceObj == obj) obj->cls->instanceObj = nullptr;
  DatabaseTable* db = obj->database;
  if (ozmiKindOf(db) == ozmiKindDATABASE && db->dbObj == obj) db->dbObj = nullptr;
}

// Closes a stream or DUFS file and marks the record closed, so ozmiFileIsOpen then answers 0 and a
// second call does nothing.
void CloseHandles(ozmiObject* obj) {
  FileId* f = obj->fileId;
  if (f == nullptr) return;
  if (f->kind == ozmFileSTREAM && f->handle.stream != nullptr) {
    zvFclose(f->handle.stream);
  } else if (f->kind == ozmFileDUFS && f->handle.dufs != nullptr) {
    kzDufsBClose(f->handle.dufs);
  } else {
    return;
  }
  f->kind = ozmFileCLOSED;
  f->handle.any = nullptr;
}

}  // namespace

// ---- Creation and release ----

ozmiObject* ozmiNewObj(ozmiObject* parent, ClassTable* cls, const char* name,
                       const char* modifier, int version, const char* path, int memberOffset,
                       int* status) {
  status = ozmi::StatusOut(status);
  if (!IsClass(cls)) {
    *status = ozmStBAD_CLASS;
    return nullptr;
  }
  // All checks come before the first allocation, so a refused call leaves nothing to release. A
  // protected class can be instantiated only under force.
  if ((cls->flags & ozmiFlagPROTECTED) && !ozmiGlobals.force) {
    *status = ozmStNO_ACCESS;
    return nullptr;
  }
  // A maxNameLen of -1 means no limit. With a limit of 8, a name of length 8 passes and one of
  // length 9 gives ozmStNAME_TOO_LONG; a null name is not measured.
  if (cls->maxNameLen != -1 && name != nullptr && StrLen(name) > cls->maxNameLen) {
    *status = ozmStNAME_TOO_LONG;
    return nullptr;
  }
  if (parent != nullptr && !IsObject(parent)) {
    *status = ozmStBAD_HANDLE;
    return nullptr;
  }

  auto* obj = ozmiNewRecord<ozmiObject>("Object", ozmiKindOBJECT);
  // Only the flags in ozmiCLASS_COPIED_FLAGS pass to the object; others, such as the protection
  // tested above, stay with the class unless that mask includes them.
  obj->flags = cls->flags & ozmiCLASS_COPIED_FLAGS;
  obj->name = kzStringDup(name);
  obj->modifier = kzStringDup(modifier);
  // Taken from the class without a copy, and ozmiFreeObj does not release it. The name, modifier
  // and both paths are duplicates that the object owns.
  obj->relPath = cls->relPath;
  obj->physType = cls->physType;
  obj->cls = cls;
  obj->openStatus = ozmStNO_OBJECT;
  obj->version = version;
  obj->state = ozmStateNEW;
  obj->physPath = kzStringDup(path);
  // A second duplicate rather than a shared pointer, since ozmiFreeObj releases physPath and
  // origPath separately.
  obj->origPath = kzStringDup(path);
  // The range test depends on the order of the physical type constants from DIR to MEGA. Types
  // outside it get no file record, so fileId stays null and users of it must test for that.
  if (obj->physType >= ozmPhysTypeDIR && obj->physType <= ozmPhysTypeMEGA) {
    ozmiNewFileId(obj);
    obj->fileId->memberOffset = memberOffset;
  }
  // The object gets its own property list, which ozmiFreeObj releases without touching the
  // class's.
  for (const Property* p = cls->props; p != nullptr; p = p->next)
    ozmiPropSet(&obj->props, p->name, p->value, 1);
  for (const View* v = cls->views; v != nullptr; v = v->next) {
    int st;
    View* copy = ozmiAddView(&obj->views, v->name, &st);
    // A view that could not be added, or whose name was already taken, is passed over; it does not
    // fail the creation.
    if (copy == nullptr || st != ozmStSUCCESS) continue;
    copy->flags = v->flags;
    copy->viewClass = v->viewClass;
    copy->iniClass = v->iniClass;
    copy->classes = v->classes;  // borrowed from the class's view
  }

  if (parent != nullptr) {
    obj->database = parent->database;
    // An object of the database class stands for a database itself, so it refers to the one of its
    // own name in the parent's master, not to the parent's database. Without a parent database or
    // master the reference is null.
    if (cls == ozmiGlobals.classDatabase && cls != nullptr) {
      MasterTable* master = parent->database ? parent->database->master : nullptr;
      obj->database = master ? ozmiFindDatabase(master, name) : nullptr;
    }
  }
  // Only the upward reference is set here. The parent's child list does not know the object until
  // it is linked, which is why ozmiFreeObj must cope with a child that was never linked.
  obj->parent = parent;

  DatabaseTable* db = obj->database;
  // Storage-manager data is made only when the database has a storage manager and a schema, and
  // the schema's class list entry for this class names a storage manager too.
  if (parent != nullptr && db != nullptr && db->storMgr != nullptr && db->schema != nullptr) {
    const ClassList* entry = ozmiFindClassListEntry(db->schema->classes, cls, 0);
    if (entry != nullptr && entry->storMgr != nullptr) ozmiNewSmData(obj);
  }
  *status = ozmStSUCCESS;
  return obj;
}

int ozmiFileIsOpen(const ozmiObject* obj) {
  const FileId* f = obj ? obj->fileId : nullptr;
  if (f == nullptr) return 0;
  // A descriptor is compared with -1 because 0 is a valid descriptor, while the other two kinds
  // hold pointers.
  if (f->kind == ozmFileDESCRIPTOR) return f->handle.fd != -1;
  if (f->kind == ozmFileSTREAM || f->kind == ozmFileDUFS) return f->handle.any != nullptr;
  return 0;
}

// Null counts as success. Without force, an object that is open, in lock transfer or still has
// children is refused before anything is changed, so the caller can go on using it.
int ozmiFreeObj(ozmiObject* obj) {
  if (obj == nullptr) return ozmStSUCCESS;
  if (!IsObject(obj)) return ozmStBAD_HANDLE;
  if (!ozmiGlobals.force) {
    if (ozmiFileIsOpen(obj) || obj->state == ozmStateOPEN || obj->state == ozmStateLOCKXFER ||
        obj->firstChild != nullptr)
      return ozmStFAILURE;
  }
  // Children belong to the object through the tree.
  while (obj->firstChild != nullptr) ozmiFreeObj(obj->firstChild);

  // User data belongs to the caller and is not freed; a leftover pointer is only traced, and only
  // with a debug mask set.
  if (obj->userData != nullptr && ozmDebugMask != 0)
    ozmTrace("Warning: User data field not NULL in object: %s (ozmiFreeObj)\n",
             obj->name ? obj->name : "");
  ozmi::FreeText(&obj->name);
  ozmi::FreeText(&obj->modifier);
  ozmi::FreeText(&obj->physPath);
  ozmi::FreeText(&obj->origPath);
  // The head moves on before each view is freed, so the list never starts at released memory. The
  // relation loop below works the same way.
  while (View* v = obj->views) {
    obj->views = v->next;
    ozmiFreeView(v, 0);
  }
  // It could point to one of the views just released.
  obj->curView = nullptr;
  ozmiPropFree(obj->props);
  obj->props = nullptr;
  while (ObjRel* r = obj->relations) {
    obj->relations = r->next;
    FreeRelationInstance(r);
  }
  ozmiFreeSmData(obj);
  ozmiFreeFilters(obj);
  ForgetReferences(obj);

  obj->type = ozmiTypeFREED;
  // Skipped only for a new object without parent. Unlinking needs the parent reference, so it must
  // come before the memory is freed.
  if (obj->state != ozmStateNEW || obj->parent != nullptr) {
    ozmiUnlinkObj(obj);  // 12 for a parent's child that was never linked
    obj->state = ozmStateNEW;
  }
  // Comes after the children are gone, since unlinking them may still use the index.
  ozmiFreeChildIndex(obj);
  ozmiFreeFileId(obj);
  ozmiUnregister(obj);
  kzMemFree(obj);
  return ozmStSUCCESS;
}

void ozmiFreeTree(ozmiObject* obj) {
  if (!IsObject(obj)) return;
  // Lets ozmiFreeObj release objects whose state would otherwise make it refuse, for the whole of
  // this function.
  ozmiForceScope force;
  // Leaves first, so no object outlives the parent it points to.
  while (obj->firstChild != nullptr) {
    ozmiObject* leaf = obj->firstChild;
    while (leaf->firstChild != nullptr) leaf = leaf->firstChild;
    // ozmiFreeObj drops the file record without closing the handle in it, so the handle must be
    // closed first. For a root with child A holding A1 and A2, the order is A1, A2, A, then the
    // root.
    CloseHandles(leaf);
    ozmiFreeObj(leaf);
  }
  CloseHandles(obj);
  ozmiFreeObj(obj);
}

// ---- Open-file and storage-manager records ----

int ozmiNewFileId(ozmiObject* obj) {
  // A second record is refused, because overwriting the pointer would lose the first one with its
  // handle and index.
  if (!IsObject(obj) || obj->fileId != nullptr) return ozmStFAILURE;
  obj->fileId = ozmiNewRecord<FileId>("FileId", ozmiKindNONE);
  return ozmStSUCCESS;
}

void ozmiFreeFileId(ozmiObject* obj) {
  if (!IsObject(obj) || obj->fileId == nullptr) return;
  FileId* f = obj->fileId;
  // The index is released through a hook, which is null until some other code sets it; without a
  // hook the pointer is just dropped.
  if (f->megaIndex != nullptr && ozmiMegaIndexRelease != nullptr) ozmiMegaIndexRelease(f->megaIndex);
  f->megaIndex = nullptr;
  // A lock handle goes with its record; its lock file is left alone.
  ozmiFreeLockHandle(f->lock);
  f->lock = nullptr;
  ozmiFreeDirCache(obj);
  kzMemFree(f);
  obj->fileId = nullptr;
}

int ozmiNewSmData(ozmiObject* obj) {
  if (!IsObject(obj)) return ozmStFAILURE;
  if (obj->smData != nullptr) return ozmStALREADY_EXISTS;
  SmData* sm = ozmiNewRecord<SmData>("SmData", ozmiKindNONE);
  sm->policy = ozmiDEFAULT_POLICY;
  // Starts as a failure, so the status does not read as success before an operation has set it.
  sm->smStatus = ozmStFAILURE;
  obj->smData = sm;
  return ozmStSUCCESS;
}

void ozmiFreeSmData(ozmiObject* obj) {
  if (!IsObject(obj) || obj->smData == nullptr) return;
  ozmi::FreeText(&obj->smData->text1);
  ozmi::FreeText(&obj->smData->text2);
  kzMemFree(obj->smData);
  obj->smData = nullptr;
}

// ---- Filters ----

int ozmiNewFilter(ozmiObject* obj, ClassTable* cls, int kind, const char* namePattern,
                  const char* modPattern, int version, ozmiObject* extra) {
  // The handle check's own status goes back to the caller, so its failure codes can differ from a
  // plain ozmStFAILURE.
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  auto* filter = ozmiNewRecord<Filter>("Filter", ozmiKindNONE);
  filter->kind = kind;
  filter->namePattern = kzStringDup(namePattern);
  filter->modPattern = kzStringDup(modPattern);
  filter->version = version;
  filter->cls = cls;
  filter->extra = extra;
  // Appending keeps the filters in the order they were added, which ozmiFindFilter and
  // ozmiNextFilter follow.
  ozmi::AppendTail(&obj->filters, filter);
  return ozmStSUCCESS;
}

Filter* ozmiFindFilter(ozmiObject* obj, int kind, const ClassTable* cls) {
  if (!IsObject(obj)) return nullptr;
  // Both kind and class must match exactly, the class by pointer; a null cls finds only a filter
  // made without a class. The earliest added match wins.
  return ozmi::FindIf(obj->filters, [&](Filter* f) { return f->kind == kind && f->cls == cls; });
}

Filter* ozmiNextFilter(ozmiObject* obj, Filter* filter) {
  if (!IsObject(obj)) return nullptr;
  if (filter == nullptr) return obj->filters;
  // The filter is looked up by address before its next is read, so one that has left the list ends
  // the iteration instead of being dereferenced.
  Filter* mine = ozmi::FindIf(obj->filters, [&](Filter* f) { return f == filter; });
  return mine ? mine->next : nullptr;
}

int ozmiCopyFilter(const Filter* filter, ozmiObject* obj) {
  if (filter == nullptr) return ozmStFAILURE;
  // The copy goes through ozmiNewFilter, so it gets its own pattern strings while cls and extra
  // stay shared.
  return ozmiNewFilter(obj, filter->cls, filter->kind, filter->namePattern, filter->modPattern,
                       filter->version, filter->extra);
}

int ozmiCopyFilters(ozmiObject* source, ozmiObject* destination) {
  if (!IsObject(source)) return ozmStBAD_SOURCE;
  if (!IsObject(destination)) return ozmStBAD_DEST;
  for (const Filter* f = source->filters; f != nullptr; f = f->next) {
    const int st = ozmiCopyFilter(f, destination);
    // Copies made before a failure stay on the destination.
    if (st != ozmStSUCCESS) return st;
  }
  return ozmStSUCCESS;
}

void ozmiFreeFilters(ozmiObject* obj) {
  if (!IsObject(obj)) return;
  while (Filter* f = obj->filters) {
    obj->filters = f->next;
    FreeFilter(f);
  }
}

// ---- Relation instances ----

ObjRel* ozmiNewObjRel(ozmiObject* obj, Relation* relation, int* status) {
  status = ozmi::StatusOut(status);
  *status = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (*status != ozmStSUCCESS) return nullptr;
  // The relation must be one of those listed by the object's class, compared by address; an equal
  // relation of another class does not count.
  const bool ofClass =
      relation != nullptr && IsClass(obj->cls) &&
      ozmi::FindIf(obj->cls->relations, [&](Relation* r) { return r == relation; }) != nullptr;
  if (!ofClass) {
    *status = ozmStFAILURE;
    return nullptr;
  }
  // An existing instance is returned together with ozmStALREADY_EXISTS, so a non-null result alone
  // does not mean a new one. This keeps one instance per relation on the object.
  if (ObjRel* found = ozmiFindObjRel(obj, relation)) {
    *status = ozmStALREADY_EXISTS;
    return found;
  }
  auto* rel = ozmiNewRecord<ObjRel>("ObjRel", ozmiKindOBJREL);
  rel->relation = relation;
  ozmi::AppendTail(&obj->relations, rel);
  *status = ozmStSUCCESS;
  return rel;
}

ObjRel* ozmiFindObjRel(ozmiObject* obj, const Relation* relation) {
  if (!IsObject(obj)) return nullptr;
  return ozmi::FindIf(obj->relations, [&](ObjRel* r) { return r->relation == relation; });
}

ObjRel* ozmiNextObjRel(ozmiObject* obj, ObjRel* rel) {
  if (!IsObject(obj)) return nullptr;
  if (rel == nullptr) return obj->relations;
  ObjRel* mine = ozmi::FindIf(obj->relations, [&](ObjRel* r) { return r == rel; });
  return mine ? mine->next : nullptr;
}

void ozmiFreeObjRel(ozmiObject* obj, ObjRel* rel) {
  if (ozmiKindOf(rel) != ozmiKindOBJREL) return;
  // Unlinked before release, so the object's list does not keep a pointer to the freed instance.
  if (IsObject(obj)) ozmi::UnlinkSingle(&obj->relations, rel);
  FreeRelationInstance(rel);
}

namespace {

bool IsRelationInstance(const void* record) { return ozmiKindOf(record) == ozmiKindOBJREL; }

// Takes over refText, which FreeObjList later releases; callers must pass a string they own and
// not free it themselves.
ObjList* NewEntry(ozmiObject* obj, char* refText) {
  auto* entry = ozmiNewRecord<ObjList>("ObjList", ozmiKindNONE);
  entry->obj = obj;
  entry->refText = refText;
  return entry;
}

}  // namespace

int ozmiObjRelAddObj(ObjRel* rel, ozmiObject* obj) {
  if (!IsRelationInstance(rel) || !IsObject(obj)) return ozmStSUCCESS;
  // The object's class, else ozmClassWILD, must be listed by the relationship.
  ClassList* classes = rel->relation ? rel->relation->classes : nullptr;
  // A relation instance without a relation has no class list, so the look-up gets null.
  if (ozmiFindClassListEntry(classes, obj->cls, 0) == nullptr) return ozmStBAD_CLASS;
  if (ozmiObjRelHasObj(rel, obj)) return ozmStSUCCESS;
  int status = ozmStSUCCESS;
  char* text = ozmRefText(obj, &status);
  // The object may already be listed by its reference text alone. Then nothing is added, that
  // entry keeps its null object, and the new text is released here because no entry takes it over.
  if (text != nullptr && ozmiObjRelHasText(rel, text)) {
    qStringFree(text);
    return ozmStSUCCESS;
  }
  ozmi::AppendTail(&rel->objects, NewEntry(obj, text));
  return ozmStSUCCESS;
}

int ozmiObjRelAddText(ObjRel* rel, const char* text) {
  if (!IsRelationInstance(rel) || text == nullptr) return ozmStFAILURE;
  if (ozmiObjRelHasText(rel, text)) return ozmStSUCCESS;
  // A text entry has a null object, which ozmiObjRelNextObj skips. The text is duplicated, so the
  // caller keeps its own.
  ozmi::AppendTail(&rel->objects, NewEntry(nullptr, kzStringDup(text)));
  return ozmStSUCCESS;
}

int ozmiObjRelHasText(const ObjRel* rel, const char* text) {
  if (!IsRelationInstance(rel) || text == nullptr) return 0;
  for (const ObjList* e = rel->objects; e != nullptr; e = e->next)
    if (ozmiSameText(e->refText, text)) return 1;
  return 0;
}

int ozmiObjRelHasObj(const ObjRel* rel, const ozmiObject* obj) {
  if (!IsRelationInstance(rel) || obj == nullptr) return 0;
  for (const ObjList* e = rel->objects; e != nullptr; e = e->next)
    if (e->obj == obj) return 1;
  return 0;
}

namespace {

// Removes the first entry the predicate accepts and answers ozmStFAILURE when there is none.
template <class Pred>
int RemoveEntry(ObjRel* rel, Pred pred) {
  if (!IsRelationInstance(rel)) return ozmStFAILURE;
  ObjList* found = ozmi::FindIf(rel->objects, pred);
  if (found == nullptr) return ozmStFAILURE;
  // FreeObjList follows next, so this relies on the unlinked entry no longer pointing to its
  // successor; otherwise the rest of the list would be released with it.
  ozmi::UnlinkSingle(&rel->objects, found);
  FreeObjList(found);
  return ozmStSUCCESS;
}

}  // namespace

int ozmiObjRelRemoveText(ObjRel* rel, const char* text) {
  if (text == nullptr) return ozmStFAILURE;
  return RemoveEntry(rel, [&](ObjList* e) { return ozmiSameText(e->refText, text); });
}

int ozmiObjRelRemoveObj(ObjRel* rel, const ozmiObject* obj) {
  // A null object would match the first text-only entry, whose obj is null, and remove it.
  if (obj == nullptr) return ozmStFAILURE;
  return RemoveEntry(rel, [&](ObjList* e) { return e->obj == obj; });
}

// Null starts the iteration, and an object not in the list ends it. With entries A, a text and B,
// null gives A, A gives B past the text, and B gives null. ozmiObjRelAddObj lists an object once,
// so its place is unambiguous.
ozmiObject* ozmiObjRelNextObj(const ObjRel* rel, const ozmiObject* obj) {
  if (!IsRelationInstance(rel)) return nullptr;
  const ObjList* e = rel->objects;
  if (obj != nullptr) {
    while (e != nullptr && e->obj != obj) e = e->next;
    if (e == nullptr) return nullptr;
    e = e->next;
  }
  for (; e != nullptr; e = e->next)
    if (e->obj != nullptr) return e->obj;
  return nullptr;
}

// ---- Views of an object ----

View* ozmiFindObjView(ozmiObject* obj, const char* name, int* status) {
  status = ozmi::StatusOut(status);
  if (!IsObject(obj)) {
    *status = ozmStNOT_OPEN;
    return nullptr;
  }
  View* view = ozmiFindView(obj->views, name);
  *status = view ? ozmStSUCCESS : ozmStFAILURE;
  return view;
}

int ozmiRemoveObjView(ozmiObject* obj, View* view) {
  if (!IsObject(obj)) return ozmStNOT_OPEN;
  // Read before unlinking, while the view's link to its successor is still intact.
  View* next = view ? view->next : nullptr;
  if (view == nullptr || !ozmi::UnlinkSingle(&obj->views, view)) return ozmStFAILURE;
  // Views also have a back link, which is mended here. Removing B from A, B, C makes C's prev
  // point to A.
  if (next != nullptr) next->prev = view->prev;
  // Dropped before the view is freed, so the object has no current view rather than a dangling
  // one.
  if (obj->curView == view) obj->curView = nullptr;
  ozmiFreeView(view, 0);
  return ozmStSUCCESS;
}

View* ozmiFindViewOfClass(ozmiObject* obj, const ClassTable* cls) {
  if (!IsObject(obj)) return nullptr;
  // Returns the first view in list order whose class list has the class; later ones are not
  // reported.
  return ozmi::FindIf(obj->views, [&](View* v) { return ozmiClassListHas(v->classes, cls) != 0; });
}

int ozmiSetViewIniClass(ozmiObject* obj, const char* viewName, const char* className) {
  const int check = ozmiCheckHandle(obj, ozmiTypeOBJECT);
  if (check != ozmStSUCCESS) return check;
  View* view = ozmiFindView(obj->views, viewName);
  // The class name is resolved in the schema of the object's database, or in the system schema
  // when the object has no database or that database no schema.
  SchemaTable* schema = obj->database ? obj->database->schema : nullptr;
  ClassTable* cls = schema ? ozmiFindClass(schema, className)
                           : ozmiFindClass(ozmiGlobals.systemSchema, className);
  if (view == nullptr || cls == nullptr) return ozmStFAILURE;
  view->iniClass = cls;
  return ozmStSUCCESS;
}

// ---- Flags and marks ----

int ozmSetObjFlag(ozmiObject* obj, uint32_t mask) {
  if (!IsObject(obj) || (mask & ozmiSETTABLE_FLAGS) == 0) return ozmStFAILURE;
  obj->flags |= mask;
  return ozmStSUCCESS;
}

int ozmClearObjFlag(ozmiObject* obj, uint32_t mask) {
  if (!IsObject(obj) || (mask & ozmiSETTABLE_FLAGS) == 0) return ozmStFAILURE;
  obj->flags &= ~mask;
  return ozmStSUCCESS;
}

int ozmTestObjFlag(ozmiObject* obj, uint32_t mask) {
  if (!IsObject(obj)) return ozmStFAILURE;
  return (obj->flags & mask) ? 1 : 0;
}

int ozmSetCurObj(ozmiObject* parent, ozmiObject* child) {
  if (!IsObject(parent) || !IsObject(child) || child->parent != parent) return ozmStFAILURE;
  // Clears the mark on all children of the same class first, so one child per class is current;
  // children of other classes keep theirs.
  for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger)
    if (c->cls == child->cls) c->flags &= ~ozmFlagCUROBJ;
  child->flags |= ozmFlagCUROBJ;
  return ozmStSUCCESS;
}

int ozmClearCurObj(ozmiObject* parent, const ClassTable* cls) {
  if (!IsObject(parent)) return ozmStFAILURE;
  for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger)
    if (c->cls == cls) c->flags &= ~ozmFlagCUROBJ;
  return ozmStSUCCESS;
}

ozmiObject* ozmFindCurObj(ozmiObject* parent, const ClassTable* cls) {
  if (!IsObject(parent)) return nullptr;
  for (ozmiObject* c = parent->firstChild; c != nullptr; c = c->younger)
    if (c->cls == cls && (c->flags & ozmFlagCUROBJ)) return c;
  return nullptr;
}

// Finds the next marked object below start, visiting children before siblings. Pass null first and
// then the last result as cur; start itself is not returned, and passing it as cur gives null.
ozmiObject* ozmiNextFlaggedObj(ozmiObject* start, ozmiObject* cur, const ClassTable* cls,
                               uint32_t mask, int clear) {
  if (!IsObject(start) || (cur != nullptr && !IsObject(cur)) || cur == start) return nullptr;
  ozmiObject* at = cur ? cur : start;
  for (;;) {
    ozmiObject* next = at->firstChild;
    if (next == nullptr && at != start) next = at->younger;
    if (next == nullptr && at != start && at->parent != nullptr && at->parent != start)
      next = at->parent->younger;
    if (next == nullptr || next == start) return nullptr;
    // ozmiGlobals.classWild accepts an object of whatever class, while a null class accepts none.
    const bool ofClass = cls == nullptr ? false : (cls == ozmiGlobals.classWild || next->cls == cls);
    if (ofClass && (next->flags & mask)) {
      // The mark is cleared on the object being returned, and only when clear is exactly 1;
      // objects passed over keep theirs.
      if (clear == 1 && (mask & ozmiSETTABLE_FLAGS)) next->flags &= ~mask;
      return next;
    }
    at = next;
  }
}

// ---- Counts ----

namespace {

// Null stands for the root of the current master, or null when there is no master. A pointer that
// is not an object gives null instead of falling back to the root.
ozmiObject* RootOr(ozmiObject* obj) {
  if (obj != nullptr) return IsObject(obj) ? obj : nullptr;
  MasterTable* master = ozmiGlobals.curMaster;
  return master ? master->rootObj : nullptr;
}

// Calls visit for the object and every descendant, depth first.
template <class Visit>
void ForSubtree(ozmiObject* root, Visit visit) {
  // Walks without recursion, so depth costs no stack. For a root with children A and B, where A
  // has a child A1, the order is root, A, A1, B. The links are read after visit returns, so visit
  // must not free or unlink the object.
  ozmiObject* o = root;
  while (o != nullptr) {
    visit(o);
    if (o->firstChild != nullptr) {
      o = o->firstChild;
      continue;
    }
    while (o != root && o->younger == nullptr) o = o->parent;
    // The climb above stops at root, so siblings of the starting object are not visited.
    o = o == root ? nullptr : o->younger;
  }
}

}  // namespace

// The starting object counts too, so an object without children gives 1; with no root to start
// from the result is 0.
int ozmCountObjs(ozmiObject* obj) {
  ozmiObject* root = RootOr(obj);
  int n = 0;
  if (root != nullptr) ForSubtree(root, [&](ozmiObject*) { ++n; });
  return n;
}

// Returns the number of open files in the subtree; a null stream counts them without printing.
int ozmListOpenFiles(ozmiObject* obj, FILE* stream) {
  ozmiObject* root = RootOr(obj);
  int n = 0;
  if (root == nullptr) return 0;
  ForSubtree(root, [&](ozmiObject* o) {
    if (!ozmiFileIsOpen(o)) return;
    ++n;
    if (stream != nullptr) std::fprintf(stream, "File open: %s\n", o->physPath ? o->physPath : "");
  });
  return n;
}

void* ozmiListNext(void* list, void* element) {
  if (element == nullptr) return list;
  // Reads the element's first pointer as its link, so it works only for records whose next pointer
  // is their first field. A null element yields the head, which starts an iteration.
  return *static_cast<void**>(element);
}
