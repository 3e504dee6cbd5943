// The read cache a sheet's store jobs query: the sheet block's CachedBlock in
// its snapshot's BlockCache, taken on first use and held for the queue's life.
#pragma once

#include "dbstore/block_cache.h"
#include "dbstore/store_jobs.h"
#include "runtime/export.h"

namespace Qrl::Pellan {

// The store hooks of one sheet queue over its snapshot's block cache.
class LINTARA_API SheetBlockCaches final : public StoreCaches {
 public:
  SheetBlockCaches(::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot,
                   ::Pellan::ContainerT<::Pellan::IBlock const> block);
  ~SheetBlockCaches() override;
  SheetBlockCaches(const SheetBlockCaches&) = delete;
  SheetBlockCaches& operator=(const SheetBlockCaches&) = delete;

  // Refreshes a cache already taken; an untaken one is built on first use.
  void Refresh() override;
  void ResetNetGroups() override;

  // The sheet block's cache; the first call takes a use of the snapshot's
  // BlockCache and of the block's entry. Failures thrown (nothing taken).
  CachedBlock& Get();
  BlockCache& GetBlockCache();

 private:
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot_;
  ::Pellan::ContainerT<::Pellan::IBlock const> block_;
  BlockCache* cache_ = nullptr;
  CachedBlock* cached_ = nullptr;
};

// The cache of the context's sheet: the queue's own when it has one, else
// the snapshot's registered BlockCache (which must exist). Failures thrown.
LINTARA_API CachedBlock& GetCachedBlock(const BlockContext& context);

}  // namespace Qrl::Pellan
