// The sheet writer: continuation lines, every record kind, round trips of
// the fixture files, styles and units that read back as held, automatic
// attributes on an injected clock, and saves that fail or are killed half
// way without harming the old file or its backup.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <cstdio>
#include <string>

#include "model/core/globals.h"
#include "model/core/library_services.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/pin.h"
#include "os/os.h"
#include "runtime/flat_strings.h"
#include "settings/resolutions.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/sheet_fixture.h"
#include "support/child_process.h"

namespace {

using namespace sheet_test;
using Qrl::Metrics::Resolution;
using Qrl::Metrics::Resolutions;

// 2026-06-01 10:30:00 UTC, the stamp of the fixtures.
int64_t FixtureNow() { return 1780309800; }

// What the continuation writer makes of the texts, from the column.
std::string Continued(int column, const std::vector<std::string>& texts, int* endColumn = nullptr) {
  // The texts go through a real temporary stream because qjWriteCont writes to a FILE. The column
  // it counts is global, so it carries over from one text to the next and must be set before the
  // first one.
  FILE* f = std::tmpfile();
  q_set_cur_pos(column);
  for (const std::string& t : texts) qjWriteCont(f, t.c_str());
  if (endColumn != nullptr) *endColumn = outputColumn;
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

// Writing is not a pure read of the block: it can renew automatic attributes, the revision stamp
// and the pin labels of functional blocks. Tests that call this rely on those changes as well as
// on the text returned.
std::string Written(block* b, int* result = nullptr) {
  FILE* f = std::tmpfile();
  const int r = qjWriteBlockRecords(b, f);
  if (result != nullptr) *result = r;
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

// The lines of a file that reading renumbers: the text identifier counter
// grows with the fresh identifiers of the texts read, and the migration step
// of every read gives texts new identifiers.
std::string WithoutTextIds(const std::string& file) {
  std::string out;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    // The line feed belongs to the line. A last line without one runs to the end of the file,
    // which also ends the loop.
    end = end == std::string::npos ? file.size() : end + 1;
    const std::string line = file.substr(at, end - at);
    // Only the number is masked, so a missing or extra counter line still shows as a difference:
    // "|I 12\n" becomes "|I #\n".
    out += line.rfind("|I ", 0) == 0 || line.rfind("|A ", 0) == 0 ? line.substr(0, 3) + "#\n" : line;
    at = end;
  }
  return out;
}

// Base of the writer tests: a fixed clock makes date stamps predictable, and the writer's global
// column starts at zero for each test.
class Writer : public Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    os::SetClock(FixtureNow, nullptr, nullptr);
    // The column is global and a test may end in the middle of a line, as the 160 character case
    // does at column 4. Left alone, it would shift the line breaks of the next test.
    outputColumn = 0;
  }
  void TearDown() override {
    // The clock and the input stream are process-wide hooks, so they are put back even when a test
    // stopped early.
    os::SetClock(nullptr, nullptr, nullptr);
    os::SetStandardInput(nullptr);
    Sheets::TearDown();
  }

  // The fixtures' gate symbol, named as the sheets name it.
  block* UseNamedGate() {
    // The symbol is filled before the source offers it, so that sheets read later find its pins.
    // The source is kept in a member because the data source is handed over as a plain pointer.
    gate_ = Keep(NewBlock(KIND_SYMBOL, "gate"));
    ReadInto(gate_, Slurp(DataPath("gate.sym")));
    source_ = std::make_unique<FixedSource>(gate_);
    Qrl::Core::q_set_data_source(source_.get());
    return gate_;
  }
};

// ---- Continuation lines ----

TEST_F(Writer, ContinuationBreaksOnlyWhatWouldPassColumn80) {
  const std::string s79(79, 'a'), s80(80, 'b');
  struct Case {
    int column;
    std::string text;
    std::string expected;
    int endColumn;
  };
  // A continuation starts with "+ ", which uses two of the 80 columns and leaves 78 for text. The
  // 160 characters therefore split into 80, 78 and 2, and the last line ends at column 2 + 2 = 4.
  // A line feed needs a column too, but sets the count back to 0.
  const Case cases[] = {
      {0, s79 + "\n", s79 + "\n", 0},                              // 80 characters fit
      {0, s80 + "\n", s80 + "\n+ \n", 0},                          // the line feed is the 81st
      {0, std::string(160, 'c'), std::string(80, 'c') + "\n+ " + std::string(78, 'c') + "\n+ cc", 4},
      {75, "12345", "12345", 80},                                 // fits behind the column
      {75, "123456\n", "12345\n+ 6\n", 0},
      {0, "", "", 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a column that was never stored fails the comparison.
    int end = -1;
    EXPECT_EQ(Continued(c.column, {c.text}, &end), c.expected) << c.column << " " << c.text.size();
    EXPECT_EQ(end, c.endColumn) << c.text.size();
  }
  // Written in two pieces or in one, a line breaks at the same places.
  EXPECT_EQ(Continued(0, {std::string(70, 'x'), std::string(20, 'y') + "\n"}),
            Continued(0, {std::string(70, 'x') + std::string(20, 'y') + "\n"}));
  EXPECT_EQ(q_dfull(-1), 1);
  EXPECT_EQ(q_dfull(0), 0);
}

TEST_F(Writer, ContinuedLinesReadBackAsOneLogicalLine) {
  block* b = Keep(NewBlock(KIND_SCHEMATIC));
  // The record head takes 20 characters, so the logical line has 320: 80 on the first line, then
  // 78, 78, 78 and 6 on four continuations.
  const std::string value(300, 'v');
  std::string file = Written(Read(KIND_SCHEMATIC, std::string(kSheetHead) + "U 1 2 10 0 1 1 LONG=" + value + "\nE\n"));
  // Checks the physical lines, not the records. The search relies on each line ending in a line
  // feed, the final E line included.
  for (size_t at = 0, end; at < file.size(); at = end + 1) {
    end = file.find('\n', at);
    EXPECT_LE(end - at, 80u);
  }
  ReadInto(b, file);
  EXPECT_EQ(All<text>(b, OBJ_ATTRIBUTE).at(0)->GetAttValue(), value);
  // With unlimited texts the features record marks a file holding a long one.
  EXPECT_NE(file.find("\nF Case\n"), std::string::npos);
  // The mode alone does not add UTL: the same block gets it once the mode is on, while a block
  // with only a short text, written under the same mode, does not.
  model_test::Utils().SetMode("UNLIMITED_TEXT", 1);
  EXPECT_NE(Written(b).find("\nF Case UTL\n"), std::string::npos);
  EXPECT_NE(Written(Read(KIND_SCHEMATIC, std::string(kSheetHead) + "U 1 2 10 0 1 1 A=short\nE\n")).find("\nF Case\n"),
            std::string::npos);
  model_test::Utils().SetMode("UNLIMITED_TEXT", 0);
}

// ---- Whole files ----

TEST_F(Writer, FixturesReadBackAndWriteEqual) {
  // The sheet as written: segments name their joints in the model's order
  // (the end with the larger coordinates first) and the block attribute
  // follows the graphics, where the reader's pass puts texts back.
  model_test::Utils().SetMode("CHECK_COMP_DATES", 1);
  // Reading may print messages; they are caught and dropped here because only the written records
  // matter.
  testing::internal::CaptureStdout();
  UseNamedGate();
  testing::internal::GetCapturedStdout();
  struct Case {
    int kind;
    const char* file;
    const char* written;
  };
  // The third case feeds the writer's own output back in and expects it unchanged, so the written
  // form is stable after one pass even where it differs from the hand-ordered counter.sch.
  for (const Case& c : {Case{KIND_SYMBOL, "gate.sym", "gate.sym"}, Case{KIND_SCHEMATIC, "counter.sch", "counter_written.sch"},
                        Case{KIND_SCHEMATIC, "counter_written.sch", "counter_written.sch"}}) {
    // Each file is read into a block carrying the matching name and kind, and a fresh block per
    // case keeps objects of one file out of the next.
    block* b = Keep(NewBlock(c.kind, c.kind == KIND_SYMBOL ? "gate" : "counter"));
    testing::internal::CaptureStdout();
    ReadInto(b, Slurp(DataPath(c.file)));
    testing::internal::GetCapturedStdout();
    const std::string file = Written(b);
    EXPECT_EQ(WithoutTextIds(file), WithoutTextIds(Slurp(DataPath(c.written)))) << c.file;
    // The text identifier counter is written as held.
    EXPECT_NE(file.find("\n|I " + std::to_string(b->GetLastAttributeId()) + "\n"), std::string::npos) << c.file;
  }
}

TEST_F(Writer, AnEmptyBlockIsItsHeaderAndEnd) {
  block* b = Keep(NewBlock(KIND_SCHEMATIC));
  b->SetLastObjectId(0);
  b->SetLastAttributeId(0);
  b->SetSheetSize(2);
  b->SetExtents(0, 0, 1700, 1100);
  EXPECT_EQ(Written(b), "V 53\nF Case\nY 0\nD 0 0 1700 1100\nZ 2\ni 0\nE\n");
}

TEST_F(Writer, PolylinesBreakAfterEverySixthPoint) {
  block* b = Keep(NewBlock(KIND_SYMBOL));
  struct Case {
    int points;
    const char* expected;
  };
  // Eight points fill one line with six pairs and put two on a line that starts with a space.
  // Exactly six must not leave an empty follow-on line, and none at all gives just the count.
  for (const Case& c : {Case{8, "l 8 0 0 1 1 2 2 3 3 4 4 5 5\n 6 6 7 7\n"}, Case{6, "l 6 0 0 1 1 2 2 3 3 4 4 5 5\n"},
                        Case{0, "l 0\n"}}) {
    simple_object* line = q_alloc_line();
    point* points = c.points > 0 ? q_alloc_points(c.points) : nullptr;
    int i = 0;
    // Point i lies at (i, i), so a lost, repeated or reordered point shows directly in the
    // expected text.
    for (point* p = points; p != nullptr; p = p->next, ++i) p->x = p->y = i;
    line->SetPoints(points);
    b->AddObject(line, false);
    const std::string file = Written(b);
    EXPECT_NE(file.find(std::string("\n") + c.expected), std::string::npos) << file;
    // The block is used again for the next case, so the line is taken out before it is deleted;
    // otherwise the block would keep a pointer to freed memory.
    b->RemoveObject(line);
    delete line;
  }
}

TEST_F(Writer, NetTextsGoWithTheirSegment) {
  // The joints lie at x 0, 10 and 20, and the label at x 15 follows the second segment. It must
  // come out right after that segment, whose ends are then named 3 and 2 because the larger
  // coordinate goes first.
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) +
                                      "N 1\nJ 0 0 1\nJ 10 0 4\nJ 20 0 1\nS 1 2\nS 2 3\nL 15 2 10 0 1 0 1 0 DATA\nE\n");
  net* n = All<net>(b, OBJ_NET).at(0);
  text* loose = q_alloc_label();  // on no segment of its net
  loose->SetValue("LOOSE");
  n->AddText(loose);
  const std::string file = Written(b);
  // The expected piece runs from the segment through its label to the end record, so it also fails
  // if the extra label is written anywhere between them.
  EXPECT_NE(file.find("S 3 2\nL 15 2 10 0 1 0 1 0 DATA\nE\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("LOOSE"), std::string::npos) << file;
}

TEST_F(Writer, FunctionalBlockPinsTakeTheNamesOfTheirNets) {
  block* fub = Keep(NewBlock(KIND_SYMBOL, "fub"));
  // The pins' outer ends are at (0, 10) and (60, 20). With the component placed at the origin
  // these are the joints of nets 1 and 3, whose labels are DATA and Q.
  ReadInto(fub, "V 53\nU 0 0 10 0 1 0 SYMTYPE=FUB\nP 1 0 10 10 10 0 2 0\nP 2 60 20 50 20 0 3 0\n"
                "L 48 22 8 0 7 0 1 0 _OLD\nE\n");
  FixedSource source(fub);
  Qrl::Core::q_set_data_source(&source);
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) +
                                      "N 1\nJ 0 10 2\nJ -20 10 1\nS 1 2\nL -10 12 10 0 1 0 1 0 DATA\n"
                                      "N 3\nJ 60 20 2\nJ 80 20 1\nS 2 1\nL 70 22 10 0 1 0 1 0 Q\n"
                                      "I 2 lib1:fub 1 0 0 0 1 '\nC 1 1 1 0\nC 3 1 2 0\nE\n");
  // Called for its side effect: writing the sheet changes the labels of the symbol it uses, which
  // is a different block. The text itself is not needed.
  Written(b);
  pin* left = All<pin>(fub, OBJ_PIN).at(0);
  pin* right = All<pin>(fub, OBJ_PIN).at(1);
  ASSERT_NE(left->GetLabelStruct(), nullptr);  // a new label at the inner end
  EXPECT_EQ(left->GetLabelStruct()->GetString(), "DATA");
  // The pin runs from (0, 10) to (10, 10), so x 10 is its inner end.
  EXPECT_EQ(left->GetLabelStruct()->GetX(), 10);
  EXPECT_EQ(left->GetLabelStruct()->GetOrigin(), 2);
  EXPECT_EQ(right->GetLabelStruct()->GetString(), "Q");  // "_OLD" was a generated one
  EXPECT_TRUE(fub->GetFlag(block::kChanged));
  // A second pass finds the names already equal and returns 0, so repeated saves do not keep
  // changing the symbol.
  EXPECT_EQ(qjUpdateFubPinLabels(b), 0);  // nothing left to change
}

// ---- Styles ----

TEST_F(Writer, ColoursAndThicknessReadBackAsHeld) {
  block* b = Read(KIND_SYMBOL, "V 53\nb 0 0 10 10\nT 0 0 10 0 1 note\nc 5 5 2\nE\n");
  object* box = All(b, OBJ_BOX).at(0);
  object* note = All(b, OBJ_TEXT).at(0);
  object* ring = All(b, OBJ_CIRCLE).at(0);
  // The values are set on the objects rather than read from a file, so the writer alone must find
  // records that can hold them.
  box->SetColor(0x123456);  // no palette colour
  box->SetThickness(3);
  box->SetLineStyle(2);
  note->SetColor(0xABCDEF);
  note->SetFillStyle(4);  // the font
  ring->SetColor(Qrl::SheetFiles::kPalette[12]);
  const std::string file = Written(b);
  EXPECT_NE(file.find("c 5 5 2\nQ 12 "), std::string::npos) << file;  // a palette colour by its index
  block* back = Read(KIND_SYMBOL, file);
  object* box2 = All(back, OBJ_BOX).at(0);
  object* note2 = All(back, OBJ_TEXT).at(0);
  EXPECT_EQ(box2->GetOwnColor(), 0x123456u);
  EXPECT_EQ(box2->GetThickness(), 3);
  EXPECT_EQ(box2->GetLineStyle(), 2);
  EXPECT_EQ(note2->GetOwnColor(), 0xABCDEFu);
  EXPECT_EQ(note2->GetFillStyle(), 4);
  EXPECT_EQ(All(back, OBJ_CIRCLE).at(0)->GetOwnColor(), Qrl::SheetFiles::kPalette[12]);
  // Writing the copy again gives the same file, which also covers properties not compared one by
  // one above.
  EXPECT_EQ(WithoutTextIds(Written(back)), WithoutTextIds(file));
}

// ---- Units and numbers ----

TEST_F(Writer, CoordinatesGoBackToTheFileResolution) {
  const std::string file = std::string(kSheetHead) + "|I 1\nT 100 200 10 0 1 x\nb 1 2 30 40\nc 5 6 7\nl 2 1 1 2 2\nE\n";
  // The finer resolution has to be in force before the read, because the coordinates are converted
  // as they come in.
  Resolutions::SetEnv(Resolution(Resolution::kConfig));
  block* b = Read(KIND_SCHEMATIC, file);
  int32_t x1, y1, x2, y2;
  b->GetExtents(x1, y1, x2, y2);
  // The file's 1100 becomes 1100 * 25400 = 27940000, so a writer that forgot to convert back would
  // print numbers of that size.
  EXPECT_EQ(x2, 1100 * 25400);  // held in the finer resolution
  const std::string back = Written(b);
  // The resolution is a global setting, so it is put back as soon as the block has been written.
  Resolutions::SetEnv(Resolution(Resolution::kHundredthInch));
  EXPECT_EQ(WithoutTextIds(back), WithoutTextIds(file));
}

TEST_F(Writer, RealsAreWrittenWhateverTheLocale) {
  UseNamedGate();
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "I 1 lib1:gate 1 0 0 0 1.5 '\nA 0 0 0 0 0 0 STRETCH=1.5;2\nE\n");
  // In this locale the decimal sign is a comma, so plain formatted output would give "1,5". Where
  // the locale is not installed the call returns null and the test runs on in the current one.
  const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  const std::string file = Written(b);
  if (commaLocale) std::setlocale(LC_NUMERIC, "C");
  // The two kinds of reals differ in form: the scale is written as short as possible, the stretch
  // factors with six decimals.
  EXPECT_NE(file.find("I 1 lib1:GATE 1 0 0 0 1.5 '\nA 0 0 0 0 0 0 STRETCH=1.500000;2.000000\n"), std::string::npos)
      << file;
  const component* back = All<component>(Read(KIND_SCHEMATIC, file), OBJ_COMPONENT).at(0);
  EXPECT_EQ(back->GetStretchX(), 1.5);
  EXPECT_EQ(back->GetStretchY(), 2.0);
  // An exact comparison is fine here, since 1.5 has an exact binary form.
  EXPECT_EQ(back->GetScale(), 1.5f);
}

// ---- Automatic attributes ----

TEST_F(Writer, AutomaticAttributesFollowTheBlockBeingWritten) {
  // The current block differs from the written one in both name and sheet number, so @SHEET=7 or
  // @NAME=OTHER would betray a writer that looks at the current block.
  block* other = Keep(NewBlock(KIND_SCHEMATIC, "other", 7));
  q_set_block(other);  // the current block is not the one written
  block* b = Keep(NewBlock(KIND_SCHEMATIC, "alu", 2));
  ReadInto(b, std::string(kSheetHead) +
                  "U 0 0 10 0 1 1 @SHEET=1\nU 0 0 10 0 1 1 @NAME=old\nU 0 0 10 0 1 1 @DATETIME=x\n"
                  "U 100 250 10 0 1 1 @XYCOORD=\nU 0 0 10 0 1 1 @OTHER=keep\nE\n");
  const std::string file = Written(b);
  q_set_block(nullptr);
  // The expected date goes through the same local calendar as the writer, so the test holds in any
  // time zone. Months count from 0, hence the + 1.
  const os::Calendar local = os::LocalCalendar(FixtureNow());
  char date[64];
  std::snprintf(date, sizeof date, "@DATETIME=%d-%d-%d_%d:%02d", local.month + 1, local.day, local.year, local.hour,
                local.minute);
  // The position is given in inches: 100 and 250 hundredths become 1.000 and 2.500. An @ name that
  // is not known keeps its value.
  for (const std::string& expected :
       std::vector<std::string>{"U 0 0 10 0 1 1 @SHEET=2\n", "U 0 0 10 0 1 1 @NAME=ALU\n", std::string("U 0 0 10 0 1 1 ") + date + "\n",
        "U 100 250 10 0 1 1 @XYCOORD=1.000, 2.500 in\n", "U 0 0 10 0 1 1 @OTHER=keep\n"}) {
    EXPECT_NE(file.find(expected), std::string::npos) << expected << file;
  }
  model_test::Utils().SetMode("EURO_DATE", 1);
  char* euro = euro_time_date();
  std::snprintf(date, sizeof date, "%d-%d-%d_%d:%02d", local.day, local.month + 1, local.year, local.hour, local.minute);
  EXPECT_STREQ(euro, date);
  qStringFree(euro);
  // The stamp puts the time first, has a two-digit year and ends in a line feed. It stays month
  // first although the European date mode is on.
  char* stamp = qjSymbolDateStamp();
  EXPECT_STREQ(stamp, "10:30_6-1-26\n");
  qStringFree(stamp);
  // A text that is no attribute has nothing to renew, which is reported as 0.
  text plain(OBJ_TEXT);
  EXPECT_EQ(qjBlockUpdAttr(b, &plain), 0);
}

TEST_F(Writer, ASymbolGetsADateStampUnlessItIsAFunctionalBlock) {
  model_test::Utils().SetMode("CHECK_COMP_DATES", 1);
  // The stamp replaces the old revision in the block as well as in the file, so the block in
  // memory agrees with what was written.
  block* b = Read(KIND_SYMBOL, "V 53\n|R old\nE\n");
  EXPECT_NE(Written(b).find("F Case\n|R 10:30_6-1-26\nY"), std::string::npos);
  EXPECT_STREQ(b->GetRevision(), "10:30_6-1-26\n");
  // The SYMTYPE=FUB attribute makes the difference: even the |R line that was read is dropped.
  block* fub = Read(KIND_SYMBOL, "V 53\n|R old\nU 0 0 10 0 1 1 SYMTYPE=FUB\nE\n");
  EXPECT_EQ(Written(fub).find("|R"), std::string::npos);
}

TEST_F(Writer, AGrownArrayTakesConsecutiveIdentifiers) {
  UseNamedGate();
  block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "I 5 lib1:gate 1 0 0 0 1 '\nA 0 0 10 0 1 0 $ARRAY=2\nE\n");
  component* c = All<component>(b, OBJ_COMPONENT).at(0);
  update_size_comps(b);  // the count as read: 2
  // Taken after the first update, so that only the growth from 2 to 4 is measured.
  const int32_t counter = b->GetLastObjectId();
  text* array = c->FindAttribute("$ARRAY");
  ASSERT_NE(array, nullptr);
  array->SetValue("$ARRAY=4");
  update_size_comps(b);
  // The array moves to a new run instead of extending the old one, whose following identifiers may
  // be taken. With a counter of 5 the component would become 6 and the counter 9, covering 6 to 9
  // for four members.
  EXPECT_EQ(c->GetId().Value(), counter + 1);
  EXPECT_EQ(b->GetLastObjectId(), counter + 4);
}

// ---- Host functions ----

TEST_F(Writer, QuestionsAreAskedUntilTheAnswerIsUnderstood) {
  struct Case {
    const char* input;
    int answer;
    int notUnderstood;
  };
  // An empty line counts as not understood and is asked again, but the end of the input means no,
  // or the question would repeat forever.
  for (const Case& c : {Case{"maybe\nY\n", 1, 1}, Case{"n\n", 0, 0}, Case{"", 0, 0}, Case{"\nyes\n", 1, 1}}) {
    std::string input = c.input;
    // fmemopen may refuse a buffer of size zero, so an empty temporary file stands for input that
    // ends at once.
    FILE* in = input.empty() ? std::tmpfile() : fmemopen(input.data(), input.size(), "r");
    os::SetStandardInput(in);
    testing::internal::CaptureStdout();
    EXPECT_EQ(q_yes("Save"), c.answer) << c.input;
    const std::string out = testing::internal::GetCapturedStdout();
    size_t count = 0;
    for (size_t at = out.find("not an answer"); at != std::string::npos; at = out.find("not an answer", at + 1)) ++count;
    EXPECT_EQ(count, static_cast<size_t>(c.notUnderstood)) << out;
    // The stream is withdrawn before it is closed, so nothing can read from a closed FILE.
    os::SetStandardInput(nullptr);
    std::fclose(in);
  }
}

TEST_F(Writer, BlockMatchComparesTheCurrentBlock) {
  block* b = Keep(NewBlock(KIND_SCHEMATIC, "alu", 3));
  q_set_block(b);
  // The name is compared with its case and the sheet number as text. Without a current block
  // nothing matches.
  EXPECT_EQ(qjBlockMatch("lib1", "alu", "3"), 1);
  EXPECT_EQ(qjBlockMatch("lib1", "ALU", "3"), 0);
  EXPECT_EQ(qjBlockMatch("lib1", "alu", "4"), 0);
  q_set_block(nullptr);
  EXPECT_EQ(qjBlockMatch("lib1", "alu", "3"), 0);
}

// ---- Saving ----

class Files : public Qrl::Model::ILibraryServices {
 public:
  explicit Files(std::string path) : path_(std::move(path)) {}
  // The object is ignored and each one gets the same path, which lets the tests pass a pointer
  // that is no real file object.
  std::string FileSpec(ozmiObject*) override { return path_; }

 private:
  std::string path_;
};

// Gives each test its own directory with a sheet and an older backup in "bac", both with known
// contents, so a test can tell which of the two a save touched.
class Save : public Writer {
 protected:
  void SetUp() override {
    Writer::SetUp();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a literal.
    char dir[] = "/tmp/lintara_writerXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/sheet.1";
    files_ = std::make_unique<Files>(path_);
    Qrl::Model::SetLibraryServices(files_.get());
    WriteText(path_, std::string(kSheetHead) + "T 0 0 10 0 1 old\nE\n");
    WriteText(dir_ + "/bac/sheet.1", "the old backup\n");
  }
  void TearDown() override {
    // The services are withdrawn while files_ still exists, since only a plain pointer was
    // registered. The stream hook is cleared too, in case a test stopped with the full disk still
    // in place.
    Qrl::Model::SetLibraryServices(nullptr);
    os::SetStreamOpen(nullptr);
    std::system(("rm -rf " + dir_).c_str());
    Writer::TearDown();
  }
  static void WriteText(const std::string& path, const std::string& text) {
    // Makes the folder part of the path first; this is how the "bac" folder comes into being.
    os::MakeDirectory(path.substr(0, path.rfind('/')));
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // A block that has the sheet's file, holding one new text.
  block* NewContents(const char* shown = "new") {
    block* b = Read(KIND_SCHEMATIC, std::string(kSheetHead) + "T 0 0 10 0 1 " + shown + "\nE\n");
    // The pointer only marks the block as having a file. It must not be used as an ozmiObject;
    // Files::FileSpec does not look at it.
    b->SetFileObject(reinterpret_cast<ozmiObject*>(this));
    return b;
  }
  // Returns 1 when the block was saved and 0 when it was not, with the printed messages handed
  // over on request.
  int SaveQuietly(block* b, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    const int result = q_write_data(b);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = text;
    return result;
  }
  // The sheet's file; the temporary files of saves leave nothing behind.
  std::string File() const { return Slurp(path_); }
  std::string Backup() const { return Slurp(dir_ + "/bac/sheet.1"); }

  std::string dir_, path_;
  std::unique_ptr<Files> files_;
};

TEST_F(Save, ASaveBacksUpTheOldFileAndReplacesIt) {
  const std::string old = File();
  block* b = NewContents();
  std::string out;
  EXPECT_EQ(SaveQuietly(b, &out), 1);
  EXPECT_EQ(Backup(), old);
  // Writing the block once more can be compared with the file because the injected clock stands
  // still; with a running clock, stamps could differ.
  EXPECT_EQ(File(), Written(b));
  EXPECT_NE(out.find("lib1:test.1 written."), std::string::npos) << out;
  std::vector<os::DirEntry> entries;
  os::ReadDirectory(dir_, entries);
  EXPECT_EQ(entries.size(), 4u);  // ".", "..", "bac" and the sheet: no temporary file left
}

TEST_F(Save, AReadOnlyBlockIsNotWrittenNorReportedWritten) {
  class Recorder : public Qrl::SheetFiles::IWriteServices {
   public:
    void Written(block*) override { ++written; }
    void CollectOccurrences(block*) override { ++collected; }
    int written = 0, collected = 0;
  } recorder;
  Qrl::SheetFiles::SetWriteServices(&recorder);
  const std::string old = File(), backup = Backup();
  block* b = NewContents();
  // The flag is added to those already set, so the block differs from a savable one in this point
  // only.
  b->SetFlags(b->GetFlags() | block::kReadOnly);
  std::string out;
  EXPECT_EQ(SaveQuietly(b, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(recorder.written, 0);
  EXPECT_EQ(File(), old);
  EXPECT_EQ(Backup(), backup);
  // The recorder is a local object, so it is unregistered before it goes out of scope.
  Qrl::SheetFiles::SetWriteServices(nullptr);
}

TEST_F(Save, BadDataIsSavedOnlyWhenTheUserSaysYes) {
  q_bad_data = 1;
  const std::string old = File();
  // The refusal comes first because the comparison needs the old file still in place; the accepted
  // save then replaces it.
  for (const char* answer : {"no\n", "yes\n"}) {
    std::string input = answer;
    FILE* in = fmemopen(input.data(), input.size(), "r");
    os::SetStandardInput(in);
    const int result = SaveQuietly(NewContents());
    os::SetStandardInput(nullptr);
    std::fclose(in);
    EXPECT_EQ(result, answer[0] == 'y' ? 1 : 0);
    EXPECT_EQ(File() == old, answer[0] == 'n');
  }
  // The flag is global and would make saves in later tests ask as well.
  q_bad_data = 0;
}

TEST_F(Save, ABlockWhoseTextsWereCutIsSavedOnlyWhenTheUserSaysYes) {
  const std::string old = File();
  // With unlimited texts off, 1500 characters are more than a text may hold, so the reader cuts it
  // and marks the block.
  block* b = NewContents(std::string(1500, 'x').c_str());
  ASSERT_TRUE(b->GetFlag(Qrl::SheetFiles::kBlockTextsCut));
  // All three saves use the same block, so the order matters: a refusal keeps the mark, the agreed
  // save clears it, and the last one then goes through without a question.
  for (const char* answer : {"no\n", "yes\n", ""}) {
    std::string input = answer;
    // The size includes the terminating zero, so even the empty answer gives fmemopen a buffer
    // that is not empty.
    FILE* in = fmemopen(input.data(), input.size() + 1, "r");
    os::SetStandardInput(in);
    std::string out;
    const int result = SaveQuietly(b, &out);
    os::SetStandardInput(nullptr);
    std::fclose(in);
    // After the agreed save the file holds what the block holds: the next
    // save does not ask (no answer at all would mean no).
    EXPECT_EQ(result, answer[0] == 'n' ? 0 : 1) << answer;
    EXPECT_EQ(out.find("replaced or dropped") != std::string::npos, answer[0] != '\0') << out;
    EXPECT_EQ(File() == old, answer[0] == 'n');
  }
  EXPECT_FALSE(b->GetFlag(Qrl::SheetFiles::kBlockTextsCut));
}

// Streams that cannot take what is written (a full disk): every stream, or
// only those of the sheet and not of its backup.
FILE* FullDisk(const char*, const char*) { return std::fopen("/dev/full", "wb"); }
// Tells the two streams apart by the folder in the path, so a temporary file for the backup must
// also lie under "/bac/" to be let through.
FILE* FullDiskForTheSheet(const char* path, const char* mode) {
  return std::strstr(path, "/bac/") != nullptr ? std::fopen(path, mode) : FullDisk(path, mode);
}

TEST_F(Save, AFailedWriteLeavesTheFileAndItsBackupWhole) {
  const std::string old = File();
  ASSERT_EQ(SaveQuietly(NewContents("first")), 1);  // the backup now holds the old file
  const std::string first = File();
  // More than a usual stream buffer holds, so the full disk is met while records are still being
  // written and not just when the stream is closed.
  const std::string big(70000, 'x');
  model_test::Utils().SetMode("UNLIMITED_TEXT", 1);  // read whole: a save that does not ask

  os::SetStreamOpen(FullDisk);  // the backup cannot be written: nothing is
  EXPECT_EQ(SaveQuietly(NewContents(big.c_str())), 0);
  EXPECT_EQ(File(), first);
  EXPECT_EQ(Backup(), old);

  os::SetStreamOpen(FullDiskForTheSheet);  // the backup is written, the sheet fails
  std::string out;
  EXPECT_EQ(SaveQuietly(NewContents(big.c_str()), &out), 0);
  os::SetStreamOpen(nullptr);
  EXPECT_NE(out.find("could not be written"), std::string::npos) << out;
  // The full stop matters: it is the success message that must be absent, while the failure
  // message contains "written" as well.
  EXPECT_EQ(out.find("written."), std::string::npos) << out;
  EXPECT_EQ(File(), first);
  EXPECT_EQ(Backup(), old);  // the previous backup stays until the sheet is replaced

  model_test::Utils().SetMode("UNLIMITED_TEXT", 0);
  // The next save backs up the good file, never a truncated one.
  ASSERT_EQ(SaveQuietly(NewContents("third")), 1);
  EXPECT_EQ(Backup(), first);
  std::vector<os::DirEntry> entries;
  os::ReadDirectory(dir_, entries);
  EXPECT_EQ(entries.size(), 4u);  // no temporary file left behind
}

// A library folder a team shares (set-group-id, group-writable): the member
// who saves first makes the backup folder and file, and another member of
// the group saves after it.
TEST_F(Save, TheBackupFolderOfASharedLibraryServesEveryMember) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  constexpr gid_t kTeam = 4244;
  // The folder made by the fixture is removed so that the save has to create it and choose its
  // mode and group.
  std::system(("rm -rf " + dir_ + "/bac").c_str());
  ASSERT_EQ(::chown(dir_.c_str(), 0, kTeam), 0);
  // The leading 2 is the set-group-id bit: entries created inside take the directory's group
  // instead of that of the process.
  ASSERT_EQ(::chmod(dir_.c_str(), 02775), 0);
  ASSERT_EQ(::chown(path_.c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0664), 0);
  // This mask strips group write from new files and folders, so the modes expected below can only
  // result if the save sets them itself. It is restored before the assertion, which could leave
  // the test early.
  const mode_t saved = ::umask(022);
  const int first = SaveQuietly(NewContents("first"));
  ::umask(saved);
  ASSERT_EQ(first, 1);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/bac").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02775u);
  EXPECT_EQ(st.st_gid, kTeam);
  ASSERT_EQ(::stat((dir_ + "/bac/sheet.1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);

  block* second = NewContents("second");
  // The second member is played by a child because giving up the superuser cannot be undone. Its
  // exit code tells the cause: 2 for a failed change of user, 3 for a failed save.
  const int code = child_process::WithFileSizeLimit(RLIM_INFINITY, [&] {
    ::umask(022);
    // The groups must change before the user, since after setuid the process no longer has the
    // right to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kTeam) != 0 || ::setuid(65534) != 0) return 2;
    std::freopen("/dev/null", "w", stdout);
    return q_write_data(second) == 1 ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(File(), Written(second));
}

TEST_F(Save, AProcessKilledWhileSavingLeavesTheOldOrTheNewFile) {
  const std::string old = File();
  block* b = NewContents();
  // The many boxes make one save long enough for a kill to land in the middle of it.
  for (int i = 0; i < 4000; ++i) {
    simple_object* box = q_alloc_box();
    point* corners = q_alloc_points(2);
    corners->x = i;
    corners->next->x = i + 1;
    box->SetPoints(corners);
    b->AddObject(box, false);
  }
  // Taken before the fork; as the clock is fixed, each complete save by the child must give
  // exactly these bytes.
  const std::string full = Written(b);
  // The different delays aim at different stages, from before the first save to some way into
  // repeated ones.
  for (int delayMicros : {0, 2000, 10000, 30000}) {
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::freopen("/dev/null", "w", stdout);
      // The child saves without end and leaves only through the kill, so it never returns into the
      // test framework.
      for (;;) q_write_data(b);
    }
    usleep(static_cast<useconds_t>(delayMicros));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting makes sure the child is gone before the file is read, and leaves no zombie behind.
    waitpid(child, &status, 0);
    const std::string now = File();
    // Once a child has completed a save, later rounds start from the new file, so either content
    // is accepted in each round; a partial or missing file is not.
    EXPECT_TRUE(now == old || now == full) << delayMicros << ": " << now.size() << " bytes";
  }
}

}  // namespace
