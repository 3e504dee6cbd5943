// Integer 2D transforms (the t_ family): reference-counted Xform records and
// the transform stack. The library's own operations on them are in
// geometry/xform_internal.h.
#pragma once

#include <cstdint>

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

LINTARA_C_BEGIN

// ---- The transform stack ----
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

// Transforms as typed values (object set): printed by t_to_text, parsed by
// t_from_text, copied by t_add_ref and freed by t_release.
LINTARA_API extern kzValueType qvXformVT;

LINTARA_C_END
