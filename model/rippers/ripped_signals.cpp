// The ripped-signal registry: rippers in insertion order and observers
// without duplicates. Built on first use and kept for the process.
#include "model/rippers/ripped_signals.h"

#include <algorithm>
#include <list>
#include <vector>

#include "model/core/host_interfaces.h"
#include "model/rippers/ripper.h"

namespace {

struct RippedSignalRegistry {
  std::list<ripper*> ripped;
  std::vector<IRipperObserver*> observers;
};

RippedSignalRegistry& Registry() {
  static RippedSignalRegistry registry;
  return registry;
}

}  // namespace

void AddToRipped(ripper* r) { Registry().ripped.push_back(r); }

ripper* RemoveFromRipped(ripper* r) {
  auto& list = Registry().ripped;
  auto it = std::find(list.begin(), list.end(), r);
  if (it == list.end()) return nullptr;
  list.erase(it);
  return r;
}

ripper* RemoveFromRipped(net* n) {
  auto& list = Registry().ripped;
  auto it = std::find_if(list.begin(), list.end(), [n](ripper* r) { return r != nullptr && r->GetNet() == n; });
  if (it == list.end()) return nullptr;
  ripper* r = *it;
  list.erase(it);
  return r;
}

ripper* ClearRipperNet(net* n) {
  for (ripper* r : Registry().ripped) {
    if (r != nullptr && r->GetNet() == n) {
      r->AttachNet(nullptr);
      return r;
    }
  }
  return nullptr;
}

bool AddRipperObserver(IRipperObserver* observer) {
  auto& obs = Registry().observers;
  if (std::find(obs.begin(), obs.end(), observer) == obs.end()) obs.push_back(observer);
  return true;
}

bool RemoveRipperObserver(IRipperObserver* observer) {
  auto& obs = Registry().observers;
  auto it = std::find(obs.begin(), obs.end(), observer);
  if (it == obs.end()) return false;
  obs.erase(it);
  return true;
}

void InitRipperOps() { Registry().ripped.clear(); }

// Rippers are taken off the front one by one, so that an observer may add
// or remove rippers (and observers) while it is being asked; ones added
// during the walk are offered too.
bool GoThroughRippedSignals() {
  auto& list = Registry().ripped;
  while (!list.empty()) {
    ripper* r = list.front();
    list.pop_front();
    const std::vector<IRipperObserver*> observers = Registry().observers;
    for (IRipperObserver* o : observers) {
      if (o != nullptr && o->OnRipper(r)) break;
    }
  }
  return true;
}
