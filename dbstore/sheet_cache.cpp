/*
 * Takes a use of the snapshot's registered cache and of the sheet block's entry on first access;
 * the destructor gives both back. Jobs reach the entry through GetCachedBlock, and a static
 * initializer registers the factory that makes these objects.
 */
#include "dbstore/sheet_cache.h"

#include <string>

#include "dbstore/update_queue.h"

namespace Qrl::Pellan {

using ::Pellan::ContainerT;

SheetBlockCaches::SheetBlockCaches(ContainerT<::Pellan::ISnapshot const> snapshot,
                                   ContainerT<::Pellan::IBlock const> block)
    : snapshot_(std::move(snapshot)), block_(std::move(block)) {}

SheetBlockCaches::~SheetBlockCaches() {
  // Set only once both acquisitions succeeded, so null means there is nothing to give back.
  if (cache_ == nullptr) return;
  try {
    // The block's entry goes first, while the registry use still holds the cache.
    cache_->Release(block_);
    BlockCacheRegistry::Instance().Release(snapshot_);
  } catch (...) {
    // Leaving the database failed; the cache is gone all the same.
  }
}

BlockCache& SheetBlockCaches::GetBlockCache() {
  if (cache_ == nullptr) {
    BlockCache& cache = BlockCacheRegistry::Instance().Acquire(snapshot_);
    try {
      cached_ = &cache.Get(block_, true);
    } catch (...) {
      // The destructor would skip this use, since cache_ is still null; a later call starts
      // afresh.
      BlockCacheRegistry::Instance().Release(snapshot_);
      throw;
    }
    cache_ = &cache;
  }
  return *cache_;
}

CachedBlock& SheetBlockCaches::Get() {
  // Called for its effect: it sets cached_ or throws.
  GetBlockCache();
  return *cached_;
}

void SheetBlockCaches::Refresh() {
  if (cached_ != nullptr) cached_->Refresh();
}

void SheetBlockCaches::ResetNetGroups() {
  if (cached_ != nullptr) cached_->ResetNetGroups(true);
}

CachedBlock& GetCachedBlock(const BlockContext& context) {
  // A context with null caches also falls through to the registry.
  if (auto* own = dynamic_cast<SheetBlockCaches*>(context.caches)) return own->Get();
  BlockCache* cache = BlockCacheRegistry::Instance().Find(context.snapshot);
  if (cache == nullptr) throw std::string("internal error, no block cache for the sheet");
  return cache->Get(context.block, false);
}

namespace {

// Every sheet queue reads through its snapshot's block cache.
const bool installed = [] {
  SetStoreCachesFactory([](const ContainerT<::Pellan::ISnapshot const>& snapshot,
                           const ContainerT<::Pellan::IBlock const>& block) -> std::unique_ptr<StoreCaches> {
    return std::make_unique<SheetBlockCaches>(snapshot, block);
  });
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
