// Matching a sheet with its stored copy: what a store of a sheet the file
// held before promises.
//
// Matched: each stored object is matched at most once, in list order, with
// an object of the sheet of the same kind and identity (an instance by its
// id and symbol, a ripper by its id and place, a net or bus by its id and
// name, a graphic by its record, a sheet attribute by its name); an object
// that already carries the Index of a stored object of its kind is that
// object. Within a matched owner (and among the sheet attributes) texts are
// matched in chain order by kind, name and the pin they stand at.
//
// Written: every object of the sheet, matched ones into their stored
// counterparts (their Index taken), the rest as new objects; each attribute
// text into the entry its matched stored text stands for (found by that
// text's id, whatever the sheet numbers it now), its value and its display
// record as they are now; a value that changed takes its old display record
// along.
//
// Removed: every stored object and text left unmatched, with its display
// records and, for an attribute, its entry.
//
// Never touched: other sheets of the block, other blocks, and database
// objects that no sheet object stood for (the library's own attributes of
// groups and blocks).
#include "dbstore/sheet_match.h"

#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dbload/attribute_copy.h"
#include "dbload/data_converters.h"
#include "dbstore/store_support.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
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

// What identifies an object within its sheet; empty for objects that are not
// matched (texts with owners, pins, wires).
std::string Identity(object* o) {
  const std::string id = std::to_string(o->GetId().Value());
  switch (o->GetType()) {
    case OBJ_COMPONENT: {
      auto* c = static_cast<component*>(o);
      if (IsRipperObject(o)) return "R" + id + "@" + std::to_string(c->GetX()) + "," + std::to_string(c->GetY());
      return "C" + id + " " + SymbolKey(c->GetSymbol());
    }
    case OBJ_NET: {
      auto* n = static_cast<net*>(o);
      return std::string(n->IsBus() ? "B" : "N") + id + " " + NetName(n);
    }
    case OBJ_LINE:
    case OBJ_BOX:
    case OBJ_CIRCLE:
    case OBJ_ARC:
      return Tagged('G', std::to_string(o->GetType()));
    case OBJ_TEXT:
      return Tagged('T', static_cast<text*>(o)->GetString());
    case OBJ_ATTRIBUTE:
      if (static_cast<text*>(o)->GetOwner() == nullptr) return Tagged('A', GetTextValue(*static_cast<text*>(o)));
      return std::string();
    default:
      return std::string();
  }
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

// Pairs the owner's texts with the stored owner's: a paired attribute text is
// found by its stored text's id; a stored text left over goes.
void PairTexts(net_comp_or_pin* mine, net_comp_or_pin* stored, StoredMatch& match) {
  std::multimap<std::string, text*> held;
  for (text* t = mine->GetFirstText(); t != nullptr; t = t->GetNext())
    if (IsOwnText(t)) held.emplace(TextKey(mine, t), t);
  for (const text* t = stored->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (!IsOwnText(t)) continue;
    auto found = held.find(TextKey(stored, t));
    if (found != held.end()) {
      if (t->GetType() == OBJ_ATTRIBUTE) match.storedIds[found->second] = t->GetTextId().Value();
      held.erase(found);
      continue;
    }
    match.removals.push_back(RemovalKey::ForText(t));
  }
}

// The sheet's component takes the stored one's pins' Indexes (a pin the
// stored one lacks has none).
void TakeComponentIndexes(component* mine, const component* stored) {
  std::unordered_map<int64_t, ::Pellan::Index> pins;
  if (stored != nullptr)
    for (const connection* c = stored->GetConnections(); c != nullptr; c = c->next)
      if (c->p != nullptr) pins.emplace(c->p->GetId().Value(), c->GetIndex());
  for (connection* c = mine->GetConnections(); c != nullptr; c = c->next) {
    auto found = c->p != nullptr ? pins.find(c->p->GetId().Value()) : pins.end();
    c->SetIndex(found != pins.end() ? found->second : ::Pellan::Index());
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

// The sheet's object becomes the stored one (null: a new object, whatever
// Index an earlier store into another file left on it).
void Take(object* mine, object* stored, StoredMatch& match) {
  mine->SetIndex(stored != nullptr ? stored->GetIndex() : ::Pellan::Index());
  if (mine->GetType() == OBJ_COMPONENT) {
    TakeComponentIndexes(static_cast<component*>(mine), static_cast<component*>(stored));
  } else if (mine->GetType() == OBJ_NET && static_cast<net*>(mine)->IsBus()) {
    TakeBusSignals(static_cast<bus*>(mine), static_cast<bus*>(stored));
  }
  if (stored != nullptr && (mine->GetType() == OBJ_COMPONENT || mine->GetType() == OBJ_NET))
    PairTexts(static_cast<net_comp_or_pin*>(mine), static_cast<net_comp_or_pin*>(stored), match);
}

}  // namespace

StoredMatch MatchStoredSheet(block* sheet, block* stored) {
  StoredMatch match;
  // Stored objects by Index and by identity, in list order. Sheet attributes
  // have no Index of their own: they are stored by name.
  std::unordered_map<uint64_t, object*> byIndex;
  std::unordered_map<std::string, std::deque<object*>> candidates;
  if (stored != nullptr) {
    for (object* o : stored->GetObjects()) {
      if (o == nullptr || (o->GetIndex().IsEmpty() && !IsOwnerlessAttribute(o))) continue;
      const std::string key = Identity(o);
      if (key.empty()) continue;
      candidates[key].push_back(o);
      if (!o->GetIndex().IsEmpty()) byIndex.emplace(o->GetIndex().ToUInt64(), o);
    }
  }
  std::unordered_set<const object*> taken;

  // An object that an earlier store into this file gave its Index is that
  // object still; any other Index is no Index of this file.
  for (object* o : sheet->GetObjects()) {
    if (o == nullptr || o->GetIndex().IsEmpty() || Identity(o).empty()) continue;
    auto found = byIndex.find(o->GetIndex().ToUInt64());
    object* same = found != byIndex.end() && found->second->GetType() == o->GetType() ? found->second : nullptr;
    if (same != nullptr && !taken.insert(same).second) same = nullptr;
    Take(o, same, match);
  }

  for (object* o : sheet->GetObjects()) {
    if (o == nullptr || !o->GetIndex().IsEmpty()) continue;
    const std::string key = Identity(o);
    if (key.empty()) continue;
    auto bucket = candidates.find(key);
    if (bucket == candidates.end()) continue;
    for (object* same : bucket->second) {
      if (taken.count(same) != 0 || !SameGraphic(o, same)) continue;
      taken.insert(same);
      if (IsOwnerlessAttribute(o)) {
        match.storedIds[static_cast<text*>(o)] = static_cast<text*>(same)->GetTextId().Value();
      } else {
        Take(o, same, match);
      }
      break;
    }
  }

  // What is left of the stored copy goes, in its list order.
  if (stored != nullptr) {
    for (object* o : stored->GetObjects()) {
      if (o == nullptr || taken.count(o) != 0) continue;
      if (IsOwnerlessAttribute(o)) {
        match.removals.push_back(RemovalKey::ForText(static_cast<text*>(o)));
      } else if (!o->GetIndex().IsEmpty() && !Identity(o).empty()) {
        match.removals.push_back(RemovalKey::ForObject(o));
      }
    }
  }
  return match;
}

}  // namespace Qrl::Pellan
