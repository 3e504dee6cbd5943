/*
 * Splits a database net whose graphical nets no longer hang together, and merges several nets into
 * one. UpdateNetGroup finds or builds the net's group, applies the changed member, builds the name
 * graph and passes it to SplitNet, which has SplitOffComponent move one piece at a time to a new
 * net. Both directions record the slots of the pins they disconnect, reconnect them to the other
 * net at the same slots, and derive names after the graphical nets have changed owner. The last
 * block hooks these functions into the net store.
 */
#include "dbstore/net_merge.h"

#include <algorithm>
#include <utility>

#include "dbload/db_access.h"
#include "dbstore/block_cache.h"
#include "dbstore/net_store.h"
#include "dbstore/constraint_check.h"
#include "dbstore/object_holder.h"
#include "dbstore/signal_routines.h"
#include "dbstore/store_support.h"
#include "model/nets/net_texts.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::MutableContainerT;
using ::Pellan::Result;
using ::Pellan::ThrowIfFailed;

namespace {

using PinPositions = std::vector<std::pair<Index, int>>;

MutableContainerT<::Pellan::IBlock>& LockedBlock(const BlockContext& context) {
  // A block the context already has locked is used before asking the holder for one.
  if (context.lockedBlock != nullptr && !context.lockedBlock->IsEmpty()) return *context.lockedBlock;
  return context.holder->GetMutable<::Pellan::IBlock>(GetBlockIndex(context.block));
}

MutableContainerT<::Pellan::INet>& LockedNet(const BlockContext& context, const Index& net) {
  return context.holder->GetMutable<::Pellan::INet>(net);
}

template <class T>
Index IndexOf(const T& handle) {
  return ThrowingCall(handle, &::Pellan::IObject::GetIndex);
}

// A copy: the cache's set changes under later writes.
IndexSet QrlNetsOf(CachedBlock& cached, const Index& net) { return cached.GetQrlNets(net); }

void SetQrlNetOwner(const BlockContext& context, const Index& qrlNet, const MutableContainerT<::Pellan::INet>& net) {
  ThrowIfFailed(context.holder->GetMutable<::Pellan::INetQrl>(qrlNet)->SetNet(ContainerT<::Pellan::INet const>(net)));
}

void RemoveNetFromBus(const BlockContext& context, const Index& bus, const Index& net) {
  IndexSet nets;
  ::Pellan::IteratorT<::Pellan::INet const> it;
  ThrowIfFailed(context.holder->Get<::Pellan::IBus>(bus)->GetIterNetsConnected(it));
  for (; it.IsValid(); ++it)
    if (Index i = IndexOf(it.GetContainer()); i != net) nets.insert(i);
  // The bus is given its complete remaining net list, gathered before anything is written.
  ReplaceBusNets(context, context.holder->GetMutable<::Pellan::IBus>(bus), nets);
}

void JoinBus(const BlockContext& context, const Index& bus, const Index& net) {
  ::Qrl::Pellan::AddNetToBus(context, context.holder->Get<::Pellan::IBus>(bus), net);
}

std::vector<Index> BusesOf(const ContainerT<::Pellan::INet const>& net) {
  // Gathered into a list so that callers can change bus membership while going through it.
  std::vector<Index> buses;
  ::Pellan::IteratorT<::Pellan::IBus const> it;
  ThrowIfFailed(net->GetIterBusesConnected(it));
  for (; it.IsValid(); ++it) buses.push_back(IndexOf(it.GetContainer()));
  return buses;
}

// Disconnects each pin from the net in every slot the net fills, recording
// (pin, slot) so the pin can be connected elsewhere at the same places.
void DisconnectPinsFromNet(const BlockContext& context, const MutableContainerT<::Pellan::INet>& net,
                           const std::vector<Index>& pins, PinPositions& out) {
  const ContainerT<::Pellan::INet const> readable(net);
  IndexSet done;
  for (const Index& pin : pins) {
    // Several graphical nets may touch the same pin, so repeats are skipped.
    if (!done.insert(pin).second) continue;
    MutableContainerT<::Pellan::IPin>& locked = context.holder->GetMutable<::Pellan::IPin>(pin);
    std::vector<int> positions;
    // The slots must be read before the disconnect, after which the net no longer fills them. A
    // pin with the net in slots 0 and 2 gives (pin, 0) and (pin, 2).
    ListNetPositionsOnPin(ContainerT<::Pellan::IPin const>(locked), readable, positions);
    DisconnectNetFromPin(locked, readable);
    for (int position : positions) out.emplace_back(pin, position);
  }
}

void ReconnectPinsAtPositions(const BlockContext& context, const MutableContainerT<::Pellan::INet>& net,
                              const PinPositions& pairs) {
  for (const auto& [pin, position] : pairs)
    ConnectPinAt(context.holder->GetMutable<::Pellan::IPin>(pin), net, position);
}

bool IsGenerated(const std::string& name) { return !name.empty() && name[0] == '$'; }

}  // namespace

// ---- Member updaters ----

NetGroupMemberUpdater::~NetGroupMemberUpdater() = default;

// Changes an entry that is already in the group and makes none. It has to run before
// BuildNameGraph, which reads the links and names set here.
void NetGroupMemberUpdater::Apply(NetGroup& group) const {
  UpdateEntryLinks(group, members_.reach, members_.qrlNet);
  UpdateEntryNames(group, members_.qrlNet, members_.mainName, members_.names);
}

void UpdateEntryLinks(NetGroup& group, const std::vector<Index>& reach, const Index& net) {
  NetGroupEntry* entry = group.FindEntry(net);
  if (entry == nullptr) return;
  const IndexSet wanted(reach.begin(), reach.end());
  // Goes through a copy because Unlink erases from entry->links. With links B and C and a reach of
  // C and D, B is unlinked, C stays and D is linked if the group has an entry for it.
  for (NetGroupEntry* linked : std::vector<NetGroupEntry*>(entry->links.begin(), entry->links.end()))
    if (wanted.count(linked->index) == 0) NetGroup::Unlink(*entry, *linked);
  for (const Index& index : reach)
    if (NetGroupEntry* other = group.FindEntry(index)) NetGroup::Link(*entry, *other);
}

void UpdateEntryNames(NetGroup& group, const Index& net, const std::string& mainName, const NameSet& names) {
  NetGroupEntry* entry = group.FindEntry(net);
  if (entry == nullptr) return;
  entry->mainName = mainName;
  entry->joinedNames.assign(names.begin(), names.end());
}

// ---- Naming ----

void NameNet(CachedBlock& cached, const IndexSet& qrlNets, const std::string* label, const Index& own,
             std::string& out) {
  NameSet global, other;
  for (const Index& qrlNet : qrlNets) {
    // The own graphical net's stored name is passed over; its name can come in through label
    // instead.
    if (qrlNet == own) continue;
    std::string name = RemoveIndexBrackets(GetLabelMainName(cached.GetNetData(qrlNet).name));
    if (name.empty()) continue;  // an empty name would give the net an empty part
    (cached.HasGlobalSignalPin(qrlNet) ? global : other).insert(std::move(name));
  }
  const bool ownGlobal = !own.IsEmpty() && cached.HasGlobalSignalPin(own);
  const bool globalEmpty = global.empty();
  // Global names displace the others: a global VCC beside a plain A leaves VCC. If just the own
  // net has a global pin, the set becomes empty here and the label alone can fill it.
  if (!globalEmpty || ownGlobal) other = std::move(global);
  // The label is left out when another graphical net is global and the own one is not.
  if (label != nullptr && (ownGlobal || globalEmpty)) {
    std::string name = RemoveIndexBrackets(GetLabelMainName(*label));
    if (!name.empty()) other.insert(std::move(name));
  }
  // Generated names count only when there is nothing else: $12 and CLK give CLK, while $12 alone
  // is kept.
  if (std::any_of(other.begin(), other.end(), [](const std::string& n) { return !IsGenerated(n); }))
    std::erase_if(other, IsGenerated);
  // Names are appended to out without clearing it, so the caller passes an empty string to get
  // just this net's name.
  bool first = true;
  for (const std::string& name : other) {
    if (!first) out += ',';
    out += name;
    first = false;
  }
}

int RenameNetFromViews(const BlockContext& context, const MutableContainerT<::Pellan::INet>& net) {
  CachedBlock& cached = context.GetCachedBlock();
  const IndexSet qrlNets = QrlNetsOf(cached, IndexOf(ContainerT<::Pellan::INet const>(net)));
  // Without graphical nets there is nothing to derive a name from, so the net keeps its present
  // one and 0 is returned.
  if (qrlNets.empty()) return 0;
  std::string name;
  NameNet(cached, qrlNets, nullptr, Index(), name);
  SetNetLabelIfChanged(net, name);
  return int(qrlNets.size());
}

// ---- Splitting ----

Index UpdateNetGroup(const BlockContext& context, const Index& net, const NetGroupMemberUpdater& updater,
                     const Index& qrlNet) {
  (void)context.holder->Get<::Pellan::INet>(net);  // a net that is gone is thrown here
  CachedBlock& cached = context.GetCachedBlock();
  const IndexSet qrlNets = QrlNetsOf(cached, net);
  NetGroupList& groups = cached.GetNetGroups();
  NetGroupIndex& index = cached.GetNetGroupIndex();
  // The earliest group holding the net's first graphical net, found through
  // the index; a stale one leaves it (and is freed with the others).
  NetGroup* group = qrlNets.empty() ? nullptr : index.First(*qrlNets.begin());
  if (group != nullptr && !group->IsValid()) {
    // The group stays in the list but can no longer be found, so the next lookup for these
    // graphical nets does not return it.
    group->LeaveIndex();
    group = nullptr;
  }
  if (group != nullptr) {
    // This also drops the old name graph, which must be gone before BuildNameGraph below adds
    // nodes again.
    RefreshNetGroup(*group, cached);
  } else {
    groups.push_back(std::make_unique<NetGroup>());
    group = groups.back().get();
    // Joined while still empty; AddEntry then enters each graphical net in the index as it
    // arrives.
    group->JoinIndex(index);
  }
  // Also for a refreshed group: a graphical net the net gained since the
  // build must be in it, or the net would be split around it.
  for (const Index& member : qrlNets) AddGraphicalNet(*group, member, context);
  // Placed after the loop, because the updater needs the entry to exist and its values must
  // replace those taken from the cached record. The graph is built after it so that it sees the
  // new names and links.
  updater.Apply(*group);
  group->BuildNameGraph();
  return SplitNet(context, net, *group, qrlNet);
}

// Moves pieces off until one is left, which keeps the old net. Take graphical nets 1 to 4 in
// pieces {1, 2}, {3} and {4}, starting at 1: the first pass moves 1 and 2 to a new net, the second
// moves 3 to another, and the third finds 4 alone and stops. The result is the net made for 1 and
// 2, or an empty Index when nothing was split.
Index SplitNet(const BlockContext& context, const Index& net, NetGroup& group, const Index& start) {
  CachedBlock& cached = context.GetCachedBlock();
  Index first;
  Index from = start;
  for (;;) {
    const IndexSet qrlNets = QrlNetsOf(cached, net);
    if (qrlNets.empty()) break;
    // A start that this net does not own cannot pick a piece, so the first graphical net is used.
    if (from.IsEmpty() || qrlNets.count(from) == 0) from = *qrlNets.begin();
    std::set<Index> reached;
    group.CollectNameComponent(from, reached);
    // Graphical nets of other database nets may link the piece together,
    // but only this net's own are moved.
    IndexSet piece;
    std::set_intersection(reached.begin(), reached.end(), qrlNets.begin(), qrlNets.end(),
                          std::inserter(piece, piece.end()));
    // A piece as large as the net means it is connected, and an empty one would make no progress;
    // both end the loop.
    if (piece.empty() || piece.size() >= qrlNets.size()) break;
    // Other groups are now out of date, but this one is still needed for the next passes, so they
    // are marked stale and not destroyed.
    cached.ResetNetGroups(false);
    const Index made = SplitOffComponent(context, net, piece, group);
    if (first.IsEmpty()) first = made;
    // The start has moved to the new net, so the next pass picks from what is left.
    from = Index();
  }
  return first;
}

Index SplitOffComponent(const BlockContext& context, const Index& net, const IndexSet& component, NetGroup& group) {
  CachedBlock& cached = context.GetCachedBlock();
  // Copied before the owners change; the graphical nets staying behind are worked out from this
  // full set below.
  const IndexSet qrlNets = QrlNetsOf(cached, net);
  MutableContainerT<::Pellan::INet>& locked = LockedNet(context, net);

  std::string name;
  NameNet(cached, component, nullptr, Index(), name);
  MutableContainerT<::Pellan::INet> added;
  ThrowIfFailed(LockedBlock(context)->AddNet(added, name, {::Pellan::eNetTypeSignal, ::Pellan::eNetTypeDrawn}));
  const Index made = IndexOf(ContainerT<::Pellan::INet const>(added));
  MutableContainerT<::Pellan::INet>& target = LockedNet(context, made);
  added.Reset();

  // Pins come from the moved entries, so a pin touched by none of them stays with the old net.
  std::vector<Index> pins;
  for (const Index& member : component)
    if (const NetGroupEntry* entry = group.FindEntry(member))
      pins.insert(pins.end(), entry->pins.begin(), entry->pins.end());
  PinPositions positions;
  DisconnectPinsFromNet(context, locked, pins, positions);
  ReconnectPinsAtPositions(context, target, positions);

  // Has to precede the renaming at the end, which reads each net's graphical nets from the cache.
  for (const Index& member : component) SetQrlNetOwner(context, member, target);

  // A bus keeps the old net while one of the graphical nets left with it
  // carries a signal of the bus; the new net joins every bus a moved one
  // carries a signal of.
  IndexSet rest;
  std::set_difference(qrlNets.begin(), qrlNets.end(), component.begin(), component.end(),
                      std::inserter(rest, rest.end()));
  for (const Index& bus : BusesOf(ContainerT<::Pellan::INet const>(locked))) {
    SignalList signals;
    ReadSignalList(context.holder->Get<::Pellan::IBus>(bus), signals);
    // Both can be true: with bus signals on 1 and 3, and 1 moving while 3 stays, the bus holds
    // both nets. With a signal on 1 only, the new net replaces the old one. A bus with no signal
    // on either side loses the old net.
    bool keeps = false, gains = false;
    for (const SignalEntry& signal : signals) {
      keeps = keeps || rest.count(signal.net) != 0;
      gains = gains || component.count(signal.net) != 0;
    }
    if (!keeps) RemoveNetFromBus(context, bus, net);
    if (gains) JoinBus(context, bus, made);
  }

  UpdateNetGlobalFlag(context, target);
  UpdateNetGlobalFlag(context, locked);
  RenameNetFromViews(context, target);
  RenameNetFromViews(context, locked);
  return made;
}

// ---- Merging ----

Index MergeNets(const BlockContext& context, const IndexSet& nets, IndexSet& erase) {
  CachedBlock& cached = context.GetCachedBlock();
  // Ownership is about to change, so cached groups must be rebuilt before their next use.
  cached.ResetNetGroups(false);
  auto chosen = ChooseSurvivingNet(context, nets);
  // With no survivor chosen, the nets and the erase set are left untouched.
  if (chosen == nets.end()) return Index();
  const Index survivor = *chosen;
  MutableContainerT<::Pellan::INet>& target = LockedNet(context, survivor);

  // Holds an attribute of an absorbed net until it can be written to the survivor, after the
  // absorbed net is removed.
  struct CarriedAttribute {
    ::Pellan::Attribute attribute;
    bool shown = false;
    ::Pellan::AttrDataQrl display;
  };
  std::vector<CarriedAttribute> carried;
  std::vector<Index> removed;
  std::vector<Index> buses;
  PinPositions positions;
  const MutableContainerT<::Pellan::IBlockViewQrl>* view = context.lockedView;
  for (const Index& net : nets) {
    MutableContainerT<::Pellan::INet>& locked = LockedNet(context, net);
    const ContainerT<::Pellan::INet const> readable(locked);
    const IndexSet qrlNets = QrlNetsOf(cached, net);
    // Done before the survivor is skipped, so its own buses are in the list too, each bus once.
    for (const Index& bus : BusesOf(readable))
      if (std::find(buses.begin(), buses.end(), bus) == buses.end()) buses.push_back(bus);
    if (net == survivor) continue;

    for (const Index& qrlNet : qrlNets) SetQrlNetOwner(context, qrlNet, target);

    std::vector<Index> pins;
    ::Pellan::IteratorT<::Pellan::IPin const> pin;
    ThrowIfFailed(readable->GetIterPinsConnected(pin));
    for (; pin.IsValid(); ++pin) {
      const ContainerT<::Pellan::IPin const> p = pin.GetContainer();
      ::Pellan::IteratorT<::Pellan::INet const> slots;
      ThrowIfFailed(p->GetIterNetsConnected(slots));
      for (; slots.IsValid(); ++slots)
        if (slots->IsValid() && IndexOf(slots.GetContainer()) == net) {
          pins.push_back(IndexOf(p));
          // One matching slot is enough to list the pin; DisconnectPinsFromNet finds the remaining
          // slots itself.
          break;
        }
    }
    // Runs after the pin iteration has ended, so connections do not change under the iterator.
    DisconnectPinsFromNet(context, locked, pins, positions);
    removed.push_back(net);

    // Every attribute the absorbed net owns moves over, with its display
    // record on this sheet when it has one.
    for (const ::Pellan::Attribute& attribute : ThrowingCall(readable, &::Pellan::INet::GetAttributes)) {
      CarriedAttribute c;
      c.attribute = ::Pellan::Attribute(attribute.name, attribute.value, ::Pellan::eAttrType2);
      // True only with a non-empty locked view, which is why the display step at the end can use
      // view without testing it again.
      c.shown = view != nullptr && !view->IsEmpty() &&
                (*view)->GetNetAttr(readable, attribute.name, attribute.value, c.display).IsSuccess();
      // An attribute is carried if this sheet displays it or its type already was eAttrType2;
      // whatever its type was, the copy has eAttrType2.
      if (c.shown || attribute.type == ::Pellan::eAttrType2) carried.push_back(std::move(c));
    }
  }

  for (const Index& net : removed) {
    // By now the net's pins, graphical nets and carried attributes have been taken over. Its Index
    // leaves the caller's set because the removal is done here.
    ThrowIfFailed(LockedBlock(context)->RemoveNet(net));
    erase.erase(net);
  }
  for (const Index& bus : buses) JoinBus(context, bus, survivor);
  // The survivor takes the recorded slots: a pin that had an absorbed net in slot 1 gets the
  // survivor in slot 1.
  ReconnectPinsAtPositions(context, target, positions);

  if (!carried.empty()) {
    ::Pellan::ListAttribute attributes =
        ThrowingCall(ContainerT<::Pellan::INet const>(target), &::Pellan::INet::GetAttributes);
    // Added to the survivor's present list, since that list is written back as a whole.
    for (const CarriedAttribute& c : carried) attributes.Add(c.attribute);
    ThrowIfFailed(target->SetAttributes(attributes));
    for (const CarriedAttribute& c : carried)
      if (c.shown)
        ThrowIfFailed((*view)->SetNetAttr(ContainerT<::Pellan::INet const>(target), c.attribute.name,
                                          c.attribute.value, c.display));
  }

  UpdateNetGlobalFlag(context, target);
  // The graphical nets taken over now count as the survivor's, so their names enter the new name.
  RenameNetFromViews(context, target);
  return survivor;
}

// ---- Wiring into the net store ----

namespace {

// Initialising this constant runs the lambda, which is what fills in the seams; the value itself
// carries no information.
const bool installed = [] {
  NetStoreSeams& seams = GetNetStoreSeams();
  seams.updateNetGroup = [](const BlockContext& context, const Index& net, const NetGroupMembers& members) {
    // The changed graphical net is also the start of the split, so if the net falls apart, the
    // piece holding it moves first and its new net is returned.
    const Index qrlNet = members.qrlNet;
    return UpdateNetGroup(context, net, NetGroupMemberUpdater(members), qrlNet);
  };
  seams.mergeNets = MergeNets;
  seams.nameNet = [](const BlockContext& context, const IndexSet& qrlNets, const std::string* label,
                     const Index& own, std::string& out) {
    NameNet(context.GetCachedBlock(), qrlNets, label, own, out);
  };
  seams.renameNetFromViews = RenameNetFromViews;
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
