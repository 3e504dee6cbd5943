// Flat ripper functions: ripper symbols by attribute, bits through a ripper,
// alias pairs and picking bus members by position.
#include "model/rippers/ripper_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "model/bus_fixture.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/component_place.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"

namespace {

// Checks the flat ripper functions on symbols, components and nets that the tests put together on
// the base class's sheet. Symbol makes a one-pin block, Place puts a component of it on the sheet
// with its connection records, and joints are then connected to those records. The functions also
// depend on global state: the switch that enables rippers, the alias list and the checker hooks.
// The switch and the aliases are reset after every test, while the hooks are reset by the test
// that sets them.
class RipperFunctions : public bus_test::BusTest {
 protected:
  void TearDown() override {
    // Some tests turn rippers off, and a failed ASSERT can leave a test early, so the switch is
    // restored here.
    q_rippers_enabled = 1;
    q_free_aliases();
    BusTest::TearDown();  // the sheet's components go before their symbols
    for (block* s : symbols) delete s;
  }
  static text* Attribute(const char* value) {
    text* t = q_alloc_attribute(1);
    t->SetValue(value);
    return t;
  }
  // The fixture keeps the symbol and deletes it in TearDown, so it has to outlive the components
  // placed on it. Without a symtype the block has only its pin.
  block* Symbol(const char* symtype) {
    auto* s = new block(KIND_SYMBOL);
    symbols.push_back(s);
    q_copy_block(s);
    if (symtype != nullptr) s->AddObject(Attribute(symtype), false);
    pin* p = q_alloc_pin();
    p->SetId(s->GetLastId());
    s->AddObject(p, false);
    return s;
  }
  component* Place(block* symbol) {
    component* c = q_alloc_comp();
    c->SetId(q_get_next_id(sheet.get()));
    c->SetSymbol(symbol);
    sheet->AddObject(c, false);
    // Comes after SetSymbol, because the records stand for the symbol's pins.
    q_add_comp_cnts(c);
    return c;
  }
  std::vector<block*> symbols;
};

TEST_F(RipperFunctions, RipperSymbolsByAttribute) {
  block* rip = Symbol("SYMTYPE=Ripper");
  block* other = Symbol("SYMTYPE=PORT");
  block* bare = Symbol(nullptr);
  // "Ripper" here and "RIPPER" in a later test both count: the case of the value does not matter.
  EXPECT_EQ(qIsBlockRipperAttrFound(rip), 1u);
  EXPECT_EQ(qIsBlockRipperAttrFound(other), 0u);
  EXPECT_EQ(qIsBlockRipperAttrFound(bare), 0u);
  EXPECT_EQ(qIsBlockRipperAttrFound(nullptr), 0u);
  EXPECT_EQ(q_ripper_symbol(rip), 1);
  EXPECT_EQ(q_any_rippers(rip), 1);
  EXPECT_EQ(q_any_rippers(other), 0);

  EXPECT_EQ(qjRippersExist(sheet.get()), 0u);
  EXPECT_EQ(q_any_rippers(nullptr), 0);  // the current block
  // Placed before the ripper, so the search of the sheet has to look further than one component.
  component* plainComp = Place(other);
  component* ripComp = Place(rip);
  EXPECT_EQ(qjRippersExist(sheet.get()), 1u);
  EXPECT_EQ(q_any_rippers(nullptr), 1);
  EXPECT_EQ(qjRippersExist(nullptr), 0u);

  // Disabled rippers: only qjRippersExist still answers.
  q_rippers_enabled = 0;
  EXPECT_EQ(q_ripper_symbol(rip), 0);
  EXPECT_EQ(q_any_rippers(sheet.get()), 0);
  EXPECT_EQ(qjRippersExist(sheet.get()), 1u);

  // Only a ripper placed while rippers are disabled is warned about.
  testing::internal::CaptureStdout();
  qjWarnRipperIfNotEnabled(plainComp);
  qjWarnRipperIfNotEnabled(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  qjWarnRipperIfNotEnabled(ripComp);
  EXPECT_NE(testing::internal::GetCapturedStdout(), "");
  q_rippers_enabled = 1;
  testing::internal::CaptureStdout();
  qjWarnRipperIfNotEnabled(ripComp);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RipperFunctions, BitsAndLabelsThroughARipper) {
  block* rip = Symbol("SYMTYPE=RIPPER");
  rip->AddObject(Attribute("WHICHRIPPED=A3"), false);
  component* c = Place(rip);
  connection* k = c->GetConnections();
  ASSERT_NE(k, nullptr);
  net* n = AddNet("N");
  joint* j = q_new_joint(n, 0, 0);
  j->Connect(k, c, n);
  // On the same net but not connected to the ripper, so no bit may be found through it.
  joint* elsewhere = q_new_joint(n, 5, 5);

  EXPECT_EQ(q_thru_bit(j, c), nullptr);  // no BIT attribute
  text* bit = Attribute("BIT=3");
  // The bit is found by way of the pin: from the joint to its connection record, and from there to
  // the component's text tied to that pin.
  bit->SetSubObject(k->p);
  c->AddText(bit);
  EXPECT_EQ(q_thru_bit(j, c), bit);
  EXPECT_EQ(q_thru_bit(elsewhere, c), nullptr);
  component* plain = Place(Symbol(nullptr));
  EXPECT_EQ(q_thru_bit(j, plain), nullptr);

  pin* p = k->p;
  EXPECT_EQ(q_thru_ripper(p, c), 0);
  text* label = q_alloc_label();
  label->SetValue("A3");
  // The pin's label now equals the symbol's WHICHRIPPED value, A3; before, the pin had no label
  // and the answer was 0.
  p->AddText(label);
  EXPECT_EQ(q_thru_ripper(p, c), 1);
  EXPECT_EQ(q_thru_ripper(nullptr, c), 0);
  q_rippers_enabled = 0;
  EXPECT_EQ(q_thru_ripper(p, c), 0);
  EXPECT_EQ(q_thru_bit(j, c), nullptr);
}

// What the checker hooks were told.
struct Told {
  std::vector<std::string> lines;
};
// The hook lambdas capture nothing and reach the running test's record through this pointer. It
// must be set before a hook is called.
Told* g_told = nullptr;

RipperCheckerHooks RecordingHooks() {
  RipperCheckerHooks h;
  // Stands in for the project's names: WIDE becomes a 16-bit bus, and other names come back
  // unchanged.
  h.resolve = [](block*, const char* name) -> const char* { return std::string(name) == "WIDE" ? "W[15:0]" : name; };
  h.reportAlias = [](const char* a, const char* b) { g_told->lines.push_back(std::string("5263 ") + a + " " + b); };
  h.reportUnknownLabel = [] { g_told->lines.push_back("5209"); };
  h.reportBadBusLabel = [](const char* l, double x, double y) {
    // Coordinates arrive as fractions and are scaled to whole numbers for comparing: a label at x
    // 100 arrives as 1.0 and is noted as 1000.
    g_told->lines.push_back("5229 " + std::string(l) + " " + std::to_string(static_cast<int>(x * 1000)) + " " +
                            std::to_string(static_cast<int>(y * 1000)));
  };
  return h;
}

TEST_F(RipperFunctions, LargestBusLabelOfANetAndItsRippersBuses) {
  Told told;
  g_told = &told;
  SetRipperCheckerHooks(RecordingHooks());
  bus* a = AddBus(nullptr, {{{0, 0}, {100, 0}}});
  net* n = AddNet(nullptr);
  q_new_segment(n, q_new_joint(n, 20, 0), q_new_joint(n, 20, 50), 0);
  auto* r = new ripper(10, 0, a, n, 0, false);
  sheet->AddObject(r, false);
  a->ReattachRipper(a->GetSegments(), r);
  q_add_comp_cnts(r);
  // Completes the path the search takes: from the net's joint to the ripper, and through it to bus
  // a.
  n->GetJoints()->Connect(r->GetConnections(), r, n);
  auto onSegment = [](net* owner, const char* value, int x = 0) {
    text* l = q_alloc_label();
    l->SetValue(value);
    l->SetSubObject(owner->GetSegments());
    l->SetPosition(x, 0);
    owner->AddText(l);
    return l;
  };
  EXPECT_EQ(q_get_largest_bus_label(n), nullptr);
  // With 32 members this would win by width, yet it must be passed over.
  onSegment(n, "N[31:0]");  // not on a bus segment
  text* four = onSegment(a, "D[3:0]");
  EXPECT_EQ(q_get_largest_bus_label(n), four);
  // Texts are chained newest first; a tie keeps the first in the chain.
  onSegment(a, "?");
  text* tie = onSegment(a, "E[3:0]");
  onSegment(a, "bad[", 100);
  // The E label was added after the D label and so comes first in the chain; both have four
  // members.
  EXPECT_EQ(q_get_largest_bus_label(n), tie);
  // The newest text is visited first, so "bad[" is reported before "?".
  EXPECT_EQ(told.lines, (std::vector<std::string>{"5229 bad[ 1000 0", "5209"}));
  text* wide = onSegment(a, "WIDE");  // resolved through the project names
  // Resolved to W[15:0], it has 16 members against 4.
  EXPECT_EQ(q_get_largest_bus_label(n), wide);

  q_alloc_alias("A", "B");
  q_alloc_alias("C", "D");
  told.lines.clear();
  q_print_aliases();
  // The newest pair comes first, and within a pair the second name is reported before the first.
  EXPECT_EQ(told.lines, (std::vector<std::string>{"5263 D C", "5263 B A"}));
  model_test::Utils().SetMode("XTRAERRS", 0);
  told.lines.clear();
  q_print_aliases();
  EXPECT_TRUE(told.lines.empty());
  // The hooks go before the pointer is cleared, so that none can run with nowhere to write.
  SetRipperCheckerHooks({});
  g_told = nullptr;
}

TEST_F(RipperFunctions, AliasesNewestFirst) {
  q_alloc_alias("A", "B");
  q_alloc_alias("C", "D");
  const alias_info* a = q_get_aliases();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->first, "C");
  EXPECT_STREQ(a->second, "D");
  ASSERT_NE(a->next, nullptr);
  EXPECT_STREQ(a->next->first, "A");
  // Leaves the list empty, so TearDown then frees an empty one.
  q_free_aliases();
  EXPECT_EQ(q_get_aliases(), nullptr);
}

TEST_F(RipperFunctions, NameBitsByPosition) {
  struct Case {
    const char* positions;
    const char* bus;
    const char* result;
  };
  // Positions count from 0 at the left of the bus as written: in D[7:0] position 1 is D6. A single
  // bad position makes the whole result empty, and the last number is too large even for 64 bits.
  const Case cases[] = {
      {"1,3", "D[7:0]", "D6,D4"},     // members at positions 1 and 3
      {"0,1,2", "D[0:7]", "D[0:2]"},  // compacted
      {"D3,D4", "D[7:0]", "D3,D4"},   // already members: unchanged
      {"9", "D[7:0]", ""},            // beyond the bus
      {"1,X", "D[7:0]", ""},          // not a number
      {"0,1,2", "A,B", ""},           // the bus is narrower
      {"99999999999999999999", "D[7:0]", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(q_find_name_bits(c.positions, c.bus), c.result) << c.positions;
  EXPECT_STREQ(q_find_name_bits(nullptr, "D"), "");

  // Members of any length are picked, however long the bus name's literal.
  const std::string literal(6000, 'L');
  const std::string wide = literal + "[3:0]";
  // Positions 0 to 3 stand for bits 3, 2, 1 and 0, so position 2 is bit 1. The result is over 6000
  // characters long and must not be cut.
  EXPECT_EQ(std::string(q_find_name_bits("2", wide.c_str())), literal + "1");
}

}  // namespace
