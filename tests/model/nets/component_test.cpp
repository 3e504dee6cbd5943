// Components, rippers, buses and the moving info as far as the core builds
// them: construction, placement box, symbol references, ripper maps and the
// ripper sort.
#include "model/nets/component.h"

#include <gtest/gtest.h>

#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/moving_info.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

namespace {

class Components : public model_test::Model {};

// A new block starts without references. Each q_copy_block and each component or ripper that takes
// the symbol adds one, so the counts read in the tests below are exactly the number of current
// holders.
block* Symbol(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto* b = new block(KIND_SYMBOL);
  b->SetExtents(x1, y1, x2, y2);
  return b;
}

}  // namespace

TEST_F(Components, Construction) {
  component c;
  EXPECT_EQ(c.GetType(), OBJ_COMPONENT);
  EXPECT_EQ(c.GetFlagByte(), 1);
  EXPECT_EQ(c.GetScale(), 1.0f);
  EXPECT_EQ(c.GetStretchX(), 1.0);
  EXPECT_EQ(c.GetCableType(), 255);
  // The cast makes this a comparison of unsigned bytes; a signed char holding the same bits would
  // promote to -1 and differ from 255.
  EXPECT_EQ(static_cast<unsigned char>(c.GetCablingObjType()), 255);
  EXPECT_EQ(c.GetOwnCompColor(), -1);
  EXPECT_EQ(c.GetMarkupColor(), -1);
  EXPECT_EQ(c.GetInstanceForwardPCB(), component::eFwdUnset);
  EXPECT_FALSE(c.IsRipper());
  EXPECT_EQ(c.GetSymbol(), nullptr);
  EXPECT_EQ(c.Clone(), nullptr);
  EXPECT_EQ(c.Delete(), 0);
}

TEST_F(Components, BoxWithoutTransform) {
  component c;
  c.SetSymbol(Symbol(0, 0, 100, 50));
  c.SetPosition(1000, 2000);
  c.SetStretch(2.0, 1.0);
  // The box is worked out from symbol extents, stretch and position: x runs from 1000 to 1000 +
  // 100 * 2 = 1200, y from 2000 to 2000 + 50 * 1 = 2050.
  q_set_comp_mbb(&c);
  int32_t x1, y1, x2, y2;
  c.GetBox(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({1000, 2000, 1200, 2050}));

  c.SetStretch(1.0, 1.0);
  c.SetOrientation(1);  // 90 degrees: through the transform stack
  q_set_comp_mbb(&c);
  c.GetBox(x1, y1, x2, y2);
  // A quarter turn swaps width and height, so 100 by 50 becomes 50 by 100. Just the size is
  // compared here, not where the turned box lies.
  EXPECT_EQ(x2 - x1, 50);
  EXPECT_EQ(y2 - y1, 100);
  c.SetOrientation(0);
  c.SetScale(2.0f);
  q_set_comp_mbb(&c);
  c.GetBox(x1, y1, x2, y2);
  // Scale acts on both axes, unlike the stretch above: 100 by 50 grows to 200 by 100 from the same
  // corner.
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({1000, 2000, 1200, 2100}));
}

TEST_F(Components, SymbolReferenceFollowsTheSymbol) {
  block* first = Symbol(0, 0, 1, 1);
  block* second = Symbol(0, 0, 1, 1);
  q_copy_block(first);  // kept alive by the test
  q_copy_block(second);
  {
    // The inner scope makes the component's destructor run before the last count is read, which
    // shows that it gives back its symbol reference.
    component c;
    c.SetSymbol(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    c.SetSymbol(second);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
  }
  EXPECT_EQ(second->GetRefCount(), 1);
  q_free_block(first);
  q_free_block(second);
}

TEST_F(Components, LabelsAndNames) {
  block sheet(KIND_SCHEMATIC);
  sheet.GetSheetName().__Number() = 2;
  // The component has no block of its own set, so the "$2" in its default label comes from this
  // current sheet; the nets further down get the sheet through SetBlock.
  q_set_block(&sheet);
  component c;
  c.SetId(17);
  EXPECT_EQ(c.Label(), "$2I17");
  c.SetCablingObjType(1);  // a splice
  EXPECT_EQ(c.Label(), "$2S17");
  pin p;
  auto* pinLabel = new text(OBJ_LABEL);
  pinLabel->SetString("PINLABEL");
  c.AddText(pinLabel);
  pinLabel->SetSubObject(&p);  // belongs to a pin: not the component's
  EXPECT_EQ(c.GetLabelStruct(), nullptr);
  auto* own = new text(OBJ_LABEL);
  own->SetString("U1");
  c.AddText(own);
  EXPECT_EQ(c.GetLabelStruct(), own);
  EXPECT_EQ(c.Label(), "U1");
  c.SelectAllAssocTexts();
  EXPECT_TRUE(pinLabel->IsSelected());
  EXPECT_TRUE(own->IsSelected());
  // The texts go while p still exists: p is declared after c and is therefore destroyed first, and
  // pinLabel points to it.
  c.ClearTexts();

  net n(OBJ_NET);
  n.SetId(4);
  n.SetBlock(&sheet);
  // A plain net has one signal, so index 3 still yields the net's own default name.
  EXPECT_STREQ(n.GetSignal(3), "$2N4");
  net w(OBJ_WIRE);
  w.SetId(4);
  w.SetBlock(&sheet);
  EXPECT_EQ(w.Label(), "$2W4");
  // The sheet is a local object, so the current block is reset before the pointer to it would
  // dangle.
  q_set_block(nullptr);
}

TEST_F(Components, BusMembersAndIndexes) {
  bus b;
  EXPECT_TRUE(b.IsBus());
  EXPECT_EQ(b.NumSignals(), 0);
  EXPECT_STREQ(b.GetSignal(0), "");
  EXPECT_EQ(b.GetRipContext().getBus(), &b);
  b.SetIndex(Pellan::Index(3));
  b.GetPellanSignal("D0").SetIndex(Pellan::Index(8));
  b.ClearIndices();
  EXPECT_TRUE(b.GetIndex().IsEmpty());
  EXPECT_FALSE(b.GetPellanSignal("D0").GetIndex().IsEmpty());  // not a member
  net plain(OBJ_NET);
  std::list<std::string> names;
  plain.GetSignalsNames(names);
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(plain.NumSignals(), 1);
}

TEST_F(Components, RipperMapAndNumbers) {
  block* sym = Symbol(0, 0, 10, 10);
  ripper r1(sym, 5, 5, nullptr, nullptr, 0, false);
  ripper r2(sym, 5, 5, nullptr, nullptr, 0, true);
  EXPECT_TRUE(r1.IsRipper());
  EXPECT_EQ(r2.GetRipperNr(), r1.GetRipperNr() + 1);
  EXPECT_TRUE(r2.IsBusRipper());
  EXPECT_EQ(sym->GetRefCount(), 2);
  // Keys are net signals, values are bus signals. Two net signals may share a bus signal, so the
  // reverse lookup of 3 has two candidates; both directions answer -1 when nothing matches.
  r1.GetSignalMap() = {{0, 3}, {1, 3}, {2, 5}};
  EXPECT_EQ(r1.NetSignal2BusSignalId(2), 5);
  EXPECT_EQ(r1.NetSignal2BusSignalId(7), -1);
  EXPECT_EQ(r1.BusSignal2NetSignal(3), 0);  // the first key in key order
  EXPECT_EQ(r1.BusSignal2NetSignal(9), -1);
  // Dropping net signal 0 leaves {1, 3} and {2, 5}, so the lookup of bus signal 3 moves on to key
  // 1.
  r1.Disconnect(0);
  EXPECT_EQ(r1.BusSignal2NetSignal(3), 1);
  int32_t x1, y1, x2, y2;
  r1.GetBox(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({5, 5, 15, 15}));
}

TEST_F(Components, BusRipperLinks) {
  bus b;
  block* sym = Symbol(0, 0, 10, 10);
  ripper r(sym, 0, 0, &b, nullptr, 0, false);
  segment* s1 = q_alloc_segment();
  segment* s2 = q_alloc_segment();
  s1->next = s2;
  b.SetSegments(s1);
  // The link is stored twice, in the bus's map from segment to rippers and in the segment's own
  // list. Both calls are needed to keep the two in step.
  b.AttachRipper(s1, &r);
  s1->AttachRipper(&r);
  EXPECT_EQ(b.FindRipperSegment(&r), s1);
  EXPECT_EQ(b.GetRipperSegemnt(&r), s1);
  // Starting from true shows that a failed removal also writes the flag.
  bool erased = true;
  EXPECT_FALSE(b.RemoveRipper(s2, &r, erased));
  EXPECT_FALSE(erased);
  b.RemoveSegment(s1, false);  // the rippers move to the null segment
  EXPECT_FALSE(s1->HasRippers());
  EXPECT_EQ(b.FindRipperSegment(&r), nullptr);
  ASSERT_NE(b.GetConstRippers(nullptr), nullptr);
  // The ripper is now listed under the null segment and under s2. Removing s2 with true drops just
  // the second entry, which leaves the first for FreeRippers.
  b.AttachRipper(s2, &r);
  s2->AttachRipper(&r);
  b.RemoveSegment(s2, true);  // kept: they simply leave the map
  EXPECT_EQ(b.GetConstRippers(s2), nullptr);
  b.FreeRippers();  // the ripper still listed under the null segment loses the bus
  EXPECT_EQ(r.GetBus(), nullptr);
}

TEST_F(Components, MovingRippersSortAfterTheRippersOfTheirBus) {
  block* sym = Symbol(0, 0, 10, 10);
  bus b1, b2;
  ripper r1(sym, 0, 0, &b1, &b2, 0, true);  // sits on b1, rips b2
  ripper r2(sym, 0, 0, &b2, &b1, 0, true);  // sits on b2, rips b1
  // r2 is connected at a joint of b1 (it rips b1), r1 at a joint of b2.
  joint* j1 = q_alloc_joint();
  j1->SetType(JOINT_PIN + JOINT_BUS_OFFSET);
  // Slot 3 of a pin joint holds its component, so the ripper is converted to that base pointer
  // before it is stored.
  j1->slot[3] = static_cast<component*>(&r2);
  j1->SetRipper(true);
  b1.SetJoints(j1);
  joint* j2 = q_alloc_joint();
  j2->SetType(JOINT_PIN + JOINT_BUS_OFFSET);
  j2->slot[3] = static_cast<component*>(&r1);
  j2->SetRipper(true);
  b2.SetJoints(j2);

  CMovingInfo info;
  info.GetMovingRippers() = {&r1, &r2};
  info.SortRippers();  // no moving buses: set order
  EXPECT_EQ(info.GetSortedRippers().size(), 2u);
  info.GetMovingBuses() = {&b1, &b2};
  // r1 sits on b1, whose joint holds r2, and r2 sits on b2, whose joint holds r1. Each would have
  // to come after the other, so the sort must remember what it has visited.
  info.SortRippers();  // a cycle: each once, and it ends
  EXPECT_EQ(info.GetSortedRippers().size(), 2u);
  info.GetMovingRippers() = {&r1};
  info.SortRippers();
  EXPECT_EQ(info.GetSortedRippers(), std::list<ripper*>{&r1});  // r2 does not move
  CMovingInfo copy(info);
  EXPECT_TRUE(copy.BusIsMoving(&b1));
  copy.RemoveMovingBus(&b1);
  EXPECT_FALSE(copy.BusIsMoving(&b1));
  info.Clear();
  EXPECT_TRUE(info.GetSortedRippers().empty());
}
