#include "dbstore/net_group.h"

namespace Qrl::Pellan {

NetGroup::~NetGroup() = default;

void ResetNetGroups(NetGroupList& groups, bool destroy) noexcept {
  if (destroy) {
    groups.clear();
    return;
  }
  for (const std::unique_ptr<NetGroup>& group : groups) group->MarkStale();
}

}  // namespace Qrl::Pellan
