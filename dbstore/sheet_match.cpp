// Matching a sheet with its stored copy: what a store of a sheet the file
// held before promises.
//
// Matched: each stored object is matched at most once, in list order, with
// an object of the sheet of the same kind and identity (an instance by its
// id and symbol, a ripper by its id and place, a net or bus by its id and
// name, a graphic by its record, a sheet attribute by its name); an object
// that already carries the Index of a stored object of its kind and id is
// that object; one that finds no counterpart is written as a new object.
// Within a matched owner (and among the sheet attributes) texts are matched
// in chain order by kind, name and the pin they stand at, those of the same
// value first.
//
// Written: every object of the sheet, matched ones into their stored
// counterparts (their Index taken), the rest as new objects; each attribute
// text into the entry its matched stored text stands for (found by that
// text's id, whatever the sheet numbers it now), its value and its display
// record as they are now; a value that changed takes its old display record
// along.
//
// Removed: every stored object and text left unmatched, with its display
// records and, for an attribute, its entry; the entries of a graphical net's
// attributes go with it, also from a net that stays.
//
// Skipped: a sheet whose stored copy holds it exactly (every object matched
// and its records, texts and pins alike, nothing left over) and whose view
// holds its size and extents is not written at all; anything the comparison
// does not know (buses, rippers, wires, pins of the sheet) counts as changed.
// Nor is anything else: a store that changes nothing in the file leaves its
// flattening as it was (yg_store.cpp).
//
// Never touched: other sheets of the block, other blocks, and database
// objects that no sheet object stood for (the library's own attributes of
// groups and blocks).
#include "dbstore/sheet_match.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbload/attribute_copy.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbstore/component_jobs.h"
#include "dbstore/net_store.h"
#include "dbstore/store_support.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/net_texts.h"
#include "model/nets/pin.h"
#include "runtime/ascii.h"

namespace Qrl::Pellan {

namespace {

namespace FromQrl = DataModel::DataConverters::FromQrl;

// A tag letter and a text, appended (GCC 12 warns falsely on a literal added
// to a string temporary).
std::string Tagged(char tag, const std::string& rest) {
  std::string out(1, tag);
  return out += rest;
}

std::string Upper(const char* s) {
  std::string out = s != nullptr ? s : "";
  for (char& c : out) c = ascii::ToUpper(c);
  return out;
}

// A symbol as library, name and sheet, without letter case.
std::string SymbolKey(const block* symbol) {
  if (symbol == nullptr) return "-";
  return Upper(symbol->GetLibrary()) + ":" + Upper(symbol->GetName()) + "." +
         Upper(static_cast<const char*>(symbol->GetSheetName()));
}

std::string NetName(const net* n) {
  std::string label;
  n->GetLabel(label);
  return label;
}

bool IsOwnerlessAttribute(const object* o) {
  return o->GetType() == OBJ_ATTRIBUTE && static_cast<const text*>(o)->GetOwner() == nullptr;
}

// A graphic's record; a line thickness of 0 loads as 1 and counts as 1.
template <class Record>
Record Drawn(Record r) {
  if (r.style.thickness < 1) r.style.thickness = 1;
  return r;
}

// Graphics match only when their records are the same.
bool SameGraphic(object* a, object* b) {
  switch (a->GetType()) {
    case OBJ_LINE:
      return Drawn(FromQrl::CreateLineData(static_cast<simple_object*>(a))) ==
             Drawn(FromQrl::CreateLineData(static_cast<simple_object*>(b)));
    case OBJ_BOX:
      return Drawn(FromQrl::CreateBoxData(static_cast<simple_object*>(a))) ==
             Drawn(FromQrl::CreateBoxData(static_cast<simple_object*>(b)));
    case OBJ_CIRCLE:
      return Drawn(FromQrl::CreateCircleData(static_cast<circle*>(a))) ==
             Drawn(FromQrl::CreateCircleData(static_cast<circle*>(b)));
    case OBJ_ARC:
      return Drawn(FromQrl::CreateArcData(static_cast<arc*>(a))) == Drawn(FromQrl::CreateArcData(static_cast<arc*>(b)));
    case OBJ_TEXT:
      return FromQrl::CreateTextData(static_cast<text*>(a)) == FromQrl::CreateTextData(static_cast<text*>(b));
    default:
      return true;
  }
}

// Where a graphic's record begins (graphics of equal records have equal
// places, so that one sheet of many graphics is not matched pair by pair).
std::pair<int32_t, int32_t> GraphicPlace(object* o) {
  switch (o->GetType()) {
    case OBJ_LINE: {
      const ::Pellan::LineDataQrl r = FromQrl::CreateLineData(static_cast<simple_object*>(o));
      if (!r.points.empty()) return {r.points[0].x, r.points[0].y};
      break;
    }
    case OBJ_BOX: {
      const ::Pellan::RectDataQrl r = FromQrl::CreateBoxData(static_cast<simple_object*>(o));
      return {r.x1, r.y1};
    }
    case OBJ_CIRCLE: {
      const ::Pellan::CircleDataQrl r = FromQrl::CreateCircleData(static_cast<circle*>(o));
      return {r.x, r.y};
    }
    case OBJ_ARC: {
      const ::Pellan::ArcDataQrl r = FromQrl::CreateArcData(static_cast<arc*>(o));
      return {r.x1, r.y1};
    }
    default:
      break;
  }
  return {0, 0};
}

// Whether the object has an identity to match by: what a sheet without a
// stored copy writes as new. Texts of an owner go with it; pins and wires of
// a sheet are not compared.
bool HasIdentity(const object* o) {
  switch (o->GetType()) {
    case OBJ_COMPONENT:
    case OBJ_NET:
    case OBJ_LINE:
    case OBJ_BOX:
    case OBJ_CIRCLE:
    case OBJ_ARC:
    case OBJ_TEXT:
      return true;
    case OBJ_ATTRIBUTE:
      return static_cast<const text*>(o)->GetOwner() == nullptr;
    default:
      return false;
  }
}

// How many of the block's objects have an identity (what sizes the match's
// tables).
size_t IdentityCount(block* b) {
  size_t count = 0;
  for (const object* o : b->GetObjects())
    if (o != nullptr && HasIdentity(o)) ++count;
  return count;
}

// What identifies an object within its sheet: a tag of its kind with up to
// three numbers and a text. An instance: its id and its symbol (library,
// name and sheet without letter case, as a number of this match); a ripper:
// its id and place; a net or bus: its id and name; a graphic: its kind and
// where its record begins; a text: its string; a sheet attribute: its
// value. Tag 0: none (texts with owners, pins, wires). Built without
// strings where numbers do, since a large sheet has tens of thousands.
struct Identity {
  char tag = 0;
  int64_t a = 0, b = 0, c = 0;
  std::string text;

  bool operator==(const Identity&) const = default;
  uint64_t Hash() const noexcept {
    uint64_t h = std::hash<std::string>()(text);
    for (const uint64_t v : {uint64_t(uint8_t(tag)), uint64_t(a), uint64_t(b), uint64_t(c)})
      h = (h ^ v) * 0x9E3779B97F4A7C15ull + (h >> 29);
    return h;
  }
};

class Identities {
 public:
  Identity Of(object* o) {
    Identity key;
    if (!HasIdentity(o)) return key;
    key.a = o->GetId().Value();
    switch (o->GetType()) {
      case OBJ_COMPONENT: {
        auto* c = static_cast<component*>(o);
        if (IsRipperObject(o)) {
          key.tag = 'R';
          key.b = c->GetX();
          key.c = c->GetY();
        } else {
          key.tag = 'C';
          key.b = Symbol(c->GetSymbol());
        }
        break;
      }
      case OBJ_NET: {
        auto* n = static_cast<net*>(o);
        key.tag = n->IsBus() ? 'B' : 'N';
        key.text = NetName(n);
        break;
      }
      case OBJ_LINE:
      case OBJ_BOX:
      case OBJ_CIRCLE:
      case OBJ_ARC: {
        key.tag = 'G';
        key.a = o->GetType();
        std::tie(key.b, key.c) = GraphicPlace(o);
        break;
      }
      case OBJ_TEXT:
        key.tag = 'T';
        key.a = 0;
        key.text = static_cast<text*>(o)->GetString();
        break;
      case OBJ_ATTRIBUTE:
        key.tag = 'A';
        key.a = 0;
        key.text = GetTextValue(*static_cast<text*>(o));
        break;
      default:
        break;
    }
    return key;
  }

 private:
  // Symbols of one key take one number.
  int64_t Symbol(const block* symbol) {
    auto found = symbols_.find(symbol);
    if (found != symbols_.end()) return found->second;
    const int64_t number = numbers_.try_emplace(SymbolKey(symbol), int64_t(numbers_.size())).first->second;
    symbols_.emplace(symbol, number);
    return number;
  }
  std::unordered_map<const block*, int64_t> symbols_;
  std::unordered_map<std::string, int64_t> numbers_;
};

// The stored objects that can be matched by identity, as (hash of the
// identity, place in the stored list) pairs, sorted: the places of one hash
// come in list order. The identities are not kept (a large sheet has
// hundreds of thousands, held beside both copies of it): the caller checks
// a place's object against the identity it looks for.
class IdentityTable {
 public:
  void Reserve(size_t count) { hashed_.reserve(count); }
  void Add(uint64_t hash, size_t place) { hashed_.emplace_back(hash, place); }
  void Seal() { std::sort(hashed_.begin(), hashed_.end()); }
  // Calls `f` with the places of the hash, in list order, until it returns
  // true; whether one did.
  template <class F>
  bool Find(uint64_t hash, F f) const {
    auto at = std::lower_bound(hashed_.begin(), hashed_.end(), std::pair<uint64_t, size_t>(hash, 0));
    for (; at != hashed_.end() && at->first == hash; ++at)
      if (f(at->second)) return true;
    return false;
  }

 private:
  std::vector<std::pair<uint64_t, size_t>> hashed_;
};

// A text of an owner: its kind, its name and the pin it stands at.
std::string TextKey(const net_comp_or_pin* owner, const text* t) {
  std::string key = t->GetType() == OBJ_LABEL ? std::string("L") : Tagged('A', GetTextValue(*t));
  if (owner->GetType() == OBJ_COMPONENT && t->GetSubObject() != nullptr) {
    for (const connection* c = static_cast<const component*>(owner)->GetConnections(); c != nullptr; c = c->next)
      if (static_cast<const void*>(c->p) == t->GetSubObject() && c->p != nullptr)
        (key += '@') += std::to_string(c->p->GetId().Value());
  }
  return key;
}

bool IsOwnText(const text* t) { return t->GetType() == OBJ_LABEL || t->GetType() == OBJ_ATTRIBUTE; }

// A text as its store writes it: value and display record, the number the
// sheet gives it included (a duplicate text the reader dropped, or no longer
// drops, numbers the others anew).
bool SameText(const text* mine, const text* stored) {
  if (mine->GetType() != stored->GetType() || mine->GetString() != stored->GetString()) return false;
  if (mine->GetType() == OBJ_LABEL) return FromQrl::CreateLabelData(mine) == FromQrl::CreateLabelData(stored);
  if (mine->GetAttValue(text::attOwn) != stored->GetAttValue(text::attOwn) ||
      mine->IsAttDefined(text::attOccurrence) != stored->IsAttDefined(text::attOccurrence) ||
      (mine->IsAttDefined(text::attOccurrence) &&
       mine->GetAttValue(text::attOccurrence) != stored->GetAttValue(text::attOccurrence)))
    return false;
  // A stored id carries the sheet's id above the text's number.
  ::Pellan::AttrDataQrl a = FromQrl::CreateAttrData(mine), b = FromQrl::CreateAttrData(stored);
  if ((uint32_t(a.id) & kTextNumberMask) != (uint32_t(b.id) & kTextNumberMask)) return false;
  a.id = b.id = 0;
  return a == b;
}

// A net's record without the order of its joints and segments (a loaded
// net lists them in its own order): joints and segments, each sorted.
struct JointKey {
  int32_t x = 0, y = 0;
  uint64_t index = 0;
  auto operator<=>(const JointKey&) const = default;
};
using SegmentKey = std::pair<JointKey, JointKey>;

struct NetShape {
  // Refills the shape from a record (the buffers are kept).
  void Fill(const ::Pellan::NetDataQrl& data) {
    const auto& listed = data.segments.joints;
    joints.clear();
    segments.clear();
    strays = 0;
    joints.reserve(listed.size());
    for (const ::Pellan::ListSegmentsQrlJoint& j : listed) joints.push_back({j.x, j.y, j.index.ToUInt64()});
    segments.reserve(data.segments.segments.size());
    for (const ::Pellan::ListSegmentsQrlSegment& g : data.segments.segments) {
      if (g.first < 0 || g.second < 0 || size_t(g.first) >= joints.size() || size_t(g.second) >= joints.size()) {
        ++strays;
        continue;
      }
      JointKey a = joints[size_t(g.first)], b = joints[size_t(g.second)];
      if (b < a) std::swap(a, b);
      segments.emplace_back(a, b);
    }
    std::sort(joints.begin(), joints.end());
    std::sort(segments.begin(), segments.end());
  }
  bool operator==(const NetShape&) const = default;

  std::vector<JointKey> joints;
  std::vector<SegmentKey> segments;
  size_t strays = 0;  // segments naming no joint of the record
};

// The records and shapes of one net comparison, kept from net to net so that
// a sheet of many nets allocates their buffers once.
struct NetScratch {
  ::Pellan::NetDataQrl mine, stored;
  NetShape mineShape, storedShape;
};

// A net as its store writes it.
bool SameNet(net* a, net* b, NetScratch& s) {
  if (a->IsBus() || b->IsBus()) return false;
  ::Pellan::NetDataQrl& da = s.mine;
  ::Pellan::NetDataQrl& db = s.stored;
  BuildNetData(a, da);
  BuildNetData(b, db);
  if (da.style.thickness < 1) da.style.thickness = 1;
  if (db.style.thickness < 1) db.style.thickness = 1;
  if (!(da.name == db.name && da.label == db.label && da.style == db.style && da.joinedNames == db.joinedNames &&
        da.joinedNets == db.joinedNets))
    return false;
  s.mineShape.Fill(da);
  s.storedShape.Fill(db);
  return s.mineShape == s.storedShape;
}

// An instance or sheet attribute as its store writes it (an instance's texts
// are compared as they are paired; nets by SameNet); what the comparison does
// not know counts as changed.
bool SameObject(object* mine, object* stored) {
  if (mine->GetType() == OBJ_COMPONENT) {
    auto* a = static_cast<component*>(mine);
    auto* b = static_cast<component*>(stored);
    if (a->IsRipper() || b->IsRipper() || !(MakePlacementData(a) == MakePlacementData(b))) return false;
    const text* la = q_get_label(a, nullptr);
    const text* lb = q_get_label(b, nullptr);
    if ((la == nullptr) != (lb == nullptr) || (la != nullptr && !SameText(la, lb))) return false;
    size_t pins = 0, storedPins = 0;
    for (const connection* c = a->GetConnections(); c != nullptr; c = c->next)
      if (c->p != nullptr && (++pins, c->GetIndex().IsEmpty())) return false;
    for (const connection* c = b->GetConnections(); c != nullptr; c = c->next)
      if (c->p != nullptr) ++storedPins;
    return pins == storedPins;
  }
  if (IsOwnerlessAttribute(mine)) return SameText(static_cast<text*>(mine), static_cast<text*>(stored));
  return true;  // graphics match only when their records are the same
}

// Pairs the owner's texts with the stored owner's: a paired attribute text is
// found by its stored text's id; a stored text left over goes. Texts of one
// name pair with the stored ones of their value first, so that the first of
// several removed is the one that goes, and the others keep their entries.
void PairTexts(net_comp_or_pin* mine, net_comp_or_pin* stored, StoredMatch& match) {
  std::multimap<std::string, text*> held;
  for (text* t = mine->GetFirstText(); t != nullptr; t = t->GetNext())
    if (IsOwnText(t)) held.emplace(TextKey(mine, t), t);
  std::vector<const text*> left;
  for (const text* t = stored->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (!IsOwnText(t)) continue;
    auto [from, to] = held.equal_range(TextKey(stored, t));
    while (from != to && t->GetType() == OBJ_ATTRIBUTE &&
           from->second->GetAttValue(text::attOwn) != t->GetAttValue(text::attOwn))
      ++from;
    if (from == to) {
      left.push_back(t);
      continue;
    }
    if (t->GetType() == OBJ_ATTRIBUTE) match.storedIds[from->second] = t->GetTextId().Value();
    if (!SameText(from->second, t)) match.unchanged = false;
    held.erase(from);
  }
  for (const text* t : left) {
    auto found = held.find(TextKey(stored, t));
    if (found == held.end()) {
      match.removals.push_back(RemovalKey::ForText(t));
      continue;
    }
    if (t->GetType() == OBJ_ATTRIBUTE) match.storedIds[found->second] = t->GetTextId().Value();
    match.unchanged = false;  // its value changed
    held.erase(found);
  }
  if (!held.empty()) match.unchanged = false;
}

// A stored pin: its id, its place among the instance's pins and its Index.
struct StoredPin {
  int64_t id;
  size_t place;
  ::Pellan::Index index;
};

// The sheet's component takes the stored one's pins' Indexes (a pin the
// stored one lacks has none; of two stored pins of one id, the first).
// `pins` is scratch, kept from component to component.
void TakeComponentIndexes(component* mine, const component* stored, std::vector<StoredPin>& pins) {
  pins.clear();
  if (stored != nullptr)
    for (const connection* c = stored->GetConnections(); c != nullptr; c = c->next)
      if (c->p != nullptr) pins.push_back({c->p->GetId().Value(), pins.size(), c->GetIndex()});
  std::sort(pins.begin(), pins.end(),
            [](const StoredPin& x, const StoredPin& y) { return x.id != y.id ? x.id < y.id : x.place < y.place; });
  for (connection* c = mine->GetConnections(); c != nullptr; c = c->next) {
    ::Pellan::Index index;
    if (c->p != nullptr) {
      const int64_t id = c->p->GetId().Value();
      auto found = std::lower_bound(pins.begin(), pins.end(), id,
                                    [](const StoredPin& pin, int64_t wanted) { return pin.id < wanted; });
      if (found != pins.end() && found->id == id) index = found->index;
    }
    c->SetIndex(index);
  }
}

// The sheet's bus takes the stored one's signal Indexes, by signal name.
void TakeBusSignals(bus* mine, bus* stored) {
  mine->ClearPellanSignals();
  if (stored == nullptr) return;
  auto& signals = stored->GetPellanSignals();
  for (int i = 0; i < mine->NumSignals(); ++i) {
    const char* name = mine->GetSignal(i);
    if (name == nullptr) continue;
    auto found = signals.find(name);
    if (found != signals.end() && !found->second.GetIndex().IsEmpty())
      mine->GetPellanSignal(std::string(name)).SetIndex(found->second.GetIndex());
  }
}

// What taking objects leaves for later (the nets to compare) and its scratch.
struct Taken {
  std::vector<std::pair<object*, object*>> nets;
  std::vector<StoredPin> pins;
};

// The sheet's object becomes the stored one (null: a new object, whatever
// Index an earlier store into another file left on it).
void Take(object* mine, object* stored, StoredMatch& match, Taken& taken) {
  mine->SetIndex(stored != nullptr ? stored->GetIndex() : ::Pellan::Index());
  if (mine->GetType() == OBJ_COMPONENT) {
    TakeComponentIndexes(static_cast<component*>(mine), static_cast<component*>(stored), taken.pins);
  } else if (mine->GetType() == OBJ_NET && static_cast<net*>(mine)->IsBus()) {
    TakeBusSignals(static_cast<bus*>(mine), static_cast<bus*>(stored));
  }
  if (stored != nullptr && (mine->GetType() == OBJ_COMPONENT || mine->GetType() == OBJ_NET))
    PairTexts(static_cast<net_comp_or_pin*>(mine), static_cast<net_comp_or_pin*>(stored), match);
  // Nets are compared once every instance took its pins' Indexes.
  if (stored == nullptr) {
    match.unchanged = false;
  } else if (mine->GetType() == OBJ_NET) {
    taken.nets.emplace_back(mine, stored);
  } else if (!SameObject(mine, stored)) {
    match.unchanged = false;
  }
}

}  // namespace

StoredMatch MatchStoredSheet(block* sheet, block* stored) {
  StoredMatch match;
  match.unchanged = stored != nullptr;
  Taken taken;
  if (stored == nullptr) {
    // Nothing to match: every object with an identity is new, and no key of
    // it is needed.
    for (object* o : sheet->GetObjects())
      if (o != nullptr && HasIdentity(o)) Take(o, nullptr, match, taken);
    return match;
  }
  Identities identities;
  // The stored objects that can be matched, in list order, by Index and by
  // identity. Sheet attributes have no Index of their own: they are stored
  // by name.
  struct Candidate {
    object* o;
    bool taken;
  };
  std::vector<Candidate> storedObjects;
  std::unordered_map<uint64_t, size_t> byIndex;
  IdentityTable candidates;
  // Sized once: a large sheet's tables otherwise grow (and copy) many times.
  const size_t storedCount = IdentityCount(stored);
  storedObjects.reserve(storedCount);
  byIndex.reserve(storedCount);
  candidates.Reserve(storedCount);
  for (object* o : stored->GetObjects()) {
    if (o == nullptr || (o->GetIndex().IsEmpty() && !IsOwnerlessAttribute(o))) continue;
    const Identity key = identities.Of(o);
    if (key.tag == 0) continue;
    candidates.Add(key.Hash(), storedObjects.size());
    if (!o->GetIndex().IsEmpty()) byIndex.emplace(o->GetIndex().ToUInt64(), storedObjects.size());
    storedObjects.push_back({o, false});
  }
  candidates.Seal();

  // An object that an earlier store into this file gave its Index is that
  // object still, when it is of its kind and id; any other Index is no Index
  // of this file (an earlier store's into another).
  std::vector<object*> unmatched;
  unmatched.reserve(IdentityCount(sheet));
  for (object* o : sheet->GetObjects()) {
    if (o == nullptr) continue;
    if (!HasIdentity(o)) {
      // Texts go with their owners; pins and wires of a sheet are not compared.
      if (o->GetType() != OBJ_LABEL && o->GetType() != OBJ_ATTRIBUTE) match.unchanged = false;
      continue;
    }
    auto found = o->GetIndex().IsEmpty() ? byIndex.end() : byIndex.find(o->GetIndex().ToUInt64());
    Candidate* same = found != byIndex.end() ? &storedObjects[found->second] : nullptr;
    if (same == nullptr || same->taken || same->o->GetType() != o->GetType() || same->o->GetId() != o->GetId()) {
      unmatched.push_back(o);
      continue;
    }
    same->taken = true;
    Take(o, same->o, match, taken);
  }

  // Sheet attributes of one name take the stored ones of their value first
  // (as an owner's texts do).
  const auto pair = [&](object* o, Candidate& same) {
    same.taken = true;
    match.storedIds[static_cast<text*>(o)] = static_cast<text*>(same.o)->GetTextId().Value();
    if (!SameText(static_cast<text*>(o), static_cast<text*>(same.o))) match.unchanged = false;
  };
  // The stored objects of the identity, in list order, until `f` takes one.
  const auto findSame = [&](const Identity& key, auto f) {
    return candidates.Find(key.Hash(), [&](size_t position) {
      Candidate& same = storedObjects[position];
      return !same.taken && identities.Of(same.o) == key && f(same);
    });
  };
  // (A paired one leaves its place in `unmatched` empty.)
  for (object*& o : unmatched) {
    if (!IsOwnerlessAttribute(o)) continue;
    const bool paired = findSame(identities.Of(o), [&](Candidate& same) {
      if (static_cast<text*>(same.o)->GetAttValue(text::attOwn) != static_cast<text*>(o)->GetAttValue(text::attOwn))
        return false;
      pair(o, same);
      return true;
    });
    if (paired) o = nullptr;
  }

  // The others by identity, in list order; one that finds none is new.
  for (object* o : unmatched) {
    if (o == nullptr) continue;
    const bool found = findSame(identities.Of(o), [&](Candidate& same) {
      if (!SameGraphic(o, same.o)) return false;
      if (IsOwnerlessAttribute(o)) {
        pair(o, same);
      } else {
        same.taken = true;
        Take(o, same.o, match, taken);
      }
      return true;
    });
    if (!found) Take(o, nullptr, match, taken);
  }

  // What is left of the stored copy goes, in its list order. A graphical net
  // that goes may leave its net behind (drawn elsewhere, or the net the
  // sheet's net of its new name joins): its attribute texts go first, so
  // that their entries leave that net too.
  for (const Candidate& c : storedObjects) {
    if (c.taken) continue;
    if (c.o->GetType() == OBJ_NET && !static_cast<net*>(c.o)->IsBus())
      for (const text* t = static_cast<net*>(c.o)->GetFirstText(); t != nullptr; t = t->GetNext())
        if (t->GetType() == OBJ_ATTRIBUTE) match.removals.push_back(RemovalKey::ForText(t));
    match.removals.push_back(IsOwnerlessAttribute(c.o) ? RemovalKey::ForText(static_cast<text*>(c.o))
                                                       : RemovalKey::ForObject(c.o));
  }
  if (!match.removals.empty()) match.unchanged = false;
  NetScratch scratch;
  for (const auto& [mine, same] : taken.nets)
    if (match.unchanged && !SameNet(static_cast<net*>(mine), static_cast<net*>(same), scratch)) match.unchanged = false;
  return match;
}

}  // namespace Qrl::Pellan
