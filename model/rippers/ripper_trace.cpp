// Signal tracing through rippers, and the ripper operations the bus code
// reaches through its seam (installed when the library loads).
#include "model/rippers/ripper_trace.h"

#include <deque>
#include <list>
#include <new>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/bus_rippers.h"
#include "model/core/block.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

void SignalTraceVisitor::Hand(const object* o) {
  if (o != nullptr && seen_.insert(o).second) inner_.Visit(o);
}

void SignalTraceVisitor::Trace(bus* b, int signal) { Walk(b, signal, true); }

void SignalTraceVisitor::TraceBuses(bus* b, int signal) {
  seen_.clear();
  Walk(b, signal, false);
}

const SignalTraceVisitor::Carriers& SignalTraceVisitor::CarriersOf(bus* b, int signal) {
  static const Carriers none;
  auto [entry, fresh] = carriers_.try_emplace(b);
  if (fresh) {
    for (segment* s = b->GetSegments(); s != nullptr; s = s->next) {
      const std::list<ripper*>* list = b->GetConstRippers(s);
      if (list == nullptr) continue;
      for (ripper* r : *list) {
        if (r == nullptr || r->GetNet() == nullptr) continue;
        // The first net signal (in key order) of each bus signal, as
        // BusSignal2NetSignal answers.
        std::unordered_set<int> taken;
        for (const auto& [netSignal, busSignal] : r->GetSignalMap()) {
          if (taken.insert(busSignal).second && netSignal != -1) entry->second[busSignal].emplace_back(r, netSignal);
        }
      }
    }
  }
  auto it = entry->second.find(signal);
  return it == entry->second.end() ? none : it->second;
}

// Depth first, in the order of the recursive definition: a bus, then per
// ripper the ripper, the rippers at its net (each followed at once onto its
// bus) and last the ripped bus or net. With everything false only buses are
// handed and only carrying rippers are followed.
void SignalTraceVisitor::Walk(bus* start, int signal, bool everything) {
  struct Frame {
    Carriers rippers;   // this bus's rippers to go through, with net signals
    size_t next = 0;    // the next of them
    net* n = nullptr;   // the current ripper's net while its rippers are handed
    int netSignal = -1;
    std::list<ripper*> others;
    std::list<ripper*>::const_iterator other;
  };
  std::deque<Frame> stack;  // frames never move: their iterators stay valid
  auto enter = [&](bus* b, int s) {
    if (b == nullptr || !seen_.insert(b).second) return;
    inner_.Visit(static_cast<const object*>(b));
    Frame f;
    if (everything) {
      // A copy: visitors may register objects but the lists must not move
      // under the walk.
      for (segment* seg = b->GetSegments(); seg != nullptr; seg = seg->next) {
        const std::list<ripper*>* list = b->GetConstRippers(seg);
        if (list == nullptr) continue;
        for (ripper* r : *list) f.rippers.emplace_back(r, r != nullptr ? r->BusSignal2NetSignal(s) : -1);
      }
    } else {
      f.rippers = CarriersOf(b, s);
    }
    stack.push_back(std::move(f));
  };
  enter(start, signal);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.n != nullptr) {
      if (f.other != f.others.end()) {
        ripper* r2 = *f.other++;
        if (everything) Hand(r2);
        const int t = r2->NetSignal2BusSignalId(f.netSignal);
        if (t != -1) enter(r2->GetBus(), t);  // f is not used after a push
        continue;
      }
      net* n = f.n;
      f.n = nullptr;
      if (n->IsBus()) {
        if (f.netSignal != -1) enter(static_cast<bus*>(n), f.netSignal);
      } else if (everything) {
        Hand(n);
      }
      continue;
    }
    if (f.next == f.rippers.size()) {
      stack.pop_back();
      continue;
    }
    auto [r, netSignal] = f.rippers[f.next++];
    if (r == nullptr) continue;
    if (everything) Hand(r);
    net* n = r->GetNet();
    if (n == nullptr) continue;
    f.n = n;
    f.netSignal = netSignal;
    f.others.clear();
    n->GetNetRippers(f.others);
    f.other = f.others.begin();
  }
}

void SignalTraceVisitor::TraceNet(net* n) {
  if (n == nullptr) return;
  std::list<ripper*> rippers;
  n->GetNetRippers(rippers);
  for (ripper* r : rippers) Trace(r->GetBus(), r->NetSignal2BusSignalId(0));
}

void SignalTraceVisitor::TraceRipper(ripper* r, int signal) {
  if (r != nullptr) Trace(r->GetBus(), signal);
}

void BusUpdateVisitor::VisitBus(const bus* b) {
  if (block_ != nullptr) block_->RegisterUpdate(const_cast<bus*>(b));
}

namespace {

ripper* NewRipper(int x, int y, bus* b, net* ripped, int orientation, bool busRipper) {
  try {
    return new ripper(x, y, b, ripped, orientation, busRipper);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TraceSignal(bus* b, int signal, ObjectVisitor& visitor) { SignalTraceVisitor(visitor).Trace(b, signal); }
void Connect(ripper& r, int netSignal, int busSignal) { r.Connect(netSignal, busSignal); }
bool DisconnectInvalid(ripper& r) { return r.DisconnectInvalid(); }
int BusSignal2NetSignal(const ripper& r, const char* name) { return r.BusSignal2NetSignal(name); }

const bool g_installed = [] {
  BusRipperHooks hooks;
  hooks.newRipper = NewRipper;
  hooks.traceSignal = TraceSignal;
  hooks.connect = Connect;
  hooks.disconnectInvalid = DisconnectInvalid;
  hooks.busSignal2NetSignal = BusSignal2NetSignal;
  SetBusRipperHooks(hooks);
  return true;
}();

}  // namespace
