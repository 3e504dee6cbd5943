// Index sets are ordered by the Index's 64-bit value and name sets as signal
// names, so the records written are the same for the same sheet. Handles come
// from the snapshot's ObjectHolder (locked ones for this store), reads of the
// sheet's nets from its CachedBlock, which the database's events keep current
// while the jobs write.
#include "dbstore/net_store.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <list>
#include <utility>

#include "dbload/attribute_copy.h"
#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbstore/block_cache.h"
#include "dbstore/object_holder.h"
#include "dbstore/removal_jobs.h"
#include "dbstore/signal_routines.h"
#include "dbstore/store_support.h"
#include "dbstore/update_queue.h"
#include "model/buses/bus.h"
#include "model/core/text.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/net_texts.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "runtime/ascii.h"
#include "settings/resolutions.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::IteratorT;
using ::Pellan::ListT;
using ::Pellan::MutableContainerT;
using ::Pellan::NetDataQrl;
using ::Pellan::Result;
using ::Pellan::ThrowIfFailed;
namespace Convert = DataModel::DataConverters;

namespace {

// A linear search that keeps the list in its own order; CollectNetPins relies on it to stay free
// of duplicates without sorting the pins.
bool Contains(const IndexList& list, const Index& index) {
  return std::find(list.begin(), list.end(), index) != list.end();
}

std::string FullLabel(const net* n) {
  std::string label;
  n->GetLabel(label);
  return label;
}

// The label the user gave the net; empty without one.
std::string OwnLabel(const net* n) {
  const text* label = n->GetLabelStruct();
  return label != nullptr ? label->GetString() : std::string();
}

// The attributes a net carries itself (a component pin's are not its own).
bool IsNetAttribute(const text* t) {
  if (t->GetType() != OBJ_ATTRIBUTE) return false;
  const net_comp_or_pin* owner = t->GetOwner();
  return owner == nullptr || owner->GetType() != OBJ_PIN;
}

bool HasNetAttributes(const net* n) {
  for (const text* t = n->GetFirstText(); t != nullptr; t = t->GetNext())
    if (IsNetAttribute(t)) return true;
  return false;
}

// The context's own locked block is preferred while its handle is valid; otherwise the holder is
// asked for a locked handle of the same block. Callers get a reference, so the handle stays with
// the context or the holder.
MutableContainerT<::Pellan::IBlock>& LockedBlock(const BlockContext& c) {
  if (c.lockedBlock != nullptr && c.lockedBlock->IsValid()) return *c.lockedBlock;
  return c.holder->GetMutable<::Pellan::IBlock>(GetBlockIndex(c.block));
}

// Follows a graphical net to the database net it belongs to now. The answer is not stable across
// regrouping, which is why Execute asks again after updateNetGroup reports a split.
Index DbNetOf(const ContainerT<::Pellan::INetQrl const>& qrlNet) {
  return GetNetIndex(ThrowingCall(qrlNet, &::Pellan::INetQrl::GetNet));
}

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  return true;
}

bool IsCode(const Result& r, std::initializer_list<int32_t> codes) {
  return std::find(codes.begin(), codes.end(), r.GetErrorCode()) != codes.end();
}

// ---- Stand-ins until the grouping and the bus store install theirs ----

void PlainNameNet(const BlockContext& c, const IndexSet& qrlNets, const std::string* label, const Index& self,
                  std::string& out) {
  // A non-empty label decides the name alone; the other graphical nets are consulted only if it
  // gave no name. Without a label, nets with the main names B, A and B give "A,B": the set drops
  // the duplicate and sets the order. `self` is passed over because its cached name may be older
  // than the label being stored.
  NameSet names;
  if (label != nullptr && !label->empty()) names.insert(RemoveIndexBrackets(GetLabelMainName(*label)));
  CachedBlock& cached = c.GetCachedBlock();
  if (names.empty())
    for (const Index& q : qrlNets)
      if (q != self) names.insert(RemoveIndexBrackets(GetLabelMainName(cached.GetNetData(q).name)));
  bool first = true;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // A flag rather than a test for an empty `out`, because the name is appended to whatever the
    // caller already has there.
    if (!first) out += ',';
    out += name;
    first = false;
  }
}

NetStoreSeams MakeDefaultSeams() {
  NetStoreSeams seams;
  // An empty Index means that nothing was split off, so Execute keeps the database net it had.
  seams.updateNetGroup = [](const BlockContext&, const Index&, const NetGroupMembers&) { return Index(); };
  // Answers the first net of the ordered set and leaves the nets and the erase set untouched.
  seams.mergeNets = [](const BlockContext&, const IndexSet& nets, IndexSet&) {
    return nets.empty() ? Index() : *nets.begin();
  };
  seams.nameNet = PlainNameNet;
  seams.renameNetFromViews = [](const BlockContext& c, const MutableContainerT<::Pellan::INet>& net) {
    const IndexSet views = c.GetCachedBlock().GetQrlNets(GetNetIndex(ContainerT<::Pellan::INet const>(net)));
    // Without graphical nets there is nothing to derive a name from: the label stays as it is, and
    // 0 tells the caller so.
    if (views.empty()) return 0;
    std::string name;
    PlainNameNet(c, views, nullptr, Index(), name);
    SetNetLabelIfChanged(net, name);
    return int(views.size());
  };
  seams.propagateNetToRippedSignals = [](const BlockContext&, const IndexSet&, const Index&) {};
  return seams;
}

}  // namespace

NetStoreSeams& GetNetStoreSeams() {
  // Built on the first call, so code running during static initialisation can already install its
  // functions through the reference. The jobs fetch it when they run and thus see what was
  // installed before.
  static NetStoreSeams* seams = new NetStoreSeams(MakeDefaultSeams());  // never destroyed
  return *seams;
}

// ---- Reach through rippers and buses ----

void TraverseBusSignal(bus* b, int signal, IndexSet& reach, NameSet& names, std::set<const bus*>& visited) {
  // Follows one signal from bus to bus and adds to `reach` and `names` without clearing them.
  // Rippers can form loops, so `visited` ends the recursion; it holds buses, not pairs of bus and
  // signal, so within one walk a bus is entered once, with the signal that got there first. The
  // null test comes before the insert, so no null bus is recorded.
  if (b == nullptr || signal == -1 || !visited.insert(b).second) return;
  // An index outside the bus gives no name, no recorded net and no rippers by name, but the
  // rippers at the end of the function are still tried with it.
  const bool inRange = signal >= 0 && signal < b->NumSignals();
  const char* name = inRange ? b->GetSignal(signal) : nullptr;
  // Names starting with "$" are generated ones and must not join nets by name, so they are left
  // out.
  if (name != nullptr && name[0] != '\0' && name[0] != '$') names.insert(RemoveIndexBrackets(name));

  if (inRange) {
    // The bus may have a record for the signal that is not a graphical net; only graphical nets
    // belong in the reach. JoinedNetIndexOfSignal deals with both kinds.
    const Index recorded = b->GetPellanSignal(signal).GetIndex();
    if (recorded.GetType() == ::Pellan::eObjQrlNet) reach.insert(recorded);
  }

  std::list<ripper*> rippers;
  if (name != nullptr) b->GetRippersForSignal(name, rippers);
  for (ripper* r : rippers) {
    // A signal has its own number on either side of a ripper, so it is translated at each
    // crossing; -1 means that this ripper does not carry it.
    const int netSignal = r->BusSignal2NetSignal(signal);
    net* ripped = r->GetNet();
    if (netSignal == -1 || ripped == nullptr) continue;
    if (ripped->IsBus()) {
      TraverseBusSignal(static_cast<bus*>(ripped), netSignal, reach, names, visited);
      continue;
    }
    // A net not stored yet has no Index to record, but the walk still crosses it to its other
    // rippers.
    if (!ripped->GetIndex().IsEmpty()) reach.insert(ripped->GetIndex());
    std::list<ripper*> atNet;
    ripped->GetNetRippers(atNet);
    for (ripper* other : atNet) {
      // Leaves the net through its rippers into further buses. A ripper leading back to the bus
      // just left ends at once, as that bus is already in `visited`.
      const int busSignal = other->NetSignal2BusSignalId(netSignal);
      if (busSignal != -1) TraverseBusSignal(other->GetBus(), busSignal, reach, names, visited);
    }
  }

  // The rippers above branch off this bus; these are the ones where the bus itself is the net
  // side, so the walk continues into the bus they are attached to.
  std::list<ripper*> atBus;
  b->GetNetRippers(atBus);
  for (ripper* r : atBus) {
    const int busSignal = r->NetSignal2BusSignalId(signal);
    if (busSignal != -1) TraverseBusSignal(r->GetBus(), busSignal, reach, names, visited);
  }
}

void CollectRipperReach(net* n, IndexSet& reach, NameSet& names) {
  std::list<ripper*> rippers;
  n->GetNetRippers(rippers);
  for (ripper* r : rippers) {
    // A fresh set per ripper: two rippers of the net can sit on the same bus with different
    // signals, and a shared set would drop the second signal. The results still accumulate in
    // `reach` and `names`. A plain net is asked for its signal 0.
    std::set<const bus*> visited;
    TraverseBusSignal(r->GetBus(), r->NetSignal2BusSignalId(0), reach, names, visited);
  }
  // Besides the names met on buses, the names merged in the net's own label count; FullLabel is
  // not used here, so a net without a label struct adds none.
  std::list<std::string> merged;
  GetLabelMergedNames(OwnLabel(n), merged);
  for (const std::string& name : merged) names.insert(name);
}

Index JoinedNetIndexOfSignal(const BlockContext& c, const Index& record) {
  // A signal's record names either a graphical net, which is resolved to its database net, or
  // something else that is handed back unchanged. That includes an empty Index, so the caller
  // tests for it.
  if (record.GetType() != ::Pellan::eObjQrlNet) return record;
  return DbNetOf(c.holder->Get<::Pellan::INetQrl>(record));
}

// Finds database nets in two ways: by the records of the bus signals the net is ripped from, and
// by name. `names` is input and output: it comes in with the names from CollectRipperReach, gains
// the net's main name and is then looked up as a whole.
void CollectJoinedNets(const BlockContext& c, net* n, IndexSet& joined, NameSet& names) {
  std::list<ripper*> rippers;
  n->GetNetRippers(rippers);
  for (ripper* r : rippers) {
    bus* b = r->GetBus();
    const int signal = r->NetSignal2BusSignalId(0);
    // The index is checked before GetSignal, which also covers the -1 of a ripper without a
    // matching signal.
    if (b == nullptr || signal < 0 || signal >= b->NumSignals()) continue;
    const char* name = b->GetSignal(signal);
    if (name == nullptr || name[0] == '\0') continue;
    auto& records = b->GetPellanSignals();
    // The bus keeps its records by signal name, not by number; a signal without a record adds
    // nothing here, though the look-up by name below may still find its net.
    const auto found = records.find(name);
    if (found == records.end()) continue;
    const Index dbNet = JoinedNetIndexOfSignal(c, found->second.GetIndex());
    if (!dbNet.IsEmpty()) joined.insert(dbNet);
  }
  const std::string mainName = GetLabelMainName(FullLabel(n));
  if (!mainName.empty()) names.insert(mainName);
  c.GetCachedBlock().CollectNetsByName(std::vector<std::string>(names.begin(), names.end()), joined);
}

// ---- Records ----

void BuildNetData(net* n, NetDataQrl& data) {
  // Turns the drawn net into its record: style, id, joints, segments as pairs of joint positions,
  // label and name. The joined names and joined nets are not filled here; Execute adds them with
  // SetJoinedData once the reach is final.
  Convert::FromQrl::CopyGraphicsData(n, data.style);
  data.id = n->GetId().Value();
  std::vector<::Pellan::ListSegmentsQrlJoint>& joints = data.segments.joints.Items();
  std::vector<::Pellan::ListSegmentsQrlSegment>& segments = data.segments.segments.Items();
  joints.clear();
  segments.clear();
  size_t count = 0;
  for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) ++count;
  joints.reserve(count);
  // Each joint's place in the list, sorted by joint for the segments' look-ups
  // (one array per net rather than a node per joint).
  using Position = std::pair<const joint*, int32_t>;
  std::vector<Position> positions;
  positions.reserve(count);
  for (const joint* j = n->GetJoints(); j != nullptr; j = j->next) {
    ::Pellan::ListSegmentsQrlJoint record;
    record.x = Convert::EnvToDbField(j->x);
    record.y = Convert::EnvToDbField(j->y);
    // A joint at a ripper records the ripper's Index, another connected joint that of its
    // connection, and a free joint keeps the default. CollectNetPins later picks the pins out of
    // these by the type of the Index.
    if (j->IsConnected()) {
      const component* c = j->GetComponent();
      if (c != nullptr && c->IsRipper()) record.index = c->GetIndex();
      else if (const connection* cn = j->GetConnection()) record.index = cn->GetIndex();
    }
    positions.emplace_back(j, int32_t(joints.size()));
    joints.push_back(record);
  }
  // std::less orders pointers to unrelated objects reliably, which the built-in comparison does
  // not promise.
  const auto byJoint = [](const Position& a, const Position& b) {
    return std::less<const joint*>()(a.first, b.first);
  };
  // Equal joints are ordered by position, so the search below would land on the lowest one.
  std::sort(positions.begin(), positions.end(), [&](const Position& a, const Position& b) {
    return byJoint(a, b) || (a.first == b.first && a.second < b.second);
  });
  const auto positionOf = [&](const joint* j) {
    // The 0 is a filler: byJoint compares the joints only. The array is sorted by joint first, as
    // this search needs; -1 reports a joint that is not in the list.
    const auto found = std::lower_bound(positions.begin(), positions.end(), Position(j, 0), byJoint);
    return found != positions.end() && found->first == j ? found->second : -1;
  };
  // The database keeps the segments in reverse chain order.
  for (const segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    // For joints a, b, c at positions 0, 1, 2 and the chain a-b, b-c the pairs are {0,1} and
    // {1,2}; after the reversal the record holds {1,2}, {0,1}.
    const int32_t first = positionOf(s->first), second = positionOf(s->second);
    if (first < 0 || second < 0) continue;  // not a joint of this net
    segments.push_back({first, second});
  }
  std::reverse(segments.begin(), segments.end());
  // Without a label struct the label is reset, so a record used before does not keep an old one.
  if (const text* label = n->GetLabelStruct()) data.label = Convert::FromQrl::CreateLabelData(label);
  else data.label = ::Pellan::LabelDataQrl();
  data.name = FullLabel(n);
}

void SetJoinedData(const std::string& name, const IndexList& nets, const NameSet& names, NetDataQrl& data) {
  // The joined lists are replaced, not extended, and the names are written in the order of the
  // set.
  data.joinedNames.clear();
  for (const std::string& n : names) data.joinedNames.push_back(n);
  data.joinedNets.clear();
  for (const Index& i : nets) data.joinedNets.push_back(i);
  data.name = name;
}

void SetJoinedData(const std::string& name, const IndexList& nets, const ListT<::Pellan::String>& names,
                   NetDataQrl& data) {
  // Moving from a copy keeps the names intact when source and target are the same list, as in
  // EditJoinedNets.
  ListT<::Pellan::String> copy = names;  // names may be the record's own list
  data.joinedNames = std::move(copy);
  data.joinedNets.clear();
  for (const Index& i : nets) data.joinedNets.push_back(i);
  data.name = name;
}

namespace {

// The reached graphical nets other than the net itself.
IndexList ReachList(const IndexSet& reach, const Index& self) {
  // Drops empty entries and the net itself, so a record does not link a net to itself; the order
  // of the set is kept.
  IndexList list;
  for (const Index& i : reach)
    if (!i.IsEmpty() && i != self) list.push_back(i);
  return list;
}

}  // namespace

void FillJoinedData(net* n, NetDataQrl& data) {
  // Gathers the reach afresh and replaces only the joined names, the joined nets and the name of
  // the record; geometry, style and label stay as the caller filled them.
  IndexSet reach;
  NameSet names;
  CollectRipperReach(n, reach, names);
  SetJoinedData(FullLabel(n), ReachList(reach, n->GetIndex()), names, data);
}

// ---- Pins ----

Index FindFirstPinOfName(const ContainerT<::Pellan::IPin const>& pin) {
  // Where pins of a component share a name, one is marked as the first of that name. With pins 1,
  // 5 and 9 named GND and pin 1 marked, asking for 5 answers pin 1, while asking for 1 answers an
  // empty Index, as it has no partner but itself. Empty is also the answer for an invalid pin or
  // when no other pin of the name is marked.
  if (!pin.IsValid()) return Index();
  if (ThrowingCall(pin, &::Pellan::IPin::GetType).Contains(::Pellan::ePinTypeFirstOfName)) return Index();
  const std::string name = GetPinName(pin);
  const Index self = GetPinIndex(pin);
  const ContainerT<::Pellan::IComp const> comp = ThrowingCall(pin, &::Pellan::IPin::GetParent);
  IteratorT<::Pellan::IPin const> pins;
  ThrowIfFailed(comp->GetIterPins(pins));
  for (; pins.IsValid(); ++pins) {
    const ContainerT<::Pellan::IPin const> other = pins.GetContainer();
    if (!SameNoCase(GetPinName(other), name) || GetPinIndex(other) == self) continue;
    if (ThrowingCall(other, &::Pellan::IPin::GetType).Contains(::Pellan::ePinTypeFirstOfName))
      return GetPinIndex(other);
  }
  return Index();
}

void CollectNetPins(const BlockContext& c, const NetDataQrl& data, IndexList& pins) {
  // Appends the pins in joint order, each followed by its first pin of the name, so that one is
  // connected even if nothing is drawn to it. A net drawn to pins 5 and 9, whose first pin is 1,
  // gives 5, 1, 9. `pins` is not cleared, and entries already in it count as duplicates.
  for (const ::Pellan::ListSegmentsQrlJoint& j : data.segments.joints) {
    if (j.index.GetType() != ::Pellan::eObjPin) continue;
    Index partner;
    try {
      partner = FindFirstPinOfName(c.holder->Peek<::Pellan::IPin>(j.index));
    } catch (const Result& r) {
      if (r.GetErrorCode() == ::Pellan::eCodeNoObject) continue;  // the pin is gone
      throw;
    }
    // Each pin once: a second joint on a pin must not connect it twice.
    if (!Contains(pins, j.index)) pins.push_back(j.index);
    if (!partner.IsEmpty() && !Contains(pins, partner)) pins.push_back(partner);
  }
}

// In one call through the locked net: a store connects tens of thousands of
// pins, and a locked handle of each would stay in the holder to the store's
// end.
void ConnectPins(const MutableContainerT<::Pellan::INet>& net, const IndexList& pins) {
  if (!pins.empty()) ThrowIfFailed(net->ConnectPins(::Pellan::ListT<Index>(pins)));
}

void DisconnectPins(const BlockContext& c, const MutableContainerT<::Pellan::INet>& net, const IndexList& pins) {
  const ContainerT<::Pellan::INet const> readable(net);
  for (const Index& p : pins) {
    try {
      // A pin that is gone or not connected already has the wanted state, so those two codes are
      // ignored; another failure still ends the store.
      DisconnectNetFromPin(c.holder->GetMutable<::Pellan::IPin>(p), readable);
    } catch (const Result& r) {
      if (!IsCode(r, {::Pellan::eCodeNotConnected, ::Pellan::eCodeNoObject})) throw;
    }
  }
}

void ReconnectPins(const BlockContext& c, const MutableContainerT<::Pellan::INet>& net, IndexList newPins,
                   const IndexList& oldPins) {
  const ::Pellan::IUIDManager uid = ThrowingCall(c.snapshot, &::Pellan::ISnapshot::GetUIDManager);
  IndexList disconnect;
  // `newPins` is a copy that is used up here. With old pins A, B and new pins B, C, B is struck
  // out and keeps its connection, A is disconnected and C is left to connect.
  for (const Index& p : oldPins) {
    const auto kept = std::find(newPins.begin(), newPins.end(), p);
    if (kept != newPins.end()) {
      newPins.erase(kept);  // the connection stays
      continue;
    }
    ContainerT<::Pellan::IPin const> pin;
    Index found;
    // An old pin may have been removed since the record was written; only one that the database
    // still finds under the same Index is disconnected.
    if (uid.GetPin(pin, p) && pin->GetIndex(found) && found == p) disconnect.push_back(p);
  }
  // Disconnecting comes before the positions are read below, so those show only the connections
  // that remain.
  DisconnectPins(c, net, disconnect);
  // A net joined by another graphical net may hold some of the pins already:
  // a second slot would connect the pin twice.
  const ContainerT<::Pellan::INet const> readable(net);
  IndexList connect;
  for (const Index& p : newPins) {
    std::vector<int> positions;
    ListNetPositionsOnPin(c.holder->Peek<::Pellan::IPin>(p), readable, positions);
    if (positions.empty()) connect.push_back(p);
  }
  ConnectPins(net, connect);
}

// ---- The database net ----

void UpdateNetGlobalFlag(const BlockContext& c, const MutableContainerT<::Pellan::INet>& net) {
  CachedBlock& cached = c.GetCachedBlock();
  // The flag is derived from the graphical nets the cache lists for the database net, so call this
  // after records were added, changed or removed; one global net among them is enough.
  const IndexSet views = cached.GetQrlNets(GetNetIndex(ContainerT<::Pellan::INet const>(net)));
  bool global = false;
  for (const Index& q : views)
    if (IsGlobalSignalNet(q, cached)) {
      global = true;
      break;
    }
  if (ThrowingCall(ContainerT<::Pellan::INet const>(net), &::Pellan::INet::IsGlobal) != global)
    ThrowIfFailed(net->SetGlobal(global));
}

void SetNetLabelIfChanged(const MutableContainerT<::Pellan::INet>& net, const std::string& label) {
  // The comparison saves a write when the name comes out the same, which is common because jobs
  // rename nets after many kinds of change.
  if (ThrowingCall(ContainerT<::Pellan::INet const>(net), &::Pellan::INet::GetLabel) != label)
    ThrowIfFailed(net->SetLabel(label));
}

void WriteNetAttributes(const MutableContainerT<::Pellan::INet>& net, const text* first,
                        ::Pellan::EAttributeType type, ::Pellan::ListAttribute& list) {
  // `list` has to come in with the attributes the net already has, since it is handed to
  // SetAttributes as a whole. Texts with an empty string are passed over.
  for (const text* t = first; t != nullptr; t = t->GetNext()) {
    if (!IsNetAttribute(t) || t->GetString().empty()) continue;
    ::Pellan::Attribute entry(GetTextValue(*t), t->GetAttValue(text::attOwn), type);
    // The net may carry it already (a net joining a database net).
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(std::move(entry));
  }
  ThrowIfFailed(net->SetAttributes(list));
}

void WriteNetAttributeDisplays(const MutableContainerT<::Pellan::IBlockViewQrl>& view,
                               const MutableContainerT<::Pellan::INet>& dbNet, const net* n) {
  const ContainerT<::Pellan::INet const> readable(dbNet);
  // Stores how the attributes are shown in this block view, while WriteNetAttributes stores their
  // values. The result of SetNetAttr is dropped, so an attribute it reports a failure for does not
  // stop the store.
  for (const text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (!IsNetAttribute(t)) continue;
    (void)view->SetNetAttr(readable, GetTextValue(*t), t->GetAttValue(text::attOwn),
                           Convert::FromQrl::CreateAttrData(t));
  }
}

// ---- Joined-net links ----

namespace {

// Rewrites the joined-net list of a graphical net through its locked handle.
template <class Edit>
void EditJoinedNets(const BlockContext& c, const Index& qrlNet, Edit edit) {
  // The record is read through the locked handle that is also written, so edits made one after the
  // other build on each other. `edit` works on a copy of the list and answers whether to write;
  // names and geometry go back unchanged.
  MutableContainerT<::Pellan::INetQrl>& locked = c.holder->GetMutable<::Pellan::INetQrl>(qrlNet);
  NetDataQrl data = ThrowingCall(ContainerT<::Pellan::INetQrl const>(locked), &::Pellan::INetQrl::GetData);
  if (data.id == -1) return;  // a record whose links are not kept
  IndexList nets(data.joinedNets.begin(), data.joinedNets.end());
  if (!edit(nets)) return;
  SetJoinedData(data.name, nets, data.joinedNames, data);
  ThrowIfFailed(locked->SetData(data));
}

bool EraseFirst(IndexList& nets, const Index& x) {
  // The answer tells whether the link was there; UnlinkFromOtherViews uses it to leave records
  // without the link unwritten.
  const auto found = std::find(nets.begin(), nets.end(), x);
  if (found == nets.end()) return false;
  nets.erase(found);
  return true;
}

}  // namespace

void AddJoinedNet(const BlockContext& c, const Index& qrlNet, const Index& other) {
  // Links are kept on both sides, and this writes only the side of `qrlNet`; the record of `other`
  // is the caller's part.
  EditJoinedNets(c, qrlNet, [&](IndexList& nets) {
    if (std::find(nets.begin(), nets.end(), other) != nets.end()) return false;  // linked once
    nets.push_back(other);
    return true;
  });
}

void RemoveJoinedNet(const BlockContext& c, const Index& qrlNet, const Index& other) {
  EditJoinedNets(c, qrlNet, [&](IndexList& nets) {
    EraseFirst(nets, other);
    return true;
  });
}

void UpdateJoinedLinks(const BlockContext& c, const IndexSet& reach, const ListT<Index>& old, const Index& self) {
  // Brings the other ends in line with the net's new list. With an old list A, B and a reach of B,
  // C, C gains the link, A loses it and B is not touched. `self` must be the stored Index, so a
  // new net has to be added to the view first.
  for (const Index& g : reach)
    if (std::find(old.begin(), old.end(), g) == old.end()) AddJoinedNet(c, g, self);
  for (const Index& g : old)
    if (reach.count(g) == 0) RemoveJoinedNet(c, g, self);
}

void UnlinkFromJoinedNets(const BlockContext& c, const NetDataQrl& data, const Index& self) {
  const ListT<Index> joined = data.joinedNets;  // data may be a cached record the writes change
  // Only the records at the other ends change; the net's own list stays, which suits a net about
  // to be removed.
  for (const Index& g : joined) RemoveJoinedNet(c, g, self);
}

void UnlinkFromOtherViews(const BlockContext& c, const IndexSet& qrlNets, const Index& self) {
  for (const Index& g : qrlNets) {
    if (g == self) continue;
    // Goes by the graphical nets given rather than by the net's own joined list, so it also finds
    // links that only the other side holds. The record is read first and locked only if it has the
    // link.
    NetDataQrl data = ThrowingCall(c.holder->Get<::Pellan::INetQrl>(g), &::Pellan::INetQrl::GetData);
    IndexList nets(data.joinedNets.begin(), data.joinedNets.end());
    if (!EraseFirst(nets, self)) continue;
    SetJoinedData(data.name, nets, data.joinedNames, data);
    ThrowIfFailed(c.holder->GetMutable<::Pellan::INetQrl>(g)->SetData(data));
  }
}

// ---- Buses and removals ----

void ReplaceBusNets(const BlockContext& c, const MutableContainerT<::Pellan::IBus>& bus, const IndexSet& dbNets) {
  // The set passes its nets on in Index order; callers for whom the order matters use the list
  // form.
  ReplaceBusNets(c, bus, IndexList(dbNets.begin(), dbNets.end()));
}

void ReplaceBusNets(const BlockContext& c, const MutableContainerT<::Pellan::IBus>& bus, const IndexList& dbNets) {
  ListT<ContainerT<::Pellan::INet const>> nets;
  IndexSet seen;
  for (const Index& n : dbNets) {
    // Duplicates are dropped at their later places: N2, N1, N2 becomes N2, N1.
    if (!seen.insert(n).second) continue;
    try {
      nets.push_back(c.holder->Get<::Pellan::INet>(n));
    } catch (const Result&) {
      // A net that cannot be read is left out.
    }
  }
  ThrowIfFailed(bus->ReplaceNets(nets));
}

void AddNetToBus(const BlockContext& c, const ContainerT<::Pellan::IBus const>& bus, const Index& dbNet) {
  IndexSet connected;
  IteratorT<::Pellan::INet const> nets;
  ThrowIfFailed(bus->GetIterNetsConnected(nets));
  // ReplaceNets takes the complete list, so the present members are collected first and the new
  // one is added to them; leaving them out would take them off the bus.
  for (; nets.IsValid(); ++nets) connected.insert(GetNetIndex(nets.GetContainer()));
  // The net is on the bus already: return before the bus is locked and written.
  if (!connected.insert(dbNet).second) return;
  ReplaceBusNets(c, c.holder->GetMutable<::Pellan::IBus>(GetBusIndex(bus)), connected);
}

void RemoveNetsWithoutViews(const BlockContext& c, const IndexSet& dbNets) {
  CachedBlock& cached = c.GetCachedBlock();
  // Reads the current count of graphical nets from the cache, so it belongs after the removals it
  // cleans up for.
  for (const Index& n : dbNets)
    if (cached.GetQrlNets(n).empty()) ThrowIfFailed(LockedBlock(c)->RemoveNet(n));
}

// ---- Removing graphical nets and buses ----

namespace {

// A pin that may have gone with its component earlier in the same store.
bool IsGone(const Result& r) { return r.GetErrorCode() == ::Pellan::eCodeNoObject; }

}  // namespace

void RemoveGraphicalNet(const BlockContext& c, const Index& qrlNet) {
  NetStoreSeams& seams = GetNetStoreSeams();
  CachedBlock& cached = c.GetCachedBlock();
  const ContainerT<::Pellan::INetQrl const> drawn = c.holder->Get<::Pellan::INetQrl>(qrlNet);
  const Index dbNet = DbNetOf(drawn);
  // The record is read before anything is removed: its joints are needed for the pins and its
  // joined nets for the links.
  const NetDataQrl data = ThrowingCall(drawn, &::Pellan::INetQrl::GetData);
  UnlinkFromJoinedNets(c, data, qrlNet);

  // The last graphical net takes its database net with it, so pins, name and global flag need no
  // separate care.
  if (cached.GetQrlNets(dbNet).size() == 1) {
    ThrowIfFailed((*c.lockedView)->RemoveByIndex(qrlNet));
    ThrowIfFailed(LockedBlock(c)->RemoveNet(dbNet));
    return;
  }

  MutableContainerT<::Pellan::INet> locked = c.holder->GetMutable<::Pellan::INet>(dbNet);
  const ContainerT<::Pellan::INet const> readable(locked);
  // A copy without the net being removed, taken while the net is still in the view; the partner
  // check below must see only the others.
  IndexSet others = cached.GetQrlNets(dbNet);
  others.erase(qrlNet);
  for (const ::Pellan::ListSegmentsQrlJoint& j : data.segments.joints) {
    if (j.index.GetType() != ::Pellan::eObjPin) continue;
    Index partner;
    try {
      // The pin's locked handle serves the look-up as well: one handle, not two.
      const MutableContainerT<::Pellan::IPin>& pin = c.holder->GetMutable<::Pellan::IPin>(j.index);
      partner = FindFirstPinOfName(ContainerT<::Pellan::IPin const>(pin));
      DisconnectNetFromPin(pin, readable);
    } catch (const Result& r) {
      // A pin that no longer exists has no connection to undo, and its partner is not looked at
      // either.
      if (IsGone(r)) continue;
      throw;
    }
    if (partner.IsEmpty()) continue;
    // The first pin of the name stays while another graphical net of the
    // net still reaches it.
    bool stillReached = false;
    // Suppose pins 5 and 9 share the first pin 1, this net is drawn to 5 and another to 9.
    // CollectNetPins for the other net lists 1 as well, so 1 stays connected; without that other
    // net it would be disconnected.
    for (const Index& other : others) {
      IndexList pins;
      CollectNetPins(c, cached.GetNetData(other), pins);
      if (Contains(pins, partner)) {
        stillReached = true;
        break;
      }
    }
    if (!stillReached) DisconnectPins(c, locked, {partner});
  }

  (void)(*c.lockedView)->RemoveByIndex(qrlNet);
  // Name and flag are taken from the graphical nets that are left, so both follow the removal.
  // Regrouping comes last: the removed net may have been what held the others together, and the
  // database net may then be split.
  seams.renameNetFromViews(c, locked);
  UpdateNetGlobalFlag(c, locked);
  (void)seams.updateNetGroup(c, dbNet, NetGroupMembers{});
}

void RemoveBusWithSignals(const BlockContext& c, const Index& busIndex) {
  NetStoreSeams& seams = GetNetStoreSeams();
  CachedBlock& cached = c.GetCachedBlock();
  const ContainerT<::Pellan::IBus const> bus = c.holder->Get<::Pellan::IBus>(busIndex);
  ::Pellan::BusDataQrl record;
  ThrowIfFailed((*c.lockedView)->GetBusData(bus, record));
  // Pins and signals are read from the bus up front, because the loop removes graphical nets and
  // the bus itself goes afterwards.
  IndexList pins;
  for (const ::Pellan::ListSegmentsQrlJoint& j : record.segments.joints)
    if (j.index.GetType() == ::Pellan::eObjPin) pins.push_back(j.index);
  SignalList signals;
  ReadSignalList(bus, signals);

  // `removed` keeps a graphical net listed under two signals from being removed twice; `dbNets`
  // remembers the database nets to look at again at the end.
  IndexSet dbNets, removed;
  for (const SignalEntry& signal : signals) {
    if (signal.net.GetType() != ::Pellan::eObjQrlNet || !removed.insert(signal.net).second) continue;
    Index dbNet;
    try {
      dbNet = DbNetOf(c.holder->Get<::Pellan::INetQrl>(signal.net));
    } catch (const Result& r) {
      if (IsGone(r)) continue;  // a stale entry of the signal list
      throw;
    }
    // Done before the removal, while the cache still lists the net's companions and their records
    // can be cleared of its Index.
    UnlinkFromOtherViews(c, cached.GetQrlNets(dbNet), signal.net);
    dbNets.insert(dbNet);
    ThrowIfFailed((*c.lockedView)->RemoveByIndex(signal.net));
    MutableContainerT<::Pellan::INet> locked = c.holder->GetMutable<::Pellan::INet>(dbNet);
    // The net is taken off the bus's whole pin list; DisconnectPins ignores the pins it was not
    // connected to.
    DisconnectPins(c, locked, pins);
    UpdateNetGlobalFlag(c, locked);
    seams.renameNetFromViews(c, locked);
  }
  ThrowIfFailed(LockedBlock(c)->RemoveBus(busIndex));
  // Left to the end because two signals can share a database net: after the first one it still has
  // a graphical net and is needed for the second. Only a net with none left is removed.
  RemoveNetsWithoutViews(c, dbNets);
}

// ---- The job ----

NetStoreJob::~NetStoreJob() = default;

void NetStoreJob::CollectLocks(IndexSet* locks) {
  const BlockContext& c = context_;
  // Repeats the searches at the start of Execute without writing, to name the objects that Execute
  // may change.
  IndexSet reach, joined;
  NameSet names;
  CollectRipperReach(net_, reach, names);
  CollectJoinedNets(c, net_, joined, names);
  const Index self = net_->GetIndex();
  if (!self.IsEmpty()) joined.insert(DbNetOf(c.holder->Get<::Pellan::INetQrl>(self)));

  // A new net that meets at most one database net causes no merge and no regrouping, so that one
  // net is enough. A stored net takes the other branch even with a single database net, because
  // regrouping may split it.
  if (joined.size() < 2 && self.IsEmpty()) {
    if (!joined.empty()) locks->insert(*joined.begin());
  } else {
    CachedBlock& cached = c.GetCachedBlock();
    for (const Index& n : joined) {
      (void)c.holder->Get<::Pellan::INet>(n);
      locks->insert(n);
      // Merging or splitting moves graphical nets together with their pin connections, so the
      // graphical nets of the joined nets and the pins in their records are locked too.
      const IndexSet views = cached.GetQrlNets(n);
      for (const Index& q : views) {
        locks->insert(q);
        for (const ::Pellan::ListSegmentsQrlJoint& j : cached.GetNetData(q).segments.joints)
          if (j.index.GetType() == ::Pellan::eObjPin) locks->insert(j.index);
      }
    }
  }
  // The pins the net is drawn to now, which its stored record may not list yet.
  std::list<connection*> connections;
  net_->GetConnections(connections);
  for (const connection* cn : connections)
    if (!cn->GetIndex().IsEmpty()) locks->insert(cn->GetIndex());
}

void NetStoreJob::Execute() {
  const BlockContext& c = context_;
  NetStoreSeams& seams = GetNetStoreSeams();
  CachedBlock& cached = c.GetCachedBlock();
  // Stores one drawn net in a fixed order: regroup, merge, name, connect pins, write the record,
  // then update links and buses. Each step uses the state the earlier ones left, so the order
  // matters. An empty `self` marks a net not stored yet, which skips regrouping and is added
  // instead of rewritten.
  const Index self = net_->GetIndex();
  const std::string label = FullLabel(net_);
  const std::string mainName = GetLabelMainName(label);

  IndexSet reach, joined;
  NameSet names;
  CollectRipperReach(net_, reach, names);

  if (!self.IsEmpty()) {
    const ContainerT<::Pellan::INetQrl const>& drawn = c.holder->Get<::Pellan::INetQrl>(self);
    Index dbNet = DbNetOf(drawn);
    const NetGroupMembers members{self, mainName, names, ReachList(reach, self)};
    // Regrouping may have moved the graphical net to a net split off.
    if (!seams.updateNetGroup(c, dbNet, members).IsEmpty()) dbNet = DbNetOf(drawn);
    joined.insert(dbNet);
  }
  // Nets reached through rippers belong to the same signal, so their database nets join the merge
  // along with those found by bus record or name.
  for (const Index& r : reach) joined.insert(DbNetOf(c.holder->Get<::Pellan::INetQrl>(r)));
  CollectJoinedNets(c, net_, joined, names);

  Index target;
  if (joined.size() >= 2) {
    // mergeNets erases the nets it removed from this set; nothing else is tracked here, so it is
    // empty and not read again.
    IndexSet none;
    target = seams.mergeNets(c, joined, none);
  } else if (joined.size() == 1) {
    target = *joined.begin();
  }

  NetDataQrl data;
  BuildNetData(net_, data);
  IndexSet views;
  // Read after the merge, so the graphical nets taken over from the other database nets count for
  // the name.
  if (!target.IsEmpty()) views = cached.GetQrlNets(target);
  std::string name;
  // The new main name is passed together with `self`, since the stored record still has the old
  // name at this point.
  seams.nameNet(c, views, &mainName, self, name);

  IndexList oldPins, newPins;
  // The old pins come from the stored record and must be read before SetData replaces it further
  // down.
  if (!self.IsEmpty())
    CollectNetPins(c, ThrowingCall(c.holder->Get<::Pellan::INetQrl>(self), &::Pellan::INetQrl::GetData), oldPins);
  CollectNetPins(c, data, newPins);

  MutableContainerT<::Pellan::INet> targetNet;
  if (!target.IsEmpty()) {
    // An existing database net may already hold connections, so the pins are compared; the new net
    // in the other branch has none and takes the whole list.
    targetNet = c.holder->GetMutable<::Pellan::INet>(target);
    SetNetLabelIfChanged(targetNet, name);
    ReconnectPins(c, targetNet, newPins, oldPins);
  } else {
    ThrowIfFailed(LockedBlock(c)->AddNet(targetNet, name, {::Pellan::eNetTypeSignal, ::Pellan::eNetTypeDrawn}));
    ConnectPins(targetNet, newPins);
    target = GetNetIndex(ContainerT<::Pellan::INet const>(targetNet));
  }

  seams.propagateNetToRippedSignals(c, views, target);

  IndexSet reachAfter;
  // Gathered again after the propagation, because the records kept at the bus signals are one
  // source of the reach and may have changed. `names` still holds the earlier names and the main
  // name, so those end up in the joined names too.
  CollectRipperReach(net_, reachAfter, names);
  // This set goes to UpdateJoinedLinks unfiltered; with `self` in it the net would be linked to
  // itself.
  reachAfter.erase(self);
  SetJoinedData(label, ReachList(reach, self), names, data);

  Index drawnIndex = self;
  ListT<Index> oldJoined;
  if (self.IsEmpty()) {
    MutableContainerT<::Pellan::INetQrl> added;
    {
      // The braces end this object right after the AddNetQrl call it is meant for; it is given the
      // address of `data`, which outlives it.
      const AddingQrlNet adding(target, &data);
      ThrowIfFailed((*c.lockedView)->AddNetQrl(added, ContainerT<::Pellan::INet const>(targetNet), data));
    }
    drawnIndex = GetQrlNetIndex(ContainerT<::Pellan::INetQrl const>(added));
    // The journal is told the Index of the new graphical net; the steps below use `drawnIndex`, so
    // they need not rely on the net object carrying it already.
    c.journal->SetIndex(net_, drawnIndex);
    // A net without attributes of its own leaves the list as it is (a new
    // net's is empty): no read and no write of it.
    if (HasNetAttributes(net_)) {
      ::Pellan::ListAttribute attributes = ThrowingCall(ContainerT<::Pellan::INet const>(targetNet),
                                                        &::Pellan::INet::GetAttributes);
      WriteNetAttributes(targetNet, net_->GetFirstText(), ::Pellan::eAttrType2, attributes);
      WriteNetAttributeDisplays(*c.lockedView, targetNet, net_);
    }
  } else {
    MutableContainerT<::Pellan::INetQrl>& locked = c.holder->GetMutable<::Pellan::INetQrl>(self);
    // Copied before SetData, as the cache follows the write and would then show the new list;
    // UpdateJoinedLinks needs the old one to find dropped links.
    oldJoined = cached.GetNetData(self).joinedNets;
    ThrowIfFailed(locked->SetData(data));
  }

  // Comes after the record is written, because the flag is worked out from the cached graphical
  // nets, this one included.
  UpdateNetGlobalFlag(c, targetNet);
  UpdateJoinedLinks(c, reachAfter, oldJoined, drawnIndex);

  IndexSet buses;
  IteratorT<::Pellan::IBus const> connected;
  ThrowIfFailed(targetNet->GetIterBusesConnected(connected));
  // Buses the database net is on already are skipped below without locking them.
  for (; connected.IsValid(); ++connected) buses.insert(GetBusIndex(connected.GetContainer()));
  std::list<ripper*> rippers;
  net_->GetNetRippers(rippers);
  IndexSet added;
  for (ripper* r : rippers) {
    const bus* b = r->GetBus();
    // A bus without an Index is not in the database yet and cannot take the net here.
    if (b == nullptr || b->GetIndex().IsEmpty() || buses.count(b->GetIndex()) != 0) continue;
    // `added` covers two rippers on the same bus: the second finds its bus handled.
    if (added.insert(b->GetIndex()).second) AddNetToBus(c, c.holder->Get<::Pellan::IBus>(b->GetIndex()), target);
  }
}

// ---- Making the jobs ----

namespace {

class NetStoreJobMaker final : public StoreJobMaker {
 public:
  void VisitObject(SheetStoreVisitor& visitor, VisitPass pass, object* o) override {
    // Nets are taken up in the passes for stored and for new nets. Buses are refused explicitly,
    // since the net job must not store a bus as a plain net.
    if (pass != VisitPass::kStoredNets && pass != VisitPass::kNewNets) return;
    if (o->GetType() != OBJ_NET || IsBusObject(o)) return;
    visitor.AddFirstJob(std::make_unique<NetStoreJob>(visitor.MakeBlockContext(), static_cast<net*>(o)));
  }
};

// The initialiser runs for its side effects: it registers the job maker and installs the two
// removal functions before any job needs them. The value itself carries no information.
const bool registered = [] {
  static NetStoreJobMaker* maker = new NetStoreJobMaker;  // never destroyed
  AddStoreJobMaker(maker);
  // The removal jobs of graphical nets and buses do their net side here.
  RemovalSeams& removal = GetRemovalSeams();
  removal.removeNet = RemoveGraphicalNet;
  removal.removeBus = RemoveBusWithSignals;
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
