// Names of components, pins and nets: references, label texts, the net-name
// walk over joints, loops and pass-through pins, and the flat result forms.
#include "model/names/names_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "model/connectivity_fixture.h"
#include "model/core/cell.h"
#include "model/core/object_reference.h"
#include "model/core/sheet_name.h"
#include "model/nets/net_texts_internal.h"
#include "model/texts/attribute.h"
#include "model/texts/labels.h"

namespace {

using model_test::Sheet;

class Names : public Sheet {
 protected:
  void SetUp() override {
    Sheet::SetUp();
    sheet_->SetSheetName(Qrl::SheetName(2));
  }
  void TearDown() override {
    q_set_bus_check_enabled(1);
    qCellFree(q_netname_list);
    q_netname_list = nullptr;
    Sheet::TearDown();
  }

  // A label with the text, on the segment of the net.
  static text* Label(net_comp_or_pin* owner, segment* s, const char* value, bool inverted = false) {
    text* l = q_alloc_label();
    l->SetValue(value);
    l->SetInvertedDisplay(inverted);
    owner->AddText(l);
    l->SetSubObject(s);
    return l;
  }

  // A symbol whose two pins are pass-through pins named `name`.
  block* PassThroughSymbol(const char* name) {
    block* s = Symbol(10, 10, {{{0, 5}, {2, 5}}, {{10, 5}, {8, 5}}});
    for (pin* p : Pins(s)) {
      p->SetPassThrough(true);
      Label(p, nullptr, name);
    }
    return s;
  }

  // Joins a's joint ja and b's joint jb through a new component of the
  // pass-through symbol.
  component* Bridge(block* symbol, net* a, joint* ja, net* b, joint* jb) {
    component* c = Place(symbol, 100, 100);
    std::vector<pin*> pins = Pins(symbol);
    ja->Connect(c->GetConnection(pins[0]), c, a);
    jb->Connect(c->GetConnection(pins[1]), c, b);
    return c;
  }

  static std::string Name(net* n, segment* s, int* unnamed = nullptr) {
    int flag = -1;
    std::string name = qjGetNetName(n, s, &flag, 1);
    if (unnamed != nullptr) *unnamed = flag;
    return name;
  }

  static std::string Ref(const net* n) { return "$2N" + std::to_string(n->GetId().Value()); }
};

// ---- References and texts ----

TEST_F(Names, ReferencesNameObjectsWithoutLabels) {
  block* sym = Symbol(10, 10);
  component* inst = Place(sym, 0, 0);
  inst->SetId(17);
  component* splice = Place(sym, 50, 0);
  splice->SetId(17);
  splice->SetCablingObjType(1);
  net* wire = NewNet(OBJ_WIRE);
  wire->SetId(4);
  int flags = 0;
  EXPECT_STREQ(qjGetCompOrPinName(inst, &flags, nullptr), "$2I17");
  EXPECT_EQ(flags, 1);
  EXPECT_STREQ(qjGetCompOrPinNameNH(splice, &flags), "$2S17");
  EXPECT_STREQ(q_object_reference(wire, nullptr), "$2W4");
  EXPECT_STREQ(q_object_reference(nullptr, sheet_), "$2");

  // A label names the component; the member GetLabel agrees.
  Label(inst, nullptr, "U1");
  char buf[3];
  EXPECT_EQ(q_get_name(inst, buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "U1");
  EXPECT_EQ(inst->Label(), "U1");
  EXPECT_EQ(splice->Label(), "$2S17");
}

TEST_F(Names, DisplayStringOfTexts) {
  net* n = NewNet();
  struct Case {
    int type;
    const char* value;
    bool inverted;
    const char* shown;
  } cases[] = {
      {OBJ_LABEL, "A,B", false, "A,B"},      {OBJ_LABEL, "A,B", true, "~A,~B"},
      {OBJ_LABEL, "A,,B", true, "~A,~,~B"},  {OBJ_ATTRIBUTE, "X=1", false, "X=1"},
      {OBJ_ATTRIBUTE, "SIGNAL=VCC", true, "VCC"}, {OBJ_ATTRIBUTE, "X=1,2", true, "~X=1,~2"},
  };
  for (const Case& c : cases) {
    text* t = c.type == OBJ_LABEL ? q_alloc_label() : q_alloc_attribute(1);
    t->SetValue(c.value);
    t->SetInvertedDisplay(c.inverted);
    n->AddText(t);
    EXPECT_STREQ(q_text_display_string(t), c.shown) << c.value << " inverted " << c.inverted;
  }
}

TEST_F(Names, RemoveHierarchyCutsOutsideBrackets) {
  struct Case {
    const char* name;
    const char* rest;
  } cases[] = {{"A\\B[C\\D]", "B[C\\D]"}, {"A\\B\\C", "C"}, {"ABC", "ABC"}, {"[A\\B]", "[A\\B]"}, {"A\\", ""}};
  for (const Case& c : cases) EXPECT_STREQ(q_remove_hierarchy(c.name), c.rest) << c.name;
}

TEST_F(Names, HierarchicalLabelKeepsItsPathOnceWhenAllowed) {
  net* n = NewNet();
  Polyline(n, {{0, 0}, {100, 0}});
  Label(n, n->GetSegments(), "TOP\\SUB\\CLK");
  q_netname_list = q_add_cell(const_cast<char*>("HIER_NAMES_ALLOWED"), nullptr);
  const char* name = qjGetNetName(n, n->GetSegments(), nullptr, 1);
  EXPECT_STREQ(q_remove_hierarchy(name), "TOP\\SUB\\CLK");
  EXPECT_STREQ(q_remove_hierarchy(name), "CLK");  // the flag was consumed
  qCellFree(q_netname_list);
  q_netname_list = nullptr;
  name = qjGetNetName(n, n->GetSegments(), nullptr, 1);
  EXPECT_STREQ(q_remove_hierarchy(name), "CLK");
}

TEST_F(Names, FindNameInListByWidth) {
  const char* words[] = {"VCC", "D[7:0]", "A[1:0]", "B"};
  cell* list = nullptr;
  for (int i = 3; i >= 0; --i) list = q_add_cell(const_cast<char*>(words[i]), list);
  struct Case {
    int nameMode, listMode;
    const char* name;
    const char* match;  // null: none
  } cases[] = {
      {0, 0, "VCC", "VCC"},        {0, 0, "vcc", nullptr},       // single names: exact
      {0, 0, "D[3:2]", "D[7:0]"},  {0, 0, "D[8]", nullptr},      // a wider entry holds the name
      {0, 0, "A[0:1]", "A[1:0]"},  {0, 0, "B,A[1:0]", "A[1:0]"}, // equal widths; a narrower entry
      {1, 1, "D[7:0]", "D[7:0]"},  {1, 1, "D[7]", nullptr},      // mode 1: compared as texts
  };
  for (const Case& c : cases) {
    cell* hit = q_find_name_in_list(c.nameMode, c.listMode, c.name, list);
    if (c.match == nullptr) {
      EXPECT_EQ(hit, nullptr) << c.name;
    } else {
      ASSERT_NE(hit, nullptr) << c.name;
      EXPECT_STREQ(static_cast<const char*>(hit->value), c.match) << c.name;
    }
  }
  qCellFree(list);
}

// ---- The walk within one net ----

TEST_F(Names, LabelNamesTheNetFromEverySegment) {
  net* n = NewNet();
  // A T: a branch at (100, 0) and a corner at (100, 100).
  auto row = Polyline(n, {{0, 0}, {100, 0}, {200, 0}});
  joint* corner = q_new_joint(n, 100, 100);
  q_new_segment(n, row[1], corner, 0);
  q_set_jtype(row[1]);
  text* l = Label(n, n->GetSegments(), "DATA");  // the last segment made: the branch
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    text* label = nullptr;
    int unnamed = -1;
    EXPECT_STREQ(qjGetNetNameAndLabel(n, s, &label, &unnamed, 1), "DATA");
    EXPECT_EQ(label, l);
    EXPECT_EQ(unnamed, 0);
  }
  std::string out;
  n->GetLabel(out);
  EXPECT_EQ(out, "DATA");
}

TEST_F(Names, UnlabelledNetsGetTheReferenceOfTheSmallestId) {
  net* n = NewNet();
  Polyline(n, {{0, 0}, {100, 0}, {100, 100}});
  int unnamed = 0;
  EXPECT_EQ(Name(n, n->GetSegments(), &unnamed), Ref(n));
  EXPECT_EQ(unnamed, 1);
  EXPECT_EQ(Name(n, nullptr, &unnamed), Ref(n));
  EXPECT_EQ(n->Label(), Ref(n));
  text* label = reinterpret_cast<text*>(1);
  char buf[64];
  EXPECT_EQ(q_get_netname2(n, n->GetSegments(), buf, sizeof buf, &label), 1);
  EXPECT_EQ(label, nullptr);
  EXPECT_EQ(buf, Ref(n));
}

// Segments closing a loop through plain joints end the branch; the label
// behind the loop is still found, from any segment.
TEST_F(Names, LoopedNetsTerminateAndKeepTheWalkOrder) {
  net* n = NewNet();
  auto sq = Polyline(n, {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
  // Close the square on its first joint: merge the last joint into it.
  joint* last = sq.back();
  segment* closing = last->Segment(0);
  closing->second = sq[0];
  q_add_segptr(sq[0], closing);
  last->SetCount(0);
  q_rem_joint(last, n);
  q_set_jtype(sq[0]);
  ASSERT_EQ(sq[0]->Count(), 2);  // a closed square: every joint joins two segments
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) EXPECT_EQ(Name(n, s), Ref(n));
  // A tail with a label behind the loop.
  joint* tail = q_new_joint(n, 200, 100);
  segment* stub = q_new_segment(n, sq[2], tail, 0);
  q_set_jtype(sq[2]);
  Label(n, stub, "LOOPED");
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) EXPECT_EQ(Name(n, s), "LOOPED");
}

TEST_F(Names, NetLabelOfABusFreeNetComesFirst) {
  net* n = NewNet();
  Polyline(n, {{0, 0}, {100, 0}});
  Polyline(n, {{0, 50}, {100, 50}});  // a second, unjoined piece with a label
  segment* labelled = n->GetSegments();
  Label(n, labelled, "FIRST");
  EXPECT_EQ(Name(n, labelled->next), "FIRST");
}

// ---- Bus labels ----

TEST_F(Names, WidestBusLabelNamesANetWithoutNetLabelsWhileTheBusCheckIsOn) {
  net* n = NewNet();
  auto j = Polyline(n, {{0, 0}, {100, 0}});
  joint* b1 = q_new_joint(n, 100, 100);
  joint* b2 = q_new_joint(n, 200, 100);
  segment* bus1 = q_new_segment(n, j[1], b1, 1);
  segment* bus2 = q_new_segment(n, b1, b2, 1);
  segment* wire = bus1->next;
  ASSERT_EQ(wire->busByte, 0);
  Label(n, bus1, "A[1:0]");
  text* wide = Label(n, bus2, "B[7:0]");
  cell* nets = q_add_cell(n, nullptr);
  EXPECT_EQ(get_largest_label(nets), wide);
  q_rem_cell(n, nets);
  // From the wire segment the walk stays on the wire: no text; the widest
  // bus label of the net names it.
  text* label = nullptr;
  int unnamed = -1;
  EXPECT_STREQ(qjGetNetNameAndLabel(n, wire, &label, &unnamed, 1), "B[7:0]");
  EXPECT_EQ(label, wide);
  q_set_bus_check_enabled(0);
  EXPECT_EQ(Name(n, wire, &unnamed), Ref(n));
  EXPECT_EQ(unnamed, 1);
}

TEST_F(Names, InvalidBusLabelIsReportedAndTheWalkGoesOn) {
  net* n = NewNet();
  Polyline(n, {{0, 0}, {100, 0}}, 1);
  Label(n, n->GetSegments(), "A[1:2:0]");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Name(n, n->GetSegments()), "A[1:2:0]");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("A[1:2:0]"), std::string::npos) << out;
}

// ---- Pass-through pins ----

TEST_F(Names, PassThroughPinsJoinNetsToOneName) {
  block* sym = PassThroughSymbol("T");
  net* a = NewNet();
  net* b = NewNet();
  auto ja = Polyline(a, {{0, 0}, {100, 0}});
  auto jb = Polyline(b, {{300, 0}, {400, 0}});
  Bridge(sym, a, ja[1], b, jb[0]);
  int unnamed = 0;
  // Unlabelled: both sides take the reference of the smaller id.
  EXPECT_EQ(Name(a, a->GetSegments(), &unnamed), Ref(a));
  EXPECT_EQ(Name(b, b->GetSegments(), &unnamed), Ref(a));
  EXPECT_EQ(unnamed, 1);
  cell* all = q_get_all_nets(b, nullptr);
  EXPECT_EQ(q_count_cells(all), 2);
  EXPECT_TRUE(q_cell_holds(a, all) && q_cell_holds(b, all));
  q_free_clls(all);
  // A label on one side names both.
  Label(b, b->GetSegments(), "THRU");
  EXPECT_EQ(Name(a, a->GetSegments(), &unnamed), "THRU");
  EXPECT_EQ(unnamed, 0);
  EXPECT_EQ(Name(b, b->GetSegments()), "THRU");
  EXPECT_EQ(q_pass_thru_pins(ja[1], a), b->GetFirstText());
  EXPECT_EQ(q_pass_thru_pins(ja[0], a), nullptr);  // not a pin joint
}

// Pins of one component join only the nets at pins of their own name; the
// nets listed are those the walk reaches, each once.
TEST_F(Names, PassThroughPinsJoinByName) {
  block* sym = Symbol(10, 40, {{{0, 5}, {2, 5}}, {{10, 5}, {8, 5}}, {{0, 25}, {2, 25}}, {{10, 25}, {8, 25}}});
  const char* names[] = {"A", "B", "A", "B"};
  std::vector<pin*> pins = Pins(sym);
  for (size_t i = 0; i < pins.size(); ++i) {
    pins[i]->SetPassThrough(true);
    Label(pins[i], nullptr, names[i]);
  }
  component* c = Place(sym, 100, 100);
  std::vector<net*> nets;
  for (size_t i = 0; i < pins.size(); ++i) {
    nets.push_back(NewNet());
    auto j = Polyline(nets.back(), {{0, 100 * static_cast<int>(i)}, {50, 100 * static_cast<int>(i)}});
    j[1]->Connect(c->GetConnection(pins[i]), c, nets.back());
  }
  cell* all = q_get_all_nets(nets[0], nullptr);
  EXPECT_EQ(q_count_cells(all), 2);
  EXPECT_TRUE(q_cell_holds(nets[0], all) && q_cell_holds(nets[2], all));
  q_free_clls(all);
  Label(nets[3], nets[3]->GetSegments(), "BEE");
  EXPECT_EQ(Name(nets[1], nets[1]->GetSegments()), "BEE");
  EXPECT_EQ(Name(nets[0], nets[0]->GetSegments()), Ref(nets[0]));
}

// A component's pin groups are kept across look-ups: every change that
// renames a pin, unmarks it or changes the current sheet's number is seen by
// the next look-up. Pins A, B, A, B; the net at the last pin is labelled.
TEST_F(Names, KeptPinGroupsFollowEveryRename) {
  struct Wide {
    std::vector<pin*> pins;
    std::vector<net*> nets;
  };
  auto build = [&] {
    Wide w;
    block* sym = Symbol(10, 40, {{{0, 5}, {2, 5}}, {{10, 5}, {8, 5}}, {{0, 25}, {2, 25}}, {{10, 25}, {8, 25}}});
    w.pins = Pins(sym);
    const char* names[] = {"A", "B", "A", "B"};
    for (size_t i = 0; i < w.pins.size(); ++i) {
      w.pins[i]->SetPassThrough(true);
      Label(w.pins[i], nullptr, names[i]);
    }
    component* c = Place(sym, 100, 100);
    for (size_t i = 0; i < w.pins.size(); ++i) {
      w.nets.push_back(NewNet());
      const int y = 100 * static_cast<int>(w.nets.size());
      auto j = Polyline(w.nets.back(), {{0, y}, {50, y}});
      j[1]->Connect(c->GetConnection(w.pins[i]), c, w.nets.back());
    }
    Label(w.nets[3], w.nets[3]->GetSegments(), "BEE");
    return w;
  };
  auto pinLabel = [](pin* p) { return p->GetLabelStruct(); };
  struct Case {
    const char* what;
    std::function<void(Wide&)> change;
    int alone;  // -1: net 1 still named "BEE"; else the net whose reference names it
  };
  const std::vector<Case> cases = {
      {"label value set", [&](Wide& w) { pinLabel(w.pins[1])->SetValue("A"); }, 0},
      {"value written in place", [&](Wide& w) { pinLabel(w.pins[3])->GetTextValue().SetStringMangled("C"); }, 1},
      {"label shown inverted", [&](Wide& w) { pinLabel(w.pins[3])->SetInvertedDisplay(true); }, 1},
      {"label taken off",
       [&](Wide& w) {
         text* l = pinLabel(w.pins[3]);
         w.pins[3]->RemoveText(l);
         q_free_text(l);
       },
       1},
      {"label freed", [&](Wide& w) { q_free_text(pinLabel(w.pins[3])); }, 1},
      {"label becomes a free text", [&](Wide& w) { pinLabel(w.pins[3])->SetType(OBJ_TEXT); }, 1},
      {"not pass-through any more", [&](Wide& w) { w.pins[3]->SetPassThrough(false); }, 1},
      {"flags rewritten", [&](Wide& w) { w.pins[3]->SetPinFlags(0); }, 1},
      {"label added", [&](Wide& w) { Label(w.pins[0], nullptr, "B"); }, -1},
      // An unlabelled pin is named by its reference on the current sheet.
      {"reference matches a label",
       [&](Wide& w) {
         q_free_text(pinLabel(w.pins[3]));
         pinLabel(w.pins[1])->SetValue(ObjectReference(w.pins[3], sheet_).c_str());
         EXPECT_EQ(Name(w.nets[1], w.nets[1]->GetSegments()), "BEE");
         sheet_->SetSheetName(Qrl::SheetName(3));
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sheet_->SetSheetName(Qrl::SheetName(2));
    Wide w = build();
    ASSERT_EQ(Name(w.nets[1], w.nets[1]->GetSegments()), "BEE");
    c.change(w);
    int unnamed = 0;
    const std::string name = Name(w.nets[1], w.nets[1]->GetSegments(), &unnamed);
    if (c.alone < 0) {
      EXPECT_EQ(name, "BEE");
      EXPECT_EQ(Name(w.nets[0], w.nets[0]->GetSegments()), "BEE");
    } else {
      EXPECT_EQ(unnamed, 1);
      EXPECT_EQ(name, "$" + std::to_string(sheet_->GetSheetId()) + "N" +
                          std::to_string(w.nets[static_cast<size_t>(c.alone)]->GetId().Value()));
    }
  }
}

// Naming every net through one wide component gives each the name of its
// pin pair, whichever look-up built the kept groups.
TEST_F(Names, EveryNetThroughAWideComponentNamedByItsPair) {
  constexpr int kPairs = 40;
  block* sym = Symbol(10, 20 * kPairs);
  for (int i = 0; i < 2 * kPairs; ++i) {
    pin* p = AddPin(sym, i % 2 == 0 ? 0 : 10, 10 * i, i % 2 == 0 ? 2 : 8, 10 * i);
    p->SetPassThrough(true);
    Label(p, nullptr, ("T" + std::to_string(i / 2)).c_str());
  }
  std::vector<pin*> pins = Pins(sym);
  component* c = Place(sym, 100, 100);
  std::vector<net*> nets;
  for (int i = 0; i < 2 * kPairs; ++i) {
    net* n = NewNet();
    auto j = Polyline(n, {{-100, 10 * i}, {0, 10 * i}});
    j[1]->Connect(c->GetConnection(pins[static_cast<size_t>(i)]), c, n);
    if (i % 2 == 1) Label(n, n->GetSegments(), ("N" + std::to_string(i)).c_str());
    nets.push_back(n);
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 2 * kPairs - 1; i >= 0; --i) {
      const std::string want = "N" + std::to_string(i % 2 == 1 ? i : i + 1);
      EXPECT_EQ(Name(nets[static_cast<size_t>(i)], nets[static_cast<size_t>(i)]->GetSegments()), want)
          << "round " << round << ", net " << i;
    }
  }
}

// Two components bridging the same two nets form a loop through pins.
TEST_F(Names, LoopThroughPassThroughPinsTerminates) {
  block* sym = PassThroughSymbol("T");
  net* a = NewNet();
  net* b = NewNet();
  auto ja = Polyline(a, {{0, 0}, {100, 0}});
  auto jb = Polyline(b, {{300, 0}, {400, 0}});
  Bridge(sym, a, ja[1], b, jb[0]);
  Bridge(sym, a, ja[0], b, jb[1]);
  EXPECT_EQ(Name(b, b->GetSegments()), Ref(a));
  Label(a, a->GetSegments(), "RING");
  EXPECT_EQ(Name(b, b->GetSegments()), "RING");
}

// Marks of one look-up never hide a path from a later one, whatever the
// number of look-ups in between.
TEST_F(Names, NoStaleMarksBetweenLookUps) {
  block* sym = PassThroughSymbol("T");
  net* a = NewNet();
  net* b = NewNet();
  net* other = NewNet();
  auto ja = Polyline(a, {{0, 0}, {100, 0}});
  auto jb = Polyline(b, {{300, 0}, {400, 0}});
  Polyline(other, {{0, 500}, {100, 500}});
  Bridge(sym, a, ja[1], b, jb[0]);
  Label(b, b->GetSegments(), "FAR");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Name(a, a->GetSegments()), "FAR") << "look-up " << i;
    Name(other, other->GetSegments());
  }
}

// ---- Global-signal components and weak texts ----

TEST_F(Names, GlobalSymbolNamesTheNetUnlessAStrongLabelIsFound) {
  block* power = Symbol(10, 10, {{{5, 0}, {5, 2}}});
  power->SetBlockType(4);
  text* sig = q_alloc_attribute(1);
  sig->SetValue("SIGNAL=VCC");
  power->AddObject(sig, false);
  component* c = Place(power, 300, 0);
  net* n = NewNet();
  auto j = Polyline(n, {{0, 0}, {100, 0}, {200, 0}, {300, 0}});
  j[3]->Connect(c->GetConnection(Pins(power)[0]), c, n);
  segment* mid = nullptr;
  for (segment* s = n->GetSegments(); s != nullptr; s = s->next) {
    if (s->first == j[2] && s->second == j[1]) mid = s;
  }
  ASSERT_NE(mid, nullptr);
  int unnamed = -1;
  EXPECT_EQ(Name(n, mid, &unnamed), "VCC");
  EXPECT_EQ(unnamed, 0);
  // The component's own label is preferred to the symbol's attribute.
  Label(c, nullptr, "GND");
  EXPECT_EQ(Name(n, mid), "GND");
  // The first walk (towards the power symbol) meets only the weak global
  // text; the strong net label found the other way wins.
  Label(n, j[0]->Segment(0), "LOCAL");
  EXPECT_EQ(Name(n, mid), "LOCAL");
}

// The copying form with explicit walk joints: the name is cut to the
// destination and the answer is the unnamed flag.
TEST_F(Names, NetNameFromGivenJointsIsCopiedWithTheUnnamedFlag) {
  net* n = NewNet();
  Polyline(n, {{0, 0}, {100, 0}, {200, 0}});
  segment* s = n->GetSegments();
  char buf[4];
  EXPECT_EQ(q_get_netname_joint(n, s, buf, sizeof buf, s->first, s->second), 1);
  EXPECT_EQ(std::string(buf), Ref(n).substr(0, 3));
  Label(n, s->next != nullptr ? s->next : s, "CLK");
  char whole[16];
  EXPECT_EQ(q_get_netname_joint(n, s, whole, sizeof whole, s->second, s->first), 0);
  EXPECT_STREQ(whole, "CLK");
}

// ---- Label look-up of a segment ----

TEST_F(Names, SegmentLabelComesFromTheNetName) {
  net* n = NewNet();
  Polyline(n, {{0, 0}, {100, 0}, {100, 100}});
  segment* s1 = n->GetSegments();
  segment* s2 = s1->next;
  text* l = Label(n, s1, "CLK");
  EXPECT_EQ(qjNetSegGetLabel(n, s2), l);
}

// ---- A small sheet ----

// Two components and four nets, two of them labelled; one net reaches the
// other through a buffer with pass-through pins.
TEST_F(Names, ExampleSheetListsItsNamedNets) {
  block* gate = Symbol(20, 20, {{{0, 10}, {5, 10}}, {{20, 10}, {15, 10}}});
  block* buffer = PassThroughSymbol("IO");
  component* u1 = Place(gate, 200, 0);
  Label(u1, nullptr, "U1");
  net* in = NewNet();
  net* out = NewNet();
  net* spare = NewNet();
  net* thru = NewNet();
  auto ji = Polyline(in, {{0, 10}, {200, 10}});
  auto jo = Polyline(out, {{220, 10}, {400, 10}});
  auto jt = Polyline(thru, {{600, 10}, {700, 10}});
  Polyline(spare, {{0, 300}, {100, 300}});
  std::vector<pin*> pins = Pins(gate);
  ji[1]->Connect(u1->GetConnection(pins[0]), u1, in);
  jo[0]->Connect(u1->GetConnection(pins[1]), u1, out);
  Label(in, in->GetSegments(), "DIN");
  Label(out, out->GetSegments(), "DOUT");
  Bridge(buffer, out, jo[1], thru, jt[0]);

  std::vector<std::string> names;
  for (object* o : sheet_->GetObjects()) {
    if (o->GetType() != OBJ_NET) continue;
    auto* n = static_cast<net*>(o);
    int unnamed = 0;
    const std::string name = qjGetNetName(n, n->GetSegments(), &unnamed, 1);
    names.push_back(name + (unnamed != 0 ? " (unnamed)" : ""));
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {Ref(spare) + " (unnamed)", "DIN", "DOUT", "DOUT"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(u1->Label(), "U1");
}

}  // namespace
