// Attribute synchronisation of a store.
//
// One algorithm serves every owner kind; the kinds differ only in how their
// list is read, locked, written and how an entry's display data is found,
// which OwnerOps carries.
#include "dbstore/attribute_sync.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "dbload/attribute_copy.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbstore/block_cache.h"
#include "dbstore/object_holder.h"
#include "dbstore/signal_routines.h"
#include "model/buses/bus.h"
#include "model/buses/bus_signals.h"
#include "model/core/block.h"
#include "model/core/name_compare.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "runtime/ascii.h"

namespace Qrl::Pellan {

using ::Pellan::AttrDataQrl;
using ::Pellan::Attribute;
using ::Pellan::ContainerT;
using ::Pellan::EAttributeType;
using ::Pellan::Index;
using ::Pellan::ListAttribute;
using ::Pellan::MutableContainerT;
using ::Pellan::ThrowIfFailed;
namespace FromQrl = ::Qrl::Pellan::DataModel::DataConverters::FromQrl;

namespace {

constexpr const char kArrayComponent[] = "Array Component";

// What the synchronisation needs of one owner.
struct OwnerOps {
  std::function<ListAttribute()> read;
  // The display data of an entry in the sheet; false when there is none.
  std::function<bool(const Attribute&, AttrDataQrl&)> display;
  // Locks the owner; the two writes use that lock.
  std::function<void()> lock;
  std::function<void(const std::string& name)> remove;
  std::function<void(const ListAttribute&)> write;
  // The object whose display records in the sheet's view show the entries.
  Index shownBy;
  // Writes a text's display record (kinds whose texts reconcile).
  std::function<void(const text*)> show;
};

// An entry that goes or changes its value takes its display record in the
// sheet's view along: records are keyed by value, so the old one would stay
// (unseen) for good.
void RemoveDisplay(const BlockContext& context, const OwnerOps& ops, const Attribute& entry) {
  ThrowIfFailed((*context.lockedView)->RemoveAttrDisplay(ops.shownBy, entry.name, entry.value));
}

// The claim of an entry by the owner it is shown for, its name (without
// case) and its value: its display record's key.
std::string ClaimKey(const OwnerOps& ops, const std::string& name, const std::string& value) {
  std::string key = std::to_string(ops.shownBy.ToUInt64()) + '\x1f';
  for (char c : name) key += ascii::ToUpper(c);
  return (key += '\x1f') += value;
}

bool Claimed(const BlockContext& context, const OwnerOps& ops, const std::string& name, const std::string& value) {
  return context.claimed != nullptr && context.claimed->count(ClaimKey(ops, name, value)) != 0;
}

void Claim(const BlockContext& context, const OwnerOps& ops, const std::string& name, const std::string& value) {
  if (context.claimed != nullptr) context.claimed->insert(ClaimKey(ops, name, value));
}

void Synchronise(const BlockContext& context, const OwnerOps& ops, EAttributeType type, const std::string& name, const AttributeValue& value,
                 int32_t id, bool matchType, int rank) {
  const ListAttribute list = ops.read();
  std::vector<size_t> matches;
  for (size_t i = 0; i < list.size(); ++i)
    if (model_names::EqualNoCase(list[i].name, name) && (!matchType || list[i].type == type)) matches.push_back(i);

  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t current = kNone;
  std::set<size_t> stale;
  if (type == ::Pellan::eAttrType3) {
    if (!matches.empty()) current = matches.front();
  } else {
    for (size_t m : matches) {
      AttrDataQrl data;
      if (Claimed(context, ops, list[m].name, list[m].value)) continue;  // another text's already
      if (!ops.display(list[m], data)) {
        stale.insert(m);
      } else if (data.id == id) {
        current = m;
        break;
      }
    }
  }

  std::optional<Attribute> added;
  size_t remove = kNone;
  std::optional<std::string> changed;
  // The entry this text ends in is its own for the rest of the store.
  if (value && type != ::Pellan::eAttrType3) Claim(context, ops, name, *value);
  if (current == kNone) {
    if (value) {
      added = Attribute(name, *value, matchType ? type : ::Pellan::eAttrType1);
      if (!stale.empty()) {
        // Entries without display data that already hold the value are kept.
        std::erase_if(stale, [&](size_t i) { return list[i].value == *value; });
        if (stale.empty()) return;
      }
    } else {
      if (stale.empty()) return;
      remove = *stale.begin();
    }
  } else if (value && list[current].value == *value) {
    return;
  } else if (value) {
    changed = *value;
  } else {
    remove = current;
  }

  ops.lock();
  if (type != ::Pellan::eAttrType3) {
    if (remove != kNone && !stale.contains(remove)) RemoveDisplay(context, ops, list[remove]);
    if (changed) RemoveDisplay(context, ops, list[current]);
  }
  if (remove != kNone && matches.size() == 1) {
    ops.remove(name);
    return;
  }
  // Where an added entry goes: first, or among the kept entries of its name
  // at its text's place (before the one at that place, else after the last).
  size_t before = kNone, after = kNone;
  if (added && rank >= 0) {
    int kept = 0;
    for (size_t m : matches) {
      if (stale.contains(m)) continue;
      if (kept++ == rank) {
        before = m;
        break;
      }
      after = m;
    }
  }
  ListAttribute out;
  if (added && before == kNone && after == kNone) out.Add(*added);
  for (size_t i = 0; i < list.size(); ++i) {
    if (added && i == before) out.Add(*added);
    if (i == remove || stale.contains(i)) continue;
    if (matchType && list[i].type == ::Pellan::eAttrType1) continue;
    Attribute a = list[i];
    if (i == current && changed) a.value = *changed;
    out.Add(std::move(a));
    if (added && i == after && before == kNone) out.Add(*added);
  }
  ops.write(out);
}

const std::string& OwnValue(const text* t) { return t->GetAttValue(text::attOwn); }

// Brings an owner's entries named `name` (of `type` with `matchType`) in
// line with `texts`, its texts of that name in their order: the entries take
// the places the old ones held, more go after the last of them and a name
// new to the list goes first; display records of values no text holds go,
// and every text's value is shown. A sheet read again numbers its texts
// anew, so the per-text steps of a store after a removal can take one
// text's entry for another's; this pass leaves the name exact, and changes
// nothing when it already is.
void Reconcile(const BlockContext& context, const OwnerOps& ops, EAttributeType type, bool matchType,
               const std::string& name, const std::vector<const text*>& texts) {
  const EAttributeType entryType = matchType ? type : ::Pellan::eAttrType1;
  const ListAttribute list = ops.read();
  const auto matching = [&](const Attribute& a) {
    return model_names::EqualNoCase(a.name, name) && (!matchType || a.type == type);
  };
  std::vector<size_t> matches;
  for (size_t i = 0; i < list.size(); ++i)
    if (matching(list[i])) matches.push_back(i);
  bool same = matches.size() == texts.size();
  for (size_t k = 0; same && k < texts.size(); ++k) {
    const Attribute& a = list[matches[k]];
    same = a.name == GetTextValue(*texts[k]) && a.value == OwnValue(texts[k]) && a.type == entryType;
  }
  if (!same) {
    ListAttribute out;
    size_t next = 0;
    const auto addUpTo = [&](size_t end) {
      for (; next < end; ++next) out.Add(Attribute(GetTextValue(*texts[next]), OwnValue(texts[next]), entryType));
    };
    if (matches.empty()) addUpTo(texts.size());
    for (size_t i = 0; i < list.size(); ++i) {
      if (matching(list[i])) {
        addUpTo(std::min(next + 1, texts.size()));
        if (i == matches.back()) addUpTo(texts.size());
        continue;
      }
      if (matchType && list[i].type == ::Pellan::eAttrType1) continue;  // as Synchronise writes a list
      out.Add(list[i]);
    }
    // Found before the write: a net's display records are looked up through
    // its entries.
    std::vector<size_t> unshown;
    for (size_t m : matches) {
      bool held = false;
      for (const text* t : texts) held = held || OwnValue(t) == list[m].value;
      AttrDataQrl data;
      if (!held && ops.display(list[m], data)) unshown.push_back(m);
    }
    ops.lock();
    ops.write(out);
    for (size_t m : unshown) RemoveDisplay(context, ops, list[m]);
  }
  for (const text* t : texts) {
    AttrDataQrl data;
    if (!ops.display(Attribute(GetTextValue(*t), OwnValue(t), entryType), data)) ops.show(t);
  }
}

ContainerT<::Pellan::IBlockViewQrl const> View(const BlockContext& context) {
  return ContainerT<::Pellan::IBlockViewQrl const>(*context.lockedView);
}

template <class H>
ListAttribute ReadList(const H& handle) {
  ListAttribute list;
  ThrowIfFailed(handle->GetAttributes(list));
  return list;
}

bool PathValid(const BlockContext& context) { return context.path.IsValid(); }

std::string Label(const net_comp_or_pin* owner) {
  std::string label;
  owner->GetLabel(label);
  return label;
}

// The display data of a net's entry in the first sheet of the block that
// shows it (a net spans sheets), from the sheet's block cache.
bool FindNetDisplay(const BlockContext& context, const ContainerT<::Pellan::INet const>& net, const Attribute& a,
                    AttrDataQrl& data) {
  return context.GetCachedBlock().FindNetAttrData(GetNetIndex(net), a.name, a.value, data);
}

}  // namespace

// ---- The family ----

namespace {

// The synchronisation's view of a sheet group, a component and a pin; the
// handles and `locked` outlive the ops.
OwnerOps GroupOps(const BlockContext& context, const ContainerT<::Pellan::IGroup const>& group,
                  MutableContainerT<::Pellan::IGroup>& locked) {
  OwnerOps ops;
  ops.read = [&] { return ReadList(group); };
  ops.display = [&](const Attribute& a, AttrDataQrl& data) {
    return bool(GetGroupAttrData(View(context), group, a.name, a.value, data));
  };
  ops.lock = [&] { ThrowIfFailed(::Pellan::LockerT<::Pellan::IGroup>::Lock(group, locked)); };
  ops.remove = [&](const std::string& n) { ThrowIfFailed(locked->RemoveAttribute(n)); };
  ops.write = [&](const ListAttribute& l) { ThrowIfFailed(locked->SetAttributes(l)); };
  ThrowIfFailed(group->GetIndex(ops.shownBy));
  ops.show = [&](const text* t) {
    ThrowIfFailed(
        (*context.lockedView)->SetGroupAttr(group, GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t)));
  };
  return ops;
}

OwnerOps CompOps(const BlockContext& context, const ContainerT<::Pellan::IComp const>& comp, EAttributeType type,
                 MutableContainerT<::Pellan::IComp>& locked) {
  const bool occurrence = type == ::Pellan::eAttrType3;
  OwnerOps ops;
  ops.read = [&, occurrence] { return ReadList(occurrence ? FindCompInPath(comp, context.path) : comp); };
  ops.display = [&](const Attribute& a, AttrDataQrl& data) {
    return bool(GetCompAttrData(View(context), comp, a.name, a.value, data));
  };
  ops.lock = [&, occurrence] {
    MutableContainerT<::Pellan::IComp>& own = context.holder->GetMutable<::Pellan::IComp>(GetCompIndex(comp));
    locked = occurrence ? LockCompInPath(own, context.path) : own;
  };
  ops.remove = [&, type](const std::string& n) { ThrowIfFailed(locked->RemoveAttribute(n, type)); };
  ops.write = [&](const ListAttribute& l) { ThrowIfFailed(locked->SetAttributes(l)); };
  ops.shownBy = GetCompIndex(comp);
  ops.show = [&](const text* t) {
    ThrowIfFailed((*context.lockedView)->SetCompAttr(comp, GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t)));
  };
  return ops;
}

OwnerOps PinOps(const BlockContext& context, const ContainerT<::Pellan::IPin const>& pin, EAttributeType type,
                MutableContainerT<::Pellan::IPin>& locked) {
  const bool occurrence = type == ::Pellan::eAttrType3;
  OwnerOps ops;
  ops.read = [&, occurrence] { return ReadList(occurrence ? FindPinInPath(pin, context.path) : pin); };
  ops.display = [&](const Attribute& a, AttrDataQrl& data) {
    return bool(GetPinAttrData(View(context), pin, a.name, a.value, data));
  };
  ops.lock = [&, occurrence] {
    MutableContainerT<::Pellan::IPin>& own = context.holder->GetMutable<::Pellan::IPin>(GetPinIndex(pin));
    locked = occurrence ? LockPinInPath(own, context.path) : own;
  };
  ops.remove = [&, type](const std::string& n) { ThrowIfFailed(locked->RemoveAttribute(n, type)); };
  ops.write = [&](const ListAttribute& l) { ThrowIfFailed(locked->SetAttributes(l)); };
  ops.shownBy = GetPinIndex(pin);
  ops.show = [&](const text* t) {
    ThrowIfFailed((*context.lockedView)->SetPinAttr(pin, GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t)));
  };
  return ops;
}

OwnerOps BusOps(const BlockContext& context, const ContainerT<::Pellan::IBus const>& bus,
                MutableContainerT<::Pellan::IBus>*& locked) {
  OwnerOps ops;
  ops.read = [&] { return ReadList(bus); };
  ops.display = [&](const Attribute& a, AttrDataQrl& data) {
    return bool(GetBusAttrData(View(context), bus, a.name, a.value, data));
  };
  ops.lock = [&] { locked = &context.holder->GetMutable<::Pellan::IBus>(GetBusIndex(bus)); };
  ops.remove = [&](const std::string& n) { ThrowIfFailed((*locked)->RemoveAttribute(n)); };
  ops.write = [&](const ListAttribute& l) { ThrowIfFailed((*locked)->SetAttributes(l)); };
  ops.shownBy = GetBusIndex(bus);
  ops.show = [&](const text* t) {
    ThrowIfFailed((*context.lockedView)->SetBusAttr(bus, GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t)));
  };
  return ops;
}

// The owner's entries of a text: a component's own or one pin's; a net's or
// a bus's on any of its wires.
bool SameEntries(const text* a, const text* b) {
  return a->GetOwner()->GetType() == OBJ_NET || a->GetSubObject() == b->GetSubObject();
}

// The texts of `t`'s name among its owner's entries, in chain order: what
// the owner's entries of that name must be.
std::vector<const text*> TextsOfItsName(const text* t) {
  std::vector<const text*> texts;
  const std::string name = GetTextValue(*t);
  for (const text* o = t->GetOwner()->GetFirstText(); o != nullptr; o = o->GetNext())
    if (o->GetType() == OBJ_ATTRIBUTE && !o->GetString().empty() && SameEntries(o, t) &&
        model_names::EqualNoCase(GetTextValue(*o), name))
      texts.push_back(o);
  return texts;
}

OwnerOps NetOps(const BlockContext& context, const ContainerT<::Pellan::INet const>& net, EAttributeType type,
                MutableContainerT<::Pellan::INet>*& locked) {
  OwnerOps ops;
  ops.read = [&] { return ReadList(net); };
  ops.display = [&](const Attribute& a, AttrDataQrl& data) { return FindNetDisplay(context, net, a, data); };
  ops.lock = [&] { locked = &context.holder->GetMutable<::Pellan::INet>(GetNetIndex(net)); };
  ops.remove = [&, type](const std::string& n) { ThrowIfFailed((*locked)->RemoveAttribute(n, type)); };
  ops.write = [&](const ListAttribute& l) { ThrowIfFailed((*locked)->SetAttributes(l)); };
  ops.shownBy = GetNetIndex(net);
  ops.show = [&](const text* t) {
    ThrowIfFailed((*context.lockedView)->SetNetAttr(net, GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t)));
  };
  return ops;
}

}  // namespace

void SyncGroupAttribute(const BlockContext& context, const ContainerT<::Pellan::IGroup const>& group,
                        EAttributeType type, const std::string& name, const AttributeValue& value, int32_t id,
                        bool matchType, int rank) {
  MutableContainerT<::Pellan::IGroup> locked;
  Synchronise(context, GroupOps(context, group, locked), type, name, value, id, matchType, rank);
}

void SyncCompAttribute(const BlockContext& context, const ContainerT<::Pellan::IComp const>& comp,
                       EAttributeType type, const std::string& name, const AttributeValue& value, int32_t id,
                       bool matchType, int rank) {
  MutableContainerT<::Pellan::IComp> locked;
  Synchronise(context, CompOps(context, comp, type, locked), type, name, value, id, matchType, rank);
}

void SyncPinAttribute(const BlockContext& context, const ContainerT<::Pellan::IPin const>& pin, EAttributeType type,
                      const std::string& name, const AttributeValue& value, int32_t id, bool matchType, int rank) {
  MutableContainerT<::Pellan::IPin> locked;
  Synchronise(context, PinOps(context, pin, type, locked), type, name, value, id, matchType, rank);
}

void SyncNetAttribute(const BlockContext& context, const ContainerT<::Pellan::INet const>& net, EAttributeType type,
                      const std::string& name, const AttributeValue& value, int32_t id, bool matchType, int rank) {
  MutableContainerT<::Pellan::INet>* locked = nullptr;
  Synchronise(context, NetOps(context, net, type, locked), type, name, value, id, matchType, rank);
}

void SyncBusAttribute(const BlockContext& context, const ContainerT<::Pellan::IBus const>& bus, EAttributeType type,
                      const std::string& name, const AttributeValue& value, int32_t id, bool matchType, int rank) {
  MutableContainerT<::Pellan::IBus>* locked = nullptr;
  Synchronise(context, BusOps(context, bus, locked), type, name, value, id, matchType, rank);
}

// ---- Storing one text ----

namespace {

AttributeValue OccurrenceValue(const text* t) {
  if (!t->IsAttDefined(text::attOccurrence)) return std::nullopt;
  return t->GetAttValue(text::attOccurrence);
}

}  // namespace

int AttributeRank(const text* t) {
  const net_comp_or_pin* owner = t->GetOwner();
  if (owner == nullptr) return -1;
  const std::string name = GetTextValue(*t);
  int rank = 0;
  for (const text* o = owner->GetFirstText(); o != nullptr && o != t; o = o->GetNext())
    if (o->GetType() == OBJ_ATTRIBUTE && SameEntries(o, t) &&
        model_names::EqualNoCase(GetTextValue(*o), name))
      ++rank;
  return rank;
}

int SheetAttributeRank(const block* sheet, const text* t) {
  const std::string name = GetTextValue(*t);
  int rank = 0;
  for (const object* o : sheet->GetObjects()) {
    if (o == nullptr || o == t) break;
    if (o->GetType() != OBJ_ATTRIBUTE || static_cast<const text*>(o)->GetOwner() != nullptr) continue;
    if (model_names::EqualNoCase(GetTextValue(*static_cast<const text*>(o)), name)) ++rank;
  }
  return rank;
}

void StoreSheetAttribute(const BlockContext& context, const ContainerT<::Pellan::IGroup const>& group, const text* t,
                         int rank) {
  const std::string name = GetTextValue(*t);
  SyncGroupAttribute(context, group, ::Pellan::eAttrType1, name, OwnValue(t), context.StoredId(t), false, rank);
  ThrowIfFailed((*context.lockedView)->SetGroupAttr(group, name, OwnValue(t), FromQrl::CreateAttrData(t)));
}

void ReconcileSheetAttributes(const BlockContext& context, const ContainerT<::Pellan::IGroup const>& group,
                              const block* sheet, const std::string& name) {
  std::vector<const text*> texts;  // the sheet's attributes of the name, in list order
  for (const object* o : sheet->GetObjects()) {
    if (o == nullptr) break;
    if (o->GetType() != OBJ_ATTRIBUTE || static_cast<const text*>(o)->GetOwner() != nullptr) continue;
    const text* t = static_cast<const text*>(o);
    if (model_names::EqualNoCase(GetTextValue(*t), name)) texts.push_back(t);
  }
  MutableContainerT<::Pellan::IGroup> locked;
  // Matched as SyncGroupAttribute matches: by name, of any type.
  Reconcile(context, GroupOps(context, group, locked), ::Pellan::eAttrType1, false, name, texts);
}

void StoreCompAttribute(const BlockContext& context, component* c, const text* t) {
  if (t->GetSubObject() != nullptr) {
    if (const connection* cn = c->GetConnection(t->GetPin())) StorePinAttribute(context, cn, t);
    return;
  }
  const Index index = c->GetIndex();
  const ContainerT<::Pellan::IComp const>& comp = context.holder->Get<::Pellan::IComp>(index);
  if (!c->IsRipper() && t->GetString() == kArrayComponent)
    SyncComponentArray(context, index, Label(c), OwnValue(t));
  const std::string name = GetTextValue(*t);
  SyncCompAttribute(context, comp, ::Pellan::eAttrType2, name, OwnValue(t), context.StoredId(t), true,
                    AttributeRank(t));
  if (PathValid(context))
    SyncCompAttribute(context, comp, ::Pellan::eAttrType3, name, OccurrenceValue(t), context.StoredId(t), true);
  ThrowIfFailed((*context.lockedView)->SetCompAttr(comp, name, OwnValue(t), FromQrl::CreateAttrData(t)));
  MutableContainerT<::Pellan::IComp> locked;
  Reconcile(context, CompOps(context, comp, ::Pellan::eAttrType2, locked), ::Pellan::eAttrType2, true, name,
            TextsOfItsName(t));
}

void StorePinAttribute(const BlockContext& context, const connection* cn, const text* t) {
  const ContainerT<::Pellan::IPin const> pin = context.holder->Peek<::Pellan::IPin>(cn->GetIndex());
  const std::string name = GetTextValue(*t);
  SyncPinAttribute(context, pin, ::Pellan::eAttrType2, name, OwnValue(t), context.StoredId(t), true,
                   AttributeRank(t));
  if (PathValid(context))
    SyncPinAttribute(context, pin, ::Pellan::eAttrType3, name, OccurrenceValue(t), context.StoredId(t), true);
  ThrowIfFailed((*context.lockedView)->SetPinAttr(pin, name, OwnValue(t), FromQrl::CreateAttrData(t)));
  MutableContainerT<::Pellan::IPin> locked;
  Reconcile(context, PinOps(context, pin, ::Pellan::eAttrType2, locked), ::Pellan::eAttrType2, true, name,
            TextsOfItsName(t));
}

void StoreNetAttribute(const BlockContext& context, net* n, const text* t) {
  const ContainerT<::Pellan::INetQrl const>& qrl = context.holder->Get<::Pellan::INetQrl>(n->GetIndex());
  const ContainerT<::Pellan::INet const> logical = ThrowingCall(qrl, &::Pellan::INetQrl::GetNet);
  const std::string name = GetTextValue(*t);
  SyncNetAttribute(context, logical, ::Pellan::eAttrType2, name, OwnValue(t), context.StoredId(t), true,
                   AttributeRank(t));
  ThrowIfFailed((*context.lockedView)->SetNetAttr(logical, name, OwnValue(t), FromQrl::CreateAttrData(t)));
  // The net's entries of the name are this drawing's texts when the net is
  // drawn nowhere else (elsewhere, other sheets' texts hold entries too).
  const std::set<Index>& drawings = context.GetCachedBlock().GetQrlNets(GetNetIndex(logical));
  if (drawings.size() != 1 || *drawings.begin() != n->GetIndex()) return;
  MutableContainerT<::Pellan::INet>* locked = nullptr;
  Reconcile(context, NetOps(context, logical, ::Pellan::eAttrType2, locked), ::Pellan::eAttrType2, true, name,
            TextsOfItsName(t));
}

void StoreBusAttribute(const BlockContext& context, bus* b, const text* t) {
  const ContainerT<::Pellan::IBus const>& handle = context.holder->Get<::Pellan::IBus>(b->GetIndex());
  const std::string name = GetTextValue(*t);
  SyncBusAttribute(context, handle, ::Pellan::eAttrType2, name, OwnValue(t), context.StoredId(t), true,
                   AttributeRank(t));
  ThrowIfFailed((*context.lockedView)->SetBusAttr(handle, name, OwnValue(t), FromQrl::CreateAttrData(t)));
  MutableContainerT<::Pellan::IBus>* locked = nullptr;
  Reconcile(context, BusOps(context, handle, locked), ::Pellan::eAttrType2, true, name, TextsOfItsName(t));
}

// ---- A new component ----

void StoreNewCompAttributes(const BlockContext& context, component* c) {
  const Index index = c->GetIndex();
  if (index.IsEmpty()) return;  // its own job did not add it
  MutableContainerT<::Pellan::IComp>& locked = context.holder->GetMutable<::Pellan::IComp>(index);
  const ContainerT<::Pellan::IComp const> comp(locked);

  std::vector<const text*> own, pinTexts;
  for (const text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() != OBJ_ATTRIBUTE || t->GetString().empty()) continue;
    (t->GetSubObject() == nullptr ? own : pinTexts).push_back(t);
  }

  ListAttribute list;
  for (const text* t : own) list.Add({GetTextValue(*t), OwnValue(t), ::Pellan::eAttrType2});
  ThrowIfFailed(locked->SetAttributes(list));

  if (PathValid(context)) {
    ContainerT<::Pellan::IComp const> occurrence;
    if (context.path->GetCompInPath(occurrence, index) && occurrence.IsValid()) {
      ListAttribute values;
      for (const text* t : own)
        if (AttributeValue v = OccurrenceValue(t)) values.Add({GetTextValue(*t), *v, ::Pellan::eAttrType3});
      if (!values.empty()) ThrowIfFailed(LockComp(occurrence)->SetAttributes(values));
    }
  }
  for (const text* t : own)
    (void)(*context.lockedView)->SetCompAttr(comp, GetTextValue(*t), OwnValue(t), FromQrl::CreateAttrData(t));

  // Each pin's own entries in the order of its texts, all of them: texts of
  // one name on one pin are entries of their own.
  std::vector<Index> pins;
  std::map<Index, ListAttribute> ownOfPin;
  for (const text* t : pinTexts) {
    const connection* cn = c->GetConnection(t->GetPin());
    if (cn == nullptr || cn->GetIndex().IsEmpty()) continue;
    if (ownOfPin.find(cn->GetIndex()) == ownOfPin.end()) pins.push_back(cn->GetIndex());
    ownOfPin[cn->GetIndex()].Add({GetTextValue(*t), OwnValue(t), ::Pellan::eAttrType2});
  }
  for (const Index& p : pins) {
    MutableContainerT<::Pellan::IPin>& pin = context.holder->GetMutable<::Pellan::IPin>(p);
    // What the pin has of its own besides (its definition's entries are
    // not its own).
    ListAttribute list = ReadList(ContainerT<::Pellan::IPin const>(pin)), out;
    for (const Attribute& a : list)
      if (a.type != ::Pellan::eAttrType1 && a.type != ::Pellan::eAttrType2) out.Add(a);
    for (const Attribute& a : ownOfPin[p]) out.Add(a);
    ThrowIfFailed(pin->SetAttributes(out));
  }
  for (const text* t : pinTexts) {
    const connection* cn = c->GetConnection(t->GetPin());
    if (cn == nullptr || cn->GetIndex().IsEmpty()) continue;
    MutableContainerT<::Pellan::IPin>& pin = context.holder->GetMutable<::Pellan::IPin>(cn->GetIndex());
    const std::string name = GetTextValue(*t);
    if (AttributeValue v = OccurrenceValue(t); v && PathValid(context))
      ThrowIfFailed(LockPinInPath(pin, context.path)->SetAttribute(name, *v, ::Pellan::eAttrType3));
    (void)(*context.lockedView)->SetPinAttr(ContainerT<::Pellan::IPin const>(pin), name, OwnValue(t),
                                            FromQrl::CreateAttrData(t));
  }
}

CompAttributesStoreJob::~CompAttributesStoreJob() = default;

void CompAttributesStoreJob::CollectLocks(IndexSet* locks) {
  if (!comp_->GetIndex().IsEmpty()) locks->insert(comp_->GetIndex());
}

void CompAttributesStoreJob::Execute() { StoreNewCompAttributes(context_, comp_); }

// ---- Arrays ----

namespace {

// Gives every pin of the definition as many array connections as its name
// has members; stops at the first failure.
void SetDefinitionCapacities(const BlockContext& context, const MutableContainerT<::Pellan::IComp>& comp) {
  Index definitionIndex;
  if (!comp->GetDefinitionIndex(definitionIndex)) return;
  ContainerT<::Pellan::IComp const> definition;
  if (!context.snapshot->GetCompDefinition(definition, definitionIndex)) return;
  ::Pellan::IteratorT<::Pellan::IPin const> pins;
  if (!definition->GetIterPins(pins)) return;
  for (; pins.IsValid(); ++pins) {
    ::Pellan::String pinName;
    if (!pins->GetName(pinName)) return;
    std::list<std::string> members;
    ExpandVectorName(pinName, members);
    MutableContainerT<::Pellan::IPin> locked;
    if (!::Pellan::LockerT<::Pellan::IPin>::Lock(pins.GetContainer(), locked)) return;
    if (!locked->SetArrayConnectionCapacity(static_cast<int32_t>(members.size()))) return;
  }
}

}  // namespace

void SyncComponentArray(const BlockContext& context, const Index& comp, const std::string& label,
                        const std::string& count) {
  MutableContainerT<::Pellan::IComp>& locked = context.holder->GetMutable<::Pellan::IComp>(comp);
  if (!label.empty() && !count.empty()) {
    ::Pellan::ListT<::Pellan::String> array;
    ThrowIfFailed(locked->GetArray(array));
    if (array.empty()) {
      try {
        SetDefinitionCapacities(context, locked);
      } catch (...) {  // the capacities are a convenience; the array is what counts
      }
    }
    std::list<std::string> names;
    MakeArrayMemberNames(label, count, names);
    ThrowIfFailed(locked->SetArray(::Pellan::ListT<::Pellan::String>(std::vector<std::string>(names.begin(), names.end()))));
    return;
  }
  ::Pellan::BitContainerT<::Pellan::ECompType> types;
  ThrowIfFailed(locked->GetType(types));
  if (types.Contains(::Pellan::eCompTypeArray)) ThrowIfFailed(locked->SetArray({}));
}

void ExpandVectorName(const std::string& pinName, std::list<std::string>& names) {
  std::vector<std::string> members;
  ExpandBusLabel(pinName, members);
  names.insert(names.end(), members.begin(), members.end());
}

// ---- Removing ----

AttributeWriter::~AttributeWriter() = default;

void AttributeWriter::VisitGroup(Index index) {
  // As a sheet attribute is written: without the type check, which would
  // leave every entry of type 1 (all of the group's, its id among them) out
  // of a list written again.
  SyncGroupAttribute(context_, context_.holder->Get<::Pellan::IGroup>(index), ::Pellan::eAttrType1, name_,
                     std::nullopt, id_, false);
}

void AttributeWriter::VisitQrlNet(Index index) {
  const ContainerT<::Pellan::INetQrl const>& qrl = context_.holder->Get<::Pellan::INetQrl>(index);
  SyncNetAttribute(context_, ThrowingCall(qrl, &::Pellan::INetQrl::GetNet), ::Pellan::eAttrType2, name_, std::nullopt,
                   id_, true);
}

void AttributeWriter::VisitBus(Index index) {
  SyncBusAttribute(context_, context_.holder->Get<::Pellan::IBus>(index), ::Pellan::eAttrType2, name_, std::nullopt,
                   id_, true);
}

void AttributeWriter::VisitPin(Index index) {
  const ContainerT<::Pellan::IPin const> pin = context_.holder->Peek<::Pellan::IPin>(index);
  SyncPinAttribute(context_, pin, ::Pellan::eAttrType2, name_, std::nullopt, id_, true);
  // Occurrence values exist only under a hierarchy path.
  if (PathValid(context_)) SyncPinAttribute(context_, pin, ::Pellan::eAttrType3, name_, std::nullopt, id_, true);
}

void AttributeWriter::VisitComp(Index index) {
  ContainerT<::Pellan::IComp const> comp;
  try {
    comp = context_.holder->Get<::Pellan::IComp>(index);
  } catch (...) {
    return;  // gone already: nothing to edit
  }
  if (!comp.IsValid()) return;
  text::textValue plain;
  plain.SetStringMangled(name_.c_str());
  if (plain.GetString() == kArrayComponent) SyncComponentArray(context_, index, std::string(), std::string());
  SyncCompAttribute(context_, comp, ::Pellan::eAttrType2, name_, std::nullopt, id_, true);
  if (PathValid(context_)) SyncCompAttribute(context_, comp, ::Pellan::eAttrType3, name_, std::nullopt, id_, true);
}

void RemoveAttributeEntry(const BlockContext& context, const Index& owner, const text* removed,
                          const std::string& name, int32_t id) {
  AttributeWriter(context, removed, name, id).Visit(owner);
}

}  // namespace Qrl::Pellan
