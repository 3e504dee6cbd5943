// The ripper cursor of a bus: stepping with wrap-around, the index relative
// to the label's direction, and the range read from the bus label.
#include "model/buses/rip_context.h"

#include <gtest/gtest.h>

#include "model/bus_fixture.h"

namespace {

class RipContexts : public bus_test::BusTest {
 protected:
  bus* Bus(const char* label) {
    bus* b = AddBus(label, {{{0, 0}, {100, 0}}});
    b->AfterLabelChange();
    return b;
  }
};

TEST_F(RipContexts, SteppingWrapsWithinTheRange) {
  bus* b = Bus("D[7:0]");
  CRipContext c;
  c.setBus(b);
  c.setStart(0);
  c.setEnd(7);
  c.setIndex(7);
  EXPECT_EQ(c.increaseIndex(), 0);
  c.setAscending(false);
  EXPECT_EQ(c.increaseIndex(), 7);
  c.setDelta(3);
  EXPECT_EQ(c.increaseIndex(), 4);
  EXPECT_EQ(c.increaseIndex(), 1);
  EXPECT_EQ(c.increaseIndex(), 6);
  // A step beyond the bus becomes (delta mod n) - 1: 9 gives 0, no move.
  c.setDelta(9);
  EXPECT_EQ(c.increaseIndex(), 6);
  EXPECT_EQ(c.getDelta(), 0);
  // One signal steps by 1; no bus steps by 0.
  CRipContext one;
  one.setBus(Bus("X"));
  one.setDelta(5);
  one.increaseIndex();
  EXPECT_EQ(one.getDelta(), 1);
  CRipContext none;
  none.setDelta(5);
  EXPECT_EQ(none.increaseIndex(), 0);
  EXPECT_EQ(none.getDelta(), 0);
}

TEST_F(RipContexts, IndexIsClampedAndRelativeToTheLabelDirection) {
  bus* b = Bus("D[7:0]");
  CRipContext& c = b->GetRipContext();
  c.analyzeBus();
  c.setIndex(5);
  EXPECT_EQ(c.getIndex(), 2);  // descending: end - index
  c.setIndex(40);
  EXPECT_EQ(c.getIndex(), 0);
  EXPECT_EQ(c.getIndexRaw(), 7);
  c.setIndex(-3);
  EXPECT_EQ(c.getIndex(), 7);
}

TEST_F(RipContexts, BusRangeOfAName) {
  struct Case {
    const char* name;
    bool ok;
    int a, b;  // 99: left unchanged
  };
  const Case cases[] = {
      {"D[7:0]", true, 7, 0},
      {"D(0:15)", true, 0, 15},
      {"D[7]", false, 7, 0},
      {"D[7:0)", true, 7, 0},
      {"D[7:0]X", false, 99, 99},
      {"D[[7:0]", false, 99, 99},
      {"D[7::0]", false, 99, 99},
      {"D[7:x]", false, 99, 99},
      {"CLK", false, 0, 0},
      {"D[:]", true, 0, 0},
      {"D[99999999999:0]", true, 2147483647, 0},
  };
  for (const Case& c : cases) {
    int a = 99, b = 99;
    EXPECT_EQ(CRipContext::getBusRange(c.name, &a, &b), c.ok) << c.name;
    EXPECT_EQ(a, c.a) << c.name;
    EXPECT_EQ(b, c.b) << c.name;
  }
  EXPECT_FALSE(CRipContext::getBusRange(nullptr, nullptr, nullptr));
}

TEST_F(RipContexts, AnalyzingTheLabel) {
  CRipContext& down = Bus("D[7:0]")->GetRipContext();
  down.analyzeBus();
  EXPECT_EQ(down.getStart(), 0);
  EXPECT_EQ(down.getEnd(), 7);
  EXPECT_EQ(down.getIndexRaw(), 7);
  EXPECT_FALSE(down.isAscending());
  EXPECT_FALSE(down.isBusNameAscending());
  EXPECT_EQ(down.getLastBusName(), "D[7:0]");

  // A range narrower than the members falls back to all of them.
  bus* wide = Bus("D[0:3],E[0:3]");
  CRipContext& up = wide->GetRipContext();
  up.analyzeBus();
  EXPECT_EQ(up.getStart(), 0);
  EXPECT_EQ(up.getEnd(), 7);
  EXPECT_EQ(up.getIndexRaw(), 0);
  EXPECT_TRUE(up.isAscending());

  // The same label again changes nothing; a label without a range spans all.
  up.setIndex(5);
  up.analyzeBus();
  EXPECT_EQ(up.getIndexRaw(), 5);
  CRipContext& plain = Bus("A,B,C")->GetRipContext();
  plain.analyzeBus();
  EXPECT_EQ(plain.getStart(), 0);
  EXPECT_EQ(plain.getEnd(), 2);

  // A bundle label spans its expansion and keeps the other fields.
  project.bundles["BND"] = "P,Q,R,S";
  bus* bundle = Bus("BND");
  CRipContext& bc = bundle->GetRipContext();
  bc.setIndex(2);
  bc.analyzeBus();
  EXPECT_EQ(bc.getStart(), 0);
  ASSERT_EQ(bundle->NumSignals(), 4);
  EXPECT_EQ(bc.getEnd(), 3);
  EXPECT_EQ(bc.getIndexRaw(), 2);
  EXPECT_EQ(bc.getLastBusName(), "");

  // Copies carry every field.
  CRipContext copy = down;
  EXPECT_EQ(copy.getEnd(), 7);
  EXPECT_EQ(copy.getLastBusName(), "D[7:0]");
}

}  // namespace
