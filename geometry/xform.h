// Integer 2D transforms (the t_ family): reference-counted Xform records
// recycled through a free list, the eight standard orientations and a stack.
#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "runtime/export.h"

typedef struct kzValueType kzValueType;  // runtime/kzvalue.h

// A point maps to x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Xform {
  Xform* link;     // entry below on the stack, or next on the free list
  int32_t tx;
  int32_t ty;
  uint32_t flags;  // see XF_* below
  double a, b, c, d;
  double scale;    // factor applied to radii and lengths
};

// Flag word. Bits 12-15 hold the reference count as the record layout has
// always had it; the count carries on into bits 16-31, so counts above 15
// never wrap, and a word with a count up to 15 reads exactly as before.
enum : uint32_t {
  XF_ROTATION = 0x1FF,     // degrees, 0..359 in practice
  XF_MIRROR = 0x200,       // x negated before rotating
  XF_RIGHT_ANGLE = 0x400,  // rotation is a multiple of 90
  XF_TRANSLATE = 0x800,    // identity matrix: translation-only fast paths
  XF_REF_SHIFT = 12,
  XF_REF_ONE = 1u << 12,
  XF_REF_MAX = 0xFFFFF,    // a count that reaches it pins the record
  XF_SHAPE = 0xFFF,        // rotation, mirror, bits 10 and 11
};

// The eight standard orientations: 0, 90, 180, 270 degrees, then the same
// with the mirror.
extern const Xform t_std_orient[8];

LINTARA_C_BEGIN

// ---- The transform stack (exported) ----
// Pushes X composed with the top (X applies first); X itself is not kept.
LINTARA_API Xform* t_push(const Xform* x);
// Drops the top; returns the new top, null when empty (or already empty).
LINTARA_API Xform* t_pop(void);
// Map through the top; nothing when the stack is empty.
LINTARA_API void t_point(int32_t* x, int32_t* y);
LINTARA_API void t_box(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);
// Cached scratch record of orientation n (outside 0..7 means 0); shared.
LINTARA_API Xform* t_get_xform(int n);
// Overwrites the record with orientation 0 (one reference, link null).
LINTARA_API Xform* t_identity(Xform* t);
// a = d = scale = s; b and c unchanged.
LINTARA_API Xform* t_scale(Xform* t, double s);
// Sets the translation only; the translation-only bit is left as it is.
LINTARA_API Xform* t_set_translation(Xform* t, int32_t tx, int32_t ty);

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

// Transforms as typed values (object set): printed by t_to_text, parsed by
// t_from_text, copied by t_add_ref and freed by t_release.
LINTARA_API extern kzValueType qvXformVT;

LINTARA_C_END
