// Global net aliases of a snapshot and the bus signal-aliasing reader.
//
// Invariants: the alias map holds entries only for nets that were global
// alias nets when last computed; the touched nets are nets written since the
// last flush of this process's stores. After a rollback both may describe
// undone writes, so the touched nets are dropped at once and the map is
// rebuilt from the database before it is used again.
#include "dbstore/global_aliases.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "dbload/db_access.h"
#include "dbstore/block_cache.h"
#include "dbstore/object_holder.h"
#include "model/nets/net_texts.h"
#include "settings/string_convert.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;
using ::Pellan::Index;
using ::Pellan::ISnapshot;
using ::Pellan::Result;
using ::Pellan::ThrowIfFailed;

namespace {

struct Registered {
  int uses = 0;
  std::unique_ptr<GlobalNetAliasUpdater> updater;
};
// Never destroyed: updaters alive at exit are left to the process's end.
std::map<SnapshotKey, Registered>& Registry() {
  static auto* registry = new std::map<SnapshotKey, Registered>();
  return *registry;
}

// The file as well as the snapshot: Indexes repeat from file to file, and a
// copy of a file carries the original's number.
SnapshotKey GlobalIndex(const ContainerT<ISnapshot const>& snapshot) { return KeyOfSnapshot(snapshot); }

// Failures of a lookup that mean "this object has no net (any more)".
bool IsMissing(const Result& r) {
  return r.GetErrorCode() == ::Pellan::eCodeNoObject || r.GetErrorCode() == ::Pellan::eCodeNoNet;
}

}  // namespace

// ---- Registry ----

GlobalNetAliasUpdater* GlobalNetAliasUpdater::Acquire(const ContainerT<ISnapshot const>& snapshot) {
  const SnapshotKey key = GlobalIndex(snapshot);
  auto it = Registry().find(key);
  if (it != Registry().end()) {
    ++it->second.uses;
    return it->second.updater.get();
  }
  auto made = std::make_unique<GlobalNetAliasUpdater>(snapshot);  // throws before anything is entered
  Registered& entry = Registry()[key];
  entry.uses = 1;
  entry.updater = std::move(made);
  return entry.updater.get();
}

void GlobalNetAliasUpdater::Release(const ContainerT<ISnapshot const>& snapshot) noexcept {
  try {
    auto it = Registry().find(GlobalIndex(snapshot));
    if (it == Registry().end() || --it->second.uses > 0) return;
    std::unique_ptr<GlobalNetAliasUpdater> doomed = std::move(it->second.updater);
    Registry().erase(it);
  } catch (...) {
    // A snapshot that cannot name itself has no entry to release.
  }
}

GlobalNetAliasUpdater* GlobalNetAliasUpdater::Find(const ContainerT<ISnapshot const>& snapshot) {
  auto it = Registry().find(GlobalIndex(snapshot));
  return it == Registry().end() ? nullptr : it->second.updater.get();
}

// ---- Construction ----

GlobalNetAliasUpdater::GlobalNetAliasUpdater(const ContainerT<ISnapshot const>& snapshot) : snapshot_(snapshot) {
  client_ = "GlobalNetAliasUpdater" + std::to_string(std::rand());
  try {
    holder_ = ObjectHolder::Acquire(snapshot_);
    cache_ = &BlockCacheRegistry::Instance().Acquire(snapshot_);
    ::Pellan::SnapshotInfo info;
    ThrowIfFailed(snapshot_->GetInfo(info));
    ThrowIfFailed(db_.AttachSubClient(info.database, client_));
    ThrowIfFailed(db_.GetSnapshotByName(observed_, info.name));
    ThrowIfFailed(observed_->AddEventObserver(this));
    observing_ = true;
    LoadAliases();
  } catch (...) {
    // No destructor runs for a failed construction: give back what was taken.
    Detach();
    throw;
  }
}

GlobalNetAliasUpdater::~GlobalNetAliasUpdater() { Detach(); }

void GlobalNetAliasUpdater::Detach() noexcept {
  if (observing_) {
    (void)observed_->RemoveEventObserver(this);
    observing_ = false;
  }
  (void)observed_.Release();
  if (db_.IsOpen()) (void)db_.DetachSubClient();
  if (cache_ != nullptr) {
    ReleaseCachedBlocks();
    try {
      BlockCacheRegistry::Instance().Release(snapshot_);
    } catch (const Result&) {
    }
    cache_ = nullptr;
  }
  if (holder_ != nullptr) {
    try {
      ObjectHolder::Release(snapshot_);
    } catch (const Result&) {
    }
    holder_ = nullptr;
  }
}

// Gives back the uses of the blocks looked at: a cached block hears every
// event of the snapshot, so an updater that outlives many stores must not
// keep one per block it ever saw. A store's own block stays cached through
// the store's use.
void GlobalNetAliasUpdater::ReleaseCachedBlocks() noexcept {
  for (const Index& block : cachedBlocks_) {
    try {
      cache_->Release(block);
    } catch (const Result&) {
    }
  }
  cachedBlocks_.clear();
}

// ---- Loading ----

void GlobalNetAliasUpdater::LoadAliases() {
  aliases_.clear();
  const auto stored = ThrowingCall(snapshot_, &ISnapshot::GetListGlobalNetsAliases);
  if (stored.empty()) return;
  ::Pellan::IteratorT<::Pellan::IBlock const> blocks;
  ThrowIfFailed(snapshot_->GetIterBlocks(blocks));
  for (; blocks.IsValid(); ++blocks) {
    const Index block = GetBlockIndex(blocks.GetContainer());
    ::Pellan::IteratorT<::Pellan::INet const> nets;
    ThrowIfFailed(blocks->GetIterNets(nets));
    for (; nets.IsValid(); ++nets) {
      const ContainerT<::Pellan::INet const> handle = nets.GetContainer();
      const Index net = GetNetIndex(handle);
      if (IsGlobalAliasNet(handle, net, block)) CollectNetAliases(handle, net, block, aliases_[net]);
    }
  }
}

// ---- Activation and flush ----

void GlobalNetAliasUpdater::Activate() {
  if (reloadPending_) {
    LoadAliases();
    reloadPending_ = false;
  }
  ++active_;
}

void GlobalNetAliasUpdater::Deactivate() noexcept {
  if (active_ > 0) --active_;
}

void GlobalNetAliasUpdater::FlushAliases() {
  if (reloadPending_) {
    // Rolled back since the store began: the map is rebuilt from what the
    // database holds now, which already includes what the touched nets say.
    LoadAliases();
    reloadPending_ = false;
  }
  for (const Index& net : std::set<Index>(touched_)) RecomputeNetAliases(net);
  ::Pellan::ListT<::Pellan::ListT<::Pellan::String>> list;
  for (const auto& [net, names] : aliases_) {
    if (names.empty()) continue;
    ::Pellan::ListT<::Pellan::String> group;
    for (const std::string& name : names) group.Add(name);
    list.Add(std::move(group));
  }
  touched_.clear();
  bool equal = false;
  ThrowIfFailed(snapshot_->IsListGlobalNetsAliasesEqual(list, equal));
  if (!equal) {
    // A snapshot another client holds keeps its list and the store goes on;
    // a write that fails fails the store (the transaction may be lost).
    ::Pellan::MutableContainerT<::Pellan::ISnapshot> locked;
    if (::Pellan::LockerT<::Pellan::ISnapshot>::Lock(snapshot_, locked))
      ThrowIfFailed(locked->SetListGlobalNetsAliases(list));
  }
  ReleaseCachedBlocks();
  Deactivate();
}

// ---- Events ----

void GlobalNetAliasUpdater::OnAfterAdd(const Index&, const Index& object, int32_t kind, bool) {
  if (!IsActive() || kind != ::Pellan::eAddQrlNet) return;
  if (const AddingQrlNet* adding = AddingQrlNet::Of(object))
    touched_.insert(adding->Net());
  else
    MarkNetOfView(object, false);
}

void GlobalNetAliasUpdater::OnBeforeChange(const Index& object, int32_t kind, bool) {
  if (!IsActive()) return;
  if (object.GetType() == ::Pellan::eObjNet && kind == ::Pellan::eChangeLabel)
    touched_.insert(object);
  else if ((kind == ::Pellan::eChangeData && object.GetType() == ::Pellan::eObjQrlNet) ||
           kind == ::Pellan::eChangeQrlNetNet)
    MarkNetOfView(object, false);
}

void GlobalNetAliasUpdater::OnAfterChange(const Index& object, int32_t kind, bool) {
  if (IsActive() && kind == ::Pellan::eChangeQrlNetNet) MarkNetOfView(object, false);
}

void GlobalNetAliasUpdater::OnBeforeDelete(const Index&, const Index& object, int32_t kind, bool) {
  if (object.GetType() == ::Pellan::eObjNet) {
    ForgetNet(object);  // also between stores: a deleted net keeps no group
  } else if (IsActive() && kind == ::Pellan::eDeleteQrlNet && object.GetType() == ::Pellan::eObjQrlNet) {
    MarkNetOfView(object, true);
  }
}

void GlobalNetAliasUpdater::OnBeforeRollbackTransaction() {
  touched_.clear();
  reloadPending_ = true;
}

void GlobalNetAliasUpdater::OnAfterTransaction(bool committed) {
  if (!committed) OnBeforeRollbackTransaction();
}

// The database net of a graphical net enters the touched nets. A graphical
// net without a net (or gone) marks nothing; other failures are thrown.
void GlobalNetAliasUpdater::MarkNetOfView(const Index& qrlNet, bool deleting) {
  try {
    const ContainerT<::Pellan::INetQrl const> view = holder_->Peek<::Pellan::INetQrl>(qrlNet);
    const auto net = ThrowingCall(view, &::Pellan::INetQrl::GetNet);
    touched_.insert(ThrowingCall(net, &::Pellan::IObject::GetIndex));
  } catch (const Result& r) {
    if (deleting) holder_->Forget(qrlNet);
    if (!IsMissing(r)) throw;
    return;
  }
  // The holder dropped its handle when the delete was announced; ours would
  // outlive the object.
  if (deleting) holder_->Forget(qrlNet);
}

void GlobalNetAliasUpdater::ForgetNet(const Index& net) noexcept {
  touched_.erase(net);
  aliases_.erase(net);
}

// ---- Computing groups ----

void GlobalNetAliasUpdater::RecomputeNetAliases(const Index& net) {
  const ContainerT<::Pellan::INet const> handle = holder_->Peek<::Pellan::INet>(net);
  // Only a global net has a group: another needs neither its block nor its
  // block's cache.
  if (!ThrowingCall(handle, &::Pellan::INet::GetType).Contains(::Pellan::eNetTypeGlobal)) {
    aliases_.erase(net);
    return;
  }
  const auto parent = ThrowingCall(handle, &::Pellan::INet::GetParentBlock);
  const Index block = ThrowingCall(parent, &::Pellan::IObject::GetIndex);
  if (IsGlobalAliasNet(handle, net, block)) {
    std::set<std::string>& names = aliases_[net];
    names.clear();
    CollectNetAliases(handle, net, block, names);
  } else {
    aliases_.erase(net);
  }
}

bool GlobalNetAliasUpdater::IsGlobalAliasNet(const ContainerT<::Pellan::INet const>& handle, const Index& net,
                                             const Index& block) {
  const auto types = ThrowingCall(handle, &::Pellan::INet::GetType);
  if (!types.Contains(::Pellan::eNetTypeGlobal)) return false;
  CachedBlock& cached = GetCachedBlock(block);
  for (const Index& qrlNet : cached.GetQrlNets(net))
    if (!cached.HasGlobalSignalPin(qrlNet)) return false;
  return true;
}

void GlobalNetAliasUpdater::CollectNetAliases(const ContainerT<::Pellan::INet const>& handle, const Index& net,
                                              const Index& block, std::set<std::string>& names) {
  CachedBlock& cached = GetCachedBlock(block);
  bool merged = false;
  for (const Index& qrlNet : cached.GetQrlNets(net)) {
    const std::string label = cached.GetNetData(qrlNet).name;
    std::list<std::string> listed;
    GetLabelMergedNames(label, listed);
    names.insert(listed.begin(), listed.end());
    names.insert(GetLabelMainName(label));
    merged = merged || LabelHasMergedNames(label);
  }
  if (merged)
    names.insert(ThrowingCall(handle, &::Pellan::INet::GetLabel));
  else
    names.clear();  // a net without "|" lists has no alias group
}

CachedBlock& GlobalNetAliasUpdater::GetCachedBlock(const Index& block) {
  const ContainerT<::Pellan::IBlock const>& handle = holder_->Get<::Pellan::IBlock>(block);
  const bool first = cachedBlocks_.count(block) == 0;
  CachedBlock& cached = cache_->Get(handle, first);
  if (first) cachedBlocks_.insert(block);
  return cached;
}

// ---- Store scope ----

GlobalAliasScope::GlobalAliasScope(GlobalNetAliasUpdater* updater) : updater_(updater) {
  if (updater_ != nullptr) updater_->Activate();
}

GlobalAliasScope::~GlobalAliasScope() {
  if (updater_ != nullptr) updater_->Deactivate();
}

void GlobalAliasScope::Flush() {
  if (updater_ == nullptr) return;
  updater_->FlushAliases();
  updater_ = nullptr;  // the flush ended the activation
}

// ---- Bus signal aliasing ----

void ParseSignalAliasing(const std::string& text, std::list<SignalNameSet>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    ++pos;  // the group's "$"
    size_t end = text.find('$', pos);
    if (end == std::string::npos) end = text.size();
    const int count = String2Int(text.substr(pos, end - pos));
    SignalNameSet& group = out.emplace_back();
    pos = end;
    if (count < 1) continue;  // the next group begins at this "$"
    ++pos;
    // A count larger than the names present stops at the end of the text.
    for (int i = 0; i < count && pos <= text.size(); ++i) {
      if (pos == text.size() && i > 0) break;
      end = text.find('$', pos);
      if (end == std::string::npos) end = text.size();
      group.insert(text.substr(pos, end - pos));
      pos = end;
      if (i + 1 < count && pos < text.size()) ++pos;
    }
  }
}

void ReadSignalAliasing(const ContainerT<::Pellan::IBus const>& bus, std::list<SignalNameSet>& out) {
  std::string text;
  if (!FindBusAttribute(bus, "___SignalAliasing", text)) return;
  ParseSignalAliasing(text, out);
}

}  // namespace Qrl::Pellan
