// The links of nets to components and rippers: registering a net with the
// cluster of buses reached through its rippers, disconnecting pin joints,
// copying and comparing nets, and reconnecting rippers after a label change.
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/bus_rippers.h"
#include "model/core/block.h"
#include "model/core/index_generator.h"
#include "model/core/object_alloc.h"
#include "model/core/object_visitor.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/net_geometry.h"
#include "model/nets/net_relations.h"
#include "model/nets/net_signal_services.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

// ---- Services of the bus and global-signal code ----

namespace Qrl::Model {
namespace {
// Not owned: replacing or clearing the pointer deletes nothing, so the installer keeps the object
// alive while it is set. Null until the first SetNetSignalServices.
INetSignalServices* g_signal_services = nullptr;
}  // namespace

INetSignalServices::~INetSignalServices() = default;
void SetNetSignalServices(INetSignalServices* services) { g_signal_services = services; }
INetSignalServices* GetNetSignalServices() { return g_signal_services; }
}  // namespace Qrl::Model

namespace {

// Registers a net with the buses, rippers and ripped nets reachable through
// rippers, each once.
class BusCollectVisitor : public ObjectVisitor {
 public:
  explicit BusCollectVisitor(block* b) : block_(b) {}

  using ObjectVisitor::VisitBus;
  using ObjectVisitor::VisitNet;
  using ObjectVisitor::VisitRipper;

  // The net's own rippers are not registered here; that happens as Collect walks the rippers of
  // the buses they sit on.
  void VisitNet(net* n) override {
    std::list<ripper*> rippers;
    n->GetNetRippers(rippers);
    for (ripper* r : rippers) Collect(r->GetBus());
  }
  void VisitBus(bus* b) override { Collect(b); }
  void VisitRipper(ripper* r) override { Collect(r->GetBus()); }

  // The set insertion is the test: null and anything already registered through this visitor is
  // skipped, so callers need not check for repeats.
  void Register(object* o) {
    if (o == nullptr || !done_.insert(o).second) return;
    block_->RegisterUpdate(o);
  }

 private:
  // Depth first, in the order of the recursive definition (the bus, then per
  // ripper: the ripper, the rippers at its net each followed at once onto its
  // bus, last the ripped bus or net), on a stack of its own.
  void Collect(bus* start) {
    // One bus being walked. With ripped null the frame is ready for its next ripper; otherwise it
    // is working through the rippers in others before it deals with ripped itself.
    struct Frame {
      std::vector<ripper*> rippers;  // a copy: registering must not move the lists
      size_t next = 0;
      net* ripped = nullptr;  // the current ripper's net while its rippers go
      std::list<ripper*> others;
      std::list<ripper*>::const_iterator other;
    };
    std::deque<Frame> stack;  // frames never move: their iterators stay valid
    auto enter = [&](bus* b) {
      // Marking the bus before its rippers are read ends cycles, for example two buses that reach
      // each other through rippers.
      if (b == nullptr || !collected_.insert(b).second) return;
      Register(b);
      Frame f;
      for (segment* s = b->GetSegments(); s != nullptr; s = s->next) {
        if (const std::list<ripper*>* list = b->GetConstRippers(s)) f.rippers.insert(f.rippers.end(), list->begin(), list->end());
      }
      stack.push_back(std::move(f));
    };
    enter(start);
    // Suppose bus B has ripper r to net N, and N also has ripper q on bus C. The order is then B,
    // r, q, C, N: q leads into C before B's frame gets round to N, and the repeats of r, q and N
    // are dropped by Register.
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.ripped != nullptr) {
        if (f.other != f.others.end()) {
          // The iterator advances before enter may push a frame, so this frame resumes at the
          // following ripper once the pushed one is popped.
          ripper* o = *f.other++;
          Register(o);
          enter(o->GetBus());  // f is not used after a push
          continue;
        }
        // All rippers at the net are done. Clearing ripped first lets the frame go on with its
        // next ripper afterwards, even if enter pushes the ripped bus on top.
        net* ripped = f.ripped;
        f.ripped = nullptr;
        if (ripped->IsBus()) {
          enter(static_cast<bus*>(ripped));
        } else {
          Register(ripped);
        }
        continue;
      }
      if (f.next == f.rippers.size()) {
        stack.pop_back();
        continue;
      }
      ripper* r = f.rippers[f.next++];
      if (r == nullptr) continue;
      Register(r);
      if (r->GetNet() == nullptr) continue;
      f.ripped = r->GetNet();
      f.others.clear();
      f.ripped->GetNetRippers(f.others);
      f.other = f.others.begin();
    }
  }

  block* block_;
  std::unordered_set<object*> done_;
  // Kept apart from done_ because a bus can be registered before it is walked: net::RegisterUpdate
  // registers itself first, and with a single set the walk from that bus would stop at once.
  std::unordered_set<bus*> collected_;
};

}  // namespace

// The net goes in first, ahead of the buses it leads to. One visitor serves the whole call, so its
// sets hold for this call only.
void net::RegisterUpdate(block* b) {
  if (b == nullptr) return;
  BusCollectVisitor visitor(b);
  visitor.Register(this);
  if (IsBus()) {
    visitor.VisitBus(static_cast<bus*>(this));
  } else {
    visitor.VisitNet(this);
  }
}

void net::RegisterUpdateBuses() {
  std::list<ripper*> rippers;
  GetNetRippers(rippers);
  for (ripper* r : rippers) {
    if (bus* b = r->GetBus()) b->RegisterUpdate(GetBlock());
  }
}

// ---- Virtual operations ----

object* net::CloneObject() const {
  net* copy = q_alloc_net();
  if (copy != nullptr) copy->CopyState(*this);
  return copy;
}

// The relations hold ids rather than pointers, so they can be renumbered and then applied to the
// copy in another block.
std::unique_ptr<IRelations> net::GetRelations() { return std::make_unique<NetRelations>(*this); }

void net::RegenerateIndices(IIndexGenerator& generator) {
  net_comp_or_pin::RegenerateIndices(generator);
  // The old id is handed in with each request; NetRelations later asks the generator for the ids
  // that belong to its recorded ones.
  for (segment* s = segments_; s != nullptr; s = s->next) s->id = generator.NewSegmentId(s->id);
  for (joint* j = joints_; j != nullptr; j = j->next) j->id = generator.NewJointId(j->id);
}

void net::ClearRelations() {
  ClearNCPRelations();
  ClearNetRelations();
}

void net::AfterLabelChange() { SignalReconnect(); }

// ---- Connections ----

void net::GetConnectedPorts(std::vector<component*>& out) const {
  // Bus pins carry the same joint type shifted by JOINT_BUS_OFFSET. The list is appended to, not
  // cleared, and a port reached through two joints appears twice.
  const int wanted = IsBus() ? JOINT_PIN + JOINT_BUS_OFFSET : JOINT_PIN;
  for (const joint* j = joints_; j != nullptr; j = j->next) {
    if (j->Type() != wanted) continue;
    component* c = j->GetComponent();
    if (c != nullptr && c->IsPortComponent()) out.push_back(c);
  }
}

void net::DisconnectJoint(joint* j, bool deleteRipper) {
  if (j == nullptr || !j->IsConnected()) return;
  connection* k = j->GetConnection();
  if (k == nullptr) return;
  multi_net_connection* entry = nullptr;
  // One connection can be shared by several nets, so this net's own entry is looked up and only
  // that one is removed. Without an entry the joint stays as it is.
  for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
    if (m->n == this) {
      entry = m;
      break;
    }
  }
  if (entry == nullptr) return;
  // Fetched before the connection entry goes, because the ripper branch below still needs the
  // component.
  component* c = j->GetComponent();
  q_rem_connection(k, c, entry);
  if (j->IsRipper()) {
    if (deleteRipper && c != nullptr) c->Delete();
    j->SetRipper(false);
  }
  // The joint becomes a plain end but keeps its bus offset, so a bus joint remains a bus joint.
  j->SetType(j->Type() >= JOINT_BUS_OFFSET ? JOINT_END + JOINT_BUS_OFFSET : JOINT_END);
  j->slot[3] = nullptr;
  if (block* b = GetBlock()) b->RegisterUpdate(this);
}

void net::DisconnectSelectedSegments() {
  std::list<segment*> selected;
  GetSelectedSegments(selected);
  // An end may be null, which DisconnectJoint ignores. Ripper components at the ends are deleted,
  // not just detached.
  for (segment* s : selected) {
    DisconnectJoint(s->first, true);
    DisconnectJoint(s->second, true);
  }
}

void net::ClearNetRelations() {
  // Pin joints leave their records (a ripper forgets the net); a joint that
  // kept its record after becoming a single joint lets go of it too.
  for (joint* j = joints_; j != nullptr; j = j->next) j->Disconnect();
}

bool net::IsOneSegmentNetFullyConnected() const {
  const int n = GetNumSegments();
  if (n == 0 || n > 2) return false;
  const segment* s = segments_;
  return s->first != nullptr && s->second != nullptr && s->first->IsConnected() && s->second->IsConnected();
}

// ---- Nearest segments ----

segment* net::FindSegment(int x, int y, int direction) const {
  segment* s = nullptr;
  FindNearestNetSegment(this, x, y, direction, &s, nullptr);
  return s;
}

segment* net::FindExactRipperSegment(const ripper* r) const {
  if (r == nullptr) return nullptr;
  const int d = r->GetDirection();
  // Matches CalculateRipperOrientation: a horizontal bus segment gives orientations 1, 3, 5 or 7,
  // which GetDirection turns into 0 or 1, and a vertical one gives 0, 2, 4 or 6, which become 2 or
  // 3.
  const int direction = d == 0 || d == 1 ? SEG_HORIZONTAL : d == 2 || d == 3 ? SEG_VERTICAL : -1;
  return FindNetSegmentAt(this, r->GetX(), r->GetY(), direction);
}

// ---- Copying and comparison ----

void net::CopyState(const net& other) {
  // Copying onto itself would free the lists below before they are read.
  if (this == &other) return;
  net_comp_or_pin::CopyState(other);
  // Must precede qJointFree, since the relations are released by walking the joints. The selection
  // and the moving segments are dropped before the segments are freed.
  ClearNetRelations();
  qCellFree(GetSelectedList());
  SetSelectedList(nullptr);
  ClearMovingSegments();
  qSegmentFree(segments_);
  SetSegments(nullptr);
  qJointFree(joints_);
  SetJoints(nullptr);
  SetId(other.GetId());
  flagBytes_[0] = other.flagBytes_[0];
  flagBytes_[1] = other.flagBytes_[1];
  reservedWord_ = other.reservedWord_;

  // Maps each joint of the source to its copy, so that the new segments attach to this net's
  // joints and not to the source's.
  std::unordered_map<const joint*, joint*> copies;
  joint* tail = nullptr;
  for (const joint* j = other.joints_; j != nullptr; j = j->next) {
    joint* copy = q_alloc_joint();
    copy->CopyState(*j);
    // Passing the last copy as tail keeps the joints in source order.
    AppendJoint(tail, copy);
    tail = copy;
    copies.emplace(j, copy);
  }
  for (const segment* s = other.segments_; s != nullptr; s = s->next) {
    auto a = copies.find(s->second);
    auto b = copies.find(s->first);
    if (a == copies.end() || b == copies.end()) continue;  // a segment whose joints are not the net's
    segment* copy = q_new_segment(this, a->second, b->second, s->busByte);
    if (copy != nullptr) copy->CopyState(*s);
  }
}

namespace {

struct JointKey {
  int32_t id, x, y;
  bool operator==(const JointKey&) const = default;
};
struct JointKeyHash {
  size_t operator()(const JointKey& k) const noexcept {
    // Collisions cost only time, as the equality above compares all three values. For id 1, x 2, y
    // 3 the input is (1 << 32) ^ 65.
    return std::hash<int64_t>()((static_cast<int64_t>(k.id) << 32) ^ (static_cast<int64_t>(k.x) * 31 + k.y));
  }
};

// Only narrows the candidates; the segments themselves are compared afterwards. Id 2, direction 1
// and busByte 0 give 131072 ^ 256 = 131328.
int64_t SegmentKey(const segment* s) {
  return (static_cast<int64_t>(s->id) << 16) ^ (static_cast<int64_t>(s->direction & 0xFF) << 8) ^ s->busByte;
}

}  // namespace

bool net::operator==(const net& other) const {
  if (!net_comp_or_pin::operator==(other)) return false;
  // The loops below only look up this net's members in the other one, so a surplus on the other
  // side has to be caught here. List order plays no part.
  if (GetNumJoints() != other.GetNumJoints() || GetNumSegments() != other.GetNumSegments()) return false;
  std::unordered_set<JointKey, JointKeyHash> joints;
  for (const joint* j = other.joints_; j != nullptr; j = j->next) joints.insert({j->id, j->x, j->y});
  for (const joint* j = joints_; j != nullptr; j = j->next) {
    if (joints.count({j->id, j->x, j->y}) == 0) return false;
  }
  std::unordered_multimap<int64_t, const segment*> segments;
  for (const segment* s = other.segments_; s != nullptr; s = s->next) segments.emplace(SegmentKey(s), s);
  for (const segment* s = segments_; s != nullptr; s = s->next) {
    // Several segments may share a key, so each candidate is tried until one is equal.
    auto [first, last] = segments.equal_range(SegmentKey(s));
    bool found = false;
    for (auto it = first; it != last && !found; ++it) found = *it->second == *s;
    if (!found) return false;
  }
  return true;
}

// ---- Rippers after a label change ----

void net::SignalReconnect() {
  for (joint* j = joints_; j != nullptr; j = j->next) {
    if (!j->IsRipper() || !j->IsConnected()) continue;
    component* c = j->GetComponent();
    if (c == nullptr || !c->IsRipper()) continue;
    auto* r = static_cast<ripper*>(c);
    bus* b = r->GetBus();
    if (b == nullptr) continue;
    // Remembered up front so that only a ripper that loses its last pair here is deleted, not one
    // whose map was empty from the start.
    const bool hadMap = !r->GetSignalMap().empty();
    bool changed = false;
    const int count = NumSignals();
    for (int i = 0; i < count; ++i) {
      const int m = r->NetSignal2BusSignalId(i);
      const int k = b->FindSignal(GetSignal(i));
      // The pair moves when the signal's name now sits elsewhere in the bus: net signal 0 mapped
      // to 2 but found at 5 is disconnected and joined to 5. A name not found (-1) is left to
      // BusDisconnectInvalid.
      if (k != -1 && k != m) {
        r->Disconnect(i);
        BusConnectRipper(*r, i, k);
        changed = true;
      }
    }
    // The call has to stay left of the ||: behind changed it would be skipped after any
    // re-mapping, and invalid pairs would remain.
    if (BusDisconnectInvalid(*r) || changed) {
      if (block* rb = r->GetBlock()) {
        rb->RegisterUpdate(r);
        if (r->GetBus() != nullptr) rb->RegisterUpdate(r->GetBus());
      }
    }
    if (hadMap && r->GetSignalMap().empty()) r->Delete();
  }
}

// ---- Labels ----

void net::SetNetLabel(const char* label) {
  if (text* own = GetLabelStruct()) {
    own->GetTextValue().SetStringMangled(label);
  } else {
    AddLabelToFirstSegment(label);
  }
}

void net::AddLabelToFirstSegment(const char*) {
  if (GetLabelStruct() == nullptr) AfterLabelChange();
}
