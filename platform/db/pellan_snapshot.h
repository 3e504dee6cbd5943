// A snapshot of the design database (one version of a design: its blocks,
// sheet groups and component definitions) and its unique-id manager, which
// opens any object of the snapshot by Index.
#pragma once

#include <memory>

#include "platform/db/pellan_events.h"
#include "platform/db/pellan_locks.h"
#include "platform/db/pellan_objects.h"
#include "platform/db/pellan_path.h"
#include "platform/db/pellan_views.h"
#include "runtime/export.h"

namespace Pellan {

namespace detail {
class Scope;
}

// Opens objects of one snapshot by Index. An Index naming no live object of
// the kind asked for, or an object of another snapshot, answers eCodeNoObject.
// A default-constructed manager belongs to no snapshot and opens nothing.
class LINTARA_API IUIDManager {
 public:
  IUIDManager() noexcept = default;
  explicit IUIDManager(std::shared_ptr<const detail::Scope> scope) noexcept : scope_(std::move(scope)) {}

  Result GetBlock(ContainerT<IBlock const>& block, const Index& index) const;
  Result GetGroup(ContainerT<IGroup const>& group, const Index& index) const;
  // Definitions and instances.
  Result GetComp(ContainerT<IComp const>& comp, const Index& index) const;
  // Definition pins and instance pins.
  Result GetPin(ContainerT<IPin const>& pin, const Index& index) const;
  Result GetNet(ContainerT<INet const>& net, const Index& index) const;
  Result GetBus(ContainerT<IBus const>& bus, const Index& index) const;
  // Views and what they hold.
  Result GetQrlNet(ContainerT<INetQrl const>& net, const Index& index) const;
  Result GetQrlBlockView(ContainerT<IBlockViewQrl const>& view, const Index& index) const;
  Result GetQrlCompView(ContainerT<ICompViewQrl const>& view, const Index& index) const;
  Result GetQrlLine(ContainerT<ILineQrl const>& line, const Index& index) const;
  Result GetQrlRect(ContainerT<IRectQrl const>& rectangle, const Index& index) const;
  Result GetQrlCircle(ContainerT<ICircleQrl const>& circle, const Index& index) const;
  Result GetQrlArc(ContainerT<IArcQrl const>& arc, const Index& index) const;
  Result GetQrlText(ContainerT<ITextQrl const>& text, const Index& index) const;
  // Configurations, paths, flat nets; GetComp and GetPin open occurrences too.
  Result GetConfig(ContainerT<IConfig const>& config, const Index& index) const;
  Result GetPath(ContainerT<IPath const>& path, const Index& index) const;
  Result GetFlatNet(ContainerT<IFlatNet const>& flat, const Index& index) const;

 private:
  std::shared_ptr<const detail::Scope> scope_;
};

// The component definitions of one partition (library) name. A partition is
// no stored object: its Index is empty, its name the partition text, and it
// is valid while a definition of the snapshot has that partition.
class LINTARA_API IPartition : public IObject {
 public:
  // The definition of the Index when it is of this partition (eCodeNoObject
  // otherwise).
  virtual Result GetCompDefinition(ContainerT<IComp const>& definition, const Index& index) const;
  // Its definitions in creation order.
  virtual Result GetIterComps(IteratorT<IComp const>& definitions) const;
};

class LINTARA_API ISnapshot : public IObject {
 public:
  virtual Result GetInfo(SnapshotInfo& info) const;
  virtual Result GetUIDManager(IUIDManager& manager) const;

  // ---- Blocks ----
  // A new block, top-level unless created as a child, of the types given.
  // Refuses an empty name and one another block of the snapshot has.
  virtual Result AddBlock(MutableContainerT<IBlock>& block, const String& name, bool child,
                          const BitContainerT<EBlockType>& types = {});
  virtual Result GetBlock(ContainerT<IBlock const>& block, const Index& index) const;
  virtual Result FindBlock(ListT<BlockInfo>& found, const String& name,
                           const BitContainerT<ESearchParams>& params) const;
  virtual Result GetIterBlocks(IteratorT<IBlock const>& blocks) const;
  virtual Result GetListBlocks(ListT<BlockInfo>& blocks) const;
  virtual Result GetListTopLevelBlocks(ListT<BlockInfo>& blocks) const;

  // ---- Groups ----
  // A new group, owned by `owner` when it is not empty (as SetOwner).
  virtual Result AddGroup(MutableContainerT<IGroup>& group, const String& name, EGroupType type,
                          const Index& owner = Index());
  virtual Result GetListOwnedGroupsForObject(ListT<GroupInfo>& groups, const Index& owner, EGroupType type) const;

  // ---- Component definitions ----
  // Refuses an empty name and a (partition, name, view) another definition has.
  virtual Result AddCompDefinition(MutableContainerT<IComp>& definition, const String& partition, const String& name,
                                   const String& viewName, const BitContainerT<ECompType>& types);
  virtual Result GetCompDefinition(ContainerT<IComp const>& definition, const Index& index) const;
  // Definitions by partition, name and view name (an empty text matches any),
  // one entry per (partition, name) with a view entry per definition.
  virtual Result FindCompDefinition(ListT<CompInfo>& found, const String& partition, const String& name,
                                    const String& viewName, const BitContainerT<ESearchParams>& params) const;
  virtual Result GetIterComps(IteratorT<IComp const>& definitions, const BitContainerT<ECompType>& filter) const;
  // Removes the definition with its pins, attributes and instances.
  virtual Result RemoveCompDefinition(const Index& definition);
  // The partition of a name (byte-wise; eCodeNotFound when no definition has
  // it), and the partition names in the order of their first definition.
  virtual Result GetPartition(ContainerT<IPartition const>& partition, const String& name) const;
  virtual Result GetListPartitions(ListT<String>& names) const;

  // ---- Configurations ----
  // The default configuration of the block of that name (byte-wise); one per
  // block, eCodeNameExists for a second.
  virtual Result AddDefaultConfig(MutableContainerT<IConfig>& config, const String& blockName);
  virtual Result GetDefaultConfig(ContainerT<IConfig const>& config, const String& blockName) const;

  // ---- Global net aliases: groups of names of one global net ----
  virtual Result GetListGlobalNetsAliases(ListT<ListT<String>>& aliases) const;
  virtual Result SetListGlobalNetsAliases(const ListT<ListT<String>>& aliases);
  virtual Result IsListGlobalNetsAliasesEqual(const ListT<ListT<String>>& aliases, bool& equal) const;

  // ---- What the file's content went through ----
  // A number that grows by one with every committed write transaction that
  // changed the file, made by any client of it (0 for a file never changed
  // so): two equal readings mean nothing changed in between.
  virtual Result GetContentVersion(int64_t& version) const;
  // A named number a client keeps in the file (-1 when none was set).
  virtual Result GetMark(const String& name, int64_t& value) const;
  virtual Result SetMark(const String& name, int64_t value);

  // ---- Transactions (one per database file and process, shared by every
  // client and snapshot) ----
  // BEGIN IMMEDIATE; eCodeTransactionActive when one is active. A call that
  // fails inside the transaction is undone alone and the transaction goes on.
  virtual Result BeginTransaction() const;
  // A transaction kept or dropped whole: a call that fails after writing is
  // not undone alone but fails the transaction (every later write and the
  // commit answer category 3 eCodeTransactionFailed until it is rolled
  // back). Calls run without a savepoint each, which makes many small
  // writes faster.
  virtual Result BeginWholeTransaction() const;
  virtual Result CommitTransaction() const;
  virtual Result RollbackTransaction() const;
  virtual bool IsTransactionActive() const;
  // Whether the active transaction has written to the file what it keeps
  // (its commit then counts a new content version): rows a part or a failed
  // call undid do not count; false outside one. An object lock given up
  // while a transaction is active stays held for other clients until the
  // transaction commits or rolls back, unless the part that first took it
  // is undone (TransactionPart).
  virtual bool IsTransactionChanged() const;
  // Whether an error (a full disk, an I/O error, no memory) made SQLite end
  // the active transaction: only its rollback is left.
  virtual bool IsTransactionEnded() const;

  // ---- Events and multi-locks ----
  // Registers an observer of this snapshot's changes (made through any client
  // of this process); the caller keeps it alive until it is removed.
  virtual Result AddEventObserver(EventObserver* observer) const;
  // eCodeNotFound when the observer is not registered on this snapshot.
  virtual Result RemoveEventObserver(EventObserver* observer) const;
  virtual Result GetMultiLocker(IMultiLocker& locker) const;
  virtual Result GetReleaseBatch(LockReleaseBatch& batch) const;
};

}  // namespace Pellan
