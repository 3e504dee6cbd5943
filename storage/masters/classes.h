// Classes and what they own: class lists, relationships, views with their
// search paths, and class procedures; the class look-ups, compatibility
// tests and field getters.
#pragma once

#include "storage/core/records.h"

LINTARA_C_BEGIN

// ---- Classes ----
// 12 without master or name; found-or-created (name ignoring case) with the
// initial values: maximum name length -1, lock test 1.
ClassTable* ozmiNewClass(MasterTable* master, const char* name, int* status);
ClassTable* ozmiFindMasterClass(MasterTable* master, const char* name);
// In the schema's class list, then in the system schema's; null for a null
// schema or name.
ClassTable* ozmiFindClass(SchemaTable* schema, const char* name);
// The class of the object's master, by name, among whose parent classes the
// object's class is listed; null when the switch is 0.
ClassTable* ozmiFindDerivedClass(ozmiObject* obj, const char* name, int enable);
void ozmiFreeClass(MasterTable* master, ClassTable* cls);

// ---- Class lists ----
// 12 no list head; 14 target already listed; 0 appended.
ClassList* ozmiAddClassList(ClassList** head, ClassTable* target, int* status);
// For a schema or a relationship: 12 no such record; 49 no class; 14 listed; 0.
int ozmiAddToClassList(void* record, ClassTable* cls);
// The entry of the class; unless exact, the ozmClassWILD entry as fallback.
ClassList* ozmiFindClassListEntry(ClassList* list, const ClassTable* cls, int exact);
void ozmiFreeClassList(ClassList* list);
int ozmiClassMayBeChild(const ClassTable* child, const ClassTable* parent);
int ozmiClassAllowsChild(const ClassTable* parent, const ClassTable* child);
int ozmiClassListHas(const ClassList* list, const ClassTable* cls);

// ---- Relationships (exact names) ----
Relation* ozmiNewRelation(ClassTable* cls, const char* name, int relType, int cardinality,
                          int* status);
Relation* ozmiFindRelation(ClassTable* cls, const char* name);

// ---- Views ----
// Found-or-created by exact name; a new view has all fields 0.
View* ozmiAddView(View** head, const char* name, int* status);
// By name, ignoring case.
View* ozmiFindView(View* list, const char* name);
// Releases the view with its search paths and name; its class list when
// freeClassList is set (a class's view owns it) or the view owns its copy.
void ozmiFreeView(View* view, int freeClassList);
// Class lists of objects' views are copy-on-write: a view borrows its class's
// list until its first edit, which gives it a copy of its own. Makes the
// view's list its own (an empty list stays empty): 0, or 12 for no view.
int ozmiViewOwnClasses(View* view);
// Gives `to` the class list of `from`: borrowed when `from` borrows it, a
// copy of its own when `from` owns one (a borrowed list outlives both).
void ozmiViewShareClasses(View* to, const View* from);
// A new search path of the view, not yet linked (open status 12).
SrchPath* ozmiNewSrchPath(View* view, ozmiObject* dir, const char* name, int searchType,
                          int searchFlags, int aux, const char* pathText, const char* workspace);
// Unlinks it from its view; releases it when release is 1. 0.
int ozmiUnlinkSrchPath(SrchPath* path, int release);
void ozmiFreeSrchPath(SrchPath* path);

// ---- Class procedures ----
// 12 no class; 0 appended.
int ozmiNewClassProc(ClassTable* cls, int event, const char* name, ozmClassProcFn proc,
                     int defArg);
// The next procedure after `after` (from the first for null) with the event
// whose name the pattern matches (any for null).
ClassProc* ozmiFindClassProc(ClassTable* cls, ClassProc* after, int event, const char* pattern);
// Removes the first such procedure: 0, or 12 when none.
int ozmiDeleteClassProc(ClassTable* cls, int event, const char* pattern);
// Runs the matching procedures of the object's class, then of ozmClassWILD,
// with the argument (the procedure's own when 0); the first non-zero result.
int ozmiRunClassProcs(ozmiObject* obj, int event, const char* name, int arg);
// The same; when all answer 0 the object is marked ozmFlagVISITED.
int ozmiRunClassProcsMark(ozmiObject* obj, int event, const char* name, int arg);
// The first matching procedure of ozmClassWILD, without object; 12 when none.
int ozmiRunWildProc(int event, const char* name, int arg);

// ---- Class fields (invalid class: status 49 and null, 0 or -1) ----
// Texts are copied into a static buffer of 36 bytes per getter (cut at 35).
const char* ozmClassGetName(ClassTable* cls, int* status);
uint32_t ozmClassGetFlags(ClassTable* cls, int* status);
int ozmClassGetRelPath(ClassTable* cls, int* status);
int ozmClassGetPhysType(ClassTable* cls, int* status);
int ozmClassGetType(ClassTable* cls, int* status);
const char* ozmClassGetLabel(ClassTable* cls, int* status);
const char* ozmClassGetDefSubdir(ClassTable* cls, int* status);
const char* ozmClassGetDefName(ClassTable* cls, int* status);
const char* ozmClassGetDefModifier(ClassTable* cls, int* status);
int ozmClassGetMaxNameLen(ClassTable* cls, int* status);

// Snapshot of a class of the current master.
typedef struct ozmClassInfoRec {
  char name[33];
  uint32_t flags;
  int32_t physType;
  int32_t objType;
  char label[33];
  char defSubdir[255];
  char defName[33];
  char defModifier[255];
} ozmClassInfoRec;
extern ozmClassInfoRec ozmClassInfo;
// Fills ozmClassInfo from the class of that name; null when there is none.
ozmClassInfoRec* ozmGetClassInfo(const char* className);

// The object registered as the class's instance: 49 no class or an object of
// another class, 12 not an object, 0 set (null clears).
int ozmClassSetObj(ClassTable* cls, ozmiObject* obj);
ozmiObject* ozmClassGetObj(ClassTable* cls);

LINTARA_C_END
