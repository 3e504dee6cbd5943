// Distances to lines, region codes and clipping against a rectangle, kept
// inside the library.
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "geometry/qvline.h"

// Region-code bits of q_outcode.
enum : int {
  Q_OUT_ABOVE = 1,  // y > ymax
  Q_OUT_BELOW = 2,  // y < ymin
  Q_OUT_RIGHT = 4,  // x > xmax
  Q_OUT_LEFT = 8,   // x < xmin
};

LINTARA_C_BEGIN

// Distance from (x, y) to the infinite line through p and p->next. *within is
// 1 when the foot of the perpendicular lies in the segment's bounding box.
// A zero-length segment gives the distance to its point (*within 1).
double q_line_distance(const point* p, int32_t x, int32_t y, int* within);

int q_outcode(int32_t x, int32_t y, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax);
int q_outcode_above(int code);
int q_outcode_below(int code);
int q_outcode_right(int code);
int q_outcode_left(int code);
// Clips the segment in place; 0 when (part of) it is visible, else a non-zero
// region code and the ends as they were when rejection was found.
int q_clip_line(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, int32_t xmin,
                int32_t xmax, int32_t ymin, int32_t ymax);

LINTARA_C_END
