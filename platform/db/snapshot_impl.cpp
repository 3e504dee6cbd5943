// Snapshots: their blocks, groups and component definitions, the unique-id
// manager that opens objects by Index, and the session's transaction.
#include <map>
#include <set>
#include <utility>

#include "platform/db/hierarchy_impl.h"
#include "platform/db/objects_impl.h"

namespace Pellan::detail {

namespace {

bool IgnoreCase(const BitContainerT<ESearchParams>& params) { return params.Contains(eSearchIgnoreCase); }

bool SameText(std::string_view a, std::string_view b, bool ignoreCase) {
  return ignoreCase ? SameFolded(a, b) : a == b;
}

// A filter's mask: 0 (everything) when it is empty or holds eCompTypeAny.
uint64_t FilterMask(const BitContainerT<ECompType>& filter) {
  // eCompTypeAny wins over whatever else the filter holds: a filter with eCompTypeAny and one more
  // type still gives 0, not the bits of the two.
  return filter.Contains(eCompTypeAny) ? 0 : filter.GetBits();
}

}  // namespace

Result SnapshotImpl::GetName(String& name) const {
  return Read([&](const ObjectRow& row) { name = row.name; });
}

Result SnapshotImpl::GetInfo(SnapshotInfo& info) const {
  return Read([&](const ObjectRow& row) {
    info = SnapshotInfo{S().Path(), row.name.str(), GIndex(S().DatabaseId(), index_)};
  });
}

Result SnapshotImpl::GetUIDManager(IUIDManager& manager) const {
  // The row is not used. Going through Read ties handing out the manager to the snapshot's row
  // being readable, and the manager then works on the same scope as this object.
  return Read([&](const ObjectRow&) { manager = IUIDManager(scope_); });
}

// ---- Blocks ----

Result SnapshotImpl::AddBlock(MutableContainerT<IBlock>& block, const String& name, bool child,
                              const BitContainerT<EBlockType>& types) {
  if (name.empty()) return InvalidArgument("a block needs a name");
  // Declared outside the lambda so that the index assigned inside the write is still there for
  // Created afterwards.
  Index added;
  Result r = Write([&]() -> Result {
    std::vector<Index> same;
    // The false asks for an exact-case match, so blocks named "Top" and "TOP" can exist side by
    // side in one snapshot.
    Result w = Rows().ByName(index_, eObjBlock, name, false, same);
    if (w && !same.empty()) return Fail(eCategoryModel, eCodeNameExists, "a block named '" + name + "' exists");
    const ObjectRow* self = nullptr;
    ObjectRow row;
    row.name = name;
    // Bit 1 marks a top-level block, and a child block gets 2 instead. ListBlocks tests bit 1 for
    // its top-level list, so the two values must stay in step with that test.
    row.flags = child ? 2 : 1;
    row.types = types.GetBits();
    // Each step runs only while w is good, so a failed name lookup falls through to the return
    // with its own error. The snapshot's row must be read before the insert, which dereferences
    // self.
    if (w) w = Rows().Read(index_, self);
    if (w) w = InsertChild(*self, eObjBlock, true, row);
    // Must follow InsertChild, since the row has no index of its own before it. After a failed
    // insert the value is meaningless, but it is then not used, because the failed result skips
    // Created.
    added = row.index;
    return w;
  });
  return r ? Created<IBlock, BlockImpl>(added, block) : r;
}

Result SnapshotImpl::GetBlock(ContainerT<IBlock const>& block, const Index& index) const {
  return OpenObject<IBlock, BlockImpl>(scope_, index, {eObjBlock}, block);
}

Result SnapshotImpl::FindBlock(ListT<BlockInfo>& found, const String& name,
                               const BitContainerT<ESearchParams>& params) const {
  std::vector<Index> matches;
  Result r = S().BeginRead();
  if (r) r = Rows().ByName(index_, eObjBlock, name, IgnoreCase(params), matches);
  // Results gather in a local list and move to the caller's list only after every read has
  // succeeded. On failure the caller's list keeps its old content; when nothing matches, the call
  // succeeds with an empty list.
  ListT<BlockInfo> list;
  for (size_t i = 0; r && i < matches.size(); ++i) {
    const ObjectRow* row = nullptr;
    r = Rows().Read(matches[i], row);
    if (r) list.Add(BlockInfo{matches[i], row->name.str()});
  }
  if (r) found = std::move(list);
  return r;
}

Result SnapshotImpl::GetIterBlocks(IteratorT<IBlock const>& blocks) const {
  std::vector<Index> list;
  Result r = S().BeginRead();
  if (r) r = Rows().Children(index_, eObjBlock, list);
  // The iterator is given the indexes collected at this moment, so blocks added later are not part
  // of that list.
  if (r) blocks = MakeIterator<IBlock, BlockImpl>(scope_, std::move(list));
  return r;
}

Result SnapshotImpl::ListBlocks(ListT<BlockInfo>& blocks, bool topLevelOnly) const {
  std::vector<Index> indexes;
  Result r = S().BeginRead();
  if (r) r = Rows().Children(index_, eObjBlock, indexes);
  ListT<BlockInfo> list;
  for (size_t i = 0; r && i < indexes.size(); ++i) {
    const ObjectRow* row = nullptr;
    r = Rows().Read(indexes[i], row);
    // With topLevelOnly, a block stored with flags 2 is left out and one with flags 1 is kept.
    // Without it the flags do not matter.
    if (r && (!topLevelOnly || (row->flags & 1) != 0)) list.Add(BlockInfo{indexes[i], row->name.str()});
  }
  if (r) blocks = std::move(list);
  return r;
}

Result SnapshotImpl::GetListBlocks(ListT<BlockInfo>& blocks) const { return ListBlocks(blocks, false); }

Result SnapshotImpl::GetListTopLevelBlocks(ListT<BlockInfo>& blocks) const { return ListBlocks(blocks, true); }

// ---- Groups ----

Result SnapshotImpl::AddGroup(MutableContainerT<IGroup>& group, const String& name, EGroupType type,
                              const Index& owner) {
  // Only an empty name is refused here. Unlike AddBlock, this method does no lookup for an
  // existing group of the same name.
  if (name.empty()) return InvalidArgument("a group needs a name");
  Index added;
  Result r = Write([&]() -> Result {
    const ObjectRow* self = nullptr;
    ObjectRow row;
    row.name = name;
    row.num = type;
    // This reference is what GetListOwnedGroupsForObject later follows, through Referrers, to get
    // from an owner to its groups.
    row.ref = owner;
    Result w = Rows().Read(index_, self);
    // The owner is checked against the snapshot held in the row just read, so this has to come
    // after the read and before the insert.
    if (w) w = CheckOwner(owner, self->snapshot);
    if (w) w = InsertChild(*self, eObjGroup, false, row);
    added = row.index;
    return w;
  });
  return r ? Created<IGroup, GroupImpl>(added, group) : r;
}

Result SnapshotImpl::GetListOwnedGroupsForObject(ListT<GroupInfo>& groups, const Index& owner, EGroupType type) const {
  std::vector<Index> indexes;
  Result r = S().BeginRead();
  if (r) r = Rows().Referrers(owner, eObjGroup, indexes);
  ListT<GroupInfo> list;
  for (size_t i = 0; r && i < indexes.size(); ++i) {
    const ObjectRow* row = nullptr;
    r = Rows().Read(indexes[i], row);
    // Referrers is asked by owner and object type alone, so groups of another snapshot or of
    // another group type are sifted out here. The type must be equal; there is no value that
    // stands for every type.
    if (r && row->snapshot == index_ && row->num == type)
      list.Add(GroupInfo{indexes[i], row->name.str(), EGroupType(row->num), row->ref});
  }
  if (r) groups = std::move(list);
  return r;
}

// ---- Component definitions ----

Result SnapshotImpl::AddCompDefinition(MutableContainerT<IComp>& definition, const String& partition,
                                       const String& name, const String& viewName,
                                       const BitContainerT<ECompType>& types) {
  if (name.empty()) return InvalidArgument("a component definition needs a name");
  Index added;
  Result r = Write([&]() -> Result {
    ListT<CompInfo> same;
    // An empty partition or view name matches everything in this search, so the result can be
    // wider than the definition being added. The loops below therefore compare both exactly. For
    // example, adding "R1" with an empty partition also finds "R1" of partition "lib", which is no
    // duplicate. Should the search fail, the list stays empty and w carries the error past the
    // loops.
    Result w = FindCompDefinition(same, partition, name, viewName, {});
    for (const CompInfo& info : same)
      for (const CompViewInfo& view : info.views)
        if (w && info.partitionName == partition && view.viewName == viewName)
          return Fail(eCategoryModel, eCodeNameExists, "the component definition '" + name + "' exists");
    const ObjectRow* self = nullptr;
    ObjectRow row;
    row.name = name;
    row.partition = partition;
    row.view = viewName;
    row.types = types.GetBits();
    if (w) w = Rows().Read(index_, self);
    if (w) w = InsertChild(*self, eObjCompDef, true, row);
    added = row.index;
    return w;
  });
  return r ? Created<IComp, CompImpl>(added, definition) : r;
}

Result SnapshotImpl::GetCompDefinition(ContainerT<IComp const>& definition, const Index& index) const {
  // Accepts a definition's index and not an instance's, whereas IUIDManager::GetComp takes both.
  return OpenObject<IComp, CompImpl>(scope_, index, {eObjCompDef}, definition);
}

Result SnapshotImpl::FindCompDefinition(ListT<CompInfo>& found, const String& partition, const String& name,
                                        const String& viewName, const BitContainerT<ESearchParams>& params) const {
  const bool fold = IgnoreCase(params);
  std::vector<Index> indexes;
  Result r = S().BeginRead();
  // An empty name means every definition of the snapshot. A given name narrows the candidates by
  // lookup, and partition and view are then filtered row by row in the loop.
  if (r)
    r = name.empty() ? Rows().Children(index_, eObjCompDef, indexes)
                     : Rows().ByName(index_, eObjCompDef, name, fold, indexes);
  ListT<CompInfo> list;
  std::map<std::pair<std::string, std::string>, size_t> entries;  // (partition, name) -> list position
  for (size_t i = 0; r && i < indexes.size(); ++i) {
    const ObjectRow* row = nullptr;
    r = Rows().Read(indexes[i], row);
    // The row pointer is not set after a failed read, so the loop must stop before the filters use
    // it.
    if (!r) break;
    if (!partition.empty() && !SameText(row->partition, partition, fold)) continue;
    if (!viewName.empty() && !SameText(row->view, viewName, fold)) continue;
    // The list size is the position a new entry would take. Rows (lib, R1, a), (lib, R1, b), (lib,
    // C1, a) give: R1 at 0 with view a, then view b added to that same entry, then C1 at 1. The
    // key uses the stored spelling, so a search that ignores case still reports "r1" and "R1" as
    // separate entries.
    auto [it, added] = entries.try_emplace({row->partition.str(), row->name.str()}, list.size());
    if (added) list.Add(CompInfo{row->partition.str(), row->name.str(), {}});
    list[it->second].views.Add(CompViewInfo{row->view.str(), indexes[i]});
  }
  if (r) found = std::move(list);
  return r;
}

Result SnapshotImpl::GetIterComps(IteratorT<IComp const>& definitions, const BitContainerT<ECompType>& filter) const {
  std::vector<Index> list;
  Result r = S().BeginRead();
  if (r) r = Rows().Definitions(index_, FilterMask(filter), list);
  if (r) definitions = MakeIterator<IComp, CompImpl>(scope_, std::move(list));
  return r;
}

// Deletes from the outside in: instances that refer to the definition, then its pins, then the
// definition itself, so that no instance or pin is left pointing at a deleted row. The first
// failure stops the sequence and the definition is then not deleted.
Result SnapshotImpl::RemoveCompDefinition(const Index& definition) {
  return Write([&]() -> Result {
    const ObjectRow* row = nullptr;
    // Confirms that the index names a component definition before anything is removed; the row
    // itself is not needed further.
    Result r = ReadOf(definition, {eObjCompDef}, row);
    std::vector<Index> instances, pins;
    if (r) r = Rows().Referrers(definition, eObjComp, instances);
    for (size_t i = 0; r && i < instances.size(); ++i) r = RemoveInstance(Rows(), instances[i]);
    if (r) r = Rows().Children(definition, eObjCompDefPin, pins);
    for (size_t i = 0; r && i < pins.size(); ++i) r = Rows().Delete(pins[i]);
    return r ? Rows().Delete(definition) : r;
  });
}

// ---- Partitions ----

namespace {

// A partition has no row of its own; it is just a name that definitions share. The object keeps
// the snapshot's index and that name and works out its members anew on each request, so
// definitions added or removed later are taken into account.
class PartitionImpl final : public IPartition {
 public:
  PartitionImpl(ScopePtr scope, Index snapshot, String name)
      : scope_(std::move(scope)), snapshot_(snapshot), name_(std::move(name)) {}

  Result GetIndex(Index& index) const override {
    // With no row behind a partition there is no index to give, so the caller gets a default Index
    // and success.
    index = Index();
    return Result::Success();
  }
  Result GetName(String& name) const override {
    name = name_;
    return Result::Success();
  }
  bool IsValid() const override {
    std::vector<Index> members;
    // A failed read also reports false, so false does not prove that the partition has lost its
    // members.
    return Members(members) && !members.empty();
  }
  Result GetCompDefinition(ContainerT<IComp const>& definition, const Index& index) const override {
    const ObjectRow* row = nullptr;
    Result r = scope_->GetSession().BeginRead();
    if (r) r = ReadInScope(*scope_, index, {eObjCompDef}, row);
    // The definition may exist and still be refused when its partition differs. The comparison is
    // exact, including case.
    if (r && row->partition != name_)
      return Fail(eCategoryModel, eCodeNoObject, "the definition is not of the partition '" + name_ + "'");
    if (r) definition = ContainerT<IComp const>(std::make_shared<CompImpl>(scope_, index, false));
    return r;
  }
  Result GetIterComps(IteratorT<IComp const>& definitions) const override {
    std::vector<Index> members;
    Result r = Members(members);
    if (r) definitions = MakeIterator<IComp, CompImpl>(scope_, std::move(members));
    return r;
  }

 private:
  // Appends the matching definitions without clearing the vector, so callers pass an empty one.
  // After a failure it can hold part of the members, which is why callers test the result before
  // using it.
  Result Members(std::vector<Index>& members) const {
    RowStore& rows = scope_->GetSession().Rows();
    std::vector<Index> all;
    Result r = scope_->GetSession().BeginRead();
    if (r) r = rows.Children(snapshot_, eObjCompDef, all);
    for (size_t i = 0; r && i < all.size(); ++i) {
      const ObjectRow* row = nullptr;
      r = rows.Read(all[i], row);
      if (r && row->partition == name_) members.push_back(all[i]);
    }
    return r;
  }

  ScopePtr scope_;
  Index snapshot_;
  String name_;
};

}  // namespace

Result SnapshotImpl::GetPartition(ContainerT<IPartition const>& partition, const String& name) const {
  auto found = std::make_shared<PartitionImpl>(scope_, index_, name);
  IteratorT<IComp const> members;
  // Counting the members is the existence test: a name that no definition carries yields
  // eCodeNotFound rather than an empty partition. An empty name is not a wildcard here, as it is
  // in FindCompDefinition; it selects definitions whose partition is empty.
  Result r = found->GetIterComps(members);
  if (r && members.GetCount() == 0) return Fail(eCategoryModel, eCodeNotFound, "no partition '" + name + "'");
  if (r) partition = ContainerT<IPartition const>(std::move(found));
  return r;
}

Result SnapshotImpl::GetListPartitions(ListT<String>& names) const {
  std::vector<Index> all;
  Result r = S().BeginRead();
  if (r) r = Rows().Children(index_, eObjCompDef, all);
  ListT<String> list;
  std::set<String> seen;
  for (size_t i = 0; r && i < all.size(); ++i) {
    const ObjectRow* row = nullptr;
    r = Rows().Read(all[i], row);
    // The insert reports true just for the first sight of a name, so each partition is listed
    // once, in the order its first definition turns up and not in the set's sorted order.
    if (r && seen.insert(row->partition.str()).second) list.Add(row->partition.str());
  }
  if (r) names = std::move(list);
  return r;
}

// ---- What the file's content went through ----

Result SnapshotImpl::GetContentVersion(int64_t& version) const { return S().ContentVersion(version); }
Result SnapshotImpl::GetMark(const String& name, int64_t& value) const { return S().Mark(name, value); }
Result SnapshotImpl::SetMark(const String& name, int64_t value) { return S().SetMark(name, value); }

// ---- Transactions ----

Result SnapshotImpl::BeginTransaction() const { return S().Begin(true); }
Result SnapshotImpl::BeginWholeTransaction() const { return S().Begin(false); }
Result SnapshotImpl::CommitTransaction() const { return S().Commit(); }
Result SnapshotImpl::RollbackTransaction() const { return S().Rollback(); }
// Transaction state belongs to the session and not to this snapshot object, so the answer also
// reflects a transaction begun through another object of the same session.
bool SnapshotImpl::IsTransactionActive() const { return S().InTransaction(); }
bool SnapshotImpl::IsTransactionChanged() const { return S().ChangedInTransaction(); }
bool SnapshotImpl::IsTransactionEnded() const { return S().TransactionEnded(); }

Result SnapshotImpl::AddEventObserver(EventObserver* observer) const {
  if (observer == nullptr) return InvalidArgument("no observer");
  const ObjectRow* row = nullptr;
  // The row serves only as proof that the snapshot can be read; an observer is not registered if
  // that fails.
  Result r = Load(row);
  if (r) S().Events().Add(index_, observer);
  return r;
}

Result SnapshotImpl::RemoveEventObserver(EventObserver* observer) const {
  // Checks just that the session is open and does not load the row, so an observer can still be
  // taken off when the snapshot's row is no longer readable.
  if (!S().IsOpen()) return Session::Closed();
  // Registration is keyed by snapshot and observer together, so removal must go through the same
  // snapshot that the observer was added to.
  if (!S().Events().Remove(index_, observer))
    return Fail(eCategoryModel, eCodeNotFound, "the observer is not registered on this snapshot");
  return Result::Success();
}

Result SnapshotImpl::GetMultiLocker(IMultiLocker& locker) const {
  const ObjectRow* row = nullptr;
  // Loaded only as a check; the locker itself is built from the scope and does not depend on the
  // row.
  Result r = Load(row);
  if (r) locker = IMultiLocker(scope_);
  return r;
}

Result SnapshotImpl::GetReleaseBatch(LockReleaseBatch& batch) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  if (r) batch = LockReleaseBatch(scope_);
  return r;
}

}  // namespace Pellan::detail

// ---- The unique-id manager ----

namespace Pellan {

Result IUIDManager::GetBlock(ContainerT<IBlock const>& block, const Index& index) const {
  return detail::OpenObject<IBlock, detail::BlockImpl>(scope_, index, {eObjBlock}, block);
}
Result IUIDManager::GetGroup(ContainerT<IGroup const>& group, const Index& index) const {
  return detail::OpenObject<IGroup, detail::GroupImpl>(scope_, index, {eObjGroup}, group);
}
Result IUIDManager::GetComp(ContainerT<IComp const>& comp, const Index& index) const {
  // The type inside the index picks the implementation class: occurrences get OccCompImpl, while
  // instances and definitions share CompImpl. An index of another type, such as eObjNet, reaches
  // the second call, whose list of accepted types does not contain it.
  if (index.GetType() == eObjOccComp)
    return detail::OpenObject<IComp, detail::OccCompImpl>(scope_, index, {eObjOccComp}, comp);
  return detail::OpenObject<IComp, detail::CompImpl>(scope_, index, {eObjComp, eObjCompDef}, comp);
}
Result IUIDManager::GetPin(ContainerT<IPin const>& pin, const Index& index) const {
  // Same split as in GetComp: occurrence pins have their own class, and pins of instances and of
  // definitions share PinImpl.
  if (index.GetType() == eObjOccPin)
    return detail::OpenObject<IPin, detail::OccPinImpl>(scope_, index, {eObjOccPin}, pin);
  return detail::OpenObject<IPin, detail::PinImpl>(scope_, index, {eObjPin, eObjCompDefPin}, pin);
}
Result IUIDManager::GetNet(ContainerT<INet const>& net, const Index& index) const {
  return detail::OpenObject<INet, detail::NetImpl>(scope_, index, {eObjNet}, net);
}
Result IUIDManager::GetBus(ContainerT<IBus const>& bus, const Index& index) const {
  return detail::OpenObject<IBus, detail::BusImpl>(scope_, index, {eObjBus}, bus);
}

}  // namespace Pellan
