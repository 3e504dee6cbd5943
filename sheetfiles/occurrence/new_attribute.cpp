// New attribute texts for owners: made, attached, and stacked above the
// owner's texts at the same x; a component's text copies the look and place
// of its symbol's attribute of the same name.
#include "sheetfiles/occurrence/new_attribute.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/xform.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/texts/attribute.h"
#include "model/texts/string_mode.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

Qrl::iAppConfigurationUtils& Settings() { return Qrl::iAppConfigurationUtils::Instance(); }

int32_t TextHeight() {
  return static_cast<int32_t>(Qrl::Metrics::Resolutions::Cfg2Env(Settings().GetIntValue("TEXTSIZE_HR")));
}

bool IsNet(const object* o) { return o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE; }

bool IsOwner(const object* o) {
  return IsNet(o) || o->GetType() == OBJ_COMPONENT || o->GetType() == OBJ_PIN;
}

// The largest y of the texts (other than t) at x, among the owner's chain or,
// without owner, the block's own attributes; origin > 0 also asks that origin.
std::optional<int32_t> HighestAt(const block* b, const text* t, int32_t x, int origin = 0) {
  std::optional<int32_t> best;
  auto consider = [&](const text* o) {
    // The text itself is skipped because it is normally in the block and the owner's chain before
    // it is placed, and would otherwise be stacked on its own old position.
    if (o == t || o->GetX() != x || (origin != 0 && o->GetOrigin() != origin)) return;
    if (!best || o->GetY() > *best) best = o->GetY();
  };
  if (net_comp_or_pin* owner = t->GetOwner()) {
    for (const text* o = owner->GetFirstText(); o != nullptr; o = o->GetNext()) consider(o);
  } else if (b != nullptr) {
    for (const object* o : b->GetObjects()) {
      if (o->GetType() == OBJ_ATTRIBUTE && static_cast<const text*>(o)->GetOwner() == nullptr) {
        consider(static_cast<const text*>(o));
      }
    }
  }
  return best;
}

// Adds in 64 bits so two large coordinates do not overflow. The division rounds toward zero, so -3
// and 0 give -1.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) / 2); }

// a + b held within the coordinate range (texts near its ends stay there).
int32_t Plus(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// The point of a segment-owned text of a net.
void PlaceOnSegment(const block* b, text* t, const segment* s, int32_t h) {
  const joint* A = s->first;
  const joint* B = s->second;
  if (A == nullptr || B == nullptr) return;
  int32_t x = 0, y = 0;
  if (s->direction == SEG_HORIZONTAL) {
    x = Mid(A->x, B->x);
    t->SetOrigin(6);
    // Only texts with the same origin are considered. On a segment from x 0 to 100 the text goes
    // to x 50; with height 10 and the highest such text at y 20 it gets y 30, and with none it
    // sits at the segment's y.
    const auto top = HighestAt(b, t, x, 6);
    y = top ? Plus(*top, h) : B->y;
  } else if (s->direction == SEG_VERTICAL) {
    // Set one text height to the right of the line, so the text does not lie on it.
    x = Plus(B->x, h);
    t->SetOrigin(2);
    const auto top = HighestAt(b, t, x, 2);
    y = top ? Plus(*top, h) : Mid(A->y, B->y);
  } else {
    x = B->x;
    const auto top = HighestAt(b, t, x);
    y = top ? Plus(*top, h) : B->y;
  }
  t->SetPosition(x, y);
}

}  // namespace

int qjAttachAttribute(void* sub, object* owner, text* t) {
  if (owner == nullptr || t == nullptr) return 1;
  if (IsNet(owner) || owner->GetType() == OBJ_COMPONENT) {
    static_cast<net_comp_or_pin*>(owner)->LinkText(t);
    t->SetSubObject(sub);
  } else if (owner->GetType() == OBJ_PIN) {
    static_cast<net_comp_or_pin*>(owner)->LinkText(t);
    // For a pin owner the pin is the owner itself, so any sub-object passed in is dropped.
    t->SetSubObject(nullptr);
  }
  return 1;
}

int qjPlaceNewAttribute(block* b, text* t) {
  if (t == nullptr) return 1;
  const int32_t h = TextHeight();
  net_comp_or_pin* owner = t->GetOwner();
  if (owner == nullptr) {
    const auto top = HighestAt(b, t, 0);
    t->SetPosition(0, top ? Plus(*top, h) : h);
    return 1;
  }
  switch (owner->GetType()) {
    case OBJ_COMPONENT: {
      auto* c = static_cast<component*>(owner);
      const pin* p = t->GetPin();
      if (p == nullptr) {
        const auto top = HighestAt(b, t, c->GetX());
        t->SetPosition(c->GetX(), top ? Plus(*top, h) : c->GetY());
        return 1;
      }
      int32_t x = p->GetX1(), y = p->GetY1();
      // Pin coordinates are those of the symbol. The component's transform is pushed to turn them
      // into sheet coordinates and must be popped again, or later points would be transformed too.
      q_push_comp_tr(c);
      t_point(&x, &y);
      q_pop_comp_tr(c);
      const auto top = HighestAt(b, t, x);
      const int32_t larger = top ? std::max(y, *top) : y;
      // With height 10, a pin at y 30 and the highest text at y 50 the result is 60; without other
      // texts it is 40. A larger value of exactly 0 keeps the text at y 0.
      t->SetPosition(x, larger == 0 ? 0 : Plus(larger, h));
      return 1;
    }
    case OBJ_PIN: {
      auto* p = static_cast<pin*>(owner);
      const auto top = HighestAt(b, t, p->GetX1());
      t->SetPosition(p->GetX1(), top ? Plus(*top, h) : (p->GetY1() != 0 ? p->GetY1() : h));
      return 1;
    }
    case OBJ_NET:
    case OBJ_WIRE:
      // Without a segment there is no point to place the text at, so its position is left alone
      // and the result is 0.
      if (t->GetSegment() == nullptr) return 0;
      PlaceOnSegment(b, t, t->GetSegment(), h);
      return 1;
    default:
      t->SetPosition(0, 0);
      return 1;
  }
}

text* qjNewAttribute(block* b, const char* name, object* owner, void* sub, int mode) {
  // A net or wire needs a segment as sub-object. The test comes before the allocation, so refusing
  // leaves nothing to free.
  if (owner != nullptr && IsNet(owner) && sub == nullptr) return nullptr;
  Qrl::iAppConfigurationUtils& settings = Settings();
  text* t = q_alloc_attribute(b != nullptr ? b->GetLastAttrId().Value() : 0);
  t->SetSize(TextHeight());
  t->SetOrientation(0);
  t->SetOrigin(static_cast<int>(settings.GetValue("TEXTORIGIN")));
  // Builds a writable, zero-terminated copy of the name; a null name becomes an empty string.
  std::vector<char> copy;
  if (name != nullptr) copy.assign(name, name + std::char_traits<char>::length(name));
  copy.push_back('\0');
  qjSetString(t, copy.data(), mode != 0 ? 1 : 0, b);
  t->SetVisibility(static_cast<int>(settings.GetValue("NEW_ATTR_VIS")) & 3);
  t->SetStyleFlag(12, true);
  // The order matters: placement reads the owner and sub-object that attaching sets, and chooses
  // the stacking rule by them.
  if (b != nullptr) b->AddObject(t, true);
  if (owner != nullptr) qjAttachAttribute(sub, owner, t);
  qjPlaceNewAttribute(b, t);
  return t;
}

text* qjJovAAttribute(block* b, const char* name, object* owner, void* sub, int mode) {
  if (owner != nullptr && !IsOwner(owner)) return nullptr;
  text* t = qjNewAttribute(b, name, owner, sub, mode);
  if (t == nullptr || owner == nullptr || owner->GetType() != OBJ_COMPONENT) return t;
  auto* c = static_cast<component*>(owner);
  block* symbol = c->GetSymbol();
  if (symbol == nullptr) return t;
  const std::string attrName = q_attr_name(name != nullptr ? name : "");
  // The text's pin is passed along, so an attribute of a pin is modelled on that pin's attribute
  // and not on one of the symbol itself.
  const text* model = q_get_attribute(symbol, attrName.c_str(), static_cast<const net_comp_or_pin*>(t->GetPin()));
  if (model == nullptr) return t;
  if (model->IsColorDefault()) {
    t->SetDefaultColor();
  } else {
    t->SetColor(model->GetOwnColor());
  }
  // Takes the low eight flag bits from the model and keeps the rest: 0x1205 with a model of 0x0033
  // gives 0x1233.
  t->SetFlags((t->GetFlags() & ~0xFFu) | (model->GetFlags() & 0xFFu));
  t->SetSize(model->GetSize());
  t->SetOrigin(model->GetOrigin());
  t->SetOrientation(model->GetOrientation());
  t->SetVisibility(model->GetVisibility());
  int32_t x = model->GetX(), y = model->GetY();
  q_push_comp_tr(c);
  t_point(&x, &y);
  q_pop_comp_tr(c);
  // Replaces the stacked position from qjNewAttribute, which stays in force when the symbol has no
  // such attribute.
  t->SetPosition(x, y);
  return t;
}
