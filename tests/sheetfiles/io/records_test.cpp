// Every record kind of the sheet file into its object: the fixture symbol
// and sheet, then each record's validation, replacements, drops and rules.
#include <cstring>
#include <string>
#include <vector>

#include "geometry/ua_arc.h"
#include "model/core/block_flat.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "os/os.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/sheet_fixture.h"

namespace {

using namespace sheet_test;

// Follows the owner's own text list from its first text, so a test can compare content and order
// in a single assertion. An attribute comes out as name and value joined by `=`, a label as its
// bare string, and an owner without texts gives an empty vector. The owner itself is dereferenced
// at once and must not be null.
std::vector<std::string> Chain(const net_comp_or_pin* owner) {
  std::vector<std::string> out;
  for (const text* t = owner->GetFirstText(); t != nullptr; t = t->GetNext()) out.push_back(t->GetCombinedText());
  return out;
}

// Copies the object's linked points into pairs, in list order, so that a wrong order fails a
// comparison just as a wrong coordinate does. An object without points gives an empty vector.
std::vector<std::pair<int32_t, int32_t>> Points(const simple_object* o) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const point* p = o->GetPoints(); p != nullptr; p = p->next) out.emplace_back(p->x, p->y);
  return out;
}

// ---- The fixtures ----

TEST_F(Sheets, TheGateSymbolReadsIntoPinsTextsAndGraphics) {
  block* b = ReadFile(KIND_SYMBOL, "gate.sym");
  EXPECT_STREQ(b->GetRevision(), "10:30_6-1-26");
  EXPECT_EQ(b->GetBlockType(), 1);
  EXPECT_EQ(b->GetSheetSize(), 10);
  // 3 is also the highest pin id in the symbol. New objects take the id after this counter, so it
  // must not lie below an id already held.
  EXPECT_EQ(b->GetLastObjectId(), 3);

  const std::vector<pin*> pins = All<pin>(b, OBJ_PIN);
  // An assertion that ends the test, because the loop below indexes three pins whatever the size
  // of the vector.
  ASSERT_EQ(pins.size(), 3u);
  struct Expected {
    int id, x1, y1, x2, y2, side;
    bool sense;
    std::vector<std::string> texts;
  };
  // The first end of a pin is the one away from the body: the box read below spans x 10 to 50,
  // pins 1 and 2 run from x 0 to 10, and pin 3 runs from 60 back to 50. The pins left of the box
  // have side 2, the one to its right side 3.
  const Expected expected[] = {{1, 0, 10, 10, 10, 2, false, {"A", "#=1"}},
                               {2, 0, 30, 10, 30, 2, true, {"B"}},
                               {3, 60, 20, 50, 20, 3, false, {"Y"}}};
  for (size_t i = 0; i < 3; ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(pins[i]->GetId().Value(), e.id);
    EXPECT_EQ(std::vector<int>({pins[i]->GetX1(), pins[i]->GetY1(), pins[i]->GetX2(), pins[i]->GetY2()}),
              std::vector<int>({e.x1, e.y1, e.x2, e.y2}));
    EXPECT_EQ(pins[i]->GetSide(), e.side) << e.id;
    EXPECT_EQ(pins[i]->IsSense(), e.sense) << e.id;
    EXPECT_EQ(Chain(pins[i]), e.texts) << e.id;  // pin labels keep their case
  }

  std::vector<std::string> attributes;
  // The search also returns attributes owned by pins, such as `#=1` on pin 1. The null owner picks
  // out those that belong to the symbol itself.
  for (text* t : All<text>(b, OBJ_ATTRIBUTE)) {
    if (t->GetOwner() == nullptr) attributes.push_back(t->GetCombinedText());
  }
  EXPECT_EQ(attributes, (std::vector<std::string>{"SYMTYPE=GATE", "REFDES=U?"}));

  EXPECT_EQ(Points(All<simple_object>(b, OBJ_LINE).at(0)),
            (std::vector<std::pair<int32_t, int32_t>>{{10, 0}, {10, 40}, {40, 40}}));
  EXPECT_EQ(Points(All<simple_object>(b, OBJ_BOX).at(0)), (std::vector<std::pair<int32_t, int32_t>>{{10, 0}, {50, 40}}));
  // A circle keeps its centre as its single point and its radius apart from the point list.
  const circle* c = All<circle>(b, OBJ_CIRCLE).at(0);
  EXPECT_EQ(Points(c), (std::vector<std::pair<int32_t, int32_t>>{{72, 20}}));
  EXPECT_EQ(c->GetRadius(), 2);
  const ua_arc* a = All<arc>(b, OBJ_ARC).at(0)->GetArc();
  ASSERT_NE(a, nullptr);
  int32_t p[6];
  // The arc is compared by three points along it: start, a point between, and end. All three lie
  // 20 from (50, 20), so together they fix both the curve and the half that is drawn.
  ua_get3pts(a, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
  EXPECT_EQ(std::vector<int32_t>(p, p + 6), (std::vector<int32_t>{50, 0, 70, 20, 50, 40}));

  const text* label = All<text>(b, OBJ_TEXT).at(0);
  EXPECT_EQ(label->GetString(), "AND");
  EXPECT_EQ(label->GetOrigin(), 5);
  EXPECT_EQ(label->GetColor(), 0x0000FFu);  // palette index 12
  EXPECT_EQ(label->GetFillStyle(), 3);       // the font
  EXPECT_EQ(label->GetLineStyle(), 1);
}

TEST_F(Sheets, TheCounterSheetReadsIntoNetsInstancesAndConnections) {
  // Has to come before the read: the instances ask the data source for their symbol while the
  // sheet is being read, and the checks below expect to get this very block back.
  block* gate = UseGate();
  block* b = ReadFile(KIND_SCHEMATIC, "counter.sch");
  // The request is spelled library:name.sheet. Two instances of the same symbol give two requests,
  // so the source is asked once per instance and not once per symbol.
  EXPECT_EQ(source_->asked, (std::vector<std::string>{"lib1:gate.1", "lib1:gate.1"}));

  // Nets and wires share the class `net` and differ in object type only, so the sheet's three nets
  // have to be collected by two searches.
  const std::vector<net*> nets = All<net>(b, OBJ_NET);
  const std::vector<net*> wires = All<net>(b, OBJ_WIRE);
  ASSERT_EQ(nets.size(), 2u);
  ASSERT_EQ(wires.size(), 1u);
  EXPECT_EQ(nets[0]->GetId().Value(), 10);
  EXPECT_EQ(Chain(nets[0]), (std::vector<std::string>{"N1"}));
  EXPECT_EQ(Chain(nets[1]), (std::vector<std::string>{"OUT"}));
  EXPECT_EQ(nets[1]->GetOwnColor(), 0xFF0000u);  // palette index 9
  // The wire mark is held by the segments as well as by the type of the net, and the two have to
  // agree.
  for (segment* s : Segments(wires[0])) EXPECT_EQ(s->wire, 1);
  EXPECT_EQ(Joints(nets[1]).size(), 3u);
  EXPECT_EQ(Segments(nets[1]).size(), 2u);

  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->GetSymbol(), gate);
  EXPECT_STREQ(parts[0]->GetDate(), "10:30_6-1-26");
  EXPECT_EQ(Chain(parts[0]), (std::vector<std::string>{"REFDES=U1"}));
  EXPECT_EQ(Chain(parts[1]), (std::vector<std::string>{"REFDES=U2", "VALUE=74HC00", "#=5"}));
  const std::vector<pin*> gatePins = All<pin>(gate, OBJ_PIN);
  // Only the pin number text is tied to a pin; REFDES and VALUE belong to the instance as a whole.
  // The pin it points to is the one in the shared symbol block, not a copy made for the instance.
  for (const text* t = parts[1]->GetFirstText(); t != nullptr; t = t->GetNext()) {
    EXPECT_EQ(t->GetPin(), t->GetCombinedText() == "#=5" ? gatePins[0] : nullptr);
  }

  // Net 10 joins pin 3 of U1 to pin 1 of U2; both ends are pin joints that
  // link back to their instances.
  const std::vector<joint*> n10 = Joints(nets[0]);
  ASSERT_EQ(n10.size(), 2u);
  EXPECT_EQ(n10[0]->Type(), JOINT_PIN);
  EXPECT_EQ(n10[0]->GetComponent(), parts[0]);
  EXPECT_EQ(n10[0]->GetConnection()->p, gatePins[2]);
  EXPECT_EQ(n10[1]->GetComponent(), parts[1]);
  EXPECT_EQ(n10[1]->GetConnection()->p, gatePins[0]);
  EXPECT_EQ(std::make_pair(n10[0]->x, n10[0]->y), std::make_pair(100, 110));

  // Every instance ends with one record per symbol pin; X records have no net.
  for (component* c : parts) {
    int records = 0, connected = 0;
    // A record can lack a net in two ways, with no joint at all or with a joint that has no net,
    // so both pointers are tested. With three pins and two connected, one pin of each instance is
    // left open.
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      ++records;
      if (r->multi != nullptr && r->multi->n != nullptr) ++connected;
    }
    EXPECT_EQ(records, 3);
    EXPECT_EQ(connected, 2);
  }

  EXPECT_EQ(Points(All<simple_object>(b, OBJ_LINE).at(0)).size(), 8u);  // continued on a second line
  EXPECT_EQ(All<simple_object>(b, OBJ_BOX).at(0)->GetColor(), 0x000080u);
  EXPECT_EQ(All<simple_object>(b, OBJ_BOX).at(0)->GetLineStyle(), 2);
  EXPECT_EQ(All<text>(b, OBJ_TEXT).at(0)->GetString(), "Counter sheet");
  EXPECT_EQ(q_rcancelled, 0);
  EXPECT_FALSE(b->isReadOnly());
}

// ---- Text fields ----

TEST_F(Sheets, InvalidTextFieldsAreReplacedOneByOne) {
  // Holds one record with the message it must cause and the field values expected afterwards. Only
  // one part of a record is bad, so the other columns show that a replacement leaves its
  // neighbours as they were read.
  struct Case {
    const char* record;  // on a net segment where an owner is needed
    const char* message;
    int size, orientation, origin, scope, visibility;
  };
  // The numbers of an L record are x, y, size, orientation, origin, scope, visibility and sense;
  // an A record has no scope and no sense. In `L 0 0 5 2 10 0 1 0 A` the origin 10 becomes 3 while
  // size 5 and orientation 2 stay. The last row stops after the origin, so visibility falls back
  // to 1 and the text to an empty one.
  const Case cases[] = {
      {"L 0 0 -4 0 1 0 1 0 A", "text size -4 is not valid; 10 is used.", 10, 0, 1, 0, 1},
      {"L 0 0 5 8 1 0 1 0 A", "orientation 8 is not valid; 0 is used.", 5, 0, 1, 0, 1},
      {"L 0 0 5 2 10 0 1 0 A", "text origin 10 is not valid; 3 is used.", 5, 2, 3, 0, 1},
      {"L 0 0 5 2 9 2 1 0 A", "label scope 2 is not valid; 0 is used.", 5, 2, 9, 0, 1},
      {"L 0 0 5 2 9 1 4 0 A", "visibility 4 is not valid; 1 is used.", 5, 2, 9, 1, 1},
      {"L 0 0 5 2 9 1 2 3 A", "sense 3 is not valid; 0 is used.", 5, 2, 9, 1, 2},
      {"A 0 0 5 2 9 7 P=1", "visibility 7 is not valid; 1 is used.", 5, 2, 9, 0, 1},
      {"A 0 0 5 2 9", "[E]A text is missing; an empty text is used.", 5, 2, 9, 0, 1},
  };
  for (const Case& c : cases) {
    // The net is a segment from (0, 0) to (10, 0), and the texts sit at (0, 0). They are therefore
    // on a segment and find an owner, without which they would be dropped before any field could
    // be checked.
    block* b = nullptr;
    const std::string messages =
        Messages(KIND_SCHEMATIC, std::string(kSheetHead) + "N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\n" + c.record + "\nE\n", &b);
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.record << "\n" << messages;
    const net* n = All<net>(b, OBJ_NET).at(0);
    const text* t = n->GetFirstText();
    // The text is dereferenced right below, so a record that was dropped must end the test here.
    ASSERT_NE(t, nullptr) << c.record;
    EXPECT_EQ(t->GetSize(), c.size) << c.record;
    EXPECT_EQ(t->GetOrientation(), c.orientation) << c.record;
    EXPECT_EQ(t->GetOrigin(), c.origin) << c.record;
    // Scope is a property of labels. In the attribute rows the column is only filler.
    if (t->GetType() == OBJ_LABEL) {
      EXPECT_EQ(t->GetScope(), c.scope) << c.record;
    }
    EXPECT_EQ(t->GetVisibility(), c.visibility) << c.record;
  }
}

TEST_F(Sheets, TextRecordsKeepTheirTextsAsTheFormatSays) {
  // Blanks before and after the text are trimmed while the run of three inside it stays. An
  // attribute with nothing before the `=` is kept with its empty name.
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) +
                                      "T 0 0 10 0 1   spaced   text   \nU 0 0 10 0 1 1 =nameless\nE\n");
  EXPECT_EQ(All<text>(b, OBJ_TEXT).at(0)->GetString(), "spaced   text");
  EXPECT_EQ(All<text>(b, OBJ_ATTRIBUTE).at(0)->GetCombinedText(), "=nameless");

  // The same 1500 characters are read twice: the default mode keeps 1024 of them, the unlimited
  // mode all of them. The mode is consulted while reading, so it has to be set before the second
  // read.
  const std::string longText(1500, 'x');
  block* l = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "T 0 0 10 0 1 " + longText + "\nE\n");
  EXPECT_EQ(All<text>(l, OBJ_TEXT).at(0)->GetString().size(), 1024u);
  model_test::Utils().SetMode("UNLIMITED_TEXT", 1);
  block* u = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "T 0 0 10 0 1 " + longText + "\nE\n");
  EXPECT_EQ(All<text>(u, OBJ_TEXT).at(0)->GetString().size(), 1500u);
}

// A file of long texts read without unlimited texts keeps the first 1,024
// characters of each: every cut text is reported as a warning and the block
// is marked, so that a save asks before making the loss permanent.
TEST_F(Sheets, TextsCutOnReadingAreReportedAndMarkTheBlock) {
  const std::string head = "V 53\nF Case UTL\nY 0\nD 0 0 1100 850\nZ 1\ni 0\n";
  // The limit applies to the whole attribute: `NOTE=` adds 5 to its 1100 characters and makes the
  // 1105 of the message. The text of exactly 1024 characters stands on the limit and is not cut,
  // so only two of the four texts are reported.
  const std::string file = head + "T 0 0 10 0 1 " + std::string(1500, 'x') + "\nT 0 0 10 0 1 short\n" +
                           "U 0 0 10 0 1 1 NOTE=" + std::string(1100, 'y') + "\nT 0 0 10 0 1 " +
                           std::string(1024, 'z') + "\nE\n";
  block* b = nullptr;
  const std::string out = Messages(KIND_SCHEMATIC, file, &b);
  EXPECT_NE(out.find("A text of 1500 characters is cut to its first 1024"), std::string::npos) << out;
  EXPECT_NE(out.find("A text of 1105 characters is cut to its first 1024"), std::string::npos) << out;
  EXPECT_EQ(qjReadWarningCount(), 2);
  EXPECT_TRUE(b->GetFlag(Qrl::SheetFiles::kBlockTextsCut));
  EXPECT_EQ(All<text>(b, OBJ_TEXT).at(0)->GetString(), std::string(1024, 'x'));

  EXPECT_STREQ(qjReadCutTextNote(b), "a free text of the sheet holds a text of 1500 characters (line 7)");

  // Reading the same file without a limit gives a new block with no message, no mark and an empty
  // note, so nothing carries over from the earlier read. The mode is set back at the end because
  // it lives outside the block.
  model_test::Utils().SetMode("UNLIMITED_TEXT", 1);
  EXPECT_EQ(Messages(KIND_SCHEMATIC, file, &b), "");
  EXPECT_FALSE(b->GetFlag(Qrl::SheetFiles::kBlockTextsCut));
  EXPECT_STREQ(qjReadCutTextNote(b), "");
  model_test::Utils().SetMode("UNLIMITED_TEXT", 0);
}

// The note of a cut text names what holds it: the sheet, a net or an
// instance (by its id), as the store that refuses the sheet says it.
TEST_F(Sheets, ACutTextIsNamedByItsOwner) {
  const std::string head = "V 53\nF Case UTL\nY 0\nD 0 0 1100 850\nZ 1\ni 20\n";
  const std::string net = "N 10\nJ 100 110 2\nJ 200 110 2\nS 1 2\n";
  const std::string longText = std::string(1200, 'q');
  // An attribute's length includes its `NOTE=`, giving 1205, while a label or date counts only its
  // 1200 characters. The date follows no net and no instance, so it belongs to the sheet.
  const struct {
    std::string records;
    const char* note;
  } cases[] = {
      {"U 0 0 10 0 1 1 NOTE=" + longText + "\n", "an attribute of the sheet holds a text of 1205 characters (line 7)"},
      {net + "L 150 112 10 0 7 0 1 0 " + longText + "\n", "a label of net 10 holds a text of 1200 characters (line 11)"},
      {net + "A 30 102 10 0 7 0 NOTE=" + longText + "\n",
       "an attribute of net 10 holds a text of 1205 characters (line 11)"},
      {"T 0 0 10 0 1 short\nR " + longText + "\n", "the date of the sheet holds a text of 1200 characters (line 8)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    block* b = nullptr;
    // The returned messages are ignored on purpose, since only the mark and the note on the block
    // are of interest here.
    Messages(KIND_SCHEMATIC, head + c.records + "E\n", &b);
    EXPECT_TRUE(b->GetFlag(Qrl::SheetFiles::kBlockTextsCut));
    EXPECT_STREQ(qjReadCutTextNote(b), c.note);
  }
}

// ---- Labels ----

TEST_F(Sheets, LabelsObeyTheirOwnerAndNameRules) {
  // `kept` is null when the label must vanish; otherwise it is the string the label must hold
  // after the read.
  struct Case {
    const char* records;
    const char* message;  // "" when the label is kept
    const char* kept;
  };
  // The first three labels fail for different reasons: a blank in the name, no owner at all, and a
  // net with joints but no segment to sit on. In the fourth row sense 1 turns `reset` into
  // `~RESET`. The last row shows that a label on an instance needs no segment.
  const Case cases[] = {
      {"N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\nL 0 0 10 0 1 0 1 0 a b\n", "label `a b' is not a valid net or bus name", nullptr},
      {"L 0 0 10 0 1 0 1 0 CLK\n", "a label without a net, component or pin is dropped", nullptr},
      {"N 1\nJ 0 0 1\nJ 10 0 1\nL 0 0 10 0 1 0 1 0 CLK\n", "a label not on a segment", nullptr},
      {"N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\nL 0 0 10 0 1 0 1 1 reset\n", "", "~RESET"},
      {"I 1 lib1:gate 1 0 0 0 1 '\nL 0 0 10 0 1 0 1 0 u1_lbl\n", "", "U1_LBL"},
  };
  UseGate();
  for (const Case& c : cases) {
    block* b = nullptr;
    const std::string messages = Messages(KIND_SCHEMATIC, std::string(kSheetHead) + c.records + "E\n", &b);
    const std::vector<text*> labels = All<text>(b, OBJ_LABEL);
    // A dropped label must be gone from the block altogether, not merely left without an owner,
    // hence the check for an empty list.
    if (c.kept == nullptr) {
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.records << messages;
      EXPECT_TRUE(labels.empty()) << c.records;
    } else {
      EXPECT_EQ(messages, "") << c.records;
      ASSERT_EQ(labels.size(), 1u) << c.records;
      EXPECT_EQ(labels[0]->GetString(), c.kept);
      // The inversion has moved into the name as a leading `~`. If the display flag stayed set
      // too, the label would be inverted twice.
      EXPECT_FALSE(labels[0]->IsInvertedDisplay());
      EXPECT_NE(labels[0]->GetOwner(), nullptr);
    }
  }
}

TEST_F(Sheets, KzNoForceLabelsKeepsTheCaseOfLabels) {
  // Label names are otherwise forced to capitals, as `reset` becomes `~RESET` in the test above.
  // The variable has to be set before the read, because that is when the case is changed.
  os::SetEnv("KZ_NO_FORCE_LABELS", "1");
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\nL 0 0 10 0 1 0 1 0 clk\nE\n");
  EXPECT_EQ(All<text>(b, OBJ_LABEL).at(0)->GetString(), "clk");
}

// ---- Attributes ----

TEST_F(Sheets, AttributesFollowTheirOwnerSegmentAndPinRules) {
  UseGate();
  struct Case {
    const char* records;
    const char* message;  // "" when nothing is reported
    int kept;             // attributes with an owner after the read
  };
  // A net attribute needs a segment under it, so two joints alone are not enough. After an X
  // record the attribute goes to that pin of the instance: the gate has pins 1 to 3, so pin 3
  // keeps it and pin 9 does not. The number 0 in the X records means no pin number, so no `#=`
  // text adds to the count.
  const Case cases[] = {
      {"A 0 0 10 0 1 1 X=1\n", "an attribute without a net, component or pin is dropped", 0},
      {"N 1\nJ 0 0 1\nJ 10 0 1\nA 0 0 10 0 1 1 X=1\n", "an attribute not on a segment or pin", 0},
      {"N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\nA 0 0 10 0 1 1 X=1\n", "", 1},
      {"I 1 lib1:gate 1 0 0 0 1 '\nX 3 0\nA 0 0 10 0 1 1 COMMENT=x\n", "", 1},
      {"I 1 lib1:gate 1 0 0 0 1 '\nX 9 0\nA 0 0 10 0 1 1 COMMENT=x\n", "", 0},  // no pin 9: dropped silently
  };
  for (const Case& c : cases) {
    block* b = nullptr;
    const std::string messages = Messages(KIND_SCHEMATIC, std::string(kSheetHead) + c.records + "E\n", &b);
    int kept = 0;
    // The comparison adds 1 for an attribute with an owner and 0 for one without.
    for (text* t : All<text>(b, OBJ_ATTRIBUTE)) kept += t->GetOwner() != nullptr;
    EXPECT_EQ(kept, c.kept) << c.records;
    if (*c.message == '\0') {
      EXPECT_EQ(messages, "") << c.records;
    } else {
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.records << messages;
    }
  }
  // Reads the kept case again to see where the attribute went. It hangs in the text chain of the
  // instance, yet points to the symbol's pin 3, which is index 2 in the pin list.
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "I 1 lib1:gate 1 0 0 0 1 '\nX 3 0\nA 0 0 10 0 1 1 COMMENT=x\nE\n");
  const text* comment = All<component>(b, OBJ_COMPONENT).at(0)->GetFirstText();
  EXPECT_EQ(comment->GetPin(), All<pin>(gate_, OBJ_PIN).at(2));
}

TEST_F(Sheets, AStretchLineSetsTheStretchAndIsNotKept) {
  UseGate();
  struct Case {
    const char* value;
    double x, y;
  };
  // A value without a semicolon sets only x and leaves y at 1. In `x;-2` neither half is usable,
  // the first being no number and the second negative, so both stay at 1.
  for (const Case& c : {Case{"1.500000;2.000000", 1.5, 2.0}, Case{"3", 3.0, 1.0}, Case{"x;-2", 1.0, 1.0}}) {
    block* b = nullptr;
    const std::string messages = Messages(
        KIND_SCHEMATIC,
        std::string(kSheetHead) + "I 1 lib1:gate 1 0 0 0 1 '\nA 0 0 0 0 0 0 STRETCH=" + c.value + "\nE\n", &b);
    // The line is checked like any other attribute before it is taken as a stretch, so its origin
    // 0 is still reported although no text remains.
    EXPECT_NE(messages.find("text origin 0 is not valid; 3 is used."), std::string::npos) << messages;
    const component* part = All<component>(b, OBJ_COMPONENT).at(0);
    EXPECT_DOUBLE_EQ(part->GetStretchX(), c.x) << c.value;
    EXPECT_DOUBLE_EQ(part->GetStretchY(), c.y) << c.value;
    EXPECT_EQ(part->GetCablingObjType(), 4);
    // The line must leave nothing behind, neither in the chain of the instance nor among the
    // attributes of the block.
    EXPECT_EQ(part->GetFirstText(), nullptr);
    EXPECT_TRUE(All<text>(b, OBJ_ATTRIBUTE).empty());
  }
}

TEST_F(Sheets, ACablingAttributeTurnsANetIntoAWire) {
  // The records stop right after the `=` so that either value can be appended. The net exists
  // before its attribute is read, so WIRE has to change the type of an object already made, while
  // SPLICE leaves it a plain net.
  const std::string records = "N 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\nA 0 0 10 0 1 1 CBL_OBJECT_TYPE=";
  EXPECT_EQ(All<net>(Read(KIND_SCHEMATIC, kSheetHead + records + "WIRE\nE\n"), OBJ_WIRE).size(), 1u);
  EXPECT_EQ(All<net>(Read(KIND_SCHEMATIC, kSheetHead + records + "SPLICE\nE\n"), OBJ_NET).size(), 1u);
}

TEST_F(Sheets, BarAAppliesToTheLastTextAndBarRToTheDate) {
  UseGate();
  // The ids as read, before the migration step renumbers attribute ids.
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, nullptr);
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) +
                                      "|A 99\nU 0 0 10 0 1 1 T=1\n|A 98\nN 1\nJ 0 0 1\nJ 10 0 1\nS 1 2\n"
                                      "L 0 0 10 0 1 0 1 0 X\n|A 77\nR 12:00\nI 2 lib1:gate 1 0 0 0 1 U9\n|A 55\nR  3:00_1-2-03\nE\n");
  const std::vector<text*> attributes = All<text>(b, OBJ_ATTRIBUTE);
  // The REFDES of the instance is an attribute too, with its own id 55, so the check is limited to
  // the one without an owner.
  for (text* t : attributes) {
    if (t->GetOwner() == nullptr) {
      EXPECT_EQ(t->GetTextId().Value(), 98);  // a block attribute takes its stored id back
    }
  }
  EXPECT_EQ(All<text>(b, OBJ_LABEL).at(0)->GetTextId().Value(), 77);
  const component* part = All<component>(b, OBJ_COMPONENT).at(0);
  EXPECT_EQ(part->GetFirstText()->GetTextId().Value(), 55);  // the REFDES made by the I record
  EXPECT_STREQ(part->GetDate(), "3:00_1-2-03");
  EXPECT_EQ(b->GetRevision(), nullptr);  // a date after a net belongs to nothing
  // The step is set outside the block and would stay switched off for later reads, so the
  // migration is put back here.
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, [](block* r) { r->Migrate2005To2007(); });
}

// ---- Styles ----

TEST_F(Sheets, StyleRecordsChangeTheLastObject) {
  // Two colour values are markers rather than colours: 0xFFFFFFFE expects the default palette
  // colour of the object's kind, and 0xFFFFFFFF expects no colour of its own. Both exceed 24 bits
  // and so cannot collide with a real one.
  struct Case {
    const char* records;
    const char* message;
    uint32_t color;
    int fill, line, thickness;
  };
  // Q takes a palette index, the `|` records a colour number whose lowest byte is red: 255 gives
  // 0xFF0000 and 1 gives 0x010000. In the last two rows a thickness of 0 is raised to 1, and a
  // fill and line of 99 both fall back to 0. `|FNTSTLX` is not taken for `|FNTSTL`, and `|FNTSTL`
  // without values changes nothing.
  const Case cases[] = {
      {"b 0 0 1 1\nQ 1 4 2\n", "", 0x800000, 4, 2, 0},
      {"b 0 0 1 1\nQ 16 40 9\n", "colour index 16 is not valid", 0xFFFFFFFE, 0, 0, 0},
      {"T 0 0 1 0 1 t\nQ 2 13 0\n", "font 13 is not valid", 0x008000, 0, 0, 0},
      {"a 0 0 1 1 2 0\nQ 3 20 1\n", "", 0x808000, 0, 1, 0},
      {"T 0 0 1 0 1 t\n|FNTSTL 255 3\n", "", 0xFF0000, 3, 0, 0},
      {"T 0 0 1 0 1 t\n|FNTSTLX 255 3\n|FNTSTL\n", "", 0xFFFFFFFF, 0, 0, 0},
      {"b 0 0 1 1\n|GRPHSTL 65280 7 3 0\n", "", 0x00FF00, 7, 3, 1},
      {"b 0 0 1 1\n|GRPHSTL 1 99 99 5\n", "", 0x010000, 0, 0, 5},
  };
  for (const Case& c : cases) {
    block* b = nullptr;
    const std::string messages = Messages(KIND_SCHEMATIC, std::string(kSheetHead) + c.records + "E\n", &b);
    if (*c.message != '\0') {
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.records << messages;
    }
    // A style applies to the object read just before it, which is the last one in the block.
    const object* o = b->GetObjects().back();
    if (c.color == 0xFFFFFFFE) {  // the kind's default palette colour
      Qrl::layer_info indices;
      model_test::Utils().GetDefaultObjectIndices(o->GetType(), indices);
      EXPECT_EQ(o->GetOwnColor(), Qrl::SheetFiles::kPalette[indices.color]) << c.records;
    } else if (c.color == 0xFFFFFFFF) {
      EXPECT_TRUE(o->IsColorDefault()) << c.records;
    } else {
      EXPECT_EQ(o->GetOwnColor(), c.color) << c.records;
    }
    // Rows that expect a message check only its text, the colour and the thickness; their fill and
    // line columns are filler.
    if (c.message[0] == '\0') {
      EXPECT_EQ(o->GetFillStyle(), c.fill) << c.records;
      EXPECT_EQ(o->GetLineStyle(), c.line) << c.records;
    }
    EXPECT_EQ(o->GetThickness(), c.thickness) << c.records;
  }
}

// ---- Graphics ----

TEST_F(Sheets, GraphicsRecordsAndTheirLimits) {
  block* b = nullptr;
  // The third line record announces three points but holds two on its own line. The last one, (10,
  // 10), comes from the following line that starts with `x`.
  const std::string messages = Messages(KIND_SCHEMATIC, std::string(kSheetHead) +
                                                            "c 5 5 -1\nl 0 1 2\nl -3\nl 3 0 0 10 0\nx 10 10\nE\n", &b);
  EXPECT_NE(messages.find("circle radius -1 is not valid; 10 is used."), std::string::npos) << messages;
  EXPECT_NE(messages.find("a line of 0 points is not valid"), std::string::npos) << messages;
  EXPECT_NE(messages.find("a line of -3 points is not valid"), std::string::npos) << messages;
  EXPECT_EQ(All<circle>(b, OBJ_CIRCLE).at(0)->GetRadius(), 10);
  const std::vector<simple_object*> lines = All<simple_object>(b, OBJ_LINE);
  // The lines with 0 and -3 points must leave no object behind, so the valid one is the only line
  // in the block.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Points(lines[0]), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {10, 0}, {10, 10}}));
}

TEST_F(Sheets, APolylineEndsWithTheFileWhateverItsCount) {
  // The count promises two billion points, but the file ends after three numbers. The points come
  // from the data present: 1 and 2 make a pair, and the single 3 is discarded.
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "l 2000000000 1 2 3\n");
  const std::vector<simple_object*> lines = All<simple_object>(b, OBJ_LINE);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Points(lines[0]), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
}

// ---- Nets, joints and segments ----

TEST_F(Sheets, ConnectivityRecordsAndTheirChecks) {
  struct Case {
    const char* records;
    const char* message;
  };
  // Some bad records are skipped and others repaired, as the messages say. In the row with six
  // joints the first four segments fill joint 1, and the fifth, `S 1 6`, is refused.
  const Case cases[] = {
      {"N 0\n", "[E]lib1:test.1: net id 0 is not above 0; the net is skipped."},
      {"J 0 0 1\n", "a joint without a net is skipped"},
      {"S 1 2\n", "a segment without a net is skipped"},
      {"N 1\nJ 0 0 12\n", "joint type 12 is not valid; 0 is used."},
      {"N 1\nJ 0 0 1\nS 1 2\n", "a segment names a joint its net does not have"},
      {"N 1\nJ 0 0 1\nS 1 1\n", "a segment from a joint to itself is skipped"},
      {"N 1\nJ 0 0 5\nJ 1 0 1\nJ 2 0 1\nJ 3 0 1\nJ 4 0 1\nJ 5 0 1\nS 1 2\nS 1 3\nS 1 4\nS 1 5\nS 1 6\n",
       "a joint of the segment already has four segments"},
      {"C 1 1 1 0\n", "a pin connection without a component is skipped"},
      {"I 0 lib1:gate 1 0 0 0 1 '\n", "component id 0 is not above 0"},
      {"I 1 lib1:gate 0 0 0 0 1 '\n", "symbol sheet number 0 is not valid; 1 is used."},
      {"I 1 lib1:gate 1 0 0 9 1 '\n", "orientation 9 is not valid; 0 is used."},
      {"I 1 lib1:gate 1 0 0 0 0 '\n", "scale 0 is not valid; 1 is used."},
  };
  UseGate();
  for (const Case& c : cases) {
    // The flag is global, so it is cleared to let a row be judged by its own records only.
    q_bad_data = 0;
    const std::string messages = Messages(KIND_SCHEMATIC, std::string(kSheetHead) + c.records + "E\n");
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.records << messages;
    // Of all these rows, only a segment with an unknown joint and a segment from a joint to itself
    // mark the data as bad. The other rows must leave the flag at 0, even where a record is
    // skipped.
    EXPECT_EQ(q_bad_data, std::strstr(c.message, "segment names") != nullptr || std::strstr(c.message, "to itself") != nullptr)
        << c.records;
  }
  // The second pin has a valid id, so its side 5 and sense 2 are reached even though the first pin
  // fails on its id.
  const std::string pinMessages = Messages(KIND_SYMBOL, "V 53\nP -2 0 0 1 0 0 5 2\nP 3 0 0 1 1 0 5 2\nE\n");
  EXPECT_NE(pinMessages.find("pin id -2 is not above 0"), std::string::npos) << pinMessages;
  EXPECT_NE(pinMessages.find("pin side 5 is not valid; 2 is used."), std::string::npos) << pinMessages;
  EXPECT_NE(pinMessages.find("sense 2 is not valid; 0 is used."), std::string::npos) << pinMessages;
}

TEST_F(Sheets, IdentifiersRaiseTheObjectCounter) {
  // `i 5` sets the counter and net 9 then raises it to 9, so the next new object cannot take an id
  // already in use.
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "i 5\nN 9\nE\n");
  EXPECT_EQ(b->GetLastObjectId(), 9);
  // A counter record after the objects (or below them) does not lower it:
  // new objects would take ids already held.
  b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "N 9\ni 2\nE\n");
  EXPECT_EQ(b->GetLastObjectId(), 9);
  EXPECT_EQ(q_get_next_id(b).Value(), 10);
  // Raising the counter is a hidden message: the first read stays silent about it, and the same
  // file reports it once hidden messages have been asked for.
  const std::string quiet = Messages(KIND_SCHEMATIC, std::string(kSheetHead) + "i 5\nN 9\nE\n");
  EXPECT_EQ(quiet.find("raised"), std::string::npos);
  qjReadPrintHiddenMsgs();
  const std::string hidden = Messages(KIND_SCHEMATIC, std::string(kSheetHead) + "i 5\nN 9\nE\n");
  EXPECT_NE(hidden.find("the object id counter 5 is raised to id 9"), std::string::npos) << hidden;
}

TEST_F(Sheets, JointTypesAndNumbersFollowTheVersion) {
  // The joints lie in a row at x 0, 10 and 20. The first has a single segment and becomes an end;
  // the second has one on either side and becomes straight, unless the version fixes its type on
  // reading.
  const std::string records = "N 1\nJ 0 0 2\nJ 10 0 8\nJ 20 0 1\nS 1 2\nS 2 3\nE\n";
  struct Case {
    int version;
    int first, second;  // types of the first two joints as read (no pin claims them afterwards)
  };
  // 42 to 44 read pin joints as ends (7 on a bus); later, a pin joint that no
  // pin claims takes its type from its segments.
  for (const Case& c : {Case{44, JOINT_END, 7}, Case{45, JOINT_END, JOINT_STRAIGHT}, Case{38, JOINT_END, JOINT_STRAIGHT}}) {
    // The head is just the version line, so nothing but the version differs between the three
    // reads.
    block* b = Read(KIND_SCHEMATIC, "V " + std::to_string(c.version) + "\n" + records);
    const net* n = All<net>(b, OBJ_NET).at(0);
    EXPECT_EQ(Segments(n).size(), 2u) << c.version;  // numbers from 1 in J order, version 38 too
    EXPECT_EQ(Joints(n).at(0)->Type(), c.first) << c.version;
    EXPECT_EQ(Joints(n).at(1)->Type(), c.second) << c.version;
  }
}

// ---- Instances and pin connections ----

TEST_F(Sheets, InstanceRecordsMakeReferencesAndPinNumbers) {
  block* gate = UseGate();
  block* b = nullptr;
  // The C and X records follow the second instance and belong to it. Pin 1 gets the number 12 and
  // pin 2 the number 9, while the 0 given for pin 3 makes no text. A reference of `'` means none,
  // so the first instance ends up without texts.
  const std::string messages = Messages(KIND_SCHEMATIC, std::string(kSheetHead) +
                                                            "I 1 LIB1:GaTe 2 0 0 0 1.5 '\nI 2 gate 3 100 0 1 1 U7\n"
                                                            "C 4 1 1 12\nX 3 0\nX 2 9\nE\n",
                                        &b);
  // The symbol name is put in lower case, but the library keeps its spelling. A name without a
  // library is asked for with an empty one.
  EXPECT_EQ(source_->asked, (std::vector<std::string>{"LIB1:gate.2", ":gate.3"}));
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_FLOAT_EQ(parts[0]->GetScale(), 1.5f);
  EXPECT_EQ(parts[0]->GetFirstText(), nullptr);
  EXPECT_EQ(parts[1]->GetOrientation(), 1);
  std::vector<std::string> texts = Chain(parts[1]);
  EXPECT_EQ(texts, (std::vector<std::string>{"REFDES=U7", "#=12", "#=9"}));
  const text* refdes = parts[1]->GetFirstText();
  EXPECT_EQ(refdes->GetVisibility(), 3);
  // The reference takes over the orientation of its instance, here 1.
  EXPECT_EQ(refdes->GetOrientation(), 1);
  EXPECT_EQ(refdes->GetNext()->GetPin(), All<pin>(gate, OBJ_PIN).at(0));
  EXPECT_EQ(refdes->GetNext()->GetVisibility(), 3);
  (void)messages;
}

TEST_F(Sheets, APinNumberForAMissingSymbolIsReported) {
  // A pin number becomes a text tied to a pin of the symbol. Without pin 3 there is nothing to tie
  // the 7 to, so it is reported and left out.
  const std::string messages =
      Messages(KIND_SCHEMATIC, std::string(kSheetHead) + "I 1 lib1:nothing 1 0 0 0 1 '\nX 3 7\nE\n");
  EXPECT_NE(messages.find("a pin number for a pin of a missing or empty symbol is not kept"), std::string::npos)
      << messages;
}

TEST_F(Sheets, AnInstanceKeepsTheNameOfASymbolTheSourceCannotGive) {
  // A source that has no symbol to give, whatever it is asked for.
  class NoSource : public Qrl::Core::IDataSource {
   public:
    block* GetSymbolBlock(const char*, const char*, const char*) const override { return nullptr; }
  } none;
  Qrl::Core::q_set_data_source(&none);
  // The two names differ only in case. Since names are put in lower case, both instances must end
  // up with the same symbol block.
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "I 1 lib9:Missing 4 0 0 0 1 '\nI 2 lib9:missing 4 0 0 0 1 '\nE\n");
  const std::vector<component*> parts = All<component>(b, OBJ_COMPONENT);
  ASSERT_EQ(parts.size(), 2u);
  const block* symbol = parts[0]->GetSymbol();
  ASSERT_NE(symbol, nullptr);
  EXPECT_STREQ(symbol->GetName(), "missing");
  EXPECT_STREQ(symbol->GetLibrary(), "lib9");
  EXPECT_EQ(symbol->GetSheetId(), 4);
  EXPECT_TRUE(symbol->isReadOnly());
  EXPECT_EQ(parts[1]->GetSymbol(), symbol);
}

}  // namespace
