// Transform records (making, composing, mapping, inverting) and the
// process-wide transform stack, in one unit so that mapping through the stack
// inlines. Invariants: a record with XF_TRANSLATE has the identity matrix;
// every result is the same whichever path (fast or general) computes it,
// apart from the clamping of the general path; a free record has count 0.
#include "geometry/xform_internal.h"

#include <cmath>

#include "geometry/qvmath.h"
#include "runtime/kzmem.h"

namespace {

// Keeps 2D transforms as a double matrix, an integer translation and a flag word that summarises
// them, and applies them to points, boxes and radii. Makers start from the t_std_orient table and
// combine through t_compose, which takes its result record from t_alloc. A record's link serves
// the free list and the stack alike. A stack entry already includes the entries below it, so
// mapping reads only the top and popping recomputes nothing.
Xform* free_list = nullptr;
bool purge_registered = false;

uint32_t RefCount(const Xform* t) { return t->flags >> XF_REF_SHIFT; }

void SetRefCount(Xform* t, uint32_t n) {
  t->flags = (t->flags & XF_SHAPE) | (n << XF_REF_SHIFT);
}

// Clamped conversion: beyond the range saturates, else truncation; NaN -> 0.
// One test on the common path (it is false for NaN).
inline int32_t Clamp(double v) {
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(v);
  if (v > 0) return INT32_MAX;
  if (v < 0) return INT32_MIN;
  return 0;
}

// 32-bit addition with the wrap-around of the original platform.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

void SetRotation(Xform* t, uint32_t degrees) {
  degrees &= XF_ROTATION;
  t->flags = (t->flags & ~(XF_ROTATION | XF_RIGHT_ANGLE)) | degrees;
  if (degrees % 90 == 0) t->flags |= XF_RIGHT_ANGLE;
}

// Must run after a change to the matrix: the bit makes the mapping functions skip the matrix
// altogether.
void UpdateTranslateBit(Xform* t) {
  if (t_is_translation_only(t)) {
    t->flags |= XF_TRANSLATE;
  } else {
    t->flags &= ~XF_TRANSLATE;
  }
}

void CopyShape(Xform* to, const Xform* from) {
  to->tx = from->tx;
  to->ty = from->ty;
  to->flags = (to->flags & ~XF_SHAPE) | (from->flags & XF_SHAPE);
  to->a = from->a;
  to->b = from->b;
  to->c = from->c;
  to->d = from->d;
  to->scale = from->scale;
}

}  // namespace

#define STD_ORIENT(rot, mirror, a, b, c, d) \
  {nullptr, 0, 0, XF_REF_ONE | XF_RIGHT_ANGLE | (mirror ? XF_MIRROR : 0u) | rot, a, b, c, d, 1.0}

// In the mirrored half x is negated first: entry 5 takes (x, y) to (-x, y) and then by 90 degrees
// to (-y, -x), hence b = c = -1.
const Xform t_std_orient[8] = {
    {nullptr, 0, 0, XF_REF_ONE | XF_RIGHT_ANGLE | XF_TRANSLATE, 1, 0, 0, 1, 1.0},
    STD_ORIENT(90, false, 0, 1, -1, 0),
    STD_ORIENT(180, false, -1, 0, 0, -1),
    STD_ORIENT(270, false, 0, -1, 1, 0),
    STD_ORIENT(0, true, -1, 0, 0, 1),
    STD_ORIENT(90, true, 0, -1, -1, 0),
    STD_ORIENT(180, true, 1, 0, 0, -1),
    STD_ORIENT(270, true, 0, 1, 1, 0),
};

#undef STD_ORIENT

// ---- Records ----

Xform* t_alloc(void) {
  Xform* t = free_list;
  if (t != nullptr) {
    free_list = t->link;
  } else {
    t = static_cast<Xform*>(kzMemAlloc(sizeof(Xform), "Xform"));
    // SetRefCount keeps the low flag bits, so they must be defined first. The matrix and
    // translation stay unset, or stale in a recycled record, until the caller fills them.
    t->flags = 0;
  }
  t->link = nullptr;
  SetRefCount(t, 1);
  return t;
}

Xform* t_add_ref(Xform* t) {
  // Needs a live record: raising a count of 0 would revive one that is still linked in the free
  // list.
  uint32_t n = RefCount(t);
  if (n < XF_REF_MAX) SetRefCount(t, n + 1);
  return t;
}

void t_release(Xform* t) {
  if (t == nullptr) return;
  if (!purge_registered) {
    purge_registered = true;
    kzMemAddPurge(t_purge);
  }
  uint32_t n = RefCount(t);
  // 0: already on the free list; the maximum: pinned, the count was lost.
  if (n == 0 || n == XF_REF_MAX) return;
  SetRefCount(t, n - 1);
  if (n == 1) {
    t->link = free_list;
    free_list = t;
  }
}

void t_purge(void) {
  while (free_list != nullptr) {
    Xform* next = free_list->link;
    kzMemFree(free_list);
    free_list = next;
  }
}

Xform* t_pop_one(Xform* t) {
  if (t == nullptr) return nullptr;
  // Read before the release, because dropping the last reference points link at the free list.
  Xform* below = t->link;
  t_release(t);
  return below;
}

Xform* t_copy(const Xform* t) {
  Xform* r = t_alloc();
  CopyShape(r, t);
  return r;
}

Xform* t_compose(const Xform* a, const Xform* b) {
  Xform* r = t_alloc();
  if ((a->flags & XF_TRANSLATE) && (b->flags & XF_TRANSLATE)) {
    CopyShape(r, a);
    r->tx = WrapAdd(a->tx, b->tx);
    r->ty = WrapAdd(a->ty, b->ty);
    return r;
  }
  // Matrix product that puts A's result into B's formula. A moving by (10,0) and B turning by 90
  // degrees give tx = 0, ty = 10: the origin goes to (10,0) and then to (0,10).
  r->a = b->a * a->a + b->c * a->b;
  r->b = b->b * a->a + b->d * a->b;
  r->c = b->a * a->c + b->c * a->d;
  r->d = b->b * a->c + b->d * a->d;
  r->tx = Clamp(b->a * a->tx + b->c * a->ty + b->tx);
  r->ty = Clamp(b->b * a->tx + b->d * a->ty + b->ty);
  int arot = static_cast<int>(a->flags & XF_ROTATION);
  int brot = static_cast<int>(b->flags & XF_ROTATION);
  // A mirror in B reverses the sense of A's turn: 90 followed by a plain mirror is stored as 270
  // with the mirror bit. The added 360 and second modulo keep the result in 0..359 even when arot
  // exceeds 360.
  int rot = ((brot + ((b->flags & XF_MIRROR) ? 360 - arot : arot)) % 360 + 360) % 360;
  // A recycled record still carries its old shape bits.
  r->flags &= ~XF_SHAPE;
  r->flags |= (a->flags ^ b->flags) & XF_MIRROR;
  SetRotation(r, static_cast<uint32_t>(rot));
  r->scale = a->scale * b->scale;
  UpdateTranslateBit(r);
  return r;
}

Xform* t_compose_release(Xform* a, Xform* b) {
  Xform* r = t_compose(a, b);
  t_release(a);
  t_release(b);
  return r;
}

Xform* t_push_onto(Xform* top, const Xform* x) {
  Xform* r = top != nullptr ? t_compose(x, top) : t_copy(x);
  // The new entry takes over the caller's hold on top; no reference is added.
  r->link = top;
  return r;
}

// ---- Mapping ----

void t_map_point(const Xform* t, int32_t* x, int32_t* y) {
  if (t->flags & XF_TRANSLATE) {
    *x = WrapAdd(*x, t->tx);
    *y = WrapAdd(*y, t->ty);
    return;
  }
  // Both inputs are saved first, since y' needs the x from before the write.
  double px = *x, py = *y;
  *x = Clamp(t->a * px + t->c * py + t->tx);
  *y = Clamp(t->b * px + t->d * py + t->ty);
}

void t_map_point64(const Xform* t, int64_t* x, int64_t* y) {
  if (t->flags & XF_TRANSLATE) {
    *x = static_cast<int64_t>(static_cast<uint64_t>(*x) + static_cast<uint64_t>(int64_t{t->tx}));
    *y = static_cast<int64_t>(static_cast<uint64_t>(*y) + static_cast<uint64_t>(int64_t{t->ty}));
    return;
  }
  double px = static_cast<double>(*x), py = static_cast<double>(*y);
  *x = Clamp(t->a * px + t->c * py + t->tx);
  *y = Clamp(t->b * px + t->d * py + t->ty);
}

void t_map_point_double(const Xform* t, double* x, double* y) {
  if (t->flags & XF_TRANSLATE) {
    *x += t->tx;
    *y += t->ty;
    return;
  }
  double px = *x, py = *y;
  *x = Clamp(t->a * px + t->c * py + t->tx);
  *y = Clamp(t->b * px + t->d * py + t->ty);
}

void t_map_box(const Xform* t, int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
  // Only two opposite corners are mapped, so the result is sure to bound the whole box only for
  // right angles. A turn by 90 takes (0,0)-(10,5) to (0,0) and (-5,10), and the swap gives
  // (-5,0)-(0,10).
  t_map_point(t, x1, y1);
  t_map_point(t, x2, y2);
  if (*x1 > *x2) {
    int32_t s = *x1;
    *x1 = *x2;
    *x2 = s;
  }
  if (*y1 > *y2) {
    int32_t s = *y1;
    *y1 = *y2;
    *y2 = s;
  }
}

void t_map_points(const Xform* t, point* first) {
  for (point* p = first; p != nullptr; p = p->next) t_map_point(t, &p->x, &p->y);
}

void t_map_point_radius(const Xform* t, int32_t* x, int32_t* y, int32_t* r) {
  t_map_point(t, x, y);
  *r = Clamp(*r * t->scale);
}

void t_map_point_radii(const Xform* t, int32_t* x, int32_t* y, int32_t* r1, int32_t* r2) {
  t_map_point(t, x, y);
  *r1 = Clamp(*r1 * t->scale);
  *r2 = Clamp(*r2 * t->scale);
}

// ---- Queries and setters ----

Xform* t_identity(Xform* t) { return t_fill_std(t, 0); }

Xform* t_scale(Xform* t, double s) {
  t->a = s;
  t->d = s;
  t->scale = s;
  UpdateTranslateBit(t);
  return t;
}

Xform* t_set_xy_scale(Xform* t, double sx, double sy) {
  t->a = sx;
  t->d = sy;
  // With 1.0 here t_map_point_radius leaves radii unchanged, whatever sx and sy are.
  t->scale = 1.0;
  UpdateTranslateBit(t);
  return t;
}

Xform* t_set_translation(Xform* t, int32_t tx, int32_t ty) {
  t->tx = tx;
  t->ty = ty;
  return t;
}

int t_get_degrees(const Xform* t) { return static_cast<int>(t->flags & XF_ROTATION); }
int t_get_mirror(const Xform* t) { return (t->flags & XF_MIRROR) != 0; }
int t_is_right_angle(const Xform* t) { return (t->flags & XF_RIGHT_ANGLE) != 0; }
double t_get_scale(const Xform* t) { return t->scale; }

int t_is_translation_only(const Xform* t) {
  return t->a == 1.0 && t->b == 0.0 && t->c == 0.0 && t->d == 1.0 && (t->tx != 0 || t->ty != 0);
}

int t_orient_index(const Xform* t) {
  // Only signs are compared, so a positive scale does not matter. A turn by 30 has the signs + + -
  // +, matches no entry and ends as 0.
  for (int n = 0; n < 8; ++n) {
    const Xform& s = t_std_orient[n];
    if (Sign(t->a) == Sign(s.a) && Sign(t->b) == Sign(s.b) && Sign(t->c) == Sign(s.c) &&
        Sign(t->d) == Sign(s.d)) {
      return n;
    }
  }
  return 0;
}

int t_orient_degrees(const Xform* t) {
  static constexpr int kDegrees[8] = {0, 90, 180, 270, 0, 90, 180, 270};
  return kDegrees[t_orient_index(t)];
}

// ---- Makers ----

Xform* t_fill_std(Xform* t, int n) {
  *t = t_std_orient[(n < 0 || n > 7) ? 0 : n];
  return t;
}

Xform* t_new_std(int n) {
  Xform* t = t_alloc();
  // Copies the entire table entry, including its count of 1 and null link, which suits a fresh
  // record but would break one that is shared or stacked.
  return t_fill_std(t, n);
}

Xform* t_new_scale(double s) { return t_scale(t_new_std(0), s); }

Xform* t_new_translation(int32_t tx, int32_t ty) {
  return t_set_translation(t_new_std(0), tx, ty);
}

Xform* t_new_rotation(int degrees) {
  Xform* t = t_new_std(0);
  double c = kzCosDeg(degrees), s = kzSinDeg(degrees);
  t->a = c;
  t->b = s;
  t->c = -s;
  t->d = c;
  SetRotation(t, static_cast<uint32_t>(degrees));
  // Record 0 comes with XF_TRANSLATE set; without this step mapping would ignore the rotation.
  UpdateTranslateBit(t);
  return t;
}

Xform* t_new_placement(int32_t tx, int32_t ty, int degrees, int mirror, double s) {
  // With 90 degrees, mirror, scale 2 and move (5,5), the point (10,0) goes to (0,10), stays there
  // under the mirror, then goes to (0,20) and (5,25). The move comes last and so is not scaled.
  Xform* t = t_new_rotation(degrees);
  if (mirror) t = t_compose_release(t, t_new_std(4));
  if (s != 1.0) t = t_compose_release(t, t_new_scale(s));
  return t_compose_release(t, t_new_translation(tx, ty));
}

Xform* t_invert(Xform* t) {
  double det = t->a * t->d - t->b * t->c;
  if (det == 0 || !std::isfinite(det)) return t;
  // The new values are computed before any is stored, as they need the old ones. A turn by 90 with
  // move (5,0) has det = 1 and gives tx = 0, ty = 5, so (5,0) goes back to (0,0).
  int32_t tx = Clamp((t->c * t->ty - t->d * t->tx) / det);
  int32_t ty = Clamp((t->b * t->tx - t->a * t->ty) / det);
  double a = t->d / det, b = -t->b / det, c = -t->c / det, d = t->a / det;
  t->tx = tx;
  t->ty = ty;
  t->a = a;
  t->b = b;
  t->c = c;
  t->d = d;
  UpdateTranslateBit(t);
  // Takes the degrees from the signs of the new matrix, so it has to follow the assignments: the
  // inverse of 90 has b = -1, c = 1 and gets 270.
  SetRotation(t, static_cast<uint32_t>(t_orient_degrees(t)));
  return t;
}

Xform* t_new_inverse(const Xform* t) { return t_invert(t_copy(t)); }

// ---- The process-wide stack and the orientation cache ----
// The stack owns its entries (copies of what was pushed); the cache owns its
// eight records for the life of the process and hands them out as scratch.

namespace {

Xform* stack_top = nullptr;
Xform* orient_cache[8] = {};

}  // namespace

Xform* t_push(const Xform* x) {
  if (x == nullptr) x = &t_std_orient[0];  // keeps pushes and pops balanced
  // The stack keeps the reference; the returned pointer is borrowed and must not be released by
  // the caller.
  stack_top = t_push_onto(stack_top, x);
  return stack_top;
}

Xform* t_pop(void) {
  if (stack_top == nullptr) return nullptr;
  stack_top = t_pop_one(stack_top);
  return stack_top;
}

void t_point(int32_t* x, int32_t* y) {
  if (stack_top != nullptr) t_map_point(stack_top, x, y);
}

void t_box(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
  if (stack_top != nullptr) t_map_box(stack_top, x1, y1, x2, y2);
}

Xform* t_get_xform(int n) {
  if (n < 0 || n > 7) n = 0;
  // Filled on first use and not refreshed, so a change made by one caller is what the next one
  // with the same n receives.
  if (orient_cache[n] == nullptr) orient_cache[n] = t_new_std(n);
  return orient_cache[n];
}
