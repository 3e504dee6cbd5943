// Store jobs base: the journal of in-memory undo steps, the job bases, the
// action job and the migration of per-occurrence attributes of hierarchical
// components.
#include "dbstore/store_jobs.h"

#include "dbload/attribute_copy.h"
#include "dbload/db_access.h"
#include "dbstore/block_cache.h"
#include "model/core/block.h"
#include "model/core/text.h"
#include "model/nets/component.h"

namespace Qrl::Pellan {

StoreCaches::~StoreCaches() = default;

// ---- Journal ----

void StoreJournal::Record(std::function<void()> undo) { steps_.push_back(std::move(undo)); }

// The undo step is recorded before the change, so if recording throws, the object still has its
// old Index. The step holds a raw pointer: the object must outlive the journal's steps.
void StoreJournal::SetIndex(object* o, const ::Pellan::Index& index) {
  const ::Pellan::Index before = o->GetIndex();
  Record([o, before] { o->SetIndex(before); });
  o->SetIndex(index);
}

// Inner steps go behind the outer ones, which keeps time order: outer [a, b] and inner [c, d]
// become [a, b, c, d] and are undone as d, c, b, a.
void StoreJournal::MoveInto(StoreJournal& outer) {
  outer.steps_.insert(outer.steps_.end(), std::make_move_iterator(steps_.begin()),
                      std::make_move_iterator(steps_.end()));
  // Moved-from functions must not stay behind, or a later Undo of this journal would call them.
  steps_.clear();
}

// The steps are swapped out first, so a second Undo does nothing, and a step that records
// something new does not disturb the loop.
void StoreJournal::Undo() noexcept {
  std::vector<std::function<void()>> steps;
  steps.swap(steps_);
  // Newest first: an Index set from X to A and then to B goes back to A, then to X.
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      // One step that cannot be undone must not keep the others from running.
    }
  }
}

// ---- Jobs ----

StoreJob::~StoreJob() = default;

// The raw pointers are stored without ownership, so what they point to must outlive the context;
// the handles are taken by value and moved in.
BlockContext::BlockContext(::Pellan::MutableContainerT<::Pellan::IBlockViewQrl>* lockedView_,
                           ::Pellan::MutableContainerT<::Pellan::IBlock>* lockedBlock_,
                           ::Pellan::ContainerT<::Pellan::IBlock const> block_,
                           ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_,
                           ::Pellan::ContainerT<::Pellan::IPath const> path_, StoreCaches* caches_,
                           ObjectHolder* holder_, StoreJournal* journal_)
    : lockedView(lockedView_),
      lockedBlock(lockedBlock_),
      block(std::move(block_)),
      snapshot(std::move(snapshot_)),
      path(std::move(path_)),
      caches(caches_),
      holder(holder_),
      journal(journal_) {}

// The block held by the job's own caches wins over the registry's cache for the snapshot. With
// neither, a std::string is thrown, which a handler for std::exception does not catch.
CachedBlock& BlockContext::GetCachedBlock() const {
  if (caches != nullptr)
    if (CachedBlock* cached = caches->GetCachedBlock()) return *cached;
  if (BlockCache* cache = BlockCacheRegistry::Instance().Find(snapshot)) return cache->Get(block, false);
  throw std::string("internal error, no block cache for the sheet");
}

// An entry in storedIds overrides the id the text itself carries; texts missing from the map, or a
// context without a map, fall back to their own id.
int32_t BlockContext::StoredId(const text* t) const {
  if (storedIds != nullptr) {
    const auto found = storedIds->find(t);
    if (found != storedIds->end()) return found->second;
  }
  return t->GetTextId().Value();
}

// The string behind databaseFile is a memo shared through the pointer: empty means not looked up
// yet, and the first call fills it for the later ones. Without the pointer the snapshot is passed
// on instead.
bool BlockContext::BoundToFile(const ::block* b) const {
  if (databaseFile == nullptr) return ::Qrl::Pellan::BoundToFile(b, snapshot);
  if (databaseFile->empty()) *databaseFile = DatabaseFileOf(snapshot);
  return ::Qrl::Pellan::BoundToFile(b, *databaseFile);
}

BlockJob::~BlockJob() = default;

ActionJob::~ActionJob() = default;

void ActionJob::Execute() {
  if (action_) action_->Run();
}

// ---- Migration of path attributes ----

MigratePathAttributesJob::MigratePathAttributesJob(component* comp,
                                                   ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                                                   ::Pellan::ContainerT<::Pellan::IPath const> path)
    : comp_(comp), snapshot_(std::move(snapshot)), path_(std::move(path)) {}

MigratePathAttributesJob::~MigratePathAttributesJob() = default;
MigrateReusePathAttributesJob::~MigrateReusePathAttributesJob() = default;

namespace {

// The child block of a hierarchical component; an invalid handle otherwise.
::Pellan::ContainerT<::Pellan::IBlock const> HierarchicalChild(const ::Pellan::ContainerT<::Pellan::IComp const>& c) {
  ::Pellan::BitContainerT<::Pellan::ECompType> types;
  ::Pellan::ThrowIfFailed(c->GetType(types));
  ::Pellan::ContainerT<::Pellan::IBlock const> child;
  // A component of another type, or one whose child block cannot be fetched, gives an empty
  // handle; only a failure to read the type is thrown.
  if (!types.Contains(::Pellan::eCompTypeHierarchical) || !c->GetChildBlock(child)) return {};
  return child;
}

::Pellan::ContainerT<::Pellan::IConfig const> DefaultConfig(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& s,
                                                           const ::Pellan::ContainerT<::Pellan::IBlock const>& b) {
  ::Pellan::ContainerT<::Pellan::IConfig const> config;
  if (!s->GetDefaultConfig(config, GetBlockName(b))) return {};
  return config;
}

}  // namespace

// Copies the attributes kept per occurrence in the top block's default configuration to that of
// the component's child block, for the component and the hierarchy below it. With path [A, B] and
// component C, the source occurrence is [A, B, C] and the target is the child block's own root. A
// missing Index, child or configuration ends the job quietly.
void MigratePathAttributesJob::Execute() {
  const ::Pellan::Index index = comp_ != nullptr ? comp_->GetIndex() : ::Pellan::Index();
  if (index.IsEmpty()) return;
  const ::Pellan::ContainerT<::Pellan::IComp const> comp = GetCompByIndex(snapshot_, index);
  const ::Pellan::ContainerT<::Pellan::IBlock const> child = HierarchicalChild(comp);
  if (child.IsEmpty()) return;

  ::Pellan::ListT<::Pellan::Index> stored;
  (void)path_->GetListHierarchyIndexes(stored);
  ::Pellan::ListT<::Pellan::Index> occurrence = stored;
  // Appending the component first guarantees that occurrence[0] exists: with an empty path it is
  // the component itself, and its parent block is then the top.
  occurrence.push_back(index);
  ::Pellan::ContainerT<::Pellan::IBlock const> top;
  (void)GetCompByIndex(snapshot_, occurrence[0])->GetParentBlock(top);
  const ::Pellan::ContainerT<::Pellan::IConfig const> source = DefaultConfig(snapshot_, top);
  if (source.IsEmpty()) return;
  const ::Pellan::ContainerT<::Pellan::IConfig const> target = DefaultConfig(snapshot_, child);
  if (target.IsEmpty()) return;
  // Passes the path without the component, because Walk appends it. The target list starts empty
  // since the child block is the root of its own configuration.
  Walk(source, target, stored, {}, index, child);
}

// Each call handles one component and then recurses into its child block, keeping two lists in
// step: the source list counts from the top block, the target list from the migrated child. After
// [A, B, C] to [], an inner component D is copied from [A, B, C, D] to [D], and E inside it from
// [A, B, C, D, E] to [D, E].
void MigratePathAttributesJob::Walk(const ::Pellan::ContainerT<::Pellan::IConfig const>& source,
                                    const ::Pellan::ContainerT<::Pellan::IConfig const>& target,
                                    const ::Pellan::ListT<::Pellan::Index>& sourceList,
                                    const ::Pellan::ListT<::Pellan::Index>& targetList, const ::Pellan::Index& comp,
                                    const ::Pellan::ContainerT<::Pellan::IBlock const>& child) const {
  ::Pellan::ListT<::Pellan::Index> occurrence = sourceList;
  occurrence.push_back(comp);
  ::Pellan::ContainerT<::Pellan::IPath const> sourcePath;
  ::Pellan::ContainerT<::Pellan::IPath const> targetPath;
  (void)source->GetPathByHierarchyIndexes(sourcePath, occurrence);
  (void)target->GetPathByHierarchyIndexes(targetPath, targetList);
  // An invalid path only skips the copy at its level.
  if (sourcePath.IsValid() && targetPath.IsValid()) CopyPathAttributes(sourcePath, targetPath);

  ::Pellan::IteratorT<::Pellan::IComp const> inner;
  // Only hierarchical components are visited, so the recursion ends at blocks that hold none. A
  // failed iterator ends this branch alone; what was copied before stays.
  if (!child->GetIterComps(inner, {::Pellan::eCompTypeHierarchical})) return;
  for (; inner.IsValid(); ++inner) {
    const ::Pellan::ContainerT<::Pellan::IComp const> c = inner.GetContainer();
    ::Pellan::ContainerT<::Pellan::IBlock const> grandChild;
    if (!c->GetChildBlock(grandChild)) continue;
    ::Pellan::ListT<::Pellan::Index> deeper = targetList;
    // The list is copied afresh for each component, so siblings D and F get [D] and [F], not [D,
    // F].
    deeper.push_back(GetCompIndex(c));
    Walk(source, target, occurrence, deeper, GetCompIndex(c), grandChild);
  }
}

}  // namespace Qrl::Pellan
