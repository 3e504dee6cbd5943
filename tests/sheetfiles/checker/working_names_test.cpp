// The checker's table of working names: names found by object, replaced and
// erased, their texts stable until the table is cleared, across growth.
#include "sheetfiles/checker/working_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Qrl::Checker::WorkingNames;

// Distinct addresses that stand for objects; never read.
const object* Key(size_t i) { return reinterpret_cast<const object*>(uintptr_t{0x10000} + 16 * i); }

TEST(WorkingNames, NamesStayFoundAndStableAcrossGrowthAndErasure) {
  WorkingNames names;
  constexpr size_t kCount = 5000;
  std::vector<const char*> texts(kCount);
  for (size_t i = 0; i < kCount; ++i) {
    names.Set(Key(i), "$1N" + std::to_string(i));
    texts[i] = names.Find(Key(i));
  }
  for (size_t i = 0; i < kCount; i += 2) names.Erase(Key(i));
  for (size_t i = 1; i < kCount; i += 4) names.Set(Key(i), "NEW" + std::to_string(i));
  for (size_t i = kCount; i < 2 * kCount; ++i) names.Set(Key(i), "MORE");  // grows over the erased
  EXPECT_EQ(names.size(), kCount / 2 + kCount);
  for (size_t i = 0; i < kCount; ++i) {
    const char* found = names.Find(Key(i));
    if (i % 2 == 0) {
      EXPECT_EQ(found, nullptr) << i;
    } else {
      ASSERT_NE(found, nullptr) << i;
      EXPECT_STREQ(found, ((i % 4 == 1 ? "NEW" : "$1N") + std::to_string(i)).c_str());
    }
    // A text handed out earlier still reads as it was.
    EXPECT_STREQ(texts[i], ("$1N" + std::to_string(i)).c_str());
  }
  EXPECT_STREQ(names.Find(Key(2 * kCount - 1)), "MORE");
  EXPECT_EQ(names.Find(nullptr), nullptr);
  names.Clear();
  EXPECT_EQ(names.size(), 0u);
  EXPECT_EQ(names.Find(Key(1)), nullptr);
}

TEST(WorkingNames, ANameMayBeSetFromAnotherNameAndBeLong) {
  WorkingNames names;
  const std::string longName(100000, 'x');
  names.Set(Key(1), "SHORT");
  names.Set(Key(2), longName);
  names.Set(Key(3), names.Find(Key(1)));
  names.Set(Key(1), names.Find(Key(2)));
  EXPECT_STREQ(names.Find(Key(3)), "SHORT");
  EXPECT_EQ(std::strlen(names.Find(Key(1))), longName.size());
  names.Set(Key(4), "");
  EXPECT_STREQ(names.Find(Key(4)), "");
}

}  // namespace
