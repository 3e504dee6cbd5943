// New attribute texts: where they are placed beside their owner, and how a
// component's text takes the look of its symbol's attribute.
#include <string>
#include <utility>
#include <vector>

#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "sheetfiles/occurrence/new_attribute.h"
#include "sheetfiles/sheet_fixture.h"

namespace {

using namespace sheet_test;

std::pair<int32_t, int32_t> At(const text* t) { return {t->GetX(), t->GetY()}; }

// The object list is walked once to pick out the two nets and the component. The first net lies
// flat and the second stands upright, which is what the two groups of placement checks below tell
// apart.
TEST_F(Sheets, NewAttributesStackAboveTheirOwnersTexts) {
  // TEXTSIZE_HR gives texts 10 units high.
  block* b = Read(KIND_SCHEMATIC, "V 53\nN 1\nJ 40 0 1\nJ 0 0 1\nS 1 2\nN 2\nJ 0 40 1\nJ 0 0 1\nS 1 2\n"
                                  "I 3 lib1:gate 1 100 200 0 1 '\nE\n");
  std::vector<net*> nets;
  component* c = nullptr;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_NET) nets.push_back(static_cast<net*>(o));
    if (o->GetType() == OBJ_COMPONENT) c = static_cast<component*>(o);
  }
  ASSERT_EQ(nets.size(), 2u);
  segment* horizontal = nets[0]->GetSegments();
  segment* vertical = nets[1]->GetSegments();

  text* h1 = qjNewAttribute(b, "A=1", nets[0], horizontal, 0);
  text* h2 = qjNewAttribute(b, "B=2", nets[0], horizontal, 0);
  // The segment runs from x 0 to 40 at y 0, so the first text lands on its midpoint, 20. The
  // second has the same owner and moves up by one text height, from y 0 to y 10.
  EXPECT_EQ(At(h1), std::make_pair(20, 0));
  EXPECT_EQ(At(h2), std::make_pair(20, 10));
  EXPECT_EQ(h1->GetOrigin(), 6);
  text* v1 = qjNewAttribute(b, "A=1", nets[1], vertical, 0);
  text* v2 = qjNewAttribute(b, "B=2", nets[1], vertical, 0);
  // Along an upright segment the midpoint is y 20, and the text stands 10 units to the right of
  // the line instead of on it. Stacking still goes upwards, to y 30.
  EXPECT_EQ(At(v1), std::make_pair(10, 20));
  EXPECT_EQ(At(v2), std::make_pair(10, 30));
  EXPECT_EQ(v1->GetOrigin(), 2);
  EXPECT_EQ(qjNewAttribute(b, "C=3", nets[0], nullptr, 0), nullptr);  // a net needs a segment

  text* c1 = qjNewAttribute(b, "A=1", c, nullptr, 0);
  text* c2 = qjNewAttribute(b, "B=2", c, nullptr, 0);
  EXPECT_EQ(At(c1), std::make_pair(100, 200));
  EXPECT_EQ(At(c2), std::make_pair(100, 210));
  EXPECT_EQ(c->GetFirstText(), c2);  // put first in the chain
  EXPECT_TRUE(b->IsContained(c2));
  EXPECT_EQ(c2->GetCombinedText(), "B=2");
  EXPECT_EQ(c2->GetVisibility(), 1);  // NEW_ATTR_VIS
}

TEST_F(Sheets, AComponentsNewTextTakesTheLookOfItsSymbolsAttribute) {
  block* gate = UseGate();  // REFDES=U? at (0, 60); "#=1" of pin 1 at (2, 6), visibility 3
  block* b = Read(KIND_SCHEMATIC, "V 53\nI 3 lib1:gate 1 100 200 0 1 '\nE\n");
  auto* c = static_cast<component*>(b->GetObjects().front());
  text* refdes = qjJovAAttribute(b, "REFDES=U3", c, nullptr, 0);
  ASSERT_NE(refdes, nullptr);
  // The symbol's REFDES sits at (0, 60) and the component at (100, 200), so the sum is (100, 260).
  // The value stays the caller's U3, not the symbol's U?.
  EXPECT_EQ(At(refdes), std::make_pair(100, 260));
  EXPECT_EQ(refdes->GetVisibility(), 0);
  EXPECT_EQ(refdes->GetOrigin(), 1);
  EXPECT_EQ(refdes->GetCombinedText(), "REFDES=U3");

  pin* first = nullptr;
  for (object* o : gate->GetObjects()) {
    if (o->GetType() == OBJ_PIN && first == nullptr) first = static_cast<pin*>(o);
  }
  text* number = qjJovAAttribute(b, "#=7", c, first, 0);
  EXPECT_EQ(At(number), std::make_pair(102, 206));
  EXPECT_EQ(number->GetVisibility(), 3);
  EXPECT_EQ(number->GetPin(), first);

  // With nothing in the symbol to copy from, placement falls back to stacking over the component's
  // own texts: REFDES at y 260 plus a height of 10 gives 270.
  text* other = qjJovAAttribute(b, "PART=x", c, nullptr, 0);  // no such symbol attribute
  EXPECT_EQ(At(other), std::make_pair(100, 270));
  EXPECT_EQ(qjJovAAttribute(b, "X=1", gate->GetObjects().front(), nullptr, 0), nullptr);
}

}  // namespace
