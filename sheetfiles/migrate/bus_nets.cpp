// Bus conversion: every net that carries bus segments is split into runs of
// one kind and one name; bus runs become buses, the others nets, and a ripper
// joins a bus to the single other segment it meets at a joint.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <queue>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/err_report.h"
#include "model/core/object_alloc.h"
#include "model/names/names.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/net_geometry.h"
#include "model/rippers/ripper.h"
#include "runtime/kzstr.h"
#include "sheetfiles/migrate/migrate_internal.h"

namespace Qrl::SheetFiles::Migration {

namespace {

constexpr int kMsgUnnamedBus = 13000;   // block text, bus text
constexpr int kMsgEmptySignalMap = 13001;  // block text, bus text, net text

bool BusFlag(const segment* s) { return s->busByte != 0; }

// Calls f for every segment held by the joint's segment slots.
template <class F>
void ForEachSegmentAt(const joint* j, F&& f) {
  if (j == nullptr) return;
  for (int i = 0, n = j->SegmentCount(); i < n; ++i) {
    if (segment* s = j->Segment(i)) f(s);
  }
}

joint* JointAt(segment* s, int x, int y) {
  if (s->first != nullptr && s->first->x == x && s->first->y == y) return s->first;
  if (s->second != nullptr && s->second->x == x && s->second->y == y) return s->second;
  return nullptr;
}

// A coordinate moved by d, held at the ends of the coordinate range.
int Offset(int v, int d) {
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(v) + d, INT32_MIN, INT32_MAX));
}

bool ZeroLength(const segment* s) {
  return s->first != nullptr && s->second != nullptr && s->first->x == s->second->x && s->first->y == s->second->y;
}

joint* OtherJoint(const segment* s, const joint* j) { return s->first == j ? s->second : s->first; }

// A pin joint that no longer leads to its pin: plain end, slots cleared.
void MakePlainEnd(joint* j) {
  j->slot[2] = nullptr;
  j->slot[3] = nullptr;
  j->SetRipper(false);
  j->SetType(JOINT_END);
}

// Joins the joint to the pin; a pin that already has an entry for the net
// (a second joint of it there) takes no second one, and the joint stays a
// plain end rather than a pin joint that no entry names.
void ConnectOrEnd(joint* j, connection* k, component* c, net* n) {
  j->Connect(k, c, n);
  for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
    if (m->j == j) return;
  }
  MakePlainEnd(j);
  j->SetType(JOINT_NONE);
  q_set_jtype(j);
}

// The working state of converting one net.
class NetConversion {
 public:
  NetConversion(block* b, net* old, BusNameMap& busNames) : b_(b), old_(old), busNames_(busNames) {
    for (segment* s = old->GetSegments(); s != nullptr; s = s->next) {
      position_[s] = static_cast<int>(segments_.size());
      segments_.push_back(s);
    }
  }

  // The bus segments that neither a label nor a neighbour names, for which
  // the conversion asks the bus-name map. Changes nothing.
  std::vector<segment*> UnnamedBusSegments() {
    dryRun_ = true;
    NameSegmentsFromLabels();
    PropagateNames();
    std::vector<segment*> out;
    for (segment* s : segments_) {
      if (BusFlag(s) && names_.count(s) == 0) out.push_back(s);
    }
    return out;
  }

  void Run() {
    NameSegmentsFromLabels();
    PropagateNames();
    for (segment* s : segments_) {
      if (!BusFlag(s) || names_.count(s) != 0) continue;
      if (auto it = busNames_.find(s); it != busNames_.end()) names_[s] = it->second;
    }
    BuildGroups();
    // The texts move to the new objects; the old net keeps none.
    old_->ClearNCPRelations();
    for (size_t g = 0; g < groups_.size(); ++g) MakeObject(g);
    for (const JunctionRecord& r : junctions_) MigrateJunctionRipper(r, replaced_, merged_);
    for (segment* s : segments_) busNames_.erase(s);
    b_->RemoveObject(old_);
    q_free_net(old_, b_);
    for (segment* s : deadSegments_) {
      s->next = nullptr;
      qSegmentFree(s);
    }
    for (joint* j : deadJoints_) {
      j->next = nullptr;
      qJointFree(j);
    }
  }

 private:
  // Labels name their segments (a second label of a segment is put aside);
  // every text goes to the text map under its segment.
  void NameSegmentsFromLabels() {
    std::vector<text*> putAside;
    for (text* t = old_->GetFirstText(); t != nullptr; t = t->GetNext()) {
      segment* s = t->GetSegment();
      if (t->GetType() == OBJ_LABEL) {
        if (names_.count(s) != 0) {
          putAside.push_back(t);
          continue;
        }
        names_[s] = t->GetString();
      }
      texts_[s].push_back(t);
    }
    bool busLike = false;
    for (const auto& [s, name] : names_) busLike = busLike || (s != nullptr && BusFlag(s));
    const text* label = old_->GetLabelStruct();
    const std::string netLabel = label != nullptr ? label->GetString() : "";
    if (!busLike && q_bus_width(netLabel.c_str()) > 1) {
      auto firstBus = std::find_if(segments_.begin(), segments_.end(), BusFlag);
      auto same = std::find_if(putAside.begin(), putAside.end(),
                               [&](const text* t) { return kzStrCaseEqu(t->GetString().c_str(), netLabel.c_str()); });
      if (firstBus != segments_.end() && same != putAside.end()) {
        if (!dryRun_) (*same)->SetSubObject(*firstBus);
        names_[*firstBus] = (*same)->GetString();
        texts_[*firstBus].push_back(*same);
        putAside.erase(same);
      }
    }
    // Other second labels stay on their segments and go along with them:
    // left behind they would keep the deleted net as their owner.
    for (text* t : putAside) texts_[t->GetSegment()].push_back(t);
  }

  // A segment of no length has no direction of its own: it continues any
  // segment of its kind, so that a name passes across it (else a bus written
  // with one splits in two when it is read again). Two bus segments that are
  // all that meet at their joint continue each other too: a bus corner, such
  // as the stub a ripper was given, belongs to the run it turns from.
  static bool Continues(const segment* a, const segment* b, const joint* at) {
    if (BusFlag(a) != BusFlag(b)) return false;
    if (a->direction == b->direction || ZeroLength(a) || ZeroLength(b)) return true;
    return BusFlag(a) && at->SegmentCount() == 2 && !at->IsConnected();
  }

  // An unnamed segment takes the name of a named neighbour that continues
  // it. Each time one is named the rule starts over from the first segment,
  // so the next to be named is always the first candidate in chain order:
  // a queue ordered by chain position gives the same result in n log n.
  void PropagateNames() {
    std::priority_queue<int, std::vector<int>, std::greater<int>> queue;
    std::vector<char> queued(segments_.size(), 0);
    auto namedNeighbour = [&](segment* s) -> const std::string* {
      const std::string* found = nullptr;
      for (joint* j : {s->first, s->second}) {
        ForEachSegmentAt(j, [&](segment* o) {
          if (found != nullptr || o == s || !Continues(s, o, j)) return;
          if (auto it = names_.find(o); it != names_.end()) found = &it->second;
        });
      }
      return found;
    };
    auto offer = [&](segment* s) {
      auto p = position_.find(s);
      if (p == position_.end() || queued[p->second] != 0 || names_.count(s) != 0) return;
      if (namedNeighbour(s) == nullptr) return;
      queued[p->second] = 1;
      queue.push(p->second);
    };
    for (segment* s : segments_) offer(s);
    while (!queue.empty()) {
      segment* s = segments_[queue.top()];
      queue.pop();
      const std::string* name = namedNeighbour(s);
      if (name == nullptr || names_.count(s) != 0) continue;
      names_[s] = *name;
      for (joint* j : {s->first, s->second}) {
        ForEachSegmentAt(j, [&](segment* o) {
          if (o != s && Continues(s, o, j)) offer(o);
        });
      }
    }
  }

  // Runs of one bus flag and one name, found depth first through the joints.
  void BuildGroups() {
    struct Frame {
      segment* s;
      int joint;
      int slot;
    };
    for (segment* start : segments_) {
      if (group_.count(start) != 0) continue;
      const bool flag = BusFlag(start);
      const std::string* groupName = nullptr;
      std::vector<segment*> members;
      std::vector<Frame> stack;
      auto join = [&](segment* s) {
        if (s == nullptr || group_.count(s) != 0 || BusFlag(s) != flag || position_.count(s) == 0) return;
        auto named = names_.find(s);
        if (named != names_.end()) {
          if (groupName != nullptr && *groupName != named->second) return;
          if (groupName == nullptr) groupName = &named->second;
        }
        group_[s] = groups_.size();
        members.push_back(s);
        stack.push_back({s, 0, 0});
      };
      join(start);
      while (!stack.empty()) {
        Frame& f = stack.back();
        joint* j = f.joint == 0 ? f.s->first : f.s->second;
        if (f.joint > 1) {
          stack.pop_back();
          continue;
        }
        if (j == nullptr || f.slot >= j->SegmentCount()) {
          ++f.joint;
          f.slot = 0;
          continue;
        }
        segment* next = j->Segment(f.slot++);
        join(next);  // may grow the stack: f is not used after this
      }
      groups_.push_back(std::move(members));
    }
  }

  void MakeObject(size_t g) {
    const std::vector<segment*>& members = groups_[g];
    const bool isBus = BusFlag(members.front());
    net* n = isBus ? new bus() : q_alloc_net();
    n->SetColor(old_->GetOwnColor());
    n->SetFlags((n->GetFlags() & ~0xFFu) | (old_->GetFlags() & 0xFFu));
    // The first part keeps the old net's id, so that a sheet read again keeps
    // its ids, unless another object holds it too; the other parts take new
    // ones.
    const int32_t oldId = old_->GetId().Value();
    const bool shared = b_->GetObjects().FindById(oldId, [this](const object* o) { return o != old_; }) != nullptr;
    n->SetId(g == 0 && oldId > 0 && !shared ? old_->GetId() : b_->GetLastId());
    std::unordered_map<joint*, joint*> joints;
    for (segment* s : members) {
      for (joint* j : {s->first, s->second}) {
        if (j != nullptr && joints.count(j) == 0) joints[j] = q_new_joint(n, j->x, j->y);
      }
    }
    std::vector<text*> moved;
    if (g == 0) {
      // Texts of the net itself (on no segment) stay with its first part.
      if (auto it = texts_.find(nullptr); it != texts_.end()) moved = it->second;
    }
    for (segment* s : members) {
      replaced_[s] = n;
      if (s->first == nullptr || s->second == nullptr) continue;
      segment* ns = q_new_segment(n, joints[s->first], joints[s->second], isBus ? 1u : 0u);
      for (joint* oj : {s->first, s->second}) {
        if (!oj->IsConnected()) continue;
        connection* k = oj->GetConnection();
        component* c = oj->GetComponent();
        joint* nj = joints[oj];
        if (k != nullptr) {
          for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
            if (m->j == oj) {
              q_rem_connection(k, c, m);
              break;
            }
          }
          if (nj->Count() <= 2) ConnectOrEnd(nj, k, c, n);
        }
        MakePlainEnd(oj);
      }
      if (auto it = texts_.find(s); it != texts_.end()) {
        for (text* t : it->second) {
          t->SetSubObject(ns);
          moved.push_back(t);
        }
      }
      if (isBus) AddJunctions(static_cast<bus*>(n), ns, s, g);
    }
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) n->LinkText(*it);
    b_->InsertLast(n);
    n->SetBlock(b_);
    if (isBus) {
      auto* nb = static_cast<bus*>(n);
      nb->SetSignals(nb->Label().c_str());
      MergeCollinearSegments(nb, &merged_, &deadSegments_, &deadJoints_);
    }
  }

  // A joint of the old segment where exactly one segment of another group
  // meets the bus.
  void AddJunctions(bus* nb, segment* ns, segment* s, size_t g) {
    for (joint* oj : {s->first, s->second}) {
      segment* outside = nullptr;
      int count = 0;
      ForEachSegmentAt(oj, [&](segment* o) {
        auto it = group_.find(o);
        if (it != group_.end() && it->second == g) return;
        ++count;
        outside = o;
      });
      if (count != 1 || position_.count(outside) == 0) continue;
      // One ripper per meeting point: the bus segments on both sides of a
      // junction in the run find the same other segment there.
      const JunctionRecord r{nb, ns, outside, oj->x, oj->y};
      if (junctionSet_.insert(std::make_tuple(r.b, r.other, r.x, r.y)).second) junctions_.push_back(r);
    }
  }

  block* b_;
  net* old_;
  BusNameMap& busNames_;
  bool dryRun_ = false;
  std::vector<segment*> segments_;  // chain order
  std::unordered_map<const segment*, int> position_;
  std::unordered_map<const segment*, std::string> names_;
  std::unordered_map<const segment*, std::vector<text*>> texts_;
  std::vector<std::vector<segment*>> groups_;
  std::unordered_map<const segment*, size_t> group_;
  ReplacementMap replaced_;
  MergeMap merged_;
  std::vector<JunctionRecord> junctions_;
  std::set<std::tuple<bus*, segment*, int, int>> junctionSet_;
  std::vector<segment*> deadSegments_;
  std::vector<joint*> deadJoints_;
};

bool HasBusSegment(const net* n) {
  for (const segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    if (BusFlag(s)) return true;
  }
  return false;
}

// A net of bus segments that is not yet a bus.
bool ToConvert(const net* n) { return !n->IsBus() && HasBusSegment(n); }

net* NextNetToConvert(block* b, block::objectIterator& from) {
  for (auto it = from; it != b->GetObjectsEnd(); ++it) {
    object* o = *it;
    if (o->GetType() != OBJ_NET) continue;
    auto* n = static_cast<net*>(o);
    if (ToConvert(n)) {
      from = it;
      return n;
    }
  }
  from = b->GetObjectsEnd();
  return nullptr;
}

// Follows the merges from s; the chain walked is shortened to point at the
// survivor, so that runs merged segment by segment are followed once.
segment* Survivor(segment* s, MergeMap& merged) {
  segment* survivor = s;
  for (auto it = merged.find(survivor); it != merged.end(); it = merged.find(survivor)) survivor = it->second;
  while (s != survivor) {
    auto it = merged.find(s);
    s = it->second;
    it->second = survivor;
  }
  return survivor;
}

}  // namespace

// The map is only asked for bus segments that nothing else names, so only
// their names are looked up: each look-up walks the net.
bool MigrateBusNetNames(block* b, BusNameMap& names) {
  bool any = false;
  for (object* o : ObjectsOf(b, OBJ_NET)) {
    auto* n = static_cast<net*>(o);
    if (!ToConvert(n)) continue;
    any = true;
    const std::vector<segment*> wanted = NetConversion(b, n, names).UnnamedBusSegments();
    if (wanted.empty()) continue;
    // Without texts and pins the walk finds the same reference everywhere.
    const bool same = n->GetFirstText() == nullptr && q_no_pin_joints(n->GetJoints()) != 0;
    int unnamed = 0;
    std::string once;
    if (same) once = qjGetNetName(n, wanted.front(), &unnamed, 1);
    for (segment* s : wanted) {
      if (same) {
        names[s] = once;
      } else {
        const char* name = qjGetNetName(n, s, &unnamed, 1);
        names[s] = name != nullptr ? name : "";
      }
    }
  }
  return any;
}

void MigrateBusNets(block* b, BusNameMap& names) {
  // Converted nets leave the list and new objects join its end, where only
  // nets without bus segments and buses are put: the walk can go on from the
  // converted net's place instead of starting over.
  block::objectIterator from = b->GetFirstObject();
  while (net* n = NextNetToConvert(b, from)) {
    ++from;
    NetConversion(b, n, names).Run();
  }
}

void MergeCollinearSegments(net* n, MergeMap* merged, std::vector<segment*>* deadSegments,
                            std::vector<joint*>* deadJoints) {
  std::vector<joint*> work;
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) work.push_back(j);
  std::reverse(work.begin(), work.end());  // taken from the back: chain order
  std::unordered_set<joint*> gone;
  while (!work.empty()) {
    joint* j = work.back();
    work.pop_back();
    if (gone.count(j) != 0 || j->Count() != 2 || j->Type() == JOINT_PIN || j->IsConnected()) continue;
    segment* p = j->Segment(0);
    segment* q = j->Segment(1);
    if (p == nullptr || q == nullptr || p == q) continue;
    const joint* pts[4] = {p->first, p->second, q->first, q->second};
    if (std::find(std::begin(pts), std::end(pts), nullptr) != std::end(pts)) continue;
    const bool sameX = std::all_of(std::begin(pts), std::end(pts), [&](const joint* k) { return k->x == pts[0]->x; });
    const bool sameY = std::all_of(std::begin(pts), std::end(pts), [&](const joint* k) { return k->y == pts[0]->y; });
    if (!sameX && !sameY) continue;
    const bool sameRun = p->first->x == q->first->x && p->first->y == q->first->y && p->second->x == q->second->x &&
                         p->second->y == q->second->y;
    if (sameRun) continue;
    joint* far = OtherJoint(q, j);
    joint* pOther = OtherJoint(p, j);
    if (far == pOther) continue;  // a loop of two segments
    if (p->first == j) {
      p->first = far;
    } else {
      p->second = far;
    }
    for (int i = 0; i < far->SegmentCount(); ++i) {
      if (far->slot[i] == q) far->slot[i] = p;
    }
    q_sort_seg_joints(p);
    if (merged != nullptr) (*merged)[q] = p;
    for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
      if (t->GetSubObject() == q) t->SetSubObject(p);
    }
    if (n->IsBus()) static_cast<bus*>(n)->MoveRippers(p, q);
    n->UnlinkJoint(j);
    n->UnlinkSegment(q);
    gone.insert(j);
    if (deadSegments != nullptr) {
      deadSegments->push_back(q);
      deadJoints->push_back(j);
    } else {
      q->next = nullptr;
      qSegmentFree(q);
      j->next = nullptr;
      qJointFree(j);
    }
    work.push_back(far);
    work.push_back(pOther);
  }
}

segment* ReachPoint(bus* b, segment* s, int x, int y) {
  if (s == nullptr || s->first == nullptr || s->second == nullptr || s->direction == SEG_DIAGONAL) return s;
  const bool horizontal = s->direction == SEG_HORIZONTAL;
  const int at = horizontal ? x : y;
  const int lo = horizontal ? std::min(s->first->x, s->second->x) : std::min(s->first->y, s->second->y);
  const int hi = horizontal ? std::max(s->first->x, s->second->x) : std::max(s->first->y, s->second->y);
  if (at >= lo && at <= hi) return s;
  // first holds the larger coordinates
  joint* end = at > hi ? s->first : s->second;
  if (end->Count() == 1 && !end->IsConnected()) {
    (horizontal ? end->x : end->y) = at;
    q_sort_seg_joints(s);
    return s;
  }
  joint* j = horizontal ? q_new_joint(b, at, end->y) : q_new_joint(b, end->x, at);
  return q_new_segment(b, end, j, 1u);
}

void MigrateJunctionRipper(const JunctionRecord& r, const ReplacementMap& replaced, MergeMap& merged) {
  bus* B = r.b;
  block* b = B->GetBlock();
  if (b == nullptr) return;
  const std::string busText = B->Label();
  if (!busText.empty() && busText[0] == '$') {
    qErrReport(kMsgUnnamedBus, BlockText(b).c_str(), busText.c_str());
    return;
  }
  auto found = replaced.find(r.other);
  if (found == replaced.end() || found->second == nullptr) return;
  net* N = found->second;
  if (N->IsBus()) {
    // Two buses meet: the one with more members makes the ripper, once.
    const int mine = B->NumSignals(), theirs = N->NumSignals();
    if (mine < theirs || (mine == theirs && B->GetId().Value() > N->GetId().Value())) return;
  }
  const segment* L = r.other;
  joint* near = JointAt(const_cast<segment*>(L), r.x, r.y);
  if (near == nullptr || L->first == nullptr || L->second == nullptr) return;
  joint* far = OtherJoint(L, near);
  segment* s = Survivor(r.busSegment, merged);
  if (s->direction == L->direction) {
    if (joint* j = JointAt(s, r.x, r.y)) {
      ForEachSegmentAt(j, [&](segment* o) {
        if (s->direction == L->direction && o->direction != L->direction) s = o;
      });
    }
  }
  const int dir = GetSegDir(near, far);
  int orientation = CalculateRipperOrientation(s, r.x, r.y, dir);
  if (orientation == -1) orientation = 0;
  int dx = 0, dy = 0;
  ripper::GetConnectionDisplacement(N->IsBus(), orientation, &dx, &dy);
  s = ReachPoint(B, s, Offset(r.x, dx), Offset(r.y, dy));
  component* made = nullptr;
  if (s->direction == L->direction) {
    joint* from = JointAt(s, r.x, r.y);
    if (from == nullptr) from = s->first;
    const int size = ripper::GetSymbolSize();
    joint* tip = s->direction == SEG_HORIZONTAL ? q_new_joint(B, from->x, Offset(from->y, size))
                                                : q_new_joint(B, Offset(from->x, size), from->y);
    segment* stub = q_new_segment(B, from, tip, 1u);
    made = B->ConnectNet(N, tip->x, tip->y, dir, stub, N->IsBus());
    if (made != nullptr) {
      if (L->direction == SEG_VERTICAL) {
        const int64_t mid = (static_cast<int64_t>(L->first->y) + L->second->y) / 2;
        made->SetOrientation(mid < r.y ? 3 : 7);
      } else {
        const int64_t mid = (static_cast<int64_t>(L->first->x) + L->second->x) / 2;
        made->SetOrientation(mid < r.x ? 4 : 0);
      }
    }
  } else {
    made = B->ConnectNet(N, r.x, r.y, dir, s, N->IsBus());
  }
  if (made == nullptr) return;
  auto* rip = static_cast<ripper*>(made);
  joint* end = nullptr;
  for (joint* j = N->GetJoints(); j != nullptr && end == nullptr; j = j->next) {
    if (j->x == r.x && j->y == r.y && j->Count() == 1 && !j->IsConnected()) end = j;
  }
  connection* k = rip->GetConnections();
  if (end != nullptr && k != nullptr) {
    end->Connect(k, rip, N);
    end->SetRipper(true);
    int px = end->x, py = end->y;
    rip->GetPinPos(&px, &py);
    end->x = px;
    end->y = py;
    if (segment* e = end->Segment(0)) {
      q_sort_seg_joints(e);
      q_set_seg_angle(e);
    }
  }
  rip->ConnectByName();
  if (rip->GetSignalMap().empty()) {
    qErrReport(kMsgEmptySignalMap, BlockText(b).c_str(), busText.c_str(), N->Label().c_str());
  }
}

}  // namespace Qrl::SheetFiles::Migration
