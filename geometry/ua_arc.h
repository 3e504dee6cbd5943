// Three-point arcs (the ua_ family): the ends and a point on the arc, with the
// centre, a shape class and two size measures derived from them.
#pragma once

#include <cstdint>

#include "geometry/qvbox.h"
#include "geometry/xform.h"
#include "runtime/export.h"

// Shape classes of ua_arc::type.
enum : uint8_t {
  UA_MAJOR_WIDE = 2,    // more than half a circle, radius > chord
  UA_MAJOR = 3,         // more than half a circle, radius <= chord
  UA_HALF = 4,          // centre on the chord: half circle, or full when the ends meet
  UA_MINOR = 5,         // less than half a circle, radius <= chord
  UA_MINOR_FLAT = 6,    // less than half a circle, radius > chord
  UA_DEGENERATE = 7,    // no centre (coinciding or collinear points) or too large
};

// Record of tag "arc". Coordinates are 32-bit values kept in 64-bit fields.
// Centre and the two measures are zero for a degenerate arc without centre.
struct ua_arc {
  double cx;             // 64 * centre x, moved 0.5 away from zero
  double cy;
  int64_t start_x, start_y;  // the arc runs counter-clockwise (y up) ...
  int64_t end_x, end_y;      // ... from start to end
  int64_t mid_x, mid_y;      // the point given on the arc
  uint8_t type;              // UA_*
  int64_t path_length;       // Manhattan length of P1-P2-P3
  int64_t radius;            // Manhattan distance of P1 from the centre
};

// Segment callback of ua_segments: (user data, x1, y1, x2, y2).
typedef void (*ua_segment_fn)(void* user, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

LINTARA_C_BEGIN

// ---- Records (exported) ----
// New record from the first end, the middle point and the other end.
LINTARA_API ua_arc* ua_create(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                              int32_t y3);
LINTARA_API void ua_recreate(ua_arc* arc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t x3, int32_t y3);
// Start, middle and end, in this order.
LINTARA_API void ua_get3pts(const ua_arc* arc, int32_t* sx, int32_t* sy, int32_t* mx,
                            int32_t* my, int32_t* ex, int32_t* ey);
LINTARA_API void ua_free(ua_arc* arc);
ua_arc* ua_copy(const ua_arc* arc);
int ua_is_degenerate(const ua_arc* arc);

// ---- Geometry ----
// Maps the three points and recomputes; the ends are ordered again, so a
// mirrored arc still runs counter-clockwise.
void ua_transform(ua_arc* arc, const Xform* t);
void ua_bbox(const ua_arc* arc, qvBox* box);
// The centre in units, unrounded.
void ua_centre_units(const ua_arc* arc, double* x, double* y);
// Centre and radius in whole units, start and end angles in 0..359 degrees.
void ua_get_angles(const ua_arc* arc, int* cx, int* cy, int* radius, int* start, int* end);
int ua_distance(const ua_arc* arc, int32_t x, int32_t y);
void ua_point_at_angle(int cx, int cy, int radius, int degrees, int32_t* x, int32_t* y);
void ua_points_from_angles(int cx, int cy, int radius, int start, int end, int32_t* sx,
                           int32_t* sy, int32_t* mx, int32_t* my, int32_t* ex, int32_t* ey);

// ---- Flattening ----
// Emits the arc as segments, mapped from window to viewport when both are
// given; an arc whose circle lies outside the window emits nothing.
void ua_segments(const ua_arc* arc, const qvBox* window, const qvBox* viewport,
                 ua_segment_fn callback, void* user);
// Fills a process-wide buffer (valid until the next call) with (x, y) pairs,
// mapped like ua_segments, and returns the number of points.
int ua_polyline(const ua_arc* arc, const qvBox* window, const qvBox* viewport, void* unused,
                int32_t** points);

LINTARA_C_END

// A stored centre value in whole units: (v + 32) / 64, or (v - 32) / 64 when
// negative, truncated. Every arc operation rounds the centre this way.
int64_t ua_centre_unit(double stored);
