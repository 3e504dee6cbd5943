// Objects of the storage manager: creation from a class, release, the open-file
// and storage-manager records, filters, relation instances, the settable
// flags and current-object marks, the flagged walk and the counts.
#pragma once

#include <stdio.h>

#include "storage/core/records.h"

LINTARA_C_BEGIN

// ---- Creation and release ----
// A new, unlinked object (state 3) of the class under the parent (may be
// null). 49 no class; 7 a protected class outside the force mode; 80 a name
// longer than the class allows; 74 a parent that is not an object. Null on
// failure, with nothing allocated.
ozmiObject* ozmiNewObj(ozmiObject* parent, ClassTable* cls, const char* name,
                       const char* modifier, int version, const char* path, int memberOffset,
                       int* status);
// 0 released (null: 0); 12 kept because its file is open, it is open (state 0
// or 2) or it has children, unless the force switch is on (its children are
// then released first); 74 not an object.
int ozmiFreeObj(ozmiObject* obj);
// Releases the object and its whole subtree with force, closing open streams.
void ozmiFreeTree(ozmiObject* obj);
// Release of a megafile index, installed by the megafile code (null: none).
extern void (*ozmiMegaIndexRelease)(void* index);

// ---- Open-file and storage-manager records ----
// 12 when it has one (or is no object); 0 made, all words 0.
int ozmiNewFileId(ozmiObject* obj);
// Releases the record with its megafile index and directory cache.
void ozmiFreeFileId(ozmiObject* obj);
// 12 no object; 14 it has one; 0 made (policy 0x80000, status 12).
int ozmiNewSmData(ozmiObject* obj);
void ozmiFreeSmData(ozmiObject* obj);

// ---- Filters ----
// The handle check's status; 0 appended.
int ozmiNewFilter(ozmiObject* obj, ClassTable* cls, int kind, const char* namePattern,
                  const char* modPattern, int version, ozmiObject* extra);
Filter* ozmiFindFilter(ozmiObject* obj, int kind, const ClassTable* cls);
// The filter after `filter` (the first for null).
Filter* ozmiNextFilter(ozmiObject* obj, Filter* filter);
// Appends a copy of the filter to the object: the handle check's status, 12
// without filter.
int ozmiCopyFilter(const Filter* filter, ozmiObject* obj);
// 39 invalid source, 36 invalid destination, 0 copied.
int ozmiCopyFilters(ozmiObject* source, ozmiObject* destination);
void ozmiFreeFilters(ozmiObject* obj);

// ---- Relation instances ----
// The handle check's status; 12 the relationship is not one of the class's;
// 14 with the existing instance; 0 appended.
ObjRel* ozmiNewObjRel(ozmiObject* obj, Relation* relation, int* status);
ObjRel* ozmiFindObjRel(ozmiObject* obj, const Relation* relation);
ObjRel* ozmiNextObjRel(ozmiObject* obj, ObjRel* rel);
// Unlinks the instance from its object and releases it with its entries.
void ozmiFreeObjRel(ozmiObject* obj, ObjRel* rel);
// Lists the object with its reference text: 49 when neither its class nor
// ozmClassWILD is among the relationship's classes; 0 without change for an
// invalid object, one already listed or a reference text already listed.
int ozmiObjRelAddObj(ObjRel* rel, ozmiObject* obj);
// Lists a text without object unless listed: 0, 12 without text.
int ozmiObjRelAddText(ObjRel* rel, const char* text);
int ozmiObjRelHasText(const ObjRel* rel, const char* text);
int ozmiObjRelHasObj(const ObjRel* rel, const ozmiObject* obj);
// 0 removed, 12 not listed.
int ozmiObjRelRemoveText(ObjRel* rel, const char* text);
int ozmiObjRelRemoveObj(ObjRel* rel, const ozmiObject* obj);
// The listed object after obj (the first for null).
ozmiObject* ozmiObjRelNextObj(const ObjRel* rel, const ozmiObject* obj);

// ---- Views of an object ----
// 22 invalid object, 12 no such view.
View* ozmiFindObjView(ozmiObject* obj, const char* name, int* status);
// Unlinks the view and releases it (not its borrowed class list): 0; 12 not
// one of the object's views; 22 invalid object.
int ozmiRemoveObjView(ozmiObject* obj, View* view);
// The object's view whose class list holds the class.
View* ozmiFindViewOfClass(ozmiObject* obj, const ClassTable* cls);
// The ini class of the named view from the class of that name in the
// object's schema (or the system schema): the handle status; 12 missing.
int ozmiSetViewIniClass(ozmiObject* obj, const char* viewName, const char* className);

// ---- Flags and marks ----
// 12 for an invalid object or a mask without settable flags; else the whole
// mask is set / cleared and 0 returned.
int ozmSetObjFlag(ozmiObject* obj, uint32_t mask);
int ozmClearObjFlag(ozmiObject* obj, uint32_t mask);
// 1 any bit of the mask set, 0 none, 12 invalid object.
int ozmTestObjFlag(ozmiObject* obj, uint32_t mask);
// Marks the child as the current one of its class among the parent's
// children: 0, or 12 unless both are objects and the child is the parent's.
int ozmSetCurObj(ozmiObject* parent, ozmiObject* child);
int ozmClearCurObj(ozmiObject* parent, const ClassTable* cls);
ozmiObject* ozmFindCurObj(ozmiObject* parent, const ClassTable* cls);
// Steps from cur (start for null) to the next object of the class (any for
// ozmClassWILD) carrying one of the flags, clearing them when clear is 1.
ozmiObject* ozmiNextFlaggedObj(ozmiObject* start, ozmiObject* cur, const ClassTable* cls,
                               uint32_t mask, int clear);

// ---- Counts ----
// Objects in the subtree, the object included (null: the current master's
// root); 0 when there is none.
int ozmCountObjs(ozmiObject* obj);
// Writes "File open: <path>" for every object of the subtree whose file is
// open and answers their number.
int ozmListOpenFiles(ozmiObject* obj, FILE* stream);
// Whether the object's open-file record holds an open file.
int ozmiFileIsOpen(const ozmiObject* obj);

// The element after `element` of a list whose elements begin with their next
// link (the first for null).
void* ozmiListNext(void* list, void* element);

LINTARA_C_END
