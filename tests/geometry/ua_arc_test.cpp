#include "geometry/ua_arc_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/xform_internal.h"

namespace {

struct Pts {
  int32_t sx, sy, mx, my, ex, ey;
};

Pts Get(const ua_arc* a) {
  Pts p;
  ua_get3pts(a, &p.sx, &p.sy, &p.mx, &p.my, &p.ex, &p.ey);
  return p;
}

// Twice the signed area of a -> b -> c: positive when counter-clockwise.
int64_t Turn(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

}  // namespace

TEST(Arc, CreateClassifiesAndOrdersTheEnds) {
  struct Case {
    int32_t x1, y1, x2, y2, x3, y3;
    int type;
    double cx, cy;  // stored centre values
    Pts pts;        // start, middle, end
  } cases[] = {
      // Half circle through (1, 1): the ends swap to run counter-clockwise.
      {0, 0, 1, 1, 2, 0, UA_HALF, 64.5, 0.5, {2, 0, 1, 1, 0, 0}},
      // The same through (1, -1) keeps the given order.
      {0, 0, 1, -1, 2, 0, UA_HALF, 64.5, 0.5, {0, 0, 1, -1, 2, 0}},
      // Flat arc: centre (10, -49.5), radius 60 > chord 20.
      {0, 0, 10, 1, 20, 0, UA_MINOR_FLAT, 640.5, -3168.5, {20, 0, 10, 1, 0, 0}},
      // Quarter circle: radius 100 <= chord 200.
      {100, 0, 60, 80, 0, 100, UA_MINOR, 0.5, 0.5, {100, 0, 60, 80, 0, 100}},
      // Three quarters through (-100, 0): more than half, radius <= chord.
      {100, 0, -100, 0, 0, -100, UA_MAJOR, 0.5, 0.5, {100, 0, -100, 0, 0, -100}},
      // Most of a circle with a short chord: radius > chord.
      {10, 1, -10, 0, 10, -1, UA_MAJOR_WIDE, 2.1, 0.5,  // centre (0.025, 0)
       {10, 1, -10, 0, 10, -1}},
      // Full circle: centre at the midpoint of P1 and P2, no half-unit term.
      {5, 0, -5, 0, 5, 0, UA_HALF, 0, 0, {5, 0, -5, 0, 5, 0}},
  };
  for (const Case& c : cases) {
    ua_arc* a = ua_create(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
    EXPECT_EQ(a->type, c.type) << c.x2 << "," << c.y2;
    EXPECT_DOUBLE_EQ(a->cx, c.cx) << c.x2 << "," << c.y2;
    EXPECT_DOUBLE_EQ(a->cy, c.cy) << c.x2 << "," << c.y2;
    Pts p = Get(a);
    EXPECT_EQ(p.sx, c.pts.sx);
    EXPECT_EQ(p.sy, c.pts.sy);
    EXPECT_EQ(p.mx, c.pts.mx);
    EXPECT_EQ(p.my, c.pts.my);
    EXPECT_EQ(p.ex, c.pts.ex);
    EXPECT_EQ(p.ey, c.pts.ey);
    EXPECT_FALSE(ua_is_degenerate(a));
    ua_free(a);
  }
  ua_arc* flat = ua_create(0, 0, 10, 1, 20, 0);
  EXPECT_EQ(flat->radius, 60);
  EXPECT_EQ(flat->path_length, 22);
  ua_free(flat);
}

TEST(Arc, DegenerateArcsKeepTheGivenOrderAndZeroFields) {
  struct Case { int32_t x1, y1, x2, y2, x3, y3; } cases[] = {
      {0, 0, 5, 5, 10, 10},   // collinear
      {3, 3, 3, 3, 9, 0},     // middle equals first
      {3, 3, 9, 0, 9, 0},     // middle equals last
      {4, 4, 4, 4, 4, 4},     // all the same
      // Centre 349512000 or more away.
      {0, 0, 1000000000, 1, 2000000000, 0},
  };
  for (const Case& c : cases) {
    ua_arc* a = ua_create(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
    EXPECT_TRUE(ua_is_degenerate(a));
    Pts p = Get(a);
    EXPECT_EQ(p.sx, c.x1);
    EXPECT_EQ(p.sy, c.y1);
    EXPECT_EQ(p.mx, c.x2);
    EXPECT_EQ(p.ex, c.x3);
    EXPECT_EQ(p.ey, c.y3);
    EXPECT_EQ(a->cx, 0);
    EXPECT_EQ(a->cy, 0);
    EXPECT_EQ(a->radius, 0);
    EXPECT_EQ(a->path_length, 0);
    ua_free(a);
  }
  // Recomputing a good arc into a degenerate one clears what no longer holds.
  ua_arc* a = ua_create(0, 0, 1, 1, 2, 0);
  ua_recreate(a, 0, 0, 1, 1, 2, 2);
  EXPECT_EQ(a->type, UA_DEGENERATE);
  EXPECT_EQ(a->cx, 0);
  ua_free(a);
}

TEST(Arc, LargeCoordinatesGiveTheRightCentre) {
  // Centre (3e8, -3e8), radius 1e6: the centre formula's products pass 2^63.
  const int32_t cx = 300000000, cy = -300000000, r = 1000000;
  ua_arc* a = ua_create(cx + r, cy, cx, cy + r, cx - r, cy);
  EXPECT_EQ(a->type, UA_HALF);
  EXPECT_DOUBLE_EQ(a->cx, 64.0 * cx + 0.5);
  EXPECT_DOUBLE_EQ(a->cy, 64.0 * cy - 0.5);
  EXPECT_EQ(a->radius, r);
  Pts p = Get(a);
  EXPECT_EQ(p.sx, cx + r);  // through the top: runs from the right end
  EXPECT_EQ(p.ex, cx - r);
  ua_free(a);
  // Points near the extremes of the range: the side tests stay exact.
  a = ua_create(INT32_MAX, INT32_MIN, INT32_MAX - 2, INT32_MIN + 2, INT32_MAX - 4, INT32_MIN);
  EXPECT_TRUE(ua_is_degenerate(a));  // centre far beyond the limit
  EXPECT_EQ(Get(a).sx, INT32_MAX);
  ua_free(a);
  // A path longer than twice the limit is degenerate even with a centre.
  a = ua_create(200000000, 0, 0, 200000000, -200000000, 0);
  EXPECT_TRUE(ua_is_degenerate(a));
  ua_free(a);
}

TEST(Arc, TransformKeepsCounterClockwiseOrder) {
  ua_arc* a = ua_create(0, 0, 1, -1, 2, 0);  // start (0, 0), end (2, 0)
  ua_transform(a, &t_std_orient[4]);          // mirror: negates x
  Pts p = Get(a);
  EXPECT_EQ(p.sx, -2);
  EXPECT_EQ(p.sy, 0);
  EXPECT_EQ(p.mx, -1);
  EXPECT_EQ(p.my, -1);
  EXPECT_EQ(p.ex, 0);
  EXPECT_EQ(p.ey, 0);
  EXPECT_EQ(a->type, UA_HALF);
  Xform* move = t_new_placement(100, 200, 90, 0, 1.0);
  ua_transform(a, move);  // rotation keeps the order: (-2, 0) -> (100, 198)
  p = Get(a);
  EXPECT_EQ(p.sx, 100);
  EXPECT_EQ(p.sy, 198);
  EXPECT_EQ(p.ex, 100);
  EXPECT_EQ(p.ey, 200);
  t_release(move);
  ua_arc* copy = ua_copy(a);
  EXPECT_EQ(copy->cx, a->cx);
  EXPECT_EQ(copy->type, a->type);
  EXPECT_EQ(copy->start_y, a->start_y);
  ua_free(copy);
  ua_free(a);
}

TEST(Arc, BoundingBoxByType) {
  struct Case {
    int32_t x1, y1, x2, y2, x3, y3;
    qvBox box;
  } cases[] = {
      {100, 0, -100, 0, 0, -100, {-100, -100, 100, 100}},  // type 3: circle box
      {100, 0, 60, 80, 0, 100, {-50, -50, 150, 150}},      // type 5: widened ends
      {0, 0, 10, 1, 20, 0, {0, 0, 20, 1}},                 // type 6: the three points
      {0, 0, 5, 5, 10, 10, {0, 0, 10, 10}},                // type 7
  };
  for (const Case& c : cases) {
    ua_arc* a = ua_create(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
    qvBox b;
    ua_bbox(a, &b);
    EXPECT_TRUE(qvBoxEqual(&b, &c.box)) << b.x1 << " " << b.y1 << " " << b.x2 << " " << b.y2;
    ua_free(a);
  }
}

TEST(Arc, AnglesDistanceAndPointsFromAngles) {
  ua_arc* a = ua_create(100, 0, 60, 80, 0, 100);  // quarter, 0 to 90 degrees
  int cx, cy, r, a0, a1;
  ua_get_angles(a, &cx, &cy, &r, &a0, &a1);
  EXPECT_EQ(cx, 0);
  EXPECT_EQ(cy, 0);
  EXPECT_EQ(r, 100);
  EXPECT_EQ(a0, 0);
  EXPECT_EQ(a1, 90);
  EXPECT_EQ(ua_distance(a, 110, 20), 12);     // within the sweep: off the radius
  EXPECT_EQ(ua_distance(a, 0, 0), 100);
  EXPECT_EQ(ua_distance(a, 100, -30), 30);    // beyond: distance to the nearer end
  EXPECT_EQ(ua_distance(a, -30, 100), 30);
  ua_free(a);

  ua_arc* b = ua_create(0, -100, -100, 0, 0, 100);  // 270 back round to 90
  ua_get_angles(b, &cx, &cy, &r, &a0, &a1);
  EXPECT_EQ(a0, 90);
  EXPECT_EQ(a1, 270);
  ua_free(b);

  int32_t x, y;
  ua_point_at_angle(10, 20, 100, 60, &x, &y);
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 107);  // 86.60 rounded
  int32_t sx, sy, mx, my, ex, ey;
  ua_points_from_angles(0, 0, 100, 270, 90, &sx, &sy, &mx, &my, &ex, &ey);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, -100);
  EXPECT_EQ(mx, 100);  // middle at 360: the sweep goes through 0 degrees
  EXPECT_EQ(my, 0);
  EXPECT_EQ(ex, 0);
  EXPECT_EQ(ey, 100);
}

namespace {

std::vector<std::pair<int32_t, int32_t>> Polyline(const ua_arc* a, const qvBox* w = nullptr,
                                                  const qvBox* v = nullptr) {
  int32_t* buf = nullptr;
  int n = ua_polyline(a, w, v, nullptr, &buf);
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int i = 0; i < n; ++i) out.emplace_back(buf[2 * i], buf[2 * i + 1]);
  return out;
}

}  // namespace

TEST(Arc, FlatteningFollowsTheCircleCounterClockwise) {
  struct Case {
    int32_t x1, y1, x2, y2, x3, y3;
    int min_points, max_points;
  } cases[] = {
      {1000, 0, -1000, 0, 1000, 0, 25, 45},     // full circle, 12-degree steps
      {1000, 0, 600, 800, 0, 1000, 8, 14},      // quarter, 9-degree steps
      {1000, 0, -1000, 0, 0, -1000, 10, 20},    // three quarters, 20-degree steps
  };
  for (const Case& c : cases) {
    ua_arc* a = ua_create(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
    auto pts = Polyline(a);
    ASSERT_GE(pts.size(), static_cast<size_t>(c.min_points)) << c.x2;
    EXPECT_LE(pts.size(), static_cast<size_t>(c.max_points)) << c.x2;
    EXPECT_EQ(pts.front(), std::make_pair(static_cast<int32_t>(a->start_x),
                                          static_cast<int32_t>(a->start_y)));
    EXPECT_EQ(pts.back(), std::make_pair(static_cast<int32_t>(a->end_x),
                                         static_cast<int32_t>(a->end_y)));
    for (size_t i = 0; i < pts.size(); ++i) {
      double d = std::hypot(pts[i].first, pts[i].second);
      EXPECT_NEAR(d, 1000, 6) << i;
      if (i >= 2) {
        EXPECT_GE(Turn(pts[i - 2].first, pts[i - 2].second, pts[i - 1].first,
                       pts[i - 1].second, pts[i].first, pts[i].second),
                  0)
            << i;
      }
    }
    // The segments chain the same points.
    std::vector<std::pair<int32_t, int32_t>> seg;
    ua_segments(
        a, nullptr, nullptr,
        [](void* u, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
          auto* s = static_cast<std::vector<std::pair<int32_t, int32_t>>*>(u);
          if (s->empty()) s->emplace_back(x1, y1);
          EXPECT_EQ(s->back(), std::make_pair(x1, y1));
          s->emplace_back(x2, y2);
        },
        &seg);
    EXPECT_EQ(seg, pts);
    ua_free(a);
  }
}

TEST(Arc, FlatteningCullsScalesAndFallsBack) {
  ua_arc* a = ua_create(1000, 0, 600, 800, 0, 1000);
  qvBox far = {5000, 5000, 6000, 6000}, view = {0, 0, 100, 100};
  EXPECT_TRUE(Polyline(a, &far, &view).empty());
  int calls = 0;
  ua_segments(
      a, &far, &view, [](void* u, int32_t, int32_t, int32_t, int32_t) { ++*static_cast<int*>(u); },
      &calls);
  EXPECT_EQ(calls, 0);

  // Large on the viewport: flattened and mapped (window 0..2000 -> 0..200).
  qvBox win = {0, 0, 2000, 2000}, big = {0, 0, 200, 200};
  auto pts = Polyline(a, &win, &big);
  EXPECT_GT(pts.size(), 3u);
  EXPECT_EQ(pts.front(), std::make_pair(100, 0));
  EXPECT_EQ(pts.back(), std::make_pair(0, 100));

  // Tiny on the viewport: the polyline keeps the three points, mapped.
  qvBox tiny = {0, 0, 1, 1};
  pts = Polyline(a, &win, &tiny);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1], std::make_pair(0, 0));  // (600, 800) -> (0.3, 0.4) -> 0
  ua_free(a);

  // Degenerate arcs are the two pieces through the middle point.
  ua_arc* d = ua_create(0, 0, 5, 5, 10, 0 + 10);
  std::vector<int32_t> got;
  ua_segments(
      d, nullptr, nullptr,
      [](void* u, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        auto* g = static_cast<std::vector<int32_t>*>(u);
        g->insert(g->end(), {x1, y1, x2, y2});
      },
      &got);
  EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 5, 5, 5, 5, 10, 10}));
  EXPECT_EQ(Polyline(d).size(), 3u);
  ua_free(d);
}
