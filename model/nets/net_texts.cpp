// Texts of nets: labels of objects and segments, merged names in labels,
// global net names and the placement of new net texts on a segment.
#include "model/nets/net_texts_internal.h"

#include <cstring>
#include <string>

#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/name_compare.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "model/texts/attribute.h"
#include "runtime/ascii.h"
#include "runtime/jx.h"

namespace {

// The name of attribute message 9, built once.
const std::string& SignalAttributeName() {
  // Built on the first call and kept for the life of the program, so a later change of the message
  // text has no effect here.
  static const std::string name = jxMsgBuild(9);
  return name;
}

// The first unowned attribute of the block with that name.
text* UnownedAttribute(const block* b, const std::string& name) {
  if (b == nullptr) return nullptr;
  for (object* o : b->GetObjects()) {
    if (o == nullptr) break;
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = dynamic_cast<text*>(o);
    if (t != nullptr && t->GetOwner() == nullptr && model_names::AttributeNameEquals(t->GetString(), name)) return t;
  }
  return nullptr;
}

// Mode 1 treats the name as a single signal without parsing it; any other mode asks q_bus_width.
int BusWidthOf(int mode, const char* name) { return mode == 1 ? 1 : q_bus_width(name); }

}  // namespace

text* q_get_label(const net_comp_or_pin* o, const segment* s) {
  if (o == nullptr) return nullptr;
  for (const text* t = o->GetFirstText(); t != nullptr; t = t->GetNext()) {
    // A null s accepts the first label of the object; otherwise the label must sit on exactly that
    // segment.
    if (t->GetType() == OBJ_LABEL && (s == nullptr || t->GetSubObject() == s)) return const_cast<text*>(t);
  }
  if (o->GetType() != OBJ_COMPONENT) return nullptr;
  const auto* c = dynamic_cast<const component*>(o);
  if (c == nullptr) return nullptr;
  const std::string& name = SignalAttributeName();
  text* own = q_get_attribute(c->GetSymbol(), name.c_str(), c);
  // A component without a label falls back on its signal attribute. One with an empty value does
  // not count, and the unowned attribute in the symbol is tried instead.
  if (own != nullptr && !own->GetAttValue().empty()) return own;
  return UnownedAttribute(c->GetSymbol(), name);
}

// ---- Merged names ----

std::string GetLabelMainName(const std::string& label) { return label.substr(0, label.find('|')); }

void GetLabelMergedNames(const std::string& label, std::list<std::string>& names) {
  const size_t bar = label.find('|');
  if (bar == std::string::npos) return;
  size_t start = bar + 1;
  for (;;) {
    const size_t comma = label.find(',', start);
    if (comma == std::string::npos) {
      // "A|B,C" yields B and C. An empty piece at the very end is dropped, so "A|B," yields only
      // B, while one before a comma is kept: "A|,B" yields an empty name and B.
      if (start < label.size()) names.push_back(label.substr(start));
      return;
    }
    names.push_back(label.substr(start, comma - start));
    start = comma + 1;
  }
}

bool LabelHasMergedNames(const std::string& label) { return label.find('|') != std::string::npos; }

// ---- Global names ----

cell* q_find_name_in_list(int nameMode, int listMode, const char* name, cell* list) {
  if (name == nullptr) return nullptr;
  const int nameWidth = BusWidthOf(nameMode, name);
  for (cell* c = list; c != nullptr; c = c->next) {
    const auto* entry = static_cast<const char*>(c->value);
    if (entry == nullptr) continue;
    const int entryWidth = BusWidthOf(listMode, entry);
    // Two single signals must match exactly, case included; the containment test is used only once
    // a wider name is involved.
    if (nameWidth == 1 && entryWidth == 1) {
      if (std::strcmp(entry, name) == 0) return c;
      continue;
    }
    if (entryWidth >= nameWidth) {
      if (q_bus_contains(entry, name) != 0) return c;
      // At equal width neither name is the wider one, so the test is repeated with the roles
      // swapped.
      if (entryWidth == nameWidth && q_bus_contains(name, entry) != 0) return c;
    } else if (q_bus_contains(name, entry) != 0) {
      return c;
    }
  }
  return nullptr;
}

int q_global_scope(const char* name) { return q_find_name_in_list(0, 0, name, q_netname_list) != nullptr ? 1 : 0; }

// ---- Placing texts ----

void q_place_seg_text(net* n, const segment* s, text* t) {
  if (n == nullptr || t == nullptr || s == nullptr || s->first == nullptr || s->second == nullptr) return;
  const int64_t size = t->GetSize();
  const bool rotated = t->GetOrientation() != 0;
  const bool label = t->GetType() == OBJ_LABEL;
  const joint* f = s->first;
  const joint* g = s->second;
  // Summed in 64 bits, as two large 32-bit coordinates could overflow before the halving.
  const int64_t midX = (static_cast<int64_t>(f->x) + g->x) / 2;
  const int64_t midY = (static_cast<int64_t>(f->y) + g->y) / 2;
  int64_t x, y, stepX = 0, stepY = size;
  switch (s->direction) {
    case SEG_HORIZONTAL:
      if (rotated) {
        x = midX + (label ? 0 : size / 2);
        y = static_cast<int64_t>(g->y) + 1;
        stepX = -size;
        stepY = 0;
      } else {
        x = midX;
        // On a segment from (0,0) to (100,0), an attribute of size 8 starts at (50, 0 + 1 + 16) =
        // (50,17) and tries y = 25, then 33, while the spot is taken. A label starts at y = 1.
        y = static_cast<int64_t>(g->y) + 1 + (label ? 0 : 2 * size);
      }
      break;
    case SEG_VERTICAL:
      x = static_cast<int64_t>(g->x) + 1;
      y = midY;
      if (rotated) {
        stepX = -size;
        stepY = 0;
      }
      break;
    default:
      t->SetOrigin(2);
      x = midX;
      y = midY;
      break;
  }
  constexpr int64_t kLimit = 254000000;
  auto inside = [&] { return y > -kLimit && y < kLimit && x > -kLimit && x < kLimit; };
  auto place = [&] { t->SetPosition(static_cast<int32_t>(x), static_cast<int32_t>(y)); };
  // A start point outside the limits is used as it is, with no search for a free spot.
  if (!inside()) {
    place();
    return;
  }
  place();
  // A text of size 0 has no step: it stays at its start point.
  while (inside() && (stepX != 0 || stepY != 0)) {
    const text* blocking = nullptr;
    for (const text* o = n->GetFirstText(); o != nullptr; o = o->GetNext()) {
      // The text itself is skipped because it may already be linked to the net, as it is when
      // q_add_wire_attribute calls; otherwise it would block its own position.
      if (o == t || (o->GetType() != OBJ_ATTRIBUTE && o->GetType() != OBJ_LABEL)) continue;
      if (o->GetX() == x && o->GetY() == y) {
        blocking = o;
        break;
      }
    }
    // A hidden text does not hold its spot, so the new text may share it.
    if (blocking == nullptr || blocking->GetVisibility() == 0) break;
    x += stepX;
    y += stepY;
    place();
  }
}

text* q_add_wire_attribute(net* n, const char* name, const char* value, unsigned visibility, unsigned markChanged) {
  if (n == nullptr || n->GetSegments() == nullptr) return nullptr;
  const std::string nm = name != nullptr ? name : "";
  const std::string val = value != nullptr ? value : "";
  // An empty value leaves the bare name without "=": W and 2 give "W=2", W alone gives "W".
  const std::string combined = val.empty() ? nm : nm + "=" + val;
  block* b = n->GetBlock();
  const int32_t id = b != nullptr ? b->GetLastAttrId().Value() : 0;
  text* t = q_alloc_attribute(id);
  if (t == nullptr) return nullptr;
  // Only the two lowest bits count, so 5 is stored as 1.
  t->SetVisibility(static_cast<int>(visibility & 3u));
  t->SetValue(combined.c_str());
  segment* first = n->GetSegments();
  n->LinkText(t);
  t->SetSubObject(first);
  if (b != nullptr) {
    b->AddObject(t, true);
    if (markChanged != 0) qjBlockSetChangedFlag(b);
  }
  // Placed last, after the link to the net and the segment, with n's other texts as the obstacles
  // to step past.
  q_place_seg_text(n, first, t);
  return t;
}
