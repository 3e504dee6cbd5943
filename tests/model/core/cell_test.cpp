/*
 * Checks the singly linked cell and point lists on small lists built by hand. Adding puts the new
 * node in front and returns the new head, and removal returns a head too, so results are assigned
 * back to the list variable. Cells come from an allocator whose free list is shared by the whole
 * process, so the reuse test empties it before it asks for a new cell. Ownership of the values
 * stays apart from that of the cells: the release function chosen decides what happens to them.
 */
#include "model/core/cell.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/kzstr.h"

namespace {

// Keeps list order, so one comparison checks order, length and stored pointers together.
std::vector<void*> Values(const cell* list) {
  std::vector<void*> v;
  for (; list != nullptr; list = list->next) v.push_back(list->value);
  return v;
}

// Only their addresses are used, as values that nobody may free.
int a, b, c;

}  // namespace

TEST(Cells, AddFindRemove) {
  EXPECT_EQ(q_find_cell(&a, nullptr), nullptr);
  EXPECT_EQ(q_cell_holds(&a, nullptr), 0);
  EXPECT_EQ(q_count_cells(nullptr), 0);

  cell* list = q_add_cell(&a, nullptr);
  list = q_add_cell(&b, list);
  list = q_add_cell(&a, list);
  list = q_add_cell(&c, list);
  EXPECT_EQ(Values(list), (std::vector<void*>{&c, &a, &b, &a}));
  // The first match counts: the second node, not the older cell for a at the end.
  EXPECT_EQ(q_find_cell(&a, list), list->next);
  EXPECT_EQ(q_cell_holds(&b, list), 1);

  list = q_rem_cell(&a, list);  // every cell holding it
  EXPECT_EQ(Values(list), (std::vector<void*>{&c, &b}));
  list = q_rem_cell(&a, list);  // not held: unchanged
  EXPECT_EQ(q_count_cells(list), 2);
  list = q_rem_cell(&c, list);
  EXPECT_EQ(Values(list), (std::vector<void*>{&b}));
  // The null callback releases the cells alone; these values are statics.
  q_free_cells_with(list, nullptr);
}

TEST(Cells, FreeListReusesReleasedCellsUntilGarbageIsFreed) {
  cell* first = q_add_cell(&a, nullptr);
  cell* list = q_add_cell(&b, first);
  qCellFree(list);  // both to the free list, value cleared
  cell* again = q_alloc_cell();
  // Either cell will do, so the order of reuse stays open.
  EXPECT_TRUE(again == first || again == list);
  EXPECT_EQ(again->value, nullptr);
  EXPECT_EQ(again->next, nullptr);
  q_release_cell(again);
  q_free_garbage();
  // The address proves nothing here, since the heap may hand out the same one again.
  cell* fresh = q_alloc_cell();  // a new one: nothing left to reuse
  ASSERT_NE(fresh, nullptr);
  q_free_cells_with(fresh, nullptr);
}

TEST(Cells, FreeingValues) {
  int released = 0;
  // A lambda without captures can reach a static local but not released itself, hence the detour
  // through a pointer.
  static int* counter = nullptr;
  counter = &released;
  cell* list = q_add_cell(nullptr, q_add_cell(&a, q_add_cell(&b, nullptr)));
  q_free_cells_with(list, [](void*) { ++*counter; });
  EXPECT_EQ(released, 2);  // null values are skipped

  cell* strings = q_add_cell(kzStringDup("x"), q_add_cell(kzStringDup("y"), nullptr));
  q_StrCellFree(strings);  // values and cells released (leak check under ASan)
  q_free_cells_qstrings(q_add_cell(kzStringDup("z"), q_add_cell(nullptr, nullptr)));
}

TEST(Points, ListsCopiesAndBoxes) {
  point* list = q_add_point(2, 7, nullptr);
  list = q_add_point(5, 1, list);
  EXPECT_EQ(q_count_cells(list), 2);
  point* copy = q_copy_points(list);
  ASSERT_NE(copy, list);
  EXPECT_EQ(copy->x, 5);
  EXPECT_EQ(copy->next->y, 7);
  EXPECT_EQ(copy->next->next, nullptr);

  // The coordinates are ordered separately: x 5, 2 becomes 2, 5 while y 1, 7 stays. The old head
  // is read afterwards, so it must remain first.
  q_sort_box_points(list);  // (5, 1), (2, 7) -> (2, 1), (5, 7)
  EXPECT_EQ(list->x, 2);
  EXPECT_EQ(list->y, 1);
  EXPECT_EQ(list->next->x, 5);
  EXPECT_EQ(list->next->y, 7);
  EXPECT_EQ(copy->x, 5);  // the copy has its own nodes

  point* one = q_add_point(1, 1, nullptr);
  EXPECT_EQ(q_sort_box_points(one), one);  // too short: unchanged
  EXPECT_EQ(q_sort_box_points(nullptr), nullptr);

  point p{nullptr, 0, 0}, q{nullptr, 3, 4};
  EXPECT_DOUBLE_EQ(q_point_distance(&p, &q), 5.0);
  // Each difference is 4294967295, giving a distance of about 6.07e9; in 32 bits it would wrap to
  // -1.
  point far1{nullptr, INT32_MIN, INT32_MIN}, far2{nullptr, INT32_MAX, INT32_MAX};
  EXPECT_GT(q_point_distance(&far1, &far2), 6e9);  // no 32-bit overflow
  EXPECT_EQ(q_point_distance(&p, nullptr), 0.0);
  EXPECT_EQ(q_point_distance(nullptr, &q), 0.0);

  point* three = q_alloc_points(3);
  EXPECT_EQ(q_count_cells(three), 3);
  EXPECT_EQ(q_alloc_points(0), nullptr);
  q_free_points(three);
  q_free_points(one);
  q_free_points(copy);
  q_free_points(list);
}
