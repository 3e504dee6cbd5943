// Read cache of the database side of a sheet block: which graphical nets make
// up a net, which nets carry a name, which buses touch a pin, the display
// data of net attributes and the global-signal state of graphical nets.
// Built once per block from the database and kept current by its events.
// The caches of one snapshot live in its BlockCache, which reads through a
// sub-client of its own; BlockCaches are shared through a use-counted
// process-wide registry.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbstore/net_group.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

class BlockCacheObserver;

// The cache of one block. Every query first builds the cache when it has not
// been built yet (or was dropped by a rollback); a build that fails leaves
// the cache empty and unbuilt and throws the database's result.
class LINTARA_API CachedBlock {
 public:
  CachedBlock(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
              const ::Pellan::ContainerT<::Pellan::IBlock const>& block, const ::Pellan::Index& index);
  CachedBlock(const CachedBlock&) = delete;
  CachedBlock& operator=(const CachedBlock&) = delete;
  ~CachedBlock();

  // ---- Queries ----
  void Refresh();
  // The graphical net's record, fetched once; valid until the next change
  // made to the database or ReleaseRecords. A failed fetch is thrown and
  // caches nothing.
  const ::Pellan::NetDataQrl& GetNetData(const ::Pellan::Index& qrlNet);
  // Gives back the records fetched so far once they are more than `kept` (a
  // large sheet's store fetches one per graphical net); they are fetched
  // again when asked for, and what the global-signal tests found stays.
  // Called between two jobs of a store, when nobody holds one.
  static constexpr size_t kKeptRecords = 4096;
  void ReleaseRecords(size_t kept = kKeptRecords) noexcept;
  // Whether a joint of the graphical net is a pin of a global-signal symbol
  // carrying the global signal attribute; cached once known.
  bool HasGlobalSignalPin(const ::Pellan::Index& qrlNet);
  // The graphical nets of a net of the block (empty for another Index).
  const std::set<::Pellan::Index>& GetQrlNets(const ::Pellan::Index& net);
  // Adds the nets that carry any of the names (compared as signal names).
  void CollectNetsByName(const std::vector<std::string>& names, std::set<::Pellan::Index>& nets);
  // The buses whose joints touch the pin.
  const std::set<::Pellan::Index>& FindPinBuses(const ::Pellan::Index& pin);
  // The display data of the net's attribute (name, value) from the first
  // sheet that shows it; false when there is none.
  bool FindNetAttrData(const ::Pellan::Index& net, const std::string& name, const std::string& value,
                       ::Pellan::AttrDataQrl& data);
  NetGroupList& GetNetGroups();
  // Where the groups of GetNetGroups are found by their graphical nets.
  NetGroupIndex& GetNetGroupIndex();
  void ResetNetGroups(bool destroy) noexcept;

  // ---- Getters ----
  const ::Pellan::Index& GetBlockIndex() const noexcept { return index_; }
  bool IsDirty() const noexcept;
  ::Pellan::EventObserver* GetObserver() const noexcept;

 private:
  ::Pellan::Index index_;
  std::unique_ptr<BlockCacheObserver> observer_;
};

// The net and the record of the graphical net being added by this thread,
// told to the add's observers (the block caches, the global aliases): the
// adder knows them, and each observer would otherwise read them back. Only
// the first graphical net added under the scope is taken as its own; another
// add is read as before.
class LINTARA_API AddingQrlNet {
 public:
  // The record, when given, must be the one written (it stays the caller's).
  explicit AddingQrlNet(const ::Pellan::Index& net, const ::Pellan::NetDataQrl* record = nullptr) noexcept;
  AddingQrlNet(const AddingQrlNet&) = delete;
  AddingQrlNet& operator=(const AddingQrlNet&) = delete;
  ~AddingQrlNet();

  // The scope whose add made the graphical net; null for any other.
  static const AddingQrlNet* Of(const ::Pellan::Index& qrlNet) noexcept;
  const ::Pellan::Index& Net() const noexcept { return net_; }
  const ::Pellan::NetDataQrl* Record() const noexcept { return record_; }

 private:
  ::Pellan::Index net_;
  const ::Pellan::NetDataQrl* record_;
  ::Pellan::Index qrlNet_;  // empty until an observer hears the add
  AddingQrlNet* outer_;
};

// The block caches of one snapshot.
class LINTARA_API BlockCache {
 public:
  // Attaches a sub-client and opens the snapshot through it; failures thrown.
  explicit BlockCache(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  // Stops every cache observing and leaves the database; never throws.
  ~BlockCache();

  // The cache of the block; a new one starts with one use (whatever
  // addUse says) and observes the snapshot, a known one gains a use when
  // addUse is true. Failures thrown.
  CachedBlock& Get(const ::Pellan::ContainerT<::Pellan::IBlock const>& block, bool addUse);
  // One use less; the last drops the cache. A block not cached: nothing.
  void Release(const ::Pellan::Index& block);
  void Release(const ::Pellan::ContainerT<::Pellan::IBlock const>& block);
  // Leaves the database ahead of destruction, throwing its failure.
  void Detach();

  // ---- Getters ----
  const ::Pellan::ContainerT<::Pellan::ISnapshot const>& GetSnapshot() const noexcept { return snapshot_; }
  const std::string& GetClientName() const noexcept { return client_; }
  int UseCount(const ::Pellan::Index& block) const noexcept;

 private:
  struct Entry {
    std::unique_ptr<CachedBlock> block;
    int uses = 0;
  };
  std::map<::Pellan::Index, Entry> blocks_;
  ::Pellan::PellanPI db_;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  std::string client_;
};

// The BlockCaches of the process, one per snapshot (of a database file),
// emptied at exit.
class LINTARA_API BlockCacheRegistry {
 public:
  static BlockCacheRegistry& Instance();

  BlockCacheRegistry() = default;
  BlockCacheRegistry(const BlockCacheRegistry&) = delete;
  BlockCacheRegistry& operator=(const BlockCacheRegistry&) = delete;
  ~BlockCacheRegistry();

  // The snapshot's BlockCache, made on first use; failures thrown, and a
  // cache that could not be made is not entered.
  BlockCache& Acquire(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  // One use less; the last destroys the BlockCache (a failure to leave the
  // database is thrown after it is gone). A snapshot not registered: nothing.
  void Release(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  // The registered BlockCache of the snapshot, or null (no use taken).
  BlockCache* Find(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot) const;

 private:
  // The snapshot in its file (the file's identity, not its path): snapshots
  // of one name in two files are two snapshots, and so are those of a file
  // and of another made later at its path.
  using Key = ::Pellan::GIndex;
  static Key KeyOf(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  struct Entry {
    std::unique_ptr<BlockCache> cache;
    int uses = 0;
  };
  std::map<Key, Entry> caches_;
};

}  // namespace Qrl::Pellan
