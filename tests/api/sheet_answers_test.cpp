// What a sheet read from a project's files answers before any check: the
// pass-through pins of its symbols are known as the symbol is read, so its
// nets join through them; and a check writes the wirelist beside the sheet.
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "model/core/cell.h"
#include "model/names/checker_report.h"
#include "model/names/names.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/texts/labels.h"
#include "sheetfiles/checker/checker.h"

namespace {

// A feed-through symbol: two pins named T (one pin, electrically), one X.
constexpr char kThroughSymbol[] =
    "V 53\nF Case\nY 1\nD 0 0 60 40\nZ 10\ni 3\n"
    "P 1 0 10 10 10 0 2 0\nL 2 12 8 0 1 0 1 0 T\n"
    "P 2 60 10 50 10 0 3 0\nL 52 12 8 0 1 0 1 0 T\n"
    "P 3 60 30 50 30 0 3 0\nL 52 32 8 0 1 0 1 0 X\nE\n";
// A net SIG on the first T, an unnamed net on the second.
constexpr char kThroughSheet[] =
    "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 20\n"
    "N 1\nJ 100 110 1\nJ 200 110 2\nS 1 2\nL 105 112 10 0 1 0 1 0 SIG\n"
    "N 2\nJ 260 110 2\nJ 320 110 1\nS 1 2\n"
    "I 10 parts:THRU 1 200 100 0 1 '\nC 1 2 1 0\nC 2 1 2 0\nE\n";

class SheetAnswers : public api_test::SampleProject {};

std::vector<net*> NetsOf(block* b) {
  std::vector<net*> nets;
  for (object* o : b->GetObjects())
    if (o != nullptr && o->GetType() == OBJ_NET) nets.push_back(static_cast<net*>(o));
  return nets;
}

TEST_F(SheetAnswers, NetsJoinThroughPassThroughPinsAsSoonAsTheSheetIsRead) {
  Write("libs/parts/sym/thru.1", kThroughSymbol);
  Write("libs/main/sch/pass.1", kThroughSheet);
  Open();
  block* sheet = LoadSheet("MAIN", "pass");
  ASSERT_NE(sheet, nullptr);
  const std::vector<net*> nets = NetsOf(sheet);
  ASSERT_EQ(nets.size(), 2u);
  cell* joined = q_get_all_nets(nets[0], nullptr);
  EXPECT_EQ(q_count_cells(joined), 2);  // the net and the one beyond the pin of the same name
  qCellFree(joined);
  gl_blockptr = sheet;
  int unnamed = 0;
  EXPECT_STREQ(qjGetNetName(nets[1], nullptr, &unnamed, 0), "SIG");  // named through the pin
  EXPECT_EQ(unnamed, 0);
  // Its segment's label is the one the naming found.
  const text* label = qjNetSegGetLabel(nets[1], nets[1]->GetSegments());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetString(), "SIG");
  gl_blockptr = nullptr;
}

TEST_F(SheetAnswers, ACheckWritesTheWirelistBesideTheSheet) {
  Open();
  block* top = LoadSheet("MAIN", "top");
  ASSERT_NE(top, nullptr);
  qCheckerResetCounts();
  q_check_schematic(top);
  EXPECT_EQ(qCheckerErrorCount(), 0);
  EXPECT_EQ(qjcWirelistWritten(), 1) << qjcWirelistFailure();
  const std::string wirelist = api_test::ReadText(Project("libs/main/wir/top.1"));
  // The checker's first message is a comment line of the wirelist.
  EXPECT_EQ(wirelist.rfind("| Wirelist version 5.4.\nV 5.4\nDW top\n", 0), 0u) << wirelist;
  EXPECT_NE(wirelist.find("\nEW"), std::string::npos) << wirelist;
  q_set_block(nullptr);
}

}  // namespace
