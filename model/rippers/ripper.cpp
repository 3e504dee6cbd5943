// Rippers: placement on a generated symbol, the ripper numbers, geometry of
// the pin side, choosing the bus segment, and the signal map with the symbol
// that follows it. Callers detach a ripper from its bus (ClearRelations)
// before freeing it; freeing a whole block frees buses before rippers.
#include "model/rippers/ripper.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/object_alloc.h"
#include "model/core/object_visitor.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper_symbols.h"
#include "model/rippers/ripper_trace.h"
#include "model/rippers/ripper_trace_internal.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

// Holds the last number given out. The counter is raised before use, so the first ripper gets 1,
// and calling Init again on a ripper gives it a new number.
int g_ripper_number = 0;

// A symbol handed out with a caller's reference: placed, then given back.
void PlaceOnSymbol(ripper& r, block* symbol, int x, int y, int orientation) {
  // Init must come first: it makes the ripper add its own reference, so giving back the caller's
  // one afterwards leaves the symbol held.
  r.Init(symbol, x, y, orientation);
  q_free_ref(symbol);
}

// Traces the bus signal and registers every net and bus reached; a batch
// only notes it, and a block that records no changes needs no trace.
void RegisterTrace(ripper& r, int busSignal, bool busesAgain) {
  // Callers change the map and settle the symbol first, so the trace walks the finished
  // connection. With busesAgain set the batch is bypassed and the trace runs at once, even while a
  // batch is current.
  block* b = r.GetBlock();
  if (r.GetBus() == nullptr || b == nullptr || !b->RecordsUpdates()) return;
  if (ConnectionTraceBatch* batch = ConnectionTraceBatch::Current(); batch != nullptr && !busesAgain) {
    batch->Add(b, r.GetBus(), busSignal);
    return;
  }
  NetUpdateVisitor nets(b);
  SignalTraceVisitor(nets).Trace(r.GetBus(), busSignal);
  // The second walk covers the same signal again, this time with the visitor that registers buses.
  if (busesAgain) {
    BusUpdateVisitor buses(r.GetBlock());
    SignalTraceVisitor(buses).Trace(r.GetBus(), busSignal);
  }
}

// A missing side counts as zero signals, so Connect() then pairs nothing and DisconnectInvalid
// empties the map.
int SignalCount(const net* n) { return n != nullptr ? n->NumSignals() : 0; }

}  // namespace

// ---- Construction ----

ripper::ripper(block* symbol, int x, int y, bus* b, net* ripped, int orientation, bool busRipper)
    : net_(ripped), bus_(b), busRipper_(busRipper) {
  Init(symbol, x, y, orientation);
}

// Every bus ripper shares the cached plain bus-ripper block rather than a
// fresh block per ripper (which would never be freed).
ripper::ripper(int x, int y, bus* b, net* ripped, int orientation, bool busRipper)
    : net_(ripped), bus_(b), busRipper_(busRipper) {
  PlaceOnSymbol(*this, busRipper ? GetBusRipperSymbolBlock() : GetRipperSymbolBlock(), x, y, orientation);
}

// The delegated constructor places the plain symbol first. The map must be stored before
// DecideSymbol, which compares it with the identity and reversed patterns; the symbol can change
// only if the ripped net is a bus.
ripper::ripper(int x, int y, bus* b, net* ripped, int orientation, const SignalMap& map, bool busRipper)
    : ripper(x, y, b, ripped, orientation, busRipper) {
  map_ = map;
  DecideSymbol();
}

ripper::~ripper() {
  ClearRipperRelations();  // the bus never holds a ripper that ended
  map_.clear();
}

int ripper::Move(int, int, CTransformation&) { return 0; }

void ripper::Init(block* symbol, int x, int y, int orientation) {
  SetSymbol(symbol);
  SetStretch(1.0, 1.0);
  SetPosition(x, y);
  SetScale(1.0f);
  SetCableType(kNoCableType);
  SetCablingObjType(static_cast<char>(kNoCablingObjType));
  SetOrientation(static_cast<int8_t>(orientation));
  // Runs after symbol, position, scale and orientation are set, so the box is computed from the
  // final placement.
  q_set_comp_mbb(this);
  number_ = CreateUniqueRipperNumber();
}

int ripper::CreateUniqueRipperNumber() { return ++g_ripper_number; }

namespace {
// The sum of two ints always fits in 64 bits, so clamping happens before any precision is lost:
// 2147483647 + 5 becomes 2147483647 rather than a negative number.
int SaturatedInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

// ---- Placement and geometry ----

void ripper::GetPinPos(int* x, int* y) const {
  const connection* c = GetConnections();
  if (c == nullptr || c->p == nullptr) return;
  // Wide sums: a ripper at the edge of the coordinate range keeps its pin
  // at the edge instead of wrapping.
  const int64_t px = c->p->GetX1(), py = c->p->GetY1();
  const int64_t X = GetX(), Y = GetY();
  int64_t rx = X, ry = Y;
  // Orientations 0 to 3 are quarter turns of the pin offset, 4 to 7 the same turns with one axis
  // reversed. With the ripper at (100, 50) and the pin at (10, 3), orientation 0 gives (110, 53),
  // orientation 1 gives (97, 60) and orientation 5 gives (97, 40). An unknown orientation yields
  // the ripper's own position.
  switch (GetOrientation()) {
    case 0:
      rx = X + px;
      ry = Y + py;
      break;
    case 1:
      rx = X - py;
      ry = Y + px;
      break;
    case 2:
      rx = X - px;
      ry = Y - py;
      break;
    case 3:
      rx = X + py;
      ry = Y - px;
      break;
    case 4:
      rx = X - px;
      ry = Y + py;
      break;
    case 5:
      rx = X - py;
      ry = Y - px;
      break;
    case 6:
      rx = X + px;
      ry = Y - py;
      break;
    case 7:
      rx = X + py;
      ry = Y + px;
      break;
    default:
      break;
  }
  if (x != nullptr) *x = SaturatedInt(rx);
  if (y != nullptr) *y = SaturatedInt(ry);
}

void ripper::GetBusConnectionPoint(int* x, int* y) const {
  // Both start at zero because GetConnectionDisplacement writes only one of them; the other must
  // add nothing to the position.
  int dx = 0, dy = 0;
  GetConnectionDisplacement(net_ != nullptr && net_->IsBus(), GetOrientation(), &dx, &dy);
  if (x != nullptr) *x = SaturatedInt(int64_t{dx} + GetX());
  if (y != nullptr) *y = SaturatedInt(int64_t{dy} + GetY());
}

// Has to run after each orientation change, since the joints store the side and do not derive it.
// Transform does this; Mirror and Flip alone do not.
void ripper::UpdateJointSide() {
  const connection* c = GetConnections();
  if (c == nullptr) return;
  const int side = GetDirection();
  for (multi_net_connection* m = c->multi; m != nullptr; m = m->next) {
    if (m->j != nullptr) m->j->SetSide(side);
  }
}

void ripper::Mirror() {
  // Each entry negates the x offset that GetPinPos uses: orientation 1 puts the pin at (-py, px)
  // and its partner 7 at (py, px). The table is its own inverse, so mirroring twice restores the
  // orientation.
  static constexpr int8_t kMirrored[8] = {4, 7, 6, 5, 0, 3, 2, 1};
  const int o = GetOrientation();
  if (o >= 0 && o < 8) SetOrientation(kMirrored[o]);
}

void ripper::Flip() {
  // The counterpart for y: orientation 0 gives (px, py) and its partner 6 gives (px, -py). This
  // table is also its own inverse, and any change to the GetPinPos cases must be matched in both
  // tables.
  static constexpr int8_t kFlipped[8] = {6, 5, 4, 7, 2, 1, 0, 3};
  const int o = GetOrientation();
  if (o >= 0 && o < 8) SetOrientation(kFlipped[o]);
}

// Mirroring is accepted only for a pin on the left or right, flipping only for one at the top or
// bottom, so a successful call moves the pin to the opposite side.
bool ripper::Transform(int kind) {
  const int d = GetDirection();
  if (kind == 4 && (d == 2 || d == 3)) {
    Mirror();
  } else if (kind == 6 && (d == 0 || d == 1)) {
    Flip();
  } else {
    return false;
  }
  UpdateJointSide();
  return true;
}

// Prefers the segment at the first joint actually connected to the pin; the net's first segment is
// only the fallback, and null is returned without a joint or a net.
segment* ripper::GetNetSegment() const {
  if (const connection* c = GetConnections()) {
    for (const multi_net_connection* m = c->multi; m != nullptr; m = m->next) {
      if (m->j != nullptr) return m->j->Segment(0);
    }
  }
  return net_ != nullptr ? net_->GetSegments() : nullptr;
}

// Takes the net from the first entry of the first connection record. When there is no such entry
// the recorded net is kept.
bool ripper::SetNetFromConnection() {
  const connection* c = GetConnections();
  if (c == nullptr || c->multi == nullptr) return false;
  net_ = c->multi->n;
  return true;
}

void ripper::CheckRipperPos() {
  if (bus_ != nullptr) bus_->CheckRipperPos(this);
}

bool ripper::SetNearestBus(const std::list<object*>& objects) {
  bus* bestBus = nullptr;
  segment* bestSeg = nullptr;
  long long best = 0;
  const long long X = GetX(), Y = GetY();
  for (object* o : objects) {
    // The type is tested before the cast to net, and IsBus before the cast to bus.
    if (o == nullptr || o->GetType() != 5 || !static_cast<net*>(o)->IsBus()) continue;
    auto* b = static_cast<bus*>(o);
    // An exact hit ends the search at once, even if an earlier bus had already offered a near
    // segment.
    if (segment* exact = b->FindExactRipperSegment(this)) {
      bestBus = b;
      bestSeg = exact;
      break;
    }
    for (segment* s = b->GetSegments(); s != nullptr; s = s->next) {
      if (s->first == nullptr || s->second == nullptr) continue;
      const joint& p = *s->first;
      const joint& q = *s->second;
      long long dist = -1;
      // A segment competes only if the ripper lies within its span, and the distance is measured
      // straight across. For a horizontal segment from (0, 40) to (100, 40), a ripper at (30, 55)
      // is 15 away, while one at (130, 55) leaves dist at -1 and the segment is passed over.
      if (s->direction == SEG_HORIZONTAL && X >= std::min(p.x, q.x) && X <= std::max(p.x, q.x)) {
        dist = std::llabs(p.y - Y);
      } else if (s->direction == SEG_VERTICAL && Y >= std::min(p.y, q.y) && Y <= std::max(p.y, q.y)) {
        dist = std::llabs(p.x - X);
      }
      // The strict comparison keeps the earlier segment when two are equally near.
      if (dist >= 0 && (bestSeg == nullptr || dist < best)) {
        best = dist;
        bestBus = b;
        bestSeg = s;
      }
    }
  }
  // Returning before the old bus is touched means a failed search leaves the present attachment as
  // it was.
  if (bestSeg == nullptr) return false;
  // The ripper leaves its old bus before joining the new one, even if both are the same, so the
  // bus does not list it on two segments.
  if (bus_ != nullptr) {
    bool erased = false;
    bus_->RemoveRipper(this, erased);
  }
  bus_ = bestBus;
  bestBus->AttachRipper(bestSeg, this);
  bestSeg->AttachRipper(this);
  return true;
}

bool MakeRipperPinConnection(ripper*, net*, joint*, segment*) { return true; }

// The blocked area around an end joint is a square with its border included: with a box of 10 and
// a margin of 5, a point 15 away on both axes is refused, and one 16 away on either axis is
// accepted. Joints of other types do not block.
bool can_rip_bus(const segment* s, int x, int y, int margin) {
  if (s == nullptr) return false;
  const long long box = Qrl::Metrics::Resolutions::Cfg2Env(
      static_cast<long>(Qrl::iAppConfigurationUtils::Instance().GetValue("BOXSIZE_HR")));
  const long long reach = box + margin;
  for (const joint* j : {s->first, s->second}) {
    if (j == nullptr) continue;
    // Bus joint types are the plain types shifted by JOINT_BUS_OFFSET; removing the shift lets one
    // test serve both.
    int t = j->Type();
    if (t >= JOINT_BUS_OFFSET) t -= JOINT_BUS_OFFSET;
    if (t != JOINT_END && t != JOINT_JUNCTION) continue;
    if (std::llabs(static_cast<long long>(x) - j->x) <= reach &&
        std::llabs(static_cast<long long>(y) - j->y) <= reach) {
      return false;
    }
  }
  return true;
}

// ---- Signal map ----

int ripper::NetSignal2BusSignalId(int netSignal) const {
  auto it = map_.find(netSignal);
  return it == map_.end() ? -1 : it->second;
}

int ripper::BusSignal2NetSignal(int busSignal) const {
  for (const auto& [netSignal, mapped] : map_) {
    if (mapped == busSignal) return netSignal;
  }
  return -1;
}

const char* ripper::NetSignal2BusSignal(int netSignal) const {
  const int id = NetSignal2BusSignalId(netSignal);
  if (bus_ == nullptr || id < 0 || id >= bus_->NumSignals()) return nullptr;
  return bus_->GetSignal(id);
}

// Members are compared by content: the same member always matches, and so
// does a copy of its text.
int ripper::BusSignal2NetSignal(const char* name) const {
  if (bus_ == nullptr || name == nullptr) return -1;
  const int n = bus_->NumSignals();
  for (const auto& [netSignal, mapped] : map_) {
    // Entries outside the bus are skipped so that GetSignal is asked only for members that exist.
    if (mapped < 0 || mapped >= n) continue;
    const char* member = bus_->GetSignal(mapped);
    if (member == name || std::strcmp(member, name) == 0) return netSignal;
  }
  return -1;
}

// An existing entry for netSignal is replaced. The indexes are stored unchecked; DisconnectInvalid
// is what removes those out of range.
void ripper::Connect(int netSignal, int busSignal) {
  map_[netSignal] = busSignal;
  DecideSymbol();
  RegisterTrace(*this, busSignal, false);
}

// Adds to the present map instead of replacing it. While the batch is current each single Connect
// only queues its trace, and Run performs them once all pairs are in the map.
void ripper::Connect(const SignalMap& map) {
  ConnectionTraceBatch batch;
  for (const auto& [netSignal, busSignal] : map) Connect(netSignal, busSignal);
  batch.Run();
}

void ripper::Connect() {
  // Pairs equal indexes up to the smaller side: a net of 4 signals on a bus of 8 gets 0 to 3, and
  // bus signals 4 to 7 gain no entry.
  const int n = std::min(SignalCount(net_), SignalCount(bus_));
  for (int i = 0; i < n; ++i) {
    map_[i] = i;
    DecideSymbol();
    RegisterTrace(*this, i, true);
  }
  // Matters when the loop made no pair, as the symbol must still suit the map.
  DecideSymbol();
}

// The old map is dropped even if net or bus is missing. Net signals without a namesake on the bus
// stay unmapped: net members A, B on bus members B, C give just 1 -> 0.
void ripper::ConnectByName() {
  map_.clear();
  ConnectionTraceBatch batch;
  if (net_ != nullptr && bus_ != nullptr) {
    const int n = net_->NumSignals();
    for (int i = 0; i < n; ++i) {
      const int b = bus_->FindSignal(net_->GetSignal(i));
      if (b < 0) continue;
      map_[i] = b;
      DecideSymbol();
      RegisterTrace(*this, b, false);
    }
  }
  DecideSymbol();
  batch.Run();
}

// Only the keys count: passing 2 -> 7 removes the entry for 2 even if it maps to 4.
void ripper::Disconnect(const SignalMap& map) {
  for (const auto& pair : map) map_.erase(pair.first);
}

// Negative indexes name no signal either and go too.
bool ripper::DisconnectInvalid() {
  const int busCount = SignalCount(bus_);
  const int netCount = SignalCount(net_);
  return std::erase_if(map_, [&](const std::pair<const int, int>& p) {
           return p.first < 0 || p.first >= netCount || p.second < 0 || p.second >= busCount;
         }) != 0;
}

// Replaces the whole map and refits the symbol but, unlike Connect, registers no trace.
void ripper::SetSignalMap(const SignalMap& map) {
  map_ = map;
  DecideSymbol();
}

bool ripper::IsIdentitySignalMap() const {
  if (net_ == nullptr || bus_ == nullptr) return false;
  const int n = bus_->NumSignals();
  // Equal size together with the check of every key from 0 to n-1 proves that there are no stray
  // entries.
  if (net_->NumSignals() != n || map_.size() != static_cast<size_t>(n)) return false;
  for (int k = 0; k < n; ++k) {
    if (NetSignal2BusSignalId(k) != k) return false;
  }
  return true;
}

// For n = 4 the map must be 0 -> 3, 1 -> 2, 2 -> 1, 3 -> 0. With n = 1 the map 0 -> 0 passes this
// test and the identity test alike; DecideSymbol asks for identity first.
bool ripper::IsReversedSignalMap() const {
  if (net_ == nullptr || bus_ == nullptr) return false;
  const int n = bus_->NumSignals();
  if (net_->NumSignals() != n || map_.size() != static_cast<size_t>(n)) return false;
  for (int k = 0; k < n; ++k) {
    auto it = map_.find(k);
    if (it == map_.end() || it->second != n - 1 - k) return false;
  }
  return true;
}

void ripper::DecideSymbol() {
  if (net_ == nullptr || bus_ == nullptr || !net_->IsBus()) return;
  block* chosen = IsIdentitySignalMap()   ? GetIdentityBusRipperSymbolBlock()
                  : IsReversedSignalMap() ? GetReversedBusRipperSymbolBlock()
                                          : GetBusRipperSymbolBlock();
  if (chosen == nullptr) return;
  // The getters hand out a reference, which is given back on this path as well. Stopping here also
  // spares the pin joint a needless reconnection.
  if (chosen == GetSymbol()) {
    q_free_ref(chosen);
    return;
  }
  SetSymbol(chosen);
  q_free_ref(chosen);
  joint* pinJoint = nullptr;
  // Finds the joint on the ripped net that holds this ripper's pin, in its plain or bus form.
  // Without one there is no wiring to carry over to the new symbol.
  for (joint* j = net_->GetJoints(); j != nullptr; j = j->next) {
    if ((j->Type() == JOINT_PIN || j->Type() == JOINT_PIN + JOINT_BUS_OFFSET) && j->GetComponent() == this) {
      pinJoint = j;
      break;
    }
  }
  if (pinJoint == nullptr) return;
  net* ripped = net_;  // disconnecting the joint clears it
  // The order matters: the joint lets go of the old connection records before they are freed, the
  // pointer is cleared, and new records are built for the new symbol. Only then can the joint be
  // connected again, to the first new record.
  pinJoint->Disconnect();
  q_free_cnts(GetConnections());
  SetConnections(nullptr);
  q_add_comp_cnts(this);
  if (connection* c = GetConnections()) {
    pinJoint->Connect(c, this, ripped);
  } else {
    // With no record to connect to, the ripped net is put back by hand so that the ripper does not
    // forget it.
    net_ = ripped;
  }
}
