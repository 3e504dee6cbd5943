// Joints and segments: creation, joint order and classification, segment
// slots, the clean-up of straight joints and bus stubs, pin joints, and the
// multi-net entries of connections.
#include "model/nets/joint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/buses/bus.h"
#include "model/connectivity_fixture.h"
#include "model/core/cell.h"
#include "model/rippers/ripper.h"
#include "settings/app_configuration_utils.h"

namespace {

using model_test::Sheet;

class Joints : public Sheet {};

}  // namespace

TEST_F(Joints, NewSegmentOrdersItsJointsAndClassifiesThem) {
  net* n = NewNet();
  joint* a = q_new_joint(n, 0, 0);
  joint* b = q_new_joint(n, 100, 0);
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(b->id, 2);
  // New joints go to the front of the net's list while their ids count upwards, so list order is
  // the reverse of creation order.
  EXPECT_EQ(n->GetJoints(), b);  // pushed at the head
  segment* s = q_new_segment(n, a, b, 0);
  EXPECT_EQ(s->id, 1);
  // The joint order inside a segment comes from the coordinates, not from the arguments: b at x =
  // 100 becomes first although it was passed second.
  EXPECT_EQ(s->first, b);
  EXPECT_EQ(s->second, a);
  EXPECT_EQ(s->direction, SEG_HORIZONTAL);
  EXPECT_EQ(s->wire, 0);
  EXPECT_EQ(a->Type(), JOINT_END);
  EXPECT_EQ(b->Type(), JOINT_END);
  EXPECT_EQ(q_get_seg_length(s), 100);

  struct Case {
    int x1, y1, x2, y2;
    int direction, length;
  };
  // The two diagonals run over 30 and 40 units, so the length is sqrt(900 + 1600) = 50. The last
  // one has y falling as x grows, which must change neither direction code nor length.
  for (const Case& c : {Case{5, 0, 5, 30, SEG_VERTICAL, 30}, Case{0, 0, 30, 40, SEG_DIAGONAL, 50},
                        Case{0, 40, 30, 0, SEG_DIAGONAL, 50}}) {
    joint* p = q_new_joint(n, c.x1, c.y1);
    joint* q = q_new_joint(n, c.x2, c.y2);
    segment* d = q_new_segment(n, p, q, 0);
    EXPECT_EQ(d->direction, c.direction);
    EXPECT_EQ(q_get_seg_length(d), c.length) << c.x1 << "," << c.y1;
  }

  // A bus byte makes bus joints; a wire marks its segments.
  joint* p = q_new_joint(n, 0, 500);
  joint* q = q_new_joint(n, 50, 500);
  q_new_segment(n, p, q, 1);
  EXPECT_EQ(p->Type(), JOINT_END + JOINT_BUS_OFFSET);
  net* w = NewNet(OBJ_WIRE);
  auto wj = Polyline(w, {{0, 0}, {0, 10}});
  EXPECT_EQ(w->GetSegments()->wire, 1);
  // The answer is 1 when the list holds no bus segment. The wire's list qualifies; the list of n
  // does not, because of the bus segment just added between p and q.
  EXPECT_EQ(q_no_bus_segments(w->GetSegments()), 1);
  EXPECT_EQ(q_no_bus_segments(n->GetSegments()), 0);

  // Without a bus byte the mode setting "BUS_MODE" decides.
  Qrl::iAppConfigurationUtils::Instance().SetMode("BUS_MODE", 1);
  // Leaving out the fourth argument is what makes the mode setting count; the calls above pass 0
  // or 1 and so fix the bus byte themselves.
  segment* m = q_new_segment(w, wj[0], q_new_joint(w, 10, 0));
  EXPECT_EQ(m->busByte, 1);
  EXPECT_EQ(q_new_segment(nullptr, p, q, 0), nullptr);
}

TEST_F(Joints, ClassificationOfJoints) {
  net* n = NewNet();
  // Straight: one segment on each side.
  auto line = Polyline(n, {{0, 0}, {50, 0}, {100, 0}});
  EXPECT_EQ(line[1]->Type(), JOINT_STRAIGHT);
  // Corner: both segments leave to the right.
  joint* c = q_new_joint(n, 50, 100);
  // Straight or corner depends on the sides the segments leave to, not on their directions: both
  // are horizontal here, but their far ends at x = 100 and x = 80 lie on the same side of x = 50.
  q_new_segment(n, c, q_new_joint(n, 100, 100), 0);
  q_new_segment(n, c, q_new_joint(n, 80, 100), 0);
  EXPECT_EQ(c->Type(), JOINT_CORNER);
  // Two diagonals in a line are a corner too.
  auto diag = Polyline(n, {{0, 300}, {10, 310}, {20, 320}});
  EXPECT_EQ(diag[1]->Type(), JOINT_CORNER);
  // Three segments, one of them a bus: a bus junction.
  joint* t = q_new_joint(n, 0, 200);
  q_new_segment(n, t, q_new_joint(n, 10, 200), 0);
  q_new_segment(n, t, q_new_joint(n, -10, 200), 0);
  // One bus segment among the three is enough to move the whole joint into the bus range of types.
  q_new_segment(n, t, q_new_joint(n, 0, 210), 1);
  EXPECT_EQ(t->Type(), JOINT_JUNCTION + JOINT_BUS_OFFSET);
  // The comparison disregards the bus offset, so a bus junction also answers to the plain junction
  // type.
  EXPECT_EQ(q_joint_type(t, JOINT_JUNCTION), 1);
  EXPECT_EQ(q_joint_type(t, JOINT_CORNER), 0);
  // A fifth segment is ignored.
  for (int i = 0; i < 3; ++i) q_add_segptr(t, n->GetSegments());
  // The joint had three segments; the first extra pointer fills the fourth slot and the other two
  // are dropped.
  EXPECT_EQ(t->Count(), 4);
  // Direction for a new wire.
  EXPECT_EQ(q_get_jdirection(line[0]), SEG_HORIZONTAL);
  EXPECT_EQ(q_get_jdirection(line[1]), SEG_VERTICAL);  // two horizontals: leave vertically
  EXPECT_EQ(q_get_jdirection(diag[0]), 3);
  EXPECT_EQ(q_get_jdirection(c), SEG_VERTICAL);
  EXPECT_EQ(q_get_jdirection(t), 3);  // four segments
}

TEST_F(Joints, RemovingSegmentPointers) {
  net* n = NewNet();
  auto j = Polyline(n, {{0, 0}, {10, 0}, {20, 0}});
  segment* first = j[1]->Segment(0);
  segment* second = j[1]->Segment(1);
  segment* unrelated = q_new_segment(n, q_new_joint(n, 0, 50), q_new_joint(n, 0, 60), 0);
  // The result is 1 when the segment is not at the joint, which is then left as it was, and 0
  // after a removal.
  EXPECT_EQ(q_rem_segptr(j[1], unrelated), 1);
  EXPECT_EQ(j[1]->Count(), 2);
  EXPECT_EQ(q_rem_segptr(j[1], first), 0);
  EXPECT_EQ(j[1]->Count(), 1);
  // The remaining pointers close up towards slot 0, so the second segment takes the place of the
  // first and slot 1 is cleared.
  EXPECT_EQ(j[1]->Segment(0), second);
  EXPECT_EQ(j[1]->slot[1], nullptr);

  ::testing::internal::CaptureStderr();
  // A null argument also returns 0, the same value as a successful removal; just the message tells
  // them apart.
  EXPECT_EQ(q_rem_segptr(nullptr, first), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "One or more NULL args passed to q_rem_segptr()\n");
}

TEST_F(Joints, CleanupMergesStraightSegmentsIntoTheSurvivor) {
  net* n = NewNet();
  auto j = Polyline(n, {{0, 0}, {50, 0}, {100, 0}});
  segment* p = j[1]->Segment(0);
  segment* q = j[1]->Segment(1);
  const int32_t qId = q->id;
  text* label = q_alloc_label();
  n->AddText(label);
  // The label and the selection are tied to p, the segment that disappears, so the checks below
  // show that the clean-up redirects both to the survivor instead of leaving them on a removed
  // segment.
  label->SetSubObject(p);
  n->SetSelectedList(q_add_cell(p, nullptr));

  EXPECT_EQ(q_joint_cleanup(j[1], n), 1);
  ASSERT_EQ(n->GetNumSegments(), 1);
  EXPECT_EQ(n->GetNumJoints(), 2);
  segment* s = n->GetSegments();
  EXPECT_EQ(s, q);
  EXPECT_EQ(s->id, qId);
  // The survivor takes over the far end of p and its joints keep the usual order, larger x first
  // on a horizontal.
  EXPECT_EQ(s->first, j[2]);  // spans (100,0) to (0,0)
  EXPECT_EQ(s->second, j[0]);
  EXPECT_EQ(j[0]->Segment(0), s);
  EXPECT_EQ(j[2]->Segment(0), s);
  EXPECT_EQ(label->GetSubObject(), s);
  ASSERT_NE(n->GetSelectedList(), nullptr);
  EXPECT_EQ(n->GetSelectedList()->value, s);
  // Positions count from 1 at the head of the list. Joints were added as j[0], j[1], j[2] and
  // stand reversed; with j[1] gone, j[0] is second. A result of 0 means not in the list.
  EXPECT_EQ(q_find_position(n, j[0]), 2u);
}

TEST_F(Joints, CleanupLeavesWhatItMayNotChange) {
  net* n = NewNet();
  // A corner stays.
  joint* c = q_new_joint(n, 50, 0);
  joint* end = q_new_joint(n, 100, 0);
  q_new_segment(n, c, end, 0);
  q_new_segment(n, c, q_new_joint(n, 80, 0), 0);
  EXPECT_EQ(q_joint_cleanup(c, n), 0);
  // Straight segments with different bus bytes stay apart.
  joint* m = q_new_joint(n, 50, 100);
  // Bus bytes 0 and 1 meet at m. Its type is straight, so the type alone does not permit a merge;
  // the segments' bus bytes have to agree as well.
  q_new_segment(n, q_new_joint(n, 0, 100), m, 0);
  q_new_segment(n, m, q_new_joint(n, 100, 100), 1);
  EXPECT_EQ(m->Type(), JOINT_STRAIGHT + JOINT_BUS_OFFSET);
  EXPECT_EQ(q_joint_cleanup(m, n), 0);
  EXPECT_EQ(n->GetNumSegments(), 4);
  // A plain end joint stays; a joint without segments goes.
  EXPECT_EQ(q_joint_cleanup(end, n), 0);
  joint* lonely = q_new_joint(n, 7, 7);
  const int joints = n->GetNumJoints();
  EXPECT_EQ(q_joint_cleanup(lonely, n), 1);
  EXPECT_EQ(n->GetNumJoints(), joints - 1);
  EXPECT_EQ(q_find_position(n, lonely), 0u);
}

TEST_F(Joints, CleanupOfBusStubs) {
  // BUSWIDTH_HR is 101600 configuration units: 4 units in memory.
  struct Case {
    const char* what;
    int dx, dy;
    bool labelled, selected, removed;
  };
  // The limit applies to the x and y differences separately, not to the length: (3, -4) has length
  // 5 and is removed since neither difference exceeds 4, while (5, 0) has the same length and
  // stays.
  const Case cases[] = {
      {"short", 4, 0, false, false, true},
      {"short diagonal", 3, -4, false, false, true},
      {"long", 5, 0, false, false, false},
      {"long flat diagonal", 40, -2, false, false, false},  // its x difference is negative
      {"labelled", 2, 0, true, false, false},
      {"selected", 2, 0, false, true, false},
  };
  for (const Case& c : cases) {
    net* n = NewNet();
    joint* base = q_new_joint(n, 100, 100);
    joint* stub = q_new_joint(n, 100 + c.dx, 100 + c.dy);
    segment* s = q_new_segment(n, base, stub, 1);
    // The second bus segment gives base something to keep, so after the stub goes base still has
    // one segment. Without it, base would be left with none.
    q_new_segment(n, base, q_new_joint(n, 100, 0), 1);
    if (c.labelled) {
      text* l = q_alloc_label();
      n->AddText(l);
      // A label on the stub or its place in the selection protects it, even though 2 units is well
      // below the limit.
      l->SetSubObject(s);
    }
    if (c.selected) n->SetSelectedList(q_add_cell(s, nullptr));
    EXPECT_EQ(stub->Type(), JOINT_END + JOINT_BUS_OFFSET);
    EXPECT_EQ(q_joint_cleanup(stub, n), c.removed ? 1 : 0) << c.what;
    EXPECT_EQ(n->GetNumSegments(), c.removed ? 1 : 2) << c.what;
    if (c.removed) {
      EXPECT_EQ(base->Count(), 1) << c.what;
    }
  }
}

TEST_F(Joints, PinJointsKeepTheirConnectionSlots) {
  block* sym = Symbol(100, 100, {{{0, 50}, {10, 50}}});
  component* comp = Place(sym, 1000, 1000);
  net* n = NewNet();
  // The pin's outer end (0, 50) lands here once the symbol is placed at (1000, 1000).
  joint* j = q_new_joint(n, 1000, 1050);
  const int32_t pinId = Pins(sym)[0]->GetId();
  // An id that matches no pin makes Connect fail without touching the joint, so its type stays
  // unset.
  EXPECT_FALSE(j->Connect(pinId + 99, comp, n));
  EXPECT_EQ(j->Type(), JOINT_NONE);
  ASSERT_TRUE(j->Connect(pinId, comp, n));
  connection* k = comp->GetConnections();
  EXPECT_EQ(j->Type(), JOINT_PIN);
  EXPECT_EQ(j->GetConnection(), k);
  EXPECT_EQ(j->GetComponent(), comp);
  EXPECT_EQ(CountEntries(k), 1);
  // q_set_jtype leaves a pin joint alone.
  EXPECT_EQ(q_set_jtype(j), 0);
  // Two segments fit; a third never overwrites the connection slot.
  for (int y : {1100, 1200, 1300}) q_new_segment(n, j, q_new_joint(n, 1000, y), 0);
  // A pin joint gives two of its four slots to the connection and the component, which leaves room
  // for two segments.
  EXPECT_EQ(j->Count(), 2);
  EXPECT_EQ(j->GetConnection(), k);
  EXPECT_EQ(j->GetComponent(), comp);
  segment* s = j->Segment(0);
  // Removing a segment closes the gap among the segment slots; the connection and component slots
  // must not be shifted along with them.
  EXPECT_EQ(q_rem_segptr(j, s), 0);
  EXPECT_EQ(j->GetConnection(), k);
  EXPECT_EQ(j->GetComponent(), comp);
  EXPECT_EQ(q_bus_joint(j), 0);
  component* owner = nullptr;
  EXPECT_EQ(q_get_joint_connection(j, nullptr, &owner), k);
  EXPECT_EQ(owner, comp);
  // The answer is 0 because j is a pin joint; it would be 1 for a list without any.
  EXPECT_EQ(q_no_pin_joints(n->GetJoints()), 0);

  // Copying a pin joint gives an end joint without segments.
  joint* copy = q_alloc_joint();
  copy->CopyState(*j);
  EXPECT_EQ(copy->Type(), JOINT_END);
  EXPECT_EQ(copy->Count(), 0);
  EXPECT_EQ(copy->GetConnection(), nullptr);
  // Equality disregards type, segments and connection: the copy is an end joint with none of these
  // links and still compares equal to the pin joint.
  EXPECT_TRUE(*copy == *j);
  q_free_joints(copy);

  // Disconnecting works on both sides: the joint loses its connection and the connection loses its
  // entry for the net. The one segment left after the removal above stays, which makes this an end
  // joint.
  j->Disconnect();
  EXPECT_EQ(j->Type(), JOINT_END);
  EXPECT_EQ(j->GetConnection(), nullptr);
  EXPECT_EQ(CountEntries(k), 0);
  EXPECT_EQ(j->Count(), 1);
}

TEST_F(Joints, BusPinJointAndRipperFlag) {
  block* sym = Symbol(10, 10, {{{0, 5}, {5, 5}}});
  ripper r(sym, 0, 0, nullptr, nullptr, 0, false);
  // The ripper needs its connections built from the symbol's pins before a joint can be attached
  // to them.
  q_add_comp_cnts(&r);
  net* b = NewNet();
  auto j = Polyline(b, {{0, 5}, {0, 50}}, 1);
  // Connecting to a ripper has three effects beyond the joint type: the joint gets its ripper
  // flag, the ripper learns its net, and the net reports ripper connections. Disconnect has to
  // undo the first two, while the bus part of the type stays because it comes from the segments.
  j[0]->Connect(r.GetConnections(), &r, b);
  EXPECT_EQ(j[0]->Type(), JOINT_PIN + JOINT_BUS_OFFSET);
  EXPECT_TRUE(j[0]->IsRipper());
  EXPECT_EQ(r.GetNet(), b);
  EXPECT_EQ(b->HasRipperConnections(), true);
  j[0]->Disconnect();
  EXPECT_EQ(j[0]->Type(), JOINT_END + JOINT_BUS_OFFSET);
  EXPECT_FALSE(j[0]->IsRipper());
  EXPECT_EQ(r.GetNet(), nullptr);
  // q_make_single_joint keeps the connection slot but drops the component.
  j[0]->Connect(r.GetConnections(), &r, b);
  q_make_single_joint(j[0]);
  EXPECT_EQ(j[0]->Type(), JOINT_END + JOINT_BUS_OFFSET);
  EXPECT_EQ(j[0]->GetConnection(), r.GetConnections());
  EXPECT_EQ(j[0]->GetComponent(), nullptr);
  r.ClearComponentRelations();  // lets go of the kept slot, no dangling link
  EXPECT_EQ(j[0]->GetConnection(), nullptr);
  EXPECT_EQ(CountEntries(r.GetConnections()), 0);
}

TEST_F(Joints, MultiNetEntriesAndTheConnectionRule) {
  connection* k = q_alloc_cnt();
  net* a = NewNet();
  net* w1 = NewNet(OBJ_WIRE);
  net* w2 = NewNet(OBJ_WIRE);
  joint* ja = q_new_joint(a, 0, 0);
  joint* jw = q_new_joint(w1, 0, 0);

  EXPECT_EQ(cbl_can_connect(nullptr, a), 1);
  EXPECT_EQ(cbl_find_net(nullptr), nullptr);
  EXPECT_EQ(cbl_can_connect(k, a), 1);
  cbl_add_multinet_connection(k, w1, jw, 1);
  EXPECT_EQ(cbl_find_net(k), nullptr);  // wires do not count
  EXPECT_EQ(cbl_can_connect(k, a), 1);
  cbl_add_multinet_connection(k, a, ja, 1);
  // A connection keeps one entry per net, so the second call for a adds nothing: the count stays
  // at two, w1 and a, and the entry still points to ja.
  cbl_add_multinet_connection(k, a, jw, 1);  // the same net again: its joint stays
  EXPECT_EQ(CountEntries(k), 2);
  ASSERT_NE(cbl_find_net(k), nullptr);
  EXPECT_EQ(cbl_find_net(k)->j, ja);
  EXPECT_EQ(cbl_can_connect(k, a), 0);  // even the same net
  EXPECT_EQ(cbl_can_connect(k, NewNet()), 0);
  EXPECT_EQ(cbl_can_connect(k, w2), 1);  // any number of wires

  // Entries are found by joint here, so the entry of a goes and that of w1 remains.
  cbl_remove_joint_connection(k, ja);
  EXPECT_EQ(CountEntries(k), 1);
  multi_net_connection stranger{nullptr, a, ja, nullptr, nullptr, nullptr};
  cbl_remove_multinet_connection(k, &stranger);  // not in the list: nothing
  EXPECT_EQ(CountEntries(k), 1);
  // Emptying the list comes before freeing the connection, so no entry is left attached to it.
  cbl_remove_connections(k);
  EXPECT_EQ(k->multi, nullptr);
  q_free_cnts(k);
}

TEST_F(Joints, SidesGridPointsAndPositionsOfPinJoints) {
  // A symbol (0,0)-(100,60) with a pin leaving to the right at (110,30).
  block* sym = Symbol(100, 60, {{{110, 30}, {100, 30}}});
  component* c = Place(sym, 1000, 2000);
  int32_t x1, y1, x2, y2;
  // The edge coordinates come from the placed component itself, so the four cases below lie
  // exactly on its left, right, y1 and y2 edges. They give the side codes 2, 3, 1 and 0 in that
  // order.
  c->GetBox(x1, y1, x2, y2);
  net* n = NewNet();
  joint* j = q_new_joint(n, 0, 0);
  j->Connect(c->GetConnections(), c, n);
  struct Case {
    int x, y, side;
  };
  for (const Case& k : {Case{x1, 2030, 2}, Case{x2, 2030, 3}, Case{1050, y1, 1}, Case{1050, y2, 0}}) {
    j->x = k.x;
    j->y = k.y;
    q_set_jside(j, c);
    EXPECT_EQ(j->Side(), k.side) << k.x << "," << k.y;
  }
  // Off the box: the pin's direction through the placement decides.
  j->x = 1110;
  j->y = 2030;
  j->SetSide(0);
  // The pin runs from (100, 30) out to (110, 30), so it points right and gives side 3. The result
  // tells whether the side changed: 1 when 0 becomes 3, then 0 when it is already 3.
  EXPECT_EQ(q_set_jside(j, c), 1);
  EXPECT_EQ(j->Side(), 3);
  EXPECT_EQ(q_set_jside(j, c), 0);
  // A joint without a connection has no pin to ask.
  joint* bare = q_new_joint(n, 5000, 5000);
  EXPECT_EQ(q_set_jside(bare, c), 0);
  EXPECT_EQ(bare->Side(), 0);
  EXPECT_EQ(q_get_jdirection(j), SEG_HORIZONTAL);

  // The pin's outer end through the placement.
  j->x = j->y = 0;
  // The pin's coordinates belong to the symbol, so the component's transform must be on the stack
  // during the calls and popped afterwards. It turns (110, 30) into (1110, 2030); the second call
  // returns 0 because the joint is already there.
  q_push_comp_tr(c);
  EXPECT_EQ(q_set_jposition(j, Pins(sym)[0]), 1);
  EXPECT_EQ(q_set_jposition(j, Pins(sym)[0]), 0);
  q_pop_comp_tr(c);
  EXPECT_EQ(j->x, 1110);
  EXPECT_EQ(j->y, 2030);

  // Nearest grid points outside the component.
  struct Grid {
    int x, y, side, grid, gx, gy;
  };
  // Along the axis of the side the point moves away from the component, and across it to the
  // nearest grid line. With side 3, x = 149 goes up to 200 although 100 is nearer; with side 2, x
  // = 151 goes down to 100. For y = 250, side 1 gives 200 and side 0 gives 300.
  for (const Grid& g : {Grid{149, 250, 3, 100, 200, 200}, Grid{151, 250, 1, 100, 200, 200},
                        Grid{151, 250, 0, 100, 200, 300}, Grid{151, 249, 2, 100, 100, 200}}) {
    j->x = g.x;
    j->y = g.y;
    j->SetSide(g.side);
    int gx = 0, gy = 0;
    EXPECT_EQ(q_get_closest_grid(j, g.grid, &gx, &gy), 1);
    EXPECT_EQ(gx, g.gx) << g.x << "," << g.y << " side " << g.side;
    EXPECT_EQ(gy, g.gy) << g.x << "," << g.y << " side " << g.side;
  }
  // The -1 shows that a refused call leaves the output alone; a joint without a connection is
  // refused just like a zero grid.
  int gx = -1, gy = -1;
  EXPECT_EQ(q_get_closest_grid(j, 0, &gx, &gy), 0);  // no grid: no answer, no division
  EXPECT_EQ(q_get_closest_grid(bare, 100, &gx, &gy), 0);
  EXPECT_EQ(gx, -1);
}

TEST_F(Joints, SegmentQueries) {
  net* n = NewNet();
  auto j = Polyline(n, {{0, 0}, {0, 100}, {100, 100}});  // a corner at (0,100)
  segment* up = j[1]->Segment(0);
  segment* right = j[1]->Segment(1);
  // The step to the neighbour works in both directions across a corner, but a straight joint is
  // not crossed, so the segment of the straight line below has no next one.
  EXPECT_EQ(q_next_segment(up), right);
  EXPECT_EQ(q_next_segment(right), up);
  auto line = Polyline(n, {{0, 500}, {10, 500}, {20, 500}});
  EXPECT_EQ(q_next_segment(line[1]->Segment(0)), nullptr);

  text* a = q_alloc_label();
  text* b = q_alloc_attribute(1);
  n->AddText(a);
  n->AddText(b);  // chain: b, a
  a->SetSubObject(up);
  b->SetSubObject(up);
  EXPECT_EQ(q_seg_text(up, n), 1);
  EXPECT_EQ(q_seg_text(right, n), 0);
  cell* texts = q_get_seg_text(up, n);
  ASSERT_EQ(q_count_cells(texts), 2);
  EXPECT_EQ(texts->value, a);  // reverse chain order
  // The cell list belongs to the caller. Freeing it releases the cells and not the texts, which
  // stay with the net and are used again below.
  q_free_clls(texts);

  // Removing a segment leaves no pointer to it behind in the net.
  n->SetSelectedList(q_add_cell(up, nullptr));
  n->AddMovingSegment(up);
  // The joints let go of the segment first, one call per end. q_rem_segment then takes it out of
  // the net's segment list, the selection and the moving segments, and clears the sub-object of
  // its texts.
  q_rem_segptr(j[0], up);
  q_rem_segptr(j[1], up);
  EXPECT_EQ(q_rem_segment(up, n), 1);
  EXPECT_FALSE(n->SegmentBelongsToNet(up));
  EXPECT_EQ(n->GetSelectedList(), nullptr);
  EXPECT_FALSE(n->IsMovingSegment(up));
  EXPECT_EQ(a->GetSubObject(), nullptr);
}

TEST_F(Joints, ShrinkingBoxOfABusSegment) {
  bus* b = q_alloc_bus();
  sheet_->AddObject(b, false);
  auto j = Polyline(b, {{1000, 0}, {0, 0}}, 1);
  segment* s = b->GetSegments();
  int x1 = 9, y1 = 9, x2 = 9, y2 = 9;
  // Without rippers there is nothing to enclose, so the result is 0 and the four outputs are set
  // to zero; the nines show that they are written.
  EXPECT_EQ(q_get_seg_min_box(s, &x1, &y1, &x2, &y2, false), 0);
  EXPECT_EQ(x1 + y1 + x2 + y2, 0);

  block* sym = Symbol(10, 10);
  bus ripped;  // a ripped bus gives the ripper a connection offset of 5
  ripper r(sym, 400, 0, b, &ripped, 2, true);
  b->AttachRipper(s, &r);
  s->AttachRipper(&r);
  EXPECT_EQ(q_get_seg_min_box(s, &x1, &y1, &x2, &y2, false), 1);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({400, -5, 400, 0}));
  // With true the box grows by 5 at both ends in y, from -5..0 to -10..5, while x stays at 400.
  EXPECT_EQ(q_get_seg_min_box(s, &x1, &y1, &x2, &y2, true), 1);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({400, -10, 400, 5}));
  // The bus belongs to the sheet and outlives the local ripper, so the link is cut while both
  // still exist.
  b->FreeRippers();
}

TEST_F(Joints, MergingBusSegmentsCarriesTheRippersOver) {
  bus* b = q_alloc_bus();
  sheet_->AddObject(b, false);
  auto j = Polyline(b, {{0, 0}, {50, 0}, {100, 0}}, 1);
  segment* p = j[1]->Segment(0);
  segment* q = j[1]->Segment(1);
  block* sym = Symbol(10, 10);
  ripper onP(sym, 20, 0, b, nullptr, 0, false);
  ripper onQ(sym, 70, 0, b, nullptr, 0, false);
  b->AttachRipper(p, &onP);
  p->AttachRipper(&onP);
  b->AttachRipper(q, &onQ);
  q->AttachRipper(&onQ);
  // q survives the merge and must take over the rippers of p in the bus's map as well as in its
  // own list; the checks below look at both, since a ripper in just one of them would be lost to
  // lookups through the other.
  EXPECT_EQ(q_joint_cleanup(j[1], b), 1);
  ASSERT_EQ(b->GetNumSegments(), 1);
  EXPECT_EQ(b->GetRippers(q), (std::list<ripper*>{&onP, &onQ}));  // the moved ones first
  EXPECT_EQ(q->rippers.size(), 2u);
  EXPECT_EQ(b->FindRipperSegment(&onP), q);
  b->FreeRippers();
}
