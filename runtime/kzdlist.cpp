// Lists of the older layer.
//
// Records with their own links: the link fields are read and written with
// memcpy, since the records are the callers' own types.
//
// kzDlistList invariants: head.prev and tail.next are null; following next from
// head reaches tail through exactly count cells, and prev mirrors next; the
// cursor is null, a sentinel or one of the list's cells. Cells and records are
// recycled: the cell pool is a kzDlistList whose cells are free cells, the
// record pool a kzDlistList whose cells hold free records. Both are released
// by kzDlistPoolFree, which the memory layer runs as a purge routine when an
// allocation fails; the code below never holds a pool pointer across a call
// that may allocate.
#include "runtime/kzdlist.h"

#include <cstring>

#include "runtime/kzmem.h"
#include "runtime/ptrsort.h"

namespace {

// ---- Link fields of caller records ----

void* GetNext(void* element) {
  void* next;
  std::memcpy(&next, element, sizeof next);
  return next;
}

// The next link occupies the first pointer-sized bytes of a record and the previous link the bytes
// right behind it, so a caller's type must begin with these two fields in this order (singly
// linked records need just the first).
void SetNext(void* element, void* next) { std::memcpy(element, &next, sizeof next); }

void* GetPrev(void* element) {
  void* prev;
  std::memcpy(&prev, static_cast<char*>(element) + sizeof(void*), sizeof prev);
  return prev;
}

void SetPrev(void* element, void* prev) {
  std::memcpy(static_cast<char*>(element) + sizeof(void*), &prev, sizeof prev);
}

// Merge sort of a null-terminated chain. The first half of a split ends at the
// slow pointer; a merge takes from the first half only when it compares below
// 0, so ties go to the second half. Recursion depth is log2 of the length.
template <class Node, class Get, class Set, class Less0>
Node* MergeSort(Node* head, Get next, Set setNext, Less0 firstGoesFirst) {
  // Chains of zero or one node are already sorted; this ends the recursion.
  if (!head || !next(head)) return head;
  Node* slow = head;
  // Starting fast one node ahead makes both halves non-empty. For A B C D, slow stops at B and the
  // halves are A B and C D; for two nodes slow stays on the first. With fast starting at head, a
  // pair would split into two and zero nodes and the recursion would never shrink.
  Node* fast = next(head);
  while (fast && next(fast)) {
    slow = next(slow);
    fast = next(next(fast));
  }
  Node* second = next(slow);
  // The first half must end in null before it is sorted, otherwise the recursive call would run on
  // into the second half.
  setNext(slow, nullptr);
  Node* a = MergeSort(head, next, setNext, firstGoesFirst);
  Node* b = MergeSort(second, next, setNext, firstGoesFirst);
  Node* out = nullptr;
  Node* last = nullptr;
  while (a && b) {
    Node* take;
    // Since ties take from the second half, the sort is not stable: A, B, C that all compare equal
    // come out as C, B, A.
    if (firstGoesFirst(a, b)) {
      take = a;
      a = next(a);
    } else {
      take = b;
      b = next(b);
    }
    // The taken node still carries its old next link here. That link was already used to advance a
    // or b, and the following append or the rest of the chain overwrites it.
    if (last) setNext(last, take); else out = take;
    last = take;
  }
  Node* rest = a ? a : b;
  if (last) setNext(last, rest); else out = rest;
  return out;
}

void* SortElements(void* head, kzListCompareFunc compare) {
  if (!compare) return head;
  return MergeSort<void>(
      head, GetNext, SetNext, [&](void* a, void* b) { return compare(a, b) < 0; });
}

// ---- Cells, records and their pools ----

kzDlistList* gCellPool = nullptr;  // cells are free cells
kzDlistList* gListPool = nullptr;  // cells hold free list records
// Stays true after a purge, so the routine is registered once even though the pools may be
// released and created again many times.
bool gPurgeRegistered = false;

constexpr int kCellSize = sizeof(kzDlistCell);
constexpr int kListSize = sizeof(kzDlistList);

// Makes the record an empty list whose two sentinels point at each other. It drops whatever links
// were there without freeing cells, so the record must own none when this runs.
void InitList(kzDlistList* list) {
  list->head.data = nullptr;
  list->head.next = &list->tail;
  list->head.prev = nullptr;
  list->tail.data = nullptr;
  list->tail.next = nullptr;
  list->tail.prev = &list->head;
  list->cursor = nullptr;
  list->count = 0;
  list->flags = KZ_DLIST_FORWARD;
}

kzDlistList* AllocList() {
  kzDlistList* list = static_cast<kzDlistList*>(kzMemFlAlloc(kListSize, "kzDlistList"));
  InitList(list);
  return list;
}

// Compares against the two sentinels of this list; it does not check that the cell is actually
// linked into it.
bool IsCell(const kzDlistList* list, const kzDlistCell* cell) {
  return cell && cell != &list->head && cell != &list->tail;
}

void LinkAfter(kzDlistList* list, kzDlistCell* pos, kzDlistCell* cell) {
  cell->prev = pos;
  cell->next = pos->next;
  pos->next->prev = cell;
  pos->next = cell;
  ++list->count;
}

// The sentinels guarantee two neighbours, so no null tests are needed. The cell keeps its own old
// links and a cursor on it is not moved; callers deal with the cursor first.
void Detach(kzDlistList* list, kzDlistCell* cell) {
  cell->prev->next = cell->next;
  cell->next->prev = cell->prev;
  --list->count;
}

// Moves every cell of src behind pos of dst; src ends empty without a cursor.
void SpliceAfter(kzDlistList* dst, kzDlistCell* pos, kzDlistList* src) {
  // An empty source must skip the relinking, because its first and last would be its own
  // sentinels. Otherwise the whole chain moves in constant time, whatever its length. dst and src
  // must be different lists, since src is reset to empty afterwards.
  if (src->count > 0) {
    kzDlistCell* first = src->head.next;
    kzDlistCell* last = src->tail.prev;
    first->prev = pos;
    last->next = pos->next;
    pos->next->prev = last;
    pos->next = first;
    dst->count += src->count;
  }
  src->head.next = &src->tail;
  src->tail.prev = &src->head;
  src->count = 0;
  src->cursor = nullptr;
}

void RegisterPurge() {
  if (gPurgeRegistered) return;
  gPurgeRegistered = true;
  kzMemAddPurge(kzDlistPoolFree);
}

// The cell pool, created (and the purge registered) on first need.
kzDlistList* CellPool() {
  if (!gCellPool) {
    RegisterPurge();
    // The allocation may run the purge, which nulls both pool pointers; storing the new record
    // after it returns keeps the result valid either way.
    kzDlistList* pool = AllocList();
    gCellPool = pool;
  }
  return gCellPool;
}

// Takes the front cell of the pool when there is one, else allocates, which may purge the pools.
// The links of the returned cell are stale until LinkAfter sets them.
kzDlistCell* NewCell(void* data) {
  kzDlistCell* cell;
  if (gCellPool && gCellPool->count > 0) {
    cell = gCellPool->head.next;
    Detach(gCellPool, cell);
  } else {
    cell = static_cast<kzDlistCell*>(kzMemFlAlloc(kCellSize, "kzDlistCell"));
  }
  cell->data = data;
  return cell;
}

void FreeCell(kzDlistCell* cell) {
  cell->data = nullptr;
  // CellPool may allocate to create the pool, so it is called before linking and nothing allocates
  // in between. The cell goes to the front, where NewCell looks first, so the latest freed cell is
  // reused first.
  kzDlistList* pool = CellPool();
  LinkAfter(pool, &pool->head, cell);
}

// Leaves the links and count of the list pointing at freed cells; the record itself must be freed
// right after.
void FreeChain(kzDlistList* list) {
  kzDlistCell* cell = list->head.next;
  while (cell != &list->tail) {
    kzDlistCell* next = cell->next;
    kzMemFlFree(cell, kCellSize);
    cell = next;
  }
}

// Removes a cell of the list: a cursor on it first steps in the list's
// direction; the cell goes to the pool.
void RemoveCell(kzDlistList* list, kzDlistCell* cell) {
  // The cursor may land on a sentinel: removing the last cell of a forward list puts it on the
  // tail, from where kzDlistPrev still reaches the new last cell. This must happen before Detach
  // and FreeCell, which reuse the cell's links.
  if (list->cursor == cell)
    list->cursor = (list->flags & KZ_DLIST_FORWARD) ? cell->next : cell->prev;
  Detach(list, cell);
  FreeCell(cell);
}

void* Move(kzDlistList* from, kzDlistList* to, bool takeFirst, bool toFront) {
  if (!from || !to || from->count == 0) return nullptr;
  kzDlistCell* cell = takeFirst ? from->head.next : from->tail.prev;
  // When a list moves a cell within itself the cursor stays on that cell; it steps away just when
  // the cell leaves for another list. The cursor of the receiving list is not changed.
  if (from != to && from->cursor == cell)
    from->cursor = (from->flags & KZ_DLIST_FORWARD) ? cell->next : cell->prev;
  Detach(from, cell);
  // to->tail.prev has to be read after Detach: with from and to the same list, it would otherwise
  // still be the moved cell and link it to itself.
  LinkAfter(to, toFront ? &to->head : to->tail.prev, cell);
  return cell->data;
}

template <class Visit>
int Walk(kzDlistList* list, Visit visit) {
  if (!list) return 1;
  for (kzDlistCell* cell = list->head.next; cell != &list->tail;) {
    // Read before the visit so that the visitor may remove the current cell. It must not remove
    // the following one, and a cell appended during the visit of the last one is not reached.
    kzDlistCell* next = cell->next;
    if (!visit(cell->data)) return 0;
    cell = next;
  }
  return 1;
}

}  // namespace

// ---- Records with their own links ----

void* kzListPush(void* element, void* after, void* head) {
  // The result is the head of the chain, which changes when no after is given, so callers must
  // store it.
  if (!element) return head;
  if (after) {
    SetNext(element, GetNext(after));
    SetNext(after, element);
    return head;
  }
  SetNext(element, head);
  return element;
}

// Cuts the chain behind element. For A B C with element B, the chain becomes A B; with rest given,
// C goes to *rest and the head A is returned, without it C is the result.
void* kzListTake(void* element, void* head, void** rest) {
  void* tail = nullptr;
  if (element) {
    tail = GetNext(element);
    SetNext(element, nullptr);
  }
  if (rest) {
    *rest = tail;
    return head;
  }
  return tail;
}

// Scans from the head, so the cost grows with the position. The head itself and an element not in
// the chain give null; a null element matches the end link and gives the last element.
void* kzListPrev(void* element, void* head) {
  for (void* e = head; e; e = GetNext(e))
    if (GetNext(e) == element) return e;
  return nullptr;
}

void* kzListLast(void* head) {
  if (!head) return nullptr;
  void* e = head;
  for (void* next; (next = GetNext(e)) != nullptr;) e = next;
  return e;
}

int kzListCount(void* head) {
  int count = 0;
  for (void* e = head; e; e = GetNext(e)) ++count;
  return count;
}

// An element that is not found leaves the chain as it is. The removed element keeps its old next
// link into the chain.
void* kzListRemove(void* element, void* head) {
  if (!element || !head) return head;
  if (element == head) return GetNext(element);
  void* prev = kzListPrev(element, head);
  if (prev) SetNext(prev, GetNext(element));
  return head;
}

// The null result lets the caller clear its head variable in the same statement.
void* kzListFreeAll(void* head) {
  while (head) {
    void* next = GetNext(head);
    kzMemFree(head);
    head = next;
  }
  return nullptr;
}

void* kzListApply(void* head, kzListApplyFunc routine) {
  if (!routine) return nullptr;
  while (head) {
    // Read first, so the routine may free or relink the element it is given.
    void* next = GetNext(head);
    routine(head);
    head = next;
  }
  return nullptr;
}

void* kzListSort(void* head, kzListCompareFunc compare) { return SortElements(head, compare); }

void* kzDlinkInsert(void* element, void* after, void* head) {
  if (!element) return head;
  if (after) {
    void* next = GetNext(after);
    SetNext(element, next);
    SetPrev(element, after);
    // after may be the last element, in which case there is no successor to point back.
    if (next) SetPrev(next, element);
    SetNext(after, element);
    return head;
  }
  SetNext(element, head);
  SetPrev(element, nullptr);
  if (head) SetPrev(head, element);
  return element;
}

void* kzDlinkRemove(void* element, void* head) {
  if (!element || !head) return head;
  void* prev = GetPrev(element);
  void* next = GetNext(element);
  if (element == head) {
    if (next) SetPrev(next, nullptr);
    return next;
  }
  // The element's links are not cleared on removal, so a second call for the same element ends
  // here: its old neighbour no longer points to it.
  if (!prev || GetNext(prev) != element) return head;  // not linked here
  SetNext(prev, next);
  if (next) SetPrev(next, prev);
  return head;
}

void* kzDlinkSort(void* head, kzListCompareFunc compare) {
  head = SortElements(head, compare);
  // The merge sort follows and sets next links alone, so the previous links are rebuilt in one
  // pass over the sorted chain.
  void* prev = nullptr;
  for (void* e = head; e; e = GetNext(e)) {
    SetPrev(e, prev);
    prev = e;
  }
  return head;
}

// ---- Pooled list with a cursor ----

kzDlistList* kzDlistNew(void) {
  if (gListPool && gListPool->count > 0) {
    kzDlistCell* cell = gListPool->head.next;
    Detach(gListPool, cell);
    // The record has to be taken out of the cell before FreeCell, which clears the data.
    kzDlistList* list = static_cast<kzDlistList*>(cell->data);
    FreeCell(cell);
    InitList(list);
    return list;
  }
  return AllocList();
}

void kzDlistFree(kzDlistList* list) {
  // Starting without pools, the first freed list becomes the cell pool, the second the list pool,
  // and from the third on the record is kept in a cell of the list pool. The pool records
  // themselves are refused. The callers' data is not freed.
  if (!list || list == gCellPool || list == gListPool) return;
  if (!gCellPool) {
    // The first freed list becomes the cell pool, its cells already free.
    RegisterPurge();
    list->cursor = nullptr;
    list->flags = KZ_DLIST_FORWARD;
    gCellPool = list;
    return;
  }
  SpliceAfter(gCellPool, &gCellPool->head, list);
  if (!gListPool) {
    InitList(list);
    gListPool = list;
    return;
  }
  // The cell pool can be empty here, for example when the freed lists had no cells, so this may
  // allocate and thereby purge.
  kzDlistCell* cell = NewCell(list);
  if (!gListPool || !gCellPool) {
    // A purge ran while the cell was allocated: start the pools afresh.
    kzMemFlFree(cell, kCellSize);
    InitList(list);
    if (!gCellPool) gCellPool = list; else gListPool = list;
    return;
  }
  // Records are queued at the end while kzDlistNew takes from the front, so the record freed
  // longest ago is reused first.
  LinkAfter(gListPool, gListPool->tail.prev, cell);
}

// The list is released even without a routine; freeing the data is up to the routine.
void kzDlistApplyAndFree(kzDlistList* list, kzDlistApplyFunc routine, void* user) {
  if (!list) return;
  if (routine) Walk(list, [&](void* data) {
    routine(data, user);
    return true;
  });
  kzDlistFree(list);
}

// The record stays usable with its direction flag; its cursor becomes null and the data pointers
// are not freed.
void kzDlistClear(kzDlistList* list) {
  if (!list || list == gCellPool || list == gListPool) return;
  kzDlistList* pool = CellPool();
  SpliceAfter(pool, &pool->head, list);
}

void kzDlistPoolFree(void) {
  kzDlistList* cells = gCellPool;
  kzDlistList* lists = gListPool;
  // Both pointers are cleared before anything is freed, so the code that resumes after a purge
  // sees no pools rather than released ones.
  gCellPool = nullptr;
  gListPool = nullptr;
  if (cells) {
    FreeChain(cells);
    kzMemFlFree(cells, kListSize);
  }
  if (lists) {
    // The pooled records are reachable just through these cells, so they are freed before the
    // cells are.
    for (kzDlistCell* cell = lists->head.next; cell != &lists->tail; cell = cell->next)
      kzMemFlFree(cell->data, kListSize);
    FreeChain(lists);
    kzMemFlFree(lists, kListSize);
  }
}

// The new cell becomes the current one, so a following kzDlistInsertAfter continues behind it.
void kzDlistAppend(kzDlistList* list, void* data) {
  if (!list) return;
  kzDlistCell* cell = NewCell(data);
  LinkAfter(list, list->tail.prev, cell);
  list->cursor = cell;
}

void kzDlistPrepend(kzDlistList* list, void* data) {
  if (!list) return;
  kzDlistCell* cell = NewCell(data);
  LinkAfter(list, &list->head, cell);
  list->cursor = cell;
}

int kzDlistInsertBefore(kzDlistList* list, void* data) {
  if (!list || list->count == 0 || !list->cursor) return 0;
  kzDlistCell* cell = NewCell(data);
  // Nothing can stand before the head sentinel, so a cursor there inserts at the front; a cursor
  // on the tail sentinel inserts at the end.
  kzDlistCell* pos = list->cursor == &list->head ? &list->head : list->cursor->prev;
  LinkAfter(list, pos, cell);
  list->cursor = cell;
  return 1;
}

int kzDlistInsertAfter(kzDlistList* list, void* data) {
  if (!list || list->count == 0 || !list->cursor) return 0;
  kzDlistCell* cell = NewCell(data);
  // The mirror case: a cursor on the tail inserts before it, one on the head sentinel inserts at
  // the front.
  kzDlistCell* pos = list->cursor == &list->tail ? list->tail.prev : list->cursor;
  LinkAfter(list, pos, cell);
  list->cursor = cell;
  return 1;
}

void* kzDlistFirst(kzDlistList* list) {
  if (!list) return nullptr;
  list->cursor = list->head.next;
  return list->cursor->data;  // the tail sentinel's data (null) when empty
}

void* kzDlistLast(kzDlistList* list) {
  if (!list) return nullptr;
  list->cursor = list->tail.prev;
  return list->cursor->data;
}

// Sets the direction even when the cursor cannot move, and that direction decides where a later
// removal sends the cursor. At the last cell the result is null and the cursor stays there, so
// kzDlistCurrent still returns that cell's data.
kzDlistCell* kzDlistNextCell(kzDlistList* list) {
  if (!list) return nullptr;
  list->flags |= KZ_DLIST_FORWARD;
  kzDlistCell* cursor = list->cursor;
  if (!cursor || !cursor->next || cursor->next == &list->tail) return nullptr;
  list->cursor = cursor->next;
  return list->cursor;
}

kzDlistCell* kzDlistPrevCell(kzDlistList* list) {
  if (!list) return nullptr;
  list->flags &= ~KZ_DLIST_FORWARD;
  kzDlistCell* cursor = list->cursor;
  if (!cursor || !cursor->prev || cursor->prev == &list->head) return nullptr;
  list->cursor = cursor->prev;
  return list->cursor;
}

// Null means either the end or a cell holding null data; kzDlistNextCell tells the two apart.
void* kzDlistNext(kzDlistList* list) {
  kzDlistCell* cell = kzDlistNextCell(list);
  return cell ? cell->data : nullptr;
}

void* kzDlistPrev(kzDlistList* list) {
  kzDlistCell* cell = kzDlistPrevCell(list);
  return cell ? cell->data : nullptr;
}

void* kzDlistCurrent(kzDlistList* list) {
  return list && IsCell(list, list->cursor) ? list->cursor->data : nullptr;
}

kzDlistCell* kzDlistCurrentCell(kzDlistList* list) {
  return list && IsCell(list, list->cursor) ? list->cursor : nullptr;
}

int kzDlistAtFirst(kzDlistList* list) {
  return list && IsCell(list, list->cursor) && list->cursor == list->head.next;
}

int kzDlistAtLast(kzDlistList* list) {
  return list && IsCell(list, list->cursor) && list->cursor == list->tail.prev;
}

// The cell is stored unchecked. It must be null, a sentinel or a cell of this very list, since
// later removals adjust this list's count.
void kzDlistSetCursor(kzDlistList* list, kzDlistCell* cell) {
  if (list) list->cursor = cell;
}

void kzDlistCursorToFront(kzDlistList* list) {
  if (!list || !IsCell(list, list->cursor) || list->cursor == list->head.next) return;
  kzDlistCell* cell = list->cursor;
  Detach(list, cell);
  // The cursor was not touched by Detach, so it still refers to the moved cell; the other cells
  // keep their order.
  LinkAfter(list, &list->head, cell);
}

// Compares pointers, not contents, and stops at the first match from the front. When nothing
// matches, the cursor stays where it was.
int kzDlistFind(kzDlistList* list, void* data) {
  if (!list) return 0;
  for (kzDlistCell* cell = list->head.next; cell != &list->tail; cell = cell->next) {
    if (cell->data == data) {
      list->cursor = cell;
      return 1;
    }
  }
  return 0;
}

int kzDlistFindBy(kzDlistList* list, void* key, kzDlistMatchFunc routine) {
  if (!list || !routine) return 0;
  for (kzDlistCell* cell = list->head.next; cell != &list->tail; cell = cell->next) {
    if (routine(key, cell->data)) {
      list->cursor = cell;
      return 1;
    }
  }
  return 0;
}

void* kzDlistPopFirst(kzDlistList* list) {
  if (!list || list->count == 0) return nullptr;
  kzDlistCell* cell = list->head.next;
  // Read before RemoveCell, which clears the data as the cell goes to the pool.
  void* data = cell->data;
  RemoveCell(list, cell);
  return data;
}

void* kzDlistPopLast(kzDlistList* list) {
  if (!list || list->count == 0) return nullptr;
  kzDlistCell* cell = list->tail.prev;
  void* data = cell->data;
  RemoveCell(list, cell);
  return data;
}

int kzDlistRemove(kzDlistList* list, void* data) {
  if (!list) return 0;
  for (kzDlistCell* cell = list->head.next; cell != &list->tail; cell = cell->next) {
    if (cell->data == data) {
      RemoveCell(list, cell);
      return 1;
    }
  }
  return 0;
}

// The cursor already steps on by itself. Deleting B from A B C in forward direction leaves it on
// C, so a loop must go on with kzDlistCurrent; kzDlistNext would pass over C.
int kzDlistDeleteCurrent(kzDlistList* list) {
  if (!list || !IsCell(list, list->cursor)) return 0;
  RemoveCell(list, list->cursor);
  return 1;
}

int kzDlistIsEmpty(kzDlistList* list) { return !list || list->count == 0; }

int kzDlistCount(kzDlistList* list) { return list ? list->count : 0; }

int kzDlistForEach(kzDlistList* list, kzDlistVisitFunc routine, void* user) {
  if (!routine) return 1;
  return Walk(list, [&](void* data) { return routine(data, user) != 0; });
}

int kzDlistForEachBack(kzDlistList* list, kzDlistVisitFunc routine, void* user) {
  if (!list || !routine) return 1;
  for (kzDlistCell* cell = list->tail.prev; cell != &list->head;) {
    // Taken before the call, so the routine may remove the cell it is visiting.
    kzDlistCell* prev = cell->prev;
    if (!routine(cell->data, user)) return 0;
    cell = prev;
  }
  return 1;
}

int kzDlistForEach2(kzDlistList* list, kzDlistVisit2Func routine, void* user1, void* user2) {
  if (!routine) return 1;
  return Walk(list, [&](void* data) { return routine(data, user1, user2) != 0; });
}

int kzDlistForEach3(kzDlistList* list, kzDlistVisit3Func routine, void* user1, void* user2,
                    void* user3) {
  if (!routine) return 1;
  return Walk(list, [&](void* data) { return routine(data, user1, user2, user3) != 0; });
}

void kzDlistConcat(kzDlistList* list, kzDlistList* other) {
  // Joining a list to itself is refused, because the splice ends by resetting the source to empty
  // and would lose its cells.
  if (!list || !other || list == other) return;
  SpliceAfter(list, list->tail.prev, other);
}

void* kzDlistMoveFirstToFront(kzDlistList* from, kzDlistList* to) { return Move(from, to, true, true); }
void* kzDlistMoveFirstToEnd(kzDlistList* from, kzDlistList* to) { return Move(from, to, true, false); }
void* kzDlistMoveLastToFront(kzDlistList* from, kzDlistList* to) { return Move(from, to, false, true); }
void* kzDlistMoveLastToEnd(kzDlistList* from, kzDlistList* to) { return Move(from, to, false, false); }

// Expects a chain ended by null, not by a sentinel, and leaves the prev links stale; kzDlistSort
// repairs them.
kzDlistCell* kzDlistSortCells(kzDlistCell* first, kzDlistCompareFunc compare) {
  if (!compare) return first;
  return MergeSort<kzDlistCell>(
      first, [](kzDlistCell* c) { return c->next; },
      [](kzDlistCell* c, kzDlistCell* next) { c->next = next; },
      [&](kzDlistCell* a, kzDlistCell* b) { return compare(a->data, b->data) < 0; });
}

void kzDlistSort(kzDlistList* list, kzDlistCompareFunc compare) {
  if (!list || !compare || list->count < 2) return;
  // Cuts off the tail sentinel, which would otherwise be sorted as a cell with null data.
  list->tail.prev->next = nullptr;
  kzDlistCell* first = kzDlistSortCells(list->head.next, compare);
  // Rebuild the previous links and re-attach both sentinels.
  kzDlistCell* prev = &list->head;
  for (kzDlistCell* cell = first; cell; cell = cell->next) {
    cell->prev = prev;
    prev = cell;
  }
  // The cells were relinked, not copied, so a cursor still refers to the same cell at its new
  // position.
  list->head.next = first;
  prev->next = &list->tail;
  list->tail.prev = prev;
}

void** kzDlistToArray(kzDlistList* list, void** array) {
  size_t count = list ? static_cast<size_t>(list->count) : 0;
  // One entry more than the cells, for the closing null; an array supplied by the caller needs the
  // same room.
  if (!array) array = kz_containers::NewPointerArray(count + 1, "kzDlistArray");
  size_t n = 0;
  if (list)
    for (kzDlistCell* cell = list->head.next; cell != &list->tail; cell = cell->next)
      array[n++] = cell->data;
  array[n] = nullptr;
  return array;
}

// Reading stops at the first null entry, so a list with null data does not survive a round trip
// through kzDlistToArray whole. Entries are added behind those already in a given list.
kzDlistList* kzDlistFromArray(void** array, kzDlistList* list) {
  if (!list) list = kzDlistNew();
  if (array)
    for (size_t i = 0; array[i]; ++i) kzDlistAppend(list, array[i]);
  return list;
}

// Without a copy routine both lists share the same data pointers. The cursor of the result ends on
// its last cell, that of the source does not move.
kzDlistList* kzDlistCopy(kzDlistList* list, kzDlistCopyFunc copy) {
  if (!list) return nullptr;
  kzDlistList* result = kzDlistNew();
  for (kzDlistCell* cell = list->head.next; cell != &list->tail; cell = cell->next)
    kzDlistAppend(result, copy ? copy(cell->data) : cell->data);
  return result;
}
