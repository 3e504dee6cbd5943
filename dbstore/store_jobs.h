// The unit of work of a store: a job names the database objects it will
// write (so the store can lock them all first) and then writes them. Jobs
// made for one sheet share its BlockContext; in-memory changes a job makes go
// through the store's journal so a rolled-back store can undo them.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/core/update_queue.h"
#include "platform/db/pellan_access.h"
#include "runtime/export.h"

class block;
class component;
class object;
class text;

namespace Qrl::Pellan {

class CachedBlock;
class ObjectHolder;

using IndexSet = std::set<::Pellan::Index>;

// The read caches of a snapshot as a store sees them. Each hook does nothing
// here; the snapshot's block cache and object holder answer them.
class LINTARA_API StoreCaches {
 public:
  virtual ~StoreCaches();
  // Before the jobs are made: the sheet's cached rows are brought up to date.
  virtual void Refresh() {}
  // After a store that was not rolled back: the sheet's net groups are stale.
  virtual void ResetNetGroups() {}
  // After a rollback: rows cached during the store may name undone objects.
  virtual void OnRollback() {}
  // Between two jobs (none holds what the caches handed out): they may give
  // back memory.
  virtual void AfterJob() noexcept {}
  // The read cache of the stored sheet's block; null when there is none.
  virtual CachedBlock* GetCachedBlock() { return nullptr; }
};

// Undo steps of the in-memory changes a store's jobs make (Indexes given to
// objects, links, cleared flags), run newest first when the store's
// transaction is rolled back, so memory agrees with the database again.
class LINTARA_API StoreJournal {
 public:
  StoreJournal() = default;
  StoreJournal(const StoreJournal&) = delete;
  StoreJournal& operator=(const StoreJournal&) = delete;

  void Record(std::function<void()> undo);
  // Gives the object an Index, recording the one it had.
  void SetIndex(object* o, const ::Pellan::Index& index);
  // Runs every undo step, newest first, and forgets them. An undo step that
  // throws is skipped; the others still run.
  void Undo() noexcept;
  void Clear() noexcept { steps_.clear(); }
  // Hands every undo step to `outer`, after its own, and forgets them.
  void MoveInto(StoreJournal& outer);
  size_t GetCount() const noexcept { return steps_.size(); }

 private:
  std::vector<std::function<void()>> steps_;
};

class LINTARA_API StoreJob {
 public:
  virtual ~StoreJob();
  // Adds the Index of every database object the job will write. Writes
  // nothing; may keep what it computed for Execute.
  virtual void CollectLocks(IndexSet* locks) = 0;
  // The job's database writes; failures leave by throwing.
  virtual void Execute() = 0;
  // Whether the job is kept once it ran (an action, which a failed store
  // gives back); the others go as soon as they ran.
  virtual bool KeptAfterRun() const noexcept { return false; }
};

// What every job made for one sheet knows. The locked view and block are
// the queue's own handles (pointers), so a job sees the locks the store took;
// the journal is the running store's.
struct LINTARA_API BlockContext {
  BlockContext(::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>* lockedView,
               ::Pellan::MutableContainerT<::Pellan::IBlock>* lockedBlock,
               ::Pellan::ContainerT<::Pellan::IBlock const> block,
               ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
               ::Pellan::ContainerT<::Pellan::IPath const> path, StoreCaches* caches, ObjectHolder* holder,
               StoreJournal* journal);

  ::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>* lockedView;
  ::Pellan::MutableContainerT<::Pellan::IBlock>* lockedBlock;
  ::Pellan::ContainerT<::Pellan::IBlock const> block;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot;
  ::Pellan::ContainerT<::Pellan::IPath const> path;
  // The sheet's block cache (the caches' own, else the snapshot's registered
  // BlockCache); throws when neither exists.
  CachedBlock& GetCachedBlock() const;

  StoreCaches* caches;    // not owned
  ObjectHolder* holder;   // not owned; the snapshot's handles (locked ones for one store)
  StoreJournal* journal;  // not owned; the running store's
  // Attribute texts that a stored entry stands for, with the id that entry's
  // display data carries (a sheet read again numbers its texts anew); null
  // or absent: the text's own id.
  const std::unordered_map<const text*, int32_t>* storedIds = nullptr;
  // The id by which a text's stored entry is found.
  int32_t StoredId(const text* t) const;
  // The entries (owner, name and value of their display records) that texts
  // of the running store were written to: their display records carry the
  // texts' ids of now, which another text's stored id may equal, so no later
  // text of the store takes them. Null: none are kept.
  std::unordered_set<std::string>* claimed = nullptr;
  // Whether the block's Index is one of this snapshot's file (BoundToFile),
  // the file's key made once per store in `databaseFile` (null: per call).
  bool BoundToFile(const ::block* b) const;
  std::string* databaseFile = nullptr;
};

// A job refers to its sheet's one context (the visitor's), which outlives
// the jobs it makes: a store makes jobs by the hundred thousand.
class LINTARA_API BlockJob : public StoreJob {
 public:
  explicit BlockJob(const BlockContext& context) : context_(context) {}
  explicit BlockJob(BlockContext&&) = delete;  // a temporary would not outlive the job
  ~BlockJob() override;

 protected:
  const BlockContext& context_;
};

// Runs a queued action; takes no locks. The job owns the action until the
// store ends: a failed store takes it back for the next one.
class LINTARA_API ActionJob final : public StoreJob {
 public:
  explicit ActionJob(std::unique_ptr<IUpdateAction> action) : action_(std::move(action)) {}
  ~ActionJob() override;
  void CollectLocks(IndexSet*) override {}
  void Execute() override;
  bool KeptAfterRun() const noexcept override { return true; }
  std::unique_ptr<IUpdateAction> TakeAction() noexcept { return std::move(action_); }

 private:
  std::unique_ptr<IUpdateAction> action_;
};

// Copies the per-occurrence attributes that a hierarchical component's child
// block keeps in its own default configuration onto the occurrences below the
// component in the top design, at every depth.
class LINTARA_API MigratePathAttributesJob : public StoreJob {
 public:
  MigratePathAttributesJob(component* comp, ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                           ::Pellan::ContainerT<::Pellan::IPath const> path);
  ~MigratePathAttributesJob() override;
  void CollectLocks(IndexSet*) override {}
  void Execute() override;

 private:
  void Walk(const ::Pellan::ContainerT<::Pellan::IConfig const>& source,
            const ::Pellan::ContainerT<::Pellan::IConfig const>& target,
            const ::Pellan::ListT<::Pellan::Index>& sourceList, const ::Pellan::ListT<::Pellan::Index>& targetList,
            const ::Pellan::Index& comp, const ::Pellan::ContainerT<::Pellan::IBlock const>& child) const;

  component* comp_;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  ::Pellan::ContainerT<::Pellan::IPath const> path_;
};

// The same job for a component of a reuse block.
class LINTARA_API MigrateReusePathAttributesJob final : public MigratePathAttributesJob {
 public:
  using MigratePathAttributesJob::MigratePathAttributesJob;
  ~MigrateReusePathAttributesJob() override;
};

}  // namespace Qrl::Pellan
