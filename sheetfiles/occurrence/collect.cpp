// Collecting occurrence values back: the occurrence lists of a schematic's
// attribute texts and the date lists of its components become items of the
// sheet records of their contexts; contexts nothing refers to are freed. Also
// the owner check and the small attribute rules.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/core/block.h"
#include "model/core/err_report.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "model/texts/string_mode.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/current_block.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/apply_internal.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"
#include "sheetfiles/occurrence/owner_files.h"

using namespace Qrl::SheetFiles::Occurrence;

namespace {

constexpr int kMsgOwnerCount = 2266;  // top design or symbol name

// Contexts marked as referred to (between the mark and the purge).
std::unordered_set<const HatCtxt*>& Marked() {
  // One set serves the whole program and is not kept per block, so marks left from one block would
  // also count in the next purge unless they are cleared.
  static auto* marked = new std::unordered_set<const HatCtxt*>();  // never destroyed
  return *marked;
}

bool IsSchematic(const block* b) { return b != nullptr && b->GetKind() == KIND_SCHEMATIC; }

// Inserts the item under the key, freeing the one it replaces.
void Replace(kzHashTable* table, const std::string& key, WhichHatHashItems* item) {
  // The insertion hands back the item it displaced, which is now this function's to free. The
  // comparison guards the case of the same item being inserted again, where freeing would leave
  // the table with a dead pointer.
  void* old = kzHashInsert(table, key.c_str(), item);
  if (old != nullptr && old != item) qjHatFreeHashItem(old);
}

// The component text of an element: "$<sheet>I<number + element - 1>" when
// the element is above 0, else the reference.
std::string ComponentText(const component* c, const block* b, int32_t element) {
  // For reference "$2I5" and element 3 the number is 5 + 3 - 1 = 7, giving "$2I7"; element 1 is
  // the component's own number. A reference that cannot be read this way is used unchanged.
  const std::string reference = Reference(c, b);
  if (element <= 0) return reference;
  int sheet = 1;
  uint32_t number = 0;
  if (qjHatInameGetValues(reference.c_str(), &sheet, nullptr, &number) == 0) return reference;
  std::string text = "$";
  (text += std::to_string(sheet)) += 'I';
  // The sum is made in 64 bits so that a large instance number does not wrap.
  return text += std::to_string(static_cast<int64_t>(number) + element - 1);
}

void CollectNetText(block* b, text* t, net* n) {
  segment* s = t->GetSegment();
  // A text whose segment is missing or no longer part of the net has no place to take a name from,
  // so it is not collected.
  if (s == nullptr || !n->SegmentBelongsToNet(s)) return;
  std::string netText = NetNameAt(n, s);
  if (netText.empty()) netText = Reference(n, b);
  for (HatString* e = t->GetOccurrenceItems(); e != nullptr; e = e->next) {
    WhichSheets* sheet = qjHatFindSheet(e->context);
    if (sheet == nullptr) continue;
    const std::string value = e->text != nullptr ? e->text : "";
    const std::string name = q_attr_name(value.c_str());
    const std::string part = q_attr_value(value.c_str());
    // Net keys carry the value as well as the name, unlike component and pin keys, so two values
    // of one attribute on a net become two items.
    const std::string key = "N " + netText + " " + name + " " + part;
    // An item already in the path-level table is taken out and moved to the sheet record with its
    // contexts, after gaining this net's id. Removing it first matters: the sheet table becomes
    // its owner, and both tables would otherwise hold the same item.
    auto* item = static_cast<WhichHatHashItems*>(kzHashRemove(sheet->owner->pathTable, key.c_str()));
    if (item == nullptr) item = qjHatNewHashItem(part.c_str(), n->GetId().Value());
    else qjHatAddContext(item, n->GetId().Value());
    Replace(sheet->attributes, key, item);
  }
}

void CollectComponentText(block* b, text* t, component* c) {
  for (HatString* e = t->GetOccurrenceItems(); e != nullptr; e = e->next) {
    WhichSheets* sheet = qjHatFindSheet(e->context);
    if (sheet == nullptr) continue;
    sheet->applied = 1;
    const std::string value = e->text != nullptr ? e->text : "";
    // Each array element gets its own key here, so one text can yield several items, such as "C
    // $2I5 INIT" and "C $2I6 INIT".
    const std::string key = "C " + ComponentText(c, b, e->element) + " " + q_attr_name(value.c_str());
    Replace(sheet->attributes, key, qjHatNewHashItem(q_attr_value(value.c_str()), 0));
  }
}

bool NameIs(const text* t, const char* name) { return std::strcmp(q_attr_name(t), name) == 0; }

}  // namespace

// Both attribute texts and component date lists hold contexts. Leaving either out would let the
// purge free contexts that are still pointed to.
void qjHatMarkContexts(block* b) {
  if (b == nullptr) return;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_ATTRIBUTE) {
      for (const HatString* s = static_cast<text*>(o)->GetOccurrenceItems(); s != nullptr; s = s->next)
        Marked().insert(s->context);
    } else if (o->GetType() == OBJ_COMPONENT) {
      for (const HopInfo* h = static_cast<component*>(o)->GetOccurrenceDateItems(); h != nullptr; h = h->next)
        Marked().insert(h->context);
    }
  }
}

// Must follow qjHatMarkContexts: with an empty mark set every context of the block would be freed.
// The walk holds the address of the incoming link, so removing the first context needs no special
// case.
void qjHatPurgeContexts(block* b) {
  if (b == nullptr) return;
  HatCtxt** link = &b->FileWords().contexts;
  while (*link != nullptr) {
    HatCtxt* c = *link;
    if (Marked().count(c) != 0) {
      link = &c->next;
      continue;
    }
    *link = c->next;
    // The cached context is a bare pointer into this list and has to be forgotten before its
    // target is freed.
    if (qjHatState().cachedContext == c) qjHatState().cachedContext = nullptr;
    qStringFree(c->path);
    qStringFree(c->topName);
    kzMemFree(c);
  }
}

void qjHatClearContextMarks(block*) { Marked().clear(); }

int qjHatCollectAttrs(block* b) {
  if (qjHatModeOn() == 0 || !IsSchematic(b)) return 0;
  // The order is fixed: old marks go first, then marking, then the purge, and the marks are
  // cleared again because they are addresses that may be reused later. Only then are values
  // collected, from contexts known to be in use.
  qjHatClearContextMarks(b);
  qjHatMarkContexts(b);
  qjHatPurgeContexts(b);
  qjHatClearContextMarks(b);
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = static_cast<text*>(o);
    object* owner = t->GetOwner();
    if (t->GetOccurrenceItems() == nullptr || owner == nullptr) continue;
    if (IsNetObject(owner)) {
      // The owner and sub-object decide the kind of key: a net's text gives N, a component's text
      // with a sub-object gives P, and one without gives C.
      CollectNetText(b, t, static_cast<net*>(owner));
    } else if (IsComponent(owner) && t->GetSubObject() != nullptr) {
      for (HatString* e = t->GetOccurrenceItems(); e != nullptr; e = e->next)
        qjHatCollectPinAttr(e->context, b, e->element, t->GetSubObject(), static_cast<component*>(owner), e->text);
    } else if (IsComponent(owner)) {
      CollectComponentText(b, t, static_cast<component*>(owner));
    }
  }
  return 1;
}

// Returns 0 when the value was recorded and 1 when there is no sheet record, component or pin, the
// reverse of the collecting functions that return 1 on success.
int qjHatCollectPinAttr(HatCtxt* context, block* b, int32_t element, void* p, component* c, const char* value) {
  WhichSheets* sheet = qjHatFindSheet(context);
  if (sheet == nullptr || c == nullptr || p == nullptr) return 1;
  sheet->applied = 1;
  const std::string v = value != nullptr ? value : "";
  // Component and pin are joined by a backslash into one word: element 3 of "$2I5" with pin A and
  // attribute INIT gives "P $2I7\A INIT".
  const std::string key = "P " + ComponentText(c, b, element) + "\\" + PinName(static_cast<pin*>(p), c) + " " +
                          q_attr_name(v.c_str());
  Replace(sheet->attributes, key, qjHatNewHashItem(q_attr_value(v.c_str()), 0));
  return 0;
}

int qjHatCollectHops(block* b) {
  if (qjHatModeOn() == 0 || !IsSchematic(b)) return 0;
  for (object* o : b->GetObjects()) {
    if (!IsComponent(o)) continue;
    const std::string reference = Reference(o, b);
    for (const HopInfo* h = static_cast<component*>(o)->GetOccurrenceDateItems(); h != nullptr; h = h->next) {
      const std::string name = h->name != nullptr ? h->name : "";
      // An empty DATE is left out, while items of other names are collected even without a value.
      if (name == "DATE" && (h->value == nullptr || *h->value == '\0')) continue;
      WhichSheets* sheet = qjHatFindSheet(h->context);
      if (sheet == nullptr) continue;
      // The plain reference is used, because date items are kept per component and not per array
      // element.
      Replace(sheet->dates, "C " + reference + " " + name, qjHatNewHashItem(h->value, 0));
    }
  }
  return 1;
}

int qjHatCollectAll(block* b) {
  if (qjHatModeOn() != 0) {
    // Attributes come first because that step also purges contexts. The date lists were marked
    // there too, so the contexts that qjHatCollectHops follows are still alive.
    qjHatCollectAttrs(b);
    qjHatCollectHops(b);
  }
  return 0;
}

// The component check runs in either mode; the owner counting below needs HATS mode. The result 1
// says that the counting ran, not that nothing was reported.
int qjHatCheckErrors(void) {
  q_chk_comps_dts(q_get_block());
  if (qjHatModeOn() == 0) return 0;
  std::vector<std::string> names;
  for (WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
    int id = -1, own = -1;
    if (qjHatCountBlocks(set->name, "", set->name, &id, &own) != -1) names.emplace_back(set->name);
    for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = static_cast<WhichSymbols*>(s->next)) {
      if (s->paths == nullptr) continue;
      if (qjHatCountBlocks(set->name, s->alias, s->name, &id, &own) == -1) {
        // The result -1 is the one that produces no message, and the id handed back is then stored
        // in the symbol.
        s->ownerCount = id;
      } else {
        names.emplace_back(s->name);
      }
    }
  }
  // Names are collected first and reported from the last found to the first.
  for (auto it = names.rbegin(); it != names.rend(); ++it) qjReadMsg(kMsgOwnerCount, 4, it->c_str());
  return 1;
}

int qjHatOatsPreserve(block* b) {
  if (qjHatModeOn() == 0 || b == nullptr) return 0;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = static_cast<text*>(o);
    // Only an attribute without an owner counts, so the same name on a component or net has no
    // effect.
    if (t->GetOwner() == nullptr && NameIs(t, "PRESERVE_OATS_FILE")) return 1;
  }
  return 0;
}

// An attribute not yet on the owner is legal, and so is anything while a symbol is being edited.
// The rules after that decide which names may be repeated: SIGNAL and EQUATE on a component itself
// but not on its pins, PARAM on any object, PROBE on nets.
int qjQLegalAttr(const char* textValue, object* o, void* sub) {
  const std::string name = q_attr_name(textValue != nullptr ? textValue : "");
  auto* owner = dynamic_cast<net_comp_or_pin*>(o);
  const block* current = q_get_block();
  if (q_attr_exists(name.c_str(), owner, sub) == 0 || (current != nullptr && current->GetKind() == KIND_SYMBOL))
    return 1;
  if (name == "SIGNAL" || name == "EQUATE") return IsComponent(o) && sub == nullptr ? 1 : 0;
  if (name == "PARAM") return o != nullptr ? 1 : 0;
  if (name == "PROBE") return IsNetObject(o) ? 1 : 0;
  return 0;
}

// A placeholder has no value of its own and exists only to carry occurrence values, so both
// conditions are needed: an empty text without occurrence items is an ordinary empty attribute.
int qjAttrIsPlaceHolder(const text* t) {
  if (qjHatModeOn() == 0 || t == nullptr || t->GetType() != OBJ_ATTRIBUTE || t->GetOwner() == nullptr) return 0;
  return t->GetAttValue(text::attOwn).empty() && t->GetOccurrenceItems() != nullptr ? 1 : 0;
}

int qjJovMAttr(void*, const char* textValue, text* attribute) {
  if (attribute == nullptr || attribute->GetType() != OBJ_ATTRIBUTE || textValue == nullptr) return 0;
  // Changes the value only. A string with another attribute name is refused, so the attribute
  // cannot be renamed this way.
  if (std::strcmp(q_attr_name(attribute), q_attr_name(textValue)) != 0) return 0;
  char* copy = kzStringDup(textValue);
  qjResetString(attribute, copy, 0, q_get_block());
  qStringFree(copy);
  return 1;
}

int qjJovMLabel(void*, const char* textValue, text* label) {
  if (label == nullptr || label->GetType() != OBJ_LABEL || textValue == nullptr) return 0;
  char* copy = kzStringDup(textValue);
  qjResetString(label, copy, 0, q_get_block());
  qStringFree(copy);
  return 1;
}

int qjJovDAttr(text* attribute) {
  if (attribute == nullptr || attribute->GetType() != OBJ_ATTRIBUTE) return 0;
  // A text that still carries occurrence values is emptied and kept, since freeing it would lose
  // them. The result 0 tells the caller that the text still exists.
  if (qjHatHasAnyOats(attribute) != 0) {
    attribute->SetValue("");
    return 0;
  }
  block* b = q_get_block();
  if (b == nullptr) return 0;
  // The text leaves the block's list and then its owner's chain before it is freed, so neither is
  // left with a pointer to freed memory.
  b->RemoveObject(attribute);
  if (net_comp_or_pin* owner = attribute->GetOwner()) owner->UnlinkText(attribute);
  q_free_text(attribute);
  return 1;
}
