// Nets: copying and comparing, the relations of a copied net, registration
// with the cluster reached through rippers, disconnecting pin joints, the
// geometric helpers, merged label names and the placement of net texts.
#include "model/nets/net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/buses/bus.h"
#include "model/connectivity_fixture.h"
#include "model/core/cell.h"
#include "model/core/index_generator.h"
#include "model/core/update_queue.h"
#include "model/nets/net_geometry.h"
#include "model/nets/net_relations.h"
#include "model/nets/net_texts.h"
#include "model/rippers/ripper.h"
#include "model/texts/attribute.h"
#include "support/fake_update_queue.h"

namespace {

using model_test::Sheet;

// Builds small drawings on the sheet its base class supplies and checks nets from both ends of
// their links. Polyline makes joints and segments, Connect ties a joint to a component's
// connection record, and the tests then read the joint as well as the record. Joints, segments and
// connection records are chained newest first, so many expectations depend on the order in which
// things were made. Connection records must exist before a joint can connect to them. Tests that
// count updates record them in the vector held here.
class Nets : public Sheet {
 protected:
  std::vector<object*> registered_;  // outlives the sheet's queue
};

using test_support::RecordingQueue;

// Adds the label to the net before tying it to a segment, so that q_get_label can find it both for
// the whole net and for that segment.
text* Label(net* n, segment* s, const char* name) {
  text* t = q_alloc_label();
  t->SetString(name);
  n->AddText(t);
  t->SetSubObject(s);
  return t;
}

}  // namespace

TEST_F(Nets, CloneOfAWireKeepsJointsSegmentsAndIds) {
  block* sym = Symbol(20, 20, {{{0, 10}, {5, 10}}});
  component* c = Place(sym, 0, 0);
  net* w = NewNet(OBJ_WIRE);
  auto j = Polyline(w, {{0, 10}, {-50, 10}, {-50, 60}});
  // The joint lies at (0,10), where the symbol's pin ends, and becomes a pin joint.
  j[0]->Connect(c->GetConnections(), c, w);
  std::unique_ptr<object> copy(w->CloneObject());
  auto* n = dynamic_cast<net*>(copy.get());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->GetType(), OBJ_WIRE);
  EXPECT_EQ(n->GetId(), w->GetId());
  EXPECT_TRUE(*n == *w);
  // Joints in the same order; the pin joint comes over as an end joint.
  const joint* a = w->GetJoints();
  for (const joint* b = n->GetJoints(); b != nullptr; b = b->next, a = a->next) {
    ASSERT_NE(a, nullptr);
    // j[0] is a pin joint in w and an end joint in the copy, so this comparison must not depend on
    // the joint type.
    EXPECT_TRUE(*a == *b);
  }
  // New joints go to the front of the chain: with three of them, j[0] is two steps behind the
  // head.
  const joint* pinCopy = n->GetJoints()->next->next;
  EXPECT_EQ(pinCopy->Type(), JOINT_END);
  EXPECT_EQ(pinCopy->Side(), j[0]->Side());
  // Segments in reverse chain order, with their ids and the wire flag.
  ASSERT_EQ(n->GetNumSegments(), 2);
  // w has two segments, so the head of the copy matches the second one of w and the other way
  // round.
  EXPECT_EQ(n->GetSegments()->id, w->GetSegments()->next->id);
  EXPECT_EQ(n->GetSegments()->next->id, w->GetSegments()->id);
  EXPECT_EQ(n->GetSegments()->wire, 1);
  for (const segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    // A copied segment must end at joints of the copy; one still pointing at joints of w would
    // fail here.
    EXPECT_TRUE(n->HasJoint(s->first));
    EXPECT_TRUE(n->HasJoint(s->second));
  }
  EXPECT_EQ(CountEntries(c->GetConnections()), 1);  // the copy took no connection
}

TEST_F(Nets, EqualityLooksAtTextsJointsAndSegments) {
  net* a = NewNet();
  Polyline(a, {{0, 0}, {10, 0}});
  std::unique_ptr<object> copy(a->CloneObject());
  net* b = static_cast<net*>(copy.get());
  EXPECT_TRUE(*a == *b);
  // Each difference is undone before the next is made, so that every failed comparison has a
  // single cause.
  b->GetJoints()->x = 5;
  EXPECT_FALSE(*a == *b);
  b->GetJoints()->x = a->GetJoints()->x;
  b->GetSegments()->busByte = 1;
  EXPECT_FALSE(*a == *b);
  b->GetSegments()->busByte = 0;
  text* l = q_alloc_label();
  l->SetString("A");
  b->LinkText(l);  // texts differ, joints and segments match
  EXPECT_FALSE(*a == *b);
  // Once unlinked, the label belongs to the test again, which frees it.
  b->UnlinkText(l);
  q_free_text(l);
  EXPECT_TRUE(*a == *b);
}

TEST_F(Nets, RelationsRestoreTextsAndPinsInTheTarget) {
  block* sym = Symbol(20, 20, {{{0, 10}, {5, 10}}, {{20, 10}, {15, 10}}});
  component* c = Place(sym, 0, 0);
  net* n = NewNet();
  auto j = Polyline(n, {{20, 10}, {100, 10}});
  j[0]->Connect(c->GetConnections(), c, n);  // the first record: the second pin
  text* label = Label(n, n->GetSegments(), "CLK");
  label->SetId(-1);  // gets an id of the net's block when recorded

  NetRelations relations(*n);
  // Recording replaces the id -1, which gives the id mapping for the copied label further down a
  // real id to start from.
  EXPECT_NE(label->GetId().Value(), -1);
  ASSERT_EQ(relations.GetPinLinks().size(), 1u);
  EXPECT_EQ(relations.GetPinLinks().front().pinId, Pins(sym)[1]->GetId().Value());

  // Copy net, component and label into a second sheet and restore there.
  block target(KIND_SCHEMATIC);
  auto generator = target.GetIndexGenerator();
  auto* n2 = static_cast<net*>(n->CloneObject());
  auto* c2 = static_cast<component*>(c->CloneObject());
  auto* l2 = static_cast<text*>(label->CloneObject());
  // One generator renumbers the copies and later the recorded relations. That way an old id turns
  // into the same new id in both places, and Apply can find the copies by it.
  n2->RegenerateIndices(*generator);
  c2->RegenerateIndices(*generator);
  l2->SetId(generator->NewObjectId(OBJ_TEXT, label->GetId()));
  target.AddObject(n2, false);
  target.AddObject(c2, false);
  target.AddObject(l2, false);
  relations.RegenerateIndices(*generator);
  // Comes last: the copies must be in the target and the recorded ids translated before the links
  // can be looked up there.
  relations.Apply(&target);

  EXPECT_EQ(l2->GetOwner(), n2);
  EXPECT_EQ(l2->GetSubObject(), n2->GetSegments());
  joint* pinJoint = n2->GetJoints()->next;  // chain order kept: (20,10) second
  EXPECT_EQ(pinJoint->x, 20);
  EXPECT_EQ(pinJoint->Type(), JOINT_PIN);
  // The link must lead to the component's copy in the target, not to c on the first sheet.
  EXPECT_EQ(pinJoint->GetComponent(), c2);
  EXPECT_EQ(pinJoint->GetConnection(), c2->GetConnection(Pins(sym)[1]));
  EXPECT_EQ(CountEntries(c2->GetConnection(Pins(sym)[1])), 1);

  // Links whose objects are missing are skipped one by one.
  NetRelations again(*n);
  block empty(KIND_SCHEMATIC);
  again.Apply(&empty);
  again.Apply(nullptr);
}

TEST_F(Nets, RegisteringANetRegistersTheClusterOfItsRippers) {
  std::vector<object*>& registered = registered_;
  sheet_->SetUpdateQueue(new RecordingQueue(&registered));
  block* sym = Symbol(10, 10, {{{0, 5}, {5, 5}}});
  bus* b = q_alloc_bus();
  sheet_->AddObject(b, false);
  Polyline(b, {{0, 0}, {100, 0}}, 1);
  net* n = NewNet();
  auto j = Polyline(n, {{50, 5}, {50, 50}});
  // Placed at (50,0), the ripper has its pin (0,5) at (50,5), exactly where j[0] lies.
  auto* r = new ripper(sym, 50, 0, b, n, 0, false);
  sheet_->AddObject(r, false);
  // Makes the ripper's connection records, which the Connect call below takes from GetConnections.
  q_add_comp_cnts(r);
  // The ripper is attached twice, to the bus and to the bus segment it sits on.
  b->AttachRipper(b->GetSegments(), r);
  b->GetSegments()->AttachRipper(r);
  j[0]->Connect(r->GetConnections(), r, n);

  n->RegisterUpdate(sheet_);
  // The links form a ring: the net reaches the bus through the ripper, and the bus leads back to
  // it. Registering must notice what it has already visited.
  EXPECT_EQ(registered, (std::vector<object*>{n, b, r}));  // each once
  registered.clear();
  // Starting at the other end of the ripper reaches the same three objects.
  b->RegisterUpdate(sheet_);
  EXPECT_EQ(registered.size(), 3u);
  registered.clear();
  n->RegisterUpdateBuses();
  EXPECT_EQ(registered.front(), b);
  std::list<ripper*> rippers;
  n->GetNetRippers(rippers);
  EXPECT_EQ(rippers, std::list<ripper*>{r});
  std::list<connection*> connections;
  // The only record the net is joined to belongs to the ripper, so the list stays empty.
  n->GetConnections(connections);  // rippers are not counted
  EXPECT_TRUE(connections.empty());
}

TEST_F(Nets, DisconnectingPinJoints) {
  block* sym = Symbol(20, 20, {{{0, 10}, {5, 10}}, {{20, 10}, {15, 10}}});
  component* c = Place(sym, 0, 0);
  net* n = NewNet();
  auto j = Polyline(n, {{0, 10}, {20, 10}});
  // The newest record comes first: k0 is the second pin at (20,10) and k1 the first at (0,10).
  // This is why j[0] takes k1 and j[1] takes k0.
  connection* k0 = c->GetConnections();
  connection* k1 = k0->next;
  j[0]->Connect(k1, c, n);
  j[1]->Connect(k0, c, n);
  EXPECT_TRUE(n->IsOneSegmentNetFullyConnected());
  std::vector<object*>& registered = registered_;
  // Installed after the joints are connected, so the count of 2 below covers only what
  // disconnecting registers.
  sheet_->SetUpdateQueue(new RecordingQueue(&registered));

  // A selection is a list of cells holding segments. Disconnecting the one selected segment
  // releases the joints at both its ends.
  n->SetSelectedList(q_add_cell(n->GetSegments(), nullptr));
  n->DisconnectSelectedSegments();
  for (joint* x : j) {
    EXPECT_EQ(x->Type(), JOINT_END);
    EXPECT_EQ(x->GetComponent(), nullptr);
    EXPECT_NE(x->slot[2], nullptr);  // the connection slot stays
  }
  EXPECT_EQ(CountEntries(k0) + CountEntries(k1), 0);
  EXPECT_EQ(registered.size(), 2u);
  EXPECT_FALSE(n->IsOneSegmentNetFullyConnected());

  // ClearNetRelations lets go of every pin joint.
  j[0]->Connect(k1, c, n);
  n->ClearRelations();
  EXPECT_EQ(j[0]->Type(), JOINT_END);
  EXPECT_EQ(CountEntries(k1), 0);
}

TEST_F(Nets, ChainsShortAndLongFindAndUnlinkTheirJointsAndSegments) {
  net* n = NewNet();
  std::vector<joint*> joints;  // in chain order
  for (int i = 0; i < 40; ++i) {
    // A new joint goes to the front of the net's chain, and the vector copies that order. The
    // search below is for the oldest joint, at the far end of the chain.
    joints.insert(joints.begin(), q_new_joint(n, 10 * i, 0));
    // Past 16 joints a search goes through an index the net makes then.
    ASSERT_TRUE(n->HasJoint(joints.back())) << i;
  }
  joint* stranger = q_alloc_joint();
  EXPECT_FALSE(n->HasJoint(stranger));
  EXPECT_FALSE(n->UnlinkJoint(stranger));
  // The three pointers are read before the loop starts, so erasing from the vector inside it does
  // not change which joints are taken.
  for (joint* j : {joints[20], joints.back(), joints.front()}) {
    ASSERT_TRUE(n->UnlinkJoint(j));
    EXPECT_FALSE(n->HasJoint(j));
    joints.erase(std::find(joints.begin(), joints.end(), j));
    // Unlinking only takes the joint out of the chain; the test still has to free it.
    qJointFree(j);
  }
  // Pushed and appended joints join the index the net keeps now.
  n->PushJoint(stranger);
  // 40 joints less the 3 unlinked plus this one leave 38.
  joints.insert(joints.begin(), stranger);
  std::vector<joint*> chain;
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) chain.push_back(j);
  EXPECT_EQ(chain, joints);
  for (joint* j : joints) EXPECT_TRUE(n->HasJoint(j));
  std::vector<segment*> segments;
  for (size_t i = 1; i < joints.size(); ++i) segments.push_back(q_new_segment(n, joints[i - 1], joints[i]));
  // Both end joints must drop the segment first, otherwise they would still point at it after it
  // is freed.
  q_rem_segptr(segments[5]->first, segments[5]);
  q_rem_segptr(segments[5]->second, segments[5]);
  ASSERT_TRUE(n->UnlinkSegment(segments[5]));
  // Asked before the segment is freed, while the pointer is still valid. A segment no longer in
  // the chain is refused.
  EXPECT_FALSE(n->UnlinkSegment(segments[5]));
  qSegmentFree(segments[5]);
  EXPECT_EQ(n->GetNumSegments(), 36);  // 37 between 38 joints, one gone

  // A selection needs no side fields until it is made.
  net* plain = NewNet();
  plain->SetSelectedList(nullptr);
  EXPECT_EQ(plain->GetSelectedList(), nullptr);
  // The segment belongs to n, not to plain: the selection is not checked against the net's own
  // segments.
  plain->SetSelectedList(q_add_cell(segments[0], nullptr));
  EXPECT_TRUE(plain->SegmentIsSelected(segments[0]));
  qCellFree(plain->GetSelectedList());
  // The cell was just freed, so the net must not go on pointing at it.
  plain->SetSelectedList(nullptr);
  EXPECT_FALSE(plain->SegmentIsSelected(segments[0]));
}

TEST_F(Nets, SegmentsAtAndNearAPoint) {
  net* n = NewNet();
  auto j = Polyline(n, {{0, 0}, {100, 0}, {100, 100}, {200, 200}});
  // Segment(0) is the first segment made at a joint: for j[2] it is the one from (100,0), and for
  // j[3] its only one.
  segment* horizontal = j[0]->Segment(0);
  segment* vertical = j[2]->Segment(0);
  segment* diagonal = j[3]->Segment(0);
  EXPECT_EQ(FindNetSegmentAt(n, 50, 0, -1), horizontal);
  EXPECT_EQ(FindNetSegmentAt(n, 100, 50, -1), vertical);
  EXPECT_EQ(FindNetSegmentAt(n, 150, 150, -1), diagonal);
  // Horizontal and vertical segments meet at (100,0), and the direction decides between them. With
  // -1 the direction does not matter.
  EXPECT_EQ(FindNetSegmentAt(n, 100, 0, SEG_VERTICAL), vertical);
  // One unit beside the line is already a miss; FindSegment below is the tolerant search.
  EXPECT_EQ(FindNetSegmentAt(n, 50, 1, -1), nullptr);

  EXPECT_EQ(n->FindSegment(90, 3, -1), horizontal);  // nearest joint (100,0)
  EXPECT_EQ(n->FindSegment(97, 40, -1), vertical);
  // The joint nearest to (97,40) is (100,0), about 40 away against 60 for (100,100). No diagonal
  // segment starts there, so nothing is found.
  EXPECT_EQ(n->FindSegment(97, 40, SEG_DIAGONAL), nullptr);
  EXPECT_EQ(n->FindSegment(5, 5, SEG_HORIZONTAL), horizontal);
  net empty(OBJ_NET);
  EXPECT_EQ(empty.FindSegment(0, 0, -1), nullptr);
  EXPECT_EQ(n->FindSegment(horizontal->id), horizontal);

  // From (0,0) to (10,-10) x grows, which gives 1, and y falls, which gives 8.
  EXPECT_EQ(GetLineDir(0, 0, 10, -10), 1 | 8);
  EXPECT_EQ(GetSegDir(j[1], j[0]), 2);
  // Without a second joint the direction follows the joint's segment: from (200,200) to (100,100)
  // both x and y fall, giving 2 and 8.
  EXPECT_EQ(GetSegDir(j[3], nullptr), 2 | 8);
}

TEST_F(Nets, RipperOrientationOnASegment) {
  net* b = NewNet();
  auto j = Polyline(b, {{100, 0}, {0, 0}});
  segment* s = b->GetSegments();
  struct Case {
    int x, bits, orientation;
  };
  // The same direction gives another orientation 5 units from an end than in the middle. Direction
  // 1 runs along this horizontal segment, so there is no orientation and the result is -1.
  for (const Case& c : {Case{5, 8, 3}, Case{50, 8, 5}, Case{5, 4, 7}, Case{50, 4, 1}, Case{50, 1, -1}}) {
    EXPECT_EQ(CalculateRipperOrientation(s, c.x, 0, c.bits), c.orientation) << c.x << " " << c.bits;
  }
  auto v = Polyline(b, {{0, 200}, {0, 300}});
  segment* up = v[0]->Segment(0);
  EXPECT_EQ(CalculateRipperOrientation(up, 0, 250, 1), 0);
  EXPECT_EQ(CalculateRipperOrientation(up, 0, 295, 1), 6);
  EXPECT_EQ(CalculateRipperOrientation(up, 0, 250, 2), 4);
  // On the vertical segment it is 8 that runs along the line and is refused.
  EXPECT_EQ(CalculateRipperOrientation(up, 0, 250, 8), -1);
}

TEST_F(Nets, CombiningTwoNets) {
  net* a = NewNet();
  net* b = NewNet();
  bus* x = q_alloc_bus();
  bus* y = q_alloc_bus();
  sheet_->AddObject(x, false);
  sheet_->AddObject(y, false);
  auto jx = Polyline(x, {{0, 0}, {100, 0}}, 1);
  Polyline(y, {{0, 50}, {100, 50}}, 1);
  EXPECT_EQ(can_combine(a, nullptr, 0, 0, b, 0), 1);
  // A plain net and a bus do not combine, whatever their labels.
  EXPECT_EQ(can_combine(a, nullptr, 0, 0, x, 0), 0);
  EXPECT_EQ(can_combine(x, nullptr, 0, 0, nullptr, 1), 1);
  EXPECT_EQ(can_combine(x, nullptr, 0, 0, y, 0), 1);  // neither labelled
  Label(x, x->GetSegments(), "D[0:7]");
  text* ly = Label(y, y->GetSegments(), "D[0:7]");
  EXPECT_EQ(can_combine(x, nullptr, 0, 0, y, 0), 1);
  ly->SetString("A[0:7]");
  EXPECT_EQ(can_combine(x, nullptr, 0, 0, y, 0), 0);
  // Taken off the bus before it is freed, so that y is left unlabelled and without a link to the
  // text.
  y->RemoveText(ly);
  q_free_text(ly);
  // One label: only at an end joint, within the box size (5 units).
  EXPECT_EQ(can_combine(x, nullptr, 0, 0, y, 0), 1);
  // (103,4) is 3 and 4 units away from the end joint (100,0), both within 5.
  EXPECT_EQ(can_combine(x, x->GetSegments(), 103, 4, y, 0), 1);
  EXPECT_EQ(can_combine(x, x->GetSegments(), jx[1], y, 0), 1);
  // (50,0) is on the segment but far from both ends, so the single label blocks the join.
  EXPECT_EQ(can_combine(x, x->GetSegments(), 50, 0, y, 0), 0);
}

TEST_F(Nets, MergedNamesInLabels) {
  EXPECT_EQ(GetLabelMainName("A|B,C"), "A");
  EXPECT_EQ(GetLabelMainName("A"), "A");
  struct Case {
    const char* label;
    std::list<std::string> merged;
  };
  // Names are split at commas after the bar. An empty name before a comma counts, but nothing is
  // added after a last comma: ",B," gives an empty name and B. "A|" has a bar but no merged names.
  for (const Case& c : {Case{"A|B,C", {"B", "C"}}, Case{"A|,B,", {"", "B"}}, Case{"A", {}}, Case{"A|", {}}}) {
    std::list<std::string> names;
    GetLabelMergedNames(c.label, names);
    EXPECT_EQ(names, c.merged) << c.label;
    EXPECT_EQ(LabelHasMergedNames(c.label), std::string(c.label).find('|') != std::string::npos);
  }
}

TEST_F(Nets, LabelsSignalsAndGlobalNames) {
  net* n = NewNet();
  Polyline(n, {{0, 0}, {10, 0}});
  EXPECT_EQ(n->NumSignals(), 1);
  const std::string generated = n->GetSignal(0);
  // An index past the only signal falls back to the same name.
  EXPECT_EQ(std::string(n->GetSignal(5)), generated);
  text* l = Label(n, n->GetSegments(), "CLK");
  EXPECT_EQ(q_get_label(n, nullptr), l);
  EXPECT_EQ(q_get_label(n, n->GetSegments()), l);
  auto other = Polyline(n, {{0, 50}, {10, 50}});
  // Asked for one segment, the search does not fall back to a label elsewhere on the net.
  EXPECT_EQ(q_get_label(n, other[0]->Segment(0)), nullptr);
  EXPECT_STREQ(n->GetSignal(0), "CLK");
  EXPECT_TRUE(n->HasLabel());
  // Rewrites the existing label in place, which is why l shows the new name.
  n->SetNetLabel("CLK2");
  EXPECT_EQ(l->GetString(), "CLK2");

  // A component without a label: the SIGNAL attribute (message 9) of its
  // instance when it has a value, else the unowned one of its symbol.
  block* sym = Symbol(10, 10);
  text* symbolSignal = q_alloc_attribute(1);
  symbolSignal->SetValue("SIGNAL=GND");
  sym->AddObject(symbolSignal, false);
  component* c = Place(sym, 0, 0);
  EXPECT_EQ(q_get_label(c, nullptr), symbolSignal);
  text* own = q_alloc_attribute(2);
  own->SetValue("SIGNAL=");
  c->AddText(own);
  EXPECT_EQ(q_get_label(c, nullptr), symbolSignal);  // empty: not used
  own->SetValue("SIGNAL=VCC");
  EXPECT_EQ(q_get_label(c, nullptr), own);

  // The list is global and will hold arrays from this stack frame, so the old list must be back
  // before the test ends.
  cell* saved = q_netname_list;
  char vcc[] = "VCC";
  char bus[] = "D[0:7]";
  q_netname_list = q_add_cell(vcc, q_add_cell(bus, nullptr));
  EXPECT_EQ(q_global_scope("VCC"), 1);
  EXPECT_EQ(q_global_scope("vcc"), 0);
  EXPECT_EQ(q_global_scope("D[2:3]"), 1);  // contained in a global bus
  // The global bus has members 0 to 7, so 8 is outside.
  EXPECT_EQ(q_global_scope("D[8]"), 0);
  // Frees the cells only; the names are local arrays.
  q_free_clls(q_netname_list);
  q_netname_list = saved;
}

TEST_F(Nets, NewWireAttributesStepAwayFromVisibleTexts) {
  net* n = NewNet();
  EXPECT_EQ(q_add_wire_attribute(n, "WIDTH", "5", 1, 0), nullptr);  // no segment
  Polyline(n, {{0, 0}, {100, 0}});
  text* first = q_add_wire_attribute(n, "WIDTH", "5", 1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetString(), "WIDTH");
  EXPECT_EQ(first->GetAttValue(), "5");
  EXPECT_EQ(first->GetOwner(), n);
  EXPECT_EQ(first->GetSubObject(), n->GetSegments());
  EXPECT_TRUE(sheet_->IsContained(first));
  EXPECT_EQ(q_data_has_changed(sheet_), 1);
  const int32_t size = first->GetSize();
  // With a size of 0 the positions below would coincide and prove nothing.
  ASSERT_GT(size, 0);
  // x is the middle of the segment from 0 to 100. With a size of 8, for example, the first text
  // would be at y 17, the second at 25 and the third at 17 again.
  EXPECT_EQ(first->GetX(), 50);
  EXPECT_EQ(first->GetY(), 1 + 2 * size);

  text* second = q_add_wire_attribute(n, "LENGTH", nullptr, 1, 0);
  EXPECT_EQ(second->GetString(), "LENGTH");
  EXPECT_EQ(second->GetY(), 1 + 3 * size);  // one size further
  // A hidden text no longer blocks its place, so the next attribute can take it.
  first->SetVisibility(0);
  text* third = q_add_wire_attribute(n, "COLOR", "RED", 0, 0);
  EXPECT_EQ(third->GetY(), 1 + 2 * size);  // shares the point of the hidden one

  // A text of size 0 never steps: it stays on the visible text in its way.
  text* zero = q_alloc_attribute(9);
  zero->SetSize(0);
  n->AddText(zero);
  // Puts a visible text at (50,1), just where a text of size 0 is placed, since 1 + 2 * 0 is 1.
  // Stepping by 0 would never get past it, so the placing has to end without moving.
  second->SetPosition(50, 1);
  q_place_seg_text(n, n->GetSegments(), zero);
  EXPECT_EQ(zero->GetY(), 1);
}
