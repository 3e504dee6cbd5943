#include "geometry/qvmath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

TEST(CosDeg, TableHoldsTheExactNearestDoubles) {
  // Values whose nearest double is known independently of any cos().
  EXPECT_EQ(kzCosDeg(0), 1.0);
  EXPECT_EQ(kzCosDeg(60), 0.5);
  EXPECT_EQ(kzCosDeg(90), 0.0);
  EXPECT_EQ(kzCosDeg(30), std::sqrt(3.0) / 2);
  EXPECT_EQ(kzCosDeg(45), std::sqrt(0.5));
  // Every other entry is within half a unit in the last place of the true
  // value (long double leaves a margin far below that).
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int k = 1; k < 90; ++k) {
    long double truth = std::cos(static_cast<long double>(k) * pi / 180.0L);
    double v = kzCosDeg(k);
    long double ulp = std::nextafter(v, 2.0) - v;
    EXPECT_LE(std::fabs(static_cast<long double>(v) - truth), ulp / 2 + 1e-18L * ulp) << k;
  }
}

TEST(CosDeg, SymmetriesAndAnyAngle) {
  EXPECT_EQ(kzCosDeg(180), -1.0);
  EXPECT_EQ(kzCosDeg(-60), kzCosDeg(60));
  EXPECT_EQ(kzCosDeg(120), -0.5);
  EXPECT_EQ(kzCosDeg(300), 0.5);
  EXPECT_EQ(kzCosDeg(420), 0.5);
  EXPECT_EQ(kzCosDeg(270), 0.0);
  EXPECT_EQ(kzSinDeg(30), kzCosDeg(60));
  EXPECT_EQ(kzSinDeg(90), 1.0);
  EXPECT_EQ(kzSinDeg(-90), -1.0);
  EXPECT_EQ(kzSinDeg(210), -0.5);
  // The extreme ints neither overflow nor leave the range.
  EXPECT_EQ(kzCosDeg(INT_MIN), kzCosDeg(static_cast<int>(-(int64_t{INT_MIN} % 360))));
  EXPECT_LE(std::fabs(kzSinDeg(INT_MIN)), 1.0);
  EXPECT_LE(std::fabs(kzSinDeg(INT_MAX)), 1.0);
}

TEST(RoundEven, HalvesGoToTheEvenNeighbour) {
  struct Case { double in; int64_t out; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-1.5, -2}, {-2.5, -2},
      {2.4999, 2}, {2.5001, 3}, {-0.4, 0}, {7.0, 7}, {-7.0, -7},
  };
  for (const Case& c : cases) EXPECT_EQ(kzRoundEven(c.in), c.out) << c.in;
  EXPECT_EQ(kzRoundEven(1e300), INT64_MAX);
  EXPECT_EQ(kzRoundEven(-1e300), INT64_MIN);
  EXPECT_EQ(kzRoundEven(NAN), 0);
}

TEST(RoundTo, HalvesAwayFromZero) {
  EXPECT_DOUBLE_EQ(kzRoundTo(2.345, 2), 2.35);
  EXPECT_DOUBLE_EQ(kzRoundTo(-2.345, 2), -2.35);
  EXPECT_DOUBLE_EQ(kzRoundTo(2.5, 0), 3.0);
  EXPECT_DOUBLE_EQ(kzRoundTo(-2.5, 0), -3.0);
  EXPECT_DOUBLE_EQ(kzRoundTo(1234.0, -2), 1200.0);
}

TEST(SqrtFast, CloseOverEveryStartRange) {
  EXPECT_EQ(kzSqrtFast(-4), 0.0);
  // Each magnitude band with its own start value and step count.
  for (double x : {4.0, 9.5, 10.0, 50.0, 99.9, 100.0, 550.0, 999.0, 1000.0, 5000.0,
                   9999.0, 10000.0, 50000.0, 99999.0, 100000.0, 1e6}) {
    double r = kzSqrtFast(x);
    EXPECT_NEAR(r, std::sqrt(x), std::sqrt(x) * 0.02) << x;
  }
}
