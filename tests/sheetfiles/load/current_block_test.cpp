// The current-block interface: messages and the prompt, the jov operations
// on cur_block, and the symbol data sources.
#include <cstdio>
#include <string>

#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "os/os.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/load/current_block.h"
#include "sheetfiles/sheet_fixture.h"

namespace {

using namespace sheet_test;

// Gives each test a 10 by 10 symbol block installed as the current block. The jov calls take no
// block argument, so they act on whatever q_set_block last installed; a test that needs another
// target, or none, calls it again. The current block and the standard input are global, so
// TearDown clears both before the base fixture's own teardown runs.
class CurrentBlock : public Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    b_ = Keep(NewBlock(KIND_SYMBOL));
    // The expected sides in the pin test are measured against these edges; other extents need
    // other expectations.
    b_->SetExtents(0, 0, 10, 10);
    q_set_block(b_);
  }
  void TearDown() override {
    q_set_block(nullptr);
    os::SetStandardInput(nullptr);
    Sheets::TearDown();
  }
  block* b_ = nullptr;
};

// ---- Messages and the prompt ----

TEST_F(CurrentBlock, ConsolePrintingHonoursQuietModeExceptAtLevelTwo) {
  q_quiet = 1;
  testing::internal::CaptureStdout();
  // The return value is 1 even though quiet mode swallowed the text, so it does not tell whether
  // anything was printed.
  EXPECT_EQ(qjConsolePrint("hidden", 1), 1);
  qjQuietPrint("hidden too");
  qjConsolePrint("shown", 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
  q_quiet = 0;
  testing::internal::CaptureStdout();
  qjQuietPrint("now shown");
  // The result counts the characters printed: 3 for the tag, 18 for the text and 1 for the newline
  // make 22.
  EXPECT_EQ(qjPrintMsg(1132), 22);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "now shown\n[I]Reading cancelled.\n");
}

TEST_F(CurrentBlock, ThePromptReadsTheOsInputAndTheEndAnswersNo) {
  std::string input = "yes please\r\n" + std::string(200, 'x') + "\nnext\n";
  // The stream reads straight from the storage of input, so the string has to outlive it and stay
  // unchanged until fclose.
  FILE* in = fmemopen(input.data(), input.size(), "rb");
  os::SetStandardInput(in);
  testing::internal::CaptureStdout();
  EXPECT_STREQ(qjAsk("Overwrite"), "yes please");
  // An answer is cut at 95 characters, here out of a line of 200.
  EXPECT_EQ(std::string(qjAsk("Long")), std::string(95, 'x'));
  EXPECT_STREQ(qjAsk("Again"), "next");  // the rest of the long line was skipped
  // At the end of the input the answer is "no", so a prompt that nobody can answer declines.
  EXPECT_STREQ(qjAsk("Done"), "no");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Overwrite ? Long ? Again ? Done ? ");
  std::fclose(in);
}

// ---- Adding and removing ----

TEST_F(CurrentBlock, PinsTakeTheSideOfTheNearestEdge) {
  struct Case {
    int x2, y2, side;
  };
  // Side 2 is the edge x = 0, 3 is x = 10, 1 is y = 0 and 0 is y = 10. The point 5,9 lies 1 from y
  // = 10 and 5 from both x edges, which gives 0. 10,10 and 4,4 are ties between an x edge and a y
  // edge, and the x edge wins. The far end at 100,100 has no say.
  for (const Case& c : {Case{0, 5, 2}, Case{10, 10, 3}, Case{5, 1, 1}, Case{5, 9, 0}, Case{4, 4, 2}}) {
    pin* p = jovBlockAddPin(100, 100, c.x2, c.y2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetSide(), c.side) << c.x2 << "," << c.y2;
    EXPECT_TRUE(b_->IsContained(p));
    EXPECT_EQ(p->GetBlock(), b_);
  }
  EXPECT_EQ(b_->GetLastObjectId(), 5);
  EXPECT_TRUE(b_->GetFlag(block::kChanged));
}

TEST_F(CurrentBlock, BoxesLabelsAndRemovals) {
  // The corners are passed in reverse; the box stores the lower one first, so 9,8,1,2 becomes 1,2
  // then 9,8.
  simple_object* box = jovBlockAddBox(9, 8, 1, 2);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetPoints()->x, 1);
  EXPECT_EQ(box->GetPoints()->y, 2);
  EXPECT_EQ(box->GetPoints()->next->x, 9);
  EXPECT_EQ(box->GetPoints()->next->y, 8);

  pin* p = jovBlockAddPin(0, 0, 0, 5);
  text* label = jovPinAddLabel(p, "clk");
  EXPECT_EQ(p->GetFirstText(), label);
  EXPECT_EQ(label->GetString(), "clk");
  EXPECT_TRUE(b_->IsContained(label));

  EXPECT_EQ(jovBlockDelObjectIf(box), 1);
  EXPECT_EQ(jovBlockDelObjectIf(box), 0);
  // The result is 0 here and also for a pin that is not in the block, so only IsContained shows
  // that the removal worked.
  EXPECT_EQ(jovBlockDelPin(p), 0);
  EXPECT_FALSE(b_->IsContained(p));
  EXPECT_FALSE(b_->IsContained(label));
  EXPECT_EQ(p->GetFirstText(), label);  // removed, not freed nor unlinked
  EXPECT_EQ(jovBlockDelPin(p), 0);      // not in the block: nothing happens
  // After removal the block no longer holds these objects, so the test frees each one itself, the
  // label apart from its pin.
  q_free_pin(p);
  q_free_text(label);
  q_free_generic(box);
}

TEST_F(CurrentBlock, WithoutACurrentBlockNothingIsAdded) {
  q_set_block(nullptr);
  EXPECT_EQ(jovBlockAddBox(0, 0, 1, 1), nullptr);
  EXPECT_EQ(jovBlockAddPin(0, 0, 1, 1), nullptr);
  EXPECT_EQ(jovBlockAddComp(nullptr, "U1"), nullptr);
  EXPECT_EQ(jovBlockDelObjectIf(nullptr), 0);
}

TEST_F(CurrentBlock, AnInstanceAndANetToOneOfItsPins) {
  model_test::Utils().SetMode("HATS", 0);  // dates go to the instance itself
  block* gate = ReadFile(KIND_SYMBOL, "gate.sym");
  block* sheet = Keep(NewBlock(KIND_SCHEMATIC));
  q_set_block(sheet);
  component* c = jovBlockAddComp(gate, "U5");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetSymbol(), gate);
  EXPECT_STREQ(c->GetDate(), "10:30_6-1-26");
  EXPECT_EQ(c->GetFirstText()->GetCombinedText(), "REFDES=U5");
  // The connection records exist as soon as the instance is added, before any net touches it.
  connection* first = c->GetConnections();
  int records = 0;
  for (connection* r = first; r != nullptr; r = r->next) ++records;
  EXPECT_EQ(records, 3);

  c->SetPosition(100, 200);
  int32_t x = 0, y = 0;
  // The point is in sheet coordinates: the instance's position plus the pin's own x2,y2.
  jovCompPinPoint(c, first, &x, &y);
  EXPECT_EQ(x, 100 + first->p->GetX2());
  EXPECT_EQ(y, 200 + first->p->GetY2());

  net* n = jovBlockAddNetToPin(c, first, 40, 40);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(sheet->IsContained(n));
  int pinJoints = 0, ends = 0;
  // The net runs from the pin to the free point 40,40, so it needs one joint of each kind, and the
  // pin joint must lie exactly where jovCompPinPoint put the pin.
  for (joint* j = n->GetJoints(); j != nullptr; j = j->next) {
    if (j->Type() == JOINT_PIN) {
      ++pinJoints;
      EXPECT_EQ(j->GetComponent(), c);
      EXPECT_EQ(std::make_pair(j->x, j->y), std::make_pair(x, y));
    }
    if (j->Type() == JOINT_END) ++ends;
  }
  EXPECT_EQ(pinJoints, 1);
  EXPECT_EQ(ends, 1);
  // The link goes both ways: the joint names the component, and the pin's connection record leads
  // back to the net.
  ASSERT_NE(first->multi, nullptr);
  EXPECT_EQ(first->multi->n, n);
}

// ---- Symbol sources ----

class RecordingServices : public Qrl::SheetFiles::IReadServices {
 public:
  // Notes what was asked for and loads nothing, so the test sees only how the request was put
  // together.
  block* LoadBlock(int kind, const char* library, const char* name, int sheet, int mode, int* status) override {
    asked = std::string(library) + ":" + name + "." + std::to_string(sheet) + " kind " + std::to_string(kind) +
            " mode " + std::to_string(mode);
    *status = 0;
    return nullptr;
  }
  std::string asked;
};

TEST_F(CurrentBlock, TheBuiltInSourceLoadsBySheetNumber) {
  RecordingServices services;
  Qrl::SheetFiles::SetReadServices(&services);
  const Qrl::Core::IDataSource* source = Qrl::Core::q_get_data_source();
  struct Case {
    const char* version;
    const char* asked;
  };
  // The version text becomes a sheet number from its leading digits: "12abc" gives 12, and "x",
  // which has none, gives 0.
  for (const Case& c : {Case{"3", "lib:and.3 kind 1 mode 1"}, Case{"12abc", "lib:and.12 kind 1 mode 1"},
                        Case{"x", "lib:and.0 kind 1 mode 1"}}) {
    source->GetSymbolBlock("lib", "and", c.version);
    EXPECT_EQ(services.asked, c.asked);
  }
  // The services object is local to this test, so the global pointer to it must be gone before the
  // test returns.
  Qrl::SheetFiles::SetReadServices(nullptr);

  // Without a file layer behind it, the built-in source answers the loaded
  // block, else a new empty one.
  block* empty = source->GetSymbolBlock("lib", "or", "2");
  ASSERT_NE(empty, nullptr);
  // All three bits of the mask (2, 8 and 16) must be set; other flags may be too.
  EXPECT_EQ(empty->GetFlags() & 0x1a, 0x1au);
  // The loaded block is found although library and name differ in case.
  block* again = source->GetSymbolBlock("LIB", "OR", "2");
  EXPECT_EQ(again, empty);
  // Both pointers name one block, and each request added a reference, so it is freed once per
  // request.
  q_free_block(again);
  q_free_block(empty);
}

TEST_F(CurrentBlock, AnInstalledSourceGivesTheSymbols) {
  block* gate = UseGate();
  EXPECT_EQ(Qrl::Core::q_get_data_source(), source_.get());
  // The instance line asks for lib:x, and the installed source answers it with the gate.
  block* sheet = Read(KIND_SCHEMATIC, "V 53\nI 1 lib:x 1 0 0 0 1 '\nE\n");
  EXPECT_EQ(static_cast<component*>(sheet->GetObjects().front())->GetSymbol(), gate);
  // Passing null does not leave the program without a source: the getter then answers another one.
  Qrl::Core::q_set_data_source(nullptr);
  EXPECT_NE(Qrl::Core::q_get_data_source(), nullptr);
  EXPECT_NE(Qrl::Core::q_get_data_source(), source_.get());
}

}  // namespace
