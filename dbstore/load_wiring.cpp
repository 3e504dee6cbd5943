// What the store gives the database sheet loads: the update queue of a
// writable sheet and the bus-signal check after a load.

#include "dbload/load_seams.h"
#include "dbstore/bus_signal_check.h"
#include "dbstore/update_queue.h"

namespace Qrl::Pellan {

namespace {

const bool installed = [] {
  LoadSeams& seams = GetLoadSeams();
  seams.makeSheetUpdateQueue = [](const SheetQueueParts& p) -> Qrl::IUpdateQueue* {
    return new SheetUpdateQueue(p.snapshot, p.path, p.dbBlock, p.view, p.sheet, p.group);
  };
  seams.checkBusSignals = [](block* b, const LoadSeams::Snapshot& snapshot, ErrorCounter& errors,
                             std::vector<std::unique_ptr<Qrl::IUpdateAction>>& pending) {
    std::list<std::unique_ptr<Qrl::IUpdateAction>> made;
    CheckBusSignals(snapshot, b, &errors, made);
    for (auto& action : made) pending.push_back(std::move(action));
  };
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
