/*
 * Checks line coefficients, point distance, region codes and clipping against hand-worked
 * geometry. The first two read a segment from a point linked to its successor, which Line
 * supplies, while the others take plain coordinates. Clipping edits the endpoints in place and
 * returns zero when part of the segment is visible.
 */
#include "geometry/qvline_internal.h"

#include <gtest/gtest.h>

namespace {

struct Line {
  point p, q;
  Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
      : p{&q, x1, y1}, q{nullptr, x2, y2} {}
};

}  // namespace

TEST(Line, Equation) {
  Line l(0, 0, 10, 0);
  double a, b, c;
  EXPECT_EQ(q_line_equation(&l.p, &a, &b, &c), 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(c, 0);
  Line d(1, 2, 4, 6);
  q_line_equation(&d.p, &a, &b, &c);
  EXPECT_DOUBLE_EQ(a * 1 + b * 2 + c, 0);
  EXPECT_DOUBLE_EQ(a * 4 + b * 6 + c, 0);
}

TEST(Line, DistanceAndFootFlag) {
  struct Case {
    Line line;
    int32_t x, y;
    double dist;
    int within;
  } cases[] = {
      {{0, 0, 10, 0}, 5, 3, 3, 1},
      {{0, 0, 10, 0}, 15, 3, 3, 0},   // distance to the infinite line
      {{0, 0, 0, 10}, 4, 5, 4, 1},    // vertical: a != 0
      {{0, 0, 0, 10}, 4, -1, 4, 0},
      {{0, 0, 10, 10}, 0, 10, 7.0710678118654755, 1},
      {{3, 4, 3, 4}, 0, 0, 5, 1},     // zero length: distance to the point
  };
  for (Case& c : cases) {
    // Relinks p to the q of this very array element, because an implicit copy of a Line would keep
    // p.next aimed at the source's q.
    c.line.p.next = &c.line.q;
    // -1 is neither expected flag value, so a call that leaves the flag unwritten fails the check.
    int within = -1;
    EXPECT_NEAR(q_line_distance(&c.line.p, c.x, c.y, &within), c.dist, 1e-9);
    EXPECT_EQ(within, c.within);
  }
}

TEST(Line, Outcodes) {
  EXPECT_EQ(q_outcode(5, 5, 0, 10, 0, 10), 0);
  EXPECT_EQ(q_outcode(5, 11, 0, 10, 0, 10), 1);
  EXPECT_EQ(q_outcode(5, -1, 0, 10, 0, 10), 2);
  EXPECT_EQ(q_outcode(11, 5, 0, 10, 0, 10), 4);
  // x below 0 sets 8 and y above 10 sets 1, and the two combine to 9.
  EXPECT_EQ(q_outcode(-1, 11, 0, 10, 0, 10), 9);
  EXPECT_EQ(q_outcode(10, 10, 0, 10, 0, 10), 0);  // border is inside
  EXPECT_TRUE(q_outcode_above(9));
  EXPECT_FALSE(q_outcode_below(9));
  EXPECT_FALSE(q_outcode_right(9));
  EXPECT_TRUE(q_outcode_left(9));
}

TEST(Line, Clip) {
  struct Case {
    int32_t x1, y1, x2, y2;  // segment
    int32_t xmax, ymax;      // rectangle [0, xmax] x [0, ymax]
    bool visible;
    int32_t rx1, ry1, rx2, ry2;
  } cases[] = {
      {-10, 5, 10, 5, 20, 10, true, 0, 5, 10, 5},
      {-10, -5, -1, -1, 20, 10, false, -10, -5, -1, -1},  // rejected, ends kept
      {2, 2, 8, 8, 10, 10, true, 2, 2, 8, 8},
      {-10, -10, 30, 30, 10, 10, true, 0, 0, 10, 10},     // through two corners
      {5, -5, 5, 15, 10, 10, true, 5, 0, 5, 10},          // vertical
      {-5, 12, 12, -5, 10, 10, true, 0, 7, 7, 0},         // across a corner
      {-2000000000, 5, 2000000000, 6, 10, 10, true, 0, 5, 10, 5},  // wide products
  };
  for (const Case& c : cases) {
    // Clipping overwrites its arguments, so it gets copies. In the corner row x + y stays 7, so x
    // = 0 gives y = 7 and y = 0 gives x = 7.
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    int code = q_clip_line(&x1, &y1, &x2, &y2, 0, c.xmax, 0, c.ymax);
    EXPECT_EQ(code == 0, c.visible) << c.x1 << "," << c.y1;
    EXPECT_EQ(x1, c.rx1);
    EXPECT_EQ(y1, c.ry1);
    EXPECT_EQ(x2, c.rx2);
    EXPECT_EQ(y2, c.ry2);
  }
}
