/*
 * Checks conversions between resolution codes and from a resolution into a unit of length, along
 * with the parsing of both from text. Integer results are compared with a hand-made table and then
 * with exact 128-bit arithmetic over edge and random values. Unit results are doubles, compared
 * after rounding to the decimals the unit keeps. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "platform/metrics/resolution.h"
#include "platform/metrics/unit.h"

using Qrl::Metrics::Convert;
using Qrl::Metrics::RConvert;
using Qrl::Metrics::Resolution;
using Qrl::Metrics::Unit;
using Qrl::Metrics::UnitTraits;

TEST(Metrics, ResolutionConversionsRoundHalfAwayFromZero) {
  // One step of code 1 equals 25400 steps of code 2, so 12700 is exactly half a step and -38100 /
  // 25400 = -1.5 becomes -2. Results beyond long stop at its limits, and an unknown code on either
  // side leaves the value as it is.
  const Resolution env(1), cfg(2), unknown(9);
  struct Case {
    long value;
    Resolution from, to;
    long expected;
  } cases[] = {
      {254000, cfg, env, 10},     {10, env, cfg, 254000},     {12700, cfg, env, 1},  // 0.5 rounds up
      {-12700, cfg, env, -1},     {12699, cfg, env, 0},       {-38100, cfg, env, -2},
      {29699999, cfg, env, 1169}, {LONG_MAX, env, cfg, LONG_MAX}, {LONG_MIN, env, cfg, LONG_MIN},
      {LONG_MIN, cfg, env, LONG_MIN / 25400 - (LONG_MIN % 25400 <= -12700 ? 1 : 0)},
      {123, unknown, env, 123},   {123, env, unknown, 123},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RConvert(c.value, c.from).To(c.to), c.expected) << c.value << " " << c.from.Code() << "->" << c.to.Code();
  }
}

// Every way a conversion takes (a whole factor, a whole divisor) gives what
// the exact fraction rounded half away from zero gives.
TEST(Metrics, ResolutionConversionsMatchTheExactFraction) {
  const Resolution env(1), cfg(2);
  const auto exact = [](long value, __int128 num, __int128 den) {
    // The product needs 128 bits: LONG_MIN times 2540000 does not fit a long.
    const __int128 n = __int128(value) * num;
    __int128 q = n / den, r = n % den;
    if (r < 0) r = -r;
    // Division cuts toward zero, so a remainder of at least half moves the quotient away from
    // zero. For -12700 to code 1, q is 0 and twice the remainder equals den, giving -1.
    if (2 * r >= den) q += n < 0 ? -1 : 1;
    return q > LONG_MAX ? LONG_MAX : q < LONG_MIN ? LONG_MIN : long(q);
  };
  // A fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 random(99);
  // The last entry is the smallest positive value whose product with 25400 overflows a long.
  std::vector<long> values = {0, 1, -1, 12699, 12700, -12700, 25399, -25400, LONG_MAX, LONG_MIN, LONG_MAX / 25400 + 1};
  for (int i = 0; i < 20000; ++i) {
    const int bits = int(random() % 63);
    // The shift of 1 to 63 leaves at most 63 bits, so the number is never negative before the sign
    // is applied, and small and large magnitudes both occur.
    values.push_back(long(random() >> (63 - bits)) * (random() % 2 == 0 ? 1 : -1));
  }
  for (long v : values) {
    ASSERT_EQ(RConvert(v, cfg).To(env), exact(v, 100, 2540000)) << v;
    ASSERT_EQ(RConvert(v, env).To(cfg), exact(v, 2540000, 100)) << v;
  }
}

TEST(Metrics, ResolutionTexts) {
  EXPECT_STREQ(static_cast<const char*>(Resolution(2)), "2");
  EXPECT_STREQ(Resolution(-15).Text(), "-15");
  EXPECT_EQ(Resolution("2").Code(), 2);
  EXPECT_EQ(Resolution(" 2 ").Code(), 2);
  // Text that is not a known code as a whole falls back to 1, whereas the integer constructor
  // keeps whatever it is given, such as -15 above.
  for (const char* other : {"", "7", "2x", "abc", "99999999999"}) EXPECT_EQ(Resolution(other).Code(), 1) << other;
  EXPECT_EQ(Resolution(static_cast<const char*>(nullptr)).Code(), 1);
  EXPECT_EQ(Resolution().Code(), 1);
  EXPECT_STRNE(Resolution::GetResolutionSpecAttribute(), "");
}

TEST(Metrics, UnitsAndTheirDecimals) {
  EXPECT_EQ(Qrl::Metrics::FindUnitByAbbreviation("mm"), Unit::Millimetre);
  EXPECT_EQ(Qrl::Metrics::FindUnitByAbbreviation("MIL"), Unit::Mil);
  EXPECT_EQ(Qrl::Metrics::FindUnitByAbbreviation("cm"), Unit::Centimetre);
  EXPECT_EQ(Qrl::Metrics::FindUnitByAbbreviation(""), Unit::Inch);
  EXPECT_EQ(Qrl::Metrics::FindUnitByAbbreviation("furlong"), Unit::Inch);
  EXPECT_STREQ(UnitTraits(Unit::Mil).Abbreviation(), "mil");
  EXPECT_STREQ(UnitTraits::GetUnitCfgKey(), "UNIT");

  const Resolution env(1), cfg(2);
  EXPECT_DOUBLE_EQ(Convert(10, env).To(Unit::Inch), 0.1);
  EXPECT_DOUBLE_EQ(Convert(1, env).To(Unit::Mil), 10.0);
  EXPECT_DOUBLE_EQ(Convert(1, env).To(Unit::Millimetre), 0.25);  // 0.254 to two decimals
  EXPECT_DOUBLE_EQ(Convert(-1, env).To(Unit::Centimetre), -0.025);  // -0.0254, half away from zero
  EXPECT_DOUBLE_EQ(Convert(2540000, cfg).To(Unit::Millimetre), 25.4);
  // A single step is 1/2540000 inch, which vanishes at the decimals kept for inches.
  EXPECT_DOUBLE_EQ(Convert(1, cfg).To(Unit::Inch), 0.0);
  EXPECT_DOUBLE_EQ(Convert(7, Resolution(9)).To(Unit::Inch), 7.0);
}
