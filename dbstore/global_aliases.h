// The snapshot's list of global net aliases: for every global net known
// under several names ("|" lists in its labels), the group of those names.
// GlobalNetAliasUpdater keeps the list current: while a store's first job
// list runs it notes the nets the jobs touch, and at the end of that list it
// recomputes their groups and writes the list when it changed. One updater
// per snapshot of a design file, shared by the snapshot's sheet update queues
// (use counts).
// Also the reader of a bus's "___SignalAliasing" attribute.
#pragma once

#include <list>
#include <map>
#include <set>
#include <string>

#include "model/buses/bus_signals.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

class BlockCache;
class CachedBlock;
class ObjectHolder;

class LINTARA_API GlobalNetAliasUpdater : public ::Pellan::EventObserver {
 public:
  // ---- The per-snapshot registry ----
  // The snapshot's updater, made (and its aliases loaded) on the first
  // acquisition; failures thrown, and an updater that could not be built is
  // never entered.
  static GlobalNetAliasUpdater* Acquire(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  // One use less; the last one deletes the updater. Never throws.
  static void Release(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot) noexcept;
  // The registered updater of the snapshot, or null (no use taken).
  static GlobalNetAliasUpdater* Find(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);

  // Takes a use of the snapshot's object holder and block cache, attaches a
  // sub-client of its own, observes the snapshot through it and loads the
  // aliases. Failures thrown, with everything taken given back.
  explicit GlobalNetAliasUpdater(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  ~GlobalNetAliasUpdater() override;
  GlobalNetAliasUpdater(const GlobalNetAliasUpdater&) = delete;
  GlobalNetAliasUpdater& operator=(const GlobalNetAliasUpdater&) = delete;

  // ---- Around a store's first job list ----
  // One activation more (stores nest); the first after a rollback reloads
  // the aliases first, its failure thrown.
  void Activate();
  // Recomputes the touched nets' groups, writes the list when it differs
  // from the stored one (a snapshot another client has locked keeps its
  // list) and ends one activation. Recompute, compare and write failures
  // are thrown, the activation then still held. A flush keeps none of the
  // blocks it looked at cached.
  void FlushAliases();
  // Ends one activation without flushing (a store that failed); the touched
  // nets wait for the next flush.
  void Deactivate() noexcept;

  // ---- Getters (for checks) ----
  bool IsActive() const noexcept { return active_ > 0; }
  int GetActiveDepth() const noexcept { return active_; }
  const std::map<::Pellan::Index, std::set<std::string>>& GetAliasMap() const noexcept { return aliases_; }
  const std::set<::Pellan::Index>& GetTouchedNets() const noexcept { return touched_; }
  const std::string& GetClientName() const noexcept { return client_; }

  // ---- Events (ignored while not active, but a deleted net is always forgotten) ----
  void OnAfterAdd(const ::Pellan::Index& parent, const ::Pellan::Index& object, int32_t kind, bool cascaded) override;
  void OnBeforeDelete(const ::Pellan::Index& parent, const ::Pellan::Index& object, int32_t kind,
                      bool cascaded) override;
  void OnBeforeChange(const ::Pellan::Index& object, int32_t kind, bool cascaded) override;
  void OnAfterChange(const ::Pellan::Index& object, int32_t kind, bool cascaded) override;
  // A rollback (or a failed commit) undid what the map and the touched nets
  // describe: the touched nets go and the aliases are reloaded before next use.
  void OnBeforeRollbackTransaction() override;
  void OnAfterTransaction(bool committed) override;

 private:
  void LoadAliases();
  void MarkNetOfView(const ::Pellan::Index& qrlNet, bool deleting);
  void ForgetNet(const ::Pellan::Index& net) noexcept;
  void RecomputeNetAliases(const ::Pellan::Index& net);
  // `handle` is the net's, read-only.
  bool IsGlobalAliasNet(const ::Pellan::ContainerT<::Pellan::INet const>& handle, const ::Pellan::Index& net,
                        const ::Pellan::Index& block);
  void CollectNetAliases(const ::Pellan::ContainerT<::Pellan::INet const>& handle, const ::Pellan::Index& net,
                         const ::Pellan::Index& block, std::set<std::string>& names);
  CachedBlock& GetCachedBlock(const ::Pellan::Index& block);
  void ReleaseCachedBlocks() noexcept;
  void Detach() noexcept;

  ObjectHolder* holder_ = nullptr;
  BlockCache* cache_ = nullptr;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> observed_;
  ::Pellan::PellanPI db_;
  std::string client_;
  int active_ = 0;  // nesting depth of the running stores
  bool reloadPending_ = false;
  bool observing_ = false;
  std::map<::Pellan::Index, std::set<std::string>> aliases_;  // names byte-wise
  std::set<::Pellan::Index> touched_;
  std::set<::Pellan::Index> cachedBlocks_;  // blocks whose CachedBlock we hold a use of
};

// Activates an updater for one store's first job list; ends the activation
// when the scope ends without Flush (the list failed). Null: nothing.
class LINTARA_API GlobalAliasScope {
 public:
  explicit GlobalAliasScope(GlobalNetAliasUpdater* updater);
  ~GlobalAliasScope();
  GlobalAliasScope(const GlobalAliasScope&) = delete;
  GlobalAliasScope& operator=(const GlobalAliasScope&) = delete;
  void Flush();

 private:
  GlobalNetAliasUpdater* updater_;
};

// Name groups of a "___SignalAliasing" text: "$" count "$" name "$" name ...
// per group. A count below 1 gives an empty group; a group whose names run
// out at the end of the text keeps the names read.
using SignalNameSet = std::set<std::string, SignalNameLessThan>;
LINTARA_API void ParseSignalAliasing(const std::string& text, std::list<SignalNameSet>& out);
// The groups recorded on the bus (mangled attribute name first, then the
// plain one); nothing when it has neither. Failures thrown.
LINTARA_API void ReadSignalAliasing(const ::Pellan::ContainerT<::Pellan::IBus const>& bus,
                                    std::list<SignalNameSet>& out);

}  // namespace Qrl::Pellan
