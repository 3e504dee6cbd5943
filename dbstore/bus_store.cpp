// The bus store job, its routines and the bus signal attributes.
//
// A signal's record holds its graphical net in the sheet's view (or, between
// two steps of one Execute, its database net). Records naming a graphical net
// that no longer exists are cleared before anything is written, so a stale
// record never fails a store.
#include "dbstore/bus_store.h"

#include <algorithm>
#include <map>

#include "dbload/db_access.h"
#include "dbstore/block_cache.h"
#include "dbstore/object_holder.h"
#include "dbstore/signal_routines.h"
#include "dbstore/store_support.h"
#include "dbstore/update_queue.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/nets/connection.h"
#include "model/rippers/ripper.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::MutableContainerT;
using ::Pellan::Result;
using ::Pellan::ThrowIfFailed;

namespace {
const char* const kSignals = "___Signals";
const char* const kSignalNames = "___SignalNames";
const char* const kSignalAliasing = "___SignalAliasing";
constexpr int32_t kCodeNoObject = 141;

// The separator is added before a pair whenever text is already there, so several calls chain into
// one flat list: (0,12) and then (2,15) give "0,12,2,15". The list has no mark between pairs, so a
// reader has to take the numbers two at a time.
void AppendPair(std::string& text, int64_t a, int64_t b) {
  if (!text.empty()) text += ',';
  text += std::to_string(a);
  text += ',';
  text += std::to_string(b);
}
}  // namespace

// ---- Attribute texts ----

std::string FormatBusSignals(bus* b) {
  std::string text;
  const int n = b->NumSignals();
  for (int i = 0; i < n; ++i) {
    const Index& index = b->GetPellanSignal(i).GetIndex();
    // A member without a recorded Index is left out, but the ones after it keep their own position
    // numbers, so positions may have gaps. The cast prints an Index with its top bit set as a
    // negative number: 18446744073709551615 becomes -1.
    if (!index.IsEmpty()) AppendPair(text, i, static_cast<int64_t>(index.ToUInt64()));
  }
  return text;
}

// Gives the same text as FormatBusSignals, but from pairs the caller has collected. Empty Indexes
// are not filtered here, so the caller has to leave them out, as Execute does when it builds its
// pairs.
std::string FormatSignalPairs(const std::vector<std::pair<int, Index>>& signals) {
  std::string text;
  for (const auto& [position, index] : signals) AppendPair(text, position, static_cast<int64_t>(index.ToUInt64()));
  return text;
}

std::string FormatSignalNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

// The groups {A, B} and {} give "$2$A$B$0". An empty group still writes its count, because a
// reader finds a signal's group by its place in the text; dropping it would shift the groups of
// the signals behind it.
std::string FormatSignalAliasing(const std::vector<SignalNameSet>& groups) {
  std::string text;
  for (const SignalNameSet& group : groups) {
    text += '$';
    text += std::to_string(group.size());
    for (const std::string& name : group) {
      text += '$';
      text += name;
    }
  }
  return text;
}

// Reverses FormatSignalAliasing: "$2$A$B$0" gives the group {A, B} and then an empty group. The
// result is indexed by signal number, so a caller must check the size first, since a damaged text
// yields fewer groups than the bus has signals.
std::vector<std::vector<std::string>> ParseSignalAliasing(const std::string& text) {
  std::vector<std::vector<std::string>> groups;
  size_t at = 0;
  while (at < text.size() && text[at] == '$') {
    ++at;
    uint64_t count = 0;
    const size_t digits = at;
    // The digits stop being read once count exceeds the length of the text. No text can hold that
    // many names, so the group fails below, and count cannot overflow however long the run of
    // digits is.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count <= text.size()) {
      count = count * 10 + uint64_t(text[at] - '0');
      ++at;
    }
    // A '$' without digits after it has no count to go by, so reading ends here.
    if (at == digits) break;
    std::vector<std::string> group;
    bool whole = true;
    for (uint64_t i = 0; i < count; ++i) {
      if (at >= text.size() || text[at] != '$') {
        whole = false;
        break;
      }
      // find gives npos for the last name, and min turns that into the end of the text. A name may
      // be empty: in "$1$" the end equals at + 1 and an empty string is stored.
      const size_t end = std::min(text.find('$', at + 1), text.size());
      group.push_back(text.substr(at + 1, end - at - 1));
      at = end;
    }
    // A group with fewer names than its count is dropped whole, so the groups returned are
    // complete ones.
    if (!whole) break;
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string FormatSignalMap(const ripper* r) {
  std::string text;
  for (const auto& [netSignal, busSignal] : r->GetSignalMap()) AppendPair(text, netSignal, busSignal);
  return text;
}

// Unsigned, unlike the signal texts above, so the same Index can read differently in the two
// attributes when its top bit is set.
std::string FormatRipperBus(const Index& bus) { return std::to_string(bus.ToUInt64()); }

// ---- Bus attributes in the database ----

MutableContainerT<::Pellan::IBus> LockBus(const ::Pellan::ContainerT<::Pellan::IBus const>& bus) {
  MutableContainerT<::Pellan::IBus> locked;
  ::Pellan::ThrowIfFailed(::Pellan::LockerT<::Pellan::IBus>::Lock(bus, locked));
  return locked;
}

bool SetBusAttributeIfChanged(const MutableContainerT<::Pellan::IBus>& bus, const std::string& name,
                              const std::string& value) {
  const std::string mangled = MangledName(name);
  std::string stored;
  if (bus->GetAttribute(mangled, stored).IsSuccess() && stored == value) return false;
  ::Pellan::ThrowIfFailed(bus->SetAttribute(mangled, value));
  return true;
}

void WriteBusSignalAttributes(const MutableContainerT<::Pellan::IBus>& bus,
                              const std::vector<std::pair<int, Index>>& signals, const std::vector<std::string>& names) {
  SetBusAttributeIfChanged(bus, kSignals, FormatSignalPairs(signals));
  SetBusAttributeIfChanged(bus, kSignalNames, FormatSignalNames(names));
}

void WriteSignalAliasing(const MutableContainerT<::Pellan::IBus>& bus, const std::vector<SignalNameSet>& groups) {
  SetBusAttributeIfChanged(bus, kSignalAliasing, FormatSignalAliasing(groups));
}

// ---- Routines of the job ----

namespace {

bool IsNoObject(const Result& r) { return r.GetErrorCode() == kCodeNoObject; }

// The lookup throws if the graphical net is gone. Callers working from a record or a reach set
// that may be stale go through QrlNetExists first.
Index DbNetOf(const BlockContext& c, const Index& qrlNet) {
  return GetNetIndex(ThrowingCall(c.holder->Get<::Pellan::INetQrl>(qrlNet), &::Pellan::INetQrl::GetNet));
}

// The graphical net still exists (a lookup failing otherwise is thrown).
bool QrlNetExists(const BlockContext& c, const Index& qrlNet) {
  try {
    c.holder->Get<::Pellan::INetQrl>(qrlNet);
    return true;
  } catch (const Result& r) {
    if (IsNoObject(r)) return false;
    throw;
  }
}

// The bus's stored record in the sheet's view; false when the view holds
// none yet (nothing was drawn before), other failures thrown.
bool StoredBusData(const BlockContext& c, const Index& bus, ::Pellan::BusDataQrl& data) {
  const Result r = (*c.lockedView)->GetBusData(c.holder->Get<::Pellan::IBus>(bus), data);
  if (r.IsSuccess()) return true;
  if (r.GetErrorCode() == ::Pellan::eCodeNotFound) return false;
  throw r;
}

// Prefers the block handle the context already holds locked and falls back to the holder's mutable
// one when the context has none or an invalid one.
MutableContainerT<::Pellan::IBlock>& LockedBlock(const BlockContext& c) {
  if (c.lockedBlock != nullptr && c.lockedBlock->IsValid()) return *c.lockedBlock;
  return c.holder->GetMutable<::Pellan::IBlock>(GetBlockIndex(c.block));
}

// Appends the pin and its first-of-name partner (each once); a pin that no
// longer exists is skipped.
void AppendPinWithTwin(const BlockContext& c, const Index& pin, IndexList& pins) {
  Index twin;
  try {
    twin = FindFirstPinOfName(c.holder->Peek<::Pellan::IPin>(pin));
  } catch (const Result& r) {
    if (IsNoObject(r)) return;
    throw;
  }
  // The pin goes in before the twin is looked for in the list. When the pin is itself the first of
  // its name, twin equals pin, the search finds it and it is not added a second time.
  pins.push_back(pin);
  if (!twin.IsEmpty() && std::find(pins.begin(), pins.end(), twin) == pins.end()) pins.push_back(twin);
}

bool Contains(const IndexList& list, const Index& index) {
  return std::find(list.begin(), list.end(), index) != list.end();
}

std::string BusLabel(bus* b) {
  std::string label;
  b->GetLabel(label);
  return label;
}

// Writes the graphical net's record unless the cache already holds it.
void WriteQrlNetIfChanged(const BlockContext& c, CachedBlock& cached, const Index& qrlNet,
                          const ::Pellan::NetDataQrl& data) {
  if (NetDataEqual(cached.GetNetData(qrlNet), data)) return;
  ThrowIfFailed(c.holder->GetMutable<::Pellan::INetQrl>(qrlNet)->SetData(data));
}

std::vector<std::string> NameList(const SignalNameSet& names) { return {names.begin(), names.end()}; }

}  // namespace

void BuildBusData(bus* b, ::Pellan::BusDataQrl& data) {
  ::Pellan::NetDataQrl drawn;  // a bus is drawn as a net is
  BuildNetData(b, drawn);
  data.style = drawn.style;
  data.segments = std::move(drawn.segments);
  data.id = drawn.id;
}

// Appends exactly one group per signal, even an empty one, so for a list that starts empty
// groups[i] belongs to signal i. Execute and the "___SignalAliasing" text both rely on that. The
// visited set is new for each signal because a bus crossed for one signal must be open again for
// the next.
void CollectSignalAliases(bus* b, std::vector<SignalNameSet>& groups) {
  const int n = b->NumSignals();
  for (int i = 0; i < n; ++i) {
    IndexSet reach;
    SignalNameSet names;
    std::set<const bus*> visited;
    TraverseBusSignal(b, i, reach, names, visited);
    groups.push_back(std::move(names));
  }
}

// Follows the signal depth first through rippers onto further buses and stops at the first use.
// The visited set is shared by the whole recursion, so buses that rip each other in a ring end the
// search instead of looping. Start each signal with an empty set.
bool IsSignalUsed(bus* b, int signal, std::set<const bus*>& visited) {
  if (b == nullptr || signal < 0 || !visited.insert(b).second) return false;
  std::list<connection*> pins;
  b->GetConnections(pins);
  // A pin on a bus takes all its signals, so the signal number does not matter here.
  if (!pins.empty()) return true;
  std::list<ripper*> rippers;
  b->GetRippersForSignal(signal, rippers);
  for (ripper* r : rippers) {
    net* ripped = r->GetNet();
    if (ripped == nullptr) continue;
    if (!ripped->IsBus()) return true;
    // The number has to be translated for the other bus: if the ripper maps its signal 0 to our
    // signal 3, the search goes on there with 0. A negative number is refused on entry.
    if (IsSignalUsed(static_cast<bus*>(ripped), r->BusSignal2NetSignal(signal), visited)) return true;
  }
  return false;
}

void CollectBusPins(const BlockContext& c, const ::Pellan::BusDataQrl& data, IndexList& pins) {
  for (const ::Pellan::ListSegmentsQrlJoint& j : data.segments.joints)
    if (j.index.GetType() == ::Pellan::eObjPin) AppendPinWithTwin(c, j.index, pins);
}

::Pellan::NetDataQrl BuildSignalNetData(const ::Pellan::BusDataQrl& data, const std::string& name,
                                        const SignalNameSet& aliases) {
  ::Pellan::NetDataQrl record;
  record.style = data.style;
  record.segments = data.segments;
  // The empty second argument leaves the record without joined nets. The name and aliases are
  // filled in here, while style and segments are the bus's own, so the signal is drawn exactly
  // over the bus.
  SetJoinedData(name, {}, aliases, record);
  record.id = -1;
  return record;
}

Index CreateSignalNetView(const BlockContext& c, const Index& net, const ::Pellan::BusDataQrl& data,
                          const std::string& name, const SignalNameSet& aliases,
                          const MutableContainerT<::Pellan::IBlockViewQrl>& view) {
  MutableContainerT<::Pellan::INetQrl> added;
  ThrowIfFailed(view->AddNetQrl(added, c.holder->Get<::Pellan::INet>(net), BuildSignalNetData(data, name, aliases)));
  Index index;
  ThrowIfFailed(added->GetIndex(index));
  // Refreshed after AddNetQrl, so that the flag is worked out with the new drawing in place.
  UpdateNetGlobalFlag(c, c.holder->GetMutable<::Pellan::INet>(net));
  return index;
}

// The order matters. The net and its set of drawings are read while the graphical net can still be
// looked up, the links from the other views are undone next, and the removal follows. Renaming and
// the flag come last because both depend on the drawings that remain. Adding the net to touched
// lets the caller delete it later if nothing draws it any more.
void RemoveSignalNetView(const BlockContext& c, const Index& qrlNet, IndexSet& touched) {
  const Index net = DbNetOf(c, qrlNet);
  const IndexSet views = c.GetCachedBlock().GetQrlNets(net);
  UnlinkFromOtherViews(c, views, qrlNet);
  ThrowIfFailed((*c.lockedView)->RemoveByIndex(qrlNet));
  touched.insert(net);
  MutableContainerT<::Pellan::INet>& locked = c.holder->GetMutable<::Pellan::INet>(net);
  GetNetStoreSeams().renameNetFromViews(c, locked);
  UpdateNetGlobalFlag(c, locked);
}

void DisconnectPinsFromNet(const BlockContext& c, const MutableContainerT<::Pellan::INet>& net, const IndexList& pins,
                           std::set<std::pair<Index, int>>& out) {
  const ContainerT<::Pellan::INet const> plain(net);
  for (const Index& p : pins) {
    MutableContainerT<::Pellan::IPin>& pin = c.holder->GetMutable<::Pellan::IPin>(p);
    std::vector<int> positions;
    // The positions are read before the disconnection, since afterwards the pin no longer tells
    // where it held the net. A net held at two positions gives two entries in out.
    ListNetPositionsOnPin(ContainerT<::Pellan::IPin const>(pin), plain, positions);
    for (int position : positions) out.insert({p, position});
    DisconnectNetFromPin(pin, plain);
  }
}

// ---- Propagation onto ripped bus signals ----

namespace {

// Compares database and name rather than handles, so two handles of one snapshot match. If either
// description cannot be read, the answer is false and the sheet is left out.
bool SameSnapshot(const ContainerT<::Pellan::ISnapshot const>& a, const ContainerT<::Pellan::ISnapshot const>& b) {
  ::Pellan::SnapshotInfo x, y;
  return a->GetInfo(x).IsSuccess() && b->GetInfo(y).IsSuccess() && x.database == y.database && x.name == y.name;
}

// The buses of the writable database sheets of the snapshot, by database
// Index (several loaded sheets may show one bus).
std::map<Index, std::vector<bus*>> WritableBusCopies(const BlockContext& c) {
  std::map<Index, std::vector<bus*>> copies;
  for (block* b : q_dtypes[KIND_SCHEMATIC].blocks) {
    if (b == nullptr || b->isReadOnly()) continue;
    auto* queue = dynamic_cast<SheetUpdateQueue*>(b->GetUpdateQueue());
    // A sheet counts when its update queue is a SheetUpdateQueue, which the cast tests, and works
    // on the same snapshot as the context.
    if (queue == nullptr || !SameSnapshot(queue->GetVisitor().GetSnapshot(), c.snapshot)) continue;
    for (object* o : b->GetObjects())
      if (o->GetType() == OBJ_NET && static_cast<net*>(o)->IsBus() && !o->GetIndex().IsEmpty())
        copies[o->GetIndex()].push_back(static_cast<bus*>(o));
  }
  return copies;
}

// Spreads one stored net over the bus signals that rip it. Start finds the plain nets among the
// given graphical nets, Visit walks from bus to bus, and Draw creates the missing graphical net.
// The object keeps a reference to the context, so it must not outlive it; here it lives for one
// call.
class Propagation {
 public:
  Propagation(const BlockContext& c, const Index& net) : c_(c), net_(net), copies_(WritableBusCopies(c)) {}

  void Start(const IndexSet& qrlNets) {
    for (const auto& [index, buses] : copies_) {
      for (bus* b : buses) {
        for (ripper* r : RippersOf(b)) {
          net* ripped = r->GetNet();
          if (ripped == nullptr || ripped->IsBus() || qrlNets.count(ripped->GetIndex()) == 0) continue;
          // A plain net has the single signal 0, so the entry for 0 names the bus signal it is
          // ripped from. A map of {0: 5} starts the walk at bus signal 5; without an entry the
          // ripper is passed over.
          auto found = r->GetSignalMap().find(0);
          if (found == r->GetSignalMap().end()) continue;
          Visit(b, found->second);
        }
      }
    }
  }

 private:
  // Copies the rippers into a vector first, so the loop in Start does not depend on a live
  // iterator of the bus while Visit changes records.
  static std::vector<ripper*> RippersOf(bus* b) {
    std::vector<ripper*> out;
    for (bus::RipperIterator it = b->GetRipperIterator(); it.IsValid(); ++it) out.push_back(*it);
    return out;
  }

  void Visit(bus* b, int signal) {
    if (signal < 0 || signal >= b->NumSignals()) return;
    const Index dbBus = b->GetIndex();
    // The key is the database Index and not the bus pointer, so a second loaded copy of a bus does
    // not get a second drawing. The same check ends rings of buses. A bus not stored yet has no
    // Index and is passed over.
    if (dbBus.IsEmpty() || !visited_.insert({dbBus, signal}).second) return;
    // A signal that already has a record is not drawn again, but the walk still goes on through
    // it, because buses behind it may lack the net.
    if (b->GetPellanSignal(signal).GetIndex().IsEmpty()) Draw(b, signal);
    std::list<ripper*> rippers;
    b->GetRippersForSignal(signal, rippers);
    for (ripper* r : rippers) {
      net* ripped = r->GetNet();
      if (ripped != nullptr && ripped->IsBus()) Visit(static_cast<bus*>(ripped), r->BusSignal2NetSignal(signal));
    }
  }

  // A graphical net of the net on the bus's own sheet; every loaded copy of
  // the bus records it.
  void Draw(bus* b, int signal) {
    const ContainerT<::Pellan::IBus const>& dbBus = c_.holder->Get<::Pellan::IBus>(b->GetIndex());
    ::Pellan::ListT<::Pellan::GroupInfo> groups;
    ThrowIfFailed(dbBus->GetListGroups(groups, ::Pellan::eGroupTypeSheet));
    // A bus that belongs to no sheet group has no view to draw in, so its record stays empty.
    if (groups.empty()) return;
    const ContainerT<::Pellan::IBlock const> parent = ThrowingCall(dbBus, &::Pellan::IBus::GetParentBlock);
    ContainerT<::Pellan::IBlockViewQrl const> view;
    (void)::Pellan::IBlockViewQrl::Init(view, parent, GetGroupByIndex(c_.snapshot, groups.front().index));
    const MutableContainerT<::Pellan::IBlockViewQrl> locked = LockBlockView(view);
    ::Pellan::BusDataQrl data;
    ThrowIfFailed(locked->GetBusData(dbBus, data));
    std::string text;
    SignalNameSet aliases;
    if (FindBusAttribute(dbBus, kSignalAliasing, text)) {
      const auto groupsRead = ParseSignalAliasing(text);
      // The stored text may hold fewer groups than the bus has signals; the signal is then drawn
      // without aliases.
      if (size_t(signal) < groupsRead.size()) aliases.insert(groupsRead[signal].begin(), groupsRead[signal].end());
    }
    const std::string name = b->GetSignal(signal);
    const Index drawn = CreateSignalNetView(c_, net_, data, name, aliases, locked);
    for (bus* copy : copies_[b->GetIndex()]) {
      // The copies are matched by signal name, and a copy without a signal of that name is left
      // alone.
      if (copy->FindSignal(name) < 0) continue;
      bus::pellanSignal& record = copy->GetPellanSignal(name);
      if (!record.GetIndex().IsEmpty()) continue;
      record.SetIndex(drawn);
      // Resetting to an empty Index is a full undo, since records that held something were skipped
      // above. The pointer and the name are captured by value because the entry may run after this
      // function has returned.
      if (c_.journal != nullptr) c_.journal->Record([copy, name] { copy->GetPellanSignal(name).SetIndex(Index()); });
    }
  }

  const BlockContext& c_;
  Index net_;
  std::map<Index, std::vector<bus*>> copies_;
  std::set<std::pair<Index, int>> visited_;
};

}  // namespace

void PropagateNetToRippedSignals(const BlockContext& c, const IndexSet& qrlNets, const Index& net) {
  if (net.IsEmpty() || qrlNets.empty()) return;
  Propagation(c, net).Start(qrlNets);
}

// ---- The job ----

BusStoreJob::~BusStoreJob() = default;

// Names what Execute will change or read for this bus: the bus, its recorded nets, and the pins
// both of the stored drawing and of the present one. The stored pins are needed because Execute
// disconnects those that have left the bus. For a new bus just the present pins apply.
void BusStoreJob::CollectLocks(IndexSet* locks) {
  const BlockContext& c = context_;
  const Index busIndex = bus_->GetIndex();
  if (!busIndex.IsEmpty()) {
    locks->insert(busIndex);
    const int n = bus_->NumSignals();
    for (int i = 0; i < n; ++i) {
      const Index record = bus_->GetPellanSignal(i).GetIndex();
      if (record.IsEmpty()) continue;
      if (record.GetType() == ::Pellan::eObjQrlNet && !QrlNetExists(c, record)) continue;  // cleared at Execute
      locks->insert(record);
      locks->insert(JoinedNetIndexOfSignal(c, record));
    }
    ::Pellan::BusDataQrl stored;
    if (StoredBusData(c, busIndex, stored))
      for (const ::Pellan::ListSegmentsQrlJoint& j : stored.segments.joints)
        if (j.index.GetType() == ::Pellan::eObjPin) locks->insert(j.index);
  }
  std::list<connection*> pins;
  bus_->GetConnections(pins);
  for (const connection* cn : pins)
    if (cn != nullptr && !cn->GetIndex().IsEmpty()) locks->insert(cn->GetIndex());
}

void BusStoreJob::Execute() {
  const BlockContext& c = context_;
  CachedBlock& cached = c.GetCachedBlock();
  NetStoreSeams& seams = GetNetStoreSeams();
  const MutableContainerT<::Pellan::IBlockViewQrl>& view = *c.lockedView;
  if (c.journal != nullptr) {
    bus* b = bus_;
    // Recorded before the first change, so that undoing also brings back the stale records cleared
    // below. The entry captures the bus and a copy of its records, not the job, and so does not
    // depend on the job's lifetime.
    c.journal->Record([b, saved = b->GetPellanSignals()] { b->SetPellanSignals(saved); });
  }
  const int n = bus_->NumSignals();
  const Index busIndex = bus_->GetIndex();
  auto record = [this](int i) -> bus::pellanSignal& { return bus_->GetPellanSignal(i); };
  for (int i = 0; i < n; ++i) {
    const Index r = record(i).GetIndex();
    if (r.GetType() == ::Pellan::eObjQrlNet && !QrlNetExists(c, r)) record(i).SetIndex(Index());
  }

  // 1-3: the new record, the names, the pins on the bus now and before.
  ::Pellan::BusDataQrl data;
  BuildBusData(bus_, data);
  std::vector<SignalNameSet> aliases;
  CollectSignalAliases(bus_, aliases);
  IndexList current;
  {
    std::list<connection*> pins;
    bus_->GetConnections(pins);
    for (const connection* cn : pins)
      if (cn != nullptr && !cn->GetIndex().IsEmpty()) AppendPinWithTwin(c, cn->GetIndex(), current);
  }
  // One list per signal, all starting with the same pins: those in the stored drawing that are no
  // longer on the bus. Step 7 then shortens each list separately.
  std::vector<IndexList> toDisconnect(static_cast<size_t>(n));
  if (!busIndex.IsEmpty()) {
    ::Pellan::BusDataQrl stored;
    IndexList former;
    if (StoredBusData(c, busIndex, stored)) CollectBusPins(c, stored, former);
    for (const Index& p : former) {
      if (Contains(current, p)) continue;
      c.holder->GetMutable<::Pellan::IPin>(p);
      for (IndexList& list : toDisconnect) list.push_back(p);
    }
  }

  // 4: names of the graphical nets already there.
  for (int i = 0; i < n; ++i) {
    const Index r = record(i).GetIndex();
    if (r.GetType() != ::Pellan::eObjQrlNet) continue;
    const Index net = DbNetOf(c, r);
    // Skipped unless the cached block lists this drawing among those of its net.
    if (cached.GetQrlNets(net).count(r) == 0) continue;
    const std::string name = bus_->GetSignal(i);
    ::Pellan::NetDataQrl drawn = cached.GetNetData(r);
    // Putting the stored names into a SignalNameSet gives them the order and uniqueness of the
    // alias group, so a mere difference in order does not count as a change.
    const SignalNameSet stored(drawn.joinedNames.begin(), drawn.joinedNames.end());
    if (!SignalNamesEqual(drawn.name, name) || NameList(stored) != NameList(aliases[size_t(i)])) {
      drawn.name = name;
      drawn.joinedNames.clear();
      for (const std::string& alias : aliases[size_t(i)]) drawn.joinedNames.push_back(alias);
      WriteQrlNetIfChanged(c, cached, r, drawn);
      seams.renameNetFromViews(c, c.holder->GetMutable<::Pellan::INet>(net));
    }
    cached.ResetNetGroups(false);
    NetGroupMembers members;  // the group learns nothing new of the net
    members.qrlNet = r;
    (void)seams.updateNetGroup(c, net, members);
  }

  // 5-6: signals in use; the others lose their graphical nets.
  std::vector<bool> used(static_cast<size_t>(n), !current.empty());
  if (current.empty())
    for (int i = 0; i < n; ++i) {
      std::set<const bus*> visited;
      used[size_t(i)] = IsSignalUsed(bus_, i, visited);
    }
  IndexSet removed, touched;
  for (int i = 0; i < n; ++i) {
    if (used[size_t(i)]) continue;
    const Index r = record(i).GetIndex();
    if (r.GetType() != ::Pellan::eObjQrlNet) continue;
    removed.insert(r);
    RemoveSignalNetView(c, r, touched);
    // Cleared at once, so that the later steps do not look up a graphical net that has just been
    // removed.
    record(i).SetIndex(Index());
  }

  // 7: each signal in use joins the nets it reaches and names.
  for (int i = 0; i < n; ++i) {
    if (!used[size_t(i)]) continue;
    const std::string name = bus_->GetSignal(i);
    IndexSet nets, reach;
    {
      SignalNameSet names;
      std::set<const bus*> visited;
      TraverseBusSignal(bus_, i, reach, names, visited);
      // The reach may name other kinds of objects and graphical nets that are gone; DbNetOf would
      // throw on the latter.
      for (const Index& g : reach)
        if (g.GetType() == ::Pellan::eObjQrlNet && QrlNetExists(c, g)) nets.insert(DbNetOf(c, g));
      std::vector<std::string> byName = NameList(aliases[size_t(i)]);
      byName.push_back(name);
      cached.CollectNetsByName(byName, nets);
    }
    const Index own = record(i).GetIndex();
    // The signal's own net takes part as well, so a net found by reach or by name is merged with
    // it rather than left beside it.
    if (!own.IsEmpty()) nets.insert(JoinedNetIndexOfSignal(c, own));

    std::map<Index, int> jointsOnPin;
    for (const Index& net : nets)
      for (const Index& g : cached.GetQrlNets(net))
        for (const ::Pellan::ListSegmentsQrlJoint& j : cached.GetNetData(g).segments.joints)
          if (j.index.GetType() == ::Pellan::eObjPin) ++jointsOnPin[j.index];
    IndexList& mine = toDisconnect[size_t(i)];
    // The old drawing of this signal accounts for one joint on a pin that has left the bus. A
    // count of 2 means that another drawing still touches the pin, so it comes off this signal's
    // list; a count of 1 leaves it there.
    std::erase_if(mine, [&](const Index& p) { return jointsOnPin[p] > 1; });

    Index target;
    // Several nets become one, a single net is taken as it is, and with none the target stays
    // empty, which makes the branch below add a new net.
    if (nets.size() > 1) target = seams.mergeNets(c, nets, touched);
    else if (nets.size() == 1) target = *nets.begin();
    if (own.IsEmpty()) {
      if (target.IsEmpty()) {
        MutableContainerT<::Pellan::INet> added;
        ThrowIfFailed(LockedBlock(c)->AddNet(added, name, {::Pellan::eNetTypeSignal, ::Pellan::eNetTypeDrawn}));
        target = GetNetIndex(ContainerT<::Pellan::INet const>(added));
      }
      record(i).SetIndex(target);
    }
    // The record holds a database net here, either put in just above or left from before. Drawing
    // it replaces the entry with the graphical net, which is what a finished record holds.
    if (record(i).GetIndex().GetType() == ::Pellan::eObjNet) {
      const Index drawn = CreateSignalNetView(c, record(i).GetIndex(), data, name, aliases[size_t(i)], view);
      record(i).SetIndex(drawn);
      // Ripped nets stored before the bus reach the new drawing as well, as
      // their own store would have recorded had it existed then.
      for (const Index& g : reach)
        if (g.GetType() == ::Pellan::eObjQrlNet && g != drawn && QrlNetExists(c, g)) AddJoinedNet(c, g, drawn);
    } else {
      WriteQrlNetIfChanged(c, cached, record(i).GetIndex(), BuildSignalNetData(data, name, aliases[size_t(i)]));
    }
    // Read back through the record, so the net renamed is the one this signal's drawing belongs to
    // now.
    target = JoinedNetIndexOfSignal(c, record(i).GetIndex());
    seams.renameNetFromViews(c, c.holder->GetMutable<::Pellan::INet>(target));
  }

  // 8-9: graphical nets the stored signal list names and no member holds.
  if (!busIndex.IsEmpty()) {
    std::string text;
    SignalList stored;
    if (FindBusAttribute(c.holder->Get<::Pellan::IBus>(busIndex), kSignals, text)) ParseSignalList(text, stored);
    IndexSet held;
    for (int i = 0; i < n; ++i) held.insert(record(i).GetIndex());
    for (const SignalEntry& e : stored) {
      // Finds the drawings of members the bus has lost. If the stored list names drawings for
      // signals 0 to 3 and the bus now has three members holding the first three, the fourth is in
      // neither set and is removed.
      if (e.net.GetType() != ::Pellan::eObjQrlNet || held.count(e.net) != 0 || removed.count(e.net) != 0) continue;
      if (!QrlNetExists(c, e.net)) continue;  // gone already
      RemoveSignalNetView(c, e.net, touched);
      removed.insert(e.net);
    }
  }
  bus_->CleanPellanSignals();

  // 10-12: pins follow the signal nets.
  IndexList signalNets;
  for (int i = 0; i < n; ++i) {
    const Index r = record(i).GetIndex();
    // One entry per signal, so that entry i can be compared with position i on a pin.
    signalNets.push_back(r.IsEmpty() ? Index() : JoinedNetIndexOfSignal(c, r));
  }
  auto connectedNets = [&](const Index& p) {
    IndexList nets;
    ::Pellan::IteratorT<::Pellan::INet const> it;
    ThrowIfFailed(c.holder->Peek<::Pellan::IPin>(p)->GetIterNetsConnected(it));
    for (; it.IsValid(); ++it) {
      const ContainerT<::Pellan::INet const> net = it.GetContainer();
      // An invalid entry is kept as an empty Index; leaving it out would move the later nets
      // forward and spoil the comparison by position.
      nets.push_back(net.IsValid() ? GetNetIndex(net) : Index());
    }
    return nets;
  };
  auto disconnectAll = [&](const Index& p, const IndexList& nets) {
    MutableContainerT<::Pellan::IPin>& pin = c.holder->GetMutable<::Pellan::IPin>(p);
    for (const Index& net : nets) {
      if (net.IsEmpty()) continue;
      DisconnectNetFromPin(pin, c.holder->Get<::Pellan::INet>(net));
      // Marked as touched, so that the net is considered when undrawn nets are removed in step 13.
      touched.insert(net);
    }
  };
  {
    IndexList pins;
    // The lists are joined first so that a pin found under several signals is handled once. A pin
    // left in any list loses all the nets it is connected to.
    for (const IndexList& list : toDisconnect)
      for (const Index& p : list)
        if (!Contains(pins, p)) pins.push_back(p);
    for (const Index& p : pins) disconnectAll(p, connectedNets(p));
  }
  for (const Index& p : current) {
    const IndexList nets = connectedNets(p);
    // The comparison includes the order. With signal nets {A, B}, a pin connected as {B, A} is
    // taken off both and connected again, A first and then B; a pin that already matches is left
    // untouched.
    if (nets == signalNets) continue;
    disconnectAll(p, nets);
    MutableContainerT<::Pellan::IPin>& pin = c.holder->GetMutable<::Pellan::IPin>(p);
    for (const Index& net : signalNets)
      if (!net.IsEmpty()) ConnectPinAt(pin, c.holder->GetMutable<::Pellan::INet>(net), -2);
  }

  // 13-14: nets left undrawn go; the bus, its nets and attributes.
  RemoveNetsWithoutViews(c, touched);
  const std::string label = BusLabel(bus_);
  MutableContainerT<::Pellan::IBus> locked;
  if (busIndex.IsEmpty()) {
    ThrowIfFailed(LockedBlock(c)->AddBus(locked, label));
    ThrowIfFailed(view->SetBusData(ContainerT<::Pellan::IBus const>(locked), data));
    Index added;
    ThrowIfFailed(locked->GetIndex(added));
    // The journal sets the new Index when there is one, so that it can be taken back together with
    // the signal records; without a journal it is set directly.
    if (c.journal != nullptr) c.journal->SetIndex(bus_, added);
    else bus_->SetIndex(added);
  } else {
    locked = c.holder->GetMutable<::Pellan::IBus>(busIndex);
    ThrowIfFailed(view->SetBusData(ContainerT<::Pellan::IBus const>(locked), data));
    if (ThrowingCall(ContainerT<::Pellan::IBus const>(locked), &::Pellan::IBus::GetLabel) != label)
      ThrowIfFailed(locked->SetLabel(label));
  }
  // The bus's nets in signal order: what the bus holds, not which net the
  // database made first, decides it (a net made again keeps its place).
  IndexList busNets;
  std::vector<std::pair<int, Index>> pairs;
  for (int i = 0; i < n; ++i) {
    const Index r = record(i).GetIndex();
    if (r.IsEmpty()) continue;
    busNets.push_back(JoinedNetIndexOfSignal(c, r));
    // The position is stored beside the Index because signals without a record are skipped: with
    // records at 0 and 2, the pairs carry 0 and 2, not 0 and 1.
    pairs.emplace_back(i, r);
  }
  ReplaceBusNets(c, locked, busNets);
  WriteBusSignalAttributes(locked, pairs, bus_->GetMembers());
  WriteSignalAliasing(locked, aliases);
}

// ---- Registration ----

namespace {

class BusStoreJobMaker final : public StoreJobMaker {
 public:
  void VisitObject(SheetStoreVisitor& visitor, VisitPass pass, object* o) override {
    // Buses are handled in their own pass, and objects met in other passes are ignored here.
    if (pass != VisitPass::kBuses || !IsBusObject(o)) return;
    visitor.AddFirstJob(std::make_unique<BusStoreJob>(visitor.MakeBlockContext(), static_cast<bus*>(o)));
  }
};

// The initializer runs when the program or library is loaded, which registers the maker without an
// explicit call. It also hands the propagation routine to the seams, through which the net store
// can reach it.
const bool registered = [] {
  static BusStoreJobMaker* maker = new BusStoreJobMaker;  // lives as long as the process
  AddStoreJobMaker(maker);
  GetNetStoreSeams().propagateNetToRippedSignals = PropagateNetToRippedSignals;
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
