// Signal tracing through rippers, and the ripper operations the bus code
// reaches through its seam (installed when the library loads).
#include "model/rippers/ripper_trace.h"

#include <list>
#include <new>

#include "model/buses/bus.h"
#include "model/buses/bus_rippers.h"
#include "model/core/block.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

void SignalTraceVisitor::Hand(const object* o) {
  if (o != nullptr && seen_.insert(o).second) inner_.Visit(o);
}

void SignalTraceVisitor::Trace(bus* b, int signal) {
  if (b == nullptr || !seen_.insert(b).second) return;
  inner_.Visit(static_cast<const object*>(b));
  for (segment* s = b->GetSegments(); s != nullptr; s = s->next) {
    const std::list<ripper*>* list = b->GetConstRippers(s);
    if (list == nullptr) continue;
    // A copy: visitors may register objects but the lists must not move
    // under the walk.
    const std::list<ripper*> rippers(*list);
    for (ripper* r : rippers) {
      if (r == nullptr) continue;
      Hand(r);
      net* n = r->GetNet();
      if (n == nullptr) continue;
      const int netSignal = r->BusSignal2NetSignal(signal);
      std::list<ripper*> others;
      n->GetNetRippers(others);
      for (ripper* r2 : others) {
        Hand(r2);
        const int t = r2->NetSignal2BusSignalId(netSignal);
        if (t != -1) Trace(r2->GetBus(), t);
      }
      if (n->IsBus()) {
        if (netSignal != -1) Trace(static_cast<bus*>(n), netSignal);
      } else {
        Hand(n);
      }
    }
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
