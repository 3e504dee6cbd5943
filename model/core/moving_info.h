// The moving state of an edit in one block: the rippers and buses being
// dragged, and the order in which the moving rippers must be placed.
#pragma once

#include <list>
#include <set>

#include "runtime/export.h"

class bus;
class ripper;

class LINTARA_API CMovingInfo {
 public:
  using RipperSet = std::set<ripper*>;
  using BusSet = std::set<bus*>;

  CMovingInfo() = default;
  CMovingInfo(const CMovingInfo&) = default;
  CMovingInfo& operator=(const CMovingInfo&) = default;

  RipperSet& GetMovingRippers() noexcept { return movingRippers_; }
  RipperSet& GetUnboundRippers() noexcept { return unboundRippers_; }
  BusSet& GetMovingBuses() noexcept { return movingBuses_; }
  BusSet& GetUnboundBuses() noexcept { return unboundBuses_; }
  std::list<ripper*>& GetSortedRippers() noexcept { return sortedRippers_; }

  bool RipperIsMoving(ripper* r) const { return movingRippers_.count(r) != 0; }
  bool RipperIsUnbound(ripper* r) const { return unboundRippers_.count(r) != 0; }
  bool BusIsMoving(bus* b) const { return movingBuses_.count(b) != 0; }
  bool BusIsUnbound(bus* b) const { return unboundBuses_.count(b) != 0; }
  void RemoveMovingBus(bus* b) { movingBuses_.erase(b); }
  void Clear();
  // Rebuilds the sorted list: each moving ripper after the moving rippers
  // that rip its (moving) bus; cycles are entered once.
  void SortRippers();

 private:
  class Sorter;  // the memoised insertion (see moving_info.cpp)

  void InsertSortRipper(ripper* r, RipperSet& placed);
  void InsertSortRipper(ripper* r, RipperSet& placed, RipperSet& inProgress);

  RipperSet movingRippers_;
  RipperSet unboundRippers_;
  BusSet movingBuses_;
  BusSet unboundBuses_;
  std::list<ripper*> sortedRippers_;
};
