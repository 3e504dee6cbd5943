// What the bus code needs of rippers (a replaceable seam for the ripper code)
// and the relations of a copied bus: its rippers per segment as ids.
#pragma once

#include <cstdint>
#include <list>

#include "model/nets/net_relations.h"
#include "runtime/export.h"

class bus;
class net;
class ripper;
class ObjectVisitor;

// The ripper operations the bus code calls. A null entry uses the built-in
// behaviour noted with it; the ripper code installs its own.
struct BusRipperHooks {
  // A new ripper (x, y, bus, ripped net, orientation, bus-ripper flag).
  // Built-in: a ripper placed on no symbol.
  ripper* (*newRipper)(int x, int y, bus* b, net* ripped, int orientation, bool busRipper) = nullptr;
  // Hands every object reached by tracing bus signal s from b to the visitor
  // once. Built-in: the trace through rippers, ripped nets and buses.
  void (*traceSignal)(bus* b, int signal, ObjectVisitor& visitor) = nullptr;
  // ripper::Connect (net signal, bus signal). Built-in: the installed net
  // signal services, else the pair is stored in the map.
  void (*connect)(ripper& r, int netSignal, int busSignal) = nullptr;
  // ripper::DisconnectInvalid. Built-in: the installed net signal services,
  // else pairs beyond either side's signals are erased; true when one was.
  bool (*disconnectInvalid)(ripper& r) = nullptr;
  // ripper::BusSignal2NetSignal (name): the first net signal whose bus
  // member is that name, or -1. Built-in: members compared exactly.
  int (*busSignal2NetSignal)(const ripper& r, const char* name) = nullptr;
};

LINTARA_API void SetBusRipperHooks(const BusRipperHooks& hooks);
LINTARA_API const BusRipperHooks& GetBusRipperHooks();

// The calls through the hooks (or the built-in behaviour).
LINTARA_API ripper* BusNewRipper(int x, int y, bus* b, net* ripped, int orientation, bool busRipper);
LINTARA_API void BusTraceSignal(bus* b, int signal, ObjectVisitor& visitor);
LINTARA_API void BusConnectRipper(ripper& r, int netSignal, int busSignal);
LINTARA_API bool BusDisconnectInvalid(ripper& r);
LINTARA_API int BusSignalToNetSignal(const ripper& r, const char* name);

// The links of a copied bus: besides the net's, each ripper attached to a
// segment of the chain as {segment id, ripper id}.
class LINTARA_API BusRelations : public NetRelations {
 public:
  struct RipperLink {
    int32_t segmentId;
    int32_t ripperId;
  };

  explicit BusRelations(const bus& b);

  // In the target: the net's links, then every recorded ripper found there
  // is attached to the bus's segment of the recorded id (leaving any other
  // bus it was on); missing pieces are skipped.
  void Apply(block* target) const override;
  void RegenerateIndices(const IIndexGenerator& generator) override;

  int32_t GetBusId() const noexcept { return busId_; }
  const std::list<RipperLink>& GetRipperLinks() const noexcept { return links_; }

 private:
  int32_t busId_;
  std::list<RipperLink> links_;
};
