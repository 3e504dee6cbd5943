// Block cache: the database side of a sheet block, read once and then kept
// current by the snapshot's events.
//
// Invariants while built (not dirty): every net of the block has an entry;
// an entry's names are the distinct names of its graphical nets' records and
// netsByName lists the entry once under each of them; busesOfPin and
// pinsOfBus mirror each other, and so do the entries' graphical nets and
// netOfQrl. The cache changes only on after-events: a change that an
// observer refuses in its before-event never happened, and must not reach
// the cache. A handler that cannot follow a change (a database read fails)
// drops the data, so the next query builds it anew from the database: a
// cache is either current or unbuilt, never stale. Handlers never throw, so
// the cache never refuses a change.
#include "dbstore/block_cache.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <list>
#include <unordered_map>

#include "dbload/data_converters.h"
#include "dbload/db_access.h"
#include "dbstore/store_support.h"
#include "model/buses/bus_signals.h"
#include "model/nets/net_texts.h"
#include "platform/utils/attribute_names.h"
#include "platform/utils/property_mangler.h"
#include "runtime/ascii.h"

namespace Qrl::Pellan {

using ::Pellan::AttrDataQrl;
using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::NetDataQrl;
using ::Pellan::Result;
using ::Pellan::ThrowIfFailed;

namespace {

template <class V>
using IndexMap = std::unordered_map<Index, V>;

const std::set<Index>& EmptySet() {
  static const std::set<Index> empty;
  return empty;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  return i == a.size() && b[i] == '\0';
}

// The pins a bus's joints touch.
std::set<Index> PinsOf(const ::Pellan::BusDataQrl& data) {
  std::set<Index> pins;
  for (const ::Pellan::ListSegmentsQrlJoint& j : data.segments.joints)
    if (j.index.GetType() == ::Pellan::eObjPin) pins.insert(j.index);
  return pins;
}

}  // namespace

// ---- The observer that holds a block's data ----

struct NetEntry {
  std::vector<std::string> names;  // distinct, byte-wise
  std::set<Index> qrlNets;
  std::map<std::pair<std::string, std::string>, AttrDataQrl> attributes;
  Index index;
};

class BlockCacheObserver : public ::Pellan::EventObserver {
 public:
  BlockCacheObserver(const ContainerT<::Pellan::ISnapshot const>& snapshot,
                     const ContainerT<::Pellan::IBlock const>& block, const Index& index)
      : snapshot_(snapshot), block_(block), blockIndex_(index) {}
  ~BlockCacheObserver() override = default;

  // ---- Queries ----
  void EnsureBuilt();
  const NetDataQrl& GetNetData(const Index& qrlNet) { return *FetchNetData(qrlNet).record; }
  void ReleaseRecords(size_t kept) noexcept;
  bool HasGlobalSignalPin(const Index& qrlNet);
  const std::set<Index>& GetQrlNets(const Index& net) const {
    auto it = nets_.find(net);
    return it == nets_.end() ? EmptySet() : it->second->qrlNets;
  }
  void CollectNetsByName(const std::vector<std::string>& names, std::set<Index>& out) {
    SyncKeyStyle();
    for (const std::string& name : names) {
      auto it = netsByName_.find(NameKey(name));
      if (it == netsByName_.end()) continue;
      for (const NetEntry* entry : it->second) out.insert(entry->index);
    }
  }
  const std::set<Index>& FindPinBuses(const Index& pin) const {
    auto it = busesOfPin_.find(pin);
    return it == busesOfPin_.end() ? EmptySet() : it->second;
  }
  bool FindNetAttrData(const Index& net, const std::string& name, const std::string& value, AttrDataQrl& data) const {
    auto it = nets_.find(net);
    if (it == nets_.end()) return false;
    auto found = it->second->attributes.find({name, value});
    if (found == it->second->attributes.end()) return false;
    data = found->second;
    return true;
  }
  NetGroupList& Groups() noexcept { return groups_; }
  NetGroupIndex& GroupIndex() noexcept { return groupIndex_; }
  bool IsDirty() const noexcept { return dirty_; }

  // ---- Events (after-events only) ----
  void OnAfterAdd(const Index& parent, const Index& object, int32_t kind, bool) override;
  void OnAfterDelete(const Index& parent, const Index& object, int32_t kind, bool) override;
  void OnAfterChange(const Index& object, int32_t kind, bool) override;
  void OnAfterQrlDataChange(const Index& view, const Index& object, int32_t kind) override;
  // Attribute changes of a net drop the display data of pairs it lost.
  void OnAfterSetAttribute(const Index& object, const ::Pellan::String&, ::Pellan::EAttributeType) override {
    Follow([&] { PruneAttributes(object); });
  }
  void OnAfterSetAttributes(const Index& object) override {
    Follow([&] { PruneAttributes(object); });
  }
  void OnAfterRemoveAttribute(const Index& object, const ::Pellan::String&, ::Pellan::EAttributeType) override {
    Follow([&] { PruneAttributes(object); });
  }
  void OnAfterRemoveAttributes(const Index& object, ::Pellan::EAttributeType) override {
    Follow([&] { PruneAttributes(object); });
  }
  void OnBeforeRollbackTransaction() override { Drop(true); }
  // A commit that failed undid the transaction as a rollback does.
  void OnAfterTransaction(bool committed) override {
    if (!committed) Drop(true);
  }

 private:
  struct NetData {
    std::unique_ptr<NetDataQrl> record;  // null once given back (ReleaseRecords)
    int global = -1;                     // -1 not yet tested, 0 no, 1 yes
  };

  void Build();
  // Empties the data and marks the cache unbuilt; with groups, the net
  // groups go too.
  void Drop(bool groups) noexcept;
  // Runs a handler's work; a failure drops the cache instead of leaving it
  // stale or refusing the change.
  template <class F>
  void Follow(F&& work) noexcept {
    try {
      work();
    } catch (...) {
      Drop(false);
      ::Qrl::Pellan::ResetNetGroups(groups_, false);
    }
  }
  void MarkGroupsStale() noexcept { ::Qrl::Pellan::ResetNetGroups(groups_, false); }

  NetData& FetchNetData(const Index& qrlNet);
  // Enters the record of a graphical net just written with it.
  void KeepNetData(const Index& qrlNet, const NetDataQrl& written);
  bool GlobalSignalTest(const NetDataQrl& record);
  static bool IsGlobalSignalComp(const ContainerT<::Pellan::IComp const>& comp);
  // The block an event on (parent, object) concerns; empty for none.
  Index EventBlock(const Index& parent, const Index& object);
  // The same for an object that is no graphical net (a graphical net's net
  // in its place).
  Index BlockOfEvent(const Index& parent, const Index& object);
  // The net of a graphical net; empty when it has none.
  Index NetOfQrlNet(const Index& qrlNet);
  NetEntry& EntryOf(const Index& net);
  void LinkQrlNet(NetEntry& entry, const Index& qrlNet);
  // Takes the graphical net out of its net's entry; that entry, or null.
  NetEntry* UnlinkQrlNet(const Index& qrlNet);
  void UpdateNames(NetEntry& entry);
  // A name's key in netsByName_: the names that compare equal as signal
  // names (SignalNamesEqual) share it, under the style the keys were made
  // with; SyncKeyStyle makes them again when the project's style changed.
  std::string NameKey(const std::string& name) const { return SignalNameKey(name, keyStyle_); }
  void SyncKeyStyle();
  void AddName(const std::string& name, NetEntry* entry);
  void RemoveName(const std::string& name, NetEntry* entry);
  void EraseEntry(const Index& net);
  void PruneAttributes(const Index& net);
  void LinkBus(const Index& bus, std::set<Index> pins);
  void UnlinkBus(const Index& bus);

  IndexMap<std::unique_ptr<NetEntry>> nets_;
  // Hashed by NameKey: a store looks a net's names up and adds them for
  // every net it writes, and a tree's comparisons of names cost more.
  std::unordered_map<std::string, std::vector<NetEntry*>> netsByName_;
  std::string keyStyle_;  // the bracket style of netsByName_'s keys
  IndexMap<std::set<Index>> busesOfPin_;
  IndexMap<std::set<Index>> pinsOfBus_;
  IndexMap<Index> viewOfBus_;
  IndexMap<NetData> netData_;
  size_t records_ = 0;  // entries of netData_ that hold their record
  ContainerT<::Pellan::ISnapshot const> snapshot_;
  ContainerT<::Pellan::IBlock const> block_;
  Index blockIndex_;
  ::Pellan::IUIDManager uid_;
  bool dirty_ = true;
  IndexMap<Index> netOfQrl_;  // graphical net -> the net whose entry lists it
  NetGroupIndex groupIndex_;  // before the groups: they leave it as they go
  NetGroupList groups_;
};

// ---- Build ----

void BlockCacheObserver::EnsureBuilt() {
  if (dirty_) Build();
}

void BlockCacheObserver::Build() {
  dirty_ = false;
  const ::Pellan::ReadScope oneRead(snapshot_);  // the build's many reads share one
  try {
    ThrowIfFailed(snapshot_->GetUIDManager(uid_));
    struct Sheet {
      ContainerT<::Pellan::IBlockViewQrl const> view;
      ContainerT<::Pellan::IGroup const> group;
      Index viewIndex;
    };
    std::vector<Sheet> sheets;
    ::Pellan::ListT<::Pellan::GroupInfo> groups;
    ThrowIfFailed(block_->GetListOwnedGroups(groups, ::Pellan::eGroupTypeSheet));
    for (const ::Pellan::GroupInfo& info : groups) {
      Sheet sheet;
      sheet.group = GetGroupByIndex(snapshot_, info.index);
      ThrowIfFailed(::Pellan::IBlockViewQrl::Init(sheet.view, block_, sheet.group));
      sheet.viewIndex = GetBlockViewIndex(sheet.view);
      sheets.push_back(std::move(sheet));
    }
    // The sheets that list each net, in sheet order, and the net's graphical
    // nets in each: one listing per view rather than one query per net.
    IndexMap<std::vector<size_t>> sheetsOfNet;
    std::map<std::pair<Index, size_t>, std::vector<Index>> drawingsOf;  // (net, sheet)
    for (size_t s = 0; s < sheets.size(); ++s) {
      ::Pellan::ListT<Index> objects;
      ThrowIfFailed(sheets[s].group->GetListObjects(objects));
      for (const Index& object : objects)
        if (object.GetType() == ::Pellan::eObjNet) sheetsOfNet[object].push_back(s);
      ::Pellan::IteratorT<::Pellan::INetQrl const> drawing;
      ThrowIfFailed(sheets[s].view->GetIterNetsQrl(drawing));
      for (; drawing.IsValid(); ++drawing) {
        ContainerT<::Pellan::INet const> owner;
        const Result r = drawing->GetNet(owner);
        if (!r && r.GetErrorCode() == ::Pellan::eCodeNoNet) continue;  // a drawing whose net was removed
        ThrowIfFailed(r);
        Index q;
        ThrowIfFailed(drawing->GetIndex(q));
        drawingsOf[{GetNetIndex(owner), s}].push_back(q);
      }
    }

    ::Pellan::IteratorT<::Pellan::INet const> net;
    ThrowIfFailed(block_->GetIterNets(net));
    for (; net.IsValid(); ++net) {
      const ContainerT<::Pellan::INet const> handle = net.GetContainer();
      const Index index = GetNetIndex(handle);
      NetEntry& entry = EntryOf(index);
      ::Pellan::ListAttribute pending;
      ThrowIfFailed(handle->GetAttributes(pending));
      auto listed = sheetsOfNet.find(index);
      if (listed != sheetsOfNet.end()) {
        for (size_t s : listed->second) {
          auto drawn = drawingsOf.find({index, s});
          if (drawn != drawingsOf.end())
            for (const Index& q : drawn->second) LinkQrlNet(entry, q);
          // The first sheet that shows an attribute gives its display data.
          auto& items = pending.Items();
          for (auto a = items.begin(); a != items.end();) {
            AttrDataQrl data;
            if (GetNetAttrData(sheets[s].view, handle, a->name, a->value, data)) {
              entry.attributes[{a->name, a->value}] = data;
              a = items.erase(a);
            } else {
              ++a;
            }
          }
        }
      }
      UpdateNames(entry);
    }

    ::Pellan::IteratorT<::Pellan::IBus const> bus;
    ThrowIfFailed(block_->GetIterBuses(bus));
    for (; bus.IsValid(); ++bus) {
      const ContainerT<::Pellan::IBus const> handle = bus.GetContainer();
      const Index index = GetBusIndex(handle);
      for (const Sheet& sheet : sheets) {
        bool contained = false;
        ThrowIfFailed(sheet.group->IsObjectContained(index, contained));
        ::Pellan::BusDataQrl data;
        if (!contained || !sheet.view->GetBusData(handle, data)) continue;
        LinkBus(index, PinsOf(data));
        viewOfBus_[index] = sheet.viewIndex;
        break;
      }
    }
  } catch (...) {
    // Never a partly built cache that counts as built.
    Drop(false);
    throw;
  }
}

void BlockCacheObserver::Drop(bool groups) noexcept {
  netsByName_.clear();
  nets_.clear();
  busesOfPin_.clear();
  pinsOfBus_.clear();
  viewOfBus_.clear();
  netData_.clear();
  records_ = 0;
  netOfQrl_.clear();
  dirty_ = true;
  if (groups) ::Qrl::Pellan::ResetNetGroups(groups_, true);
}

// ---- Records and the global-signal test ----

BlockCacheObserver::NetData& BlockCacheObserver::FetchNetData(const Index& qrlNet) {
  auto it = netData_.find(qrlNet);
  if (it != netData_.end() && it->second.record) return it->second;
  ContainerT<::Pellan::INetQrl const> handle;
  ThrowIfFailed(uid_.GetQrlNet(handle, qrlNet));
  auto record = std::make_unique<NetDataQrl>();
  ThrowIfFailed(handle->GetData(*record));
  DataModel::DataConverters::FromPellan::TakeLabelAsName(*record);
  if (it == netData_.end()) it = netData_.emplace(qrlNet, NetData()).first;
  it->second.record = std::move(record);
  ++records_;
  return it->second;
}

// The record as GetData would read it back: the codec gives back what was
// written.
void BlockCacheObserver::KeepNetData(const Index& qrlNet, const NetDataQrl& written) {
  auto record = std::make_unique<NetDataQrl>(written);
  DataModel::DataConverters::FromPellan::TakeLabelAsName(*record);
  NetData& data = netData_[qrlNet];
  if (!data.record) ++records_;
  data.record = std::move(record);
  data.global = -1;
}

bool BlockCacheObserver::HasGlobalSignalPin(const Index& qrlNet) {
  NetData& data = FetchNetData(qrlNet);
  if (data.global < 0) data.global = GlobalSignalTest(*data.record) ? 1 : 0;
  return data.global == 1;
}

bool BlockCacheObserver::GlobalSignalTest(const NetDataQrl& record) {
  for (const ::Pellan::ListSegmentsQrlJoint& joint : record.segments.joints) {
    if (joint.index.GetType() != ::Pellan::eObjPin) continue;
    try {
      ContainerT<::Pellan::IPin const> pin;
      ThrowIfFailed(uid_.GetPin(pin, joint.index));
      if (IsGlobalSignalComp(ThrowingCall(pin, &::Pellan::IPin::GetParent))) return true;
    } catch (const Result& r) {
      // A pin that can no longer be read is passed over.
      if (r.GetErrorCode() != ::Pellan::eCodeNoObject) throw;
    }
  }
  return false;
}

bool BlockCacheObserver::IsGlobalSignalComp(const ContainerT<::Pellan::IComp const>& comp) {
  if (!ThrowingCall(comp, &::Pellan::IComp::GetType).Contains(::Pellan::eCompTypeGlobal)) return false;
  const auto attributes = ThrowingCall(comp, &::Pellan::IComp::GetAttributes);
  for (const ::Pellan::Attribute& a : attributes) {
    ::Qrl::DataModel::PropertyType type;
    const std::string plain = NQrlUtils::CPropertyMangler::Unmangle(a.name, type);
    if (EqualsIgnoringCase(plain, NQrlUtils::NAttributeNames::globalSignalName) && LevelCovers(1, a.type))
      return true;
  }
  return false;
}

// ---- Entries and names ----

NetEntry& BlockCacheObserver::EntryOf(const Index& net) {
  std::unique_ptr<NetEntry>& slot = nets_[net];
  if (!slot) {
    slot = std::make_unique<NetEntry>();
    slot->index = net;
  }
  return *slot;
}

void BlockCacheObserver::LinkQrlNet(NetEntry& entry, const Index& qrlNet) {
  if (NetEntry* before = UnlinkQrlNet(qrlNet); before != nullptr && before != &entry) UpdateNames(*before);
  entry.qrlNets.insert(qrlNet);
  netOfQrl_[qrlNet] = entry.index;
}

NetEntry* BlockCacheObserver::UnlinkQrlNet(const Index& qrlNet) {
  auto owner = netOfQrl_.find(qrlNet);
  if (owner == netOfQrl_.end()) return nullptr;
  auto entry = nets_.find(owner->second);
  netOfQrl_.erase(owner);
  if (entry == nets_.end()) return nullptr;
  entry->second->qrlNets.erase(qrlNet);
  return entry->second.get();
}

void BlockCacheObserver::UpdateNames(NetEntry& entry) {
  SyncKeyStyle();
  std::vector<std::string> fresh;
  auto note = [&](const std::string& name) {
    // An empty text names nothing.
    if (!name.empty() && std::find(fresh.begin(), fresh.end(), name) == fresh.end()) fresh.push_back(name);
  };
  for (const Index& q : entry.qrlNets) {
    const NetDataQrl& record = *FetchNetData(q).record;
    for (const std::string& n : record.joinedNames) note(n);
    note(GetLabelMainName(record.name));
    std::list<std::string> merged;
    GetLabelMergedNames(record.name, merged);
    for (const std::string& n : merged) note(n);
  }
  if (fresh == entry.names) return;
  for (const std::string& old : entry.names)
    if (std::find(fresh.begin(), fresh.end(), old) == fresh.end()) RemoveName(old, &entry);
  for (const std::string& name : fresh)
    if (std::find(entry.names.begin(), entry.names.end(), name) == entry.names.end()) AddName(name, &entry);
  entry.names = std::move(fresh);
}

// An entry is listed under a name once per distinct text of its own that
// the name covers ("A" and "a" list it twice under one key), so removing one
// text keeps the other's listing.
void BlockCacheObserver::SyncKeyStyle() {
  std::string style = GetProjectBracketStyle();
  if (style == keyStyle_) return;
  keyStyle_ = std::move(style);
  netsByName_.clear();
  for (const auto& [index, entry] : nets_)
    for (const std::string& name : entry->names) AddName(name, entry.get());
}

void BlockCacheObserver::AddName(const std::string& name, NetEntry* entry) {
  netsByName_[NameKey(name)].push_back(entry);
}

void BlockCacheObserver::RemoveName(const std::string& name, NetEntry* entry) {
  auto it = netsByName_.find(NameKey(name));
  if (it == netsByName_.end()) return;
  auto pos = std::find(it->second.begin(), it->second.end(), entry);
  if (pos != it->second.end()) it->second.erase(pos);
  if (it->second.empty()) netsByName_.erase(it);
}

void BlockCacheObserver::EraseEntry(const Index& net) {
  auto it = nets_.find(net);
  if (it == nets_.end()) return;
  SyncKeyStyle();
  for (const std::string& name : it->second->names) RemoveName(name, it->second.get());
  for (const Index& q : it->second->qrlNets) netOfQrl_.erase(q);
  nets_.erase(it);
}

void BlockCacheObserver::PruneAttributes(const Index& net) {
  if (dirty_ || net.GetType() != ::Pellan::eObjNet) return;
  auto it = nets_.find(net);
  if (it == nets_.end() || it->second->attributes.empty()) return;
  ContainerT<::Pellan::INet const> handle;
  ThrowIfFailed(uid_.GetNet(handle, net));
  const auto attributes = ThrowingCall(handle, &::Pellan::INet::GetAttributes);
  std::set<std::pair<std::string, std::string>> present;
  for (const ::Pellan::Attribute& a : attributes) present.insert({a.name, a.value});
  std::erase_if(it->second->attributes, [&](const auto& kept) { return present.count(kept.first) == 0; });
}

// ---- Buses ----

void BlockCacheObserver::LinkBus(const Index& bus, std::set<Index> pins) {
  UnlinkBus(bus);
  for (const Index& pin : pins) busesOfPin_[pin].insert(bus);
  if (!pins.empty()) pinsOfBus_[bus] = std::move(pins);
}

void BlockCacheObserver::UnlinkBus(const Index& bus) {
  auto it = pinsOfBus_.find(bus);
  if (it == pinsOfBus_.end()) return;
  for (const Index& pin : it->second) {
    auto links = busesOfPin_.find(pin);
    if (links == busesOfPin_.end()) continue;
    links->second.erase(bus);
    if (links->second.empty()) busesOfPin_.erase(links);
  }
  pinsOfBus_.erase(it);
}

// ---- Events ----

Index BlockCacheObserver::NetOfQrlNet(const Index& qrlNet) {
  ContainerT<::Pellan::INetQrl const> handle;
  ThrowIfFailed(uid_.GetQrlNet(handle, qrlNet));
  ContainerT<::Pellan::INet const> net;
  const Result r = handle->GetNet(net);
  if (!r && r.GetErrorCode() == ::Pellan::eCodeNoNet) return Index();  // its net was removed
  ThrowIfFailed(r);
  return GetNetIndex(net);
}

Index BlockCacheObserver::EventBlock(const Index& parent, const Index& object) {
  if (parent.GetType() == ::Pellan::eObjBlockView && object.GetType() == ::Pellan::eObjQrlNet)
    return BlockOfEvent(parent, NetOfQrlNet(object));
  return BlockOfEvent(parent, object);
}

Index BlockCacheObserver::BlockOfEvent(const Index& parent, const Index& object) {
  switch (parent.GetType()) {
    case ::Pellan::eObjBlockView: {
      if (object.IsEmpty() || object.GetType() != ::Pellan::eObjNet) return Index();
      ContainerT<::Pellan::INet const> handle;
      ThrowIfFailed(uid_.GetNet(handle, object));
      return GetBlockIndex(ThrowingCall(handle, &::Pellan::INet::GetParentBlock));
    }
    case ::Pellan::eObjBus: {
      ContainerT<::Pellan::IBus const> handle;
      ThrowIfFailed(uid_.GetBus(handle, parent));
      return GetBlockIndex(ThrowingCall(handle, &::Pellan::IBus::GetParentBlock));
    }
    default:
      return parent;
  }
}

void BlockCacheObserver::OnAfterAdd(const Index& parent, const Index& object, int32_t kind, bool) {
  if (kind != ::Pellan::eAddQrlNet && kind != ::Pellan::eAddNet) return;
  MarkGroupsStale();
  if (dirty_) return;
  if (kind == ::Pellan::eAddNet) {
    // A net of the block starts without graphical nets.
    if (parent == blockIndex_ && object.GetType() == ::Pellan::eObjNet) Follow([&] { EntryOf(object); });
    return;
  }
  Follow([&] {
    Index net;
    if (parent.GetType() == ::Pellan::eObjBlockView) {
      // The graphical net's net is read once: a net with an entry is one of
      // the block's, so only another's needs its block looked up.
      const AddingQrlNet* adding = AddingQrlNet::Of(object);
      net = adding != nullptr ? adding->Net() : NetOfQrlNet(object);
      if (net.IsEmpty() || (nets_.count(net) == 0 && BlockOfEvent(parent, net) != blockIndex_)) return;
      if (adding != nullptr && adding->Record() != nullptr) KeepNetData(object, *adding->Record());
    } else {
      if (EventBlock(parent, object) != blockIndex_) return;
      net = NetOfQrlNet(object);
      if (net.IsEmpty()) return;
    }
    NetEntry& entry = EntryOf(net);
    LinkQrlNet(entry, object);
    UpdateNames(entry);
  });
}

// What is gone is known from the cache alone: a deleted object can no
// longer be read.
void BlockCacheObserver::OnAfterDelete(const Index&, const Index& object, int32_t, bool) {
  if (dirty_) return;
  switch (object.GetType()) {
    case ::Pellan::eObjNet:
      if (nets_.count(object) == 0) return;
      MarkGroupsStale();
      EraseEntry(object);
      return;
    case ::Pellan::eObjBus:
      UnlinkBus(object);
      viewOfBus_.erase(object);
      return;
    case ::Pellan::eObjQrlNet: {
      if (auto gone = netData_.find(object); gone != netData_.end()) {
        if (gone->second.record) --records_;
        netData_.erase(gone);
      }
      NetEntry* entry = UnlinkQrlNet(object);
      if (entry == nullptr) return;
      MarkGroupsStale();
      Follow([&] { UpdateNames(*entry); });
      return;
    }
    default:
      return;
  }
}

void BlockCacheObserver::OnAfterChange(const Index& object, int32_t kind, bool) {
  if (dirty_) return;
  if (kind == ::Pellan::eChangeData && object.GetType() == ::Pellan::eObjQrlNet) {
    MarkGroupsStale();
    auto cached = netData_.find(object);
    if (cached == netData_.end()) return;
    Follow([&] {
      ContainerT<::Pellan::INetQrl const> handle;
      ThrowIfFailed(uid_.GetQrlNet(handle, object));
      NetDataQrl record;
      ThrowIfFailed(handle->GetData(record));
      DataModel::DataConverters::FromPellan::TakeLabelAsName(record);
      if (!cached->second.record) ++records_;
      cached->second.record = std::make_unique<NetDataQrl>(std::move(record));
      cached->second.global = -1;
      auto owner = netOfQrl_.find(object);
      if (owner == netOfQrl_.end()) return;
      auto entry = nets_.find(owner->second);
      if (entry != nets_.end()) UpdateNames(*entry->second);
    });
    return;
  }
  if (kind == ::Pellan::eChangeQrlNetNet && object.GetType() == ::Pellan::eObjQrlNet) {
    // The graphical net moved from one net to another.
    MarkGroupsStale();
    Follow([&] {
      if (NetEntry* before = UnlinkQrlNet(object)) UpdateNames(*before);
      auto entry = nets_.find(NetOfQrlNet(object));
      if (entry == nets_.end()) return;
      LinkQrlNet(*entry->second, object);
      UpdateNames(*entry->second);
    });
    return;
  }
  Follow([&] { PruneAttributes(object); });
}

void BlockCacheObserver::OnAfterQrlDataChange(const Index& view, const Index& object, int32_t kind) {
  if (dirty_) return;
  if (kind == ::Pellan::eQrlBusData && object.GetType() == ::Pellan::eObjBus) {
    Follow([&] {
      if (EventBlock(object, object) != blockIndex_) return;
      ContainerT<::Pellan::IBus const> bus;
      ThrowIfFailed(uid_.GetBus(bus, object));
      ContainerT<::Pellan::IBlockViewQrl const> handle;
      ThrowIfFailed(uid_.GetQrlBlockView(handle, view));
      ::Pellan::BusDataQrl data;
      ThrowIfFailed(handle->GetBusData(bus, data));
      LinkBus(object, PinsOf(data));
      viewOfBus_[object] = view;
    });
    return;
  }
  if (kind != ::Pellan::eQrlNetAttr || object.GetType() != ::Pellan::eObjNet) return;
  auto entry = nets_.find(object);  // only the block's own nets have entries
  if (entry == nets_.end()) return;
  Follow([&] {
    if (EventBlock(view, object) != blockIndex_) return;
    ContainerT<::Pellan::INet const> net;
    ThrowIfFailed(uid_.GetNet(net, object));
    ContainerT<::Pellan::IBlockViewQrl const> handle;
    ThrowIfFailed(uid_.GetQrlBlockView(handle, view));
    const auto attributes = ThrowingCall(net, &::Pellan::INet::GetAttributes);
    for (const ::Pellan::Attribute& a : attributes) {
      AttrDataQrl data;
      if (GetNetAttrData(handle, net, a.name, a.value, data)) entry->second->attributes[{a.name, a.value}] = data;
    }
  });
}

// A store of a large sheet fetches the record of every graphical net it
// writes; what the global-signal tests found stays.
void BlockCacheObserver::ReleaseRecords(size_t kept) noexcept {
  if (records_ <= kept) return;
  for (auto& [qrlNet, data] : netData_) data.record.reset();
  records_ = 0;
}

// ---- CachedBlock ----

CachedBlock::CachedBlock(const ContainerT<::Pellan::ISnapshot const>& snapshot,
                         const ContainerT<::Pellan::IBlock const>& block, const Index& index)
    : index_(index), observer_(std::make_unique<BlockCacheObserver>(snapshot, block, index)) {}

CachedBlock::~CachedBlock() = default;

void CachedBlock::Refresh() { observer_->EnsureBuilt(); }

const NetDataQrl& CachedBlock::GetNetData(const Index& qrlNet) {
  observer_->EnsureBuilt();
  return observer_->GetNetData(qrlNet);
}

void CachedBlock::ReleaseRecords(size_t kept) noexcept { observer_->ReleaseRecords(kept); }

bool CachedBlock::HasGlobalSignalPin(const Index& qrlNet) {
  observer_->EnsureBuilt();
  return observer_->HasGlobalSignalPin(qrlNet);
}

const std::set<Index>& CachedBlock::GetQrlNets(const Index& net) {
  observer_->EnsureBuilt();
  return observer_->GetQrlNets(net);
}

void CachedBlock::CollectNetsByName(const std::vector<std::string>& names, std::set<Index>& nets) {
  observer_->EnsureBuilt();
  observer_->CollectNetsByName(names, nets);
}

const std::set<Index>& CachedBlock::FindPinBuses(const Index& pin) {
  observer_->EnsureBuilt();
  return observer_->FindPinBuses(pin);
}

bool CachedBlock::FindNetAttrData(const Index& net, const std::string& name, const std::string& value,
                                  AttrDataQrl& data) {
  observer_->EnsureBuilt();
  return observer_->FindNetAttrData(net, name, value, data);
}

NetGroupList& CachedBlock::GetNetGroups() {
  observer_->EnsureBuilt();
  return observer_->Groups();
}

NetGroupIndex& CachedBlock::GetNetGroupIndex() { return observer_->GroupIndex(); }

void CachedBlock::ResetNetGroups(bool destroy) noexcept { ::Qrl::Pellan::ResetNetGroups(observer_->Groups(), destroy); }

bool CachedBlock::IsDirty() const noexcept { return observer_->IsDirty(); }

::Pellan::EventObserver* CachedBlock::GetObserver() const noexcept { return observer_.get(); }

// ---- AddingQrlNet ----

namespace {
thread_local AddingQrlNet* t_adding = nullptr;
}  // namespace

AddingQrlNet::AddingQrlNet(const Index& net, const NetDataQrl* record) noexcept
    : net_(net), record_(record), outer_(t_adding) {
  t_adding = this;
}

AddingQrlNet::~AddingQrlNet() { t_adding = outer_; }

const AddingQrlNet* AddingQrlNet::Of(const Index& qrlNet) noexcept {
  AddingQrlNet* adding = t_adding;
  if (adding == nullptr || qrlNet.IsEmpty()) return nullptr;
  if (adding->qrlNet_.IsEmpty()) adding->qrlNet_ = qrlNet;
  return adding->qrlNet_ == qrlNet ? adding : nullptr;
}

// ---- BlockCache ----

BlockCache::BlockCache(const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  ::Pellan::SnapshotInfo info;
  ThrowIfFailed(snapshot->GetInfo(info));
  client_ = "BlockCache" + info.name + ":" + std::to_string(std::rand());
  ThrowIfFailed(db_.AttachSubClient(info.database, client_));
  ThrowIfFailed(db_.GetSnapshotByName(snapshot_, info.name));  // the access object leaves on a throw
}

BlockCache::~BlockCache() {
  for (auto& [index, entry] : blocks_) (void)snapshot_->RemoveEventObserver(entry.block->GetObserver());
  blocks_.clear();
  if (db_.IsOpen()) (void)db_.DetachSubClient();
}

CachedBlock& BlockCache::Get(const ContainerT<::Pellan::IBlock const>& block, bool addUse) {
  const Index index = GetBlockIndex(block);
  auto it = blocks_.find(index);
  if (it != blocks_.end()) {
    if (addUse) ++it->second.uses;
    return *it->second.block;
  }
  auto made = std::make_unique<CachedBlock>(snapshot_, block, index);
  ThrowIfFailed(snapshot_->AddEventObserver(made->GetObserver()));
  Entry& entry = blocks_[index];
  entry.block = std::move(made);
  entry.uses = 1;
  return *entry.block;
}

void BlockCache::Release(const Index& block) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;
  if (--it->second.uses > 0) return;
  const Result removed = snapshot_->RemoveEventObserver(it->second.block->GetObserver());
  blocks_.erase(it);  // gone in any case: an entry must not outlive its last use
  ThrowIfFailed(removed);
}

void BlockCache::Release(const ContainerT<::Pellan::IBlock const>& block) { Release(GetBlockIndex(block)); }

void BlockCache::Detach() {
  if (db_.IsOpen()) ThrowIfFailed(db_.DetachSubClient());
}

int BlockCache::UseCount(const Index& block) const noexcept {
  auto it = blocks_.find(block);
  return it == blocks_.end() ? 0 : it->second.uses;
}

// ---- BlockCacheRegistry ----

BlockCacheRegistry& BlockCacheRegistry::Instance() {
  static BlockCacheRegistry registry;
  return registry;
}

BlockCacheRegistry::~BlockCacheRegistry() { caches_.clear(); }

BlockCacheRegistry::Key BlockCacheRegistry::KeyOf(const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  ::Pellan::SnapshotInfo info;
  ThrowIfFailed(snapshot->GetInfo(info));
  return info.gindex;
}

BlockCache& BlockCacheRegistry::Acquire(const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  const Key key = KeyOf(snapshot);
  auto it = caches_.find(key);
  if (it != caches_.end()) {
    ++it->second.uses;
    return *it->second.cache;
  }
  auto made = std::make_unique<BlockCache>(snapshot);
  Entry& entry = caches_[key];
  entry.cache = std::move(made);
  entry.uses = 1;
  return *entry.cache;
}

void BlockCacheRegistry::Release(const ContainerT<::Pellan::ISnapshot const>& snapshot) {
  auto it = caches_.find(KeyOf(snapshot));
  if (it == caches_.end()) return;
  if (--it->second.uses > 0) return;
  std::unique_ptr<BlockCache> doomed = std::move(it->second.cache);
  caches_.erase(it);
  doomed->Detach();  // its failure reaches the caller; the cache goes either way
}

BlockCache* BlockCacheRegistry::Find(const ContainerT<::Pellan::ISnapshot const>& snapshot) const {
  auto it = caches_.find(KeyOf(snapshot));
  return it == caches_.end() ? nullptr : it->second.cache.get();
}

}  // namespace Qrl::Pellan
