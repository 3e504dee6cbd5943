// Component placement. Each push applies the new transform before the top,
// so a symbol point p maps to orient(o + stretch(scale*(p - o))) + position,
// o being the lower-left corner of the symbol's extents.
#include "model/nets/component_place.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geometry/xform_internal.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/nets/component.h"

namespace {

// Builds a pure move from the identity. The placement code calls it in pairs, +o and then -o,
// around a stretch or scale so that the symbol's corner stays fixed.
void PushTranslation(int32_t dx, int32_t dy) {
  Xform t;
  t_identity(&t);
  t_set_translation(&t, dx, dy);
  t_push(&t);
}

// Truncation toward zero, held inside the 32-bit range.
int32_t Truncate(double v) {
  // Both tests are negated so that NaN, which fails every comparison, leaves here as INT32_MIN.
  // Converting a NaN or out-of-range double to int32_t would be undefined behaviour.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

bool Stretched(const component* c) { return c->GetStretchX() != 1.0 || c->GetStretchY() != 1.0; }

}  // namespace

int q_push_comp_tr(const component* c) {
  // A null component pushes nothing, and q_pop_comp_tr likewise pops nothing for null, so the pair
  // stays balanced.
  if (c == nullptr) return 1;
  int32_t ox = 0, oy = 0, ex2 = 0, ey2 = 0;
  if (c->GetSymbol() != nullptr) c->GetSymbol()->GetExtents(ox, oy, ex2, ey2);
  Xform* orient = t_get_xform(c->GetOrientation());
  t_set_translation(orient, c->GetX(), c->GetY());
  t_push(orient);
  // The pushes stand in reverse order of their effect, since the newest transform meets the point
  // first. With ox = 10 and a stretch of 2, x = 15 becomes 5, then 10, then 20, before orientation
  // and position are applied.
  if (Stretched(c)) {
    PushTranslation(ox, oy);
    Xform s;
    t_identity(&s);
    t_set_xy_scale(&s, c->GetStretchX(), c->GetStretchY());
    t_push(&s);
    PushTranslation(-ox, -oy);
  }
  // Pushed after the stretch, so the scale acts on the symbol point before the stretch does. Both
  // steps hold the same corner fixed.
  if (c->GetScale() != 1.0f) {
    PushTranslation(ox, oy);
    Xform s;
    t_identity(&s);
    t_scale(&s, c->GetScale());
    t_push(&s);
    PushTranslation(-ox, -oy);
  }
  return 1;
}

int q_pop_comp_tr(const component* c) {
  if (c == nullptr) return 1;
  // Counts what q_push_comp_tr pushed: one transform for orientation and position, plus three each
  // for a scale and a stretch, giving 1, 4 or 7. Scale and stretch must not change between push
  // and pop, or the stack loses its balance.
  int n = 1;
  if (c->GetScale() != 1.0f) n += 3;
  if (Stretched(c)) n += 3;
  while (n-- > 0) t_pop();
  return 1;
}

int q_set_comp_mbb(component* c) {
  if (c == nullptr || c->GetSymbol() == nullptr) return 1;
  int32_t sx1, sy1, sx2, sy2;
  c->GetSymbol()->GetExtents(sx1, sy1, sx2, sy2);
  // A rotated, mirrored or scaled component needs the full transform. A stretch on its own takes
  // the arithmetic path below, which leaves the stack alone.
  if (c->GetOrientation() != 0 || c->GetScale() != 1.0f) {
    int32_t x1 = sx1, y1 = sy1, x2 = sx2, y2 = sy2;
    q_push_comp_tr(c);
    t_box(&x1, &y1, &x2, &y2);
    q_pop_comp_tr(c);
    c->SetBox(x1, y1, x2, y2);
    return 1;
  }
  // Sums held inside the range: a component at its edge keeps its box there.
  const int32_t x1 = Truncate(static_cast<double>(c->GetX()) + sx1);
  const int32_t y1 = Truncate(static_cast<double>(c->GetY()) + sy1);
  // The far edge is measured from the near one. Extents 10 to 30 at X = 100 with a stretch of 1.5
  // give x1 = 110 and x2 = 20 * 1.5 + 110 = 140.
  const int32_t x2 = Truncate((static_cast<double>(sx2) - sx1) * c->GetStretchX() + x1);
  const int32_t y2 = Truncate((static_cast<double>(sy2) - sy1) * c->GetStretchY() + y1);
  c->SetBox(x1, y1, x2, y2);
  return 1;
}

int q_pop_comp_stretch(const component* c) {
  // Scale transforms lie above the stretch ones on the stack, so with a scale other than 1 they
  // must already be gone when this is called.
  if (c != nullptr && Stretched(c)) {
    for (int i = 0; i < 3; ++i) t_pop();
  }
  return 1;
}

namespace {

// length / extent as the stretch of one axis; false for a zero extent.
bool StretchOf(double length, int64_t extent, double& out) {
  if (extent == 0) return false;
  out = length / static_cast<double>(extent);
  return true;
}

}  // namespace

int q_set_comp_stretch(component* c, int width, int height) {
  if (c == nullptr || c->GetSymbol() == nullptr) return 1;
  int32_t sx1, sy1, sx2, sy2;
  c->GetSymbol()->GetExtents(sx1, sy1, sx2, sy2);
  // Loaded with the current stretch because StretchOf leaves its output untouched for a zero
  // extent.
  double sx = c->GetStretchX(), sy = c->GetStretchY();
  // The subtraction is done in 64 bits, as two 32-bit extents can lie further apart than an int
  // holds. A width of 30 over extents 10 to 30 gives 1.5.
  StretchOf(width, static_cast<int64_t>(sx2) - sx1, sx);
  StretchOf(height, static_cast<int64_t>(sy2) - sy1, sy);
  c->SetStretch(sx, sy);
  return q_set_comp_mbb(c);
}

int q_set_stretch_from_box(component* c, int x1, int y1, int x2, int y2) {
  if (c == nullptr) return 1;
  const int o = c->GetOrientation();
  if (o == 0 && c->GetScale() == 1.0f) {
    c->SetPosition(x1, y1);
    return q_set_comp_stretch(c, static_cast<int>(Truncate(static_cast<double>(x2) - x1)),
                              static_cast<int>(Truncate(static_cast<double>(y2) - y1)));
  }
  double w = std::fabs(static_cast<double>(x2) - x1);
  double h = std::fabs(static_cast<double>(y2) - y1);
  // Odd orientations exchange the axes, so a box 40 wide and 10 high asks for a symbol width of 10
  // and a height of 40.
  if (o % 2 == 1) std::swap(w, h);
  // The position goes to a different box corner for each orientation; 0, 4 and 7 use (x1, y1).
  switch (o) {
    case 1:
    case 5:
      c->SetPosition(x2, y1);
      break;
    case 2:
      c->SetPosition(x2, y2);
      break;
    case 3:
    case 6:
      c->SetPosition(x1, y2);
      break;
    default:
      c->SetPosition(x1, y1);
      break;
  }
  if (c->GetSymbol() == nullptr) return 1;
  int32_t sx1, sy1, sx2, sy2;
  c->GetSymbol()->GetExtents(sx1, sy1, sx2, sy2);
  double sx = c->GetStretchX(), sy = c->GetStretchY();
  // Scale and stretch multiply in the placement, so the scale is divided out first. A width of 40
  // at scale 2 over an extent of 10 gives trunc(20) / 10 = 2, and 10 * 2 * 2 is 40 again.
  if (c->GetScale() != 0.0f) {
    const float inverse = 1.0f / c->GetScale();
    StretchOf(std::trunc(w * inverse), static_cast<int64_t>(sx2) - sx1, sx);
    StretchOf(std::trunc(h * inverse), static_cast<int64_t>(sy2) - sy1, sy);
  }
  c->SetStretch(sx, sy);
  return q_set_comp_mbb(c);
}

int q_get_min_mbb_size(const component* c, int* w, int* h) {
  int ww = 0, hh = 0;
  if (c != nullptr && c->GetSymbol() != nullptr) {
    int32_t sx1, sy1, sx2, sy2;
    c->GetSymbol()->GetExtents(sx1, sy1, sx2, sy2);
    // Even the widest 32-bit difference, 4294967295, is 1073741823 after the division, so the cast
    // fits an int. The division drops fractions: an extent of 10 gives 2.
    ww = static_cast<int>((static_cast<int64_t>(sx2) - sx1) / 4);
    hh = static_cast<int>((static_cast<int64_t>(sy2) - sy1) / 4);
    if (c->GetOrientation() % 2 == 1) std::swap(ww, hh);
  }
  if (w != nullptr) *w = ww;
  if (h != nullptr) *h = hh;
  return 1;
}

int q_find_comp_at_point(int x, int y, component** out, int margin) {
  if (out != nullptr) *out = nullptr;
  block* b = q_get_block();
  if (b == nullptr) return 0;
  for (object* o : b->GetObjects()) {
    if (o == nullptr || o->GetType() != OBJ_COMPONENT) continue;
    auto* c = dynamic_cast<component*>(o);
    if (c == nullptr || static_cast<uint8_t>(c->GetCablingObjType()) == 4) continue;
    int32_t x1, y1, x2, y2;
    c->GetBox(x1, y1, x2, y2);
    // A 64-bit margin keeps x1 - m and x2 + m from wrapping. The edges count as inside: a box from
    // 0 to 10 with margin 2 accepts x from -2 to 12. Where boxes overlap, list order decides.
    const int64_t m = margin;
    if (x >= x1 - m && x <= x2 + m && y >= y1 - m && y <= y2 + m) {
      if (out != nullptr) *out = c;
      return 1;
    }
  }
  return 0;
}
