/*
 * Checks the state that model objects take from the settings when constructed, the colour they
 * report on screen and in print, and how they compare, copy, clone and hold texts. Settings go in
 * through the app configuration or Utils() and are observed through objects made or asked
 * afterwards, so the configuration is state shared between the steps of a test and their order
 * matters. Point lists, arc records and text chains are linked by raw pointers, which is why many
 * checks compare addresses as well as values. The pin name test also depends on the current block
 * set by q_set_block.
 */
#include "model/core/object.h"

#include <gtest/gtest.h>

#include "geometry/ua_arc.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/cell.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/model_fixture.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "platform/config/qrl_property.h"
#include "settings/app_configuration.h"

using model_test::Utils;

namespace {

class Objects : public model_test::Model {};

// Builds the list in the order given by keeping a pointer to the link to fill next, so no case is
// needed for the first node. An empty initializer returns null.
point* Points(std::initializer_list<std::pair<int, int>> pts) {
  point* head = nullptr;
  point** tail = &head;
  for (auto [x, y] : pts) {
    *tail = q_add_point(x, y, nullptr);
    tail = &(*tail)->next;
  }
  return head;
}

// Reads the stored property before replacing its values, so that whatever else the property
// carries is written back as it was.
void SetPrintingColors(const std::vector<std::string>& values) {
  Qrl::QrlProperty p("PRINTINGCOLORS");
  Qrl::iAppConfiguration::Instance().GetProperty(p);
  p.values = values;
  Qrl::iAppConfiguration::Instance().SetProperty(p);
}

}  // namespace

TEST_F(Objects, NewObjectsTakeTheConfiguredStyle) {
  Qrl::object_info line;
  ASSERT_TRUE(Utils().GetObjectData(OBJ_LINE, line));
  simple_object l(OBJ_LINE);
  EXPECT_EQ(l.GetPoints(), nullptr);
  EXPECT_EQ(l.GetId().Value(), -1);
  EXPECT_TRUE(l.GetIndex().IsEmpty());
  EXPECT_TRUE(l.IsColorDefault());
  EXPECT_EQ(l.GetThickness(), line.line_thickness);
  // The low byte of the flags holds the packed style, so the comparison masks off the higher bits.
  EXPECT_EQ(l.GetFlags() & 0xFFu, line.StyleByte());
  l.SetColor(0x123456);
  EXPECT_FALSE(l.IsColorDefault());
  l.SetDefaultColor();
  EXPECT_TRUE(l.IsColorDefault());

  // A style written to the settings shows in the next object.
  line.fill_style = 3;
  line.line_style = 2;
  line.line_thickness = 7;
  ASSERT_TRUE(Utils().SetObject(OBJ_LINE, line));
  simple_object styled(OBJ_LINE);
  EXPECT_EQ(styled.GetFillStyle(), 3);
  EXPECT_EQ(styled.GetLineStyle(), 2);
  EXPECT_EQ(styled.GetThickness(), 7);
}

// Each change of the settings shows in the next object made; while the
// quick-access lock is held, objects keep the style read when it was taken.
TEST_F(Objects, NewObjectsSeeEveryChangeOfTheSettings) {
  auto& store = Qrl::iAppConfiguration::Instance();
  EXPECT_EQ(simple_object(OBJ_LINE).GetThickness(), 1);
  ASSERT_TRUE(store.SetObj("LINE", 1, 1, 0xff00ff, 0, 0, 4));
  EXPECT_EQ(simple_object(OBJ_LINE).GetThickness(), 4);
  Qrl::QrlProperty p("LINE");
  ASSERT_TRUE(store.GetProperty(p));
  // The last stored value is the thickness: SetObj above passed 4 as its last argument, and
  // replacing that entry with "5" gives new lines a thickness of 5.
  p.values.back() = "5";
  ASSERT_TRUE(store.SetProperty(p));
  EXPECT_EQ(simple_object(OBJ_LINE).GetThickness(), 5);

  Utils().LockForQuickCfgAccess(true);
  // The store accepts 6 while the lock is held, but new objects still get 5; the 6 shows only once
  // the lock is released.
  ASSERT_TRUE(store.SetObj("LINE", 1, 1, 0xff00ff, 0, 0, 6));
  EXPECT_EQ(simple_object(OBJ_LINE).GetThickness(), 5);
  Utils().LockForQuickCfgAccess(false);
  EXPECT_EQ(simple_object(OBJ_LINE).GetThickness(), 6);

  // Loading again drops the values set above, which brings the thickness back to the 1 seen at the
  // start.
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(simple_object(OBJ_LINE).GetThickness(), 1);
}

TEST_F(Objects, ColourOnScreen) {
  Utils().SetIntValue("PRINTING", 0);
  Qrl::object_info netInfo, busInfo;
  ASSERT_TRUE(Utils().GetObjectData(OBJ_NET, netInfo));
  ASSERT_TRUE(Utils().GetObjectData("BUS", busInfo));
  // If both kinds shared one colour, the checks below could not tell whether a bus reads its own
  // settings or those of a net.
  ASSERT_NE(netInfo.color, busInfo.color);
  net n(OBJ_NET);
  bus b;
  EXPECT_EQ(n.GetColor(), static_cast<uint32_t>(netInfo.color));
  EXPECT_EQ(b.GetColor(), static_cast<uint32_t>(busInfo.color));
  b.SetColor(0x00ABCDEF);
  EXPECT_EQ(b.GetColor(), 0x00ABCDEFu);

  simple_object odd(42);  // a kind without display data reads zeroed data
  EXPECT_EQ(odd.GetColor(), 0u);
}

TEST_F(Objects, ColourWhilePrinting) {
  Utils().SetIntValue("PRINTING", 1);
  Utils().SetBoolValue("PRINTFORCEBLACK", true);
  simple_object own(OBJ_LINE);
  // White as an own colour makes the override visible: forced black wins even over a colour set on
  // the object itself.
  own.SetColor(0x00FFFFFF);
  EXPECT_EQ(own.GetColor(), 0u);
  EXPECT_EQ(simple_object(13).GetColor(), 0xFFFFFFu);  // the background print index

  Utils().SetBoolValue("PRINTFORCEBLACK", false);
  // The list is indexed by object type, so sixteen entries cover types 0 to 15 and type 16 is the
  // first one past the end.
  std::vector<std::string> colors(16, "0x000000");
  colors[OBJ_BOX] = "0x00FF00";
  // Settings are written as red-green-blue while GetColor returns red in the low byte, so 0xFF0000
  // comes back as 0x000000FF. Green sits in the middle and stays put. The decimal 255 and octal
  // 0377 both mean 0x0000FF and come back as 0x00FF0000.
  colors[OBJ_CIRCLE] = "0xFF0000";
  colors[OBJ_ARC] = "255";    // decimal
  colors[OBJ_TEXT] = "0377";  // octal
  SetPrintingColors(colors);
  EXPECT_EQ(simple_object(OBJ_BOX).GetColor(), 0x0000FF00u);
  EXPECT_EQ(simple_object(OBJ_CIRCLE).GetColor(), 0x000000FFu);
  EXPECT_EQ(simple_object(OBJ_ARC).GetColor(), 0x00FF0000u);
  EXPECT_EQ(simple_object(OBJ_TEXT).GetColor(), 0x00FF0000u);
  // Print indexes past the list (or negative) print black.
  EXPECT_EQ(simple_object(16).GetColor(), 0u);
  EXPECT_EQ(simple_object(-2).GetColor(), 0u);
  // A list of one entry reaches index 0 only, so a box falls past its end and prints black
  // although the entry itself is not black.
  SetPrintingColors({"0x0000FF"});
  EXPECT_EQ(simple_object(OBJ_BOX).GetColor(), 0u);
}

TEST_F(Objects, Equality) {
  simple_object a(OBJ_BOX), b(OBJ_BOX);
  a.SetPoints(Points({{0, 0}, {10, 10}}));
  b.SetPoints(Points({{10, 10}, {0, 0}}));
  EXPECT_FALSE(a == b);  // same corners, other order
  b.SetPoints(Points({{0, 0}, {10, 10}}));
  EXPECT_TRUE(a == b);
  b.SetPoints(Points({{0, 0}, {10, 10}, {5, 5}}));
  EXPECT_FALSE(a == b);  // other length

  simple_object l1(OBJ_LINE), l2(OBJ_LINE);
  l1.SetPoints(Points({{1, 2}}));
  l2.SetPoints(Points({{1, 2}}));
  l2.SetThickness(l1.GetThickness() + 1);
  EXPECT_FALSE(l1 == l2);

  simple_object x(OBJ_LINE), y(OBJ_BOX);
  // The defaults come from each type's own settings, so flags and thickness are levelled first;
  // otherwise they could hide that type and id are ignored.
  x.SetFlags(y.GetFlags());
  x.SetThickness(y.GetThickness());
  x.SetId(5);
  y.SetId(9);
  EXPECT_TRUE(static_cast<const object&>(x) == static_cast<const object&>(y));  // type and id take no part
  // Bit 10 takes part in the comparison and bit 12 does not, so equality looks at selected flag
  // bits rather than the whole word.
  x.SetFlagBit(10, true);
  EXPECT_FALSE(static_cast<const object&>(x) == static_cast<const object&>(y));
  x.SetFlagBit(10, false);
  x.SetFlagBit(12, true);  // carries nothing
  EXPECT_TRUE(static_cast<const object&>(x) == static_cast<const object&>(y));
}

TEST_F(Objects, CopiesNeverShareNodes) {
  simple_object a(OBJ_LINE);
  a.SetPoints(Points({{1, 1}, {2, 2}}));
  a.SetId(4);
  a.SetColor(0x10);
  {
    simple_object copy(a);
    ASSERT_NE(copy.GetPoints(), a.GetPoints());
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(copy.GetId().Value(), 4);
    // Starting from a box shows that assignment takes over the type too, not just the points and
    // style.
    simple_object assigned(OBJ_BOX);
    assigned = a;
    EXPECT_EQ(assigned.GetType(), OBJ_LINE);
    EXPECT_NE(assigned.GetPoints(), a.GetPoints());
  }  // the copies free their own nodes; a's stay valid
  EXPECT_EQ(a.GetPoints()->next->x, 2);

  // CloneObject hands a new object to the caller, who must delete it; the cast then proves that
  // the clone keeps the concrete class.
  std::unique_ptr<object> clone(a.CloneObject());
  auto* c = dynamic_cast<simple_object*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetType(), OBJ_LINE);
  EXPECT_EQ(c->GetOwnColor(), 0x10u);
  EXPECT_NE(c->GetPoints(), a.GetPoints());
  EXPECT_TRUE(*c == a);
}

TEST_F(Objects, CirclesAndArcs) {
  circle c;
  c.SetPoints(q_add_point(50, 60, nullptr));
  c.SetRadius(25);
  std::unique_ptr<object> cc(c.CloneObject());
  auto* copy = dynamic_cast<circle*>(cc.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRadius(), 25);
  EXPECT_EQ(copy->GetPoints()->x, 50);
  EXPECT_EQ(copy->GetPoints()->y, 60);

  arc empty;
  std::unique_ptr<object> ec(empty.CloneObject());
  EXPECT_EQ(dynamic_cast<arc*>(ec.get())->GetArc(), nullptr);

  arc a;
  a.SetArc(ua_create(0, 0, 50, 50, 100, 0));
  std::unique_ptr<object> ac(a.CloneObject());
  auto* ca = dynamic_cast<arc*>(ac.get());
  ASSERT_NE(ca->GetArc(), nullptr);
  EXPECT_NE(ca->GetArc(), a.GetArc());
  // Two arc records are compared through the three points they yield, six coordinates in all,
  // since their addresses must differ.
  int32_t s[6];
  ua_get3pts(ca->GetArc(), &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
  int32_t t[6];
  ua_get3pts(a.GetArc(), &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
  EXPECT_EQ(std::vector<int32_t>(s, s + 6), std::vector<int32_t>(t, t + 6));

  // An arc with a record recomputes it; from a source without one it drops it.
  arc other;
  other.SetArc(ua_create(0, 0, 10, 10, 20, 0));
  // The address is remembered to show that CopyState refills the existing record instead of
  // replacing it. The pointer must not be used after the later copy from the empty arc.
  ua_arc* kept = other.GetArc();
  other.CopyState(a);
  EXPECT_EQ(other.GetArc(), kept);
  ua_get3pts(other.GetArc(), &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
  EXPECT_EQ(std::vector<int32_t>(s, s + 6), std::vector<int32_t>(t, t + 6));
  other.CopyState(empty);
  EXPECT_EQ(other.GetArc(), nullptr);
  arc copied(a);
  EXPECT_NE(copied.GetArc(), a.GetArc());
}

TEST_F(Objects, TextChainOfConnectables) {
  block b(KIND_SCHEMATIC);
  auto* p = new pin();
  b.AddObject(p, false);
  ASSERT_EQ(p->GetBlock(), &b);
  auto* a1 = new text(OBJ_ATTRIBUTE);
  a1->SetString("REF");
  auto* a2 = new text(OBJ_ATTRIBUTE);
  a2->SetString("ref");
  auto* label = new text(OBJ_LABEL);
  label->SetString("CLK");

  p->AddText(a1);
  p->AddText(label);
  p->AddText(a2);
  EXPECT_EQ(p->GetNumTexts(), 3);
  EXPECT_EQ(p->GetFirstText(), a2);  // pushed at the front
  EXPECT_EQ(a1->GetOwner(), p);
  EXPECT_TRUE(b.IsContained(a1));  // the owner's block lists the texts
  EXPECT_EQ(p->FindAttribute("REF"), a1);  // exact case
  EXPECT_EQ(p->FindAttribute("Ref"), nullptr);
  EXPECT_EQ(p->GetLabelStruct(), label);
  p->SetLabelVisibility(false);
  EXPECT_EQ(label->GetVisibility(), 0);
  EXPECT_EQ(p->Label(), "CLK");

  p->AddText(label);  // already attached: moves to the front, no loop
  EXPECT_EQ(p->GetNumTexts(), 3);
  EXPECT_EQ(p->GetFirstText(), label);
  auto* other = new pin();
  b.AddObject(other, false);
  // Adding a text to a second owner unlinks it from the first, so p drops from three texts to two
  // and a2 has no successor in its new chain.
  other->AddText(a2);  // taken off p's chain, which stays whole
  EXPECT_EQ(p->GetNumTexts(), 2);
  EXPECT_EQ(other->GetFirstText(), a2);
  EXPECT_EQ(a2->GetNext(), nullptr);
  EXPECT_TRUE(b.IsContained(a2));
  // The text goes back to p before the pin is deleted, so it does not depend on a dead owner.
  // RemoveObject only unlists the pin, and deleting it is left to the caller.
  other->RemoveText(a2);
  p->AddText(a2);
  b.RemoveObject(other);
  delete other;

  text stray(OBJ_ATTRIBUTE);
  const size_t listed = b.GetObjects().size();
  p->RemoveText(&stray);  // not in the chain: nothing at all
  EXPECT_EQ(b.GetObjects().size(), listed);

  // RemoveText takes the text out of the chain and out of the block's list and clears its owner,
  // but does not free it, hence the delete below. ClearNCPRelations, by contrast, leaves the texts
  // listed in the block.
  p->RemoveText(a1);
  EXPECT_FALSE(p->IsContained(a1));
  EXPECT_FALSE(b.IsContained(a1));
  EXPECT_EQ(a1->GetOwner(), nullptr);
  delete a1;

  p->ClearNCPRelations();
  EXPECT_EQ(p->GetFirstText(), nullptr);
  EXPECT_EQ(label->GetOwner(), nullptr);
  EXPECT_TRUE(b.IsContained(label));  // the texts stay in the block
}

TEST_F(Objects, PinState) {
  pin p;
  EXPECT_EQ(p.GetType(), OBJ_PIN);
  // Both calls return the count held before the change: 0 when going from 0 to 1, then 1 when
  // going back to 0.
  EXPECT_EQ(p.InternalAddRef(), 0);
  EXPECT_EQ(p.GetIntegnalRefCount(), 1);
  EXPECT_EQ(p.InterfalRelease(), 1);

  p.SetFirstEnd(10, 20);
  p.SetSecondEnd(10, 0);
  p.SetSide(pin::SIDE_UP);
  p.SetPinFlags(pin::kPassThroughBit | (1u << 4));
  p.SetReservedWord(77);
  // Raises the count to 1, so that the 0 found in the clone shows the count was left out rather
  // than merely equal.
  p.InternalAddRef();
  p.SetId(3);
  auto* t = new text(OBJ_ATTRIBUTE);
  p.AddText(t);

  std::unique_ptr<object> clone(p.CloneObject());
  auto* c = dynamic_cast<pin*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetX1(), 10);
  EXPECT_EQ(c->GetY1(), 20);
  EXPECT_TRUE(c->IsPassThrough());
  EXPECT_EQ(c->GetPinFlags(), p.GetPinFlags());
  EXPECT_EQ(c->GetId().Value(), 3);
  EXPECT_EQ(c->GetReservedWord(), 0);        // not copied by CopyState
  EXPECT_EQ(c->GetIntegnalRefCount(), 0);    // nor the count
  EXPECT_EQ(c->GetFirstText(), nullptr);     // nor the texts

  pin differs;
  differs.SetThickness(p.GetThickness() + 1);
  auto* t2 = new text(OBJ_ATTRIBUTE);
  differs.AddText(t2);
  // The texts are shown to be equal first, so a difference in their contents cannot explain why
  // the pins compare unequal.
  EXPECT_TRUE(*t == *t2);
  EXPECT_FALSE(static_cast<const net_comp_or_pin&>(p) == differs);

  pin copy(p);  // the copy constructor carries the word and count, not the chain
  EXPECT_EQ(copy.GetReservedWord(), 77);
  EXPECT_EQ(copy.GetFirstText(), nullptr);
  p.ClearTexts();
  differs.ClearTexts();
}

TEST_F(Objects, PinNames) {
  block b(KIND_SYMBOL);
  b.GetSheetName().__Number() = 2;
  q_set_block(&b);
  pin p;
  p.SetId(17);
  // Without a label the name is composed from "$", the sheet number of the current block, "P" and
  // the id: sheet 2 and id 17 give "$2P17". The pin was never added to b, so the number comes
  // through q_set_block.
  EXPECT_EQ(p.Label(), "$2P17");
  auto* label = new text(OBJ_LABEL);
  label->SetString("A,B");
  p.AddText(label);
  EXPECT_EQ(p.Label(), "A,B");
  // Inversion marks each comma-separated part on its own, so "A,B" reads "~A,~B" and not "~A,B".
  label->SetInvertedDisplay(true);
  EXPECT_EQ(p.Label(), "~A,~B");
  p.ClearTexts();
  // Also keeps the global current block from pointing at b after this test ends.
  q_set_block(nullptr);
  EXPECT_EQ(p.Label(), "$P17");  // no block at all: no sheet id
}

TEST(ObjectIds, UnassignedIdsNeverMatch) {
  object::Id unassigned;
  EXPECT_EQ(unassigned.Value(), -1);
  // The value -1 marks an unassigned id, which is unequal even to another unassigned one, much
  // like a NaN. Code that looks for it has to compare Value() instead.
  EXPECT_FALSE(unassigned == -1);
  EXPECT_FALSE(unassigned == object::Id());
  object::Id five(5);
  EXPECT_TRUE(five == 5);
  EXPECT_TRUE(five == object::Id(5));
  // The cast gives -2, so the increments pass through -1 and reach 0: counting does not skip the
  // unassigned value.
  object::Id top(static_cast<int32_t>(0xFFFFFFFE));
  EXPECT_EQ((++top).Value(), -1);
  EXPECT_EQ((++top).Value(), 0);
}
