// Lines, region codes and Cohen-Sutherland clipping.
// Clipping forms its interpolation products in 128 bits, so any 32-bit input
// is exact, and stops after a bounded number of steps.
#include "geometry/qvline_internal.h"

#include <algorithm>
#include <cmath>

int q_line_equation(const point* p, double* a, double* b, double* c) {
  const point* q = p->next;
  *a = static_cast<double>(p->y) - q->y;
  *b = static_cast<double>(q->x) - p->x;
  *c = -(*a * q->x + *b * q->y);
  return 1;
}

double q_line_distance(const point* p, int32_t x, int32_t y, int* within) {
  const point* q = p->next;
  if (p->x == q->x && p->y == q->y) {
    // No line: measure to the point itself, which is its own foot.
    if (within) *within = 1;
    return std::hypot(static_cast<double>(x) - p->x, static_cast<double>(y) - p->y);
  }
  double a, b, c;
  q_line_equation(p, &a, &b, &c);
  double h = a * a + b * b;
  double fy = (a * a * y - a * b * x - b * c) / h;
  double fx = a != 0 ? -(b * fy + c) / a : static_cast<double>(x);
  if (within) {
    double tx = std::trunc(fx), ty = std::trunc(fy);
    *within = tx >= std::min(p->x, q->x) && tx <= std::max(p->x, q->x) &&
              ty >= std::min(p->y, q->y) && ty <= std::max(p->y, q->y);
  }
  return std::sqrt((y - fy) * (y - fy) + (x - fx) * (x - fx));
}

int q_outcode(int32_t x, int32_t y, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  int code = 0;
  if (y > ymax) code |= Q_OUT_ABOVE;
  if (y < ymin) code |= Q_OUT_BELOW;
  if (x > xmax) code |= Q_OUT_RIGHT;
  if (x < xmin) code |= Q_OUT_LEFT;
  return code;
}

int q_outcode_above(int code) { return (code & Q_OUT_ABOVE) != 0; }
int q_outcode_below(int code) { return (code & Q_OUT_BELOW) != 0; }
int q_outcode_right(int code) { return (code & Q_OUT_RIGHT) != 0; }
int q_outcode_left(int code) { return (code & Q_OUT_LEFT) != 0; }

int q_clip_line(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, int32_t xmin,
                int32_t xmax, int32_t ymin, int32_t ymax) {
  int c1 = q_outcode(*x1, *y1, xmin, xmax, ymin, ymax);
  int c2 = q_outcode(*x2, *y2, xmin, xmax, ymin, ymax);
  // Each step puts one end on a border; exact arithmetic needs at most four
  // per end. The bound only guards against truncation cycling.
  for (int step = 0; step < 16; ++step) {
    if (c1 == 0 && c2 == 0) return 0;
    if (c1 & c2) return c2;
    int code = c1 != 0 ? c1 : c2;
    __int128 ax = *x1, ay = *y1, bx = *x2, by = *y2;
    int32_t nx, ny;
    if (code & (Q_OUT_ABOVE | Q_OUT_BELOW)) {
      ny = (code & Q_OUT_ABOVE) ? ymax : ymin;
      nx = static_cast<int32_t>(ax + (ny - ay) * (bx - ax) / (by - ay));
    } else {
      nx = (code & Q_OUT_RIGHT) ? xmax : xmin;
      ny = static_cast<int32_t>(ay + (nx - ax) * (by - ay) / (bx - ax));
    }
    if (code == c1) {
      *x1 = nx;
      *y1 = ny;
      c1 = q_outcode(nx, ny, xmin, xmax, ymin, ymax);
    } else {
      *x2 = nx;
      *y2 = ny;
      c2 = q_outcode(nx, ny, xmin, xmax, ymin, ymax);
    }
  }
  if (c1 == 0 && c2 == 0) return 0;
  return c2 != 0 ? c2 : c1;
}
