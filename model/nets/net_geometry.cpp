// Geometry over nets: directions, segments at or near a point, the combining
// check of two nets at a new connection and the orientation of new rippers.
// Every walk visits each joint and segment once.
#include "model/nets/net_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geometry/qvline_internal.h"
#include "model/core/text.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

// Any j that is not first yields first, so j has to be one of the segment's two ends; the result
// is null when the other end is missing.
const joint* OtherEnd(const segment* s, const joint* j) {
  if (s == nullptr) return nullptr;
  return s->first == j ? s->second : s->first;
}

// Distance from the point to the line of the segment; within tells whether
// the foot of the perpendicular lies inside the segment.
double LineDistance(const segment* s, int x, int y, bool& within) {
  // The ends become a two-point chain on the stack, so b must exist before a can link to it. Both
  // joints are dereferenced unchecked; the callers test Complete beforehand.
  point b{nullptr, s->second->x, s->second->y};
  point a{&b, s->first->x, s->first->y};
  int inside = 0;
  const double d = q_line_distance(&a, x, y, &inside);
  within = inside != 0;
  return d;
}

// Both limits count as inside and may come in either order: 5 lies between 9 and 5.
bool Between(int v, int a, int b) { return v >= std::min(a, b) && v <= std::max(a, b); }

bool Complete(const segment* s) { return s != nullptr && s->first != nullptr && s->second != nullptr; }

}  // namespace

// Equal coordinates add no bit: (0,0) to (5,-3) gives 1 + 8 = 9, and two coinciding points give 0.
int GetLineDir(int x1, int y1, int x2, int y2) {
  int bits = 0;
  if (x2 > x1) bits |= 1;
  if (x2 < x1) bits |= 2;
  if (y2 > y1) bits |= 4;
  if (y2 < y1) bits |= 8;
  return bits;
}

int GetSegDir(const joint* a, const joint* b) {
  if (a == nullptr) return 0;
  if (b == nullptr) b = a->SegmentCount() > 0 ? OtherEnd(a->Segment(0), a) : nullptr;
  if (b == nullptr) return 0;
  return GetLineDir(a->x, a->y, b->x, b->y);
}

segment* FindNetSegmentAt(const net* n, int x, int y, int direction) {
  if (n == nullptr) return nullptr;
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    if (!Complete(s) || (direction != -1 && s->direction != direction)) continue;
    const joint* f = s->first;
    const joint* g = s->second;
    // Exact integer tests, end points included, come first; a segment that fails them still gets
    // the distance test below.
    if (s->direction == SEG_HORIZONTAL && y == f->y && Between(x, f->x, g->x)) return s;
    if (s->direction != SEG_DIAGONAL && x == f->x && Between(y, f->y, g->y)) return s;
    bool within = false;
    const double d = LineDistance(s, x, y, within);
    // Only the whole part of the distance has to be 0, so 0.7 is a hit and 1.0 is not.
    if (within && std::trunc(d) == 0.0) return s;
  }
  return nullptr;
}

bool FindNearestNetSegment(const net* n, int x, int y, int direction, segment** out, joint** outJoint) {
  if (out != nullptr) *out = nullptr;
  if (outJoint != nullptr) *outJoint = nullptr;
  if (n == nullptr) return false;
  joint* nearest = nullptr;
  double best = 1e9;
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
    const double dx = static_cast<double>(j->x) - x;
    const double dy = static_cast<double>(j->y) - y;
    const double d = std::sqrt(dx * dx + dy * dy);
    // At equal distance the later joint of the list wins. That joint is reported even when no
    // segment fits and the result is false.
    if (d <= best) {
      best = d;
      nearest = j;
    }
  }
  if (nearest == nullptr) return false;
  if (outJoint != nullptr) *outJoint = nearest;
  segment* chosen = nullptr;
  const int count = nearest->SegmentCount();
  if (count >= 2) {
    double bestSeg = 1e8;
    bool chosenInside = false;
    for (int i = 0; i < count; ++i) {
      segment* s = nearest->Segment(i);
      if (!Complete(s) || (direction != -1 && s->direction != direction)) continue;
      bool within = false;
      const double d = LineDistance(s, x, y, within);
      if (d > bestSeg) continue;
      // Once a segment with its foot inside is chosen, one with its foot outside cannot replace
      // it, not even at the same or a smaller distance.
      if (chosen != nullptr && chosenInside && !within) continue;
      chosen = s;
      bestSeg = d;
      chosenInside = within;
    }
  } else if (count == 1) {
    // A lone segment has no rival, so only its direction is checked and no distance is computed.
    segment* s = nearest->Segment(0);
    if (s != nullptr && (direction == -1 || s->direction == direction)) chosen = s;
  }
  if (out != nullptr) *out = chosen;
  return chosen != nullptr;
}

int CalculateRipperOrientation(const segment* s, int x, int y, int b) {
  if (!Complete(s)) return -1;
  switch (s->direction) {
    case SEG_HORIZONTAL: {
      if ((b & 12) == 0) return -1;
      // Near means less than 10 from the end with the smaller x. With ends at 0 and 100, x = 9 is
      // near and x = 10 is not. The 64-bit subtraction cannot overflow.
      const bool near = static_cast<int64_t>(x) - 10 < std::min(s->first->x, s->second->x);
      if (b & 8) return near ? 3 : 5;
      return near ? 7 : 1;
    }
    case SEG_VERTICAL: {
      if ((b & 3) == 0) return -1;
      // Here the end with the larger y counts: with ends at 0 and 100, y = 91 is near and y = 90
      // is not.
      const bool near = std::max(s->first->y, s->second->y) < static_cast<int64_t>(y) + 10;
      if (b & 1) return near ? 6 : 0;
      return near ? 2 : 4;
    }
    default:
      return 0;
  }
}

int can_combine(net* n, const segment* s, int x, int y, net* o, int busFlag) {
  if (n == nullptr) return 0;
  if (o == nullptr) {
    if (busFlag != 0 && n->IsBus()) return 1;
  } else {
    // A given net decides by its own kind; the caller's busFlag matters only without one.
    busFlag = o->IsBus() ? 1 : 0;
  }
  const bool nBus = n->IsBus();
  const bool oBus = busFlag != 0;
  if (!nBus && !oBus) return 1;
  if (nBus != oBus) return 0;
  // Only two buses get this far. Two labels must match, and two unlabelled buses may always join;
  // with exactly one label the position decides below.
  const text* l1 = n->GetLabelStruct();
  const text* l2 = o != nullptr ? o->GetLabelStruct() : nullptr;
  if (l1 != nullptr && l2 != nullptr) return l1->GetString() == l2->GetString() ? 1 : 0;
  if (l1 == nullptr && l2 == nullptr) return 1;
  if (s == nullptr) return 1;
  auto& utils = Qrl::iAppConfigurationUtils::Instance();
  const int64_t w = Qrl::Metrics::Resolutions::Cfg2Env(static_cast<long>(utils.GetValue("BOXSIZE_HR")));
  // The point must lie in the square of half-width w around an end joint of s, border included.
  // With w = 10 and an end at (100,100), (108,95) joins and (111,100) does not.
  for (const joint* j : {s->first, s->second}) {
    if (j == nullptr || (j->Type() != JOINT_END && j->Type() != JOINT_END + JOINT_BUS_OFFSET)) continue;
    if (std::llabs(static_cast<int64_t>(x) - j->x) <= w && std::llabs(static_cast<int64_t>(y) - j->y) <= w) return 1;
  }
  return 0;
}

int can_combine(net* n, const segment* s, const joint* j, net* o, int busFlag) {
  if (j == nullptr) return can_combine(n, s, 0, 0, o, busFlag);
  return can_combine(n, s, j->x, j->y, o, busFlag);
}
