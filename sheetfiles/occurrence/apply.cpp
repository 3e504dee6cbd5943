// Applying occurrence records to a loaded schematic: every item of a sheet
// record (or of a path's path-level table) finds the attribute text it
// addresses, or the object to give a new one, and sets its occurrence value;
// date items become date records of components.
//
// Invariants:
// - Tables are never changed while they are walked: keys to move or remove
//   are gathered in two lists and handled after the walk.
// - The occurrence context is saved before a sheet record is applied and
//   restored after it, so that what is set lands in the context applied.
// - Items find their texts and objects through an index of the sheet
//   (apply_index.h) made once per application, which answers the candidates
//   in list order; the rules below still decide, so the first text or object
//   a walk of the list would accept is the one taken.
#include "sheetfiles/occurrence/apply.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/globals.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/names/names_internal.h"
#include "model/nets/component.h"
#include "model/nets/component_attributes.h"
#include "model/nets/net.h"
#include "model/nets/net_texts.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "model/texts/string_mode.h"
#include "runtime/kzhash.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"
#include "sheetfiles/load/current_block.h"
#include "sheetfiles/occurrence/apply_index.h"
#include "sheetfiles/occurrence/apply_internal.h"
#include "sheetfiles/occurrence/new_attribute.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"

namespace Qrl::SheetFiles::Occurrence {

bool IsNetObject(const object* o) { return o != nullptr && (o->GetType() == OBJ_NET || o->GetType() == OBJ_WIRE); }
bool IsComponent(const object* o) { return o != nullptr && o->GetType() == OBJ_COMPONENT; }

// A null reference becomes an empty string, so callers can compare the result with a key's object
// without a null test.
std::string Reference(const object* o, const block* b) {
  const char* r = q_object_reference(o, b);
  return r != nullptr ? r : "";
}

// Hierarchy is stripped from the name found at the segment; if stripping yields null the full name
// is kept, and a net without a name gives an empty string.
std::string NetNameAt(net* n, segment* s) {
  int unnamed = 0;
  const char* name = qjGetNetName(n, s, &unnamed, 0);
  if (name == nullptr) return "";
  const char* bare = q_remove_hierarchy(name);
  return bare != nullptr ? bare : name;
}

// A non-empty label on the pin wins; otherwise the pin's reference within the component's symbol
// stands in for it, so unlabelled pins can still be addressed.
std::string PinName(const pin* p, const component* c) {
  if (const text* label = q_get_label(p, nullptr)) {
    const char* shown = q_text_display_string(label);
    if (shown != nullptr && *shown != '\0') return shown;
  }
  return Reference(p, c->GetSymbol());
}

// Splits a key into its letter, an instance and an attribute name, with runs of spaces as
// separators. "N X CAP" gives letter N, instance "X" and name "CAP". A missing token stays empty
// and text after the name is ignored; callers treat an empty name as nothing to apply.
Key ParseKey(const char* key) {
  Key k;
  if (key == nullptr || *key == '\0') return k;
  const std::string_view text(key);
  k.letter = text[0];
  size_t at = 1;
  auto token = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    return std::string(text.substr(start, at - start));
  };
  const std::string instance = token();
  k.name = token();
  auto [pathPart, last] = SplitLast(instance);
  k.object = last;
  // For a pin item the last part of the instance is the pin, so the component is the last part of
  // what remains.
  if (k.letter == 'P') {
    k.pin = last;
    k.object = SplitLast(pathPart).second;
  }
  return k;
}

// Turns the two reserved words left by q_oat_find_array into a one-based element number. With 4
// rows and words 2 and 3 it gives 3 + (2 - 1) * 4 = 7. Zero means the component is not standing
// for one element of an array.
int32_t ArrayElement(const component* c) {
  int rows = 0, columns = 0;
  if (c == nullptr || !q_get_comp_array_size(c, &rows, &columns)) return 0;
  const int32_t w1 = c->GetReservedWord(0), w2 = c->GetReservedWord(1);
  if (w1 == 0 && w2 == 0) return 0;
  return w2 + (w1 - 1) * rows;
}

// Both words at zero is the state ArrayElement reads as no element, so they must be cleared
// together.
void ClearArrayElement(component* c) {
  c->SetReservedWord(0, 0);
  c->SetReservedWord(1, 0);
}

}  // namespace Qrl::SheetFiles::Occurrence

using namespace Qrl::SheetFiles::Occurrence;

namespace {

// Keys gathered while a table is walked (empty outside one application).
std::vector<std::string>& RemovalList() {
  static auto* list = new std::vector<std::string>();  // never destroyed
  return *list;
}
std::vector<std::string>& MoveList() {
  static auto* list = new std::vector<std::string>();  // never destroyed
  return *list;
}

// The cell's value pointer carries an integer id, not an address, and must not be dereferenced.
int32_t CellValue(const cell* c) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(c->value)); }

int32_t FirstContext(const WhichHatHashItems* item) {
  const cell* last = item->contexts;
  if (last == nullptr) return 0;
  while (last->next != nullptr) last = last->next;  // cells are pushed: the first is last
  return CellValue(last);
}

bool HasContext(const WhichHatHashItems* item, int32_t id) {
  for (const cell* c = item->contexts; c != nullptr; c = c->next) {
    if (CellValue(c) == id) return true;
  }
  return false;
}

// Compares whether each flag is zero, not its exact value, so flags 1 and 2 count as the same. A
// net without segments passes.
bool SameBusFlag(const net* n) {
  const segment* s = n->GetSegments();
  if (s == nullptr) return true;
  for (const segment* t = s->next; t != nullptr; t = t->next) {
    if ((t->busByte != 0) != (s->busByte != 0)) return false;
  }
  return true;
}

bool HasLabelShowing(net* n, const std::string& element) {
  for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_LABEL) continue;
    const char* shown = q_text_display_string(t);
    if (shown != nullptr && EqualNoCase(shown, element.c_str())) return true;
  }
  return false;
}

// With a null element the first segment that has a label is taken, whatever the label shows;
// otherwise the shown text must equal the element, ignoring case.
segment* LabelledSegment(net* n, const std::string* element) {
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    const text* label = q_get_label(n, s);
    if (label == nullptr) continue;
    if (element == nullptr) return s;
    const char* shown = q_text_display_string(label);
    if (shown != nullptr && EqualNoCase(shown, element->c_str())) return s;
  }
  return nullptr;
}

// Writes the whole "name=value" text; a null value leaves the part after the equals sign empty.
void SetOccurrence(text* t, const Key& k, const char* value, block* b) {
  std::string combined = k.name + "=" + (value != nullptr ? value : "");
  qjResetStringAbsolute(t, combined.data(), 1, b);
}

// Whether the existing text passes the rules for the item's cell.
bool Matches(text* t, const Key& k, const WhichHatHashItems* item, int32_t cell, const HatApplyFrame& f,
             uint32_t number) {
  const std::string tname = q_attr_name(t);
  // Comparing first characters rejects unequal names cheaply before the owner is looked at; the
  // full, case-sensitive comparison comes further down.
  if (tname.empty() || k.name.empty() || tname[0] != k.name[0]) return false;
  void* sub = t->GetSubObject();
  // A "#" text must sit on a sub-object such as a pin, while a "REFDES" text must belong to the
  // object as a whole.
  if (k.name == "#" && sub == nullptr) return false;
  if (k.name == "REFDES" && sub != nullptr) return false;
  object* o = t->GetOwner();
  if (o == nullptr) return false;
  if (k.letter == 'C' && (sub != nullptr || !IsComponent(o))) return false;
  if (k.letter == 'P' && (sub == nullptr || k.pin.empty())) return false;
  if (k.letter == 'N' && !IsNetObject(o)) return false;
  if (sub == nullptr && !k.pin.empty()) return false;
  if (tname != k.name) return false;
  // An object starting with '$' is a reference and must equal the owner's own, except that a
  // component also matches when the number falls inside its array.
  if (!k.object.empty() && k.object[0] == '$') {
    if (IsComponent(o)) {
      auto* c = static_cast<component*>(o);
      // The words are cleared first so that a result from an earlier candidate cannot linger. When
      // the array search succeeds it sets them again, and the caller relies on that to work out
      // the element after this function returns.
      ClearArrayElement(c);
      const bool element = f.arrays != 0 && q_oat_find_array(c, number) != 0;
      if (!element && Reference(o, f.b) != k.object) return false;
    } else if (Reference(o, f.b) != k.object) {
      return false;
    }
  }
  if (k.letter == 'P' && IsComponent(o)) {
    auto* c = static_cast<component*>(o);
    const auto* p = static_cast<const pin*>(sub);
    // The pin part may hold either the pin's reference or its shown name, so both are tried.
    if (Reference(p, c->GetSymbol()) != k.pin && PinName(p, c) != k.pin) return false;
  }
  if (k.letter == 'N' && IsNetObject(o) && (k.object.empty() || k.object[0] != '$')) {
    auto* n = static_cast<net*>(o);
    // Nets not addressed by '$' are judged by name first. On equal names a sheet item is accepted
    // if the net id is the cell's, or if the net of the item's first context is not on this block.
    if (EqualNoCase(NetNameAt(n, t->GetSegment()).c_str(), k.object.c_str())) {
      if (f.sheetLevel == 0) return true;  // moved by the caller
      if (n->GetId().Value() == cell) return true;
      return qjHatNetIdOnBlock(f.b, FirstContext(item)) == 0;
    }
    // With a different name only the id can still tie the net to a sheet item.
    if (f.sheetLevel == 0 || n->GetId().Value() != cell) return false;
    // The id alone suffices when the segments agree on the bus flag. On a mixed net the text is
    // refused if some label shows the item's object name, or if another attribute of the net has
    // the same text.
    if (SameBusFlag(n)) return true;
    if (HasLabelShowing(n, k.object)) return false;
    return qjHatNetAttrDuplicated(t) == 0;
  }
  return true;
}

// The value is set before the occurrence is recorded, because recording reads the text back from
// the attribute. Element 0 is used, so a new text is not tied to an array element. Returns null if
// no attribute could be made.
text* NewOccurrenceText(block* b, const Key& k, object* owner, void* sub, const char* value) {
  text* t = qjNewAttribute(b, k.name.c_str(), owner, sub, 0);
  if (t == nullptr) return nullptr;
  std::string combined = k.name + "=" + (value != nullptr ? value : "");
  qjSetString(t, combined.data(), 1, b);
  qjHatRecordOccurrence(t, 0);
  return t;
}

// The index of the running application, or one made for this item alone.
class ItemIndex {
 public:
  // An index already active for the block is borrowed and local_ stays empty; otherwise index_
  // points into local_ and is valid only as long as this object.
  explicit ItemIndex(block* b) : index_(ActiveApplyIndex(b)) {
    if (index_ == nullptr) index_ = &local_.emplace(b);
  }
  ApplyIndex* operator->() { return index_; }
  ApplyIndex& operator*() { return *index_; }

 private:
  std::optional<ApplyIndex> local_;
  ApplyIndex* index_;
};

// The object itself, among the candidates in list order; whether a new text
// was made.
bool CreateText(const Key& k, const WhichHatHashItems* item, const HatApplyFrame& f, const char* keyText,
                ApplyIndex& index) {
  block* b = f.b;
  const bool reference = !k.object.empty() && k.object[0] == '$';
  std::vector<object*> objects;
  index.ObjectCandidates(k, item, objects);
  for (object* o : objects) {
    if (!IsComponent(o) && !IsNetObject(o)) continue;
    // A pin item needs a component whose symbol has a pin of that name. The new text is owned by
    // the component, with the symbol's pin as its sub-object.
    if (k.letter == 'P') {
      if (!IsComponent(o)) continue;
      auto* c = static_cast<component*>(o);
      if (reference && Reference(c, b) != k.object) continue;
      block* symbol = c->GetSymbol();
      if (symbol == nullptr) continue;
      for (object* po : symbol->GetObjects()) {
        if (po->GetType() != OBJ_PIN || PinName(static_cast<pin*>(po), c) != k.pin) continue;
        text* t = NewOccurrenceText(b, k, c, po, item->value);
        index.Added(t);
        if (t != nullptr && k.name == "#") t->SetVisibility(3);
        // The first matching pin settles the outcome: if making the text failed, no further
        // component is tried. The net branch below differs and goes on to the next candidate.
        return t != nullptr;
      }
      continue;
    }
    const bool same = Reference(o, b) == k.object;
    // A component has to match by reference. A net may go on without a match if the object is a
    // plain name, since its labels are examined below.
    if (!same && (reference || IsComponent(o) || k.letter != 'N')) continue;
    if (IsComponent(o)) {
      if (k.letter != 'C') continue;
      text* t = NewOccurrenceText(b, k, o, nullptr, item->value);
      index.Added(t);
      if (t != nullptr && k.name == "REFDES") t->SetVisibility(3);
      return t != nullptr;
    }
    if (k.letter != 'N') continue;
    auto* n = static_cast<net*>(o);
    segment* s = nullptr;
    if (reference) {
      s = n->GetSegments();
    } else {
      // A net whose id is among the item's contexts is its own net, which allows a segment even
      // without a fitting label.
      const bool own = HasContext(item, n->GetId().Value());
      segment* candidate = LabelledSegment(n, &k.object);
      // A segment labelled with the item's name is accepted at path level, on the item's own net,
      // or when the net of the first context is not on the block. Otherwise a net that merely
      // shares the name is passed over.
      if (candidate != nullptr && (f.sheetLevel == 0 || own || qjHatNetIdOnBlock(b, FirstContext(item)) == 0)) {
        s = candidate;
      } else if (own) {
        // The item's own net has no such label here. If its bus flags agree, another labelled
        // segment is preferred; failing that, the first segment is used.
        s = SameBusFlag(n) ? LabelledSegment(n, nullptr) : nullptr;
        if (s == nullptr) s = n->GetSegments();
      }
    }
    if (s == nullptr) continue;
    text* t = NewOccurrenceText(b, k, n, s, item->value);
    if (t == nullptr) continue;
    index.Added(t);
    // A net item of the path table that has found its net belongs to this sheet from now on, so
    // its key is listed for the move.
    if (f.sheetLevel == 0) MoveList().push_back(keyText);
    return true;
  }
  return false;
}

// The first component whose id read as unsigned is the number (none or one).
std::vector<object*> ComponentsWithId(block* b, uint32_t number) {
  if (number <= static_cast<uint32_t>(INT32_MAX)) {
    object* o = b->GetObjects().FindById(static_cast<int32_t>(number), IsComponent);
    return o != nullptr ? std::vector<object*>{o} : std::vector<object*>{};
  }
  for (object* o : b->GetObjects()) {  // the id index keeps no negative ids
    if (IsComponent(o) && static_cast<uint32_t>(o->GetId().Value()) == number) return {o};
  }
  return {};
}

void FreeTextItems(block* b) {
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = static_cast<text*>(o);
    HatString* items = t->GetOccurrenceItems();
    qjHatFreeStringItems(&items);
    // Freeing resets only the local pointer, so the text's own head must be cleared too or it
    // would point at freed items.
    t->SetOccurrenceItems(nullptr);
  }
}

// Holds the state's former values as plain pointers, not copies; the strings stay owned as before
// and are put back when the record is done.
struct SavedContext {
  char* path;
  char* top;
  block* topBlock;
  int32_t cache;
  HatCtxt* cached;
};

// Every path record of the block's symbol (its name and library alias) in
// every set; symbols are sorted, so each walk stops at the first greater name.
template <class Fn>
void ForEachPathOf(const block* b, Fn fn) {
  for (WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
    for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = static_cast<WhichSymbols*>(s->next)) {
      const int order = CompareNoCase(s->name, b->GetName());
      if (order > 0) break;
      if (order != 0 || qjCompareAlias(s->alias, b->GetLibrary()) != 0) continue;
      // The next pointer is read after fn returns, so fn must not free the path it is given.
      for (WhichPaths* p = s->paths; p != nullptr; p = p->next) fn(set, p);
    }
  }
}

}  // namespace

// Called for one table entry. For each context cell the first candidate that Matches accepts gets
// the item's value; if none does and no earlier cell matched, CreateText tries to make a text. The
// key is put on a list when the entry has to move or go, since the table is still being walked.
int qjHatNoLevelFromHashToDesign(void* value, void* keyValue, void* pathText, void* frameValue) {
  (void)pathText;
  auto* item = static_cast<WhichHatHashItems*>(value);
  if (qjHatModeOn() == 0 || item == nullptr || frameValue == nullptr) return 0;
  const auto& f = *static_cast<HatApplyFrame*>(frameValue);
  const char* keyText = static_cast<const char*>(keyValue);
  const Key k = ParseKey(keyText);
  if (k.name.empty()) return 1;
  uint32_t number = 0;
  qjHatInameGetValues(k.object.c_str(), nullptr, nullptr, &number);
  std::vector<int32_t> cells;
  // The ids are copied first, so the loop below does not depend on the context list while texts
  // are being changed.
  for (const cell* c = item->contexts; c != nullptr; c = c->next) cells.push_back(CellValue(c));
  ItemIndex index(f.b);
  std::vector<text*> candidates;
  bool matched = false;
  for (int32_t c : cells) {
    text* found = nullptr;
    // Setting a text for an earlier cell can change what the index should answer, so it is
    // refreshed before each lookup.
    index->Refresh();
    index->TextCandidates(k, c, f.sheetLevel != 0, f.arrays != 0, candidates);
    for (text* t : candidates) {
      if (Matches(t, k, item, c, f, number)) {
        found = t;
        break;
      }
    }
    if (found != nullptr) {
      matched = true;
      if (k.letter == 'N' && f.sheetLevel == 0) MoveList().push_back(keyText);
      object* owner = found->GetOwner();
      // The element comes from the words Matches left on the component and must be read before
      // they are cleared below.
      const int32_t element = IsComponent(owner) ? ArrayElement(static_cast<component*>(owner)) : 0;
      SetOccurrence(found, k, item->value, f.b);
      index->ValueSet(found);
      // Recorded after the value is set, because the stored copy is taken from the text's current
      // occurrence value.
      qjHatRecordOccurrence(found, element);
      if (IsComponent(owner)) {
        ClearArrayElement(static_cast<component*>(owner));
        if (f.arrays != 0) q_oat_find_array(static_cast<component*>(owner), 0);
      }
      continue;
    }
    // Once one cell has found a text, later cells without one do not cause a new text to be made.
    if (matched) continue;
    index->Refresh();
    // One new text serves the whole item, so the remaining cells are not looked at.
    if (CreateText(k, item, f, keyText, *index)) return 1;
    // Net items at path level are exempt: their net may be on another sheet, so they stay in the
    // path table.
    if (!(k.letter == 'N' && f.sheetLevel == 0)) RemovalList().push_back(keyText);
  }
  return 1;
}

// Only component items whose name matches DATE are used. The record goes to the front of the
// component's date list and holds its own copies of name, path and value, so it does not depend on
// the table entry. Its context is the current one, which the caller must have set up.
int qjHopNoLevelFromHashToDesign(void* value, void* keyValue, void* pathText, void* frameValue) {
  auto* item = static_cast<WhichHatHashItems*>(value);
  if (qjHatModeOn() == 0 || item == nullptr || frameValue == nullptr) return 0;
  const auto& f = *static_cast<HatApplyFrame*>(frameValue);
  const Key k = ParseKey(static_cast<const char*>(keyValue));
  if (k.letter != 'C' || kzStrMatch("DATE", k.name.c_str()) == 0) return 1;
  uint32_t number = 0;
  qjHatInameGetValues(k.object.c_str(), nullptr, nullptr, &number);
  for (object* o : ComponentsWithId(f.b, number)) {
    HopInfo* hop = qjHopAllocInfoItem();
    if (hop == nullptr) return 1;
    hop->context = qjHatAllocCurrentContext();
    hop->name = kzStringDup(k.name.c_str());
    hop->path = kzStringDup(pathText != nullptr ? static_cast<const char*>(pathText) : "");
    hop->value = kzStringDup(item->value);
    HopInfo*& list = static_cast<component*>(o)->OccurrenceDateItems();
    hop->next = list;
    list = hop;
    break;
  }
  return 1;
}

// Applies one sheet record, or the path's own table when sheet is null. Returns 0 if there is
// nothing to apply; this includes a path without a path table, even when a sheet is given.
int qjHatNoLevelChangeToHats(block* b, WhichPaths* path, WhichHats* set, WhichSheets* sheet) {
  if (qjHatModeOn() == 0 || b == nullptr || path == nullptr || set == nullptr || b->GetKind() != KIND_SCHEMATIC)
    return 0;
  RemovalList().clear();
  MoveList().clear();
  if (sheet != nullptr && sheet->attributes == nullptr && sheet->dates == nullptr) return 0;
  if (path->pathTable == nullptr) return 0;
  // The scope must exist before the frame is built and the tables are walked, because both reach
  // the index through ActiveApplyIndex.
  ApplyIndexScope scope(b);
  HatApplyFrame frame{b, sheet != nullptr ? 1 : 0, ActiveApplyIndex(b)->HasArrays() ? 1 : 0};

  OccurrenceState& state = qjHatState();
  const SavedContext saved{state.currentPath, state.currentTopName, state.currentTopBlock, state.cacheContext,
                           state.cachedContext};
  // The top name comes from the owner two levels above the path, or from the set when that chain
  // is incomplete.
  const char* top = path->owner != nullptr && path->owner->owner != nullptr ? path->owner->owner->name : set->name;
  state.currentPath = kzStringDup(path->path);
  state.currentTopName = kzStringDup(top);
  state.currentTopBlock = b;
  state.cacheContext = 1;
  state.cachedContext = nullptr;
  // The lookup runs with the new path, top name and block in place and the cached context emptied;
  // its result then serves as the cached context for this record.
  state.cachedContext = qjHatFindCurrentContext();

  if (sheet != nullptr) {
    if (sheet->attributes != nullptr) kzHashForEach(sheet->attributes, qjHatNoLevelFromHashToDesign, path->path, &frame);
    if (sheet->dates != nullptr) kzHashForEach(sheet->dates, qjHopNoLevelFromHashToDesign, path->path, &frame);
    // The keys were gathered from the attribute table, but a date item under the same key is
    // removed and freed as well.
    for (const std::string& key : RemovalList()) {
      if (sheet->attributes != nullptr) qjHatFreeHashItem(kzHashRemove(sheet->attributes, key.c_str()));
      if (sheet->dates != nullptr) qjHatFreeHashItem(kzHashRemove(sheet->dates, key.c_str()));
    }
  } else {
    kzHashForEach(path->pathTable, qjHatNoLevelFromHashToDesign, path->path, &frame);
    WhichSheets* own = qjHatAllocWhichSheets(path, std::as_const(b->GetSheetName()).__Number());
    for (const std::string& key : MoveList()) {
      void* moved = kzHashRemove(path->pathTable, key.c_str());
      // An item with several matching cells is listed once per cell, so a later removal may find
      // nothing. Without a sheet record to receive it, the removed item is freed rather than
      // leaked.
      if (moved == nullptr || own == nullptr) {
        qjHatFreeHashItem(moved);
        continue;
      }
      void* replaced = kzHashInsert(own->attributes, key.c_str(), moved);
      // The insert can hand back the item just stored, which must not be freed; only a different,
      // displaced item is.
      if (replaced != moved) qjHatFreeHashItem(replaced);
    }
  }
  // The lists are shared by all applications, so leftover keys must not reach the next one. At
  // path level the removal list is dropped unused, which leaves unmatched items in the path table.
  RemovalList().clear();
  MoveList().clear();

  // These are the duplicates made above; they are freed before the saved pointers return, since
  // afterwards nothing would refer to them.
  qStringFree(state.currentPath);
  qStringFree(state.currentTopName);
  state.currentPath = saved.path;
  state.currentTopName = saved.top;
  state.currentTopBlock = saved.topBlock;
  state.cacheContext = saved.cache;
  state.cachedContext = saved.cached;
  return 1;
}

// With reapply zero, contexts and recorded occurrences are discarded and each matching sheet
// record is applied anew; otherwise records already marked as applied are skipped. Returns 1 if at
// least one sheet record was taken.
int qjHatApplyTheHats(block* b, int reapply) {
  if (qjHatModeOn() == 0 || b == nullptr || b->GetKind() != KIND_SCHEMATIC) return 0;
  block* savedFub = q_fub_block;
  // The block is made current only when there is no current one, and the old value is restored at
  // the end under the same condition.
  const bool setFub = q_get_block() == nullptr;
  if (setFub) q_fub_block = b;
  if (reapply == 0) {
    qjHatFreeWhichContexts(b);
    FreeTextItems(b);
  }
  int applied = 0;
  const int sheetNumber = std::as_const(b->GetSheetName()).__Number();
  ApplyIndexScope scope(b);  // one index serves every record applied
  ForEachPathOf(b, [&](WhichHats* set, WhichPaths* p) {
    // The path table goes first, because it moves net items into the sheet record that the loop
    // below then applies.
    qjHatNoLevelChangeToHats(b, p, set, nullptr);
    for (WhichSheets* sh = p->sheets; sh != nullptr; sh = sh->next) {
      if (sh->sheet != sheetNumber || (reapply != 0 && sh->applied != 0)) continue;
      qjHatNoLevelChangeToHats(b, p, set, sh);
      sh->applied = 1;
      applied = 1;
    }
  });
  if (setFub) q_fub_block = savedFub;
  return applied;
}

// Clears only the applied marks, so that the next call with reapply set takes these sheets again;
// texts and their recorded values are left as they are.
int qjHatUnApplyTheHats(block* b) {
  if (qjHatModeOn() == 0 || b == nullptr || b->GetKind() != KIND_SCHEMATIC) return 0;
  const int sheetNumber = std::as_const(b->GetSheetName()).__Number();
  ForEachPathOf(b, [sheetNumber](WhichHats*, WhichPaths* p) {
    for (WhichSheets* sh = p->sheets; sh != nullptr; sh = sh->next) {
      if (sh->sheet == sheetNumber) sh->applied = 0;
    }
  });
  return 1;
}

// Finds which element of the component's array has the given number, counting up from the
// component's id, and stores its one-based position in the reserved words. With id 100, 4 rows and
// 2 columns the range is 100 to 107; number 106 gives offset 6 and words 2 and 3. On failure a
// component's words are left at zero.
int q_oat_find_array(component* c, uint32_t number) {
  if (!IsComponent(c)) return 0;
  ClearArrayElement(c);
  const text* array = q_get_inst_attribute("$ARRAY", c, nullptr);
  if (array == nullptr) return 0;
  const int64_t id = c->GetId().Value();
  if (static_cast<int64_t>(number) < id) return 0;
  int rows = 0, columns = 0;
  q_extract_sizes(array, &rows, &columns);
  if (columns <= 0) columns = 1;
  // The difference and the array size are computed in 64 bits, so large unsigned numbers, negative
  // ids and large sizes do not overflow.
  const int64_t d = static_cast<int64_t>(number) - id;
  if (rows <= 0 || d >= static_cast<int64_t>(rows) * columns) return 0;
  c->SetReservedWord(0, static_cast<int32_t>(d / rows + 1));
  c->SetReservedWord(1, static_cast<int32_t>(d % rows + 1));
  return 1;
}

int qjHatBlockHasArrays(block* b) {
  if (b == nullptr || b->GetKind() != KIND_SCHEMATIC) return 0;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_ATTRIBUTE) continue;
    auto* t = static_cast<text*>(o);
    if (t->GetOwner() != nullptr && std::strcmp(q_attr_name(t), "$ARRAY") == 0) return 1;
  }
  return 0;
}

// Id 0 stands for no net and is never found, which is also what FirstContext yields for an item
// without contexts.
int qjHatNetIdOnBlock(block* b, int32_t id) {
  if (b == nullptr || id == 0) return 0;
  if (id > 0) return b->GetObjects().FindById(id, IsNetObject) != nullptr ? 1 : 0;
  for (object* o : b->GetObjects()) {  // the id index keeps no negative ids
    if (IsNetObject(o) && o->GetId().Value() == id) return 1;
  }
  return 0;
}

// Compares the full combined texts, ignoring case, so another attribute with the same name but a
// different value is no duplicate.
int qjHatNetAttrDuplicated(text* t) {
  if (t == nullptr || !IsNetObject(t->GetOwner())) return 0;
  const std::string mine = t->GetCombinedText();
  for (text* other = t->GetOwner()->GetFirstText(); other != nullptr; other = other->GetNext()) {
    if (other == t || other->GetType() != OBJ_ATTRIBUTE) continue;
    if (EqualNoCase(other->GetCombinedText().c_str(), mine.c_str())) return 1;
  }
  return 0;
}

// Texts are duplicated while the context pointers are shared with the source. Each copy is pushed
// at the front, so a list A, B, C comes out as C, B, A.
HatString* qjHatCopyStringItems(const HatString* list) {
  HatString* out = nullptr;
  for (const HatString* s = list; s != nullptr; s = s->next) {
    auto* copy = static_cast<HatString*>(kzMemCalloc(1, sizeof(HatString), "qjHatStrings"));
    copy->context = s->context;
    copy->element = s->element;
    copy->text = kzStringDup(s->text);
    copy->next = out;
    out = copy;
  }
  return out;
}

void qjHatFreeStringItems(HatString** head) {
  if (head == nullptr) return;
  for (HatString* s = *head; s != nullptr;) {
    // The successor is read before the item is freed. The contexts are not freed, as items only
    // point to them.
    HatString* next = s->next;
    qStringFree(s->text);
    kzMemFree(s);
    s = next;
  }
  *head = nullptr;
}

// Keeps at most one new entry per pair of context and element: a repeated call replaces the stored
// text, and a new pair is added at the front. Nothing is recorded without a current context.
void qjHatRecordOccurrence(text* t, int32_t element) {
  if (t == nullptr || qjHatModeOn() == 0) return;
  HatCtxt* context = qjHatAllocCurrentContext();
  if (context == nullptr) return;
  const std::string combined = t->GetCombinedText(text::attOccurrence);
  for (HatString* s = t->GetOccurrenceItems(); s != nullptr; s = s->next) {
    if (s->context == context && s->element == element) {
      qStringFree(s->text);
      s->text = kzStringDup(combined.c_str());
      return;
    }
  }
  HatString* item = qjHatAllocStringItem();
  if (item == nullptr) return;
  item->context = context;
  item->element = element;
  item->text = kzStringDup(combined.c_str());
  item->next = t->GetOccurrenceItems();
  t->SetOccurrenceItems(item);
}
