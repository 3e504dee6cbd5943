/*
 * Checks how a bus keeps track of its rippers. An attachment is stored three times: in the bus's
 * map from segment to ripper list, in the segment's own set, and in the ripper's pointer to its
 * bus. A null key in the map holds rippers that have no segment at the moment. The tests drive the
 * calls that attach, move, repair and drop rippers, then look at each place separately, because
 * some calls change only one of them. The last ones carry the attachments over to a copied bus and
 * merge two segments.
 */
#include "model/buses/bus_rippers.h"

#include <gtest/gtest.h>

#include "model/bus_fixture.h"
#include "model/core/index_generator.h"

namespace {

using bus_test::BusTest;

// Each test starts with one L-shaped bus and no rippers, so the lists it compares contain just
// what it attached itself.
class BusRippers : public BusTest {
 protected:
  // A bus with a horizontal segment (0,0)-(100,0) and a vertical one
  // (100,0)-(100,100).
  void SetUp() override {
    BusTest::SetUp();
    // Created without segments because AddBus makes two new joints for each one, and the corner
    // needs a joint that both segments share.
    b = AddBus("D[7:0]", {});
    joint* j0 = q_new_joint(b, 0, 0);
    joint* j1 = q_new_joint(b, 100, 0);  // the corner joins both segments
    joint* j2 = q_new_joint(b, 100, 100);
    q_new_segment(b, j0, j1, 1);
    q_new_segment(b, j1, j2, 1);
    b->SetSignals("D[7:0]");
    vertical = b->GetSegments();  // pushed last, so first in the chain
    horizontal = vertical->next;
    ASSERT_EQ(horizontal->direction, SEG_HORIZONTAL);
    ASSERT_EQ(vertical->direction, SEG_VERTICAL);
  }

  // The three links of an attached ripper agree.
  void ExpectAttached(ripper* r, segment* s) {
    const std::list<ripper*>* list = b->GetConstRippers(s);
    // A fatal check in a helper leaves only the helper; the calling test carries on after it.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::count(list->begin(), list->end(), r), 1);
    // Rippers under the null key have a list in the map but no segment whose set could name them.
    if (s != nullptr) {
      EXPECT_EQ(s->rippers.count(r), 1u);
    }
    EXPECT_EQ(r->GetBus(), b);
    EXPECT_EQ(b->FindRipperSegment(r), s);
  }

  std::vector<ripper*> All() {
    // Callers compare the order only while a single list is filled; with rippers on several
    // segments they check just the size.
    std::vector<ripper*> out;
    for (auto it = b->GetRipperIterator(); it.IsValid(); ++it) out.push_back(*it);
    return out;
  }

  bus* b = nullptr;
  segment* horizontal = nullptr;
  segment* vertical = nullptr;
};

}  // namespace

TEST_F(BusRippers, ConnectNetSnapsOntoTheSegment) {
  net* n = AddNet("N");
  // Forgets what building the bus and the net queued, so the counts below come from ConnectNet
  // alone.
  registered.clear();
  // Direction 8 looks for a horizontal segment. The point (57, 3) lies 3 off it and is moved to
  // (57, 0). The last argument asks for a bus ripper, but it counts only when no net is given.
  auto* r = static_cast<ripper*>(b->ConnectNet(n, 57, 3, 8, nullptr, true));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetX(), 57);
  EXPECT_EQ(r->GetY(), 0);
  EXPECT_EQ(r->GetNet(), n);
  EXPECT_FALSE(r->IsBusRipper());  // follows the ripped net, not the flag
  ExpectAttached(r, horizontal);
  EXPECT_NE(r->GetId().Value(), -1);
  EXPECT_EQ(std::count(sheet->GetObjects().begin(), sheet->GetObjects().end(), r), 1);
  EXPECT_GE(Registered(r), 1u);
  EXPECT_GE(Registered(b), 1u);

  // Direction bits 1 or 2 look for a vertical segment; a given segment wins.
  auto* v = static_cast<ripper*>(b->ConnectNet(nullptr, 97, 40, 1, nullptr, true));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->GetX(), 100);
  EXPECT_EQ(v->GetY(), 40);
  EXPECT_TRUE(v->IsBusRipper());
  ExpectAttached(v, vertical);
  auto* given = static_cast<ripper*>(b->ConnectNet(nullptr, 10, 10, 8, horizontal, false));
  ASSERT_NE(given, nullptr);
  ExpectAttached(given, horizontal);
  EXPECT_EQ(*b->GetConstRippers(horizontal), (std::list<ripper*>{r, given}));  // attachment order
  EXPECT_EQ(All().size(), 3u);
}

TEST_F(BusRippers, ConnectNetFailures) {
  bus* bare = AddBus(nullptr, {});
  EXPECT_EQ(bare->ConnectNet(nullptr, 0, 0, 8, nullptr, false), nullptr);  // no segment at all
  bus* onlyVertical = AddBus(nullptr, {{{0, 0}, {0, 50}}});
  // The point lies right on the segment, yet direction 8 accepts only a horizontal one, so nothing
  // is connected.
  EXPECT_EQ(onlyVertical->ConnectNet(nullptr, 0, 10, 8, nullptr, false), nullptr);

  // A bus in no block cannot own a new ripper.
  bus* loose = q_alloc_bus();
  joint* a = q_new_joint(loose, 0, 0);
  joint* c = q_new_joint(loose, 10, 0);
  q_new_segment(loose, a, c, 1);
  const size_t before = sheet->GetObjects().size();
  EXPECT_EQ(loose->ConnectNet(nullptr, 5, 0, 8, nullptr, false), nullptr);
  EXPECT_EQ(sheet->GetObjects().size(), before);
  // No block holds this bus, so the test has to free it itself.
  q_free_net_data(loose);
}

TEST_F(BusRippers, AttachRemoveAndIterate) {
  ripper* r1 = AddRipper(b, horizontal, nullptr, {}, 10, 0);
  ripper* r2 = AddRipper(b, horizontal, nullptr, {}, 20, 0);
  ripper* r3 = AddRipper(b, vertical, nullptr, {}, 100, 30);

  // Starts as true to show that a failed removal also writes the flag.
  bool erased = true;
  EXPECT_FALSE(b->RemoveRipper(vertical, r1, erased));
  EXPECT_FALSE(erased);
  // Without a segment argument the bus finds the right list itself; r2 is still in it, so the
  // entry survives and erased is false.
  EXPECT_TRUE(b->RemoveRipper(r1, erased));
  EXPECT_FALSE(erased);
  EXPECT_EQ(horizontal->rippers.count(r1), 0u);
  EXPECT_TRUE(b->RemoveRipper(horizontal, r2, erased));
  EXPECT_TRUE(erased);  // the last of the segment
  EXPECT_EQ(b->GetConstRippers(horizontal), nullptr);

  // Front insertion touches only the list.
  b->AttachRippers(vertical, {r1, r2});
  EXPECT_EQ(All(), (std::vector<ripper*>{r1, r2, r3}));
  EXPECT_EQ(vertical->rippers.count(r1), 0u);

  // Only empty lists: the iterator is invalid from the start.
  b->RemoveAllRippers();
  EXPECT_TRUE(vertical->rippers.empty());
  // Asking through GetRippers creates an empty entry where there was none, unlike GetConstRippers,
  // which returns null. CleanRippers later drops such entries.
  b->GetRippers(horizontal);
  b->GetRippers(nullptr);
  EXPECT_FALSE(b->GetRipperIterator().IsValid());
  b->CleanRippers();
  EXPECT_TRUE(b->GetRipperMap().empty());
}

TEST_F(BusRippers, RemovedSegmentKeepsRippersUntilFixed) {
  ripper* stale = AddRipper(b, nullptr, nullptr, {}, 100, 80);  // already under the null key
  ripper* onH = AddRipper(b, horizontal, nullptr, {}, 20, 0);
  ripper* onV = AddRipper(b, horizontal, nullptr, {}, 100, 50);  // wrongly on the horizontal one

  // Only the map entry and the segment's set are emptied; the segment stays in the chain, so
  // FixRippers can choose it again. The moved rippers go in front of those already under the null
  // key.
  b->RemoveSegment(horizontal, false);
  EXPECT_TRUE(horizontal->rippers.empty());
  EXPECT_EQ(*b->GetConstRippers(nullptr), (std::list<ripper*>{onH, onV, stale}));

  // Placement follows position: (20, 0) lies on the horizontal segment, (100, 50) and (100, 80) on
  // the vertical one. The emptied null entry disappears.
  b->FixRippers();
  ExpectAttached(onH, horizontal);
  ExpectAttached(onV, vertical);
  ExpectAttached(stale, vertical);
  EXPECT_EQ(b->GetConstRippers(nullptr), nullptr);
  EXPECT_EQ(*b->GetConstRippers(vertical), (std::list<ripper*>{onV, stale}));

  // Keep: the rippers simply leave the map.
  b->RemoveSegment(vertical, true);
  EXPECT_EQ(b->GetConstRippers(vertical), nullptr);
  EXPECT_EQ(b->GetConstRippers(nullptr), nullptr);
  EXPECT_TRUE(vertical->rippers.empty());
  b->RemoveSegment(vertical, false);  // no entry: nothing
}

TEST_F(BusRippers, FixOneSegmentAndCheckPosition) {
  ripper* stays = AddRipper(b, vertical, nullptr, {}, 100, 10);
  // (30, 0) lies on the horizontal segment, so this attachment is wrong from the start and gives
  // FixRippers something to move.
  ripper* moves = AddRipper(b, vertical, nullptr, {}, 30, 0);
  b->FixRippers(horizontal);  // no entry: nothing
  b->FixRippers(vertical);
  ExpectAttached(stays, vertical);
  ExpectAttached(moves, horizontal);
  EXPECT_EQ(vertical->rippers.count(moves), 0u);

  b->CheckRipperPos(stays);  // already on its nearest segment
  ExpectAttached(stays, vertical);
  // Still one entry: checking a ripper that is already in place must not list it twice.
  EXPECT_EQ(b->GetConstRippers(vertical)->size(), 1u);

  // (100, 90) is 90 away from the nearest end of the horizontal segment and directly on the
  // vertical one.
  ripper* lost = AddRipper(b, horizontal, nullptr, {}, 100, 90);
  b->CheckRipperPos(lost);
  ExpectAttached(lost, vertical);
  EXPECT_EQ(horizontal->rippers.count(lost), 0u);
}

TEST_F(BusRippers, DisconnectNetAndSignals) {
  net* n = AddNet("D3");
  // The map runs from net signal to bus signal. Bus signal 4 is therefore reached through both
  // rippers, and bus signal 1 only through the other one.
  ripper* r = AddRipper(b, horizontal, n, {{0, 4}});
  ripper* other = AddRipper(b, vertical, AddNet("X"), {{0, 1}, {1, 4}}, 100, 5);

  std::list<ripper*> found;
  b->GetRippersForSignal(4, found);
  // Compared as sets, so the test does not depend on which segment is searched first.
  EXPECT_EQ(std::set<ripper*>(found.begin(), found.end()), (std::set<ripper*>{other, r}));
  found.clear();
  b->GetRippersForSignal(b->GetSignal(1), found);
  EXPECT_EQ(found, (std::list<ripper*>{other}));
  found.clear();
  b->GetRippersForSignal("nothing", found);
  EXPECT_TRUE(found.empty());

  registered.clear();
  // The net argument may be null: the ripper alone identifies the connection, and its net and
  // signal map are cleared as well.
  EXPECT_TRUE(b->DisconnectNet(nullptr, r, true));
  EXPECT_EQ(r->GetNet(), nullptr);
  EXPECT_TRUE(r->GetSignalMap().empty());
  EXPECT_EQ(b->FindRipperSegment(r), nullptr);
  EXPECT_EQ(horizontal->rippers.count(r), 0u);
  EXPECT_EQ(Registered(r), 1u);
  EXPECT_EQ(Registered(b), 1u);
  EXPECT_FALSE(b->DisconnectNet(nullptr, r, false));
}

TEST_F(BusRippers, LettingGoOfRippers) {
  ripper* r1 = AddRipper(b, horizontal, nullptr, {}, 10, 0);
  ripper* r2 = AddRipper(b, vertical, nullptr, {}, 100, 10);
  ripper* orphan = AddRipper(b, vertical, nullptr, {}, 100, 20);
  bool erased = false;
  // Removal takes the ripper off the segment but leaves its bus pointer, so under the null key it
  // still names b.
  b->RemoveRipper(vertical, orphan, erased);
  b->GetRippers(nullptr).push_back(orphan);

  b->ClearBusRelations();
  EXPECT_EQ(r1->GetBus(), nullptr);
  EXPECT_EQ(r2->GetBus(), nullptr);
  EXPECT_TRUE(horizontal->rippers.empty());
  EXPECT_EQ(orphan->GetBus(), b);  // the null entry is no segment of the chain
  EXPECT_EQ(All(), (std::vector<ripper*>{orphan}));

  // Freeing: every ripper that still names the bus forgets it.
  r2->AttachBus(b);
  vertical->AttachRipper(r2);
  // The two rippers are known in different places, orphan only in the map and r2 only in the
  // segment's set, so freeing has to go through both.
  b->FreeRippers();
  EXPECT_EQ(orphan->GetBus(), nullptr);
  EXPECT_EQ(r2->GetBus(), nullptr);
  EXPECT_TRUE(vertical->rippers.empty());
  EXPECT_TRUE(b->GetRipperMap().empty());
}

TEST_F(BusRippers, RelationsReattachRippersInTheCopy) {
  ripper* r1 = AddRipper(b, horizontal, nullptr, {}, 10, 0);
  ripper* r2 = AddRipper(b, vertical, nullptr, {}, 100, 10);
  // A third list entry for a ripper already attached; the two links expected below show that the
  // null key is skipped.
  b->GetRippers(nullptr).push_back(r2);  // not recorded
  BusRelations rel(*b);
  ASSERT_EQ(rel.GetRipperLinks().size(), 2u);
  EXPECT_EQ(rel.GetRipperLinks().front().segmentId, vertical->id);  // chain order
  EXPECT_EQ(rel.GetRipperLinks().front().ripperId, r2->GetId().Value());
  EXPECT_EQ(rel.GetBusId(), b->GetId().Value());

  // The copy in another block under new ids; one copied ripper sits on a
  // decoy bus there.
  block target(KIND_SCHEMATIC);
  auto gen = target.GetIndexGenerator();
  auto* copy = static_cast<bus*>(b->CloneObject());
  // The copies draw their new ids from the same generator that later translates the recorded ones,
  // so they must all have ids before rel.RegenerateIndices runs.
  copy->RegenerateIndices(*gen);
  target.AddObject(copy, false);
  bus* decoy = q_alloc_bus();
  decoy->SetId(gen->NewObjectId(OBJ_NET, 999));
  target.AddObject(decoy, false);
  // This copy still names the source bus, as a plain copy would; Apply has to point it at the new
  // one.
  auto* c1 = new ripper(nullptr, 10, 0, b, nullptr, 0, false);
  auto* c2 = new ripper(nullptr, 100, 10, nullptr, nullptr, 0, false);
  c1->SetId(gen->NewObjectId(OBJ_COMPONENT, r1->GetId().Value()));
  c2->SetId(gen->NewObjectId(OBJ_COMPONENT, r2->GetId().Value()));
  target.AddObject(c1, false);
  target.AddObject(c2, false);
  segment* decoySeg = q_alloc_segment();
  decoy->ReattachRipper(decoySeg, c2);

  rel.RegenerateIndices(*gen);
  EXPECT_EQ(rel.GetBusId(), copy->GetId().Value());
  rel.Apply(&target);
  segment* copyVertical = copy->FindSegment(rel.GetRipperLinks().front().segmentId);
  ASSERT_NE(copyVertical, nullptr);
  EXPECT_NE(copyVertical, vertical);
  EXPECT_EQ(*copy->GetConstRippers(copyVertical), (std::list<ripper*>{c2}));
  EXPECT_EQ(copyVertical->rippers.count(c2), 1u);
  EXPECT_EQ(c2->GetBus(), copy);
  // Apply first takes the ripper off the bus it was on, both from that bus's map and from the
  // segment's set.
  EXPECT_TRUE(decoy->GetRipperMap().empty());
  EXPECT_EQ(decoySeg->rippers.count(c2), 0u);
  EXPECT_EQ(c1->GetBus(), copy);
  // The source is untouched; applying again changes nothing.
  ExpectAttached(r1, horizontal);
  rel.Apply(&target);
  EXPECT_EQ(copy->GetConstRippers(copyVertical)->size(), 1u);
  // This segment was never put into the decoy's chain, so the test deletes it.
  delete decoySeg;
}

TEST_F(BusRippers, MergedSegmentTakesTheRippersMovedFirst) {
  ripper* kept = AddRipper(b, horizontal, nullptr, {}, 10, 0);
  ripper* m1 = AddRipper(b, vertical, nullptr, {}, 100, 10);
  ripper* m2 = AddRipper(b, vertical, nullptr, {}, 100, 20);
  // The receiving segment comes first in the call. Moved rippers keep their order and go in front
  // of those already there.
  b->MoveRippers(horizontal, vertical);
  EXPECT_EQ(*b->GetConstRippers(horizontal), (std::list<ripper*>{m1, m2, kept}));
  EXPECT_EQ(b->GetConstRippers(vertical), nullptr);
  EXPECT_TRUE(vertical->rippers.empty());
  EXPECT_EQ(horizontal->rippers, (std::set<ripper*>{kept, m1, m2}));

  // Clearing the bus's relations lets go of every attached ripper.
  b->ClearRelations();
  EXPECT_EQ(m1->GetBus(), nullptr);
  EXPECT_TRUE(horizontal->rippers.empty());
  EXPECT_FALSE(b->GetRipperIterator().IsValid());
}
