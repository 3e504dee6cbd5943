// Implementations of the database interfaces over a session's rows. An object
// is a small proxy: the scope (session and snapshot), its Index, and whether
// it holds a lock acquisition (locked objects are the writable ones). Every
// call reads the rows afresh through the session's caches.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/pellan_snapshot.h"
#include "platform/db/session.h"

namespace Pellan::detail {

// What every object of one snapshot shares.
class Scope {
 public:
  Scope(std::shared_ptr<Session> session, Index snapshot) noexcept
      : session_(std::move(session)), snapshot_(snapshot) {}

  Session& GetSession() const noexcept { return *session_; }
  Index GetSnapshot() const noexcept { return snapshot_; }

 private:
  std::shared_ptr<Session> session_;
  Index snapshot_;
};
using ScopePtr = std::shared_ptr<const Scope>;

Result Fail(int32_t category, int32_t code, std::string description);
Result WrongKind(const char* description);
Result InvalidArgument(const char* description);
// The add-event kind of an object type.
int32_t AddKind(EObjectType type);

// The row of an object of the scope's snapshot and of one of the kinds
// (eCodeNoObject otherwise).
Result ReadInScope(const Scope& scope, const Index& index, std::initializer_list<EObjectType> kinds,
                   const ObjectRow*& row);

// A read-only handle of the object of an Index (a whole read call).
template <class Iface, class Impl>
Result OpenObject(const ScopePtr& scope, const Index& index, std::initializer_list<EObjectType> kinds,
                  ContainerT<Iface const>& out) {
  if (!scope) return Result::Failure(eCategoryModel, eCodeEmptyHandle, "no snapshot to open objects of");
  const ObjectRow* row = nullptr;
  Result r = scope->GetSession().BeginRead();
  if (r) r = ReadInScope(*scope, index, kinds, row);
  if (r) out = ContainerT<Iface const>(std::make_shared<Impl>(scope, index, false));
  return r;
}

// State and helpers shared by every object implementation.
class ObjectCore {
 public:
  ObjectCore(ScopePtr scope, Index index, bool locked) noexcept
      : scope_(std::move(scope)), index_(index), locked_(locked) {}
  ObjectCore(const ObjectCore&) = delete;
  ObjectCore& operator=(const ObjectCore&) = delete;
  ~ObjectCore();  // gives a held lock acquisition up

 public:
  Session& S() const noexcept { return scope_->GetSession(); }
  RowStore& Rows() const noexcept { return S().Rows(); }
  // Starts a read call and gives this object's row.
  Result Load(const ObjectRow*& row) const;
  // Starts a read call and hands this object's row to `read`.
  template <class F>
  Result Read(F&& read) const {
    const ObjectRow* row = nullptr;
    Result r = Load(row);
    if (r) read(*row);
    return r;
  }
  Result ReadOf(const Index& index, std::initializer_list<EObjectType> kinds, const ObjectRow*& row) const {
    return ReadInScope(*scope_, index, kinds, row);
  }
  // Like Read, with the definition's row too: the row's ref row, or this
  // object's own row when it is a definition (or a definition pin).
  template <class F>
  Result ReadWithDefinition(bool isDefinition, F&& read) const {
    const ObjectRow* row = nullptr;
    const ObjectRow* definition = nullptr;
    Result r = Load(row);
    if (r && isDefinition) definition = row;
    if (r && !isDefinition) r = Rows().Read(row->ref, definition);
    if (r) read(*row, *definition);
    return r;
  }
  bool Live() const;
  // Inside a write: gives `row` a new Index of the kind from the parent's
  // container and inserts it below the parent, in the parent's container or,
  // with ownContainer, in a new one of its own.
  Result InsertChild(const ObjectRow& parent, EObjectType kind, bool ownContainer, ObjectRow& row) const;
  // Whether a group of the snapshot may be owned by `owner` (the empty Index,
  // or an object of that snapshot).
  Result CheckOwner(const Index& owner, const Index& snapshot) const;
  // Takes a lock acquisition for a locked copy of this object.
  Result AcquireForCopy(uint64_t& ticket) const;
  Result GiveUpLock();
  Result GetLockState(bool& locked, LockInfo& info) const;
  // Inside a write: updates this object's row with its change events.
  Result WriteChanged(const ObjectRow& before, const ObjectRow& after) const;
  // A mutating call (as Write) announced to the snapshot's observers: the
  // before-event may cancel it, the after-event follows a success.
  template <class B, class F, class A>
  Result Notified(B&& before, F&& body, A&& after) const {
    return Write([&]() -> Result {
      EventHub& events = S().Events();
      Result r = events.Before(scope_->GetSnapshot(), before);
      if (r) r = body();
      if (r) events.After(scope_->GetSnapshot(), after);
      return r;
    });
  }

  // Runs a mutating call: the object must be locked; the call is atomic.
  template <class F>
  Result Write(F&& body) const {
    if (!locked_) return Fail(eCategoryLock, eCodeNotLocked, "the object is not locked for writing");
    Session::WriteScope scope(S());
    if (!scope.Opened()) return scope.Opened();
    return scope.Finish(body());
  }
  // Runs a mutating call that needs no lock: making on first request what a
  // read asks for (occurrences, paths, flat nets). Atomic like Write.
  template <class F>
  Result WriteUnlocked(F&& body) const {
    Session::WriteScope scope(S());
    if (!scope.Opened()) return scope.Opened();
    return scope.Finish(body());
  }
  // Writes a changed copy of this object's row; `change` may refuse the
  // change by answering a failed result.
  template <class F>
  Result Change(F&& change) const {
    return Write([&]() -> Result {
      const ObjectRow* row = nullptr;
      Result r = Rows().Read(index_, row);
      if (!r) return r;
      const ObjectRow before = *row;
      ObjectRow copy = *row;
      if constexpr (std::is_void_v<std::invoke_result_t<F, ObjectRow&>>)
        change(copy);
      else
        r = change(copy);
      return r ? WriteChanged(before, copy) : r;
    });
  }

  template <class T>
  std::shared_ptr<T> Make(const Index& index, bool locked = false) const {
    return std::make_shared<T>(scope_, index, locked);
  }
  // A locked handle of a new object (its lock taken for the caller).
  template <class I, class T>
  Result Created(const Index& index, MutableContainerT<I>& out) const {
    uint64_t ticket = 0;
    Result r = S().AcquireLock(index, ticket);
    if (r) S().Events().Lock(scope_->GetSnapshot(), index, S().Owner(), true);
    if (r) out = MutableContainerT<I>(MakeLocked<T>(index, ticket));
    return r;
  }
  // A writable object holding the lock acquisition of the ticket.
  template <class T>
  std::shared_ptr<T> MakeLocked(const Index& index, uint64_t ticket) const {
    std::shared_ptr<T> object = Make<T>(index, true);
    object->ticket_ = ticket;
    return object;
  }

  // ---- Attributes ----
  // Whole calls on attributes. With `inherits` (instances and their pins) the
  // list begins with the level-1 entries of the row's ref (the definition),
  // level 1 is read there, and level-1 entries are not the object's own.
  Result GetAttributeList(ListAttribute& out, bool inherits) const;
  Result SetAttributeList(const ListAttribute& list, bool inherits) const;
  // By name and level.
  Result GetLevelAttribute(const std::string& name, std::string& value, EAttributeType type, bool inherits) const;
  Result SetLevelAttribute(const std::string& name, const std::string& value, EAttributeType type, bool inherits) const;
  Result RemoveLevelAttribute(const std::string& name, EAttributeType type) const;
  Result RemoveLevel(EAttributeType type) const;
  // By name alone (blocks, groups, buses): the first entry of the name is
  // read and changed; a new one gets the level given. A change kind other
  // than 0 is also announced as a change of the object, around the
  // attribute's own events.
  Result GetNamedAttribute(const std::string& name, std::string& value) const;
  Result SetNamedAttribute(const std::string& name, const std::string& value, EAttributeType added,
                           int32_t changeKind = 0) const;
  Result RemoveNamedAttribute(const std::string& name) const;

  ScopePtr scope_;
  Index index_;
  bool locked_;
  uint64_t ticket_ = 0;  // the session's acquisition a locked object holds
};

// The IObject part of every implementation.
template <class Iface, class Self>
class ObjectImpl : public Iface, public ObjectCore {
 public:
  ObjectImpl(ScopePtr scope, Index index, bool locked) noexcept : ObjectCore(std::move(scope), index, locked) {}

  Result GetIndex(Index& index) const override {
    index = index_;
    return Result::Success();
  }
  bool IsValid() const override { return Live(); }
  Result LockObject(std::shared_ptr<IObject>& locked) const override {
    uint64_t ticket = 0;
    Result r = AcquireForCopy(ticket);
    if (r) locked = MakeLocked<Self>(index_, ticket);
    return r;
  }
  Result UnLockObject() override { return GiveUpLock(); }
  Result IsLocked(bool& locked, LockInfo& info) const override { return GetLockState(locked, info); }
};

// Makes the entries of a listing into objects on demand.
template <class Iface, class Impl>
class IndexSource final : public IteratorSourceT<Iface> {
 public:
  IndexSource(ScopePtr scope, std::vector<Index> indexes) noexcept
      : scope_(std::move(scope)), indexes_(std::move(indexes)) {}
  size_t Count() const override { return indexes_.size(); }
  std::shared_ptr<const Iface> At(size_t i) const override {
    if (i >= indexes_.size() || indexes_[i].IsEmpty()) return nullptr;
    return std::make_shared<Impl>(scope_, indexes_[i], false);
  }

 private:
  ScopePtr scope_;
  std::vector<Index> indexes_;
};

template <class Iface, class Impl>
IteratorT<Iface const> MakeIterator(const ScopePtr& scope, std::vector<Index> indexes) {
  return IteratorT<Iface const>(std::make_shared<IndexSource<Iface, Impl>>(scope, std::move(indexes)));
}

class SnapshotImpl final : public ObjectImpl<ISnapshot, SnapshotImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetInfo(SnapshotInfo& info) const override;
  Result GetUIDManager(IUIDManager& manager) const override;
  Result AddBlock(MutableContainerT<IBlock>& block, const String& name, bool child,
                  const BitContainerT<EBlockType>& types = {}) override;
  Result GetBlock(ContainerT<IBlock const>& block, const Index& index) const override;
  Result FindBlock(ListT<BlockInfo>& found, const String& name,
                   const BitContainerT<ESearchParams>& params) const override;
  Result GetIterBlocks(IteratorT<IBlock const>& blocks) const override;
  Result GetListBlocks(ListT<BlockInfo>& blocks) const override;
  Result GetListTopLevelBlocks(ListT<BlockInfo>& blocks) const override;
  Result AddGroup(MutableContainerT<IGroup>& group, const String& name, EGroupType type,
                  const Index& owner = Index()) override;
  Result GetListOwnedGroupsForObject(ListT<GroupInfo>& groups, const Index& owner, EGroupType type) const override;
  Result AddCompDefinition(MutableContainerT<IComp>& definition, const String& partition, const String& name,
                           const String& viewName, const BitContainerT<ECompType>& types) override;
  Result GetCompDefinition(ContainerT<IComp const>& definition, const Index& index) const override;
  Result FindCompDefinition(ListT<CompInfo>& found, const String& partition, const String& name, const String& viewName,
                            const BitContainerT<ESearchParams>& params) const override;
  Result GetIterComps(IteratorT<IComp const>& definitions, const BitContainerT<ECompType>& filter) const override;
  Result RemoveCompDefinition(const Index& definition) override;
  Result GetPartition(ContainerT<IPartition const>& partition, const String& name) const override;
  Result GetListPartitions(ListT<String>& names) const override;
  Result AddDefaultConfig(MutableContainerT<IConfig>& config, const String& blockName) override;
  Result GetDefaultConfig(ContainerT<IConfig const>& config, const String& blockName) const override;
  Result GetListGlobalNetsAliases(ListT<ListT<String>>& aliases) const override;
  Result SetListGlobalNetsAliases(const ListT<ListT<String>>& aliases) override;
  Result IsListGlobalNetsAliasesEqual(const ListT<ListT<String>>& aliases, bool& equal) const override;
  Result GetContentVersion(int64_t& version) const override;
  Result GetMark(const String& name, int64_t& value) const override;
  Result SetMark(const String& name, int64_t value) override;
  Result BeginTransaction() const override;
  Result BeginWholeTransaction() const override;
  Result CommitTransaction() const override;
  Result RollbackTransaction() const override;
  bool IsTransactionActive() const override;
  bool IsTransactionChanged() const override;
  bool IsTransactionEnded() const override;
  Result AddEventObserver(EventObserver* observer) const override;
  Result RemoveEventObserver(EventObserver* observer) const override;
  Result GetMultiLocker(IMultiLocker& locker) const override;
  Result GetReleaseBatch(LockReleaseBatch& batch) const override;

 private:
  Result ListBlocks(ListT<BlockInfo>& blocks, bool topLevelOnly) const;
};

class BlockImpl final : public ObjectImpl<IBlock, BlockImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetType(BitContainerT<EBlockType>& types) const override;
  Result SetType(const BitContainerT<EBlockType>& types) override;
  Result IsTopLevel(bool& top) const override;
  Result SetAsTopLevel(bool top) override;
  Result SetName(const String& name) override;
  Result GetParentSnapshot(ContainerT<ISnapshot const>& snapshot) const override;
  Result GetAttribute(const String& name, String& value) const override;
  Result SetAttribute(const String& name, const String& value) override;
  Result GetAttributes(ListAttribute& attributes) const override;
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name) override;
  Result GetIterComps(IteratorT<IComp const>& comps, const BitContainerT<ECompType>& filter) const override;
  Result GetIterNets(IteratorT<INet const>& nets) const override;
  Result GetIterBuses(IteratorT<IBus const>& buses) const override;
  Result FindComp(ListT<CompInfo>& found, const String& name,
                  const BitContainerT<ESearchParams>& params) const override;
  Result GetListOwnedGroups(ListT<GroupInfo>& groups, EGroupType type) const override;
  Result AddComp(MutableContainerT<IComp>& comp, const ContainerT<IComp const>& definition,
                 const String& label) override;
  Result RemoveComp(const Index& comp) override;
  Result AddNet(MutableContainerT<INet>& net, const String& label, const BitContainerT<ENetType>& types) override;
  Result RemoveNet(const Index& net) override;
  Result AddBus(MutableContainerT<IBus>& bus, const String& label) override;
  Result RemoveBus(const Index& bus) override;

 private:
  Result AddChild(EObjectType kind, const String& label, uint64_t types, Index& added) const;
  Result RemoveChild(EObjectType kind, const Index& child) const;
};

class GroupImpl final : public ObjectImpl<IGroup, GroupImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetAttribute(const std::string& name, std::string& value) const override;
  Result SetAttribute(const std::string& name, const std::string& value) override;
  Result SetOrderAttribute(const std::string& name, const std::string& value) override;
  Result GetAttributes(ListAttribute& attributes) const override;
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name) override;
  Result SetName(const String& name) override;
  Result GetType(EGroupType& type) const override;
  Result GetOwner(Index& owner) const override;
  Result SetOwner(const Index& owner) override;
  Result GetListObjects(ListT<Index>& objects) const override;
  Result IsObjectContained(const Index& object, bool& contained) const override;
};

class CompImpl final : public ObjectImpl<IComp, CompImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetType(BitContainerT<ECompType>& types) const override;
  Result SetType(const BitContainerT<ECompType>& types) override;
  Result GetLabel(String& label) const override;
  Result SetLabel(const String& label) override;
  Result SetName(const String& name) override;
  Result GetViewName(String& view) const override;
  Result SetViewName(const String& view) override;
  Result GetPartitionName(std::string& name) const override;
  Result GetDefinitionIndex(Index& definition) const override;
  Result GetParentBlock(ContainerT<IBlock const>& block) const override;
  Result GetListInstances(ListT<Index>& instances) const override;
  Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const override;
  Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type) override;
  Result GetAttributes(ListAttribute& attributes) const override;
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name, EAttributeType type) override;
  Result RemoveAttributes(EAttributeType type) override;
  Result GetIterPins(IteratorT<IPin const>& pins) const override;
  Result GetPin(ContainerT<IPin const>& pin, const Index& index) const override;
  Result AddPin(MutableContainerT<IPin>& pin, const String& name, const BitContainerT<EPinType>& types) override;
  Result RemovePin(const Index& pin) override;
  Result GetChildBlock(ContainerT<IBlock const>& block) const override;
  Result SetChildBlock(const ContainerT<IBlock const>& block) override;
  Result DetachChildBlock() override;
  Result GetInstanceForwardPCBFlag(EForwardPCBFlag& flag) const override;
  Result SetInstanceForwardPCBFlag(EForwardPCBFlag flag) override;
  Result GetArray(ListT<String>& members) const override;
  Result SetArray(const ListT<String>& members) override;

 private:
  bool IsDefinition() const noexcept { return index_.GetType() == eObjCompDef; }
  Result CheckDefinitionName(const ObjectRow& changed) const;
};

class PinImpl final : public ObjectImpl<IPin, PinImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetType(BitContainerT<EPinType>& types) const override;
  Result SetType(const BitContainerT<EPinType>& types) override;
  Result SetName(const String& name) override;
  Result GetDefinitionIndex(Index& definition) const override;
  Result GetParent(ContainerT<IComp const>& comp) const override;
  Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const override;
  Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type) override;
  Result GetAttributes(ListAttribute& attributes) const override;
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name, EAttributeType type) override;
  Result RemoveAttributes(EAttributeType type) override;
  Result GetArrayConnectionCapacity(int32_t& capacity) const override;
  Result SetArrayConnectionCapacity(int32_t capacity) override;
  Result Connect(const ContainerT<INet const>& net, int32_t position) override;
  Result Disconnect(const ContainerT<INet const>& net) override;
  Result GetIterNetsConnected(IteratorT<INet const>& nets) const override;

 private:
  bool IsDefinitionPin() const noexcept { return index_.GetType() == eObjCompDefPin; }
};

class NetImpl final : public ObjectImpl<INet, NetImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetType(BitContainerT<ENetType>& types) const override;
  Result GetLabel(String& label) const override;
  Result SetLabel(const String& label) override;
  Result IsGlobal(bool& global) const override;
  Result SetGlobal(bool global) override;
  Result GetParentBlock(ContainerT<IBlock const>& block) const override;
  Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const override;
  Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type) override;
  Result GetAttributes(ListAttribute& attributes) const override;
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name, EAttributeType type) override;
  Result GetIterBusesConnected(IteratorT<IBus const>& buses) const override;
  Result GetIterPinsConnected(IteratorT<IPin const>& pins) const override;
  Result ConnectPins(const ListT<Index>& pins) override;
  Result GetFlatNetInPath(ContainerT<IFlatNet const>& flat, const Index& path) const override;
};

class BusImpl final : public ObjectImpl<IBus, BusImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetLabel(String& label) const override;
  Result SetLabel(const String& label) override;
  Result GetParentBlock(ContainerT<IBlock const>& block) const override;
  Result GetAttribute(const std::string& name, std::string& value) const override;
  Result SetAttribute(const std::string& name, const std::string& value) override;
  Result GetAttributes(ListAttribute& attributes) const override;
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name) override;
  Result GetIterNetsConnected(IteratorT<INet const>& nets) const override;
  Result ReplaceNets(const ListT<ContainerT<INet const>>& nets) override;
  Result GetListGroups(ListT<GroupInfo>& groups, EGroupType type) const override;
};

// Removes an instance with its pins (and their attributes); inside a write.
Result RemoveInstance(RowStore& rows, const Index& instance);

}  // namespace Pellan::detail
