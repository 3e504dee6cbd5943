// The sheet reader's lines, fields, version rules, header records, messages
// and counts, cancelling and nesting, and the component date check.
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/core/library_services.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/component_dates.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/sheet_fixture.h"

namespace {

using namespace sheet_test;
using Qrl::SheetFiles::ParseInt;
using Qrl::SheetFiles::ParseReal;

// Returns the corners as one vector in the order x1, y1, x2, y2, so that a test can compare them
// with a literal list and a failure prints all four at once.
std::vector<int32_t> Extents(const block* b) {
  int32_t x1, y1, x2, y2;
  b->GetExtents(x1, y1, x2, y2);
  return {x1, y1, x2, y2};
}

// ---- Lines and fields ----

TEST_F(Sheets, ContinuationLinesJoinWithoutInsertingAndControlZEndsTheFile) {
  block* b = ReadFile(KIND_SCHEMATIC, "continued.sch");
  const std::vector<text*> attributes = All<text>(b, OBJ_ATTRIBUTE);
  ASSERT_EQ(attributes.size(), 1u);
  std::string expected;
  // Seven rounds give 70 lower-case letters, the next loop 70 upper-case ones, and "xend" makes
  // the value 144 characters long. A blank or line feed slipped in where two lines join would
  // break the comparison.
  for (int i = 0; i < 7; ++i) expected += "abcdefghij";
  for (int i = 0; i < 7; ++i) expected += "ABCDEFGHIJ";
  EXPECT_EQ(attributes[0]->GetAttValue(), expected + "xend");
  EXPECT_EQ(Extents(b), (std::vector<int32_t>{0, 0, 1234, 500}));
  const std::vector<text*> texts = All<text>(b, OBJ_TEXT);
  ASSERT_EQ(texts.size(), 2u);  // the text after the control-Z line is never read
  EXPECT_EQ(texts[0]->GetString(), "Hi there!");
  EXPECT_EQ(texts[1]->GetString(), "after a bare continuation");
}

TEST_F(Sheets, CarriageReturnsBeforeLineFeedsAreDropped) {
  std::string crlf;
  // Puts a carriage return before each line feed, so the same sheet is read once from disk and
  // once with the other line ending. The object counts must agree, and the text compared below
  // would show a carriage return left at its end.
  for (char c : Slurp(DataPath("counter.sch"))) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  UseGate();
  block* a = ReadFile(KIND_SCHEMATIC, "counter.sch");
  block* b = Read(KIND_SCHEMATIC, crlf);
  EXPECT_EQ(a->GetObjects().size(), b->GetObjects().size());
  EXPECT_EQ(All<text>(b, OBJ_TEXT).at(0)->GetString(), "Counter sheet");
}

TEST(SheetFields, NumbersAreReadAsTheFormatSaysWhateverTheLocale) {
  // A locale whose decimal point is a comma must not change what is read.
  const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  struct IntCase {
    const char* text;
    int32_t value;
  };
  // Reading stops at the first character that cannot belong to the number, so "12abc" gives 12,
  // and text without leading digits gives 0. Values beyond 32 bits are held at the nearest limit
  // instead of wrapping: 99999999999 becomes INT32_MAX.
  for (const IntCase& c : {IntCase{"12", 12}, IntCase{"  -7", -7}, IntCase{"+5", 5}, IntCase{"12abc", 12},
                           IntCase{"abc", 0}, IntCase{"", 0}, IntCase{"99999999999", INT32_MAX},
                           IntCase{"-99999999999", INT32_MIN}}) {
    EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
  }
  struct RealCase {
    const char* text;
    double value;
    size_t used;
  };
  // The third value is how many characters the number takes up, measured from the end pointer.
  // "1.5e" uses 3, because an exponent letter without digits is not part of the number; "7,5" uses
  // 1, because the comma ends it even where the locale has a decimal comma; a lone "." uses none.
  for (const RealCase& c : {RealCase{"1.5", 1.5, 3}, RealCase{"-.5;2", -0.5, 3}, RealCase{"2e3x", 2000.0, 3},
                            RealCase{"1.5e", 1.5, 3}, RealCase{"7,5", 7.0, 1}, RealCase{".", 0.0, 0},
                            RealCase{"x", 0.0, 0}}) {
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(ParseReal(c.text, &end), c.value) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
  // A real too large for a double becomes infinity and one too small becomes 0, unlike the
  // integers, which stop at their limits. The end pointer may be null when the caller does not
  // need it.
  EXPECT_TRUE(std::isinf(ParseReal("1e999", nullptr)));
  EXPECT_EQ(ParseReal("1e-999", nullptr), 0.0);
  if (commaLocale) std::setlocale(LC_NUMERIC, "C");
}

TEST(SheetFields, LineUtilities) {
  // The order of the two end characters matters: "\r\n" goes as a whole, while "\n\r" loses only
  // its carriage return and keeps the line feed. Trimming takes trailing spaces but stops at a
  // tab, so "keep \t  " keeps its tab and the space before it.
  char a[] = "text\r\n", b[] = "text\n\r", c[] = "keep \t  ";
  EXPECT_STREQ(qjRemoveCR(a), "text");
  EXPECT_STREQ(qjRemoveCR(b), "text\n");
  EXPECT_STREQ(qjTrimTrail(c), "keep \t");
  EXPECT_EQ(qjTrimTrail(nullptr), nullptr);

  // The stream reads from this string's own buffer, so the string has to outlive it. The first
  // logical line takes in three physical ones: "+ two" adds "two" without its marker and blank,
  // and the bare "+" adds nothing. The control-Z line then ends the input, so the third read fails
  // although "four" follows.
  std::string data = "one\n+ two\n+\nthree\n\x1a\nfour\n";
  FILE* f = fmemopen(data.data(), data.size(), "rb");
  std::string line;
  ASSERT_TRUE(Qrl::SheetFiles::ReadLogicalLine(f, line));
  EXPECT_EQ(line, "onetwo\n");
  ASSERT_TRUE(Qrl::SheetFiles::ReadLogicalLine(f, line));
  EXPECT_EQ(line, "three\n");
  EXPECT_FALSE(Qrl::SheetFiles::ReadLogicalLine(f, line));
  EXPECT_FALSE(Qrl::SheetFiles::ReadLogicalLine(nullptr, line));
  std::fclose(f);
}

// ---- Versions and the first line ----

TEST_F(Sheets, FirstLineAndVersionDecideWhetherTheFileIsRead) {
  struct Case {
    const char* file;
    int result;
    const char* message;  // the message the read gives, or ""
  };
  // An empty file and one without an end record both count as read. The version record has to be
  // the very first line: even a blank line before it makes the read fail. A version record without
  // a number reads as -1, which is refused like 37 and 54.
  const Case cases[] = {
      {"", 1, ""},
      {"V 54\nT 0 0 10 0 1 abc\nE\n", 0, "[E]Schematic lib1:test.1: file version 54 is not supported"},
      {"V 37\nE\n", 0, "file version 37 is not supported"},
      {"V\nE\n", 0, "[E]A number is missing; -1 is used."},
      {"T 0 0 10 0 1 abc\nV 53\n", 0, "[E]Schematic lib1:test.1: the file does not begin with a version record"},
      {"\nV 53\n", 0, "does not begin with a version record"},
      {"V 38\nT 0 0 10 0 1 abc\n", 1, ""},
  };
  for (const Case& c : cases) {
    block* b = nullptr;
    int result = -1;
    const std::string messages = Messages(KIND_SCHEMATIC, c.file, &b, &result);
    EXPECT_EQ(result, c.result) << c.file;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.file << "\n" << messages;
    if (c.result == 0) {
      // A refused file leaves both bits of 0xa set, 0x8 and 0x2, and an accepted one leaves both
      // clear. Masking keeps other flags of the block out of the comparison.
      EXPECT_EQ(b->GetFlags() & 0xa, 0xau) << c.file;
      EXPECT_TRUE(All<text>(b, OBJ_TEXT).empty()) << c.file;
    } else {
      EXPECT_EQ(b->GetFlags() & 0xa, 0u) << c.file;
    }
  }
}

TEST_F(Sheets, AnEmptyFileResetsTheCountsOfAnOutermostRead) {
  // Raises both counts outside any read, so that the zeros below can only come from the read
  // itself. An empty file has no records, yet it must still start the counts afresh.
  qjReadAddError();
  qjReadAddWarning();
  Read(KIND_SCHEMATIC, "");
  EXPECT_EQ(qjReadErrorCount(), 0);
  EXPECT_EQ(qjReadWarningCount(), 0);
}

// A file that ends before its end record was cut short: read to its end,
// with one error that says so, and the block marked; an empty file, a whole
// one and one that stops at a refused version are no such files.
TEST_F(Sheets, AFileWithoutItsEndRecordIsReadAsCutShort) {
  struct Case {
    const char* file;
    bool cut;
  };
  // The second file stops inside a segment record, so it may give further errors besides the
  // missing end. Version 60 is refused before an end record could matter, so that file is not
  // reported as cut.
  const Case cases[] = {
      {"V 53\nT 0 0 10 0 1 abc\n", true},
      {"V 53\nT 0 0 10 0 1 abc\nN 1\nJ 0 0 1\nJ 10 0 1\nS 1", true},
      {"V 53\nT 0 0 10 0 1 abc\n\x1a\nE\n", true},  // byte 26 ends the file
      {"V 53\n", true},
      {"V 53\nT 0 0 10 0 1 abc\nE\n", false},
      {"V 53\nT 0 0 10 0 1 abc\nE", false},  // the end record without its line feed
      {"", false},
      {"V 60\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    block* b = nullptr;
    qjReadResetCounts();
    const std::string messages = Messages(KIND_SCHEMATIC, c.file, &b);
    EXPECT_EQ(b->GetFlag(Qrl::SheetFiles::kBlockEndMissing), c.cut);
    const bool said = messages.find("ends without its end record (E): it is incomplete") != std::string::npos;
    EXPECT_EQ(said, c.cut) << messages;
    const std::string file = c.file;
    // The test of cut comes first because back() must not be called on an empty string, and the
    // empty file has cut set to false. Files that stop in the middle of a line are left out, as a
    // half record can add errors of its own.
    if (c.cut && file.back() == '\n') {  // cut between records: no other error
      EXPECT_EQ(qjReadErrorCount(), 1) << messages;
    }
    if (c.cut && std::strstr(c.file, "abc") != nullptr) {
      EXPECT_EQ(All<text>(b, OBJ_TEXT).size(), 1u);  // what came before the cut is kept
    }
  }
  q_bad_data = 0;  // a segment cut in two sets it, for the process
}

// Zero bytes in a file (a zeroed page a crash or a network file system's
// hole leaves) end their line as the records see it, and mark the file as
// damaged with one error, whether or not its end record was kept: a line
// that begins with one, one in the middle of a record or of a continuation,
// a run spanning lines. A file without any is no such file.
TEST_F(Sheets, ZeroBytesInAFileMarkItDamaged) {
  using namespace std::string_literals;
  const std::string head = "V 53\nF Case UTL\nY 0\nD 0 0 1100 850\nZ 1\ni 0\n";
  const struct {
    std::string body;
    int lines;  // lines that held zeros (0: none)
    int first;
  } cases[] = {
      {"T 0 0 10 0 1 abc\n"s + std::string(300, '\0') + "\nT 0 0 10 0 1 def\n", 1, 8},
      {"T 0 0 10 0 1 ab\0\0\0\0cd\nT 0 0 10 0 1 def\n"s, 1, 7},
      {"T 0 0 10 0 1 ab\n+ cd\0ef\n"s, 1, 7},
      {"T 0 0 10 0 1 abc\n\0\0\n\0\0\0\n\0T 0 0 10 0 1 def\n"s, 3, 8},
      {"T 0 0 10 0 1 abc\nT 0 0 10 0 1 def\n"s, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    block* b = nullptr;
    qjReadResetCounts();
    const std::string messages = Messages(KIND_SCHEMATIC, head + c.body + "E\n", &b);
    EXPECT_EQ(b->GetFlag(Qrl::SheetFiles::kBlockZeroBytes), c.lines != 0);
    EXPECT_FALSE(b->GetFlag(Qrl::SheetFiles::kBlockEndMissing));
    const std::string said = "the file holds zero bytes on " + std::to_string(c.lines) + " lines from line " +
                             std::to_string(c.first) + " on: it is damaged";
    EXPECT_EQ(messages.find(said) != std::string::npos, c.lines != 0) << messages;
    // The damage counts as one error for the file, however many lines it touches: the case with
    // three such lines still expects 1.
    EXPECT_EQ(qjReadErrorCount(), c.lines != 0 ? 1 : 0) << messages;
    EXPECT_FALSE(All<text>(b, OBJ_TEXT).empty());  // what is left is read
  }
}

TEST_F(Sheets, BlocksInMemoryCarryTheCurrentVersion) {
  // The version in the file governs how its records are read; once in memory the block reports 53,
  // even though this file says 45.
  block* b = Read(KIND_SCHEMATIC, "V 45\nE\n");
  EXPECT_EQ(b->GetDataVersion(), 53);
}

// ---- Header records ----

TEST_F(Sheets, HeaderRecordsSetExtentsSizesTypesAndCounters) {
  // Fields a record does not set keep the values of a new block.
  struct Case {
    int kind;
    const char* records;
    std::vector<int32_t> extents;  // empty: unchanged
    int size, type;                // -1: unchanged
    const char* message;
  };
  // Extents are put in order, smaller corner first. "D 0 0 -5" lacks its last number, so -1 stands
  // in, and the corners (0, 0) and (-5, -1) become -5, -1, 0, 0. A sheet size that has to be
  // replaced also sets the extents, while the valid size 4 leaves them alone. A symbol's type 5
  // becomes 3 without a message, and a schematic ignores its type record.
  const Case cases[] = {
      {KIND_SCHEMATIC, "D 500 400 0 0\n", {0, 0, 500, 400}, -1, -1, ""},
      {KIND_SCHEMATIC, "D 0 0 -5\n", {-5, -1, 0, 0}, -1, -1, "[E]A number is missing; -1 is used."},
      {KIND_SYMBOL, "Z 11\n", {0, 0, 100, 100}, 10, -1, "[W]Symbol lib1:test.1: sheet size 11 is not valid; 10 is used."},
      {KIND_SCHEMATIC, "Z 11\n", {0, 0, 1700, 1100}, 1, -1, "sheet size 11 is not valid; 1 is used."},
      {KIND_SCHEMATIC, "Z 4\n", {}, 4, -1, ""},
      {KIND_SYMBOL, "Y 5\n", {}, -1, 3, ""},
      {KIND_SCHEMATIC, "Y 3\n", {}, -1, -1, ""},
      {KIND_SYMBOL, "Y 9\n", {}, -1, 1, "[W]lib1:test.1: block type 9 is not valid; 1 is used."},
  };
  for (const Case& c : cases) {
    // A new block of the same kind supplies the expected value wherever a case says unchanged, so
    // the table need not repeat the defaults.
    block* fresh = Keep(NewBlock(c.kind));
    block* b = nullptr;
    const std::string messages = Messages(c.kind, std::string("V 53\n") + c.records + "E\n", &b);
    EXPECT_EQ(Extents(b), c.extents.empty() ? Extents(fresh) : c.extents) << c.records;
    EXPECT_EQ(b->GetSheetSize(), c.size < 0 ? fresh->GetSheetSize() : c.size) << c.records;
    EXPECT_EQ(b->GetBlockType(), c.type < 0 ? fresh->GetBlockType() : c.type) << c.records;
    // An empty message here demands that the read prints nothing at all, so a needless warning
    // fails the case.
    if (*c.message == '\0') {
      EXPECT_EQ(messages, "") << c.records;
    } else {
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.records << "\n" << messages;
    }
  }
}

TEST_F(Sheets, SheetSizeReplacementFollowsTheOrientationSetting) {
  // The setting turns the replacement sheet on its side: size 12 is not valid and falls back to
  // size 1, whose 1700 by 1100 becomes 1100 by 1700.
  model_test::Utils().SetValue("ORIENTATION", 1);
  block* b = Read(KIND_SCHEMATIC, "V 53\nZ 12\nE\n");
  EXPECT_EQ(Extents(b), (std::vector<int32_t>{0, 0, 1100, 1700}));
}

TEST_F(Sheets, CountersAndTheBlockDate) {
  // The two counters are separate: "i 7" sets the last object id, which the pin with the lower id
  // 2 does not change, and "|I 40" sets the last text id, so the label read after it gets 41.
  block* b = Read(KIND_SYMBOL, "V 53\n|R 1:02_3-4-05\ni 7\n|I 40\nP 2 0 0 10 0 0 2 0\nL 0 0 10 0 1 0 1 0 a\nE\n");
  EXPECT_STREQ(b->GetRevision(), "1:02_3-4-05");
  EXPECT_EQ(b->GetLastObjectId(), 7);
  EXPECT_EQ(All<text>(b, OBJ_LABEL).at(0)->GetTextId().Value(), 41);
}

TEST_F(Sheets, LinesAfterTheEndRecordAndBlankLinesAreIgnored) {
  block* b = nullptr;
  // The first letter alone makes the end record, so "Endof it"-style words after the E do not
  // matter and the text on the following line is not read. The empty line and the one of blanks
  // give no message.
  const std::string messages = Messages(KIND_SCHEMATIC, "V 53\n\n   \nT 0 0 10 0 1 a\nEnd of it\nT 0 0 10 0 1 b\n", &b);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(All<text>(b, OBJ_TEXT).size(), 1u);
}

TEST_F(Sheets, UnknownRecordsAreReportedInSheetsAndSymbolsOnly) {
  // One file serves three kinds of block: a pin (code 80) is foreign to a sheet, a net (code 78)
  // is foreign to a symbol, and the tilde (code 126) belongs to neither. A documentation block
  // passes over them in silence.
  const std::string file = "V 53\nP 1 0 0 10 0 0 2 0\nN 4\n~\nE\n";
  const std::string sheet = Messages(KIND_SCHEMATIC, file);
  EXPECT_NE(sheet.find("unknown kind (character code 80)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("(character code 126)"), std::string::npos) << sheet;
  const std::string symbol = Messages(KIND_SYMBOL, file);
  EXPECT_NE(symbol.find("(character code 78)"), std::string::npos) << symbol;
  EXPECT_EQ(Messages(KIND_DOCUMENTATION, file), "");
}

// ---- Messages and counts ----

TEST_F(Sheets, AQuietReadReportsOnlyItsTotals) {
  // The size -1, the orientation 9 and the origin 0 are each replaced and each counted as an
  // error. The quiet read prints only the total of 3; the verbose one names each replacement and
  // leaves the total out.
  const std::string file = "V 53\nT 0 0 -1 9 0 abc\nE\n";  // three replaced values
  testing::internal::CaptureStdout();
  Read(KIND_SCHEMATIC, file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[I]lib1:test.1: 0 warnings and 3 errors while reading.\n");
  EXPECT_EQ(model_test::Utils().GetMode("DB_ERR_VERBOSE"), 0);
  EXPECT_EQ(qjReadErrorCount(), 3);

  const std::string verbose = Messages(KIND_SCHEMATIC, file);
  EXPECT_NE(verbose.find("text size -1 is not valid; 10 is used."), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("orientation 9 is not valid; 0 is used."), std::string::npos) << verbose;
  EXPECT_NE(verbose.find("text origin 0 is not valid; 3 is used."), std::string::npos) << verbose;
  EXPECT_EQ(verbose.find("while reading"), std::string::npos) << verbose;
}

TEST_F(Sheets, LineNumbersFollowTheLogicalLines) {
  qjReadPrintLineNumber();
  const std::string messages = Messages(KIND_SCHEMATIC, "V 53\nT 0 0 10 0 1\n+ 0 x\nT 0 0 10 9 1 y\n");
  EXPECT_NE(messages.find("orientation 9 is not valid; 0 is used. (Line number 3)"), std::string::npos) << messages;
}

TEST_F(Sheets, TheEndOfReadMessageNamesTheBlockUnlessQuiet) {
  q_quiet = 0;
  testing::internal::CaptureStdout();
  Read(KIND_SCHEMATIC, "V 53\nE\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[I]lib1:test.1 read.\n");
}

// ---- Stopping, cancelling, nesting ----

TEST_F(Sheets, AnOldArcStopsTheReadAndTheBlockCannotBeSaved) {
  int result = -1;
  // Unlike a refused version, an old arc lets the read return 1 and leaves bit 0x8 clear. The stop
  // shows instead in q_rcancelled and in the block being read-only, and the text after the arc is
  // not read.
  block* b = Read(KIND_SYMBOL, "V 42\na 1 2 3 4 5\nT 0 0 10 0 1 after\nE\n", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(q_rcancelled, 1);
  EXPECT_TRUE(b->isReadOnly());
  EXPECT_EQ(b->GetFlags() & 0x8, 0u);
  EXPECT_TRUE(All<text>(b, OBJ_TEXT).empty());
}

TEST_F(Sheets, AUserCancelStopsAtTheFirstRecord) {
  block* b = Keep(NewBlock(KIND_SCHEMATIC));
  // The cancel is already pending when the read starts, so the text record is never taken in. The
  // block ends up read-only, as after any read that stops part way through its records in these
  // tests.
  q_canc = 1;
  q_quiet = 0;
  testing::internal::CaptureStdout();
  ReadInto(b, "V 53\nT 0 0 10 0 1 a\nE\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[I]Reading cancelled.\n");
  EXPECT_TRUE(All<text>(b, OBJ_TEXT).empty());
  EXPECT_TRUE(b->isReadOnly());
}

// A source that reads its symbol from a text, as the block loader would.
class TextSource : public Qrl::Core::IDataSource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  // Runs while the sheet that needs the symbol is being read, which makes the ReadInto below a
  // nested read. The method is const, so the result of each read goes into a mutable list for the
  // test to look at.
  block* GetSymbolBlock(const char*, const char* name, const char*) const override {
    block* b = NewBlock(KIND_SYMBOL, name);
    q_copy_block(b);
    results.push_back(ReadInto(b, text_));
    return b;
  }
  mutable std::vector<int> results;

 private:
  std::string text_;
};

TEST_F(Sheets, ANestedReadThatStopsLeavesTheSheetReading) {
  // The two symbols stop in different ways, one by a refused version and one by an old arc. In
  // both cases the sheet must read on to the text after the instance and stay writable.
  for (const char* symbol : {"V 54\nE\n", "V 40\na 1 2 3 4 5\nE\n"}) {
    // The flag outlives a read, so it is cleared for each symbol to start alike.
    q_rcancelled = 0;
    TextSource source(symbol);
    Qrl::Core::q_set_data_source(&source);
    int result = -1;
    block* b = Read(KIND_SCHEMATIC,
                    std::string(kSheetHead) + "I 1 lib:old 1 0 0 0 1 U1\nT 0 0 10 0 1 after\nE\n", &result);
    EXPECT_EQ(result, 1) << symbol;
    EXPECT_FALSE(b->isReadOnly()) << symbol;
    EXPECT_EQ(All<text>(b, OBJ_TEXT).size(), 1u) << symbol;
    ASSERT_EQ(source.results.size(), 1u);
    Qrl::Core::q_set_data_source(nullptr);
  }
}

TEST_F(Sheets, CountsAddUpOverNestedReadsAndOnlyTheOutermostReportsThem) {
  // Orientation 9 in the symbol and orientation 8 in the sheet are one error each. The single line
  // expected below gives both, under the sheet's name, so the nested read neither resets the count
  // nor prints its own.
  TextSource source("V 53\nT 0 0 10 9 1 a\nE\n");  // one error in the symbol
  Qrl::Core::q_set_data_source(&source);
  testing::internal::CaptureStdout();
  Read(KIND_SCHEMATIC, std::string(kSheetHead) + "I 1 lib:s 1 0 0 0 1 '\nT 0 0 10 8 1 b\nE\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[I]lib1:test.1: 0 warnings and 2 errors while reading.\n");
}

// ---- Reading through a storage object ----

class PathServices : public Qrl::Model::ILibraryServices {
 public:
  // The object's address serves only as an identity and is never read here: the services object's
  // own address stands for the gate file, and any other address gets an empty path.
  std::string FileSpec(ozmiObject* file) override {
    return file == reinterpret_cast<ozmiObject*>(this) ? DataPath("gate.sym") : std::string();
  }
};

TEST_F(Sheets, AnObjectFileIsReadThroughTheStreamTheSeamGives) {
  PathServices paths;
  Qrl::Model::SetLibraryServices(&paths);
  block* b = Keep(NewBlock(KIND_SYMBOL));
  EXPECT_EQ(qjBlockReadFile(b, reinterpret_cast<ozmiObject*>(&paths)), 1);
  EXPECT_EQ(b->GetBlockType(), 1);
  EXPECT_FALSE(All<text>(b, OBJ_LABEL).empty());
  block* other = Keep(NewBlock(KIND_SYMBOL));
  // The block's address is one that FileSpec does not know, so the path is empty and the read has
  // to fail with 0.
  EXPECT_EQ(qjBlockReadFile(other, reinterpret_cast<ozmiObject*>(other)), 0);
  Qrl::Model::SetLibraryServices(nullptr);
}

TEST_F(Sheets, ReadStepsOfOtherSubsystemsRunInTheirPlaces) {
  // Static, so that the lambdas below can use it without a capture; only lambdas without captures
  // convert to plain function pointers.
  static std::vector<std::string> steps;
  using Qrl::SheetFiles::ReadStep;
  const ReadStep all[] = {ReadStep::kSymbolPassThroughPins, ReadStep::kApplyOccurrences, ReadStep::kMigrate};
  Qrl::SheetFiles::ReadStepFn installed[3];
  // The steps are shared by the whole process, so the installed ones are kept and put back after
  // the two reads, before the result is checked.
  for (int i = 0; i < 3; ++i) installed[i] = Qrl::SheetFiles::GetReadStep(all[i]);
  Qrl::SheetFiles::SetReadStep(ReadStep::kSymbolPassThroughPins, [](block*) { steps.push_back("pins"); });
  Qrl::SheetFiles::SetReadStep(ReadStep::kApplyOccurrences, [](block*) { steps.push_back("occurrences"); });
  Qrl::SheetFiles::SetReadStep(ReadStep::kMigrate, [](block*) { steps.push_back("migrate"); });
  Read(KIND_SYMBOL, "V 53\nE\n");
  Read(KIND_SCHEMATIC, "V 53\nE\n");
  for (int i = 0; i < 3; ++i) Qrl::SheetFiles::SetReadStep(all[i], installed[i]);
  // The symbol runs all three steps in this order; the schematic that follows runs only the last
  // two, as pass-through pins concern symbols alone.
  EXPECT_EQ(steps, (std::vector<std::string>{"pins", "occurrences", "migrate", "occurrences", "migrate"}));
}

// ---- Component dates ----

TEST_F(Sheets, ComponentDatesAreComparedWithTheirSymbols) {
  block* gate = UseGate();  // dated 10:30_6-1-26
  model_test::Utils().SetMode("CHECK_COMP_DATES", 1);
  // The first instance carries the gate's own date with blanks around it, which must not count as
  // a difference. The second has an older date and the third has none, so two are out of date.
  const std::string sheet = std::string(kSheetHead) +
                            "I 1 lib1:gate 1 0 0 0 1 '\n|R  10:30_6-1-26 \n"
                            "I 2 lib1:gate 1 100 0 0 1 '\n|R 9:00_1-1-20\n"
                            "I 3 lib1:gate 1 200 0 0 1 '\nE\n";
  testing::internal::CaptureStdout();
  block* b = Read(KIND_SCHEMATIC, sheet);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[I]2 component instances are out of date.\n");
  std::vector<int> ood;
  for (object* o : b->GetObjects()) {
    if (o->GetType() == OBJ_COMPONENT) ood.push_back(static_cast<component*>(o)->GetOod());
  }
  EXPECT_EQ(ood, (std::vector<int>{0, 1, 1}));
  // Returns 0 although two instances are still marked, so the result is not the number of
  // instances out of date. It becomes 1 once the gate symbol gains the PARTS attribute below.
  EXPECT_EQ(q_chk_comps_dts(b), 0);

  text* parts = q_alloc_attribute(99);
  parts->SetValue("PARTS=4");
  gate->AddObject(parts, false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_chk_comps_dts(b), 1);
  testing::internal::GetCapturedStdout();
  // With the mode off the check returns 0 for the same block that just gave 1, and a null block is
  // accepted and gives 0 as well.
  model_test::Utils().SetMode("CHECK_COMP_DATES", 0);
  EXPECT_EQ(q_chk_comps_dts(b), 0);
  EXPECT_EQ(q_chk_comps_dts(nullptr), 0);
}

}  // namespace
