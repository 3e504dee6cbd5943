// The update queue of a writable database sheet and the store driver: the
// queue collects changed objects and removals; Store turns them into jobs,
// locks everything the jobs will write (waiting up to a time-out), runs them
// in one transaction around a flattening of the design's configurations,
// commits and unlocks. A failed store rolls back database and memory, keeps
// the user's registrations for the next store and reports a text. A store
// never uses nor rolls back a transaction another client has open.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbstore/store_jobs.h"
#include "model/core/update_queue.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class object;
class text;

namespace Qrl::Pellan {

// One database object, or one text of an object, to be removed. Keys are
// equal when index, text, label flag and attribute flag are.
struct LINTARA_API RemovalKey {
  ::Pellan::Index index;
  const text* textObject = nullptr;
  std::string name;
  int32_t id = -1;
  bool label = false;
  bool attribute = false;

  static RemovalKey ForObject(const object* o);
  // The owner's Index (a component pin's text: that pin's connection).
  static RemovalKey ForText(const text* t);
  bool operator==(const RemovalKey& other) const noexcept {
    return index == other.index && textObject == other.textObject && label == other.label &&
           attribute == other.attribute;
  }
};

struct LINTARA_API RemovalKeyHash {
  size_t operator()(const RemovalKey& k) const noexcept;
};

// What a sheet's stored copy tells the store of the sheet (MatchStoredSheet):
// the stored objects and texts the sheet no longer holds, and for each
// attribute text of the sheet that a stored entry stands for, the id that
// entry's display data carries.
struct LINTARA_API StoredMatch {
  std::vector<RemovalKey> removals;
  std::unordered_map<const text*, int32_t> storedIds;
  // The stored copy holds the sheet's objects exactly (every object and text
  // matched and written alike, nothing to remove): with the sheet's own
  // record (size, extents) stored alike, a store would write nothing.
  bool unchanged = false;
};

// The passes over the registered objects, in the order a store makes them.
enum class VisitPass {
  kComponents,     // components, rippers included
  kStoredNets,     // nets (not buses) with a database Index
  kNewNets,        // nets without one
  kBuses,
  kRippers,        // rippers a second time
  kTextsGraphics,  // labels, attributes, lines, boxes, texts, circles, arcs
};

class SheetStoreVisitor;
class GlobalNetAliasUpdater;

// Makes the jobs of a store from what a queue registered. Makers are
// registered process-wide; a store asks each, in registration order.
class LINTARA_API StoreJobMaker {
 public:
  virtual ~StoreJobMaker();
  virtual void VisitObject(SheetStoreVisitor& visitor, VisitPass pass, object* o);
  // The job of one removal key: the first list, a definition's removal the second.
  virtual void MakeRemovalJob(SheetStoreVisitor& visitor, const RemovalKey& key);
  virtual void MakeRenameJob(SheetStoreVisitor& visitor, block* symbol);
  virtual void MakeSheetStoreJob(SheetStoreVisitor& visitor);
};
LINTARA_API void AddStoreJobMaker(StoreJobMaker* maker);
LINTARA_API void RemoveStoreJobMaker(StoreJobMaker* maker);

// Makes the cache hooks of a queue in place of the default ones (the
// snapshot's BlockCache and the sheet block's CachedBlock); null restores
// the default.
using StoreCachesFactory = std::function<std::unique_ptr<StoreCaches>(
    const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
    const ::Pellan::ContainerT<::Pellan::IBlock const>& block)>;
LINTARA_API void SetStoreCachesFactory(StoreCachesFactory factory);

// The text a store fails with when a lock another client holds was not had
// within the time-out: callers compare it, so it is this text alone.
inline constexpr char kLockingError[] = "LOCKING_ERROR";
// What the last such failure stands for, for people: the objects refused and
// their holder ("... by 'user' on 'host' (process N)"); "" before any. Set
// when a store gives up waiting, kept until the next one does.
LINTARA_API const std::string& LastLockingFailure();
// Records the holder of a lock waited for in vain; the text to throw.
LINTARA_API std::string LockingFailure(std::string holder);

// The lock wait of a store in milliseconds, from QRL_PELLAN_STORE_RETRIES
// (read at every call): 5000 when unset or not a number, 0 gives 1, above
// 60000 or negative gives 60000.
LINTARA_API int64_t StoreLockTimeoutMs();

// One wait for objects another client holds: after each refused try Again()
// pauses (1 ms, growing to 50, never past the time-out) and answers true, or
// false once more than the time-out has passed. Inside a LockWaitBudget the
// waits share the time-out: together they last no longer.
class LINTARA_API LockWait {
 public:
  LockWait();
  ~LockWait();
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;
  bool Again();

 private:
  int64_t timeout_;
  int64_t start_;
  int64_t pause_ = 1;
  bool waited_ = false;
};

// While one lives, the lock waits made in it draw on one time-out (a design
// store's, over all its sheets). Nests.
class LINTARA_API LockWaitBudget {
 public:
  LockWaitBudget();
  ~LockWaitBudget();
  LockWaitBudget(const LockWaitBudget&) = delete;
  LockWaitBudget& operator=(const LockWaitBudget&) = delete;
};

// ---- Transactions and flattening of stores ----

// One transaction that stores run in as a unit: the sheet and symbol stores
// made while it is open join it, and their in-memory changes go to its
// journal. It joins the transaction of the running store when there is one,
// else begins its own. A transaction that another client of the file has
// open is never used nor rolled back: it is refused (category 3, code 25,
// with a clear description) unless `insideOpen` asks to run inside it (or a
// store running inside it made this one), and then that client's commit or
// rollback decides, for the stores made inside too. Ended without Commit, it
// rolls back what it began and undoes its journal; a joined one fails the
// running store instead, so that nothing of it commits.
class LINTARA_API StoreTransaction {
 public:
  explicit StoreTransaction(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot, bool insideOpen = false);
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;

  // Where in-memory changes are recorded (the running store's when joined).
  StoreJournal& GetJournal() noexcept { return *journal_; }
  bool IsJoined() const noexcept { return mode_ == Mode::kJoined; }
  // Commits what this transaction began (nothing more to do when joined or
  // inside another client's). A store that failed inside it is thrown as
  // its text, a failed commit as its Result; the destructor then rolls back.
  void Commit();
  // The text a joined transaction that ends without Commit fails the
  // running store with.
  void SetFailure(std::string message) { failure_ = std::move(message); }

 private:
  enum class Mode { kJoined, kOwn, kInsideOpen };
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  Mode mode_ = Mode::kOwn;
  bool committed_ = false;
  StoreJournal own_;
  StoreJournal* journal_ = &own_;
  StoreJournal* outerJournal_ = nullptr;
  bool outerOwned_ = false;
  bool outerInside_ = false;
  std::string failure_;
};

// One part of the running store's transaction, kept or undone alone (one
// sheet of a design store): its database writes, the locks first taken in
// it and its in-memory changes. A store inside it that fails fails the part
// only. Ended without Keep, it is undone.
class LINTARA_API StorePart {
 public:
  // Needs a store transaction this store began (std::logic_error otherwise).
  explicit StorePart(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  ~StorePart();
  StorePart(const StorePart&) = delete;
  StorePart& operator=(const StorePart&) = delete;

  // A store that failed inside it is thrown as its text, a part the
  // database cannot keep as its Result; the destructor then undoes it.
  void Keep();

 private:
  ::Pellan::TransactionPart part_;
  StoreJournal journal_;
  StoreJournal* outerJournal_ = nullptr;
  bool outerFailed_ = false;
  std::string outerMessage_;
  bool kept_ = false;
};

// What a store answers when another client of the file has a transaction
// open (category 3, code 25): a store writes nothing into it.
LINTARA_API ::Pellan::Result OpenTransactionRefused();

// While one lives, stores leave the design's configurations alone (no lock,
// no flattening); whoever made it flattens once at its end (FlattenDesign),
// so storing many sheets flattens the design once. Nests.
class LINTARA_API FlatteningDeferral {
 public:
  FlatteningDeferral();
  ~FlatteningDeferral();
  FlatteningDeferral(const FlatteningDeferral&) = delete;
  FlatteningDeferral& operator=(const FlatteningDeferral&) = delete;
};

// While one lives, the snapshot's store helpers (object holder, block cache,
// global net alias updater) stay set up between the sheet stores it spans,
// which then find them rather than attaching and loading them anew (the
// updater's load lists every net of every block); each keeps current through
// the snapshot's events. What cannot be set up is left to the stores, as
// without the scope.
class LINTARA_API StoreHelpersScope {
 public:
  explicit StoreHelpersScope(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
  ~StoreHelpersScope();
  StoreHelpersScope(const StoreHelpersScope&) = delete;
  StoreHelpersScope& operator=(const StoreHelpersScope&) = delete;

 private:
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  bool holder_ = false;
  bool cache_ = false;
  bool aliases_ = false;
};

// The default configurations of the snapshot's top-level blocks, in list
// order. A top-level block without one (any client can make such a block)
// is left out with message 12010; other failures are thrown.
LINTARA_API std::vector<::Pellan::ContainerT<::Pellan::IConfig const>> TopLevelConfigs(
    const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);

// Flattens the configuration of every top-level block, after waiting for
// their locks as a store does; failures thrown.
LINTARA_API void FlattenDesign(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
// FlattenDesign in its two steps: the configurations locked (waiting as a
// store does; nothing is written), then flattened.
LINTARA_API std::vector<::Pellan::MutableContainerT<::Pellan::IConfig>> LockTopLevelConfigs(
    const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
LINTARA_API void FlattenConfigs(const std::vector<::Pellan::MutableContainerT<::Pellan::IConfig>>& configs);

// All state of a sheet's queue and what its jobs reach.
class LINTARA_API SheetStoreVisitor {
 public:
  SheetStoreVisitor(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                    ::Pellan::ContainerT<::Pellan::IPath const> path,
                    ::Pellan::ContainerT<::Pellan::IBlock const> dbBlock,
                    ::Pellan::ContainerT<::Pellan::IBlockViewQrl const> view, block* inMemory,
                    ::Pellan::ContainerT<::Pellan::IGroup const> group);
  ~SheetStoreVisitor();
  SheetStoreVisitor(const SheetStoreVisitor&) = delete;
  SheetStoreVisitor& operator=(const SheetStoreVisitor&) = delete;

  // ---- What jobs use ----
  // The context every job of the sheet shares; it lives as long as the
  // visitor, so a job keeps a reference to it.
  const BlockContext& MakeBlockContext() const noexcept { return *context_; }
  void AddFirstJob(std::unique_ptr<StoreJob> job) { first_.push_back(std::move(job)); }
  void AddSecondJob(std::unique_ptr<StoreJob> job) { second_.push_back(std::move(job)); }
  block* GetBlock() const noexcept { return inMemory_; }
  const ::Pellan::ContainerT<::Pellan::ISnapshot const>& GetSnapshot() const noexcept { return snapshot_; }
  const ::Pellan::ContainerT<::Pellan::IPath const>& GetPath() const noexcept { return path_; }
  const ::Pellan::ContainerT<::Pellan::IGroup const>& GetGroup() const noexcept { return group_; }
  ::Pellan::MutableContainerT<::Pellan::IGroup>& GetLockedGroup() noexcept { return lockedGroup_; }
  StoreJournal* GetJournal() const noexcept { return context_->journal; }
  const std::vector<std::unique_ptr<StoreJob>>& GetFirstJobs() const noexcept { return first_; }
  const std::vector<std::unique_ptr<StoreJob>>& GetSecondJobs() const noexcept { return second_; }
  ObjectHolder* GetObjectHolder() const noexcept { return holder_; }
  // The sheet changed in a way only its own store job writes (a sheet attribute).
  void MarkSheetStore() noexcept {
    changed_ = true;
    sheetStore_ = true;
  }

 private:
  friend class SheetUpdateQueue;

  std::unique_ptr<StoreCaches> caches_;
  ObjectHolder* holder_ = nullptr;  // one use of the snapshot's holder
  GlobalNetAliasUpdater* aliases_ = nullptr;  // one use of the snapshot's alias updater
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  ::Pellan::ContainerT<::Pellan::IPath const> path_;
  ::Pellan::ContainerT<::Pellan::IBlock const> block_;
  ::Pellan::ContainerT<::Pellan::IBlockViewQrl const> view_;
  ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl> lockedView_;
  ::Pellan::MutableContainerT<::Pellan::IBlock> lockedBlock_;
  ::Pellan::Index blockIndex_;
  bool changed_ = false;
  block* inMemory_;
  ::Pellan::ContainerT<::Pellan::IGroup const> group_;
  ::Pellan::MutableContainerT<::Pellan::IGroup> lockedGroup_;
  bool enabled_ = true;
  // Registration order with a hash index beside it.
  std::list<object*> updates_;
  std::unordered_map<const object*, std::list<object*>::iterator> updateIndex_;
  std::list<RemovalKey> removals_;
  std::unordered_map<RemovalKey, std::list<RemovalKey>::iterator, RemovalKeyHash> removalIndex_;
  std::vector<block*> renamedSymbols_;
  std::vector<std::unique_ptr<IUpdateAction>> actions_;  // run as the first jobs of the next store
  std::vector<std::unique_ptr<StoreJob>> first_;
  std::vector<std::unique_ptr<StoreJob>> second_;
  bool sheetStore_ = false;
  std::unordered_map<const text*, int32_t> storedIds_;  // see StoredMatch
  std::unordered_set<std::string> claimed_;             // see BlockContext::claimed; one store's
  std::string databaseFile_;                            // see BlockContext::databaseFile; one store's
  std::unique_ptr<BlockContext> context_;  // shared by the jobs; its journal is the running store's
};

class LINTARA_API SheetUpdateQueue final : public IUpdateQueue {
 public:
  SheetUpdateQueue(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                   ::Pellan::ContainerT<::Pellan::IPath const> path,
                   ::Pellan::ContainerT<::Pellan::IBlock const> dbBlock,
                   ::Pellan::ContainerT<::Pellan::IBlockViewQrl const> view, block* inMemory,
                   ::Pellan::ContainerT<::Pellan::IGroup const> group);
  ~SheetUpdateQueue() override;

  void RegisterUpdate(object* o) override;
  void AddAction(std::unique_ptr<IUpdateAction> action) override;
  void RegisterRemove(object* o) override;
  void RemoveFromRegisterRemove(const ::Pellan::Index& index) override;
  // Failures leave as a std::string (a missing symbol as its own exception,
  // after the rollback).
  void Store(bool useTransaction) override;
  void Discard() override;
  void SetEnableUpdates(bool enable) override { visitor_->enabled_ = enable; }
  void UpdateBlock() override;

  // A removal key made elsewhere (a stored object of another copy of the
  // sheet); nothing else is registered with it.
  void RegisterRemovalKey(const RemovalKey& key);
  // The ids by which the stored entries of the sheet's attribute texts are
  // found (StoredMatch), for the stores to come.
  void SetStoredIds(std::unordered_map<const text*, int32_t> ids) { visitor_->storedIds_ = std::move(ids); }

  // ---- State, for the sheet and its tests ----
  SheetStoreVisitor& GetVisitor() noexcept { return *visitor_; }
  const std::list<object*>& GetUpdates() const noexcept { return visitor_->updates_; }
  const std::list<RemovalKey>& GetRemovalKeys() const noexcept { return visitor_->removals_; }
  const std::vector<block*>& GetRenamedSymbols() const noexcept { return visitor_->renamedSymbols_; }
  bool IsChanged() const noexcept { return visitor_->changed_; }
  bool HasPendingActions() const noexcept { return !visitor_->actions_.empty(); }

 private:
  bool IsUpdated(const object* o) const { return visitor_->updateIndex_.count(o) != 0; }
  bool HasRemovalKey(const RemovalKey& key) const { return visitor_->removalIndex_.count(key) != 0; }
  void AppendRemovalKey(const RemovalKey& key);
  void EraseRemovalKeys(const std::function<bool(const RemovalKey&)>& match);
  void TakeOutOfUpdates(object* o);
  void RegisterRemovalUpdates(object* o);
  void RunStore(bool useTransaction, bool joined, bool& inTransaction);
  void MakeJobs();
  void MarkOtherCopiesForReload();

  std::unique_ptr<SheetStoreVisitor> visitor_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // watched by undo steps that outlive a store
};

// Writes a whole in-memory sheet into an existing database block: a fresh
// queue registers every object and stores once. Returns the queue (the
// caller owns it), or null: no sheet group named like the sheet (error
// untouched) or a failed store (its text in error). Objects that carry the
// Index of a stored object update it (their attribute texts included, found
// by the ids `match` gives), and the removals of `match` (stored objects and
// texts the sheet no longer holds, see MatchStoredSheet) go in the same store.
// A caller that has the sheet group the view shows (the block's first of the
// sheet's name) passes it in `group`: it is then not looked for again.
LINTARA_API SheetUpdateQueue* StoreSheetBlock(block* b, const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot,
                                              const ::Pellan::ContainerT<::Pellan::IPath const>& path,
                                              const ::Pellan::ContainerT<::Pellan::IBlock const>& dbBlock,
                                              const ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>& view,
                                              std::string* error, bool useTransaction,
                                              const StoredMatch& match = {},
                                              const ::Pellan::ContainerT<::Pellan::IGroup const>& group = {});

}  // namespace Qrl::Pellan
