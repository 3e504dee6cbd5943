// Three-point arcs: centre, orientation of the ends and shape class.
// Invariants: start -> end runs counter-clockwise (y up) through the middle
// point; products of coordinates are formed in 128-bit integers, so any
// 32-bit input gives the exact centre; a type 7 arc without centre carries
// zero centre and measures.
#include "geometry/ua_arc_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/qvmath.h"
#include "geometry/xform_internal.h"
#include "runtime/kzmem.h"

namespace {

// Turns three points into an arc record and answers geometric questions from it. ua_recreate finds
// the centre, orders the ends and picks the class; ua_create and ua_transform both go through it,
// so the derived fields follow the points. The centre is stored multiplied by 64 and read in whole
// units through ua_centre_unit. ua_get_angles supplies the polar form ua_distance works on, and
// ua_points_from_angles goes from angles back to three points.
constexpr double kLimit = 349512000.0;
constexpr int64_t kLimitInt = 349512000;

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

int Sign(__int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The stored (64 x) centre value in 1/64 units, half away from zero.
double Stored(double c) { return c * 64 + (c < 0 ? -0.5 : 0.5); }

// Centre of the circle through three points, as stored values. False when
// there is none: a repeated middle point, collinear points, or too far away.
bool ua_centre(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3,
               double* cx, double* cy) {
  if ((x2 == x1 && y2 == y1) || (x2 == x3 && y2 == y3)) return false;
  // Each pair of neighbouring points gives the equation of its perpendicular bisector, and
  // Cramer's rule solves the two. For (0,0), (10,10), (20,0): s1 = s2 = 200 and det = -400, so ux
  // = -4000 / -400 = 10 and uy = 0.
  int64_t dx1 = x2 - x1, dy1 = y2 - y1, dx2 = x3 - x2, dy2 = y3 - y2;
  __int128 s1 = static_cast<__int128>(x1 + x2) * dx1 + static_cast<__int128>(y1 + y2) * dy1;
  __int128 s2 = static_cast<__int128>(x2 + x3) * dx2 + static_cast<__int128>(y2 + y3) * dy2;
  __int128 det = 2 * (static_cast<__int128>(dx1) * dy2 - static_cast<__int128>(dx2) * dy1);
  if (det == 0) {
    // Meeting ends give opposite differences, so det is 0 for them too; only with distinct ends
    // does 0 mean collinear points. This branch returns before the kLimit test and adds no 0.5.
    if (x1 != x3 || y1 != y3) return false;
    // Full circle: the middle point lies opposite the meeting ends.
    *cx = static_cast<double>((x1 + x2) * 32);
    *cy = static_cast<double>((y1 + y2) * 32);
    return true;
  }
  double ux = static_cast<double>(s1 * dy2 - s2 * dy1) / static_cast<double>(det);
  double uy = static_cast<double>(s2 * dx1 - s1 * dx2) / static_cast<double>(det);
  if (!(std::fabs(ux) < kLimit && std::fabs(uy) < kLimit)) return false;
  *cx = Stored(ux);
  *cy = Stored(uy);
  return true;
}

}  // namespace

// Centre 2.5 is stored as 160.5 and gives 192.5 / 64 = 3.007, so 3; -2.5 gives -3 in the same way.
int64_t ua_centre_unit(double stored) {
  return static_cast<int64_t>(stored >= 0 ? (stored + 32) / 64 : (stored - 32) / 64);
}

ua_arc* ua_create(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  ua_arc* arc = static_cast<ua_arc*>(kzMemAlloc(sizeof(ua_arc), "arc"));
  std::memset(arc, 0, sizeof(ua_arc));
  ua_recreate(arc, x1, y1, x2, y2, x3, y3);
  return arc;
}

void ua_recreate(ua_arc* arc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                 int32_t y3) {
  arc->mid_x = x2;
  arc->mid_y = y2;
  double cx, cy;
  if (!ua_centre(x1, y1, x2, y2, x3, y3, &cx, &cy)) {
    arc->start_x = x1;
    arc->start_y = y1;
    arc->end_x = x3;
    arc->end_y = y3;
    arc->type = UA_DEGENERATE;
    arc->cx = arc->cy = 0;
    arc->path_length = arc->radius = 0;
    return;
  }
  arc->cx = cx;
  arc->cy = cy;

  // Side of the middle point against the chord P1 -> P3.
  int64_t a = int64_t{y3} - y1, b = int64_t{x1} - x3;
  __int128 c = -(static_cast<__int128>(x1) * a + static_cast<__int128>(y1) * b);
  // For (10,0), (0,10), (-10,0): b = 20, a = c = 0 and the value is 200, so P1 is the start. A
  // middle at (0,-10) gives -200 and the ends swap. It is 0 only for a full circle, whose ends are
  // equal anyway.
  int side = Sign(static_cast<__int128>(a) * x2 + static_cast<__int128>(b) * y2 + c);
  if (side > 0) {
    arc->start_x = x1;
    arc->start_y = y1;
    arc->end_x = x3;
    arc->end_y = y3;
  } else {
    arc->start_x = x3;
    arc->start_y = y3;
    arc->end_x = x1;
    arc->end_y = y1;
  }

  int64_t cxu = ua_centre_unit(cx), cyu = ua_centre_unit(cy);
  int64_t chord = Abs(a) + Abs(b);
  arc->radius = Abs(x1 - cxu) + Abs(y1 - cyu);
  arc->path_length = Abs(int64_t{x1} - x2) + Abs(int64_t{x2} - x3) + Abs(int64_t{y1} - y2) +
                     Abs(int64_t{y2} - y3);

  if (arc->path_length > 2 * kLimitInt || Abs(arc->start_x - cxu) > kLimitInt ||
      Abs(arc->start_y - cyu) > kLimitInt || Abs(arc->end_x - cxu) > kLimitInt ||
      Abs(arc->end_y - cyu) > kLimitInt) {
    arc->type = UA_DEGENERATE;
    return;
  }
  // A centre on the middle point's side of the chord means more than half a circle. Ends (10,0)
  // and (-10,0) with middle (0,20) have centre (0,7.5), rounded to (0,8): s equals side, radius is
  // 10 + 8 = 18 and chord is 20, so UA_MAJOR. Because the rounded centre is tested, one very close
  // to the chord can count as UA_HALF.
  int s = Sign(static_cast<__int128>(a) * cxu + static_cast<__int128>(b) * cyu + c);
  bool wide = arc->radius > chord;
  if (s == 0) {
    arc->type = UA_HALF;
  } else if (s == side) {
    arc->type = wide ? UA_MAJOR_WIDE : UA_MAJOR;
  } else {
    arc->type = wide ? UA_MINOR_FLAT : UA_MINOR;
  }
}

void ua_get3pts(const ua_arc* arc, int32_t* sx, int32_t* sy, int32_t* mx, int32_t* my,
                int32_t* ex, int32_t* ey) {
  *sx = static_cast<int32_t>(arc->start_x);
  *sy = static_cast<int32_t>(arc->start_y);
  *mx = static_cast<int32_t>(arc->mid_x);
  *my = static_cast<int32_t>(arc->mid_y);
  *ex = static_cast<int32_t>(arc->end_x);
  *ey = static_cast<int32_t>(arc->end_y);
}

ua_arc* ua_copy(const ua_arc* arc) {
  ua_arc* copy = static_cast<ua_arc*>(kzMemAlloc(sizeof(ua_arc), "arc"));
  *copy = *arc;
  return copy;
}

void ua_free(ua_arc* arc) { kzMemFree(arc); }

int ua_is_degenerate(const ua_arc* arc) { return arc->type == UA_DEGENERATE; }

void ua_transform(ua_arc* arc, const Xform* t) {
  int64_t sx = arc->start_x, sy = arc->start_y, ex = arc->end_x, ey = arc->end_y;
  int64_t mx = arc->mid_x, my = arc->mid_y;
  t_map_point64(t, &sx, &sy);
  t_map_point64(t, &ex, &ey);
  t_map_point64(t, &mx, &my);
  // The translation path of t_map_point64 adds in 64 bits and can leave the 32-bit range, so the
  // values are saturated before they become 32-bit arguments.
  ua_recreate(arc, Clamp32(sx), Clamp32(sy), Clamp32(mx), Clamp32(my), Clamp32(ex),
              Clamp32(ey));
}

void ua_bbox(const ua_arc* arc, qvBox* box) {
  int64_t x1, y1, x2, y2;
  switch (arc->type) {
    case UA_MAJOR_WIDE:
    case UA_MAJOR:
    case UA_HALF: {
      int64_t cx = ua_centre_unit(arc->cx), cy = ua_centre_unit(arc->cy);
      // radius is a Manhattan distance: a start at (3,4) from the centre gives 7, not 5, so the
      // box can be larger than the circle.
      x1 = cx - arc->radius;
      y1 = cy - arc->radius;
      x2 = cx + arc->radius;
      y2 = cy + arc->radius;
      break;
    }
    case UA_MINOR: {
      // An arc of at most half a circle rises above its chord by no more than half the chord's
      // length, so each axis is widened by half the other's extent. Both sides are widened, as the
      // middle point is not consulted: ends (10,0) and (-10,0) give y from -10 to 10.
      int64_t wx = Abs(arc->start_y - arc->end_y) / 2, wy = Abs(arc->start_x - arc->end_x) / 2;
      x1 = std::min(arc->start_x, arc->end_x) - wx;
      x2 = std::max(arc->start_x, arc->end_x) + wx;
      y1 = std::min(arc->start_y, arc->end_y) - wy;
      y2 = std::max(arc->start_y, arc->end_y) + wy;
      break;
    }
    default:
      x1 = std::min({arc->start_x, arc->mid_x, arc->end_x});
      x2 = std::max({arc->start_x, arc->mid_x, arc->end_x});
      y1 = std::min({arc->start_y, arc->mid_y, arc->end_y});
      y2 = std::max({arc->start_y, arc->mid_y, arc->end_y});
      break;
  }
  // A full circle's centre is not held to kLimit, so its box can pass the 32-bit range and is cut
  // there.
  qvBoxSet(box, Clamp32(x1), Clamp32(y1), Clamp32(x2), Clamp32(y2));
}

void ua_centre_units(const ua_arc* arc, double* x, double* y) {
  *x = arc->cx / 64;
  *y = arc->cy / 64;
}

namespace {

// Angle of (dx, dy) in whole degrees, rounded half to even, in 0..359.
int AngleOf(double dx, double dy) {
  int64_t a = kzRoundEven(std::atan2(dy, dx) * 57.29577950560105);
  while (a < 0) a += 360;
  return static_cast<int>(a % 360);
}

int RoundedInt(double v) {
  int64_t r = kzRoundEven(v);
  return r > INT32_MAX ? INT32_MAX : (r < INT32_MIN ? INT32_MIN : static_cast<int>(r));
}

}  // namespace

// The radius is the straight distance from the start to the rounded centre, not the Manhattan
// value in arc->radius.
void ua_get_angles(const ua_arc* arc, int* cx, int* cy, int* radius, int* start, int* end) {
  int64_t ux = ua_centre_unit(arc->cx), uy = ua_centre_unit(arc->cy);
  double sdx = static_cast<double>(arc->start_x - ux), sdy = static_cast<double>(arc->start_y - uy);
  *cx = static_cast<int>(ux);
  *cy = static_cast<int>(uy);
  *radius = RoundedInt(std::hypot(sdx, sdy));
  *start = AngleOf(sdx, sdy);
  *end = AngleOf(static_cast<double>(arc->end_x - ux), static_cast<double>(arc->end_y - uy));
}

int ua_distance(const ua_arc* arc, int32_t x, int32_t y) {
  int cx, cy, r, a0, a1;
  // The end and the point's angle are lifted past the start so that a sweep through 0 compares as
  // one range: start 350, end 20 becomes 380, and a point at 10 becomes 370, inside.
  ua_get_angles(arc, &cx, &cy, &r, &a0, &a1);
  while (a1 < a0) a1 += 360;
  double dx = static_cast<double>(x) - cx, dy = static_cast<double>(y) - cy;
  int d = AngleOf(dx, dy);
  while (d < a0) d += 360;
  if (d > a1) {
    double sx = static_cast<double>(x - arc->start_x), sy = static_cast<double>(y - arc->start_y);
    double ex = static_cast<double>(x - arc->end_x), ey = static_cast<double>(y - arc->end_y);
    return RoundedInt(std::sqrt(std::min(sx * sx + sy * sy, ex * ex + ey * ey)));
  }
  // Within the sweep only the distance along the ray counts: radius 10 and a point 4 from the
  // centre give 6.
  int64_t off = kzRoundEven(std::hypot(dx, dy)) - r;
  return RoundedInt(static_cast<double>(off < 0 ? -off : off));
}

void ua_point_at_angle(int cx, int cy, int radius, int degrees, int32_t* x, int32_t* y) {
  *x = RoundedInt(cx + static_cast<double>(radius) * kzCosDeg(degrees));
  *y = RoundedInt(cy + static_cast<double>(radius) * kzSinDeg(degrees));
}

void ua_points_from_angles(int cx, int cy, int radius, int start, int end, int32_t* sx,
                           int32_t* sy, int32_t* mx, int32_t* my, int32_t* ex, int32_t* ey) {
  int64_t a1 = end;
  // Adds the fewest whole turns that bring the end up to the start, so the middle falls inside the
  // sweep: 350 to 20 gives 380 and middle 365, placed at 5. An end equal to the start yields three
  // equal points, which have no centre; start + 360 describes a full circle.
  if (a1 < start) a1 += ((int64_t{start} - a1 + 359) / 360) * 360;
  int64_t mid = (int64_t{start} + a1) / 2;
  ua_point_at_angle(cx, cy, radius, start, sx, sy);
  ua_point_at_angle(cx, cy, radius, static_cast<int>(mid % 360), mx, my);
  ua_point_at_angle(cx, cy, radius, static_cast<int>(a1 % 360), ex, ey);
}
