// The open database of the block-list interface, for the entries that work
// through it (store, queries).
#pragma once

#include <memory>
#include <string>

#include "platform/db/pellan_access.h"

namespace Qrl::Pellan {

struct YgState {
  std::unique_ptr<::Pellan::PellanPI> database;  // null while closed
  std::string snapshotName;
  ::Pellan::ContainerT<::Pellan::ISnapshot const> snapshot;
  ::Pellan::MutableContainerT<::Pellan::ISnapshot> lockedSnapshot;
};

YgState& GetYgState();
// Throws a failed result ("design database not open") while closed.
void RequireOpenDatabase();

}  // namespace Qrl::Pellan
