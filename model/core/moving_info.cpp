// Moving info: the sort places every moving ripper after the moving rippers
// that rip its moving bus; the in-progress set stops cycles.
//
// The order is that of the plain recursive insertion, which enters every
// simple path of the dependency graph and so goes exponential on fanned-out
// ripper chains. Two facts make most of that walk provably empty:
// - a ripper is "closed" once it and everything it depends on is placed; a
//   call on it appends nothing, so it is skipped. A call that returns without
//   having met a ripper still in progress above it leaves its ripper closed
//   (every path it cut short ended at a placed ripper), and every placed
//   ripper is closed once a top-level insertion ends;
// - a call on a placed ripper can only append in-progress rippers that are
//   not yet placed (everything else it reaches is placed already), so with
//   none of those it is skipped too.
// Acyclic ripper graphs are therefore sorted in linear time.
#include "model/core/moving_info.h"

#include <algorithm>
#include <climits>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/buses/bus.h"
#include "model/rippers/ripper.h"

namespace {

constexpr int kNoCycle = INT_MAX;  // the subtree met no in-progress ripper
constexpr int kUnknown = INT_MIN;  // not proven closed

}  // namespace

class CMovingInfo::Sorter {
 public:
  Sorter(CMovingInfo& info, RipperSet& placed) : info_(info), placed_(placed) {}

  // Rippers already in progress (outside this insertion) count as ancestors.
  void Seed(const RipperSet& inProgress) {
    for (ripper* r : inProgress) Push(r, -1);
  }

  // The recursive insertion on a stack of its own: deep ripper chains cost
  // no call depth. Answers the lowest depth of an in-progress ripper met.
  int Insert(ripper* root) {
    stack_.clear();
    int answer = 0;
    if (Begin(root, answer)) return answer;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next < f.deps->size()) {
        ripper* s = (*f.deps)[f.next++];
        if (IsClosed(s)) continue;
        int low = 0;
        if (Begin(s, low)) stack_.back().low = std::min(stack_.back().low, low);  // no frame was pushed
        continue;
      }
      const Frame done = f;
      stack_.pop_back();
      Pop(done.r);
      const int low = Finish(done);
      if (stack_.empty()) return low;
      stack_.back().low = std::min(stack_.back().low, low);
    }
    return answer;
  }

 private:
  // One insertion whose dependents are being inserted, r in progress.
  struct Frame {
    ripper* r;
    bool wasPlaced;  // placed before: only in-progress rippers can follow
    int depth;
    const std::vector<ripper*>* deps;
    size_t next;
    int low;  // the lowest depth met so far
  };

  // Starts inserting r: true with the answer when it is done at once, false
  // when a frame was pushed.
  bool Begin(ripper* r, int& answer) {
    if (auto it = depth_.find(r); it != depth_.end()) {
      Place(r);
      answer = it->second;
      return true;
    }
    const bool wasPlaced = IsPlaced(r);
    if (wasPlaced && (IsClosed(r) || unplacedInProgress_ == 0)) {
      answer = kUnknown;
      return true;
    }
    const int d = static_cast<int>(depth_.size());
    const std::vector<ripper*>& deps = Dependents(r);
    if (deps.empty()) {
      answer = Finish(Frame{r, wasPlaced, d, &deps, 0, kNoCycle});
      return true;
    }
    Push(r, d);
    stack_.push_back(Frame{r, wasPlaced, d, &deps, 0, kNoCycle});
    return false;
  }

  // After r's dependents: a ripper not placed before is placed, and closed
  // when nothing below reached an ancestor still in progress.
  int Finish(const Frame& f) {
    if (f.wasPlaced) return kUnknown;
    Place(f.r);
    if (f.low >= f.depth) closed_.insert(f.r);
    return f.low;
  }

  const std::vector<ripper*>& Dependents(ripper* r) {
    auto [it, fresh] = deps_.try_emplace(r);
    if (fresh) {
      bus* b = r->GetBus();
      if (b != nullptr && info_.BusIsMoving(b)) {
        std::list<ripper*> at;
        b->GetNetRippers(at);
        for (ripper* s : at) {
          if (info_.RipperIsMoving(s)) it->second.push_back(s);
        }
      }
    }
    return it->second;
  }

  bool IsPlaced(ripper* r) const { return placed_.count(r) != 0; }
  // Placed before this insertion began, or proven closed during it.
  bool IsClosed(ripper* r) const { return closed_.count(r) != 0 || (IsPlaced(r) && placedNow_.count(r) == 0); }
  void Place(ripper* r) {
    if (!placed_.insert(r).second) return;
    placedNow_.insert(r);
    info_.sortedRippers_.push_back(r);
    if (depth_.count(r) != 0) --unplacedInProgress_;
  }
  void Push(ripper* r, int depth) {
    depth_.emplace(r, depth);
    if (!IsPlaced(r)) ++unplacedInProgress_;
  }
  void Pop(ripper* r) {
    depth_.erase(r);
    if (!IsPlaced(r)) --unplacedInProgress_;
  }

  CMovingInfo& info_;
  RipperSet& placed_;
  std::unordered_map<ripper*, int> depth_;  // the in-progress set with depths
  int unplacedInProgress_ = 0;
  std::unordered_set<ripper*> placedNow_;
  std::unordered_set<ripper*> closed_;
  std::unordered_map<ripper*, std::vector<ripper*>> deps_;
  std::vector<Frame> stack_;
};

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

void CMovingInfo::InsertSortRipper(ripper* r, RipperSet& placed) { Sorter(*this, placed).Insert(r); }

void CMovingInfo::InsertSortRipper(ripper* r, RipperSet& placed, RipperSet& inProgress) {
  Sorter sorter(*this, placed);
  sorter.Seed(inProgress);
  sorter.Insert(r);
}
