// What a sheet read from a project's files answers before any check: the
// pass-through pins of its symbols are known as the symbol is read, so its
// nets join through them; and a check writes the wirelist beside the sheet.
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "model/names/checker_report.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/texts/labels.h"
#include "sheetfiles/checker/checker.h"

namespace {

class SheetAnswers : public api_test::SampleProject {};

TEST_F(SheetAnswers, NetsJoinThroughPassThroughPinsAsSoonAsTheSheetIsRead) {
  block* sheet = OpenThroughSheet();
  ASSERT_NE(sheet, nullptr);
  ExpectNetsJoinThroughThePair(sheet);
  // The second net's segment label is the one the naming found.
  const std::vector<net*> nets = api_test::NetsOf(sheet);
  ASSERT_EQ(nets.size(), 2u);
  gl_blockptr = sheet;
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
