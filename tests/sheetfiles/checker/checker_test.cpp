// The checker: pin-order files and texts, pin order from labels and the
// pin-order step, overlapping bus pins, pass-through and ripper pins, the pin
// check of a sheet against its symbol, working names, reporting and the run
// with its wirelist, summary, abort and clock test.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/core/text.h"
#include "model/names/checker_report.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "os/os.h"
#include "runtime/flat_strings.h"
#include "runtime/kzerr.h"
#include "sheetfiles/checker/bus_members_internal.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/checker/checker_internal.h"
#include "sheetfiles/checker/pass_through.h"
#include "sheetfiles/checker/pin_order.h"
#include "sheetfiles/checker/checker_fixture.h"

namespace {

using namespace checker_test;

// Copies each value into its own string, so the result stays valid after the caller frees the list
// with q_StrCellFree. A null list gives an empty vector.
std::vector<std::string> CellNames(const cell* list) {
  std::vector<std::string> out;
  for (; list != nullptr; list = list->next) out.emplace_back(static_cast<const char*>(list->value));
  return out;
}

// Pin names of the symbol in its object-list order (labels' texts).
std::vector<std::string> PinOrder(const block* symbol) {
  // A pin without a label struct still adds an empty string, so positions in the result match the
  // positions of the pins in the object list.
  std::vector<std::string> out;
  for (object* o : symbol->GetObjects()) {
    if (o->GetType() != OBJ_PIN) continue;
    const text* label = static_cast<pin*>(o)->GetLabelStruct();
    out.push_back(label != nullptr ? label->GetString() : "");
  }
  return out;
}

// ---- Texts and files of pin order ----

TEST(PinOrderTexts, FileNamesAreUpperCasedTokensOverContinuedLines) {
  // The second case passes its length because a plain literal would end at the first null byte.
  // Null bytes, tabs and carriage returns separate names like blanks, a leading + is dropped even
  // on the first line, and nothing after the \x1a is read, so D is not in the third result. The
  // fourth case also ends without a newline and still yields Y_1.
  struct Case {
    std::string_view contents;
    std::vector<std::string> names;
  } cases[] = {
      {"a b\n+ c\n", {"A", "B", "C"}},
      {std::string_view("a\0b c\0", 6), {"A", "B", "C"}},
      {"a\tb  \r\nc\n\x1a ignored\nd\n", {"A", "B", "C"}},
      {"+ x\n\n   \ny_1", {"X", "Y_1"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PinOrderNames(c.contents), c.names) << c.contents;
}

TEST(PinOrderTexts, TextsSplitAtBlanksAndJoinBack) {
  // A run of blanks separates names once and leading blanks add nothing, but a trailing blank
  // opens one more, empty name. For the same reason an empty text gives a list of one empty name
  // rather than no list.
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"A B", {"A", "B"}},
      {"A  B ", {"A", "B", ""}},  // a trailing blank gives an empty last name
      {"", {""}},
      {"  A", {"A"}},
  };
  for (const Case& c : cases) {
    cell* list = make_pin_str(c.text);
    EXPECT_EQ(CellNames(list), c.names) << '"' << c.text << '"';
    q_StrCellFree(list);
  }
  // Null is passed through in both directions. It differs from the empty text above, which gives
  // one cell.
  EXPECT_EQ(make_pin_str(nullptr), nullptr);
  EXPECT_EQ(qjMakePOFromList(nullptr), nullptr);
  cell* list = make_pin_str("A B C");
  // The joined text is an allocation apart from the list, so each is released with its own
  // function.
  char* joined = qjMakePOFromList(list);
  EXPECT_STREQ(joined, "A B C");
  qStringFree(joined);
  q_StrCellFree(list);
}

TEST(BusMembers, OverlapNeedsASharedMember) {
  // Overlap is decided on expanded members: D[0:3] and D[2:5] share D2 and D3, while D[0:3] and
  // D[4:7] only touch and share none. Equal indexes under different base names do not count, and a
  // comma list expands like a bus.
  struct Case {
    const char* a;
    const char* b;
    bool overlap;
  } cases[] = {
      {"D[0:3]", "D[2:5]", true}, {"D[0:3]", "D[4:7]", false}, {"D[0:3]", "D2", true},
      {"D[0:3]", "E[0:3]", false}, {"A,B", "B", true},         {"A", "B", false},
  };
  for (const Case& c : cases) {
    ExpandedBusName a(c.a), b(c.b);
    EXPECT_EQ(a.Overlaps(b), c.overlap) << c.a << " " << c.b;
    // The relation must not depend on which name is asked, so each pair is also tried the other
    // way round.
    EXPECT_EQ(b.Overlaps(a), c.overlap) << c.b << " " << c.a;
  }
  // The hash has to follow the characters and not their address, or equal members built separately
  // would not be found as shared.
  EXPECT_EQ(MemberHash("D12"), MemberHash(std::string("D1") + "2"));
  EXPECT_EQ(ExpandedBusName("D[0:3]").Members(), (std::vector<std::string>{"D0", "D1", "D2", "D3"}));
}

// ---- Pin order of a symbol ----

TEST_F(Checker, PinLabelsGiveASortedOrderWithoutOverlaps) {
  // D[2:5] shares D2 and D3 with the D[0:3] of pin 1 and is left out, as is the second A. Sorting
  // then puts A first although pin 1 carries the bus.
  block* s = Symbol("s", Pin(1, "D[0:3]") + Pin(2, "A") + Pin(3, "D[2:5]") + Pin(4, "A"));
  int source = -1;
  cell* list = q_get_pin_order(s, &source);
  EXPECT_EQ(source, 2);
  EXPECT_EQ(CellNames(list), (std::vector<std::string>{"A", "D[0:3]"}));
  // Asking for the order also leaves its text on the symbol. It stays there until the pin-order
  // step is called with 0.
  EXPECT_STREQ(SymbolPinOrderText(s), "A D[0:3]");
  q_StrCellFree(list);
  PinOrderStep(s, 0);
  EXPECT_EQ(SymbolPinOrderText(s), nullptr);

  block* bare = Symbol("bare", "P 1 0 10 10 10 0 2 0\n");
  EXPECT_EQ(q_get_pin_order(bare, &source), nullptr);  // no labels: no order
}

TEST_F(Checker, TheAttributeOrdersThePinsAndReportsWhatDoesNotMatch) {
  // Each name counts at its last mention: X, B, C, A. X matches no pin and drops out with a
  // report, and D, which is not listed, goes behind the listed pins.
  block* s = Symbol("s", "U 0 90 10 0 1 0 PINORDER=B A X B C A\n" + Pin(1, "A") + Pin(2, "B") + Pin(3, "C") +
                             Pin(4, "D"));
  const std::string printed = OrderPins(s);
  // A named again after C moves behind it.
  EXPECT_EQ(PinOrder(s), (std::vector<std::string>{"B", "C", "A", "D"}));
  EXPECT_EQ(Count(printed, "`X' of the pin-order attribute names no pin"), 1u) << printed;
  EXPECT_EQ(Count(printed, "pin D is missing from the pin-order attribute"), 1u) << printed;
  // The repeated A and B must not lead to further reports; D is the only pin reported as missing.
  EXPECT_EQ(Count(printed, "missing"), 1u) << printed;
  EXPECT_EQ(SymbolPinOrderText(s), nullptr);  // the attribute's order keeps no text
}

TEST_F(Checker, ThePinOrderFileComesBeforeTheLabels) {
  block* s = Symbol("s", Pin(1, "A") + Pin(2, "B") + Pin(3, "C"));
  // The names are upper-cased and the + line continues the first, so the order is C, A and Q,R.
  // The comma does not split a name here, which is why Q,R is reported as one name that fits no
  // pin.
  files_.pinOrderFiles["s"] = "c a\n+ q,r\n";
  testing::internal::CaptureStdout();
  // The pins get their working names first, then the width flags, then their order. At the end the
  // order and the names are taken off again in reverse, so that nothing stays on the symbol.
  NamePinsOfSymbol(nullptr, s, 1);
  SingleWidthFlags(s, 1);
  PinOrderStep(s, 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(SymbolPinOrderText(s), "C A Q,R");
  EXPECT_EQ(PinOrder(s), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(Count(printed, "pin B is missing from the pin-order file of lib1:s"), 1u) << printed;
  EXPECT_EQ(Count(printed, "`Q,R' of the pin-order file of lib1:s names no pin"), 1u) << printed;
  EXPECT_EQ(Count(printed, "holds a name with `,'"), 1u) << printed;
  PinOrderStep(s, 0);
  NamePinsOfSymbol(nullptr, s, 0);
}

TEST_F(Checker, OverlappingBusPinsAreReportedOncePerSharedMember) {
  // DATA[0:7] and DATA[4:11] share four members, DATA4 to DATA7, yet one line names the whole bus.
  // A single signal is reported as the member of the bus whichever pin comes first, and DATA[3] is
  // printed in its expanded form DATA3.
  struct Case {
    const char* p;
    const char* q;
    std::string expected;  // the report, or empty for none
  } cases[] = {
      {"DATA[0:7]", "DATA[4:11]", "signal DATA[0:7] is also a member of bus pin DATA[4:11]"},
      {"DATA[0:7]", "DATA[3]", "signal DATA3 is also a member of bus pin DATA[0:7]"},
      {"DATA3", "DATA[0:7]", "signal DATA3 is also a member of bus pin DATA[0:7]"},
      {"DATA[0:7]", "DATA[0:7]", ""},  // all shared: a pass-through pair
      {"A", "B", ""},
  };
  for (const Case& c : cases) {
    block* s = Symbol("s", Pin(1, c.p) + Pin(2, c.q));
    testing::internal::CaptureStdout();
    NamePinsOfSymbol(nullptr, s, 1);
    SingleWidthFlags(s, 1);
    OverlappingBusPins(nullptr, s, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // The names are cleared before the expectations, so a failing case leaves none behind.
    NamePinsOfSymbol(nullptr, s, 0);
    if (c.expected.empty()) {
      EXPECT_EQ(printed, "") << c.p << " " << c.q;
    } else {
      EXPECT_EQ(Count(printed, c.expected), 1u) << printed;
      // Counting the line ends limits the whole output to one line; the count above would not
      // notice an additional, different message.
      EXPECT_EQ(Count(printed, "\n"), 1u) << printed;
    }
  }
}

// ---- Pass-through and ripper pins ----

TEST_F(Checker, PinsSharingALabelNameArePassThroughAndTheirJointsSay) {
  // Three pins share A, so the marking has to cover the whole group and not just a pair. B occurs
  // once and pin 5 has an empty label, so both stay unmarked.
  block* s = Symbol("gate", Pin(1, "A") + Pin(2, "A") + Pin(3, "A") + Pin(4, "B") + Pin(5, ""));
  q_set_passthru_pins(nullptr, s, 0);
  std::vector<bool> marked;
  for (pin* p : All<pin>(s, OBJ_PIN)) marked.push_back((p->GetPinFlags() & kPinPassThrough) != 0);
  EXPECT_EQ(marked, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_EQ(qjcPassthroughFound(), 1);

  // Joint 2 of net 4 meets pin 1, a pass-through A, and joint 2 of net 5 meets pin 4, the plain B.
  // Only the first of these joints may get the flag.
  block* b = Read(KIND_SCHEMATIC, SheetText("N 4\nJ -20 10 1\nJ 0 10 2\nS 1 2\nN 5\nJ -20 40 1\nJ 0 40 2\nS 1 2\n"
                                            "I 6 lib1:gate 1 0 0 0 1 '\nC 4 2 1 0\nC 5 2 4 0\n"));
  component* c = All<component>(b, OBJ_COMPONENT).at(0);
  q_set_passthru_joints(c, nullptr, nullptr);
  int joints = 0;
  for (connection* k = c->GetConnections(); k != nullptr; k = k->next) {
    for (multi_net_connection* m = k->multi; m != nullptr; m = m->next) {
      // An entry without a joint or a connection without a pin has nothing to compare, and both
      // pointers are dereferenced below.
      if (m->j == nullptr || k->p == nullptr) continue;
      ++joints;
      EXPECT_EQ((m->j->flags & kJointPassThrough) != 0, k->p->GetId().Value() == 1) << k->p->GetId().Value();
    }
  }
  // Without this count the loop would pass even if no connection had been made.
  EXPECT_EQ(joints, 2);
}

TEST_F(Checker, RipperSymbolsNeedTheirRippedPinAndBitAttributes) {
  // The flags are listed in pin order. If the ripped pin is not given or matches no label, no pin
  // is marked at all. In the last case only D1 lacks its BIT attribute, so it alone stays unmarked
  // while BUS and D0 keep their flags.
  struct Case {
    std::string records;
    std::string report;  // empty: none
    std::vector<uint32_t> flags;
  } cases[] = {
      {"U 0 0 10 0 1 0 SYMTYPE=RIPPER\n" + Pin(1, "BUS") + Pin(2, "D0"), "has no WHICHRIPPED attribute", {0, 0}},
      {"U 0 0 10 0 1 0 SYMTYPE=RIPPER\nU 0 5 10 0 1 0 WHICHRIPPED=NOPE\n" + Pin(1, "BUS") + Pin(2, "D0"),
       "the ripped pin `NOPE' names no pin label", {0, 0}},
      {"U 0 0 10 0 1 0 SYMTYPE=RIPPER\nU 0 5 10 0 1 0 WHICHRIPPED=BUS\n" + Pin(1, "BUS") +
           Pin(2, "D0", "A 0 20 8 0 1 3 BIT=0\n") + Pin(3, "D1"),
       "Bit pin D1 of ripper symbol rip has no BIT attribute", {kPinRipped, kPinBit, 0}},
  };
  for (const Case& c : cases) {
    block* s = Symbol("rip", c.records);
    testing::internal::CaptureStdout();
    MarkRipperPins(nullptr, s, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(printed, c.report), 1u) << printed;
    std::vector<uint32_t> flags;
    // The mask keeps other pin flags out of the comparison.
    for (pin* p : All<pin>(s, OBJ_PIN)) flags.push_back(p->GetPinFlags() & (kPinRipped | kPinBit));
    EXPECT_EQ(flags, c.flags) << c.report;
  }
}

// ---- The pin check of a sheet against its symbol ----

TEST_F(Checker, NetLabelsAndPortsTakePinsOffTheSymbolsList) {
  Symbol("port", Pin(1, "P"), 4);
  model_test::Utils().SetMode("XTRAERRS", 0);
  // The net label CLK and the port EN each take their name off the list, and STRAY finds none to
  // take. Coordinates are printed in hundredths of the file's units, so the port at 300, 200 is
  // reported at (3, 2).
  block* b = Read(KIND_SCHEMATIC, SheetText("N 4\nJ 0 0 1\nJ 10 0 1\nS 1 2\nL 5 2 10 0 1 0 1 0 CLK\n"
                                            "I 6 lib1:port 1 100 200 0 1 '\nL 100 210 10 0 1 0 1 0 EN\n"
                                            "I 7 lib1:port 1 300 200 0 1 '\nL 300 210 10 0 1 0 1 0 STRAY\n"));
  NameNetsAndComponents(b, 1);
  cell* list = make_pin_str("CLK EN RESET");
  testing::internal::CaptureStdout();
  qjcCheckPins(b, &list, 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The check uses up the list, including the RESET left over, and sets the caller's pointer to
  // null. The test therefore frees nothing and builds a new list for each later call.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Count(printed, "Port STRAY at (3, 2) names no pin of the sheet's symbol"), 1u) << printed;
  EXPECT_EQ(Count(printed, "\n"), 1u) << printed;  // RESET is reported only with XTRAERRS

  model_test::Utils().SetMode("XTRAERRS", 1);
  // The working names set above are still in place, so only the mode and the second-sheet setting
  // differ. With a second sheet the leftover RESET is no longer reported.
  for (bool secondSheet : {false, true}) {
    files_.secondSheet = secondSheet;
    list = make_pin_str("CLK RESET");
    testing::internal::CaptureStdout();
    qjcCheckPins(b, &list, 0);
    const std::string unreached = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(unreached, "Pin RESET of symbol lib1:test is reached by no net"), secondSheet ? 0u : 1u)
        << unreached;
  }
  NameNetsAndComponents(b, 0);
}

// ---- Working names ----

TEST_F(Checker, ObjectsWithoutLabelsGetNamesFromSheetAndId) {
  Symbol("gate", Pin(1, "A"));
  Symbol("port", Pin(1, "P"), 4);
  block* b = Read(KIND_SCHEMATIC, SheetText("N 7\nJ 0 0 1\nJ 10 0 1\nS 1 2\n"
                                            "I 9 lib1:gate 1 100 100 0 1 '\n"
                                            "I 11 lib1:port 1 200 100 0 1 '\n"
                                            "I 12 lib1:gate 1 300 100 0 1 '\nL 300 110 10 0 1 0 1 0 U1\n"));
  // The sheet number becomes part of the generated names: net 7 on sheet 3 is $3N7 and component 9
  // is $3I9. A port without a label gets $? instead.
  b->SetSheetName(Qrl::SheetName(3));
  // Replaces the label U1 read from the sheet. The forbidden character is reported, but the name
  // is still used as it stands.
  All<component>(b, OBJ_COMPONENT).at(2)->SetLabel("U<1");
  testing::internal::CaptureStdout();
  NameNetsAndComponents(b, 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  EXPECT_STREQ(qjcWorkingName(All<net>(b, OBJ_NET).at(0)), "$3N7");
  EXPECT_STREQ(qjcWorkingName(parts.at(0)), "$3I9");
  EXPECT_STREQ(qjcWorkingName(parts.at(1)), "$?");
  EXPECT_STREQ(qjcWorkingName(parts.at(2)), "U<1");
  EXPECT_EQ(Count(printed, "character `<' is not allowed in name `U<1'"), 1u) << printed;
  NameNetsAndComponents(b, 0);
  // Taking the names off also clears those that came from a label, not only the generated ones.
  EXPECT_EQ(qjcWorkingName(parts.at(2)), nullptr);
}

TEST_F(Checker, PinNamesResolveParametersButKeepDollarNames) {
  // &W is looked up in the symbol's own attribute and becomes WIDE. $X is reported but kept, and
  // the empty label gives $?. Pin 3 lies at y 30, which is printed as 0.3.
  block* s = Symbol("s", "U 0 0 10 0 1 0 &W=WIDE\n" + Pin(1, "&W") + Pin(2, "$X") + Pin(3, ""));
  testing::internal::CaptureStdout();
  NamePinsOfSymbol(nullptr, s, 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::vector<pin*> pins = All<pin>(s, OBJ_PIN);
  EXPECT_STREQ(qjcWorkingName(pins[0]), "WIDE");
  EXPECT_STREQ(qjcWorkingName(pins[1]), "$X");
  EXPECT_STREQ(qjcWorkingName(pins[2]), "$?");
  EXPECT_EQ(Count(printed, "pin name `$X' begins with `$'"), 1u) << printed;
  EXPECT_EQ(Count(printed, "s.1 pin : Symbol lib1:s: the pin at (0, 0.3) has no name"), 1u) << printed;
  NamePinsOfSymbol(nullptr, s, 0);
}

TEST_F(Checker, ParametersResolveAgainstTheSheetsSymbolOnly) {
  block* s = Symbol("s", "U 0 0 10 0 1 0 &W=WIDE\n");
  block* sheet = Read(KIND_SCHEMATIC, SheetText(""));
  // No symbol is set for the sheet yet, so the parameter comes back unchanged.
  EXPECT_STREQ(resolve_it(sheet, "&W"), "&W");
  gl_blockptr = s;
  EXPECT_STREQ(resolve_it(sheet, "&W"), "WIDE");
  // Only a name that begins with & is looked up; W alone stays W although the symbol has a value
  // for &W.
  EXPECT_STREQ(resolve_it(sheet, "W"), "W");
  // The pointer is global, so it is reset here lest later tests resolve against this symbol.
  gl_blockptr = nullptr;
  EXPECT_EQ(resolve_it(sheet, nullptr), nullptr);
}

// ---- Reporting ----

TEST_F(Checker, SeveritiesDecideCountsAndCommentLines) {
  std::vector<std::pair<int, std::string>> comments;
  // The sink is a lambda without captures, so it reaches the vector through a static pointer. The
  // pointer is set on the next line, as the initializer of a static would run only once.
  static std::vector<std::pair<int, std::string>>* sink;
  sink = &comments;
  SetCommentSink([](int severity, const char* text) { sink->emplace_back(severity, text); });
  // The counts outlive a single test, and the exact values expected below need them to start at
  // zero.
  qCheckerResetCounts();
  testing::internal::CaptureStdout();
  qReportCheckerMsg(5263, nullptr, nullptr, nullptr, "A", "B");  // note
  qReportCheckerMsg(5201, nullptr, nullptr, nullptr, "x", "1");  // status
  qReportCheckerMsg(5228, nullptr, nullptr, nullptr, "A", "B");  // warning
  block* b = Read(KIND_SCHEMATIC, SheetText(""));
  qReportCheckerMsg(5113, b, nullptr, nullptr);  // error
  const std::string printed = testing::internal::GetCapturedStdout();
  // Removed before the local vector goes out of scope, since a later report would otherwise write
  // through a dangling pointer.
  SetCommentSink(nullptr);
  EXPECT_EQ(qCheckerErrorCount(), 1);
  EXPECT_EQ(qCheckerWarningCount(), 1);
  // All four messages are printed, but the status message gives no comment, so the error is the
  // third entry. The assertion also guards the indexing below.
  ASSERT_EQ(comments.size(), 3u);
  EXPECT_EQ(comments[0].first, kzSevNote);
  EXPECT_EQ(comments[2].second.rfind("test.1: The sheet file is newer", 0), 0u) << comments[2].second;
  EXPECT_EQ(Count(printed, "\n"), 4u) << printed;
}

// ---- The run ----

TEST_F(Checker, ARunWritesTheWirelistFrameAndASummaryByCount) {
  Symbol("port", Pin(1, "P"), 4);
  block* own = Symbol("own", Pin(1, "CLK") + Pin(2, "RESET") + Pin(3, "EN"));
  files_.sheetSymbol = own;
  model_test::Utils().SetMode("XTRAERRS", 1);
  block* b = Read(KIND_SCHEMATIC, SheetText("N 4\nJ 0 0 1\nJ 10 0 1\nS 1 2\nL 5 2 10 0 1 0 1 0 CLK\n"
                                            "I 6 lib1:port 1 100 200 0 1 '\nL 100 210 10 0 1 0 1 0 STRAY\n"));
  // Starts at a value the run does not answer with here, so a result that was never set shows up
  // as a failure.
  int result = -1;
  const std::string printed = Check(b, &result);
  EXPECT_EQ(result, 0);
  // One error (the stray port), three warnings (the port reaches no net,
  // RESET and EN unreached).
  EXPECT_EQ(Count(printed, "1 error and 3 warnings in lib1:test.1"), 1u) << printed;
  EXPECT_EQ(Count(printed, "Checking lib1:test, sheet 1."), 1u) << printed;  // once, in quiet mode
  EXPECT_EQ(Count(printed, "Wirelist version"), 0u) << printed;
  EXPECT_EQ(Count(printed, "Check done"), 0u) << printed;
  EXPECT_TRUE(files_.closed);
  const std::string& w = files_.wirelist;
  // A search from position 0 that must answer 0 tests for the beginning of the text. Reports go
  // into the wirelist as lines starting with a bar, beside the records from V to the closing EW.
  EXPECT_EQ(w.rfind("| Wirelist version 5.4.\n", 0), 0u) << w;
  EXPECT_EQ(Count(w, "| ERROR: test.1 com STRAY: Port STRAY at"), 1u) << w;
  EXPECT_EQ(Count(w, "| WARNING: Pin RESET of symbol"), 1u) << w;
  EXPECT_NE(w.find("V 5.4\n"), std::string::npos) << w;
  EXPECT_EQ(w.substr(w.size() - 3), "EW\n") << w;
  // Nothing of the run stays on the objects.
  EXPECT_EQ(qjcWorkingName(All<net>(b, OBJ_NET).at(0)), nullptr);
  // The run also has to clean up the sheet's symbol and the global pointer to it, not only the
  // sheet.
  EXPECT_EQ(SymbolPinOrderText(own), nullptr);
  EXPECT_EQ(gl_blockptr, nullptr);

  // Without anything to report the run answers 1 and says so.
  files_.wirelist.clear();
  files_.sheetSymbol = nullptr;
  block* clean = Read(KIND_SYMBOL, SymbolText(Pin(1, "A")));
  const std::string quiet = Check(clean, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Count(quiet, "0 errors and 0 warnings"), 1u) << quiet;
}

TEST_F(Checker, AFailedWriteStopsTheRunButNotItsCleanup) {
  block* own = Symbol("own", Pin(1, "CLK") + Pin(2, "RESET"));
  files_.sheetSymbol = own;
  files_.failFrom = 1;  // the version comment is written, nothing after it
  block* b = Read(KIND_SCHEMATIC, SheetText("N 4\nJ 0 0 1\nJ 10 0 1\nS 1 2\nL 5 2 10 0 1 0 1 0 CLK\n"));
  int result = -1;
  const std::string printed = Check(b, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Count(printed, "could not be written: No space left on device; the check was stopped."), 1u) << printed;
  EXPECT_EQ(Count(printed, " in lib1:test.1"), 0u) << printed;  // no summary
  // The text must match exactly: after the failed write not even the closing EW is attempted with
  // success, so the version comment stands alone.
  EXPECT_EQ(files_.wirelist, "| Wirelist version 5.4.\n");
  EXPECT_TRUE(files_.closed);
  EXPECT_EQ(qjcWirelistWritten(), 0);
  EXPECT_EQ(qjcWorkingName(All<net>(b, OBJ_NET).at(0)), nullptr);
  // The symbol's pins are named during the run as well, so the cleanup after a stop has to reach
  // them too.
  EXPECT_EQ(qjcWorkingName(All<pin>(own, OBJ_PIN).at(0)), nullptr);
  // The next run starts afresh.
  files_.failFrom = -1;
  files_.wirelist.clear();
  Check(b, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(files_.wirelist.substr(files_.wirelist.size() - 3), "EW\n");
  // The failure of the previous run must not carry over: the answer goes from 0 to 1 here and back
  // to 0 when closing fails below.
  EXPECT_EQ(qjcWirelistWritten(), 1);

  // Writes that fail only when the file is closed (its buffer flushed to a
  // full disk) fail the run the same way.
  files_.failClose = true;
  // Every write succeeds in this run, so the failure is first seen at the close. It still has to
  // suppress the summary and count as an abort.
  const std::string atClose = Check(b, &result);
  files_.failClose = false;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Count(atClose, "could not be written: Disk quota exceeded; the check was stopped."), 1u) << atClose;
  EXPECT_EQ(Count(atClose, " in lib1:test.1"), 0u) << atClose;
  EXPECT_EQ(qjcWirelistWritten(), 0);
  EXPECT_EQ(qjcAborted(), 1);
}

TEST_F(Checker, AWirelistThatCannotBeOpenedOrWrittenFailsTheRun) {
  block* b = Read(KIND_SCHEMATIC, SheetText(""));
  files_.refuseWirelist = true;
  int result = -1;
  std::string printed = Check(b, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Count(printed, "The wirelist of lib1:test.1 cannot be opened: Permission denied."), 1u) << printed;

  files_.refuseWirelist = false;
  b->SetFlag(block::kReadOnly, true);
  printed = Check(b, &result);
  EXPECT_EQ(result, 0);
  // The read-only test comes before the wirelist is opened, so an existing wirelist is not
  // touched.
  EXPECT_FALSE(files_.opened);
  EXPECT_EQ(Count(printed, "lib1:test is read-only"), 1u) << printed;
}

TEST_F(Checker, ASheetNewerThanTheClockTestIsNotChecked) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("checker_clock_" + std::to_string(os::ProcessId()));
  std::filesystem::create_directories(dir / "sch");
  const std::string cwd = os::GetCwd();
  // The check looks for sch and wir relative to the working directory, so going on after a failed
  // change would test the wrong place.
  ASSERT_TRUE(os::SetCwd(dir.string()));
  block* b = Read(KIND_SCHEMATIC, SheetText(""));
  std::ofstream(dir / "sch" / "test.1") << "V 53\n";
  // A full hour ahead makes the sheet newer than a file written now, however coarse the file
  // system's time stamps are.
  std::filesystem::last_write_time(dir / "sch" / "test.1",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  int result = -1;
  // Without a "wir" directory there is no test to fail.
  Check(b, &result);
  EXPECT_EQ(result, 1);
  std::filesystem::create_directories(dir / "wir");
  std::ofstream(dir / "wir" / "12345678") << "kept";
  // The run before this one opened the wirelist, so the mark is cleared to show that this one
  // stops earlier.
  files_.opened = false;
  const std::string printed = Check(b, &result);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(files_.opened);
  EXPECT_EQ(Count(printed, "test.1: The sheet file is newer"), 1u) << printed;
  // A file of the test's old name is left alone, and the test leaves nothing.
  EXPECT_EQ(Slurp((dir / "wir" / "12345678").string()), "kept");
  // The single entry is the file kept above; whatever the clock test creates in wir must be gone
  // again.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "wir"), {}), 1);
  // The old working directory is restored before the removal, because some platforms refuse to
  // delete a directory in use and later tests need a valid one.
  os::SetCwd(cwd);
  std::filesystem::remove_all(dir);
}

}  // namespace
