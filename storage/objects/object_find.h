// Finding objects in the tree: a child or a later sibling by class, path,
// name, modifier and version; the filtered search; the class defaults of
// names and modifiers; name templates.
#pragma once

#include "storage/core/records.h"

// Find modes: the children of the start object, or the siblings after it;
// plus ozmFindNOTOPEN, objects in the tree that are not open count too.
#define ozmFindCHILDREN 1
#define ozmFindSIBLINGS 2
#define ozmFindNOTOPEN 4

LINTARA_C_BEGIN

// The first matching object, or null. Patterns use "*" and "?" and ignore
// case; a version of -1 matches every version. Statuses: the start object's
// handle status; 49 no class or one not allowed under the start object; 56
// start object not open (children, without ozmFindNOTOPEN); 22 no candidate
// at all; 12 nothing matched; or the failure of reading the start object's
// meta data.
ozmiObject* ozmFindObj(int mode, ozmiObject* start, ClassTable* cls, const char* pathPattern,
                       const char* namePattern, const char* modifierPattern, int version,
                       int* status);
// ozmFindObj over the filters of the start object (any object without
// filters); 12 when no filter finds anything.
ozmiObject* ozmiFindFiltered(int mode, ozmiObject* start, int* status);

// Fills a missing name (the class's default name, or the parent name for a
// class with ozmFlagRELNAME) and a missing modifier (the class's default)
// and applies the class's case rule. *name and *modifier are owned texts
// (kzStringDup) that may be replaced. Nothing for a missing or nil class.
void ozmiApplyClassDefaults(char** name, const char* parentName, const ClassTable* cls,
                            char** modifier);

// The name template of an object (property CELLNAME, else by BLOCKNAME:
// BASENAME, ENV, FDESIGN or DEFAULT), in a static buffer; null with the
// property's status, or 12 for another BLOCKNAME value.
const char* ozmiNameTemplate(ozmiObject* obj, int* status);

// Reader of an object's meta data, installed by the meta-data code; null
// while there is none (nothing is read).
extern int (*ozmiReadMetaHook)(ozmiObject* obj);

LINTARA_C_END
