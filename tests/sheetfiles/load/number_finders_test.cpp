// Free numbers for new splice and wire names, and the formats they accept.
#include <gtest/gtest.h>

#include "model/nets/component.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/sheet_fixture.h"

namespace {

using NumberFinders = sheet_test::Sheets;

TEST_F(NumberFinders, WireNumberSkipsTheLabelsInUse) {
  block* b = Read(KIND_SCHEMATIC,
                  "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 2\n"
                  "N 1\nJ 100 110 2\nJ 200 110 2\nS 1 2\nL 150 112 10 0 7 0 1 0 N$1\n"
                  "N 2\nJ 100 210 2\nJ 200 210 2\nS 1 2\nL 150 212 10 0 7 0 1 0 N$3\nE\n");
  struct Case {
    const char* format;
    int result;
  } cases[] = {
      {"N$%d", 2}, {"N$%1d", 2}, {"X%d", 1}, {"N$%%%d", 1},
      // Not one integer conversion: refused, never run.
      {"N$", -1}, {"%s", -1}, {"%d%d", -1}, {"%n", -1}, {"%ld", -1}, {"%99999d", -1}, {nullptr, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(q_find_next_wire_nr(b, c.format), c.result) << (c.format ? c.format : "null");
  EXPECT_EQ(q_find_next_wire_nr(nullptr, "N$%d"), -1);
}

TEST_F(NumberFinders, SpliceNumberSkipsTheReferencesOfSplicesOnly) {
  UseGate();
  block* b = ReadFile(KIND_SCHEMATIC, "counter.sch");
  auto comps = sheet_test::All<component>(b, OBJ_COMPONENT);
  ASSERT_GE(comps.size(), 2u);  // U1 and U2
  EXPECT_EQ(q_find_next_splice_nr(b, "U%d"), 1);  // no splices yet
  comps[0]->SetCablingObjType(1);
  EXPECT_EQ(q_find_next_splice_nr(b, "U%d"), 2);
  EXPECT_EQ(q_find_next_splice_nr(b, "u%d"), 2);  // values compare ignoring case
  comps[1]->SetCablingObjType(1);
  EXPECT_EQ(q_find_next_splice_nr(b, "U%d"), 3);
}

}  // namespace
