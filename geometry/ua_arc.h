// Three-point arcs (the ua_ family): the ends and a point on the arc, with the
// centre, a shape class and two size measures derived from them. The
// library's own operations on arcs are in geometry/ua_arc_internal.h.
#pragma once

#include <cstdint>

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

LINTARA_C_BEGIN

// New record from the first end, the middle point and the other end.
LINTARA_API ua_arc* ua_create(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                              int32_t y3);
LINTARA_API void ua_recreate(ua_arc* arc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t x3, int32_t y3);
// Start, middle and end, in this order.
LINTARA_API void ua_get3pts(const ua_arc* arc, int32_t* sx, int32_t* sy, int32_t* mx,
                            int32_t* my, int32_t* ex, int32_t* ey);
LINTARA_API void ua_free(ua_arc* arc);

LINTARA_C_END
