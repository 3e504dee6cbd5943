// The wirelist statements: exact wirelists of small sheets (symbols, net
// attributes, aliases, global nets, headers, plain and array instances with
// their bus slices, the sheet's pins) and the messages of the statements.
#include <functional>
#include <string>
#include <vector>

#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/names/checker_report.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "sheetfiles/checker/checker_fixture.h"

namespace {

using namespace checker_test;

// A net from an end joint 20 to the left to a pin joint at (x, y), its
// segment labelled (no label for an empty name) and followed by `more`.
std::string Net(int id, int x, int y, const std::string& label, const std::string& more = "", bool bus = false) {
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  std::string s = "N " + std::to_string(id) + "\nJ " + std::to_string(x - 20) + " " + ys + (bus ? " 7" : " 1") +
                  "\nJ " + xs + " " + ys + (bus ? " 8" : " 2") + (bus ? "\nB 1 2\n" : "\nS 1 2\n");
  if (!label.empty()) s += "L " + std::to_string(x - 10) + " " + ys + " 10 0 1 0 1 0 " + label + "\n";
  return s + more;
}

// The wirelist without its comment lines.
std::string Statements(const std::string& wirelist) {
  std::string out;
  size_t at = 0;
  while (at < wirelist.size()) {
    size_t end = wirelist.find('\n', at);
    end = end == std::string::npos ? wirelist.size() : end + 1;
    if (wirelist.compare(at, 2, "| ") != 0) out.append(wirelist, at, end - at);
    at = end;
  }
  return out;
}

class Wirelist : public Checker {
 protected:
  void TearDown() override {
    q_free_aliases();
    Checker::TearDown();
  }

  // The statements as a run writes them after its setup pass; `adjust` runs
  // between the setup pass and the statements. What was printed goes to
  // printed_.
  std::string Write(block* b, block* sheetSymbol = nullptr, const std::function<void()>& adjust = {}) {
    files_.wirelist.clear();
    RunState& run = Qrl::Checker::Run();
    run.wirelist = files_.OpenWirelist(b, false);
    run.aborted = false;
    run.passthroughFound = false;
    run.runBlock = b;
    gl_blockptr = sheetSymbol;
    testing::internal::CaptureStdout();
    SetupPass(b, sheetSymbol, 1);
    if (adjust) adjust();
    result_ = qjcPrintStatements(b, sheetSymbol);
    SetupPass(b, sheetSymbol, 0);
    printed_ = testing::internal::GetCapturedStdout();
    run.wirelist.reset();
    run.runBlock = nullptr;
    gl_blockptr = nullptr;
    return files_.wirelist;
  }

  block* Sheet(const std::string& records) { return Read(KIND_SCHEMATIC, SheetText(records)); }

  // A two-pin symbol "buf" (A in, Y out) and a three-pin "gate".
  void Gates() {
    Symbol("gate", Pin(1, "A") + Pin(2, "B") + Pin(3, "Y", "A 0 30 8 0 1 0 PIN TYPE=OUT\n"));
  }

  std::string printed_;
  int result_ = -1;
};

// ---- Whole wirelists ----

TEST_F(Wirelist, ARunWritesEveryStatementOfAPlainSheet) {
  Gates();
  block* own = Symbol("test", Pin(1, "CLK") + Pin(2, "OUT"));
  files_.sheetSymbol = own;
  block* b = Sheet("U 0 0 10 0 1 0 TITLE=demo\n" +
                   Net(4, 100, 110, "CLK", "A 90 110 10 0 1 0 LOAD=3\n") + Net(5, 100, 120, "DATA") +
                   Net(6, 100, 130, "OUT") + "N 7\nJ 280 300 1\nJ 300 300 1\nS 1 2\nL 290 300 10 0 1 1 1 0 VCC\n" +
                   "I 9 lib1:gate 1 100 100 0 1 U1\nC 4 2 1 12\nC 5 2 2 0\nC 6 2 3 0\n"
                   "A 100 130 10 0 1 0 SLEW=FAST\n");
  int result = -1;
  const std::string printed = Check(b, &result);
  EXPECT_EQ(Statements(files_.wirelist),
            "V 5.4\n"
            "DW test\n"
            "Q Case\n"
            "SA TITLE=demo \n"
            "|Q lib1:gate 1\n"
            "AS lib1:gate PINORDER=A B Y\n"
            "AP lib1:gate 3 PIN TYPE=OUT\n"
            "AN CLK LOAD=3\n"
            "G VCC\n"
            "M lib1:gate $1I9\n"
            "I $1I9 lib1:gate CLK DATA OUT REFDES=U1`\n"
            "API $1I9 lib1:gate 1 #=12\n"
            "API $1I9 lib1:gate 3 SLEW=FAST\n"
            "P ? CLK\nI CLK ? CLK\n"
            "P ? OUT\nI OUT ? OUT\n"
            "EW\n")
      << files_.wirelist << printed;
}

TEST_F(Wirelist, ASheetWithoutComponentsWritesItsFrameAndNetStatements) {
  block* b = Sheet("U 0 0 10 0 1 0 REV=2\n" + Net(4, 100, 110, "D[0:3]", "", true) +
                   Net(5, 100, 200, "GCLK", "A 90 200 10 0 1 0 KZBUSISONSHEET=1\nA 90 200 10 0 1 0 SIG_NAME=X\n"));
  // A global label on the second net.
  All<text>(b, OBJ_LABEL).at(1)->SetScope(1);
  EXPECT_EQ(Write(b),
            "V 5.4\nDW test\nQ Case\nSA REV=2 \n"
            "AN D[0:3] KZBUSISONSHEET=1\n"
            "AN GCLK SIG_NAME=X\n"
            "G GCLK\n"
            "EW\n");
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(Count(printed_, "Net attribute `SIG_NAME=X' does not name net GCLK"), 1u) << printed_;
}

TEST_F(Wirelist, AliasPairsAreWrittenNewestFirstAndBusesMemberByMember) {
  block* b = Sheet("");
  q_alloc_alias("A", "B");
  q_alloc_alias("D[0:1]", "Q[1:0]");
  q_alloc_alias("E[0:1]", "F[0:2]");  // widths differ: the pair alone
  EXPECT_EQ(Write(b),
            "V 5.4\nDW test\nQ Case\n"
            "AN F[0:2] NET_ALIAS=E[0:1]\n"
            "AN Q[1:0] NET_ALIAS=D[0:1]\nAN Q1 NET_ALIAS=D0\nAN Q0 NET_ALIAS=D1\n"
            "AN B NET_ALIAS=A\n"
            "EW\n");
}

// ---- Headers ----

TEST_F(Wirelist, TheHeaderFollowsTheSymbolsTypeSheetAndPldFlag) {
  struct Case {
    int type;
    int sheet;
    bool pld;
    std::string instance;  // records after the I record
    std::string header;
  } cases[] = {
      {1, 1, false, "", "M lib1:part $1I9\n"},
      {1, 2, false, "", "|N 2\nM lib1:part $1I9\n"},
      {0, 3, false, "", "|N 3\nW lib1:part $1I9\n"},
      {0, 1, false, "", "W lib1:part $1I9\n"},
      // The instance's JEDEC wins over the symbol's; PLDMOD is always the
      // symbol's; a missing value is "?".
      {1, 2, true, "A 0 0 10 0 1 0 JEDEC=own\nA 0 0 10 0 1 0 PLDMOD=mine\n", "F lib1:part $1I9 own ? pal\n"},
      {1, 1, true, "", "F lib1:part $1I9 sym ? pal\n"},
  };
  for (const Case& c : cases) {
    block* part = Symbol("part", "U 0 0 10 0 1 0 PLDMOD=pal\nU 0 0 10 0 1 0 JEDEC=sym\n" + Pin(1, "A"), c.type);
    part->SetSheetName(Qrl::SheetName(c.sheet));
    block* b = Sheet(Net(4, 100, 110, "N1") + "I 9 lib1:part " + std::to_string(c.sheet) + " 100 100 0 1 '\n" +
                     c.instance + "C 4 2 1 0\n");
    const std::string w = Write(b, nullptr, [&] { part->SetFlag(kPldFlag, c.pld); });
    part->SetFlag(kPldFlag, false);
    const size_t at = w.find(c.header + "I $1I9 lib1:part N1 ");
    EXPECT_NE(at, std::string::npos) << c.header << "\n" << w;
    const std::string q = "|Q lib1:part " + std::to_string(c.sheet) + "\n";
    EXPECT_EQ(Count(w, q), 1u) << w;
  }
}

TEST_F(Wirelist, PowerInstancesAreWrittenOnlyForPinsOfTheSheetsSymbol) {
  block* gnd = Symbol("gnd", "U 0 0 10 0 1 0 GND\n" + Pin(1, ""), 4);
  block* own = Symbol("test", Pin(1, "GND") + Pin(2, "IN"));
  block* b = Sheet(Net(4, 100, 110, "") + "I 9 lib1:gnd 1 100 100 0 1 '\nC 4 2 1 0\n" + Net(5, 300, 110, "") +
                   "I 10 lib1:gnd 1 300 100 0 1 '\nC 5 2 1 0\n");
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  auto powerNames = [&] {
    SetSymbolPowerName(gnd, "GND");
    SetComponentPowerName(parts[1], "VDD");
  };
  // Without the sheet's symbol no power instance is written; the power net
  // names are global, the last found first.
  std::string w = Write(b, nullptr, powerNames);
  EXPECT_EQ(Statements(w), "V 5.4\nDW test\nQ Case\nG VDD\nG GND\nEW\n") << w;
  // GND names a pin of the sheet's symbol: the instance and its net (by its
  // working name) are written; VDD names none.
  w = Write(b, own, powerNames);
  EXPECT_EQ(Count(w, "P lib1:gnd $?\nI $? lib1:gnd $1N4 \n"), 1u) << w;
  EXPECT_EQ(Count(w, "lib1:gnd"), 2u) << w;
}

// ---- Arrays ----

class Arrays : public Wirelist {
 protected:
  // A symbol "reg" with the pin D[0:1] (its inner end to the right: side 2)
  // and, with `output`, a second pin Q marked as an output.
  void Reg(bool output = false) {
    Symbol("reg", Pin(1, "D[0:1]") + (output ? Pin(2, "Q", "A 0 20 8 0 1 0 PIN TYPE=OUT\n") : ""));
  }

  // A sheet with a bus of the given label at pin 1 of an instance "$ARRAY=size".
  block* ArraySheet(const std::string& bus, const std::string& size, const std::string& more = "") {
    return Sheet(Net(4, 100, 110, bus, "", true) + "I 9 lib1:reg 1 100 100 0 1 '\nA 100 100 10 0 1 0 $ARRAY=" +
                 size + "\n" + more + "C 4 2 1 0\n");
  }

  // Puts the pin joint of the sheet's first net on the side.
  static void SetSide(block* b, int side) {
    for (joint* j : Joints(All<net>(b, OBJ_NET).at(0))) {
      if (j->IsConnected()) j->SetSide(side);
    }
  }

  // The "I" lines of the wirelist.
  static std::vector<std::string> InstanceLines(const std::string& w) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = w.find("\nI ", at)) != std::string::npos) {
      const size_t end = w.find('\n', at + 1);
      out.push_back(w.substr(at + 1, end - at - 1));
      at = end;
    }
    return out;
  }
};

TEST_F(Arrays, ARowOfInstancesTakesConsecutiveSlicesOfTheBus) {
  Reg();
  block* b = ArraySheet("D[0:7]", "1:4");
  SetSide(b, 2);
  const std::string w = Write(b);
  EXPECT_EQ(InstanceLines(w), (std::vector<std::string>{
                                  "I $1I9 lib1:reg D0,D1 ",
                                  "I $1I10 lib1:reg D2,D3 ",
                                  "I $1I11 lib1:reg D4,D5 ",
                                  "I $1I12 lib1:reg D6,D7 ",
                              }))
      << w;
  EXPECT_EQ(Count(w, "M lib1:reg $1I"), 4u) << w;
  EXPECT_EQ(Count(w, "$ARRAY"), 0u) << w;
  EXPECT_EQ(printed_, "");
}

TEST_F(Arrays, ANarrowBusWrapsAndAnOutputPinOnItIsReported) {
  Reg(true);
  block* b = Sheet(Net(4, 100, 110, "D[0:3]", "", true) + Net(5, 100, 120, "Q") +
                   "I 9 lib1:reg 1 100 100 0 1 '\nA 100 100 10 0 1 0 $ARRAY=1:4\nC 4 2 1 0\nC 5 2 2 0\n");
  const std::string w = Write(b);
  EXPECT_EQ(InstanceLines(w), (std::vector<std::string>{
                                  "I $1I9 lib1:reg D0,D1 Q ",
                                  "I $1I10 lib1:reg D2,D3 Q ",
                                  "I $1I11 lib1:reg D0,D1 Q ",
                                  "I $1I12 lib1:reg D2,D3 Q ",
                              }))
      << w;
  // The bus pin is an input; the single pin Q shared by four is an output.
  EXPECT_EQ(Count(printed_, "Q of array instance $1I9 does not give each instance"), 1u) << printed_;
  EXPECT_EQ(Count(printed_, "\n"), 1u) << printed_;
}

TEST_F(Arrays, ColumnsAndGridsSliceByTheSideOfThePin) {
  Reg();
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bus;
    std::string size;
    int side;
    Lines slices;  // of the instances in order
  } cases[] = {
      // A column of four takes its row as column as well: every side slices.
      {"D[0:7]", "4", 0, {"D0,D1", "D2,D3", "D4,D5", "D6,D7"}},
      {"D[0:7]", "4", 3, {"D0,D1", "D2,D3", "D4,D5", "D6,D7"}},
      // A 2 x 2 grid: sides 0 and 1 slice by row, 2 and 3 by column.
      {"D[0:7]", "2:2", 0, {"D0,D1", "D0,D1", "D2,D3", "D2,D3"}},
      {"D[0:7]", "2:2", 1, {"D0,D1", "D0,D1", "D2,D3", "D2,D3"}},
      {"D[0:7]", "2:2", 2, {"D0,D1", "D2,D3", "D0,D1", "D2,D3"}},
      // Wrapping from the last member to the first.
      {"D[0:2]", "1:2", 2, {"D0,D1", "D2,D0"}},
      // A bus exactly as wide as the pin goes whole to every instance.
      {"D[0:1]", "1:2", 2, {"D[0:1]", "D[0:1]"}},
  };
  for (const Case& c : cases) {
    block* b = ArraySheet(c.bus, c.size);
    SetSide(b, c.side);
    const std::string w = Write(b);
    Lines expected;
    for (size_t i = 0; i < c.slices.size(); ++i) {
      expected.push_back("I $1I" + std::to_string(9 + i) + " lib1:reg " + c.slices[i] + " ");
    }
    EXPECT_EQ(InstanceLines(w), expected) << c.bus << " " << c.size << " side " << c.side << "\n" << w;
  }
}

TEST_F(Arrays, ABusLabelGivesEachInstanceItsMember) {
  Reg();
  // Four instances, four members: no report.
  std::string w = Write(ArraySheet("D[0:7]", "2:2", "L 100 90 10 0 1 0 1 0 U[1:4]\n"));
  for (const char* member : {"LABEL=U1`", "LABEL=U2`", "LABEL=U3`", "LABEL=U4`"}) {
    EXPECT_EQ(Count(w, member), 1u) << member << "\n" << w;
  }
  EXPECT_EQ(printed_, "");
  // Six instances: the last two take the last member, and the label's width
  // is reported.
  w = Write(ArraySheet("D[0:11]", "2:3", "L 100 90 10 0 1 0 1 0 U[1:4]\n"));
  EXPECT_EQ(Count(w, "LABEL=U4`"), 3u) << w;
  EXPECT_EQ(Count(printed_, "U[1:4]"), 0u) << printed_;
  EXPECT_EQ(Count(printed_, "of array instance"), 1u) << printed_;
}

TEST_F(Arrays, TheLabelAttributeGoesWithTheFirstInstanceOnly) {
  Reg();
  const std::string w = Write(ArraySheet("D[0:3]", "1:2", "A 100 90 10 0 1 0 LABEL=top\nA 100 90 10 0 1 0 X=1\n"));
  EXPECT_EQ(Count(w, "I $1I9 lib1:reg D0,D1 "), 1u) << w;
  EXPECT_EQ(Count(w, "LABEL=top`"), 1u) << w;
  EXPECT_EQ(Count(w, "X=1`"), 2u) << w;
  EXPECT_EQ(Count(printed_, "Attribute `LABEL=top' is written with the first instance $1I9 of the array only"), 1u)
      << printed_;
}

TEST_F(Arrays, ArraysThatCannotBeWrittenAreReported) {
  Reg();
  Symbol("port", Pin(1, "P"), 4);
  struct Case {
    std::string symbol;
    std::string size;
    std::string report;
  } cases[] = {
      {"reg", "x:2", "Array instance $1I9: its $ARRAY value is no valid rows:columns size"},
      {"reg", "0:2", "Array instance $1I9: its $ARRAY value is no valid rows:columns size"},
      {"port", "2", "Instance $? at (1, 1) of a power or port symbol cannot be an array"},
  };
  for (const Case& c : cases) {
    block* b = Sheet(Net(4, 100, 110, "N1") + "I 9 lib1:" + c.symbol + " 1 100 100 0 1 '\nA 100 100 10 0 1 0 $ARRAY=" +
                     c.size + "\nC 4 2 1 0\n");
    const std::string w = Write(b);
    EXPECT_EQ(Count(w, "I $"), 0u) << c.size << "\n" << w;
    EXPECT_EQ(Count(printed_, c.report), 1u) << c.size << "\n" << printed_;
  }
}

TEST_F(Arrays, ARipperInstanceIsNoArray) {
  // The symbol becomes a ripper only after the read, which would have made
  // the instance a ripper of its own kind.
  block* rip = Symbol("rip", "U 0 0 10 0 1 0 SYMTYPE=GATE\n" + Pin(1, "A"));
  block* b = Sheet(Net(4, 100, 110, "N1") + "I 9 lib1:rip 1 100 100 0 1 '\nA 100 100 10 0 1 0 $ARRAY=2\nC 4 2 1 0\n");
  q_get_attribute(rip, "SYMTYPE", nullptr)->SetAttValue(text::attOwn, "RIPPER");
  const std::string w = Write(b);
  EXPECT_EQ(Count(printed_, "Ripper instance $1I9 at (1, 1) cannot be an array."), 1u) << printed_;
  EXPECT_EQ(Count(w, "\nI "), 0u) << w;  // nor is it written as an instance
}

// ---- Pins ----

TEST_F(Wirelist, PinAttributesOfAnInstanceAreCheckedAcrossPinsOfOneName) {
  // Two pass-through pins A; pin B without a connection record.
  block* pass = Symbol("pass", Pin(1, "A") + Pin(2, "A") + Pin(3, "B"));
  (void)pass;
  block* b = Sheet(Net(4, 100, 110, "N1") + Net(5, 100, 120, "N2") +
                   "I 9 lib1:pass 1 100 100 0 1 '\nC 4 2 1 0\nA 100 110 10 0 1 0 LOAD=fast\n"
                   "C 5 2 2 0\nA 100 120 10 0 1 0 LOAD=SLOW\nA 100 120 10 0 1 0 SIGNAL=x\n");
  component* u = All<component>(b, OBJ_COMPONENT).at(0);
  pin* pinB = All<pin>(pass, OBJ_PIN).at(2);
  connection* head = q_rem_cnt_from_list(u->GetConnections(), u->GetConnection(pinB));
  u->SetConnections(head);
  const std::string w = Write(b);
  // Both pins A reach different nets: one record per pin, reported once.
  EXPECT_EQ(Count(printed_, "Pass-through pin A of instance $1I9 reaches two nets, N2 and N1"), 1u) << printed_;
  // LOAD differs between the pins A: reported from each pin.
  EXPECT_EQ(Count(printed_, "Attribute LOAD differs between the pins A of instance $1I9"), 2u) << printed_;
  EXPECT_EQ(Count(printed_, "SIGNAL differs"), 0u) << printed_;
  EXPECT_EQ(Count(printed_, "has a pin without a connection"), 1u) << printed_;
  EXPECT_EQ(Count(w, "API $1I9 lib1:pass 1 LOAD=fast\n"), 1u) << w;
  EXPECT_EQ(Count(w, "API $1I9 lib1:pass 1 LOAD=SLOW\n"), 1u) << w;

  // A pin number on the pin without a record keeps it quiet.
  text* number = q_alloc_attribute_def();
  number->SetValue("#=7");
  number->SetSubObject(pinB);
  u->AddText(number);
  Write(b);
  EXPECT_EQ(Count(printed_, "has a pin without a connection"), 0u) << printed_;
}

// ---- Failed writes ----

TEST_F(Wirelist, AFailedWriteEndsTheFileWhereItHappened) {
  Gates();
  block* b = Sheet(Net(4, 100, 110, "CLK") + "I 9 lib1:gate 1 100 100 0 1 '\nC 4 2 1 0\n");
  const std::string whole = Write(b);
  ASSERT_EQ(whole.substr(whole.size() - 3), "EW\n");
  for (int failFrom = 1; failFrom < 6; ++failFrom) {
    files_.failFrom = failFrom;
    files_.writes = 0;
    const std::string cut = Write(b);
    EXPECT_EQ(result_, 1);
    EXPECT_EQ(whole.rfind(cut, 0), 0u) << failFrom << "\n" << cut;
    EXPECT_LT(cut.size(), whole.size());
  }
  files_.failFrom = -1;
}

}  // namespace
