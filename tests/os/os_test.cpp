/*
 * Exercises the os layer's environment access, replaceable clock, UTC calendar, process probes and
 * large-block allocator. The fake clock keeps its state in two globals that only the clock test
 * drives. That test ends by passing null functions to SetClock, which brings real time back for
 * whatever runs later in the process.
 */
#include "os/os.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Os, EnvironmentSetReadUnset) {
  ASSERT_TRUE(os::SetEnv("LINTARA_OS_TEST", "v1"));
  EXPECT_STREQ(os::GetEnv("LINTARA_OS_TEST"), "v1");
  ASSERT_TRUE(os::UnsetEnv("LINTARA_OS_TEST"));
  EXPECT_EQ(os::GetEnv("LINTARA_OS_TEST"), nullptr);
  EXPECT_EQ(os::GetEnv(nullptr), nullptr);
}

namespace {
int64_t g_fake_now = 1000;
int64_t g_slept = 0;
int64_t FakeNow() { return g_fake_now; }
// Integer division moves the fake time in whole seconds: 3000 ms takes it from 1000 to 1003, while
// 999 ms would add to g_slept alone.
void FakeSleep(int64_t ms) { g_slept += ms; g_fake_now += ms / 1000; }
}  // namespace

TEST(Os, ClockCanBeReplacedAndRestored) {
  os::SetClock(FakeNow, FakeNow, FakeSleep);
  EXPECT_EQ(os::Now(), 1000);
  os::SleepMillis(3000);
  EXPECT_EQ(g_slept, 3000);
  EXPECT_EQ(os::Now(), 1003);
  os::SetClock(nullptr, nullptr, nullptr);
  EXPECT_GT(os::Now(), 1700000000);
}

TEST(Os, CalendarOfKnownInstant) {
  os::Calendar c = os::UtcCalendar(0);
  EXPECT_EQ(c.year, 1970);
  // Months count from 0 but days from 1, so January 1 reads as month 0, day 1.
  EXPECT_EQ(c.month, 0);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.weekday, 4);  // a Thursday
}

TEST(Os, ProcessProbes) {
  EXPECT_GE(os::ProcessorCount(), 1);
  EXPECT_GT(os::ProcessId(), 0);
  EXPECT_EQ(os::LibraryOpen("/nonexistent/libnothing.so"), nullptr);
  EXPECT_STRNE(os::LibraryError(), nullptr);
}

// Large blocks are aligned to their size, zero-filled and writable to the
// last byte, and each is given back alone.
TEST(Os, LargeBlocksAreAlignedZeroedAndFreedOneByOne) {
  void* first = os::AllocateLargeBlock();
  void* second = os::AllocateLargeBlock();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (void* block : {first, second}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % os::kLargeBlockSize, 0u);
    auto* bytes = static_cast<unsigned char*>(block);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[os::kLargeBlockSize - 1], 0);
    bytes[0] = bytes[os::kLargeBlockSize - 1] = 7;
  }
  os::FreeLargeBlock(first);
  EXPECT_EQ(static_cast<unsigned char*>(second)[os::kLargeBlockSize - 1], 7);
  os::FreeLargeBlock(second);
  os::FreeLargeBlock(nullptr);
}
