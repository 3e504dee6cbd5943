// Checker rules: power net names and port names, the component rules,
// ripper signals, duplicate names, label texts, symbol rules, aliased pins
// and the long-text tests, on small sheets read with the reader.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/names/checker_report.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/nets/net.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/occurrence.h"
#include "runtime/kzhash.h"
#include "sheetfiles/checker/checker_fixture.h"
#include "sheetfiles/checker/checker_rules.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/occurrence/oat_records.h"

namespace {

using namespace checker_test;

// A net of one segment from (x - 20, y) to a pin joint at (x, y); the label
// (none when empty) sits on the segment; bus makes it a bus segment.
std::string Wire(int id, int x, int y, const std::string& label = "", bool bus = false) {
  std::ostringstream s;
  s << "N " << id << "\nJ " << x - 20 << " " << y << " 1\nJ " << x << " " << y << " 2\n" << (bus ? "B" : "S")
    << " 1 2\n";
  if (!label.empty()) s << "L " << x - 10 << " " << y << " 10 0 1 0 1 0 " << label << "\n";
  return s.str();
}

// An instance at (x, y) named by a label when given, then its own records.
std::string Instance(int id, const std::string& symbol, int x, int y, const std::string& label = "",
                     const std::string& more = "", const std::string& refdes = "'") {
  std::ostringstream s;
  s << "I " << id << " lib1:" << symbol << " 1 " << x << " " << y << " 0 1 " << refdes << "\n";
  if (!label.empty()) s << "L " << x << " " << y + 5 << " 10 0 1 0 1 0 " << label << "\n";
  return s.str() + more;
}

// Pin `pin` of the current instance on the pin joint (number 2) of the net.
std::string Connect(int net, int pin) { return "C " + std::to_string(net) + " 2 " + std::to_string(pin) + " 0\n"; }

// The reported lines of a run: without its heading, its summary and the
// reader's own lines.
std::vector<std::string> Reported(const std::string& printed) {
  std::vector<std::string> out;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Checking ") || line.find(" in lib1:test.1.") != std::string::npos ||
        line.starts_with("[I]")) {
      continue;
    }
    out.push_back(line);
  }
  return out;
}

class Rules : public Checker {
 protected:
  void SetUp() override {
    Checker::SetUp();
    Symbol("gate", Pin(1, "A") + Pin(2, "Y"));
    Symbol("bus8", Pin(1, "D[0:7]"));
    Symbol("gnd", "U 0 0 10 0 1 0 GND\n" + Pin(1, "G"), 4);
    Symbol("vcc3", "U 0 0 10 0 1 0 NETNAME=VCC3\n" + Pin(1, "V"), 4);
    Symbol("port", Pin(1, "P"), 4);
    Symbol("note", Pin(1, "X"), 3);
    Symbol("note2", Pin(1, "X") + Pin(2, "Z"), 3);
  }
  void TearDown() override {
    q_set_block(nullptr);
    Checker::TearDown();
  }

  // A full check of the sheet, current block set: the reported lines.
  std::vector<std::string> CheckSheet(const std::string& records) {
    return CheckSheet(Read(KIND_SCHEMATIC, SheetText(records)));
  }
  std::vector<std::string> CheckSheet(block* b) {
    q_set_block(b);
    return Reported(Check(b));
  }

  // The setup passes that give names, then the object rules; what they
  // printed. Undone by Cleanup.
  std::string NameAndRule(block* b) {
    Qrl::Checker::Run().runBlock = b;
    testing::internal::CaptureStdout();
    qjcForAllSyms([](block* owner, block* symbol, int u) { NamePinsOfSymbol(owner, symbol, u); }, b, 0, 1);
    PowerNames(b, 1);
    NameNetsAndComponents(b, 1);
    ObjectRules(b);
    return testing::internal::GetCapturedStdout();
  }
  void Cleanup(block* b) {
    NameNetsAndComponents(b, 0);
    PowerNames(b, 0);
    qjcForAllSyms([](block* owner, block* symbol, int u) { NamePinsOfSymbol(owner, symbol, u); }, b, 0, 0);
    q_free_aliases();
    Qrl::Checker::Run().runBlock = nullptr;
  }
};

std::vector<std::pair<std::string, std::string>> Aliases() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const alias_info* a = q_get_aliases(); a != nullptr; a = a->next) out.emplace_back(a->first, a->second);
  return out;
}

// ---- Power and port instances ----

TEST_F(Rules, PowerSymbolsNameTheirInstancesAndRecordAliases) {
  block* b = Read(KIND_SCHEMATIC, SheetText(Wire(4, 100, 110) + Wire(5, 200, 110, "SIG") +
                                            Instance(10, "gnd", 100, 100, "", Connect(4, 1)) +
                                            Instance(11, "gnd", 200, 100, "", Connect(5, 1)) +
                                            Instance(12, "gnd", 300, 100, "AGND") +
                                            Instance(13, "vcc3", 400, 100)));
  const std::string printed = NameAndRule(b);
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  const std::vector<net*> nets = All<net>(b, OBJ_NET);
  EXPECT_STREQ(qjcWorkingName(parts[0]), "GND");
  EXPECT_STREQ(qjcWorkingName(nets[0]), "GND");  // its unnamed net takes the power name
  EXPECT_STREQ(qjcWorkingName(parts[1]), "GND");
  EXPECT_STREQ(qjcWorkingName(nets[1]), "SIG");
  EXPECT_STREQ(qjcWorkingName(parts[2]), "AGND");
  EXPECT_STREQ(qjcWorkingName(parts[3]), "VCC3");
  EXPECT_STREQ(qjGetCompBlkPwr(parts[3], parts[3]->GetSymbol()), "VCC3");
  // Newest first: the labelled instance, then the labelled net before it.
  EXPECT_EQ(Aliases(), (std::vector<std::pair<std::string, std::string>>{{"AGND", "GND"}, {"SIG", "GND"}}));
  EXPECT_EQ(Count(printed, "is connected to no net"), 2u) << printed;
  EXPECT_EQ(Count(printed, "\n"), 2u) << printed;
  Cleanup(b);
  EXPECT_EQ(qjGetCompBlkPwr(parts[3], parts[3]->GetSymbol()), nullptr);
}

TEST_F(Rules, PortInstancesTakeTheNameOfTheirNet) {
  // A net with two pin joints, one port at each end.
  const std::string shared = "N 6\nJ 400 110 2\nJ 500 110 2\nS 1 2\n";
  block* b = Read(KIND_SCHEMATIC,
                  SheetText(Wire(4, 100, 110, "CLK") + Wire(5, 200, 110) + Wire(7, 300, 110) + shared +
                            Instance(10, "port", 100, 100, "", Connect(4, 1)) +
                            Instance(11, "port", 200, 100, "", Connect(5, 1)) +
                            Instance(12, "port", 300, 100, "EN", Connect(7, 1)) +
                            Instance(13, "port", 400, 100, "", "C 6 1 1 0\n") +
                            Instance(14, "port", 500, 100, "", Connect(6, 1))));
  q_set_block(b);
  const std::string printed = NameAndRule(b);
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  const std::vector<net*> nets = All<net>(b, OBJ_NET);
  EXPECT_STREQ(qjcWorkingName(parts[0]), "CLK");
  EXPECT_STREQ(qjcWorkingName(parts[1]), "$?");
  EXPECT_STREQ(qjcWorkingName(nets[2]), "EN");  // a named port names its net
  // Two unnamed ports on one unnamed net: neither is reported.
  EXPECT_EQ(Count(printed, "has no name and its net has none"), 1u) << printed;
  EXPECT_EQ(Count(printed, "test.1 com $?: The port at (2, 1) has no name and its net has none."), 1u) << printed;
  EXPECT_EQ(Count(printed, "\n"), 1u) << printed;
  Cleanup(b);
}

TEST_F(Rules, APowerOrPortPinMustEndOneSegment) {
  // The pin joint in the middle of a net carries two segments.
  const std::string twoSegments = "N 4\nJ 80 110 1\nJ 100 110 2\nJ 120 110 1\nS 1 2\nS 2 3\n";
  const std::string twoMore = "N 5\nJ 180 110 1\nJ 200 110 2\nJ 220 110 1\nS 1 2\nS 2 3\n";
  const std::vector<std::string> reported =
      CheckSheet(twoSegments + twoMore + Instance(10, "gnd", 100, 100, "", "C 4 2 1 0\n") +
                 Instance(11, "port", 200, 100, "", "C 5 2 1 0\n"));
  // Both instances in turn as instances of a type 4 symbol (located at the
  // net), then the port as a port (no location).
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "test.1 net $1N4: The pin of a power or port instance must end exactly one net segment.",
                          "test.1 net $1N5: The pin of a power or port instance must end exactly one net segment.",
                          "The pin of a power or port instance must end exactly one net segment.",
                      }));
}

TEST_F(Rules, ARunLeavesNoPowerNamesOrPldFlags) {
  block* pld = Symbol("pld", "U 0 0 10 0 1 0 PLDMOD=22V10\n" + Pin(1, "A"));
  block* b = Read(KIND_SCHEMATIC, SheetText(Wire(4, 100, 110, "N1") + Instance(10, "pld", 100, 100, "U1", Connect(4, 1)) +
                                            Instance(11, "gnd", 200, 100)));
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  const std::vector<std::string> reported = CheckSheet(b);
  // The rules saw the flag while the run lasted.
  EXPECT_EQ(Count(reported.empty() ? "" : reported[0], "carries no DLYBIN attribute"), 1u);
  EXPECT_FALSE(pld->GetFlag(kPldFlag));
  EXPECT_EQ(qjGetCompBlkPwr(parts[1], parts[1]->GetSymbol()), nullptr);
  EXPECT_EQ(q_get_aliases(), nullptr);
}

// ---- Component rules ----

TEST_F(Rules, ComponentMessagesCarryTheirArgumentsInOrder) {
  Symbol("pld", "U 0 0 10 0 1 0 PLDMOD=22V10\n" + Pin(1, "A"));
  Symbol("jed", "U 0 0 10 0 1 0 JEDEC=1\n" + Pin(1, "A"));
  struct Case {
    const char* what;
    std::string records;
    std::vector<std::string> reported;
  } cases[] = {
      {"type 3, named, one pin", Instance(10, "note", 100, 100, "TP"),
       {"test.1 com TP: Component TP has no electrical meaning but is named and connected."}},
      {"type 3, named, two pins", Instance(10, "note2", 100, 100, "TP"), {}},
      {"type 3, unnamed", Instance(10, "note", 100, 100), {}},
      {"connected to nothing", Instance(10, "gate", 100, 100, "U1"),
       {"test.1 com U1: Component U1 of symbol lib1:gate at (1, 1) is connected to no net."}},
      {"connected to nothing, with a reference", Instance(10, "gate", 100, 100, "U1", "", "R7"),
       {"test.1 com U1: Component U1 (R7) of symbol lib1:gate at (1, 1) is connected to no net."}},
      {"bus pin on a narrower bus", Wire(4, 100, 110, "D[0:3]", true) + Instance(10, "bus8", 100, 100, "U1", Connect(4, 1)),
       {"test.1 pin U1: Pin D[0:7] of component U1 at (1, 1.1) differs in width from net D[0:3]."}},
      {"the same on an arrayed instance",
       Wire(4, 100, 110, "D[0:3]", true) +
           Instance(10, "bus8", 100, 100, "U1", "A 100 90 10 0 1 3 $ARRAY=2\n" + Connect(4, 1)),
       {}},
      {"bus pin on an unnamed bus", Wire(4, 100, 110, "", true) + Instance(10, "bus8", 100, 100, "U1", Connect(4, 1)),
       {"Bus $1N4 has no name.",
        "test.1 pin U1: Pin D[0:7] of component U1 at (1, 1.1) differs in width from net $1N4."}},
      {"PLD symbol, instance without its attributes",
       Wire(4, 100, 110, "N1") + Instance(10, "pld", 100, 100, "U1", Connect(4, 1)),
       {"test.1 com U1: Component U1 of symbol lib1:pld (PLDMOD) carries no DLYBIN attribute, nor does its symbol.",
        "test.1 com U1: Component U1 of symbol lib1:pld (PLDMOD) carries no JEDEC attribute, nor does its symbol."}},
      {"PLD symbol, attributes on the instance",
       Wire(4, 100, 110, "N1") +
           Instance(10, "pld", 100, 100, "U1", "A 100 90 10 0 1 3 DLYBIN=1\nA 100 80 10 0 1 3 JEDEC=2\n" + Connect(4, 1)),
       {}},
      {"PLD attributes without PLDMOD",
       Wire(4, 100, 110, "N1") + Instance(10, "jed", 100, 100, "U1", "A 100 90 10 0 1 3 DLYBIN=1\n" + Connect(4, 1)),
       {"Symbol lib1:jed carries JEDEC but no PLDMOD attribute.",
        "test.1 com U1: Component U1 carries DLYBIN, but its symbol lib1:jed has no PLDMOD attribute."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSheet(c.records), c.reported) << c.what;
  }
}

TEST_F(Rules, ConnectionsBeyondTheSymbolsPinsAreReportedAndDropped) {
  block* gate = Symbol("gate3", Pin(1, "A") + Pin(2, "B"));
  block* b = Read(KIND_SCHEMATIC, SheetText(Wire(4, 100, 110, "N1") + Wire(5, 100, 120, "N2") +
                                            Instance(10, "gate3", 100, 100, "U1", Connect(4, 1) + Connect(5, 2))));
  // The symbol lost a pin after the sheet was placed.
  pin* gone = All<pin>(gate, OBJ_PIN).at(1);
  gate->RemoveObject(gone);
  const std::vector<std::string> reported = CheckSheet(b);
  q_free_pin(gone);
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "test.1 comp U1: The component at (1, 1) of symbol lib1:gate3 has 1 pins but 2 connections."}));
  component* c = All<component>(b, OBJ_COMPONENT).at(0);
  ASSERT_NE(c->GetConnections(), nullptr);
  EXPECT_EQ(c->GetConnections()->next, nullptr);  // one record per pin again
}

TEST_F(Rules, ANetWithoutSegmentsEndsThePinRuleOfItsComponent) {
  block* b = Read(KIND_SCHEMATIC, SheetText(Wire(4, 100, 110) + Wire(5, 100, 120, "D[0:3]") +
                                            Instance(10, "gate", 100, 100, "U1", Connect(4, 1) + Connect(5, 2))));
  // Net 4 keeps its joints but loses its only segment.
  net* bare = All<net>(b, OBJ_NET).at(0);
  segment* s = bare->GetSegments();
  for (joint* j : Joints(bare)) {
    j->slot[0] = nullptr;
    j->SetCount(0);
  }
  q_rem_segment(s, bare);
  // Reported once, and pin Y's width mismatch is never looked at.
  EXPECT_EQ(CheckSheet(b), (std::vector<std::string>{"test.1 net $1N4: Net $1N4 has no segments."}));
}

TEST_F(Rules, NamesOfNoWidthAreReported) {
  // Parameters of the sheet's symbol that resolve to no bus name.
  files_.sheetSymbol = Symbol("own", "U 0 0 10 0 1 0 &W=A[\nU 0 10 10 0 1 0 &P=B[\n");
  Symbol("param", Pin(1, "&P"));
  // The net's name, then the pin's at the symbol; equal widths of 0 are no
  // mismatch. The label rule reports the label's value and its own text.
  EXPECT_EQ(CheckSheet(Wire(4, 100, 110, "&W") + Instance(10, "param", 100, 100, "U1", Connect(4, 1))),
            (std::vector<std::string>{
                "`A[' is not a valid net or bus name.",
                "param.1 pin B[: `B[' is not a valid net or bus name.",
                "Bus label `A[' at (0.9, 1.1) is not a valid bus name.",
                "Bus label `&W' at (0.9, 1.1) is not a valid bus name.",
            }));
}

TEST_F(Rules, ComponentsOfOneNameAreReportedFromBothSides) {
  const std::vector<std::string> reported =
      CheckSheet(Wire(4, 100, 110, "N1") + Wire(5, 500, 110, "N2") +
                 Instance(10, "gate", 100, 100, "U1", Connect(4, 1)) +
                 Instance(11, "gate", 500, 100, "U1", Connect(5, 1)) + Instance(16, "gate", 700, 100, "U1") +
                 // Power instances share their power name, unnamed ports "$?".
                 Instance(12, "gnd", 200, 300) + Instance(13, "gnd", 300, 300) + Instance(14, "port", 400, 300) +
                 Instance(15, "port", 600, 300));
  std::vector<std::string> duplicates;
  for (const std::string& line : reported) {
    if (line.find("same name") != std::string::npos) duplicates.push_back(line);
  }
  EXPECT_EQ(duplicates, (std::vector<std::string>{
                            "test.1 com U1: The components at (1, 1) and (5, 1) have the same name U1.",
                            "test.1 com U1: The components at (1, 1) and (7, 1) have the same name U1.",
                            "test.1 com U1: The components at (5, 1) and (1, 1) have the same name U1.",
                            "test.1 com U1: The components at (5, 1) and (7, 1) have the same name U1.",
                            "test.1 com U1: The components at (7, 1) and (1, 1) have the same name U1.",
                            "test.1 com U1: The components at (7, 1) and (5, 1) have the same name U1.",
                        }));
}

// ---- Rippers (as a sheet keeps them when it is not migrated) ----

TEST_F(Rules, RipperBitsAreCheckedAgainstTheirBus) {
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, nullptr);
  Symbol("rip", "U 0 0 10 0 1 0 SYMTYPE=RIPPER\nU 0 5 10 0 1 0 WHICHRIPPED=BUS\n" + Pin(1, "BUS") +
                    Pin(2, "B0", "A 0 20 8 0 1 3 BIT=1\n") + Pin(3, "B1", "A 0 30 8 0 1 3 BIT=9\n") +
                    Pin(4, "B2", "A 0 40 8 0 1 3 BIT=1,2\n") + Pin(5, "B3", "A 0 50 8 0 1 3 BIT=?\n") +
                    Pin(6, "B4", "A 0 60 8 0 1 3 BIT=0,1\n") + Pin(7, "B5", "A 0 70 8 0 1 3 BIT=2\n"));
  model_test::Utils().SetMode("XTRAERRS", 1);
  const std::vector<std::string> reported = CheckSheet(
      Wire(8, 100, 410, "D[0:3]", true) + Wire(9, 100, 420, "X") + Wire(10, 100, 430, "Y") + Wire(11, 100, 440, "Z") +
      Wire(12, 100, 450, "W") + Wire(13, 100, 460, "V") + Wire(14, 100, 470, "D2") +
      Instance(12, "rip", 100, 400, "",
               Connect(8, 1) + Connect(9, 2) + Connect(10, 3) + Connect(11, 4) + Connect(12, 5) + Connect(13, 6) +
                   Connect(14, 7)));
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, [](block* r) { r->Migrate2005To2007(); });
  // The rules of the instance come before its signal rules; connection
  // records keep no fixed order among themselves.
  const std::vector<std::string> instanceRules = {
      // Raw coordinates: the instance's for a missing bit, the joint's for a
      // wide bit on a net segment.
      "test.1 com $1I12: Ripper rip: pin B3 of the instance at (100, 400) has no BIT value.",
      "Several bits are ripped at (100, 440) onto a net segment that is no bus.",
      "Several bits are ripped at (100, 460) onto a net segment that is no bus.",
  };
  const std::vector<std::string> signalRules = {
      "BIT value `9' names no member of bus D[0:3].",
      "Net Z differs in width from the bus members D[1:2] ripped onto it.",
      "BIT value `?' names no member of bus D[0:3].",
      "Net V differs in width from the bus members D[0:1] ripped onto it.",
  };
  ASSERT_EQ(reported.size(), 8u);
  const auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted({reported.begin(), reported.begin() + 3}), sorted(instanceRules));
  EXPECT_EQ(sorted({reported.begin() + 3, reported.begin() + 7}), sorted(signalRules));
  // Printed when the run ends: X is D1; D2 is itself.
  EXPECT_EQ(reported.back(), "Signal X is an alias of D1.");
}

// ---- Labels ----

TEST_F(Rules, LabelTextsMustBeBusNames) {
  block* own = Symbol("own", "U 0 0 10 0 1 0 &W=A[\n" + Pin(1, "P"));
  files_.sheetSymbol = own;
  struct Case {
    std::string label;
    bool bus;
    std::vector<std::string> reported;
  } cases[] = {
      {"?", false, {"A bus label is not named (`?')."}},
      {"&X", false, {"Bus label `&X' at (0.9, 1.1) is not a valid bus name."}},
      {"&X", true, {}},
      // A parameter that resolves to no bus name is reported by value and
      // by its own text.
      {"&W", false,
       {"Bus label `A[' at (0.9, 1.1) is not a valid bus name.", "Bus label `&W' at (0.9, 1.1) is not a valid bus name."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> reported;
    for (const std::string& line : CheckSheet(Wire(4, 100, 110, c.label, c.bus))) {
      if (line.find("label") != std::string::npos) reported.push_back(line);
    }
    EXPECT_EQ(reported, c.reported) << c.label;
  }
}

// ---- Symbols ----

TEST_F(Rules, SymbolsAreCheckedOnceEach) {
  Symbol("empty", "");
  Symbol("nopins", "U 0 0 10 0 1 0 GND\nT 0 0 10 0 1 a note\nT 0 0 10 0 1 another\nT 0 0 10 0 1 more\n", 4);
  Symbol("twopins", Pin(1, "A") + Pin(2, "B"), 4);
  Symbol("empty4", "", 4);
  const std::vector<std::string> reported =
      CheckSheet(Instance(10, "empty", 100, 100, "E1") + Instance(11, "empty", 200, 100, "E2") +
                 Instance(12, "nopins", 300, 100) + Instance(13, "twopins", 400, 100) +
                 Instance(14, "empty4", 500, 100));
  std::vector<std::string> symbolLines;
  for (const std::string& line : reported) {
    if (line.starts_with("Symbol ") || line.starts_with("Power symbol ")) symbolLines.push_back(line);
  }
  EXPECT_EQ(symbolLines, (std::vector<std::string>{
                             "Symbol lib1:empty is empty.",
                             "Power symbol lib1:nopins has no pin.",
                             "Power symbol lib1:twopins has more than one pin.",
                             "Symbol lib1:empty4 is empty.",
                         }));
}

// ---- Aliased pins of the sheet's symbol ----

TEST_F(Rules, PinsOfTheSheetsSymbolMustNotBeAliases) {
  files_.sheetSymbol = Symbol("own", Pin(1, "VCC") + Pin(2, "GND") + Pin(3, "EN"));
  const std::vector<std::string> reported =
      CheckSheet(Wire(4, 100, 110, "EN") + Instance(10, "gnd", 200, 100, "VCC") + Instance(11, "gnd", 300, 100, "EN"));
  std::vector<std::string> aliases;
  for (const std::string& line : reported) {
    if (line.find("aliases") != std::string::npos) aliases.push_back(line);
  }
  // Newest pair first.
  EXPECT_EQ(aliases, (std::vector<std::string>{
                         "Pins of the sheet's symbol name both EN and GND, which are aliases.",
                         "Pins of the sheet's symbol name both VCC and GND, which are aliases.",
                     }));
}

// ---- Long texts ----

TEST_F(Rules, LongTextsAreMeasuredByTheirLastHierarchicalPart) {
  const std::string longName(200, 'a');
  const std::string path = std::string(150, 'p') + "\\short";
  struct Case {
    float limit;
    std::string text;
    int expected;
  } cases[] = {
      {127, longName, 1},
      {127, std::string(127, 'a'), 0},
      {127, path, 0},                              // the last part counts
      {127, "x\\" + longName, 1},                  // and may itself be long
      {-1, longName, 0},                           // a negative limit: nothing is long
      {10.9f, std::string(11, 'a'), 1},            // the limit is cut to 10
      {10.9f, std::string(10, 'a'), 0},
  };
  for (const Case& c : cases) {
    model_test::Utils().SetValue("LONG_LINE_ERRORS", c.limit);
    block* s = Read(KIND_SYMBOL, SymbolText("T 0 0 10 0 1 " + c.text + "\n"));
    EXPECT_EQ(q_long_strings(s, 0), c.expected) << c.limit << " " << c.text;
  }
  EXPECT_EQ(q_long_strings(nullptr, 0), 0);
}

TEST_F(Rules, LongTextsAreReportedCutTo127Characters) {
  const std::string value(200, 'v');
  block* s = Read(KIND_SYMBOL, SymbolText("U 0 0 10 0 1 0 NOTE=" + value + "\nT 0 0 10 0 1 short\n"));
  EXPECT_EQ(q_long_strings(s, 0), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_long_strings(s, 1), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The attribute as shown, cut to 127 characters, and the limit.
  EXPECT_EQ(printed, "Text `" + ("NOTE=" + value).substr(0, 127) + "' is longer than 127 characters.\n");

  // A check run reports them all while texts are limited, and sums them up
  // when they are not.
  files_.wirelist.clear();
  std::vector<std::string> reported = Reported(Check(s));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].starts_with("Text `NOTE=vvv")) << reported[0];
  // Texts of different kinds are reported in list order (the reader lists
  // the attribute first), not kind by kind.
  block* mixed = Read(KIND_SYMBOL, SymbolText("T 0 0 10 0 1 " + std::string(130, 't') + "\nU 0 0 10 0 1 0 NOTE=" +
                                              value + "\nT 0 0 10 0 1 " + std::string(140, 'u') + "\n"));
  reported = Reported(Check(mixed));
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_TRUE(reported[0].starts_with("Text `NOTE=vvv")) << reported[0];
  EXPECT_TRUE(reported[1].starts_with("Text `ttt")) << reported[1];
  EXPECT_TRUE(reported[2].starts_with("Text `uuu")) << reported[2];

  model_test::Utils().SetMode("UNLIMITED_TEXT", 1);
  reported = Reported(Check(s));
  EXPECT_EQ(reported, (std::vector<std::string>{"lib1:test.1 holds texts longer than the limit of older versions."}));
}

TEST_F(Rules, LongOccurrenceValuesNeedHatsAndASheet) {
  const std::string value(200, 'v');
  block* b = Read(KIND_SCHEMATIC, SheetText(""));
  WhichHats* set = nullptr;
  model_test::Utils().SetMode("HATS", 1);
  set = qjHatAllocWhichHats("top", nullptr);
  ASSERT_NE(set, nullptr);
  WhichSymbols* symbol = qjHatAllocWhichSymbols(set, "top", "lib1");
  WhichPaths* path = qjHatAllocWhichPaths(symbol, "");
  WhichSheets* sheet = qjHatAllocWhichSheets(path, 1);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(q_long_oats(set, b), 0);
  // An item is measured as its attribute name followed by its value.
  kzHashInsert(sheet->attributes, "A $1I5 REFDES", qjHatNewHashItem(std::string(120, 'r').c_str(), 0));
  EXPECT_EQ(q_long_oats(set, b), 0);  // "REFDES" + 120 characters is 126
  kzHashInsert(sheet->dates, "D $1I5 DATE", qjHatNewHashItem(std::string(124, 'd').c_str(), 0));
  EXPECT_EQ(q_long_oats(set, b), 1);  // "DATE" + 124 is 128
  EXPECT_EQ(q_long_oats(nullptr, b), 0);

  // A check run with unlimited texts names the set.
  model_test::Utils().SetMode("UNLIMITED_TEXT", 1);
  q_set_block(b);
  EXPECT_EQ(Reported(Check(b)),
            (std::vector<std::string>{"Occurrence attributes of top hold texts longer than the limit of older versions."}));

  model_test::Utils().SetMode("HATS", 0);
  EXPECT_EQ(q_long_oats(set, b), 0);
  block* symbolBlock = Read(KIND_SYMBOL, SymbolText(""));
  model_test::Utils().SetMode("HATS", 1);
  EXPECT_EQ(q_long_oats(set, symbolBlock), 0);
}

}  // namespace
