// Lists of the older layer: singly and doubly linked records that carry their
// own links, and the pooled circular list kzDlistList with a cursor.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

LINTARA_C_BEGIN

// ---- Records that carry their own links ----
// A singly linked element is any record whose first field is its next pointer
// (null at the end); a doubly linked one has next first and previous second.
// Elements are passed as void*.
typedef int (*kzListCompareFunc)(const void* a, const void* b);
typedef void (*kzListApplyFunc)(void* element);

// With after: element is linked after it and head is the result; without:
// element becomes the head and is the result.
void* kzListPush(void* element, void* after, void* head);
// Cuts the list behind element (its next becomes null). The rest is stored at
// *rest when rest is given (result head), else it is the result.
void* kzListTake(void* element, void* head, void** rest);
void* kzListPrev(void* element, void* head);  // the element before, or null
void* kzListLast(void* head);
int kzListCount(void* head);
// Unlinks element: the result is the new head. An element that is not on the
// list leaves it unchanged (head is the result). The element's own next field
// is left as it was.
void* kzListRemove(void* element, void* head);
// Frees every element with kzMemFree; null.
void* kzListFreeAll(void* head);
// routine(element) on every element, the next taken before each call; null.
void* kzListApply(void* head, kzListApplyFunc routine);
// Merge sort; the result is the new head. Of equal elements, those of the
// second half of a split come first (a split of n puts (n + 1) / 2 in front).
void* kzListSort(void* head, kzListCompareFunc compare);

void* kzDlinkInsert(void* element, void* after, void* head);
void* kzDlinkRemove(void* element, void* head);
void* kzDlinkSort(void* head, kzListCompareFunc compare);

// ---- Pooled list with a cursor ----
// Cell (size class, tag "kzDlistCell"). The first cell's previous is the head
// sentinel and the last cell's next is the tail sentinel.
typedef struct kzDlistCell {
  void* data;
  struct kzDlistCell* next;
  struct kzDlistCell* prev;
} kzDlistCell;

// List record (size class, tag "kzDlistList"); the field order is fixed. An
// empty list has head.next == &tail and tail.prev == &head.
typedef struct kzDlistList {
  kzDlistCell head;     // {0, first cell, null}
  kzDlistCell tail;     // {0, null, last cell}
  kzDlistCell* cursor;  // a cell, a sentinel (after a removal) or null
  int32_t count;        // cells
  int32_t flags;        // bit 0: moving forward (set at creation and by Next)
} kzDlistList;

#define KZ_DLIST_FORWARD 1

typedef void (*kzDlistApplyFunc)(void* data, void* user);
typedef int (*kzDlistVisitFunc)(void* data, void* user);
typedef int (*kzDlistVisit2Func)(void* data, void* user1, void* user2);
typedef int (*kzDlistVisit3Func)(void* data, void* user1, void* user2, void* user3);
typedef int (*kzDlistMatchFunc)(void* key, void* data);
typedef int (*kzDlistCompareFunc)(const void* a, const void* b);
typedef void* (*kzDlistCopyFunc)(void* data);

// Lists and cells are recycled: freed cells go to a cell pool, freed records
// to a record pool; kzDlistPoolFree (a purge routine of the memory layer)
// releases both. Every operation accepts a null list and then does nothing.
kzDlistList* kzDlistNew(void);
void kzDlistFree(kzDlistList* list);
void kzDlistApplyAndFree(kzDlistList* list, kzDlistApplyFunc routine, void* user);
void kzDlistClear(kzDlistList* list);
void kzDlistPoolFree(void);

// New cell at the end or the front; the cursor moves to it.
void kzDlistAppend(kzDlistList* list, void* data);
void kzDlistPrepend(kzDlistList* list, void* data);
// New cell before or after the cursor; the cursor moves to it. 0 and nothing
// inserted when the list is empty or has no cursor. On a sentinel the cell
// goes to the end it stands for.
int kzDlistInsertBefore(kzDlistList* list, void* data);
int kzDlistInsertAfter(kzDlistList* list, void* data);

// Cursor moves. First/Last answer the data, null when empty. Next/Prev step
// and set (Next) or clear (Prev) the forward flag; at the end they answer null
// and leave the cursor where it was.
void* kzDlistFirst(kzDlistList* list);
void* kzDlistLast(kzDlistList* list);
void* kzDlistNext(kzDlistList* list);
void* kzDlistPrev(kzDlistList* list);
kzDlistCell* kzDlistNextCell(kzDlistList* list);
kzDlistCell* kzDlistPrevCell(kzDlistList* list);
// At the cursor when it is a real cell, else 0.
void* kzDlistCurrent(kzDlistList* list);
kzDlistCell* kzDlistCurrentCell(kzDlistList* list);
int kzDlistAtFirst(kzDlistList* list);
int kzDlistAtLast(kzDlistList* list);
void kzDlistSetCursor(kzDlistList* list, kzDlistCell* cell);
// Moves the cursor's cell to the front (the cursor stays on it).
void kzDlistCursorToFront(kzDlistList* list);
// Cursor to the first cell holding data / accepted by routine(key, data); 1
// when found, else 0 with the cursor unchanged.
int kzDlistFind(kzDlistList* list, void* data);
int kzDlistFindBy(kzDlistList* list, void* key, kzDlistMatchFunc routine);

// Removal. A removed cursor cell first moves the cursor one step in the list's
// direction (onto a sentinel at the end); the cell goes to the pool.
void* kzDlistPopFirst(kzDlistList* list);  // its data, null when empty
void* kzDlistPopLast(kzDlistList* list);
int kzDlistRemove(kzDlistList* list, void* data);  // first cell holding data; 1/0
int kzDlistDeleteCurrent(kzDlistList* list);       // 1 when a cell was removed

int kzDlistIsEmpty(kzDlistList* list);
int kzDlistCount(kzDlistList* list);

// routine(data, users...) per cell while it answers non-zero; 0 when stopped,
// else 1. The next cell is taken before each call, so the routine may remove
// the cell it is given.
int kzDlistForEach(kzDlistList* list, kzDlistVisitFunc routine, void* user);
int kzDlistForEachBack(kzDlistList* list, kzDlistVisitFunc routine, void* user);
int kzDlistForEach2(kzDlistList* list, kzDlistVisit2Func routine, void* user1, void* user2);
int kzDlistForEach3(kzDlistList* list, kzDlistVisit3Func routine, void* user1, void* user2,
                    void* user3);

// Appends other's cells to list; other is left empty without a cursor.
void kzDlistConcat(kzDlistList* list, kzDlistList* other);
// Move one cell (first or last of from) to the front or end of to; the result
// is its data, null when from is empty. The cursor of to stays; the cursor of
// from follows the removal rule unless both are the same list.
void* kzDlistMoveFirstToFront(kzDlistList* from, kzDlistList* to);
void* kzDlistMoveFirstToEnd(kzDlistList* from, kzDlistList* to);
void* kzDlistMoveLastToFront(kzDlistList* from, kzDlistList* to);
void* kzDlistMoveLastToEnd(kzDlistList* from, kzDlistList* to);

// Merge sort by data (the ordering of kzListSort); the cursor stays on its cell.
void kzDlistSort(kzDlistList* list, kzDlistCompareFunc compare);
// Sorts a chain of cells linked by next (prev links are not touched).
kzDlistCell* kzDlistSortCells(kzDlistCell* first, kzDlistCompareFunc compare);

// Null-terminated array of the data: into array (count + 1 pointers) or a new
// one (tag "kzDlistArray").
void** kzDlistToArray(kzDlistList* list, void** array);
// Appends the items of a null-terminated array (to a new list when none).
kzDlistList* kzDlistFromArray(void** array, kzDlistList* list);
// New list with copy(data) of every cell (the data itself without a routine).
kzDlistList* kzDlistCopy(kzDlistList* list, kzDlistCopyFunc copy);

LINTARA_C_END
