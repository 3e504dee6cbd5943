// Rippers on a bus: creation, attachment per segment, repair after segments
// or rippers moved, detachment, iteration, and the relations of a copied bus.
// An attached ripper r on segment s of bus b is in b's list for s, in s's
// ripper set and names b as its bus; each operation says which links it
// keeps. The null-segment entry holds rippers whose segment was removed; it
// has no set. The ripper operations themselves come through a seam
// (BusRipperHooks) that the ripper code fills.
#include "model/buses/bus_rippers.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/index_generator.h"
#include "model/core/object_visitor.h"
#include "model/nets/component_attributes.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/net_geometry.h"
#include "model/nets/net_signal_services.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "model/rippers/ripper_trace.h"

// ---- The ripper seam ----

namespace {

BusRipperHooks& Hooks() {
  static BusRipperHooks hooks;
  return hooks;
}

// The segment a ripper belongs on: at its position along its direction,
// else the nearest in any direction; null when none.
segment* ProperSegment(const bus& b, const ripper& r) {
  // Directions 0 and 1 look only at horizontal segments, 2 and 3 only at vertical ones, and other
  // values pass -1, which sets no filter. Direction 3 therefore skips a horizontal segment lying
  // exactly under the ripper, though the nearest search below may still pick it.
  const int d = r.GetDirection();
  const int filter = d == 0 || d == 1 ? SEG_HORIZONTAL : d == 2 || d == 3 ? SEG_VERTICAL : -1;
  if (segment* s = FindNetSegmentAt(&b, r.GetX(), r.GetY(), filter)) return s;
  segment* s = nullptr;
  FindNearestNetSegment(&b, r.GetX(), r.GetY(), -1, &s, nullptr);
  return s;
}

// Takes the rippers of segment s's list that belong on another segment out of
// the list (and s's set), with the segment each belongs on.
void TakeMisplaced(const bus& b, segment* s, std::list<ripper*>& list,
                   std::vector<std::pair<segment*, ripper*>>& moved) {
  // The iterator advances by hand because erase already returns the next element; advancing again
  // would skip a ripper.
  for (auto it = list.begin(); it != list.end();) {
    ripper* r = *it;
    // A null entry counts as well placed, so it stays in the list and the callers never see a null
    // ripper among the moved ones.
    segment* c = r != nullptr ? ProperSegment(b, *r) : s;
    if (c == s) {
      ++it;
      continue;
    }
    // The segment recorded here is null when the bus has no segment to offer; the callers then
    // file the ripper under the null-segment entry. Until they do, the ripper is in no list, so
    // each collected pair must be put back.
    moved.emplace_back(c, r);
    if (s != nullptr) s->RemoveRipper(r);
    it = list.erase(it);
  }
}

void RegisterWith(block* b, object* o) {
  if (b != nullptr && o != nullptr) b->RegisterUpdate(o);
}

}  // namespace

// The whole set is replaced at once: a hook left null in the new set returns that operation to its
// built-in path.
void SetBusRipperHooks(const BusRipperHooks& hooks) { Hooks() = hooks; }

const BusRipperHooks& GetBusRipperHooks() { return Hooks(); }

// Null means that memory ran out or the constructor threw: the nothrow form covers only the
// allocation, the catch covers the rest. A hook runs outside the try, so its exceptions reach the
// caller.
ripper* BusNewRipper(int x, int y, bus* b, net* ripped, int orientation, bool busRipper) {
  if (Hooks().newRipper != nullptr) return Hooks().newRipper(x, y, b, ripped, orientation, busRipper);
  try {
    return new (std::nothrow) ripper(nullptr, x, y, b, ripped, orientation, busRipper);
  } catch (...) {
    return nullptr;
  }
}

void BusTraceSignal(bus* b, int signal, ObjectVisitor& visitor) {
  if (Hooks().traceSignal != nullptr) {
    Hooks().traceSignal(b, signal, visitor);
    return;
  }
  SignalTraceVisitor(visitor).Trace(b, signal);
}

// The first available of three ways is used: the hook, the net signal services, then a plain write
// to the map. The plain write replaces an existing pair of the same net signal and does nothing
// else.
void BusConnectRipper(ripper& r, int netSignal, int busSignal) {
  if (Hooks().connect != nullptr) {
    Hooks().connect(r, netSignal, busSignal);
  } else if (auto* services = Qrl::Model::GetNetSignalServices()) {
    services->ConnectRipper(r, netSignal, busSignal);
  } else {
    r.GetSignalMap()[netSignal] = busSignal;
  }
}

bool BusDisconnectInvalid(ripper& r) {
  if (Hooks().disconnectInvalid != nullptr) return Hooks().disconnectInvalid(r);
  if (auto* services = Qrl::Model::GetNetSignalServices()) return services->DisconnectInvalid(r);
  return r.DisconnectInvalid();
}

// Without a hook, the names are compared exactly, not through the comparison keys of FindSignal,
// and the first match in map order wins. With members A0, A1 and the single pair 0 -> 1, "A1"
// gives 0 and "A0" gives -1. Pairs pointing outside the members are skipped.
int BusSignalToNetSignal(const ripper& r, const char* name) {
  if (Hooks().busSignal2NetSignal != nullptr) return Hooks().busSignal2NetSignal(r, name);
  const bus* b = r.GetBus();
  if (b == nullptr || name == nullptr) return -1;
  const std::vector<std::string>& members = b->GetMembers();
  for (const auto& [netSignal, busSignal] : r.GetSignalMap()) {
    if (busSignal >= 0 && static_cast<size_t>(busSignal) < members.size() && members[busSignal] == name) {
      return netSignal;
    }
  }
  return -1;
}

// ---- Iteration ----

bus::RipperIterator::RipperIterator(bus& b) : bus_(&b), entry_(b.rippers_.begin()) { SkipEmpty(); }

bus::RipperIterator& bus::RipperIterator::operator++() {
  // Stepping an iterator that is already at the end does nothing.
  if (!IsValid()) return *this;
  if (++pos_ == entry_->second.end()) {
    ++entry_;
    SkipEmpty();
  }
  return *this;
}

void bus::RipperIterator::SkipEmpty() {
  while (entry_ != bus_->rippers_.end() && entry_->second.empty()) ++entry_;
  // At the end of the map pos_ keeps its old value, so the iterator may be dereferenced only while
  // IsValid holds.
  if (entry_ != bus_->rippers_.end()) pos_ = entry_->second.begin();
}

// ---- Attachment ----

void bus::AttachRippers(segment* s, const std::list<ripper*>& list) {
  std::list<ripper*>& target = rippers_[s];
  // Inserting a, b before an existing c gives a, b, c. The entry exists afterwards even when the
  // given list was empty.
  target.insert(target.begin(), list.begin(), list.end());
}

// Former links are not undone: a ripper still attached elsewhere must be removed there first, or
// it ends up listed twice.
void bus::ReattachRipper(segment* s, ripper* r) {
  rippers_[s].push_back(r);
  if (s != nullptr) s->AttachRipper(r);
  if (r != nullptr) r->AttachBus(this);
}

// Works in two passes: misplaced rippers are first collected from every entry, then attached, so
// that none is examined again in an entry visited later. The bus link needs no change because the
// rippers stay on this bus.
void bus::FixRippers() {
  std::vector<std::pair<segment*, ripper*>> moved;
  for (auto& [s, list] : rippers_) TakeMisplaced(*this, s, list, moved);
  std::erase_if(rippers_, [](const auto& entry) { return entry.second.empty(); });
  for (auto& [c, r] : moved) {
    rippers_[c].push_back(r);
    if (c != nullptr) c->AttachRipper(r);
  }
}

void bus::FixRippers(segment* s) {
  auto entry = rippers_.find(s);
  if (entry == rippers_.end()) return;
  std::vector<std::pair<segment*, ripper*>> moved;
  TakeMisplaced(*this, s, entry->second, moved);
  // The entry goes before the moved rippers are filed, and its iterator is not used after this
  // point.
  if (entry->second.empty()) rippers_.erase(entry);
  for (auto& [c, r] : moved) {
    rippers_[c].push_back(r);
    if (c != nullptr) c->AttachRipper(r);
  }
}

// Unlike FixRippers, this ignores the ripper's direction and takes the nearest segment of any
// kind. When there is none, the ripper stays where it is.
void bus::CheckRipperPos(ripper* r) {
  if (r == nullptr) return;
  segment* n = nullptr;
  FindNearestNetSegment(this, r->GetX(), r->GetY(), -1, &n, nullptr);
  segment* o = FindRipperSegment(r);
  if (n == nullptr || n == o) return;
  if (o != nullptr) o->RemoveRipper(r);
  // A null o can also mean that the ripper sits in the null-segment entry, so the lookup runs for
  // null too and takes it out of there.
  auto entry = rippers_.find(o);
  if (entry != rippers_.end()) {
    entry->second.remove(r);
    if (entry->second.empty()) rippers_.erase(entry);
  }
  n->AttachRipper(r);
  rippers_[n].push_back(r);
}

component* bus::ConnectNet(net* m, int x, int y, int direction, segment* s, bool rippedIsBus) {
  block* owner = GetBlock();
  if (owner == nullptr) return nullptr;  // the ripper would belong to no block
  if (s == nullptr) {
    const int filter = direction == 1 || direction == 2 ? SEG_VERTICAL : SEG_HORIZONTAL;
    FindNearestNetSegment(this, x, y, filter, &s, nullptr);
    if (s == nullptr) return nullptr;
  }
  // A given net decides for itself whether it is a bus; the argument counts only when m is null.
  if (m != nullptr) rippedIsBus = m->IsBus();
  int orientation = CalculateRipperOrientation(s, x, y, direction);
  if (orientation == -1) orientation = 0;
  // The ripper is snapped onto the wire across its run: for a point (40, 23) and a horizontal
  // segment at y 20 it is created at (40, 20). The orientation was computed from the point as
  // given, before this step.
  if (s->first != nullptr) {
    if (s->direction == SEG_HORIZONTAL) {
      y = s->first->y;
    } else if (s->direction == SEG_VERTICAL) {
      x = s->first->x;
    }
  }
  ripper* r = BusNewRipper(x, y, this, m, orientation, rippedIsBus);
  if (r == nullptr) return nullptr;
  r->SetId(q_get_next_id(owner));
  owner->AddObject(r, true);
  q_add_comp_cnts(r);
  q_update_cabling_type(r);
  q_set_comp_mbb(r);
  rippers_[s].push_back(r);
  s->AttachRipper(r);
  RegisterWithBlock();
  return r;
}

bool bus::DisconnectNet(net*, ripper* r, bool deleteRipper) {
  if (r == nullptr) return false;
  auto entry = std::find_if(rippers_.begin(), rippers_.end(), [r](const auto& e) {
    return std::find(e.second.begin(), e.second.end(), r) != e.second.end();
  });
  if (entry == rippers_.end()) return false;
  block* rb = r->GetBlock();
  // Registration comes before any link is cut, while the ripper still has its net and its signal
  // pairs.
  RegisterWith(rb, r);
  RegisterWith(rb, r->GetBus());
  bool erased = false;
  // Removing the last ripper erases the map entry, so the entry iterator must not be used after
  // this call.
  RemoveRipper(entry->first, r, erased);
  r->SetNet(nullptr);
  if (deleteRipper) r->Delete();
  r->DisconnectAll();
  return true;
}

// Matches are appended; out is not cleared first, so a caller wanting only these must pass an
// empty list.
void bus::GetRippersForSignal(const char* name, std::list<ripper*>& out) {
  for (RipperIterator it(*this); it.IsValid(); ++it) {
    if (*it != nullptr && BusSignalToNetSignal(**it, name) != -1) out.push_back(*it);
  }
}

void bus::GetRippersForSignal(int busSignal, std::list<ripper*>& out) const {
  for (const auto& [s, list] : rippers_) {
    for (ripper* r : list) {
      if (r != nullptr && r->BusSignal2NetSignal(busSignal) != -1) out.push_back(r);
    }
  }
}

// Walks the segment chain rather than the map, so rippers in the null-segment entry keep their
// place and their bus. CopyState calls this before the chain is replaced, since afterwards the old
// segments could no longer be reached.
void bus::ClearBusRelations() {
  for (segment* s = GetSegments(); s != nullptr; s = s->next) {
    auto entry = rippers_.find(s);
    if (entry == rippers_.end()) continue;
    // A copy is walked because RemoveRipper edits the list and erases the entry with its last
    // ripper.
    const std::list<ripper*> rippers = entry->second;
    for (ripper* r : rippers) {
      bool erased = false;
      RemoveRipper(s, r, erased);
      if (r != nullptr) r->AttachBus(nullptr);
    }
  }
}

void bus::CleanRippers() {
  for (auto& [s, list] : rippers_) {
    for (ripper* r : list) {
      // A ripper goes when it has lost its bus, or when it has neither signal pairs nor a ripped
      // net. One that still has a net stays even with an empty map.
      if (r != nullptr && (r->GetBus() == nullptr || (r->GetSignalMap().empty() && r->GetNet() == nullptr))) {
        r->Delete();
      }
    }
  }
  std::erase_if(rippers_, [](const auto& entry) { return entry.second.empty(); });
}

// ---- Relations ----

std::unique_ptr<IRelations> bus::GetRelations() { return std::make_unique<BusRelations>(*this); }

// Links are kept as ids, not pointers, so that they can be applied to the objects of another
// block. Rippers in the null-segment entry are not recorded, as only segments of the chain are
// visited.
BusRelations::BusRelations(const bus& b) : NetRelations(b), busId_(b.GetId().Value()) {
  for (const segment* s = b.GetSegments(); s != nullptr; s = s->next) {
    const std::list<ripper*>* list = b.GetConstRippers(const_cast<segment*>(s));
    if (list == nullptr) continue;
    for (const ripper* r : *list) {
      if (r != nullptr) links_.push_back({s->id, r->GetId().Value()});
    }
  }
}

void BusRelations::Apply(block* target) const {
  NetRelations::Apply(target);
  if (target == nullptr || links_.empty()) return;
  // Looked up by id in the list's index (unassigned ids are never looked up).
  auto* b = static_cast<bus*>(target->GetObjects().FindById(
      busId_, [](const object* o) { return o != nullptr && o->GetType() == OBJ_NET && IsBusObject(o); }));
  if (b == nullptr) return;
  // Built once, so the links need no walk of the segment chain each.
  const std::unordered_map<int, segment*> segments = b->SegmentsById();
  for (const RipperLink& link : links_) {
    auto at = segments.find(link.segmentId);
    if (at == segments.end()) continue;
    segment* s = at->second;
    ripper* r = dynamic_cast<ripper*>(target->GetObjects().FindById(
        link.ripperId, [](const object* o) { return o != nullptr && o->GetType() == OBJ_COMPONENT; }));
    // A ripper that already names this bus is passed over, which keeps a repeated Apply from
    // listing it twice.
    if (r == nullptr || r->GetBus() == b) continue;
    // The former bus drops it from its list and segment set first, so the ripper is never listed
    // by two buses.
    if (bus* other = r->GetBus()) {
      bool erased = false;
      other->RemoveRipper(r, erased);
      r->AttachBus(nullptr);
    }
    b->AttachRipper(s, r);
    r->AttachBus(b);
    s->AttachRipper(r);
  }
}

// Translates the stored ids to those of the regenerated objects; it has to run before Apply, which
// finds the bus, segments and rippers by these ids alone.
void BusRelations::RegenerateIndices(const IIndexGenerator& generator) {
  NetRelations::RegenerateIndices(generator);
  busId_ = generator.FindObjectId(OBJ_NET, busId_);
  for (RipperLink& link : links_) {
    link.ripperId = generator.FindObjectId(OBJ_COMPONENT, link.ripperId);
    link.segmentId = generator.FindSegmentId(link.segmentId);
  }
}
