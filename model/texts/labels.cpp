// Associated texts, splices, label properties and the text transforms.
//
// Invariants:
// - Every push onto the transform stack made here has its pop here: a text
//   of orientation 0 pushes nothing and pops nothing; push_xform_tr and
//   pop_xform_tr always move three entries.
// - Label records are filled field by field; their text member is assigned,
//   never constructed over (records are always constructed objects).
#include "model/texts/labels_internal.h"

#include <cstdio>

#include "geometry/xform_internal.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/nets/net_texts.h"
#include "model/nets/segment.h"
#include "model/texts/attribute.h"
#include "runtime/kzerr.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

// Supports texts attached to nets, components and segments: it links them into owner chains, fills
// label property records and decides which label a segment shows. It also places texts through the
// transform stack, either by a temporary push around an operation or by changing a text's
// orientation, size and position for good. Three file-wide variables hold state between calls: the
// writer block, whether its pointer has been registered, and an optional finder that supplies
// segment labels. Callers must pair each push function with its matching pop.
block* g_writerBlock = nullptr;
// Keeps the address of g_writerBlock from being registered more than once, however often the block
// is set.
bool g_writerTracked = false;
Qrl::Model::SegmentLabelFn g_segmentLabelFinder = nullptr;

// Plain texts are left out, so they are neither linked into a chain nor reported as associated.
bool IsAnnotation(const object* o) {
  return o != nullptr && (o->GetType() == OBJ_ATTRIBUTE || o->GetType() == OBJ_LABEL);
}

// The property functions rely on this not returning: they write through the record pointer right
// after the null check.
[[noreturn]] void RaiseLabelError() { kzErrRaiseText(kzErrClassFailed, "Lintara", kzSevError, "qjLabel error"); }

// A standard orientation moved by (tx, ty), pushed onto the stack.
void PushStandard(int orientation, int32_t tx, int32_t ty) {
  Xform x;
  t_fill_std(&x, orientation);
  t_set_translation(&x, tx, ty);
  t_push(&x);
}

}  // namespace

void Qrl::Model::SetWriterBlock(block* b) {
  if (!g_writerTracked) {
    Qrl::Model::TrackBlockPointer(&g_writerBlock);
    g_writerTracked = true;
  }
  g_writerBlock = b;
}

// Passing null switches the fallback off, and qjNetSegGetLabel then returns only labels found by
// q_get_label.
void Qrl::Model::SetSegmentLabelFinder(SegmentLabelFn finder) { g_segmentLabelFinder = finder; }
Qrl::Model::SegmentLabelFn Qrl::Model::GetSegmentLabelFinder() { return g_segmentLabelFinder; }

// ---- Associated texts ----

int q_text_object(const object* o) {
  if (o == nullptr) return 0;
  const int type = o->GetType();
  return type == OBJ_TEXT || type == OBJ_ATTRIBUTE || type == OBJ_LABEL ? 1 : 0;
}

int q_text_associated(const text* t) { return IsAnnotation(t) && t->GetOwner() != nullptr ? 1 : 0; }

text* q_ins_associate(text* t, text* next) {
  if (!IsAnnotation(t)) {
    std::fputs("Bad assoc_text object passed to q_ins_associate\n", stderr);
    return t;
  }
  // This replaces any link t already had. The returned t is the new head, which the caller has to
  // store.
  t->SetNext(next);
  return t;
}

text* q_del_associate(text* t, text* first) {
  if (t == nullptr || first == nullptr) return first;
  // In a chain A, B, C, removing A returns B as the new head, while removing B links A to C and
  // returns A. The removed text is not released and keeps its own next link.
  if (t == first) return t->GetNext();
  for (text* p = first; p->GetNext() != nullptr; p = p->GetNext()) {
    if (p->GetNext() == t) {
      p->SetNext(t->GetNext());
      break;
    }
  }
  return first;
}

// ---- Splices ----

int q_is_comp_splice(const component* c) { return c != nullptr && c->GetCablingObjType() == 1 ? 1 : 0; }

int q_add_splice_refdes(component* c, const char* value) {
  text* refdes = q_get_inst_attribute("REFDES", c, nullptr);
  // Only an existing REFDES is changed, none is created; a null component also ends here, since
  // the look-up finds nothing for it.
  if (refdes == nullptr) return 0;
  char* s = q_build_attr_string("REFDES", value);
  refdes->SetValue(s);
  // The built string is a separate allocation owned by this function, so it is released once the
  // value has been set.
  qStringFree(s);
  return 1;
}

text* q_get_splice_label(component* c) {
  text* label = q_get_label(c, nullptr);
  // The label look-up can also deliver an attribute, which does not count as a splice label and is
  // turned into null.
  return label != nullptr && label->GetType() == OBJ_ATTRIBUTE ? nullptr : label;
}

// ---- Labels ----

int qjLabelGetDefaultProperties(tagLABELPROP* r) {
  if (r == nullptr) RaiseLabelError();
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  r->x = r->y = INT32_MIN;
  r->size = static_cast<int>(Qrl::Metrics::Resolutions::Cfg2Env(utils.GetIntValue("TEXTSIZE_HR")));
  r->orientation = 0;
  r->origin = utils.GetIntValue("TEXTORIGIN");
  r->visibility = 1;
  r->inverted = 0;
  r->scope = utils.GetIntValue("SCOPE");
  r->text.clear();
  // The same mark that qjLabelGetProperties uses for a text with the default colour.
  r->color = -1;
  Qrl::object_info label;
  r->fillStyle = utils.GetObjectData("LABEL", label) ? static_cast<int>(label.fill_style) : 0;
  return 0;
}

int qjLabelGetProperties(const text* t, tagLABELPROP* r, int flags) {
  if (r == nullptr) RaiseLabelError();
  // Without a text the record gets the configured defaults, and flags has no effect.
  if (t == nullptr) return qjLabelGetDefaultProperties(r);
  r->x = t->GetX();
  r->y = t->GetY();
  r->size = t->GetSize();
  r->orientation = t->GetOrientation();
  r->origin = t->GetOrigin();
  r->visibility = t->GetVisibility();
  r->inverted = t->IsInvertedDisplay() ? 1 : 0;
  r->scope = t->GetScope();
  // Flags 0, 1 or 3 copy the text. With 2 the record keeps the string it held before, so a reused
  // record can carry an older one.
  if (flags == 0 || (flags & 1) != 0) r->text = t->GetCombinedText();
  r->color = t->IsColorDefault() ? -1 : static_cast<int>(t->GetColor());
  r->fillStyle = t->GetFillStyle();
  return 0;
}

int qjNetSegGetLabelProperties(net*, segment*, const text* t, tagLABELPROP* r, int flags) {
  return qjLabelGetProperties(t, r, flags);
}

int qjLabelFreePropertyStrings(const text*, tagLABELPROP* r) {
  if (r != nullptr) r->text.clear();
  return 0;
}

int qjSegmentLabelsAllowed(const segment* s) {
  if (s == nullptr) return 0;
  // The two kinds have opposite defaults: with neither word listed, a segment with busByte 0 may
  // have labels and one with busByte 1 may not.
  if (s->busByte == 0) return qjNetnameListHolds("MNETLABELSDISALLOWED") ? 0 : 1;
  if (s->busByte == 1) return qjNetnameListHolds("MBUSLABELSALLOWED");
  return 0;
}

text* qjNetSegGetLabel(net* n, segment* s) {
  if (n == nullptr || s == nullptr) return nullptr;
  // An existing label is returned before the permission check, so the option words limit only what
  // the finder may supply.
  if (text* label = q_get_label(n, s)) return label;
  if (!qjSegmentLabelsAllowed(s) || g_segmentLabelFinder == nullptr) return nullptr;
  return g_segmentLabelFinder(n, s);
}

// Every non-zero busByte counts as a bus, so a value of 2 is a bus here yet gets no labels from
// qjSegmentLabelsAllowed.
int qjNetSegIsSegmentBus(const net* n, const segment* s) { return n != nullptr && s != nullptr && s->busByte != 0; }

void q_set_wire_segments(net* n, int value) {
  if (n == nullptr) return;
  // Only the low eight bits are kept, so 256 would be stored as 0.
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) s->wire = static_cast<uint8_t>(value);
}

block* qjWriteOrCurrentBlock(void) { return g_writerBlock != nullptr ? g_writerBlock : q_get_block(); }

// ---- Text transform stack ----

int q_push_text_tr(const text* t, int32_t* x, int32_t* y) {
  if (t == nullptr) return 0;
  if (t->GetOrientation() != 0) {
    // The pushed transform already carries the position, so the caller gets (0, 0); returning the
    // real position would apply it twice.
    PushStandard(t->GetOrientation(), t->GetX(), t->GetY());
    if (x != nullptr) *x = 0;
    if (y != nullptr) *y = 0;
  } else {
    if (x != nullptr) *x = t->GetX();
    if (y != nullptr) *y = t->GetY();
  }
  return 1;
}

int q_pop_text_tr(const text* t) {
  // The orientation is read again here, so it must not switch between zero and non-zero after the
  // push, or the stack loses its balance.
  if (t != nullptr && t->GetOrientation() != 0) t_pop();
  return 1;
}

int push_xform_tr(int orientation, double scale, int32_t x, int32_t y) {
  // The last push applies first: back to (x, y), the turn or scale, then to
  // the origin.
  PushStandard(0, x, y);
  Xform middle;
  t_fill_std(&middle, orientation != 0 ? orientation : 0);
  // The scale is used only without a turn. With the centre (100, 50) and scale 2, the point (110,
  // 50) moves to (10, 0), grows to (20, 0) and ends at (120, 50).
  if (orientation == 0) t_scale(&middle, scale);
  t_push(&middle);
  // Negated with 32-bit wrap-around, as the translation-only path adds.
  PushStandard(0, static_cast<int32_t>(0u - static_cast<uint32_t>(x)), static_cast<int32_t>(0u - static_cast<uint32_t>(y)));
  return 1;
}

int pop_xform_tr(void) {
  t_pop();
  t_pop();
  t_pop();
  return 1;
}

int qjOrientationCompose(int a, int b) {
  Xform first, second;
  t_fill_std(&first, a);
  t_fill_std(&second, b);
  Xform* composed = t_compose(&first, &second);
  // The index has to be read before the release, because the composed transform must not be used
  // afterwards.
  const int index = t_orient_index(composed);
  t_release(composed);
  return index;
}

int q_xform_text(text* t, int orientation, double scale, int32_t x, int32_t y) {
  if (t == nullptr) return 0;
  push_xform_tr(orientation, scale, x, y);
  // The turn is added to the orientation the text already has, with the text's own one as the
  // first operand.
  if (orientation != 0) t->SetOrientation(qjOrientationCompose(t->GetOrientation(), orientation));
  // Rounded by truncation of the value plus a half; at least 1, at most the
  // largest int (a scale that is not a number gives 1).
  const double scaled = scale * t->GetSize() + 0.5;
  // Size 3 at scale 1.5 gives 5.0 and is stored as 5; size 10 at 0.01 gives 0.6 and stays at 1.
  // The upper limit is tested before the cast, because converting a double outside the int range
  // is undefined.
  int32_t size = 1;
  if (scaled >= 2147483647.0) {
    size = INT32_MAX;
  } else if (scaled > 1.0) {
    size = static_cast<int32_t>(scaled);
  }
  t->SetSize(size);
  // t_point changes its arguments in place, so it works on copies while the three transforms are
  // still on the stack.
  int32_t px = t->GetX(), py = t->GetY();
  t_point(&px, &py);
  t->SetPosition(px, py);
  pop_xform_tr();
  // Without a current block the text is still changed, but no update is registered.
  if (block* b = q_get_block()) b->RegisterUpdate(t);
  return 1;
}
