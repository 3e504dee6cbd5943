// Joints: creation, segment slots, classification, pin sides and the joint
// clean-up that merges straight segments and drops empty joints and short
// bare bus stubs. Invariants: the segment slots are packed from the first;
// a pin joint (type 2 or 8) keeps its connection in slot 2 and its component
// in slot 3 and therefore carries at most two segments. Every chain edit goes
// through the net's chain index, so a clean-up costs no walk of the net.
#include "model/nets/joint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "geometry/xform.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"

namespace {

// Bus joints use the plain type codes raised by JOINT_BUS_OFFSET, so one comparison tells the two
// kinds apart.
bool IsBusType(int type) { return type >= JOINT_BUS_OFFSET; }

// The end type on the same kind of net as the given type.
int EndType(int type) { return IsBusType(type) ? JOINT_END + JOINT_BUS_OFFSET : JOINT_END; }

int32_t Clamp(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Moves the rippers of a merged-away bus segment to the surviving one.
void MoveRippersOnMerge(segment* from, segment* to) {
  if (bus* b = from->GetOwnerBus()) b->MoveRippers(to, from);
}

}  // namespace

// ---- Members ----

void joint::Connect(connection* c, component* comp, net* n) {
  cbl_add_multinet_connection(c, n, this, 1);
  // These slots would otherwise hold the third and fourth segments, so the joint must carry at
  // most two when it is tied to a pin.
  slot[2] = c;
  slot[3] = comp;
  SetType(Type() >= JOINT_BUS_OFFSET + 1 ? JOINT_PIN + JOINT_BUS_OFFSET : JOINT_PIN);
  if (comp != nullptr && comp->IsRipper()) {
    // The ripper learns its net here, and Disconnect takes it away again; the two must stay
    // matched.
    SetRipper(true);
    static_cast<::ripper*>(comp)->SetNet(n);
  }
}

// Resolves the pin id to the component's record. When it returns false, nothing has been changed.
bool joint::Connect(int pinId, component* comp, net* n) {
  if (comp == nullptr) return false;
  connection* c = comp->FindConnectionByPinId(pinId);
  if (c == nullptr) return false;
  Connect(c, comp, n);
  return true;
}

void joint::Disconnect() {
  if (!IsConnected()) {
    // Not a pin joint: only a connection slot kept by q_make_single_joint is
    // let go of; segments in the slots and the type stay.
    if (Count() <= 2 && slot[2] != nullptr) {
      cbl_remove_joint_connection(static_cast<connection*>(slot[2]), this);
      slot[2] = nullptr;
      slot[3] = nullptr;
    }
    return;
  }
  component* comp = static_cast<component*>(slot[3]);
  if (comp != nullptr && comp->IsRipper()) {
    static_cast<::ripper*>(comp)->SetNet(nullptr);
    SetRipper(false);
  }
  // The entry is removed before the slots are cleared, since slot[2] is the way to the record that
  // holds it.
  cbl_remove_joint_connection(static_cast<connection*>(slot[2]), this);
  slot[2] = nullptr;
  slot[3] = nullptr;
  SetType(EndType(Type()));
}

void joint::ReleaseRecord(const connection* record) {
  // From the third segment on, slot[2] holds a segment instead of a connection, so it may be read
  // as a record only for a pin joint or a count of at most two.
  const bool slotsAreLinks = IsConnected() || Count() <= 2;
  if (record == nullptr || !slotsAreLinks || slot[2] != record) return;
  slot[2] = nullptr;
  slot[3] = nullptr;
  SetRipper(false);
  // The record's entries are left to the caller. The type is worked out anew from what remains: an
  // end if there is a segment, on a bus when the first segment says so, otherwise none.
  if (Count() >= 1) {
    const segment* first = Segment(0);
    SetType(first != nullptr && first->busByte != 0 ? JOINT_END + JOINT_BUS_OFFSET : JOINT_END);
  } else {
    SetType(JOINT_NONE);
  }
}

void joint::CopyState(const joint& other) {
  if (this == &other) return;
  // Disconnecting comes before the slots are wiped, because afterwards nothing here would lead to
  // the record's entry.
  if (IsConnected()) Disconnect();
  SetRipper(false);
  id = other.id;
  x = other.x;
  y = other.y;
  const int type = other.Type();
  // A pin type becomes an end type because the copy has no connection, and a pin joint must have
  // one in slot 2. Segments are not copied either, so the count starts at 0.
  SetType(type == JOINT_PIN ? JOINT_END : type == JOINT_PIN + JOINT_BUS_OFFSET ? JOINT_END + JOINT_BUS_OFFSET : type);
  SetCount(0);
  for (void*& s : slot) s = nullptr;
  SetSide(other.Side());
}

// ---- Creating and linking ----

joint* q_new_joint(net* n, int x, int y) {
  if (n == nullptr) return nullptr;
  joint* j = q_alloc_joint();
  j->id = static_cast<int32_t>(q_get_next_joint_id(nullptr));
  j->x = x;
  j->y = y;
  j->SetType(JOINT_NONE);
  n->PushJoint(j);
  return j;
}

int q_add_segptr(joint* j, segment* s) {
  if (j == nullptr) return 1;
  const int limit = j->IsConnected() ? 2 : 4;  // never over a pin joint's connection
  const int n = j->Count();
  // A full joint leaves the segment out, and the result is 1 either way, so a caller must make
  // room first.
  if (n < limit) {
    j->slot[n] = s;
    j->SetCount(n + 1);
  }
  return 1;
}

int q_rem_segptr(joint* j, segment* s) {
  if (j == nullptr || s == nullptr) {
    std::fputs("One or more NULL args passed to q_rem_segptr()\n", stderr);
    std::fflush(stderr);
    return 0;
  }
  // The connection and component are lifted out so that the shift cannot pull them into the
  // segment slots. Removing A from {A, B, connection, component} gives {B, null, connection,
  // component} and a count of 1. The result is 0 when the segment was removed and 1 when it was
  // not found.
  const bool pinJoint = j->IsConnected();
  void* saved[2] = {j->slot[2], j->slot[3]};
  if (pinJoint) j->slot[2] = j->slot[3] = nullptr;
  int result = 1;
  const int n = std::min(j->Count(), 4);
  for (int i = 0; i < n; ++i) {
    if (j->slot[i] != s) continue;
    for (int k = i; k < 3; ++k) j->slot[k] = j->slot[k + 1];
    j->slot[3] = nullptr;
    j->SetCount(j->Count() - 1);
    result = 0;
    break;
  }
  if (pinJoint) {
    j->slot[2] = saved[0];
    j->slot[3] = saved[1];
  }
  return result;
}

int q_bus_joint(const joint* j) {
  if (j == nullptr) return 0;
  for (int i = 0; i < j->SegmentCount(); ++i) {
    const segment* s = j->Segment(i);
    if (s != nullptr && s->busByte != 0) return 1;
  }
  return 0;
}

int q_joint_type(const joint* j, int t) {
  return j != nullptr && (j->Type() == t || j->Type() == t + JOINT_BUS_OFFSET) ? 1 : 0;
}

int q_set_jtype(joint* j) {
  // A pin joint keeps its type whatever its segments are; the count below is only meaningful for
  // free joints.
  if (j == nullptr || j->IsConnected()) return 0;
  const int n = j->SegmentCount();
  int type = JOINT_NONE;
  switch (n) {
    case 0:
      type = JOINT_NONE;
      break;
    case 1:
      type = JOINT_END;
      break;
    case 2: {
      const segment* a = j->Segment(0);
      const segment* b = j->Segment(1);
      // Straight needs both segments on the same axis and the joint as the first end of one and
      // the second end of the other. Two parallel segments that share the same end count as a
      // corner. MergeStraight relies on this.
      const bool straight = a != nullptr && b != nullptr && a->direction == b->direction &&
                            a->direction != SEG_DIAGONAL && a->second != b->second && a->first != b->first;
      type = straight ? JOINT_STRAIGHT : JOINT_CORNER;
      break;
    }
    default:
      type = JOINT_JUNCTION;
      break;
  }
  // One bus segment is enough to move the joint to the bus types.
  if (type < JOINT_BUS_OFFSET && q_bus_joint(j)) type += JOINT_BUS_OFFSET;
  j->SetType(type);
  j->SetRipper(false);
  return 1;
}

int q_make_single_joint(joint* j) {
  if (j == nullptr) return 1;
  j->SetType(EndType(j->Type()));
  j->SetRipper(false);
  // The connection in slot[2] is kept on purpose; Disconnect lets go of it later.
  j->slot[3] = nullptr;
  return 1;
}

int q_rem_joint(joint* j, net* n) {
  if (j == nullptr) return 1;
  // Unlinking comes first, while the chain pointers are intact. Then next is cleared so that
  // q_free_joints gets this joint alone and not the rest of the net's chain.
  if (n != nullptr) n->UnlinkJoint(j);
  if (j->IsConnected()) q_rem_jnt_connection(j);
  j->next = nullptr;
  q_free_joints(j);
  return 1;
}

int q_set_jposition(joint* j, const pin* p) {
  if (j == nullptr || p == nullptr) return 0;
  int32_t x = p->GetX1();
  int32_t y = p->GetY1();
  // Uses the transform stack as it stands, so the component's placement must already be pushed.
  // The result is 1 only when the joint moved.
  t_point(&x, &y);
  if (x == j->x && y == j->y) return 0;
  j->x = x;
  j->y = y;
  return 1;
}

int q_set_jside(joint* j, const component* c, const pin* p, bool push) {
  if (j == nullptr) return 0;
  int side = -1;
  if (c != nullptr) {
    int32_t x1, y1, x2, y2;
    c->GetBox(x1, y1, x2, y2);
    // Left and right are tested before down and up, so a joint on the corner (x1, y1) counts as
    // left.
    if (j->x == x1) {
      side = pin::SIDE_LEFT;
    } else if (j->x == x2) {
      side = pin::SIDE_RIGHT;
    } else if (j->y == y1) {
      side = pin::SIDE_DOWN;
    } else if (j->y == y2) {
      side = pin::SIDE_UP;
    }
  }
  // Off the box edges, the side follows the pin's direction after placement. A level pin whose
  // first point is left of its second gives left. Pass push as false when the placement is already
  // on the stack, or it would be applied twice.
  if (side < 0 && p != nullptr) {
    int32_t px = p->GetX1(), py = p->GetY1();
    int32_t qx = p->GetX2(), qy = p->GetY2();
    const bool pushed = push && c != nullptr;
    if (pushed) q_push_comp_tr(c);
    t_point(&px, &py);
    t_point(&qx, &qy);
    if (pushed) q_pop_comp_tr(c);
    if (py == qy) {
      side = px < qx ? pin::SIDE_LEFT : pin::SIDE_RIGHT;
    } else {
      side = py < qy ? pin::SIDE_DOWN : pin::SIDE_UP;
    }
  }
  if (side < 0) side = pin::SIDE_UP;
  if (j->Side() == side) return 0;
  j->SetSide(side);
  return 1;
}

int q_set_jside(joint* j, const component* c) {
  if (j == nullptr) return 0;
  const connection* k = j->GetConnection();
  // Pushes the placement itself, so call this one without the component's transform on the stack.
  return q_set_jside(j, c, k != nullptr ? k->p : nullptr, true);
}

int q_get_jdirection(const joint* j) {
  if (j == nullptr) return 3;
  // Relies on the numeric order of the side constants: those up to SIDE_DOWN count as vertical. A
  // result of 3 elsewhere in this method means that no single axis fits.
  if (j->IsConnected()) return j->Side() <= pin::SIDE_DOWN ? SEG_VERTICAL : SEG_HORIZONTAL;
  const int n = j->SegmentCount();
  switch (n) {
    case 1: {
      const segment* s = j->Segment(0);
      return s == nullptr || s->direction == SEG_DIAGONAL ? 3 : s->direction;
    }
    case 2: {
      const segment* a = j->Segment(0);
      const segment* b = j->Segment(1);
      if (a == nullptr || b == nullptr || a->direction != b->direction) return 3;
      // Two parallel segments occupy their own axis, so the other one is returned.
      return a->direction != SEG_VERTICAL ? SEG_VERTICAL : SEG_HORIZONTAL;
    }
    case 3: {
      int vertical = 0;
      for (int i = 0; i < 3; ++i) {
        if (j->Segment(i) != nullptr && j->Segment(i)->direction == SEG_VERTICAL) ++vertical;
      }
      // With two vertical segments and one horizontal, the missing arm is horizontal; the other
      // mixes give vertical.
      return vertical == 2 ? SEG_HORIZONTAL : SEG_VERTICAL;
    }
    default:
      return 3;
  }
}

int q_get_closest_grid(const joint* j, int grid, int* x, int* y) {
  if (j == nullptr || !j->IsConnected() || grid <= 0) return 0;
  const int64_t g = grid;
  const int64_t qx = j->x / g, rx = j->x % g;
  const int64_t qy = j->y / g, ry = j->y % g;
  // Rounds across the pin's direction, where only a remainder above half the grid moves up. On a
  // grid of 10, side up takes (27, 43) to (30, 50), while side left takes it to (20, 40).
  auto near = [g](int64_t q, int64_t r) { return r > g / 2 ? q + 1 : q; };
  int64_t nx = 0, ny = 0;
  switch (j->Side()) {
    case pin::SIDE_UP:
      // Up and right step to the next line even from a point already on the grid: 40 becomes 50.
      // Down leaves 40 as it is. The 64-bit product may pass the int range, hence the clamp at the
      // end.
      ny = g * (qy + 1);
      nx = g * near(qx, rx);
      break;
    case pin::SIDE_DOWN:
      ny = g * qy;
      nx = g * near(qx, rx);
      break;
    case pin::SIDE_LEFT:
      nx = g * qx;
      ny = g * near(qy, ry);
      break;
    default:
      nx = g * (qx + 1);
      ny = g * near(qy, ry);
      break;
  }
  if (x != nullptr) *x = Clamp(nx);
  if (y != nullptr) *y = Clamp(ny);
  return 1;
}

connection* q_get_joint_connection(const joint* j, cell*, component** comp) {
  const bool slotsFree = j != nullptr && (j->IsConnected() || j->Count() <= 2);
  if (comp != nullptr) *comp = slotsFree ? static_cast<component*>(j->slot[3]) : nullptr;
  return slotsFree ? static_cast<connection*>(j->slot[2]) : nullptr;
}

unsigned q_find_position(const net* n, const joint* j) {
  if (n == nullptr || j == nullptr) return 0;
  // Positions count from 1, which leaves 0 free for a joint that is not in the net.
  unsigned pos = 1;
  for (const joint* c = n->GetJoints(); c != nullptr; c = c->next, ++pos) {
    if (c == j) return pos;
  }
  return 0;
}

int q_no_pin_joints(const joint* first) {
  for (const joint* j = first; j != nullptr; j = j->next) {
    if (j->IsConnected()) return 0;
  }
  return 1;
}

// ---- Clean-up ----

namespace {

// Merges p into q through the straight joint j; q keeps its id and direction.
int MergeStraight(joint* j, net* n) {
  segment* p = j->Segment(0);
  segment* q = j->Segment(1);
  if (p == nullptr || q == nullptr || p == q) return 0;
  if (p->busByte != q->busByte) return 0;
  joint* far;
  // With p running from A to j and q from j to B, far is A and q becomes A to B. This works
  // because a straight joint is the second end of one segment and the first of the other.
  if (p->second == j) {
    far = p->first;
    q->first = far;
  } else {
    far = p->second;
    q->second = far;
  }
  if (far != nullptr) {
    // p must leave before q enters. A pin joint with two segments, or a free one with four, is
    // full, and q_add_segptr would leave q out.
    q_rem_segptr(far, p);
    q_add_segptr(far, q);
  }
  if (n->SegmentIsSelected(p)) {
    n->SetSelectedList(q_rem_cell(p, n->GetSelectedList()));
    // If p was the only selected segment, q takes its place so that the selection does not end up
    // empty. When others remain selected, q is not added.
    if (n->GetSelectedList() == nullptr) n->SetSelectedList(q_add_cell(q, nullptr));
  }
  for (text* t = n->GetFirstText(); t != nullptr; t = t->GetNext()) {
    // Texts and rippers move to q before p is removed, or they would still refer to a segment that
    // is gone.
    if (t->GetSubObject() == p) t->SetSubObject(q);
  }
  MoveRippersOnMerge(p, q);
  q_rem_segment(p, n);
  n->UnlinkJoint(j);
  j->next = nullptr;
  q_free_joints(j);
  return 1;
}

// Drops a bus stub ending at j when it is short, bare and not selected.
int DropBusStub(joint* j, net* n) {
  segment* p = j->Segment(0);
  if (p == nullptr || p->first == nullptr || p->second == nullptr) return 0;
  const double w = static_cast<double>(
      Qrl::Metrics::Resolutions::Cfg2Env(Qrl::iAppConfigurationUtils::Instance().GetIntValue("BUSWIDTH_HR")));
  // Compared as magnitudes: a long diagonal stub has one negative difference.
  const double dx = std::abs(static_cast<double>(p->first->x) - p->second->x);
  const double dy = std::abs(static_cast<double>(p->first->y) - p->second->y);
  // Each axis is checked on its own against the configured width, and a stub exactly that long
  // still counts as short.
  if (dx > w || dy > w) return 0;
  if (q_seg_text(p, n) != 0 || n->SegmentIsSelected(p)) return 0;
  joint* other = p->first == j ? p->second : p->first;
  // The far joint gives up its pointer to the segment before the segment is removed. The test
  // covers a segment with both ends on j, where j itself goes next.
  if (other != j) q_rem_segptr(other, p);
  q_rem_joint(j, n);
  q_rem_segment(p, n);
  return 1;
}

}  // namespace

int q_joint_cleanup(joint* j, net* n) {
  if (j == nullptr || n == nullptr) return 0;
  // The type is refreshed first because the switch depends on it. Pin joints keep theirs, reach
  // the default case and are left alone.
  q_set_jtype(j);
  switch (j->Type()) {
    case JOINT_NONE:
    case JOINT_NONE + JOINT_BUS_OFFSET:
      // A result of 1 from this method means that j has been freed, so a caller walking the chain
      // must fetch next beforehand.
      return q_rem_joint(j, n);
    case JOINT_STRAIGHT:
    case JOINT_STRAIGHT + JOINT_BUS_OFFSET:
      return MergeStraight(j, n);
    case JOINT_END + JOINT_BUS_OFFSET:
      return DropBusStub(j, n);
    default:
      return 0;
  }
}
