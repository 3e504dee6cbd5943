// Timer modes, time-zone overrides and system probes.
#include "runtime/zvos.h"

#include <gtest/gtest.h>

#include "os/os.h"

namespace {

constexpr int64_t kFriday = 1710498030;  // 2024-03-15 10:20:30 UTC, a Friday
constexpr int64_t kSunday = 1710640800;  // 2024-03-17 02:00:00 UTC, a Sunday
int64_t g_fixed = kFriday;
int64_t FixedNow() { return g_fixed; }

const char* const kVars[] = {"ZV_TIMER_GMDAY", "ZV_TIMER_GMHOUR", "ZV_TIMER_LOCALDAY",
                             "ZV_TIMER_LOCALHOUR"};

class ZvTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) os::UnsetEnv(v);
    os::SetEnv("TZ", "UTC");
    g_fixed = kFriday;
    os::SetClock(FixedNow, nullptr, nullptr);
  }
  void TearDown() override { os::SetClock(nullptr, nullptr, nullptr); }
};

struct OverrideCase {
  const char* values[4];  // GMDAY, GMHOUR, LOCALDAY, LOCALHOUR; null: unset
  int64_t offset;         // expected result minus the UTC seconds
};

TEST_F(ZvTimer, OverridesReplaceWeekdayAndHourWhenInRange) {
  const OverrideCase cases[] = {
      {{nullptr, nullptr, nullptr, nullptr}, 0},
      {{"0", "1", "6", "20"}, -5 * 3600},  // UTC Sunday, local Saturday
      {{"6", "23", "0", "2"}, 3 * 3600},   // UTC Saturday, local Sunday
      {{"2", nullptr, "4", nullptr}, 48 * 3600},
      {{nullptr, nullptr, "7", "12"}, 2 * 3600},  // day 7 ignored
      {{"-1", "24", nullptr, nullptr}, 0},        // out of range: ignored
      {{"x", "1x", " 3", ""}, 0},                 // not numbers: ignored
  };
  for (const OverrideCase& c : cases) {
    for (int i = 0; i < 4; ++i)
      c.values[i] ? os::SetEnv(kVars[i], c.values[i]) : os::UnsetEnv(kVars[i]);
    int32_t out = -1;
    ASSERT_EQ(zvTimer(0, &out), 0);
    EXPECT_EQ(out, kFriday + c.offset) << c.values[0] << " " << c.values[1] << " " << c.values[2];
  }
}

TEST_F(ZvTimer, LocalOffsetFollowsTheTimeZone) {
  struct {
    const char* tz;
    int64_t now;
    int64_t offset;
  } const cases[] = {
      {"EST5", kFriday, -5 * 3600},
      {"IST-5:30", kFriday, 5 * 3600 + 1800},  // half-hour zone keeps its minutes
      {"XST-14", kFriday, 14 * 3600},          // local day is already Saturday
      {"YST11", kSunday, -11 * 3600},          // UTC Sunday, local Saturday
  };
  for (const auto& c : cases) {
    os::SetEnv("TZ", c.tz);
    g_fixed = c.now;
    int32_t out = 0;
    ASSERT_EQ(zvTimer(0, &out), 0);
    EXPECT_EQ(out, c.now + c.offset) << c.tz;
  }
}

TEST_F(ZvTimer, ModeOneCountsHundredthsSinceTheMonthBegan) {
  int32_t out = 0;
  ASSERT_EQ(zvTimer(1, &out), 0);
  // Day 15, 10:20:30: 14 whole days and 10:20:30 since the month began.
  EXPECT_EQ(out, (14 * 86400 + 10 * 3600 + 20 * 60 + 30) * 100);
}

TEST_F(ZvTimer, OtherModesReturnTwoAndLeaveTheOutput) {
  for (int mode : {-1, 2, 100}) {
    int32_t out = 1234;
    EXPECT_EQ(zvTimer(mode, &out), 2);
    EXPECT_EQ(out, 1234);
  }
}

TEST(ZvTimerClock, ModeZeroFollowsTheSystemClock) {
  os::SetEnv("TZ", "UTC");
  int64_t before = os::Now();
  int32_t out = 0;
  ASSERT_EQ(zvTimer(0, &out), 0);
  EXPECT_GE(out, before);
  EXPECT_LE(out, os::Now());
}

TEST(ZvOs, ProbesAnswerAsTheNtFamily) {
  EXPECT_EQ(zvOsIsNt(), 1);
  EXPECT_EQ(zvOsIsWin9x(), 0);
  EXPECT_EQ(zvOsNoVersionEx(), 0);
  EXPECT_GE(zvOsCpuCount(), 1);
  EXPECT_EQ(zvOsCpuCount(), os::ProcessorCount());
}

}  // namespace
