/*
 * Drives the message compiler and the catalogue reader against each other: a test writes message
 * definitions as source text, compiles them to a .kmb file in a temporary directory, then opens
 * that file by name and looks messages up by number. Some tests edit the compiled bytes, or write
 * broken files by hand, to see how the reader copes. Failures surface in three ways, which the
 * tests keep apart: a raised error whose text is compared, a replacement text in place of the
 * message, or lines on standard error. Open catalogues, the runtime's own "kzlib" catalogue and
 * the environment are shared by the whole process, so tests that need an untouched start ask for a
 * fresh one.
 */
#include "runtime/kzmsg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/jx.h"
#include "runtime/kzdufs.h"
#include "runtime/kzerr.h"
#include "runtime/kzreport.h"
#include "runtime/kzstr.h"
#include "runtime/zvstream.h"
#include "support/file_text.h"
#include "support/fresh_process.h"

namespace fs = std::filesystem;

namespace {

struct Problem {
  int code, line, number;
};

// Serves as the user pointer of RecordMessage: collects what the compiler reports and carries the
// answer to give back. The default answer of 1 makes the compiler stop at the first problem and
// return its code; 0 lets it carry on where it can.
struct Reports {
  std::vector<Problem> seen;
  int answer = 1;  // what the report routine answers to problems
};

// Codes above 0 are notices, such as 1 for a skipped line: they are recorded but answered with 0
// whatever r->answer holds. Negative codes are problems and get the chosen answer. Code 0 is not
// recorded.
int RecordMessage(int code, int line, int number, const char*, void* user) {
  auto* r = static_cast<Reports*>(user);
  if (code != 0) r->seen.push_back({code, line, number});
  return code < 0 ? r->answer : 0;
}

using test_support::ReadFile;

// Offsets inside a .kmb file count from the end of its 2-byte header, so offset 16 is byte 18 of
// the file. The word is copied in the byte order of the host; memcpy is used because that position
// need not be aligned for an int32_t.
int32_t Word(const std::string& bytes, size_t data_offset) {
  int32_t w;
  std::memcpy(&w, bytes.data() + 2 + data_offset, 4);  // after the 2-byte header
  return w;
}

// The message of the error that a raise inside body left current, and its class.
template <typename Body>
std::string RaisedMessage(Body body, int* errClass = nullptr) {
  // Both the text and the class are taken while the error is still current, so they must come
  // before Swallow. When nothing is raised, errClass is left as the caller set it.
  std::string text;
  kzErrCatch frame(KZ_ERR_ALL);
  if (frame.Run(body)) return "(nothing raised)";
  text = kzErrFormat(kzErrCurrent.error, kzErrStyleVerbose);
  if (errClass) *errClass = kzErrCurrent.errClass;
  frame.Swallow();
  return text;
}

// Gives each test its own directory for sources, compiled catalogues and logs. The helpers take a
// bare name such as "small" and derive the paths from it, so a test that compiles the same name
// twice overwrites its first result.
class KzMsg : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "kzmsgXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so dir_ can only be taken from templ after
    // this call.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    os::SetEnv("KZ_LOGDIR", dir_.c_str());
  }
  void TearDown() override {
    // The log directory was pointed at dir_, so the log is closed before the directory goes. The
    // error_code form of remove_all keeps a failed removal from throwing out of the teardown.
    kzErrLogClose();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Compiles the source into <dir>/<name>.kmb; the compiler's result.
  int Compile(const std::string& name, const std::string& source, Reports* reports = nullptr) {
    std::string src = dir_ + "/" + name + ".msg";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the source before zvFopen reads it.
    std::ofstream(src, std::ios::binary) << source;
    FILE* in = zvFopen(src.c_str(), "r");
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this method
    // returns an int.
    EXPECT_NE(in, nullptr);
    kzDufsBID* out = kzDufsBFopen(Kmb(name).c_str(), "w");
    EXPECT_NE(out, nullptr);
    // Callers that pass no Reports get one that answers 1, so a problem in their source shows up
    // as a nonzero result instead of a message silently left out.
    Reports local;
    int result = kzMsgCompile(in, out, RecordMessage, reports ? reports : &local);
    zvFclose(in);
    // Closing the output here means that a caller may read, patch or open the .kmb file as soon as
    // Compile returns.
    kzDufsBClose(out);
    return result;
  }
  std::string Kmb(const std::string& name) const { return dir_ + "/" + name + ".kmb"; }
  // The name that opens <dir>/<name>.kmb.
  std::string Name(const std::string& name) const { return dir_ + "/" + name; }
  // Adds a reference that the caller must give back with kzMsgFileClose. A null argument leaves
  // out that check: library name, text version, lowest version, highest version.
  kzMsgFile* Open(const std::string& name, const char* lib = nullptr, const char* text = nullptr,
                  const char* min = nullptr, const char* max = nullptr) {
    return kzMsgFileOpen(Name(name).c_str(), lib, text, min, max);
  }

  std::string dir_;
};

// Covers the forms a definition can take. Numbers 0, -1 and -2 carry the version, library name and
// text version and do not enter the index. The others are out of order on purpose (12, 3, 7, 8),
// to show that the compiler sorts them. SEVEN mixes spaces and tabs and uses escapes, \101 being
// octal for A; JOINED runs over two lines through a backslash at the line end.
const char kSmall[] =
    "/* a comment line */\n"
    "#define APP_M_VERSION 0 /* \"6.0.0\" */\n"
    "#define APP_LIB -1 /* \"applib\" */\n"
    "#define APP_VTEXT -2 /* \"6.0\" */\n"
    "#define TWELVE 12 /* \"[W]twelve %s\" */\n"
    "#define THREE 3 /* \"[E]three %2$s %1$d\" */\n"
    "#define SEVEN  7\t/*\t\"[I]seven \\\"q\\\"\\t\\101\" */\n"
    "#define JOINED 8 /* \"[S]one \\\n"
    "two\" */\n";

}  // namespace

TEST_F(KzMsg, CompilerOutputReadsBack) {
  Reports reports;
  ASSERT_EQ(Compile("small", kSmall, &reports), 0);
  ASSERT_EQ(reports.seen.size(), 1u);  // the comment line, skipped with code 1
  EXPECT_EQ(reports.seen[0].code, 1);
  EXPECT_EQ(reports.seen[0].line, 1);

  std::string bytes = ReadFile(Kmb("small"));
  ASSERT_EQ(bytes.substr(0, 2), std::string("\x01\x84", 2));
  // The first word is a byte order mark, and the next three hold version 6.0.0. Word 16 is the
  // offset of the index, and words 20, 24 and 28 are the offsets of the version, library name and
  // text version. The fixed part takes 60 bytes, hence the first body at 60.
  EXPECT_EQ(Word(bytes, 0), 0x00010203);
  EXPECT_EQ(Word(bytes, 4), 6);
  EXPECT_EQ(Word(bytes, 8), 0);
  EXPECT_EQ(Word(bytes, 12), 0);
  EXPECT_EQ(Word(bytes, 20), 60);  // the version line is the first body
  EXPECT_GT(Word(bytes, 24), 60);  // library name
  EXPECT_GT(Word(bytes, 28), Word(bytes, 24));
  int32_t index = Word(bytes, 16);
  ASSERT_EQ(Word(bytes, index), 4);
  std::vector<int32_t> numbers;
  // The index is a count followed by entries of three words: number, text offset, text length.
  // Entry i therefore starts at index + 4 + 12 * i, and message 3, the lowest number, is entry 0.
  for (int i = 0; i < 4; ++i) numbers.push_back(Word(bytes, index + 4 + 12 * i));
  EXPECT_EQ(numbers, (std::vector<int32_t>{3, 7, 8, 12}));
  // Message 3: its text, the NUL, then 2 argument types: int, string.
  int32_t offset = Word(bytes, index + 4 + 4), length = Word(bytes, index + 4 + 8);
  // The stored length includes the NUL: 18 characters and 1 make 19. The type list follows
  // directly, as 16-bit little-endian values: the count 2, then 1 for the int and 7 for the
  // string. It is in position order, not in the order of the text, where %2$s comes first.
  EXPECT_EQ(bytes.substr(2 + offset, length), std::string("[E]three %2$s %1$d", 19));
  const std::string types(bytes, 2 + offset + length, 6);
  EXPECT_EQ(types, std::string("\x02\x00\x01\x00\x07\x00", 6));

  kzMsgFile* cat = Open("small", "applib", "6.0", "6.0.0", "6.0.0");
  EXPECT_STREQ(kzMsgFormat(cat, 12, "x"), "[W]twelve x");
  // Arguments are passed in position order, so 5 fills %1$d and "s" fills %2$s although the string
  // is printed first.
  EXPECT_STREQ(kzMsgFormat(cat, 3, 5, "s"), "[E]three s 5");
  EXPECT_STREQ(kzMsgFormat(cat, 7), "[I]seven \"q\"\tA");
  EXPECT_STREQ(kzMsgFormat(cat, 8), "[S]one two");
  errorObject* e = kzErrBuild(nullptr, cat, 12, "x");
  // The error formatter takes the severity letter out of the brackets and builds "-W-12: " from
  // it, behind the name the catalogue was opened with, here the full path without .kmb.
  EXPECT_STREQ(kzErrFormat(e, kzErrStyleTerse), (Name("small") + "-W-12: twelve x").c_str());
  kzErrRelease(e);
  kzMsgFileClose(cat);
}

TEST_F(KzMsg, CompilerProblems) {
  const struct {
    const char* line;
    int code;
  } table[] = {
      {"#define A 5 /* \"[E]%q\" */\n", -1},      // malformed format
      {"#define A 5 /* \"%1$d %1$s\" */\n", -1},  // one position, two types
      {"#define A 5 /* \"%1$d %s\" */\n", -1},    // positional and sequential
      {"#define A 5 /* \"[I]%d%hn\" */\n", -1},    // a count: readers refuse it
      {"#define A 5 /* \"%2$s\" */\n", -7},       // position 1 never used
      {"#define A 5 /* \"%3$s %1$*4$d\" */\n", -7},
      {"#define A 5 /* \"[Q]x\" */\n", -9},  // not a severity letter
      {"#define A 0 /* \"1.2\" */\n", -6},   // not a version
      {"#define A 5 /* \"open */\n", -4},    // quote not closed
      {"#define A 5 /* \"x\" \n", -5},       // no comment end
      {"#define A 5 /* \"x\" */\n#define B 5 /* \"y\" */\n", -8},
  };
  // Each row is compiled twice. With the answer 1 the result is the code of the problem itself,
  // and that problem is the last one recorded. In the row with "%3$s %1$*4$d" positions 3, 1 and 4
  // are used, the 4 as a field width, which leaves a gap at 2 and gives -7.
  for (const auto& row : table) {
    SCOPED_TRACE(row.line);
    Reports stop;
    EXPECT_EQ(Compile("bad", row.line, &stop), row.code);
    ASSERT_FALSE(stop.seen.empty());
    EXPECT_EQ(stop.seen.back().code, row.code);
    // Answering 0 goes on: only a missing comment end always stops.
    Reports go_on;
    go_on.answer = 0;
    EXPECT_EQ(Compile("bad", row.line, &go_on), row.code == -5 ? -5 : 0);
  }
  // A skipped bad message is left out; a bad severity letter is kept.
  Reports go_on;
  go_on.answer = 0;
  ASSERT_EQ(
      Compile("mixed", "#define A 1 /* \"[E]%q\" */\n#define B 2 /* \"[Q]kept\" */\n", &go_on), 0);
  kzMsgFile* cat = Open("mixed");
  EXPECT_STREQ(kzMsgFormat(cat, 2), "[Q]kept");
  // A number absent from the index gives the replacement text without a severity prefix. A message
  // that is present but does not fit its arguments keeps its prefix, as the patched catalogue in
  // the next test shows.
  EXPECT_STREQ(kzMsgFormat(cat, 1), "*** internal message file error; message #1");
  kzMsgFileClose(cat);
  EXPECT_EQ(kzMsgCompile(nullptr, nullptr, RecordMessage, &go_on), -2);
}

// Texts whose conversions do not fit the argument types stored behind them
// (a damaged or planted catalogue) are reported and replaced, never formatted.
TEST_F(KzMsg, TextsThatDoNotFitTheirArgumentsAreReplaced) {
  ASSERT_EQ(Compile("planted",
                    "#define A 1 /* \"[W]value %d.\" */\n"
                    "#define B 2 /* \"[I]count %hd.\" */\n"
                    "#define C 3 /* \"[E]two %s %d\" */\n"
                    "#define D 4 /* \"[E]fine %s\" */\n"),
            0);
  std::string bytes = ReadFile(Kmb("planted"));
  // Each replacement is as long as the text it covers, so the offsets and lengths in the index
  // stay true and only the agreement between text and type list changes. The ASSERT leaves just
  // the lambda, not the test.
  auto patch = [&](const std::string& from, const std::string& to) {
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, to.size(), to);
  };
  patch("value %d.", "value %s.");                                  // an int read as a text
  // The explicit lengths carry the embedded NULs: 10 characters, the NUL, the count 1 and one type
  // make 15 bytes. Here type 2 becomes 0x20 along with %hd becoming %hn, so a check that only
  // compared text with list would let this one pass.
  patch(std::string("count %hd.\0\x01\x00\x02\x00", 15),           // a count, its list made to agree
        std::string("count %hn.\0\x01\x00\x20\x00", 15));
  patch(std::string("two %s %d\0\x02\x00", 12), std::string("two %s %d\0\x03\x00", 12));  // list too long
  std::ofstream(Kmb("planted"), std::ios::binary | std::ios::trunc) << bytes;

  kzMsgFile* cat = Open("planted");
  ::testing::internal::CaptureStderr();
  EXPECT_STREQ(kzMsgFormat(cat, 1, 42), "[W]*** internal message file error; message #1");
  short target = 7;
  EXPECT_STREQ(kzMsgFormat(cat, 2, &target), "[I]*** internal message file error; message #2");
  // A formatted %hn would have stored a character count through the pointer; the unchanged 7 shows
  // that the text was not formatted.
  EXPECT_EQ(target, 7);
  EXPECT_STREQ(kzMsgFormat(cat, 3, "x", 5), "[E]*** internal message file error; message #3");
  EXPECT_STREQ(kzMsgFormat(cat, 1, 42), "[W]*** internal message file error; message #1");  // cached
  EXPECT_STREQ(kzMsgFormat(cat, 4, "ok"), "[E]fine ok");
  const std::string out = ::testing::internal::GetCapturedStderr();
  for (int n : {1, 2, 3}) {
    const std::string line = "Message #" + std::to_string(n) + " of message file " +
                             kzMsgFilePath(cat) + " does not fit its arguments; it is replaced.";
    EXPECT_NE(out.find(line), std::string::npos) << out;
  }
  // Message 1 is asked for twice, yet there are three lines for three messages: the replacement is
  // remembered, and the second request reports nothing.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;  // each reported once
  kzMsgFileClose(cat);
}

TEST_F(KzMsg, CataloguesAreSharedByName) {
  FRESH_PROCESS_OR_RETURN();  // no reference to "kzlib" yet
  kzMsgFile* a = kzMsgFileOpen("kzlib", nullptr, nullptr, nullptr, nullptr);
  kzMsgFile* b = kzMsgFileOpen("kzlib", "kzlib", "5.0", "5.0.0", nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(kzMsgFileRefs(a), 2);
  kzMsgFileClose(b);
  EXPECT_EQ(kzMsgFileRefs(a), 1);
  EXPECT_STREQ(kzMsgGetFilename(a), "kzlib");
  // The runtime's own catalogue is found under the same name as the one opened above, so kzMsgLib
  // hands out that handle and adds its own reference, taking the count from 1 to 2.
  EXPECT_EQ(kzMsgLib(), a);
  EXPECT_EQ(kzMsgFileRefs(a), 2);
  EXPECT_STREQ(kzMsgGetFilename(zvMsgLib()), "zvlib");
}

TEST_F(KzMsg, VersionsCompareAsAWhole) {
  ASSERT_EQ(Compile("v", kSmall), 0);
  const struct {
    const char *lib, *text, *min, *max;
    bool ok;
  } table[] = {
      {nullptr, nullptr, "5.0.0", nullptr, true},
      {nullptr, nullptr, "5.1.0", nullptr, true},  // 6.0.0 is above 5.1.0
      {nullptr, nullptr, "6.0.1", nullptr, false},
      {nullptr, nullptr, nullptr, "5.9.9", false},
      {nullptr, nullptr, nullptr, "6", true},  // missing parts are the file's own
      {nullptr, nullptr, "7", nullptr, false},
      {"applib", "6.0", "6.0.0", "6.0.0", true},
      {"other", nullptr, nullptr, nullptr, false},
      {nullptr, "6.1", nullptr, nullptr, false},
  };
  // The compiled file is version 6.0.0 throughout. Against the minimum 5.1.0 the first part
  // decides, since 6 is above 5, and the lower second part does not matter. The maximum "6" is
  // completed from the file to 6.0.0 and passes.
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.min ? row.min : "-") + " " + (row.max ? row.max : "-"));
    int cls = 0;
    std::string raised =
        RaisedMessage([&] { kzMsgFileClose(Open("v", row.lib, row.text, row.min, row.max)); }, &cls);
    if (row.ok) {
      EXPECT_EQ(raised, "(nothing raised)");
    } else {
      EXPECT_NE(raised.find("kzlib: Error 1007: in call to routine kzMsgFileOpen(): Message file "),
                std::string::npos);
      EXPECT_NE(raised.find("v.kmb failed its library name or version check."), std::string::npos);
      EXPECT_EQ(cls, kzErrClassFailed);
    }
  }
  // A failed check of a shared catalogue adds no reference.
  kzMsgFile* cat = Open("v");
  RaisedMessage([&] { Open("v", "other"); });
  EXPECT_EQ(kzMsgFileRefs(cat), 1);
}

TEST_F(KzMsg, NoVersionCheckWarnsOnce) {
  os::SetEnv("KZ_MSGNOVERSION", "1");
  ASSERT_EQ(Compile("v", kSmall), 0);
  ::testing::internal::CaptureStderr();
  // The minimum 7.0.0 is above the file's 6.0.0 and would normally raise error 1007. With the
  // variable set the same failure becomes one warning line, and the handle can be used.
  kzMsgFile* cat = Open("v", nullptr, nullptr, "7.0.0", nullptr);
  std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("kzlib: Warning: ", 0), 0u) << out;
  EXPECT_NE(out.find("v.kmb: Message file failed versioning check.\n"), std::string::npos);
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  EXPECT_STREQ(kzMsgFormat(cat, 12, "y"), "[W]twelve y");
}

TEST_F(KzMsg, MissingMessages) {
  ASSERT_EQ(Compile("m", kSmall), 0);
  kzMsgFile* cat = Open("m");
  int cls = 0;
  std::string raised = RaisedMessage([&] { kzMsgText(cat, 99, kzMsgCopyDup, nullptr); }, &cls);
  EXPECT_EQ(
      raised.rfind(
          "kzlib: Error 1021: in call to routine kzMsgText(): Message #99 is not in message file ",
          0),
      0u)
      << raised;
  EXPECT_EQ(cls, kzErrClassFailed);
  EXPECT_STREQ(kzMsgFormat(cat, 99), "*** internal message file error; message #99");
  char* s = kzMsgString(cat, 99);
  EXPECT_STREQ(s, "*** internal message file error; message #99");
  // The caller owns the string from kzMsgString, even when it is the replacement text, and
  // releases it with qStringFree.
  qStringFree(s);
  // A message missing from the runtime's own catalogue is fatal.
  raised = RaisedMessage([&] { kzMsgText(kzMsgLib(), 99999, kzMsgCopyDup, nullptr); });
  EXPECT_EQ(
      raised,
      "kzlib: Fatal: KZLIB Error 1021: Can't find message #99999 in message file kzlib.kmb!\n");
}

TEST_F(KzMsg, DebugModeAnswersMissingMessagesWithTheirText) {
  FRESH_PROCESS_OR_RETURN();  // the debug switch is read once
  os::SetEnv("KZ_MSGFILEDBG", "1");
  ASSERT_EQ(Compile("m", kSmall), 0);
  kzMsgFile* cat = Open("m");
  // In this mode the missing message does not raise: its error text is returned in place of the
  // message, as a copy that the caller frees.
  char* text = static_cast<char*>(kzMsgText(cat, 99, kzMsgCopyDup, nullptr));
  std::string expected = "KZLIB Error 1021: Can't find message #99 in message file " +
                         std::string(kzMsgFilePath(cat)) + "!\n";
  EXPECT_EQ(text, expected);
  qStringFree(text);
}

TEST_F(KzMsg, CacheKeepsTheEightyMostRecentTexts) {
  std::string source;
  for (int i = 1; i <= 81; ++i) {
    // Far apart on disk, so that message 1 cannot come from a stream buffer.
    if (i == 81) source += "#define PAD 150 /* \"[I]" + std::string(9000, 'p') + "\" */\n";
    // Numbers below 10 are padded so that each text has two digits, which lets the search below
    // name messages 1 and 2 exactly.
    source += "#define M" + std::to_string(i) + " " + std::to_string(i) + " /* \"[I]message " +
              (i < 10 ? "0" : "") + std::to_string(i) + "\" */\n";
  }
  source += "#define LONG 200 /* \"[I]" + std::string(196, 'l') + "\" */\n";
  ASSERT_EQ(Compile("c", source), 0);
  kzMsgFile* cat = Open("c");
  // Fills the cache in order, which leaves message 1 as the oldest entry and message 2 as the next
  // to go.
  for (int i = 1; i <= 80; ++i) kzMsgFormat(cat, i);
  // Change the texts of messages 1 and 2 on disk: cached ones keep the old text.
  std::string bytes = ReadFile(Kmb("c"));
  for (const char* old : {"message 01", "message 02"}) {
    size_t at = bytes.find(old);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 7, "MESSAGE");
  }
  {
    // Opening for both reading and writing does not truncate. The same number of bytes is written
    // back, so the offsets known to the open catalogue still lead to the right texts.
    std::fstream f(Kmb("c"), std::ios::in | std::ios::out | std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_STREQ(kzMsgFormat(cat, 2), "[I]message 02");   // a hit: now the most recent
  EXPECT_STREQ(kzMsgFormat(cat, 81), "[I]message 81");  // reuses the entry of message 1
  // This load needs an entry as well and takes that of message 3, the oldest one now. Message 2
  // was moved to the front by the hit above, so it still shows its old text on the next line.
  EXPECT_STREQ(kzMsgFormat(cat, 1), "[I]MESSAGE 01");   // read again from the file
  EXPECT_STREQ(kzMsgFormat(cat, 2), "[I]message 02");
  EXPECT_EQ(kzMsgFormat(cat, 200), "[I]" + std::string(196, 'l'));  // its own 201-byte buffer
  kzMsgFileClose(cat);
}

TEST_F(KzMsg, FormattingGrowsCutsAndFallsBack) {
  ASSERT_EQ(Compile("f", kSmall), 0);
  kzMsgFile* cat = Open("f");
  std::string big(1000, 'b');
  EXPECT_EQ(kzMsgFormat(cat, 12, big.c_str()), "[W]twelve " + big);
  char buf[8];
  // The result 1 says that the text was cut. An 8-byte buffer holds 7 characters and the NUL, so
  // "[W]twelve x" ends after "[W]twel"; with 32 bytes it fits and the result is 0.
  EXPECT_EQ(kzMsgGenerateBuf(cat, 12, buf, sizeof buf, "x"), 1);
  EXPECT_STREQ(buf, "[W]twel");
  char whole[32];
  EXPECT_EQ(kzMsgGenerateBuf(cat, 12, whole, sizeof whole, "x"), 0);
  EXPECT_STREQ(whole, "[W]twelve x");
  char* s = kzMsgString(cat, 3, 1, "two");
  EXPECT_STREQ(s, "[E]three two 1");
  qStringFree(s);
  kzMsgFileClose(cat);
  // A handle that is no longer open.
  int cls = 0;
  // The only reference was closed above, so the handle is stale. A query raises a precondition
  // error, while kzMsgFormat answers with the replacement text and raises nothing.
  EXPECT_EQ(RaisedMessage([&] { kzMsgGetFilename(cat); }, &cls),
            "kzlib: Error 1020: in call to routine kzMsgGetFilename(): "
            "The message file handle is not an open message file.");
  EXPECT_EQ(cls, kzErrClassPrecondition);
  EXPECT_STREQ(kzMsgFormat(cat, 12, "x"), "*** internal message file error; message #12");
}

TEST_F(KzMsg, TheClosedRuntimeCatalogueIsKnownByItsHandle) {
  kzMsgFile* lib = kzMsgLib();
  // Closes the catalogues whatever references are held, so lib goes stale without a close of its
  // own. Unlike the ordinary stale handle in the test before, the runtime's own one gives a fatal
  // error that names its file.
  kzMsgCloseAll();
  EXPECT_EQ(RaisedMessage([&] { kzMsgGetFilename(lib); }),
            "kzlib: Fatal: KZLIB Error 1020: Can't access message file kzlib.kmb!\n");
  EXPECT_NE(kzMsgLib(), nullptr);  // opened again on demand
}

TEST_F(KzMsg, OpeningFailures) {
  int cls = 0;
  EXPECT_EQ(RaisedMessage([&] { Open("nosuch"); }, &cls),
            "kzlib: Error 1003: in call to routine kzMsgFileOpen(): Message file " +
                Name("nosuch") + ".kmb was not found on the search path.");
  EXPECT_EQ(cls, kzErrClassFailed);
  EXPECT_EQ(RaisedMessage([] { kzMsgFileOpen(nullptr, nullptr, nullptr, nullptr, nullptr); }, &cls),
            "kzlib: Error 1001: in call to routine kzMsgFileOpen(): No message file name was given "
            "for a .kmb file.");
  EXPECT_EQ(cls, kzErrClassPrecondition);

  // "short" ends within the fixed 60 bytes and "magic" has a zero byte order mark. The other two
  // are whole up to their index at offset 60 (0x3c), since 4 + 12 + 4 + 40 bytes come before it.
  // "count" then claims 0x00030d41, or 200001, messages. "index" claims 2 entries, which take 24
  // bytes, but only 12 follow, and that has its own number, 1006.
  const struct {
    const char* name;
    std::string bytes;
    int number;
  } table[] = {
      {"short", std::string("\x01\x84\x03\x02\x01\x00", 6), 1005},
      {"magic", std::string("\x01\x84", 2) + std::string(60, '\0'), 1005},
      {"count",
       std::string("\x01\x84\x03\x02\x01\x00", 6) + std::string(12, '\xff') +
           std::string("\x3c\0\0\0", 4) + std::string(40, '\0') +
           std::string("\x41\x0d\x03\x00", 4),
       1005},
      {"index",
       std::string("\x01\x84\x03\x02\x01\x00", 6) + std::string(12, '\xff') +
           std::string("\x3c\0\0\0", 4) + std::string(40, '\0') + std::string("\x02\0\0\0", 4) +
           std::string(12, '\0'),
       1006},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    std::ofstream(Kmb(row.name), std::ios::binary) << row.bytes;
    std::string raised = RaisedMessage([&] { Open(row.name); });
    EXPECT_EQ(raised.rfind("kzlib: Error " + std::to_string(row.number) +
                               ": in call to routine kzMsgFileOpen(): ",
                           0),
              0u)
        << raised;
  }
}

TEST_F(KzMsg, BrokenRuntimeCatalogueIsFatal) {
  FRESH_PROCESS_OR_RETURN();  // "kzlib" not opened yet
  std::ofstream(dir_ + "/kzlib.kmb", std::ios::binary) << std::string("\x01\x84\x00\x00", 4);
  // FDIR puts the test directory on the search path, so the 4-byte kzlib.kmb written there is the
  // one found.
  os::SetEnv("FDIR", dir_.c_str());
  EXPECT_EQ(RaisedMessage([] { kzMsgLib(); }),
            "kzlib: Fatal: KZLIB Error 1005: Can't open message file kzlib.kmb!\n");
}

TEST_F(KzMsg, ApplicationMessages) {
  ::testing::internal::CaptureStderr();
  jxErrReport(1099, "a b");
  jxErrReportStreamLoc(1194, 0, "sheet.sch", "1000");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "lintara: Error 1099: `a b' is not a valid net or bus name.\n"
            "lintara: Error 1194: sheet.sch: Sheet number 1000 is 1000 or more.\n");
  EXPECT_STREQ(jxMsgBuild(9), "SIGNAL");
  EXPECT_STREQ(kzMsgGetFilename(get_msg_file()), "lintara");

  // A catalogue that cannot be opened is said, never fatal.
  ::testing::internal::CaptureStderr();
  // Each of the three calls below tries to open the catalogue again, hence three identical lines:
  // the open itself, the report, which prints nothing else, and the build, which falls back to the
  // replacement text.
  EXPECT_EQ(jxOpenMsgFile("nosuch"), nullptr);
  jxErrReport(1099, "x");
  EXPECT_STREQ(jxMsgBuild(9), "*** internal message file error; message #9");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Unable to open message file nosuch\nUnable to open message file nosuch\n"
            "Unable to open message file nosuch\n");
  // Also puts the application's catalogue back, because the name "nosuch" would otherwise stay in
  // force for later tests in this process.
  EXPECT_NE(jxOpenMsgFile("lintara"), nullptr);
}

TEST(KzMsgVersion, ParsesAndMakesVersionLines) {
  int a, b, c;
  // The result is 1 only for a full three-part version. "1.2" gives 0 but still delivers its
  // parts, with -1 for the missing one, while a part that is not a number, as in "1.x", sets all
  // three to -1. Both a whole definition line and the bare version text are accepted.
  EXPECT_EQ(kzMsgParseVersion("#define X_M_VERSION 0 /* \"1.22.3\" */", &a, &b, &c), 1);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 22, 3}));
  EXPECT_EQ(kzMsgParseVersion("1.2", &a, &b, &c), 0);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 2, -1}));
  EXPECT_EQ(kzMsgParseVersion("1.x", &a, &b, &c), 0);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{-1, -1, -1}));
  EXPECT_STREQ(kzMsgMakeVersionLine("KZ", 5, 0, 1), "#define KZ_M_VERSION 0 /* \"5.0.1\" */");
  // A line whose quote is not closed holds its version to the end; setting a
  // version replaces that same text, so the line reads back as set.
  const char* open = "#define X_M_VERSION 0 /* \"5.0.0";
  EXPECT_EQ(kzMsgParseVersion(open, &a, &b, &c), 1);
  // The new version is longer than the old one, 8 characters against 5, so the line has to grow.
  // No closing quote or comment end is added.
  EXPECT_STREQ(kzMsgSetVersionLine(open, 1, 22, 333), "#define X_M_VERSION 0 /* \"1.22.333");
  EXPECT_EQ(kzMsgParseVersion(kzMsgSetVersionLine(open, 1, 22, 333), &a, &b, &c), 1);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 22, 333}));
}
