// The object tree: linking objects under their parent in the order of the
// parent's database (arrival, name or time, either way), unlinking them, and
// finding children by name and modifier.
//
// A parent with many children keeps an index over them: a hash of the
// case-folded (name, modifier) for exact look-ups, and for a sorting database
// an ordered set that finds the place of a new child in logarithmic time. The
// index answers exactly as a walk of the child list would; a parent whose
// list was arranged by hand (a child inserted elsewhere than its sort place)
// drops its index and is walked. Patterns are always matched by a walk.
#pragma once

#include "storage/core/records.h"

LINTARA_C_BEGIN

// Links a new object (state 3) under its parent: a zero time stamp becomes
// the current local time; the object goes to its sort place or to the end;
// its state becomes 1, and a parent with ozmFlagMETADATA gets ozmFlagDIRTY.
// 0, or 12 for an object without parent or one already linked.
int ozmiLinkObj(ozmiObject* obj);
// Links the object under the parent before the sibling (at the end for null):
// 0, or 12 when the sibling is not a child of the parent or the object is
// already in a child list.
int ozmiInsertChild(ozmiObject* parent, ozmiObject* obj, ozmiObject* sibling);
// The child before which the object goes under the parent's sort mode; null
// to append (also for a mode without name or time order).
ozmiObject* ozmiFindSortPlace(ozmiObject* parent, ozmiObject* obj);
// Takes the object out of its parent's child list (its parent reference
// stays); a parentless master object detaches from its master instead. 0, or
// 12 when it was in neither.
int ozmiUnlinkObj(ozmiObject* obj);

// The object's time stamp, a pending one (1) first read from its file (0
// when the file gives none).
int32_t ozmiResolveTime(ozmiObject* obj);

// Renames a child or changes its modifier, keeping the parent's index right.
void ozmiObjSetName(ozmiObject* obj, const char* name);
void ozmiObjSetModifier(ozmiObject* obj, const char* modifier);

// The first child of the parent, in sibling order and after `after` when it
// is given, whose name and modifier equal the given ones ignoring case (a
// missing text counts as empty) and that accept (when given) takes.
typedef int (*ozmiChildAcceptFn)(ozmiObject* child, void* arg);
ozmiObject* ozmiFindChildByName(ozmiObject* parent, const char* name, const char* modifier,
                                ozmiObject* after, ozmiChildAcceptFn accept, void* arg);

// 1 when the parent's children are indexed (many of them, in index order).
int ozmiChildrenIndexed(const ozmiObject* parent);
// Releases the index over the object's children (when it is released).
void ozmiFreeChildIndex(ozmiObject* obj);

// Number of children a parent has before it indexes them.
#define OZM_CHILD_INDEX_THRESHOLD 8

LINTARA_C_END
