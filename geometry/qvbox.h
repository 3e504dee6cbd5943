// Integer boxes: normalised storage, set operations, anchored growth and
// window-to-viewport mapping. Boxes are closed: the border is inside.
#pragma once

#include <cstdint>

#include "runtime/export.h"

// {x1, y1, x2, y2}; stored normalised (x1 <= x2, y1 <= y2) by every setter.
struct qvBox {
  int32_t x1;
  int32_t y1;
  int32_t x2;
  int32_t y2;
};

LINTARA_C_BEGIN

// ---- Construction and comparison ----
qvBox* qvBoxSet(qvBox* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void qvBoxCopy(const qvBox* source, qvBox* target);
int qvBoxEqual(const qvBox* a, const qvBox* b);

// ---- Set operations ----
// Closed ranges [a, b] and [c, d] share a point.
int qvRangeOverlap(int32_t a, int32_t b, int32_t c, int32_t d);
int qvBoxOverlap(const qvBox* a, const qvBox* b);
// result = common part (normalised even when empty); returns the overlap test.
int qvBoxIntersect(const qvBox* a, const qvBox* b, qvBox* result);
void qvBoxUnion(const qvBox* a, const qvBox* b, qvBox* result);
int qvBoxContains(int32_t x, int32_t y, const qvBox* box);
int qvBoxInside(const qvBox* outer, const qvBox* inner);

// ---- Resizing ----
// Results beyond the 32-bit range are clamped to it.
void qvBoxShrink(qvBox* box, int32_t hx, int32_t hy);
void qvBoxOffset(qvBox* box, int32_t hx, int32_t hy);
// Anchor codes 1-9 as the text origins: x keeps x1 for 1-3, x2 for 7-9, else
// the centre; y keeps y2 for 1, 4, 7, y1 for 3, 6, 9, else the middle.
void qvBoxGrowAnchored(qvBox* box, int32_t hx, int32_t hy, int anchor);
// Each coordinate c becomes floor(c * num / den); den 0 leaves the box as is.
void qvBoxScale(qvBox* box, int32_t num, int32_t den);
// round(n / a * b) - n: the growth that scales length n by b / a.
int32_t qvScaleDelta(double a, double b, int32_t n);
void qvBoxScaleAnchored(qvBox* box, double a, double b, double c, double d, int anchor);
// Grows the box so that its extents in units of (sx, sy) are equal; ex and ey
// receive the extents.
void qvBoxFitAspect(qvBox* box, double sx, double sy, double* ex, double* ey);
void qvBoxFitAspectAnchored(qvBox* box, double sx, double sy, double* ex, double* ey,
                            int anchor);

// ---- Distances and mapping ----
// Squared distance; saturates at INT32_MAX instead of overflowing.
int32_t qvDistSquared(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Maps a point from the window to the viewport, rounding half away from zero.
void qvMapPoint(int32_t* x, int32_t* y, const qvBox* window, const qvBox* viewport);
void qvMapBox(qvBox* box, const qvBox* window, const qvBox* viewport);

LINTARA_C_END
