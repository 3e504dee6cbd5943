#include "runtime/kzdlist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/kzmem.h"
#include "support/pointer_values.h"

namespace {

using test_support::N;
using test_support::V;

// ---- Records with their own links ----

// A singly or doubly linked record: next first, previous second.
struct Node {
  Node* next = nullptr;
  Node* prev = nullptr;
  int key = 0;
  char tag = 0;
};

std::string Keys(void* head) {
  std::string s;
  for (Node* n = static_cast<Node*>(head); n; n = n->next) {
    s += std::to_string(n->key);
    if (n->tag) s += n->tag;
    s += ' ';
  }
  return s;
}

// Checks the previous links of a doubly linked chain.
bool PrevLinksMirrorNext(void* head) {
  Node* prev = nullptr;
  for (Node* n = static_cast<Node*>(head); n; prev = n, n = n->next)
    if (n->prev != prev) return false;
  return true;
}

int ByKey(const void* a, const void* b) {
  return static_cast<const Node*>(a)->key - static_cast<const Node*>(b)->key;
}

TEST(KzList, PushTakePrevLastCountAndRemove) {
  Node n[4];
  for (int i = 0; i < 4; ++i) n[i].key = i;
  void* head = kzListPush(&n[0], nullptr, nullptr);  // no after: the new head
  head = kzListPush(&n[1], nullptr, head);
  EXPECT_EQ(head, &n[1]);
  EXPECT_EQ(kzListPush(&n[2], &n[1], head), head);  // after n1: head unchanged
  kzListPush(&n[3], kzListLast(head), head);
  EXPECT_EQ(Keys(head), "1 2 0 3 ");
  EXPECT_EQ(kzListCount(head), 4);
  EXPECT_EQ(kzListPrev(&n[0], head), &n[2]);
  EXPECT_EQ(kzListPrev(&n[1], head), nullptr);

  // Take cuts behind the element; the rest goes to the address or is the result.
  void* rest = nullptr;
  EXPECT_EQ(kzListTake(&n[2], head, &rest), head);
  EXPECT_EQ(Keys(head), "1 2 ");
  EXPECT_EQ(Keys(rest), "0 3 ");
  EXPECT_EQ(kzListTake(&n[0], rest, nullptr), &n[3]);
  EXPECT_EQ(Keys(rest), "0 ");

  // Remove: the head gives its next; a middle element keeps the head; an
  // element that is not on the list leaves the list whole.
  kzListPush(&n[0], &n[2], head);
  kzListPush(&n[3], &n[0], head);  // 1 2 0 3
  EXPECT_EQ(kzListRemove(&n[0], head), head);
  EXPECT_EQ(Keys(head), "1 2 3 ");
  Node stranger;
  stranger.next = &n[3];
  EXPECT_EQ(kzListRemove(&stranger, head), head);
  EXPECT_EQ(Keys(head), "1 2 3 ");
  head = kzListRemove(&n[1], head);
  EXPECT_EQ(Keys(head), "2 3 ");
  EXPECT_EQ(kzListRemove(nullptr, head), head);
  EXPECT_EQ(kzListLast(nullptr), nullptr);
  EXPECT_EQ(kzListCount(nullptr), 0);
}

TEST(KzList, FreeAllAndApplyTakeTheNextFirst) {
  void* head = nullptr;
  for (int i = 0; i < 3; ++i) {
    Node* n = static_cast<Node*>(kzMemAlloc(sizeof(Node), "test node"));
    n->key = i;
    head = kzListPush(n, nullptr, head);
  }
  static std::vector<int> seen;
  seen.clear();
  // The routine frees each element: the walk must not read it afterwards.
  EXPECT_EQ(kzListApply(head, [](void* e) {
              seen.push_back(static_cast<Node*>(e)->key);
              kzMemFree(e);
            }),
            nullptr);
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 0}));

  head = nullptr;
  for (int i = 0; i < 3; ++i) head = kzListPush(kzMemAlloc(sizeof(Node), "test node"), nullptr, head);
  EXPECT_EQ(kzListFreeAll(head), nullptr);  // ASan reports any element left or freed twice
}

TEST(KzList, MergeSortPutsTiesOfTheSecondHalfFirst) {
  struct Case {
    std::vector<std::pair<int, char>> in;
    const char* out;
  } cases[] = {
      {{}, ""},
      {{{5, 0}}, "5 "},
      // 2a, 1 | 2b: equal keys from the second half come first
      {{{2, 'a'}, {1, 0}, {2, 'b'}}, "1 2b 2a "},
      // 2 and 2: 1a 3 | 1b 0
      {{{1, 'a'}, {3, 0}, {1, 'b'}, {0, 0}}, "0 1b 1a 3 "},
      {{{4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}, "0 1 2 3 4 "},
  };
  for (const Case& c : cases) {
    std::vector<Node> nodes(c.in.size());
    void* head = nullptr;
    for (size_t i = c.in.size(); i-- > 0;) {
      nodes[i].key = c.in[i].first;
      nodes[i].tag = c.in[i].second;
      head = kzListPush(&nodes[i], nullptr, head);
    }
    EXPECT_EQ(Keys(kzListSort(head, ByKey)), c.out);
    // The doubly linked sort orders alike and rebuilds the previous links.
    head = nullptr;
    for (size_t i = c.in.size(); i-- > 0;) head = kzDlinkInsert(&nodes[i], nullptr, head);
    head = kzDlinkSort(head, ByKey);
    EXPECT_EQ(Keys(head), c.out);
    EXPECT_TRUE(PrevLinksMirrorNext(head));
  }
}

TEST(KzList, SortKeepsEveryElementWhateverTheComparisonSays) {
  std::vector<Node> nodes(1000);
  void* head = nullptr;
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].key = static_cast<int>((i * 7919) % 1000);
    head = kzListPush(&nodes[i], nullptr, head);
  }
  head = kzListSort(head, ByKey);
  int count = 0;
  for (Node* n = static_cast<Node*>(head); n; n = n->next, ++count) {
    if (n->next) {
      ASSERT_LE(n->key, n->next->key);
    }
  }
  EXPECT_EQ(count, 1000);
  head = kzListSort(head, [](const void*, const void*) {
    static unsigned calls = 0;
    return static_cast<int>(++calls * 2654435761u >> 30) - 2;
  });
  EXPECT_EQ(kzListCount(head), 1000);
}

TEST(KzDlink, InsertAndRemoveKeepPreviousLinks) {
  Node n[4];
  for (int i = 0; i < 4; ++i) n[i].key = i;
  void* head = kzDlinkInsert(&n[0], nullptr, nullptr);
  head = kzDlinkInsert(&n[2], &n[0], head);
  head = kzDlinkInsert(&n[1], &n[0], head);
  head = kzDlinkInsert(&n[3], nullptr, head);
  EXPECT_EQ(Keys(head), "3 0 1 2 ");
  EXPECT_TRUE(PrevLinksMirrorNext(head));

  head = kzDlinkRemove(&n[1], head);
  EXPECT_EQ(Keys(head), "3 0 2 ");
  EXPECT_TRUE(PrevLinksMirrorNext(head));
  head = kzDlinkRemove(&n[3], head);
  EXPECT_EQ(Keys(head), "0 2 ");
  EXPECT_TRUE(PrevLinksMirrorNext(head));
  Node stranger;  // not linked anywhere
  EXPECT_EQ(kzDlinkRemove(&stranger, head), head);
  EXPECT_EQ(Keys(head), "0 2 ");
  head = kzDlinkRemove(&n[2], head);
  EXPECT_EQ(Keys(head), "0 ");
}

// ---- Pooled list with a cursor ----

// Data of a list front to back, after checking its links and count.
std::vector<intptr_t> Items(kzDlistList* l) {
  std::vector<intptr_t> items;
  kzDlistCell* prev = &l->head;
  EXPECT_EQ(l->head.prev, nullptr);
  EXPECT_EQ(l->tail.next, nullptr);
  for (kzDlistCell* c = l->head.next; c != &l->tail; prev = c, c = c->next) {
    EXPECT_EQ(c->prev, prev);
    items.push_back(N(c->data));
  }
  EXPECT_EQ(l->tail.prev, prev);
  EXPECT_EQ(l->count, static_cast<int32_t>(items.size()));
  return items;
}

using Ints = std::vector<intptr_t>;

kzDlistList* ListOf(Ints items) {
  kzDlistList* l = kzDlistNew();
  for (intptr_t i : items) kzDlistAppend(l, V(i));
  return l;
}

TEST(KzDlist, AppendPrependAndInsertAroundTheCursor) {
  kzDlistList* l = kzDlistNew();
  EXPECT_TRUE(kzDlistIsEmpty(l));
  EXPECT_EQ(kzDlistInsertAfter(l, V(9)), 0);  // empty: nothing
  EXPECT_EQ(kzDlistInsertBefore(l, V(9)), 0);
  kzDlistAppend(l, V(2));
  EXPECT_EQ(kzDlistCurrent(l), V(2));
  kzDlistPrepend(l, V(1));
  EXPECT_EQ(kzDlistCurrent(l), V(1));
  EXPECT_EQ(kzDlistInsertAfter(l, V(15)), 1);  // after 1
  EXPECT_EQ(kzDlistCurrent(l), V(15));
  kzDlistLast(l);
  EXPECT_EQ(kzDlistInsertBefore(l, V(17)), 1);  // before 2
  kzDlistAppend(l, V(3));
  EXPECT_EQ(Items(l), (Ints{1, 15, 17, 2, 3}));
  EXPECT_EQ(kzDlistCount(l), 5);

  // A cursor left on a sentinel inserts at the end it stands for.
  kzDlistSetCursor(l, &l->tail);
  kzDlistInsertAfter(l, V(4));
  kzDlistSetCursor(l, &l->head);
  kzDlistInsertBefore(l, V(0));
  EXPECT_EQ(Items(l), (Ints{0, 1, 15, 17, 2, 3, 4}));
  kzDlistFree(l);
}

TEST(KzDlist, CursorWalksStopAtTheEndsAndRemember) {
  kzDlistList* l = ListOf({1, 2, 3});
  EXPECT_EQ(kzDlistFirst(l), V(1));
  EXPECT_TRUE(kzDlistAtFirst(l));
  EXPECT_EQ(kzDlistNext(l), V(2));
  EXPECT_EQ(kzDlistNext(l), V(3));
  EXPECT_TRUE(kzDlistAtLast(l));
  EXPECT_EQ(kzDlistNext(l), nullptr);  // at the end: the cursor stays on 3
  EXPECT_EQ(kzDlistCurrent(l), V(3));
  EXPECT_EQ(kzDlistNextCell(l), nullptr);
  EXPECT_EQ(kzDlistPrev(l), V(2));
  EXPECT_EQ(l->flags & KZ_DLIST_FORWARD, 0);
  EXPECT_EQ(kzDlistPrevCell(l)->data, V(1));
  EXPECT_EQ(kzDlistPrev(l), nullptr);
  EXPECT_EQ(kzDlistCurrentCell(l), l->head.next);
  EXPECT_EQ(kzDlistLast(l), V(3));

  // Find moves the cursor; a miss leaves it.
  EXPECT_EQ(kzDlistFind(l, V(2)), 1);
  EXPECT_EQ(kzDlistCurrent(l), V(2));
  EXPECT_EQ(kzDlistFind(l, V(9)), 0);
  EXPECT_EQ(kzDlistCurrent(l), V(2));
  EXPECT_EQ(kzDlistFindBy(l, V(2), [](void* key, void* data) { return N(data) > N(key) ? 1 : 0; }), 1);
  EXPECT_EQ(kzDlistCurrent(l), V(3));
  kzDlistCursorToFront(l);
  EXPECT_EQ(Items(l), (Ints{3, 1, 2}));
  EXPECT_TRUE(kzDlistAtFirst(l));

  kzDlistList* empty = kzDlistNew();
  EXPECT_EQ(kzDlistFirst(empty), nullptr);
  EXPECT_EQ(kzDlistCurrent(empty), nullptr);
  EXPECT_EQ(kzDlistNext(empty), nullptr);
  EXPECT_EQ(kzDlistLast(empty), nullptr);
  EXPECT_FALSE(kzDlistAtFirst(empty));
  kzDlistFree(empty);
  kzDlistFree(l);
}

TEST(KzDlist, RemovingTheCursorCellStepsInTheListsDirection) {
  kzDlistList* l = ListOf({1, 2, 3, 4});
  kzDlistFirst(l);
  kzDlistNext(l);  // forward, on 2
  EXPECT_EQ(kzDlistDeleteCurrent(l), 1);
  EXPECT_EQ(kzDlistCurrent(l), V(3));  // on to the next cell
  kzDlistLast(l);
  kzDlistPrev(l);  // backward, on 3
  EXPECT_EQ(kzDlistRemove(l, V(3)), 1);
  EXPECT_EQ(kzDlistCurrent(l), V(1));  // back to the previous cell
  EXPECT_EQ(kzDlistRemove(l, V(3)), 0);
  EXPECT_EQ(Items(l), (Ints{1, 4}));

  // Off the end: the cursor rests on a sentinel, from where it steps back in.
  kzDlistNext(l);  // forward, on 4
  EXPECT_EQ(kzDlistPopLast(l), V(4));
  EXPECT_EQ(kzDlistCurrent(l), nullptr);
  EXPECT_EQ(kzDlistCurrentCell(l), nullptr);
  EXPECT_EQ(kzDlistDeleteCurrent(l), 0);
  EXPECT_EQ(kzDlistPrev(l), V(1));
  EXPECT_EQ(kzDlistPopFirst(l), V(1));
  EXPECT_EQ(kzDlistPopFirst(l), nullptr);
  EXPECT_EQ(kzDlistPopLast(l), nullptr);
  EXPECT_TRUE(kzDlistIsEmpty(l));
  EXPECT_EQ(Items(l), Ints{});
  kzDlistFree(l);
}

TEST(KzDlist, WalksStopOnZeroAndMayRemoveTheirCell) {
  kzDlistList* l = ListOf({1, 2, 3, 4});
  Ints seen;
  auto collect = [](void* data, void* out) {
    static_cast<Ints*>(out)->push_back(N(data));
    return N(data) != 3 ? 1 : 0;
  };
  EXPECT_EQ(kzDlistForEach(l, collect, &seen), 0);
  EXPECT_EQ(seen, (Ints{1, 2, 3}));
  seen.clear();
  EXPECT_EQ(kzDlistForEachBack(l, collect, &seen), 0);
  EXPECT_EQ(seen, (Ints{4, 3}));

  intptr_t sum = 0;
  EXPECT_EQ(kzDlistForEach2(
                l, [](void* d, void* s, void* k) { *static_cast<intptr_t*>(s) += N(d) * N(k); return 1; },
                &sum, V(10)),
            1);
  EXPECT_EQ(sum, 100);
  EXPECT_EQ(kzDlistForEach3(
                l,
                [](void* d, void* s, void* k, void* stop) {
                  *static_cast<intptr_t*>(s) += N(d) * N(k);
                  return N(d) == N(stop) ? 0 : 1;
                },
                &sum, V(1), V(2)),
            0);
  EXPECT_EQ(sum, 103);

  // Removing the visited cell: every cell is still visited once.
  seen.clear();
  struct Ctx {
    kzDlistList* list;
    Ints* seen;
  } ctx{l, &seen};
  kzDlistForEach(
      l,
      [](void* data, void* c) {
        auto* ctx = static_cast<Ctx*>(c);
        ctx->seen->push_back(N(data));
        if (N(data) % 2 == 0) kzDlistRemove(ctx->list, data);
        return 1;
      },
      &ctx);
  EXPECT_EQ(seen, (Ints{1, 2, 3, 4}));
  EXPECT_EQ(Items(l), (Ints{1, 3}));

  static Ints applied;
  applied.clear();
  kzDlistApplyAndFree(l, [](void* d, void* user) { applied.push_back(N(d) + N(user)); }, V(100));
  EXPECT_EQ(applied, (Ints{101, 103}));
}

TEST(KzDlist, ConcatMoveAndSortBetweenLists) {
  kzDlistList* a = ListOf({1, 2});
  kzDlistList* b = ListOf({3, 4});
  kzDlistFirst(a);
  kzDlistConcat(a, b);
  EXPECT_EQ(Items(a), (Ints{1, 2, 3, 4}));
  EXPECT_EQ(kzDlistCurrent(a), V(1));
  EXPECT_EQ(Items(b), Ints{});
  EXPECT_EQ(b->cursor, nullptr);
  kzDlistConcat(a, a);  // onto itself: nothing
  EXPECT_EQ(Items(a), (Ints{1, 2, 3, 4}));

  EXPECT_EQ(kzDlistMoveFirstToFront(a, b), V(1));  // the cursor of a steps forward
  EXPECT_EQ(kzDlistCurrent(a), V(2));
  EXPECT_EQ(kzDlistMoveLastToEnd(a, b), V(4));
  EXPECT_EQ(kzDlistMoveFirstToEnd(a, b), V(2));
  EXPECT_EQ(kzDlistMoveLastToFront(a, b), V(3));
  EXPECT_EQ(kzDlistMoveLastToFront(a, b), nullptr);  // a is empty
  EXPECT_EQ(Items(a), Ints{});
  EXPECT_EQ(Items(b), (Ints{3, 1, 4, 2}));
  kzDlistFirst(b);
  EXPECT_EQ(kzDlistMoveFirstToEnd(b, b), V(3));  // rotation keeps the cursor on its cell
  EXPECT_EQ(Items(b), (Ints{1, 4, 2, 3}));
  EXPECT_EQ(kzDlistCurrent(b), V(3));

  // Sort by data; ties of the second half come first; the cursor stays put.
  kzDlistList* s = ListOf({20, 11, 21, 5, 12});  // compared by tens
  kzDlistFind(s, V(11));
  kzDlistSort(s, [](const void* x, const void* y) { return static_cast<int>(N(x) / 10 - N(y) / 10); });
  // 20 11 21 | 5 12 -> (11 21 20) merged with (5 12): 5 12 11 21 20
  EXPECT_EQ(Items(s), (Ints{5, 12, 11, 21, 20}));
  EXPECT_EQ(kzDlistCurrent(s), V(11));
  kzDlistFree(s);
  kzDlistFree(a);
  kzDlistFree(b);
}

TEST(KzDlist, ArraysAndCopies) {
  kzDlistList* l = ListOf({7, 8, 9});
  void** items = kzDlistToArray(l, nullptr);
  EXPECT_EQ(items[0], V(7));
  EXPECT_EQ(items[2], V(9));
  EXPECT_EQ(items[3], nullptr);
  void* mine[2] = {V(1), V(1)};
  kzDlistList* one = ListOf({5});
  EXPECT_EQ(kzDlistToArray(one, mine), mine);
  EXPECT_EQ(mine[0], V(5));
  EXPECT_EQ(mine[1], nullptr);

  kzDlistList* back = kzDlistFromArray(items, nullptr);
  EXPECT_EQ(Items(back), (Ints{7, 8, 9}));
  EXPECT_EQ(kzDlistFromArray(items, one), one);
  EXPECT_EQ(Items(one), (Ints{5, 7, 8, 9}));
  kzMemFree(items);

  kzDlistList* copy = kzDlistCopy(l, [](void* d) { return V(N(d) * 2); });
  EXPECT_EQ(Items(copy), (Ints{14, 16, 18}));
  EXPECT_EQ(Items(l), (Ints{7, 8, 9}));
  kzDlistList* same = kzDlistCopy(l, nullptr);
  EXPECT_EQ(Items(same), (Ints{7, 8, 9}));
  for (kzDlistList* x : {l, one, back, copy, same}) kzDlistFree(x);
}

TEST(KzDlist, CellsAndRecordsAreRecycledThroughThePools) {
  kzDlistPoolFree();  // start without pools
  // The first freed list becomes the cell pool as it is.
  kzDlistList* first = ListOf({1, 2});
  kzDlistCell* c1 = first->head.next;
  kzDlistCell* c2 = c1->next;
  kzDlistFree(first);
  kzDlistList* l = ListOf({3, 4});
  EXPECT_EQ(l->head.next, c1);
  EXPECT_EQ(l->tail.prev, c2);

  // A removed cell goes to the pool cleared and comes back first.
  kzDlistPopFirst(l);
  EXPECT_EQ(c1->data, nullptr);
  kzDlistAppend(l, V(5));
  EXPECT_EQ(l->tail.prev, c1);

  // The next freed record becomes the record pool; later ones are handed out
  // again, re-initialised.
  kzDlistFree(ListOf({6}));
  kzDlistList* second = ListOf({7});
  kzDlistFirst(second);
  kzDlistPrev(second);
  kzDlistFree(second);
  kzDlistList* recycled = kzDlistNew();
  EXPECT_EQ(recycled, second);
  EXPECT_EQ(Items(recycled), Ints{});
  EXPECT_EQ(recycled->cursor, nullptr);
  EXPECT_EQ(recycled->flags, KZ_DLIST_FORWARD);

  kzDlistClear(l);
  EXPECT_EQ(Items(l), Ints{});
  EXPECT_EQ(l->cursor, nullptr);

  // The pools are a purge routine of the memory layer: once purged, the next
  // two freed lists become the pools again instead of being recycled.
  kzMemRunPurges();
  kzDlistList* x = ListOf({8});
  kzDlistList* y = ListOf({9});
  kzDlistFree(x);
  kzDlistFree(y);
  kzDlistList* z = kzDlistNew();
  EXPECT_NE(z, x);
  EXPECT_NE(z, y);
  kzDlistFree(z);
  EXPECT_EQ(kzDlistNew(), z);

  // Lists in use carry on across purges.
  kzDlistAppend(l, V(10));
  kzDlistPoolFree();
  kzDlistPoolFree();  // twice is harmless
  kzDlistAppend(l, V(11));
  EXPECT_EQ(Items(l), (Ints{10, 11}));
  kzDlistFree(l);
  kzDlistFree(z);
  kzDlistFree(recycled);
  kzDlistPoolFree();
}

TEST(KzDlist, NullListsAreHarmless) {
  kzDlistAppend(nullptr, V(1));
  EXPECT_EQ(kzDlistFirst(nullptr), nullptr);
  EXPECT_EQ(kzDlistNext(nullptr), nullptr);
  EXPECT_EQ(kzDlistPopFirst(nullptr), nullptr);
  EXPECT_EQ(kzDlistCount(nullptr), 0);
  EXPECT_TRUE(kzDlistIsEmpty(nullptr));
  EXPECT_EQ(kzDlistForEach(nullptr, [](void*, void*) { return 0; }, nullptr), 1);
  EXPECT_EQ(kzDlistCopy(nullptr, nullptr), nullptr);
  kzDlistFree(nullptr);
  kzDlistConcat(nullptr, nullptr);
  void** empty = kzDlistToArray(nullptr, nullptr);
  EXPECT_EQ(empty[0], nullptr);
  kzMemFree(empty);
}

TEST(KzDlist, CountsPastSixteenBits) {
  kzDlistList* l = kzDlistNew();
  for (intptr_t i = 0; i < 70000; ++i) kzDlistAppend(l, V(i + 1));
  EXPECT_EQ(kzDlistCount(l), 70000);
  EXPECT_FALSE(kzDlistIsEmpty(l));
  void** items = kzDlistToArray(l, nullptr);
  EXPECT_EQ(items[69999], V(70000));
  EXPECT_EQ(items[70000], nullptr);
  kzMemFree(items);
  kzDlistFree(l);
}

}  // namespace
