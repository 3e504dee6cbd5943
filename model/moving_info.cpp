// Moving info: the sort places every moving ripper after the moving rippers
// that rip its moving bus; the in-progress set stops cycles.
#include "model/moving_info.h"

#include "model/bus.h"
#include "model/ripper.h"

void CMovingInfo::Clear() {
  movingRippers_.clear();
  unboundRippers_.clear();
  movingBuses_.clear();
  unboundBuses_.clear();
  sortedRippers_.clear();
}

void CMovingInfo::SortRippers() {
  sortedRippers_.clear();
  RipperSet placed;
  for (ripper* r : movingRippers_) {
    if (placed.count(r) == 0) InsertSortRipper(r, placed);
  }
}

void CMovingInfo::InsertSortRipper(ripper* r, RipperSet& placed) {
  RipperSet inProgress;
  InsertSortRipper(r, placed, inProgress);
}

void CMovingInfo::InsertSortRipper(ripper* r, RipperSet& placed, RipperSet& inProgress) {
  bus* b = r->GetBus();
  if (b != nullptr && BusIsMoving(b)) {
    std::list<ripper*> rippers;
    b->GetNetRippers(rippers);
    for (ripper* s : rippers) {
      if (!RipperIsMoving(s) || inProgress.count(r) != 0) continue;
      inProgress.insert(r);
      InsertSortRipper(s, placed, inProgress);
      inProgress.erase(r);
    }
  }
  if (placed.insert(r).second) sortedRippers_.push_back(r);
}
