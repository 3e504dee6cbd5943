// Integer boxes.
// Invariant: every operation that stores a box stores it normalised; sums,
// products and differences are formed in 64 bits (or wider) and clamped to
// the 32-bit range when stored, so no input can overflow.
#include "geometry/qvbox.h"

#include <algorithm>
#include <cmath>

namespace {

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Products of two 33-bit differences can pass 64 bits, so this overload tests the full 128-bit
// value; narrowing to int64_t first could wrap before the limits are checked.
int32_t Clamp32(__int128 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Clamps before it sorts, so callers may pass coordinates that are out of range or in the wrong
// order.
void SetWide(qvBox* box, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  qvBoxSet(box, Clamp32(x1), Clamp32(y1), Clamp32(x2), Clamp32(y2));
}

// Floor division of 128-bit values (den != 0).
__int128 FloorDiv(__int128 num, __int128 den) {
  // C++ division truncates toward zero. When a remainder is left and the signs differ, one step
  // down gives the floor: -7 / 2 yields -3, then -4.
  __int128 q = num / den;
  if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
  return q;
}

// One coordinate through the window-to-viewport mapping: w1..w2 onto v1..v2.
int32_t MapCoord(int32_t c, int32_t w1, int32_t w2, int32_t v1, int32_t v2) {
  int64_t w = static_cast<int64_t>(w2) - w1;
  // A window of zero width would divide by zero; with 1 instead, a coordinate equal to w1 still
  // maps to v1.
  if (w == 0) w = 1;
  int64_t g = static_cast<int64_t>(c) - w1;
  int64_t half = (w < 0 ? -w : w) / 2;
  // The division below truncates, so half the divisor is added on the side of g. With w = 4 and n
  // = 10, g = 1 gives 12 / 4 = 3 and g = -1 gives -12 / 4 = -3, both from a magnitude of 2.5.
  if (g < 0) half = -half;
  int64_t n = static_cast<int64_t>(v2) - v1;
  __int128 q = (static_cast<__int128>(g) * n + half) / w;
  return Clamp32(static_cast<__int128>(v1) + q);
}

// Rounds by adding 0.5 and truncating, as the resize helpers do.
int64_t RoundHalfUp(double v) {
  if (std::isnan(v)) return 0;
  v += 0.5;
  // Converting a double outside the 64-bit range is undefined. Stopping at half the range also
  // leaves callers room to subtract a length and add coordinates without overflow.
  if (v >= 9.2e18) return INT64_MAX / 2;
  if (v <= -9.2e18) return INT64_MIN / 2;
  return static_cast<int64_t>(v);
}

// round(n / from * to) - n: the growth that scales a length n by to / from.
// A zero (or non-finite) ratio cannot scale: no growth.
int64_t Growth(int64_t n, double from, double to) {
  double scaled = static_cast<double>(n) / from * to;
  // The quotient above may be infinite or NaN; it is dropped here before any conversion to an
  // integer.
  if (from == 0 || !std::isfinite(scaled)) return 0;
  return RoundHalfUp(scaled) - n;
}

// Growth of the box by (hx, hy) keeping the anchored side; 64-bit deltas.
void GrowAnchored(qvBox* box, int64_t hx, int64_t hy, int anchor) {
  int64_t x1 = box->x1, y1 = box->y1, x2 = box->x2, y2 = box->y2;
  switch (anchor) {
    case 1: case 4: case 7: y1 -= hy; break;
    case 3: case 6: case 9: y2 += hy; break;
    // Halving an odd growth loses a unit, so the upper side takes the remainder: hy = 5 moves y1
    // by 2 and y2 by 3.
    default: y1 -= hy / 2; y2 += hy - hy / 2; break;
  }
  switch (anchor) {
    case 1: case 2: case 3: x2 += hx; break;
    case 7: case 8: case 9: x1 -= hx; break;
    default: x1 -= hx / 2; x2 += hx - hx / 2; break;
  }
  SetWide(box, x1, y1, x2, y2);
}

// Growth that equalises the extents (shared by the two fit functions).
void FitAspect(qvBox* box, double sx, double sy, double* ex, double* ey, int anchor,
               bool anchored) {
  // The border belongs to the box, so 0..9 has length 10.
  int64_t w = static_cast<int64_t>(box->x2) - box->x1 + 1;
  int64_t h = static_cast<int64_t>(box->y2) - box->y1 + 1;
  // A zero or non-finite unit has no extent to compare: the box stays, and
  // that extent reads 0.
  bool usable = sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy);
  double fx = sx != 0 && std::isfinite(sx) ? w / sx : 0;
  double fy = sy != 0 && std::isfinite(sy) ? h / sy : 0;
  // Only the side with the smaller extent grows, and equal extents change nothing. With both units
  // 1, a box 0..19 by 0..9 has fx 20 and fy 10, so t is 20 and a centred fit makes y -5..14.
  if (usable && fy < fx) {
    int64_t t = RoundHalfUp(sy * fx);
    if (anchored) {
      GrowAnchored(box, 0, t - h, anchor);
    } else {
      SetWide(box, box->x1, box->y1 - (t - h) / 2, box->x2, box->y2 + (t - h + 1) / 2);
    }
    fy = (static_cast<int64_t>(box->y2) - box->y1) / sy;
  } else if (usable && fx < fy) {
    int64_t t = RoundHalfUp(sx * fy);
    if (anchored) {
      GrowAnchored(box, t - w, 0, anchor);
    } else {
      SetWide(box, box->x1 - (t - w) / 2, box->y1, box->x2 + (t - w + 1) / 2, box->y2);
    }
    fx = (static_cast<int64_t>(box->x2) - box->x1) / sx;
  }
  // Either output pointer may be null.
  if (ex) *ex = fx;
  if (ey) *ey = fy;
}

}  // namespace

qvBox* qvBoxSet(qvBox* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  box->x1 = std::min(x1, x2);
  box->x2 = std::max(x1, x2);
  box->y1 = std::min(y1, y2);
  box->y2 = std::max(y1, y2);
  return box;
}

void qvBoxCopy(const qvBox* source, qvBox* target) { *target = *source; }

int qvBoxEqual(const qvBox* a, const qvBox* b) {
  return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}

int qvRangeOverlap(int32_t a, int32_t b, int32_t c, int32_t d) {
  // The range that starts later must start no later than the other ends. This relies on a <= b and
  // c <= d; [1, 4] and [4, 9] overlap at 4.
  return a < c ? c <= b : a <= d;
}

int qvBoxOverlap(const qvBox* a, const qvBox* b) {
  return qvRangeOverlap(a->x1, a->x2, b->x1, b->x2) &&
         qvRangeOverlap(a->y1, a->y2, b->y1, b->y2);
}

int qvBoxIntersect(const qvBox* a, const qvBox* b, qvBox* result) {
  int overlap = qvBoxOverlap(a, b);
  // The corners are computed before the store, so result may be a or b. Disjoint boxes leave the
  // sorted gap, not an empty box: 0..2 and 5..9 store 2..5. Only the return value tells the two
  // cases apart.
  qvBoxSet(result, std::max(a->x1, b->x1), std::max(a->y1, b->y1), std::min(a->x2, b->x2),
           std::min(a->y2, b->y2));
  return overlap;
}

void qvBoxUnion(const qvBox* a, const qvBox* b, qvBox* result) {
  qvBoxSet(result, std::min(a->x1, b->x1), std::min(a->y1, b->y1), std::max(a->x2, b->x2),
           std::max(a->y2, b->y2));
}

int qvBoxContains(int32_t x, int32_t y, const qvBox* box) {
  return box->x1 <= x && x <= box->x2 && box->y1 <= y && y <= box->y2;
}

int qvBoxInside(const qvBox* outer, const qvBox* inner) {
  return outer->x1 <= inner->x1 && inner->x2 <= outer->x2 && outer->y1 <= inner->y1 &&
         inner->y2 <= outer->y2;
}

// Shrinking past the middle swaps the sides rather than emptying the box: 0..4 shrunk by 3 becomes
// 3..1 and is stored as 1..3. Negative amounts grow the box.
void qvBoxShrink(qvBox* box, int32_t hx, int32_t hy) {
  SetWide(box, static_cast<int64_t>(box->x1) + hx, static_cast<int64_t>(box->y1) + hy,
          static_cast<int64_t>(box->x2) - hx, static_cast<int64_t>(box->y2) - hy);
}

// Each side is clamped separately, so a box pushed against the 32-bit limit gets narrower instead
// of stopping whole.
void qvBoxOffset(qvBox* box, int32_t hx, int32_t hy) {
  SetWide(box, static_cast<int64_t>(box->x1) + hx, static_cast<int64_t>(box->y1) + hy,
          static_cast<int64_t>(box->x2) + hx, static_cast<int64_t>(box->y2) + hy);
}

void qvBoxGrowAnchored(qvBox* box, int32_t hx, int32_t hy, int anchor) {
  GrowAnchored(box, hx, hy, anchor);
}

void qvBoxScale(qvBox* box, int32_t num, int32_t den) {
  if (den == 0) return;
  auto scale = [&](int32_t c) {
    return Clamp32(FloorDiv(static_cast<__int128>(c) * num, den));
  };
  // A negative ratio reverses the order of the corners, and qvBoxSet sorts them again.
  qvBoxSet(box, scale(box->x1), scale(box->y1), scale(box->x2), scale(box->y2));
}

int32_t qvScaleDelta(double a, double b, int32_t n) { return Clamp32(Growth(n, a, b)); }

// Width scales by c / a and height by d / b, both on lengths that include the border: 0..9 with a
// = 1, c = 2 and anchor 1 grows by 10 to 0..19.
void qvBoxScaleAnchored(qvBox* box, double a, double b, double c, double d, int anchor) {
  int64_t w = static_cast<int64_t>(box->x2) - box->x1 + 1;
  int64_t h = static_cast<int64_t>(box->y2) - box->y1 + 1;
  GrowAnchored(box, Growth(w, a, c), Growth(h, b, d), anchor);
}

void qvBoxFitAspect(qvBox* box, double sx, double sy, double* ex, double* ey) {
  // The anchor 5 is not read when anchored is false.
  FitAspect(box, sx, sy, ex, ey, 5, false);
}

void qvBoxFitAspectAnchored(qvBox* box, double sx, double sy, double* ex, double* ey,
                            int anchor) {
  FitAspect(box, sx, sy, ex, ey, anchor, true);
}

int32_t qvDistSquared(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  int64_t dx = static_cast<int64_t>(x2) - x1;
  int64_t dy = static_cast<int64_t>(y2) - y1;
  // Each square is below 2^64; sum them unsigned and saturate.
  unsigned __int128 sum = static_cast<unsigned __int128>(static_cast<__int128>(dx) * dx) +
                          static_cast<unsigned __int128>(static_cast<__int128>(dy) * dy);
  // Saturation starts early: along one axis a distance of 46340 still fits, while 46341 already
  // gives INT32_MAX.
  return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

void qvMapPoint(int32_t* x, int32_t* y, const qvBox* window, const qvBox* viewport) {
  *x = MapCoord(*x, window->x1, window->x2, viewport->x1, viewport->x2);
  *y = MapCoord(*y, window->y1, window->y2, viewport->y1, viewport->y2);
}

void qvMapBox(qvBox* box, const qvBox* window, const qvBox* viewport) {
  // Working on copies keeps the box unchanged until both corners are mapped, so it may also be the
  // window or the viewport.
  int32_t x1 = box->x1, y1 = box->y1, x2 = box->x2, y2 = box->y2;
  qvMapPoint(&x1, &y1, window, viewport);
  qvMapPoint(&x2, &y2, window, viewport);
  qvBoxSet(box, x1, y1, x2, y2);
}
