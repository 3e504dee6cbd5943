// Net groups of a block: graphs that link a block's graphical nets by their
// names and joined-net lists, cached per block between the stores that use
// them. A group is stale once the block's nets changed under it.
#pragma once

#include <list>
#include <memory>

#include "runtime/export.h"

namespace Qrl::Pellan {

class LINTARA_API NetGroup {
 public:
  NetGroup() = default;
  NetGroup(const NetGroup&) = delete;
  NetGroup& operator=(const NetGroup&) = delete;
  virtual ~NetGroup();

  // ---- State ----
  // True when made; false once marked stale (to be rebuilt before use).
  bool IsValid() const noexcept { return valid_; }
  void MarkStale() noexcept { valid_ = false; }

 private:
  bool valid_ = true;
};

// The groups of one block, in the order they were made.
using NetGroupList = std::list<std::unique_ptr<NetGroup>>;

// destroy: every group deleted and the list emptied; otherwise every group
// marked stale and kept.
LINTARA_API void ResetNetGroups(NetGroupList& groups, bool destroy) noexcept;

}  // namespace Qrl::Pellan
