// Operations on transforms kept inside the library: records and their
// reference counts, mapping, queries, makers, the text form and the eight
// standard orientations.
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "geometry/xform.h"

// The eight standard orientations: 0, 90, 180, 270 degrees, then the same
// with the mirror.
extern const Xform t_std_orient[8];

LINTARA_C_BEGIN

// ---- Records ----
Xform* t_alloc(void);
Xform* t_add_ref(Xform* t);
// Drops a reference; at 0 the record goes to the free list. A record that is
// already free is left alone.
void t_release(Xform* t);
// Frees the free list (registered as a purge routine by the first release).
void t_purge(void);
// Releases t and returns its link (null for null).
Xform* t_pop_one(Xform* t);
Xform* t_copy(const Xform* t);
// A applies first, then B.
Xform* t_compose(const Xform* a, const Xform* b);
Xform* t_compose_release(Xform* a, Xform* b);
Xform* t_push_onto(Xform* top, const Xform* x);

// ---- Mapping ----
// Results outside the 32-bit range are clamped; the translation-only path
// adds with 32-bit wrap-around.
void t_map_point(const Xform* t, int32_t* x, int32_t* y);
void t_map_point64(const Xform* t, int64_t* x, int64_t* y);
void t_map_point_double(const Xform* t, double* x, double* y);
void t_map_box(const Xform* t, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
void t_map_points(const Xform* t, point* first);
void t_map_point_radius(const Xform* t, int32_t* x, int32_t* y, int32_t* r);
void t_map_point_radii(const Xform* t, int32_t* x, int32_t* y, int32_t* r1, int32_t* r2);

// ---- Queries and setters ----
Xform* t_set_xy_scale(Xform* t, double sx, double sy);
int t_get_degrees(const Xform* t);
int t_get_mirror(const Xform* t);
int t_is_right_angle(const Xform* t);
double t_get_scale(const Xform* t);
int t_is_translation_only(const Xform* t);
int t_orient_index(const Xform* t);
int t_orient_degrees(const Xform* t);

// ---- Makers ----
Xform* t_fill_std(Xform* t, int n);
Xform* t_new_std(int n);
Xform* t_new_scale(double s);
Xform* t_new_translation(int32_t tx, int32_t ty);
Xform* t_new_rotation(int degrees);
// Rotates, mirrors, scales, then translates.
Xform* t_new_placement(int32_t tx, int32_t ty, int degrees, int mirror, double s);
// Inverts in place; a singular matrix is left unchanged. Mirror bit and scale
// stay as they were.
Xform* t_invert(Xform* t);
Xform* t_new_inverse(const Xform* t);

// ---- Text form ----
// "[a b c d] [tx ty] rot=R scale=S mirror=M" handed to callback(user, text).
void t_to_text(const Xform* t, void (*callback)(void* user, const char* text), void* user);
// Parses the text form into a new record, which is also left in
// kzValueParsed; raises "Invalid xform: <text>" (class 2, source "kzcore")
// when fewer than nine fields are read.
Xform* t_from_text(const char* text);

LINTARA_C_END
