// Tracing one bus signal through rippers, ripped nets and ripped buses, and
// the visitor that registers the buses reached with a block.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/core/object_visitor.h"

class bus;
class net;
class object;
class ripper;

// Hands every object reached by the trace to the inner visitor once (the
// const Visit); loops of rippers end because each bus is entered once. The
// walk keeps its own stack, so long chains of rippers cost no call depth.
class LINTARA_API SignalTraceVisitor {
 public:
  explicit SignalTraceVisitor(ObjectVisitor& inner) : inner_(inner) {}

  // The bus, its rippers segment by segment, the rippers at each ripped
  // net, the buses they carry signal s onto, and ripped buses or nets.
  void Trace(bus* b, int signal);
  // From a plain net: each ripper at its joints, with the bus signal its
  // map gives net signal 0 (-1 when none).
  void TraceNet(net* n);
  // From a ripper: its bus with signal s.
  void TraceRipper(ripper* r, int signal);
  // Only the buses the trace of signal s reaches, in the order Trace reaches
  // them; each call is a trace of its own (every bus may be handed again).
  // Only rippers that carry a signal lead on, so each bus gets an index from
  // bus signal to those rippers on first use and keeps it for later calls:
  // tracing every member of a bus costs each ripper once, not once per
  // member.
  void TraceBuses(bus* b, int signal);
  // Traces of several bus signals over a network that does not change
  // between the calls: each call enters every bus its signal reaches, as
  // Trace does, but an object is handed once over all calls. A bus's
  // rippers, the rippers at their nets and their plain nets are handed when
  // the bus is first entered; after that only the rippers carrying the
  // signal lead on, so many signals of one bus cost each ripper once.
  void TraceEach(bus* b, int signal);

 private:
  // A ripper of the bus being walked, with the net signal it gives the
  // traced bus signal (-1 when none).
  using Carriers = std::vector<std::pair<ripper*, int>>;

  void Walk(bus* start, int signal);
  // The walk of TraceBuses and TraceEach: only carrying rippers lead on.
  void WalkCarriers(bus* start, int signal, bool everything);
  const Carriers& CarriersOf(bus* b, int signal);
  const std::vector<ripper*>& RippersAt(net* n);
  void HandBusNeighbourhood(bus* b);
  void Hand(const object* o);

  ObjectVisitor& inner_;
  std::unordered_set<const object*> seen_;
  // Kept across calls of TraceBuses and TraceEach (the network stays).
  std::unordered_map<bus*, std::unordered_map<int, Carriers>> carriers_;
  std::unordered_map<net*, std::vector<ripper*>> rippersAt_;
  std::unordered_set<bus*> expanded_;
};

// Registers only the buses it visits (through the const entry) with its block.
class LINTARA_API BusUpdateVisitor : public ObjectVisitor {
 public:
  explicit BusUpdateVisitor(block* b) : block_(b) {}
  using ObjectVisitor::VisitBus;
  void VisitBus(const bus* b) override;

 private:
  block* block_;
};
