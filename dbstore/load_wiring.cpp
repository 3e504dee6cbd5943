// What the store gives the database sheet loads: the update queue of a
// writable sheet.

#include "dbload/load_seams.h"
#include "dbstore/update_queue.h"

namespace Qrl::Pellan {

namespace {

const bool installed = [] {
  LoadSeams& seams = GetLoadSeams();
  seams.makeSheetUpdateQueue = [](const SheetQueueParts& p) -> Qrl::IUpdateQueue* {
    return new SheetUpdateQueue(p.snapshot, p.path, p.dbBlock, p.view, p.sheet, p.group);
  };
  return true;
}();

}  // namespace

}  // namespace Qrl::Pellan
