/*
 * Checks a growable array of untyped pointers: how count and capacity move as items are added, how
 * sorting orders the items, and what each call answers for a null array. Each test builds its own
 * array and frees it at the end, so no array passes from one test to the next.
 */
#include "runtime/qarray.h"
#include "support/pointer_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using test_support::N;
using test_support::V;

TEST(QArray, StartsWith1024ZeroedSlotsAndGrowsBy1024) {
  array_struc* a = qa_init_array();
  EXPECT_EQ(qa_get_array_size(a), 0);
  EXPECT_EQ(a->capacity, 1024);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(a->items[i], nullptr);

  for (intptr_t i = 1; i <= 1024; ++i) EXPECT_EQ(qa_add_to_array(a, V(i)), 0);
  EXPECT_EQ(a->capacity, 1024);
  EXPECT_EQ(qa_add_to_array(a, V(1025)), 0);  // the 1025th item
  EXPECT_EQ(a->capacity, 2048);
  EXPECT_EQ(qa_get_array_size(a), 1025);
  void** items = qa_get_array(a);
  for (intptr_t i = 0; i < 1025; ++i) ASSERT_EQ(N(items[i]), i + 1);
  for (int i = 1025; i < 2048; ++i) ASSERT_EQ(items[i], nullptr);

  // Items 1026 to 3000 cross 2048 once, so one more step of 1024 gives 3072.
  for (intptr_t i = 1026; i <= 3000; ++i) qa_add_to_array(a, V(i));
  EXPECT_EQ(a->capacity, 3072);
  EXPECT_EQ(N(qa_get_array(a)[2999]), 3000);
  qa_free_array(a);
}

TEST(QArray, SortHandsTheComparisonTheAddressesOfItems) {
  array_struc* a = qa_init_array();
  for (intptr_t v : {31, 12, 23, 11, 32, 21}) qa_add_to_array(a, V(v));
  // By tens only, so equal items show that the order among them is kept.
  auto byTens = [](const void* x, const void* y) {
    // The comparison gets addresses of slots, as with qsort, hence the extra dereference.
    intptr_t l = N(*static_cast<void* const*>(x)) / 10;
    intptr_t r = N(*static_cast<void* const*>(y)) / 10;
    return (l > r) - (l < r);
  };
  EXPECT_EQ(qa_sort_array(a, byTens), 1);
  std::vector<intptr_t> got;
  for (int i = 0; i < qa_get_array_size(a); ++i) got.push_back(N(qa_get_array(a)[i]));
  // The tens arrive as 3, 1, 2, 1, 3, 2; within each pair the item added first stays first, so 12
  // precedes 11.
  EXPECT_EQ(got, (std::vector<intptr_t>{12, 11, 23, 21, 31, 32}));

  // A comparison that contradicts itself keeps every item.
  EXPECT_EQ(qa_sort_array(a, [](const void*, const void*) {
              static unsigned calls = 0;
              // The answers cycle through 0, 1, -1 whatever the items are, so no order can satisfy
              // them.
              return static_cast<int>(++calls % 3) - 1;
            }),
            1);
  // The final order is open here, so the sum of 130 shows that nothing was lost.
  intptr_t sum = 0;
  for (int i = 0; i < qa_get_array_size(a); ++i) sum += N(qa_get_array(a)[i]);
  EXPECT_EQ(sum, 12 + 11 + 23 + 21 + 31 + 32);
  qa_free_array(a);
}

TEST(QArray, NullArraysAreHarmless) {
  EXPECT_EQ(qa_add_to_array(nullptr, V(1)), 0);
  EXPECT_EQ(qa_sort_array(nullptr, nullptr), 0);
  EXPECT_EQ(qa_get_array(nullptr), nullptr);
  EXPECT_EQ(qa_get_array_size(nullptr), 0);
  qa_free_array(nullptr);
  array_struc* a = qa_init_array();
  EXPECT_EQ(qa_sort_array(a, nullptr), 1);  // nothing to sort with
  qa_free_array(a);
}

}  // namespace
