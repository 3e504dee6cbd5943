// Operations on three-point arcs kept inside the library: copies, geometry
// and flattening into segments.
#pragma once

#include <cstdint>

#include "geometry/qvbox.h"
#include "geometry/ua_arc.h"
#include "geometry/xform.h"

// Segment callback of ua_segments: (user data, x1, y1, x2, y2).
typedef void (*ua_segment_fn)(void* user, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

LINTARA_C_BEGIN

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
