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
#include "model/rippers/ripper_trace_internal.h"

void SignalTraceVisitor::Hand(const object* o) {
  if (o != nullptr && seen_.insert(o).second) inner_.Visit(o);
}

void SignalTraceVisitor::Trace(bus* b, int signal) { Walk(b, signal); }

void SignalTraceVisitor::TraceBuses(bus* b, int signal) { WalkCarriers(b, signal, false); }

void SignalTraceVisitor::TraceEach(bus* b, int signal) { WalkCarriers(b, signal, true); }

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

const std::vector<ripper*>& SignalTraceVisitor::RippersAt(net* n) {
  auto [entry, fresh] = rippersAt_.try_emplace(n);
  if (fresh) {
    std::list<ripper*> found;
    n->GetNetRippers(found);
    entry->second.assign(found.begin(), found.end());
  }
  return entry->second;
}

// What Trace hands for every ripper of a bus whatever the signal: the
// ripper, the rippers at its net and the net when it is not a bus.
void SignalTraceVisitor::HandBusNeighbourhood(bus* b) {
  if (!expanded_.insert(b).second) return;
  for (segment* s = b->GetSegments(); s != nullptr; s = s->next) {
    const std::list<ripper*>* list = b->GetConstRippers(s);
    if (list == nullptr) continue;
    for (ripper* r : *list) {
      if (r == nullptr) continue;
      Hand(r);
      net* n = r->GetNet();
      if (n == nullptr) continue;
      for (ripper* r2 : RippersAt(n)) Hand(r2);
      if (!n->IsBus()) Hand(n);
    }
  }
}

// Depth first, in the order of the recursive definition: a bus, then per
// ripper the ripper, the rippers at its net (each followed at once onto its
// bus) and last the ripped bus or net.
void SignalTraceVisitor::Walk(bus* start, int signal) {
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
    // A copy: visitors may register objects but the lists must not move
    // under the walk.
    for (segment* seg = b->GetSegments(); seg != nullptr; seg = seg->next) {
      const std::list<ripper*>* list = b->GetConstRippers(seg);
      if (list == nullptr) continue;
      for (ripper* r : *list) f.rippers.emplace_back(r, r != nullptr ? r->BusSignal2NetSignal(s) : -1);
    }
    stack.push_back(std::move(f));
  };
  enter(start, signal);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.n != nullptr) {
      if (f.other != f.others.end()) {
        ripper* r2 = *f.other++;
        Hand(r2);
        const int t = r2->NetSignal2BusSignalId(f.netSignal);
        if (t != -1) enter(r2->GetBus(), t);  // f is not used after a push
        continue;
      }
      net* n = f.n;
      f.n = nullptr;
      if (n->IsBus()) {
        if (f.netSignal != -1) enter(static_cast<bus*>(n), f.netSignal);
      } else {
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
    Hand(r);
    net* n = r->GetNet();
    if (n == nullptr) continue;
    f.n = n;
    f.netSignal = netSignal;
    f.others.clear();
    n->GetNetRippers(f.others);
    f.other = f.others.begin();
  }
}

// Each call enters a bus once, in the order Walk would; the indexes of
// carriers and of rippers at nets serve every later call.
void SignalTraceVisitor::WalkCarriers(bus* start, int signal, bool everything) {
  struct Frame {
    const Carriers* rippers;
    size_t next = 0;
    const std::vector<ripper*>* others = nullptr;  // at the current carrier's net
    size_t other = 0;
    net* n = nullptr;
    int netSignal = -1;
  };
  std::vector<Frame> stack;
  std::unordered_set<bus*> entered;
  auto enter = [&](bus* b, int s) {
    if (b == nullptr || !entered.insert(b).second) return;
    if (everything) {
      Hand(b);
      HandBusNeighbourhood(b);
    } else {
      inner_.Visit(static_cast<const object*>(b));
    }
    stack.push_back(Frame{&CarriersOf(b, s)});
  };
  enter(start, signal);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.n != nullptr) {
      if (f.other < f.others->size()) {
        ripper* r2 = (*f.others)[f.other++];
        const int t = r2->NetSignal2BusSignalId(f.netSignal);
        if (t != -1) enter(r2->GetBus(), t);  // f is not used after a push
        continue;
      }
      net* n = f.n;
      f.n = nullptr;
      if (n->IsBus()) enter(static_cast<bus*>(n), f.netSignal);
      continue;
    }
    if (f.next == f.rippers->size()) {
      stack.pop_back();
      continue;
    }
    auto [r, netSignal] = (*f.rippers)[f.next++];
    f.n = r->GetNet();
    f.netSignal = netSignal;
    f.others = &RippersAt(f.n);
    f.other = 0;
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

namespace {

ConnectionTraceBatch* g_batch = nullptr;

}  // namespace

ConnectionTraceBatch::ConnectionTraceBatch() : outer_(g_batch == nullptr) {
  if (outer_) g_batch = this;
}

ConnectionTraceBatch::~ConnectionTraceBatch() {
  if (outer_) g_batch = nullptr;
}

ConnectionTraceBatch* ConnectionTraceBatch::Current() noexcept { return g_batch; }

size_t ConnectionTraceBatch::SourceHash::operator()(const Source& s) const noexcept {
  const size_t h = std::hash<const void*>()(s.b) * 31 + std::hash<const void*>()(s.from);
  return h * 31 + std::hash<int>()(s.signal);
}

void ConnectionTraceBatch::Add(block* b, bus* from, int signal) {
  if (noted_.insert(Source{b, from, signal}).second) sources_.push_back(Source{b, from, signal});
}

void ConnectionTraceBatch::Run() {
  if (!outer_) return;
  std::vector<Source> sources = std::move(sources_);
  sources_.clear();
  noted_.clear();
  // One tracer per block, in the order the blocks were first named.
  std::vector<block*> blocks;
  std::unordered_set<block*> listed;
  for (const Source& s : sources) {
    if (listed.insert(s.b).second) blocks.push_back(s.b);
  }
  for (block* b : blocks) {
    NetUpdateVisitor visitor(b);
    SignalTraceVisitor tracer(visitor);
    for (const Source& s : sources) {
      if (s.b == b) tracer.TraceEach(s.from, s.signal);
    }
  }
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
