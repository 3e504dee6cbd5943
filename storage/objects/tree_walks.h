// Walks over the children of an object, list objects that hold listed or
// copied objects, the comparison of two trees and the re-sorting of
// children.
//
// The force switch that lists and comparisons need is turned on for their
// own time only and put back on every way out.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

// Comparison flags.
#define ozmCompareCHILDREN 0x2u  // the children too, recursively
#define ozmCompareTIMES 0x8u     // mark the newer of two equal files
#define ozmCompareCONTENTS 0x10u // mark equal files whose bytes differ
#define ozmCompareSELF 0x20u     // the two objects themselves, not only their children
#define ozmComparePATHS 0x40u    // equal objects have equal paths

LINTARA_C_BEGIN

// ---- Walks ----
// Deletes the matching children (ozmFindObj patterns) one after the other
// until none is left: 0, or the first failure of a delete.
int ozmDeleteMatching(ozmiObject* parent, ClassTable* cls, const char* path, const char* name,
                      const char* modifier, int version);
// Calls the callback on each matching child in order; a non-zero answer
// stops the walk and is returned, else 0. The next child is found before
// the callback runs, so the callback may delete the one it is given. An
// invalid parent or class answers its handle status.
typedef intptr_t (*ozmChildFn)(ozmiObject* child);
typedef intptr_t (*ozmChildArgsFn)(ozmiObject* child, void* a, void* b, void* c);
intptr_t ozmForEachChild(ozmiObject* parent, ClassTable* cls, const char* path, const char* name,
                         const char* modifier, int version, ozmChildFn callback);
intptr_t ozmForEachChildArgs(ozmiObject* parent, ClassTable* cls, const char* path,
                             const char* name, const char* modifier, int version,
                             ozmChildArgsFn callback, void* a, void* b, void* c);

// ---- List objects ----
// A list object (class ozmClassDATABASE under the current master's root,
// named listName or "l<n>", open for reading and writing, ozmiFlagLISTOBJ)
// bound to the named database: 20 before start-up, 12 no such database.
ozmiObject* ozmNewList(const char* databaseName, const char* listName, int* status);
// Closes a list object with everything in it: 12 for anything else.
int ozmCloseList(ozmiObject* list);
// Closes the children marked ozmFlagPUSHED (last first) of the object and
// answers its parent: 12 for an object under the master's root, an invalid
// one or a list object itself.
ozmiObject* ozmCloseListed(ozmiObject* obj, int mode, int* status);

// ---- Comparison ----
// Compares two objects (their children with ozmCompareCHILDREN): null and
// *equal 1 when they are equal (or one is missing); otherwise *equal 0 and a
// list holding the union of both, whose objects are marked ozmFlagEQUAL,
// ozmFlagLIST1 (only in the first), ozmFlagLIST2 (only in the second),
// ozmFlagNEWER1 / ozmFlagNEWER2 and ozmFlagDIFF. The caller closes it.
// With ozmCompareSELF the list holds copies of the two objects themselves:
// one marked copy when they are equivalent, else the first's copy marked
// ozmFlagLIST1 and the second's ozmFlagLIST2; objects without parent are
// different (null, *equal 0).
ozmiObject* ozmCompareObjects(const char* listName, ozmiObject* first, ozmiObject* second,
                              uint32_t flags, int* equal);

// ---- Re-sorting ----
// Puts each child at its place under the sort mode for the time of the call
// (recursively with flag 0x2): 0, or the first failure.
int ozmiResortChildren(ozmiObject* obj, int sortMode, uint32_t flags);

LINTARA_C_END
