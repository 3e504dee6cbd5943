/*
 * Checks the integer box functions by applying an operation to small boxes and comparing the
 * coordinates with hand-worked results. Boxes are closed: both edges belong to them, so a box from
 * 0 to 9 counts as 10 units wide when it is scaled or fitted to an aspect. Some tests pass the
 * result of one call on to the next, so the order of those calls matters. The cases centre on
 * swapped corners, 32-bit limits, rounding and zero scales.
 */
#include "geometry/qvbox.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

qvBox Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  qvBox b;
  qvBoxSet(&b, x1, y1, x2, y2);
  return b;
}

void ExpectBox(const qvBox& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  EXPECT_EQ(b.x1, x1);
  EXPECT_EQ(b.y1, y1);
  EXPECT_EQ(b.x2, x2);
  EXPECT_EQ(b.y2, y2);
}

}  // namespace

TEST(Box, SetNormalisesAndCompares) {
  qvBox b = Box(5, 1, 2, 4);
  ExpectBox(b, 2, 1, 5, 4);
  qvBox c;
  qvBoxCopy(&b, &c);
  EXPECT_TRUE(qvBoxEqual(&b, &c));
  c.y2 = 5;
  EXPECT_FALSE(qvBoxEqual(&b, &c));
}

TEST(Box, OverlapIsClosed) {
  struct Case { qvBox a, b; int overlap; } cases[] = {
      {Box(0, 0, 10, 10), Box(10, 0, 20, 10), 1},   // touching edge
      {Box(0, 0, 10, 10), Box(10, 10, 20, 20), 1},  // touching corner
      {Box(0, 0, 10, 10), Box(11, 0, 20, 10), 0},
      {Box(0, 0, 10, 10), Box(2, 2, 3, 3), 1},      // nested
      {Box(0, 0, 10, 10), Box(0, 11, 10, 12), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvBoxOverlap(&c.a, &c.b), c.overlap);
    EXPECT_EQ(qvBoxOverlap(&c.b, &c.a), c.overlap);
  }
  // Ranges 5..9 and 1..5 share just the value 5, which is enough; ending at 4 leaves no common
  // integer.
  EXPECT_TRUE(qvRangeOverlap(5, 9, 1, 5));
  EXPECT_FALSE(qvRangeOverlap(5, 9, 1, 4));
}

TEST(Box, IntersectUnionContainsInside) {
  qvBox a = Box(0, 0, 10, 10), b = Box(5, -5, 15, 5), r;
  EXPECT_TRUE(qvBoxIntersect(&a, &b, &r));
  ExpectBox(r, 5, 0, 10, 5);
  qvBox far = Box(20, 20, 30, 30);
  // The larger low edge is 20 and the smaller high edge is 10, so the raw result runs backwards.
  // The return value, not the stored box, tells an empty intersection from a real one.
  EXPECT_FALSE(qvBoxIntersect(&a, &far, &r));
  ExpectBox(r, 10, 10, 20, 20);  // stored normalised even when empty
  qvBoxUnion(&a, &b, &r);
  ExpectBox(r, 0, -5, 15, 10);
  EXPECT_TRUE(qvBoxContains(10, 0, &a));
  EXPECT_FALSE(qvBoxContains(11, 0, &a));
  qvBox inner = Box(0, 2, 10, 3);
  EXPECT_TRUE(qvBoxInside(&a, &inner));
  EXPECT_FALSE(qvBoxInside(&inner, &a));
}

TEST(Box, ShrinkOffsetNormaliseAndClamp) {
  qvBox b = Box(0, 0, 10, 10);
  qvBoxShrink(&b, 7, 2);
  ExpectBox(b, 3, 2, 7, 8);  // crossed in x, so stored swapped
  qvBoxOffset(&b, -3, 1);
  ExpectBox(b, 0, 3, 4, 9);
  qvBox edge = Box(0, 0, INT32_MAX - 1, 10);
  // The high edge stops at INT32_MAX while the low edge moves the full 5, so clamping narrows the
  // box instead of wrapping to a negative coordinate.
  qvBoxOffset(&edge, 5, 0);
  ExpectBox(edge, 5, 0, INT32_MAX, 10);
}

TEST(Box, GrowAnchoredKeepsTheAnchoredSide) {
  struct Case { int code; int32_t x1, y1, x2, y2; } cases[] = {
      {5, -2, -2, 13, 13},  // centre: odd unit to the high side
      {1, 0, -5, 15, 10},   // left top: x1 and y2 stay
      {3, 0, 0, 15, 15},    // left bottom
      {7, -5, -5, 10, 10},  // right top
      {9, -5, 0, 10, 15},   // right bottom
      {2, 0, -2, 15, 13},
      {0, -2, -2, 13, 13},  // any other code: centre
  };
  // Each row adds 5 units to both axes. With code 5 the low side takes 2 and the high side 3,
  // giving -2 and 13; code 1 puts all 5 on x2 and y1.
  for (const Case& c : cases) {
    qvBox b = Box(0, 0, 10, 10);
    qvBoxGrowAnchored(&b, 5, 5, c.code);
    ExpectBox(b, c.x1, c.y1, c.x2, c.y2);
  }
}

TEST(Box, ScaleFloorsAndRejectsZeroDenominator) {
  qvBox b = Box(-3, 1, 7, 5);
  qvBoxScale(&b, 1, 2);
  ExpectBox(b, -2, 0, 3, 2);  // floor(-1.5) = -2
  qvBoxScale(&b, 5, 0);
  ExpectBox(b, -2, 0, 3, 2);
  qvBox big = Box(-2000000000, 0, 2000000000, 1);
  qvBoxScale(&big, 3, 2);  // products beyond 32 bits; results clamped
  ExpectBox(big, INT32_MIN, 0, INT32_MAX, 1);
}

TEST(Box, ScaleDeltaAndScaleAnchored) {
  // The result is the change in length, not the new length: 10 * 3 / 2 is 15, so 5 is returned.
  EXPECT_EQ(qvScaleDelta(2, 3, 10), 5);
  EXPECT_EQ(qvScaleDelta(3, 2, 10), -3);  // 6.67 + 0.5 truncated to 7
  qvBox b = Box(0, 0, 9, 19);               // 10 by 20 inclusive
  qvBoxScaleAnchored(&b, 1, 2, 2, 1, 3);    // width doubles, height halves
  ExpectBox(b, 0, 0, 19, 9);
}

TEST(Box, FitAspectGrowsTheShortSide) {
  qvBox b = Box(0, 0, 9, 3);  // 10 by 4
  double ex = 0, ey = 0;
  qvBoxFitAspect(&b, 1, 1, &ex, &ey);
  ExpectBox(b, 0, -3, 9, 6);  // height 4 -> 10, odd half to y2
  EXPECT_DOUBLE_EQ(ex, 10);
  EXPECT_DOUBLE_EQ(ey, 9);
  qvBox c = Box(0, 0, 9, 3);
  qvBoxFitAspectAnchored(&c, 1, 1, &ex, &ey, 3);  // bottom stays
  ExpectBox(c, 0, 0, 9, 9);
  qvBox sq = Box(0, 0, 4, 4);
  qvBoxFitAspect(&sq, 1, 1, &ex, &ey);
  ExpectBox(sq, 0, 0, 4, 4);
}

TEST(Box, DistSquaredSaturates) {
  EXPECT_EQ(qvDistSquared(0, 0, 3, 4), 25);
  EXPECT_EQ(qvDistSquared(-3, -4, 0, 0), 25);
  EXPECT_EQ(qvDistSquared(INT32_MIN, 0, INT32_MAX, 0), INT32_MAX);
}

TEST(Box, MapPointRoundsHalfAwayFromZero) {
  qvBox w = Box(0, 0, 10, 10), v = Box(0, 0, 3, 3);
  struct Case { int32_t in, out; } cases[] = {{5, 2}, {-5, -2}, {10, 3}, {0, 0}, {3, 1}, {-3, -1}};
  for (const Case& c : cases) {
    int32_t x = c.in, y = c.in;
    qvMapPoint(&x, &y, &w, &v);
    EXPECT_EQ(x, c.out) << c.in;
    EXPECT_EQ(y, c.out) << c.in;
  }
  // Large coordinates take the wide path and stay exact.
  qvBox bw = Box(-2000000000, 0, 2000000000, 1), bv = Box(0, 0, 1000000, 1);
  int32_t x = 2000000000, y = 0;
  // (2000000000 + 2000000000) * 1000000 / 4000000000 is 1000000; the product needs 52 bits.
  qvMapPoint(&x, &y, &bw, &bv);
  EXPECT_EQ(x, 1000000);
  // A window of zero width counts as one unit wide.
  qvBox zw = Box(4, 4, 4, 4), zv = Box(0, 0, 10, 10);
  x = 5;
  y = 4;
  qvMapPoint(&x, &y, &zw, &zv);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 0);
}

TEST(Box, MapBoxMapsAndNormalises) {
  qvBox w = Box(0, 0, 100, 100), v = Box(0, 0, 10, 20), b = Box(10, 10, 55, 50);
  // The axes scale separately, by 10/100 and 20/100: x 55 gives 5.5, which rounds to 6, while y 50
  // gives exactly 10.
  qvMapBox(&b, &w, &v);
  ExpectBox(b, 1, 2, 6, 10);
}

TEST(Box, ZeroScalesLeaveTheBoxAlone) {
  EXPECT_EQ(qvScaleDelta(0, 3, 10), 0);
  EXPECT_EQ(qvScaleDelta(0, 0, 0), 0);
  qvBox b = {0, 0, 9, 19};
  qvBoxScaleAnchored(&b, 0, 1, 2, 2, 5);  // x cannot scale, y doubles
  EXPECT_EQ(b.x1, 0);
  EXPECT_EQ(b.x2, 9);
  EXPECT_EQ(b.y2 - b.y1 + 1, 40);
  for (auto fit : {0, 1}) {
    qvBox c = {0, 0, 9, 19};
    double ex = -1, ey = -1;
    // The axis with a zero scale reports extent 0, while the other still reports its length over
    // its scale: 20 / 1 for y, or 10 / 2 for x.
    if (fit == 0) qvBoxFitAspect(&c, 0, 1, &ex, &ey);
    else qvBoxFitAspectAnchored(&c, 2, 0, &ex, &ey, 1);
    EXPECT_EQ(c.x1, 0);
    EXPECT_EQ(c.x2, 9);
    EXPECT_EQ(c.y2, 19);
    EXPECT_EQ(fit == 0 ? ex : ey, 0.0);
    EXPECT_EQ(fit == 0 ? ey : ex, fit == 0 ? 20.0 : 5.0);
  }
}
