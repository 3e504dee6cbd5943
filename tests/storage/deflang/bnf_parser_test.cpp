// The definition-language parser: tokens, trees of valid files, recovery and
// diagnostics of damaged ones, limits, and one parse at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "storage/deflang/bnf_internal.h"
#include "storage/deflang/deflang_fixture.h"

namespace deflang_test {
namespace {

// Drives the parser from single tokens up to whole files and checks trees, error counts and
// reports. Most tests write text through Parse, which fills the table t_; the tree is then reached
// from Root(), while the hooks collect reports in Diagnostics() and printed text in Texts(). Those
// lists grow until a test clears them, so a test that looks at front() or at a whole list clears
// first. Limits such as stack depth and line size, and switches such as bnfVerboseV, outlast a
// parse, so the tests set them back. This path holds the input files.
const std::string kData = std::string(LINTARA_TEST_DATA) + "/deflang/";

TEST(BnfTokens, AtomClasses) {
  // A '-', '.' or ';' may stand inside a name, but "abc-" and "abc;" are invalid because they end
  // in one. A leading & turns digits into a name: "12" is an integer and "&12" an identifier.
  struct Case {
    const char* atom;
    int cls;
  } cases[] = {
      {"12", KW_INTTOK},    {"-3", KW_INTTOK},    {"1-2", KW_INTTOK},   {"+", KW_INTTOK},
      {"1.5", KW_REALTOK},  {".", KW_REALTOK},    {"abc_1", KW_IDENT},  {"a-b", KW_IDENT},
      {"file.c", KW_IDENT}, {"_x", KW_IDENT},     {"abc-", KW_INVALID}, {"12$", KW_INVALID},
      {"abc;", KW_INVALID}, {"abc;d", KW_IDENT},  {"a..", KW_REALTOK},  {"\xC3\xA9", KW_INVALID},
      {"&12", KW_IDENT},    {"&1.5", KW_INVALID}, {"&a.b", KW_IDENT},   {"&..", KW_IDENT},
  };
  for (const Case& c : cases) {
    // The & is not part of the range handed over; AtomClass learns of it through the flag alone.
    const bool amp = c.atom[0] == '&';
    const char* begin = c.atom + (amp ? 1 : 0);
    EXPECT_EQ(bnf::AtomClass(begin, begin + std::strlen(begin), amp), c.cls) << c.atom;
  }
}

TEST(BnfTokens, LeadingNumbers) {
  // Reading stops at the first character that doesn't fit, so "1-2" gives 1, and no digits at all
  // give 0. Numbers too large for 32 bits stop at the nearest limit instead of wrapping round.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"1-2", 1},
               {"+7", 7},
               {"-", 0},
               {"", 0},
               {"--3", 0},
               {"007", 7},
               {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN},
               {"-2147483648", INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(bnf::LeadingInt(c.text), c.value) << c.text;
  // -1.25 has an exact binary form, so comparing with EXPECT_EQ is sound.
  EXPECT_EQ(bnf::LeadingReal("-1.25x"), -1.25);
  EXPECT_EQ(bnf::LeadingReal("."), 0.0);
}

using BnfParser = Deflang;

TEST_F(BnfParser, ParsesTheMasterDefinitionIntoItsTree) {
  ASSERT_EQ(bnfParseNamedFile(t_, (kData + "master.mdb").c_str()), 0);
  EXPECT_EQ(bnfParseStatus(), BNF_OK);
  EXPECT_TRUE(Diagnostics().empty());

  int keyword = -1;
  bnfObject* root = bnfRoot(t_, &keyword);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(keyword, BNFK_masterDatabase);
  const char* text = nullptr;
  bnfObject* name = bnfFirstIdent(t_, root, &text);
  EXPECT_STREQ(text, "Quorlan");
  int32_t version = 0;
  // The name is followed by two strings and then the integer. Two steps of bnfNextSibling reach
  // the second string, and bnfNextInteger goes on from there.
  EXPECT_NE(
      bnfNextInteger(
          t_, bnfNextSibling(t_, bnfNextSibling(t_, name, nullptr, nullptr), nullptr, nullptr),
          &version),
      nullptr);
  EXPECT_EQ(version, 520);

  // A literal matches whatever its case; it keeps the keyword as its value.
  bnfObject* db = Child(Child(root, BNFK_databaseTable), BNFK_databaseDef);
  int literal = -1;
  EXPECT_EQ(bnfChildLiteral(t_, Child(db, BNFK_lockMode), &literal), 0);
  EXPECT_EQ(literal, BNFK_ozmLockModeFILE);
  // A string keeps its line ends; a choice's alternative takes its place.
  EXPECT_EQ(bnfChildString(t_, Child(root, BNFK_comment), &text), 0);
  EXPECT_STREQ(text, "two\nlines");
  // Child gives the first classDef, and bnfNextSame moves on to the second.
  bnfObject* sym = bnfNextSame(t_, Child(Child(root, BNFK_classTable), BNFK_classDef), nullptr);
  EXPECT_EQ(KeywordOf(bnfFirstChild(t_, Child(sym, BNFK_classLabel), nullptr, nullptr)),
            BNFK_stringRef);
  EXPECT_EQ(bnfParent(t_, db), Child(root, BNFK_databaseTable));
  EXPECT_EQ(bnfGrandParent(t_, db), root);
}

TEST_F(BnfParser, ListsOfLinesParseAsFilesDo) {
  // The objectName form runs over two lines and a comment follows it, so line ends and comments
  // must be handled alike in a list and in a file.
  const std::vector<std::string> lines = {
      "(objectList work \"1.0\"", "  (object a (objectName \"x\"", "\"y\")) ; comment", ")"};
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  ASSERT_EQ(Parse(text), 0);
  bnfObjTable* other = bnfNewObjTable(&bnfGrammar);
  kzDlistList* list = Lines(lines);
  EXPECT_EQ(bnfParseLines(other, list), 0);
  // The trees live in two different tables, so they are compared by content and not by address.
  EXPECT_TRUE(bnfTreeEqual(t_, Root(), other, bnfRoot(other, nullptr)));
  FreeLines(list);
  bnfFreeObjTable(other);
}

TEST_F(BnfParser, TwoTopLevelFormsBothParsedTheFirstIsTheRoot) {
  ASSERT_EQ(Parse("(viewList (view \"a\"))\n(config (property P \"v\"))\n"), 0);
  EXPECT_EQ(KeywordOf(Root()), BNFK_viewList);
  // The second form is not linked to the root as a sibling; it stays in the table and is found by
  // a search for its keyword.
  EXPECT_EQ(Root()->Nlink, nullptr);
  int status = -1;
  EXPECT_NE(bnfFindNext(t_, BNFK_config, nullptr, &status), nullptr);
  EXPECT_EQ(status, BNF_FOUND);
}

TEST_F(BnfParser, HundredThousandSiblingsParseWithoutDeepening) {
  std::string text = "(objectList big \"1\"\n";
  for (int i = 0; i < 100000; ++i) text += " (object o" + std::to_string(i) + ")\n";
  text += ")\n";
  // Switched on for this parse so that the stack depth and page count below are recorded.
  bnfStatisticsV = 1;
  ASSERT_EQ(Parse(text), 0);
  bnfStatisticsV = 0;
  // The list with its name and version makes three objects, and each of the 100000 entries adds a
  // form and a name: 200003 in all.
  EXPECT_EQ(bnfCountObjects(t_), 1 + 2 + 2 * 100000);
  EXPECT_LT(bnfGetStatistics()->maxStack, 64);  // one group's alternatives, not the siblings
  // Division rounded up: (200003 + 4092) / 4093 gives 49 pages, with 4093 objects counted to a
  // page.
  EXPECT_EQ(bnfGetStatistics()->pages, (bnfCountObjects(t_) + 4092) / 4093);
  // The last object is the root's last child and knows its parent.
  bnfObject* last = nullptr;
  // Walks the whole sibling chain, so a break anywhere in it would end the loop at an earlier name
  // than o99999.
  for (bnfObject* o = Child(Root(), BNFK_object); o; o = bnfNextSame(t_, o, nullptr)) last = o;
  const char* name = nullptr;
  bnfFirstIdent(t_, last, &name);
  EXPECT_STREQ(name, "o99999");
  EXPECT_EQ(bnfParent(t_, last), Root());
}

TEST_F(BnfParser, NestingBeyondTheStackLimitFailsCleanly) {
  auto nested = [](int levels) {
    std::string s = "(objectList deep \"1\"\n";
    for (int i = 0; i < levels; ++i) s += "(object o\n";
    // Runs one time more than the loop above, for the closing parenthesis of objectList itself.
    for (int i = 0; i <= levels; ++i) s += ")\n";
    return s;
  };
  ASSERT_EQ(Parse(nested(20000)), 0);  // far deeper than any C stack would take
  // objectList, its name and its string, and two objects for each of the 20000 levels: 40003.
  EXPECT_EQ(bnfCountObjects(t_), 2 + 2 * 20000 + 1);

  // With a limit of 100, 200 levels can't fit. The overflow must come back as a status and a
  // message on standard output, which is why stdout is captured.
  bnfSetStackDepth(100);
  testing::internal::CaptureStdout();
  EXPECT_GT(Parse(nested(200)), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // Put back before the checks; later tests would otherwise run with a depth of 100.
  bnfSetStackDepth(65535);
  EXPECT_EQ(bnfParseStatus(), BNF_STACK_OVERFLOW);
  EXPECT_NE(out.find("\n BNF Parser Error: Internal stack overflow. (100)\n"), std::string::npos);
}

TEST_F(BnfParser, EmptyAndUnfinishedFiles) {
  EXPECT_EQ(Parse("; only a comment\n\n   \n"), 1);
  EXPECT_EQ(bnfParseStatus(), BNF_NO_TOKEN);

  // Only the comment is closed, so the file ends inside masterDatabase. The form can't be
  // completed, and the last report names the goal with an empty token.
  EXPECT_GT(Parse("(masterDatabase Q \"a\" \"b\" 1\n  (comment \"x\")\n"), 0);
  EXPECT_EQ(bnfParseStatus(), BNF_NOT_A_GOAL);
  EXPECT_EQ(Reported().back(), "Expecting: \"masterDatabase\" (Token=\"\").");
  EXPECT_NE(std::find(Reported().begin(), Reported().end(), "Unexpected end of file."),
            Reported().end());

  // A dangling "(" at the end is an error, not silently dropped.
  EXPECT_GT(Parse("(viewList)\n("), 0);
  // Clears the earlier reports, so that front() below belongs to the next parse.
  Diagnostics().clear();
  EXPECT_GT(Parse("(masterDatabase Q \"a"), 0);
  EXPECT_EQ(Reported().front(), "Unmatched quotes.");
}

TEST_F(BnfParser, DiagnosticsOfDamagedForms) {
  struct Case {
    const char* text;
    int errors;
    // May be shorter than the error count: in the last case four errors are counted but three
    // reports are made, because the early end of the form counts twice.
    std::vector<std::string> reports;  // errors and warnings in order
  } cases[] = {
      // A required item missing; the form's rest is skipped.
      {"(masterDatabase Q \"a\" \"b\" 1\n (storageManagerTable (storageManagerDef S SM_NONE\n"
       "  (versionDepth abc))))\n",
       3,
       {"Expecting: \"integertoken\" (Token=\"abc\").", "Unrecognized form \"abc\".",
        "Unexpected token \"abc\" within construct \"versionDepth\"."}},
      // A form closed too early.
      {"(config (object o (objectMode)))\n",
       2,
       {"Expecting: \"ozmModeNONE\" (Token=\")\").", "Unexpected end of form \")\"."}},
      // A foreign form inside a form: the enclosing form ends at it (counted
      // twice), and its own ")" is left over at the top.
      {"(config (property P \"v\" (bogus)))\n",
       4,
       {"Unrecognized form \"bogus\".", "Expecting end of form \")\" (Token=\"bogus\").",
        "Expecting: \"masterDatabase\" (Token=\")\")."}},
  };
  for (const Case& c : cases) {
    Diagnostics().clear();
    EXPECT_EQ(Parse(c.text), c.errors) << c.text;
    EXPECT_EQ(Reported(), c.reports) << c.text;
  }
  // The list was cleared before each case, so what is left belongs to the last one, the foreign
  // form inside property.
  EXPECT_EQ(Reported("Note"), std::vector<std::string>{"Skipping rest of form: \"property\"\n"});
  EXPECT_EQ(Diagnostics().front().line, 1);  // errors carry their line, notes -1
  EXPECT_EQ(Diagnostics()[2].line, -1);
}

TEST_F(BnfParser, ErrorLinesAndSemicolons) {
  // A semicolon starts a comment at the start of a word, but within quotes it is part of the
  // string.
  EXPECT_EQ(Parse("(config\n ; (property x)\n (property P \"v;w\") ; trailing\n)\n"), 0);
  Diagnostics().clear();
  EXPECT_GT(Parse("(config\n\n (property abc;))\n"), 0);
  ASSERT_FALSE(Diagnostics().empty());
  EXPECT_EQ(Diagnostics().front().text, "Expecting: \"identifier\" (Token=\"abc;\").");
  EXPECT_EQ(Diagnostics().front().line, 3);
}

TEST_F(BnfParser, TooManyErrorsSilenceTheRestButNotTheNextParse) {
  std::string text = "(config\n";
  for (int i = 0; i < 40; ++i) text += " (property 1)\n";
  text += ")\n";
  // One bad property costs three errors, as the last parse shows, so forty would go far past the
  // limit. Counting stops at 26: 25 are reported, then the closing message comes instead.
  EXPECT_EQ(Parse(text), 26);
  EXPECT_EQ(Diagnostics().back().text, "Too many errors.");
  EXPECT_EQ(Diagnostics().back().line, -1);
  EXPECT_EQ(Reported().size(), 25u);
  Diagnostics().clear();
  // The count starts again with each parse, so these three errors are all reported.
  EXPECT_EQ(Parse("(config (property 1))\n"), 3);
  EXPECT_EQ(Reported().size(), 3u);
}

TEST_F(BnfParser, LongTokensGrowLongLinesAreRejected) {
  // Long enough that a token buffer of small fixed size could not hold the name or the string.
  const std::string big(5000, 'x');
  ASSERT_EQ(Parse("(config (property " + big + "\n \"" + big + "\"))\n"), 0);
  const char* name = nullptr;
  const char* value = nullptr;
  bnfNextString(t_, bnfFirstIdent(t_, Child(Root(), BNFK_property), &name), &value);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::strlen(name), 5000u);
  EXPECT_EQ(std::strlen(value), 5000u);

  ASSERT_EQ(bnfSetLineSize(t_, 40), 0);
  EXPECT_EQ(bnfGetLineSize(), 40);
  Diagnostics().clear();
  EXPECT_GT(Parse("(config (property P \"a very long value on one line\"))\n"), 0);
  EXPECT_EQ(Reported().front(), "Input buffer length exceeded.");
  // A string may run over lines, but not past the line size.
  Diagnostics().clear();
  // This string holds 22 characters with its two line ends, within the limit of 40. The next one
  // holds 44 and is refused, although none of its lines is longer than 40.
  EXPECT_EQ(Parse("(config (property P \"0123456789\n0123456789\n\"))\n"), 0);
  EXPECT_GT(Parse("(config (property P \"0123456789\n0123456789\n0123456789\n0123456789\n\"))\n"),
            0);
  EXPECT_EQ(Reported().front(), "Input buffer length exceeded.");
  // Too small a size is refused with 1.
  EXPECT_EQ(bnfSetLineSize(t_, 3), 1);
  bnfSetLineSize(t_, 8192);
}

TEST_F(BnfParser, MissingFileAndCustomGrammars) {
  EXPECT_EQ(bnfParseNamedFile(t_, (dir_ + "/none.mdb").c_str()), 1);
  EXPECT_EQ(bnfParseStatus(), BNF_CANNOT_OPEN);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], "\nbnfp: Error: could not open input file \"" + dir_ + "/none.mdb\".\n");
  // A name of 300 characters is refused with the same result as a missing file.
  EXPECT_EQ(bnfParseNamedFile(t_, std::string(300, 'a').c_str()), 1);
  EXPECT_EQ(bnfNewObjTable(nullptr), nullptr);

  // Inactive keywords: an optional form is skipped whole, a required one is
  // kept with a warning.
  bnfKeyword keywords[BNFK_COUNT];
  // Works on a copy, so the built-in table keeps its active flags for the other tests.
  std::memcpy(keywords, bnfGrammar.keywords, sizeof keywords);
  keywords[BNFK_comment].active = 0;
  keywords[BNFK_config].active = 0;
  bnfGrammarDesc grammar = bnfGrammar;
  grammar.keywords = keywords;
  bnfObjTable* t = bnfNewObjTable(&grammar);
  Texts().clear();
  // The skipped comment contains x and y, which are not keywords. It must be passed over by its
  // parentheses, without being parsed, or errors would be counted.
  EXPECT_EQ(ParseIn(t, "(config (property P \"v\") (comment \"a\" (x (y))))\n"), 0);
  EXPECT_EQ(Texts(),
            std::vector<std::string>{"Warning: attempt to ignore a required form: config\n"});
  EXPECT_EQ(bnfCountObjects(t), 4);  // config, property, P, "v"
  // The table was made from a grammar that lives on this stack frame, so it is freed before the
  // function returns.
  bnfFreeObjTable(t);
}

// A hook that tries to start a parse and to free the running context.
bnfObjTable* g_running = nullptr;
// Gets three entries for each report, and 1 is the expected value of all of them: the nested parse
// is refused, the running table is not freed, and the other table still has no root.
std::vector<int> g_nested;

void NestingHook(bnfObjTable* t, const char* severity, int line, const char* format, const char* a1,
                 const char* a2) {
  // Records the report first, so the lists fill as they do with the normal hook.
  RecordReport(t, severity, line, format, a1, a2);
  bnfObjTable* other = bnfNewObjTable(&bnfGrammar);
  kzDlistList* lines = Lines({"(config)"});
  g_nested.push_back(bnfParseLines(other, lines));
  g_nested.push_back(bnfFreeObjTable(g_running));
  g_nested.push_back(bnfRoot(other, nullptr) == nullptr);
  FreeLines(lines);
  bnfFreeObjTable(other);
}

TEST_F(BnfParser, AParseStartedDuringAParseIsRefused) {
  g_running = t_;
  bnfSetReportHook(NestingHook);
  EXPECT_EQ(Parse("(config (property 1) (property P \"v\"))\n"), 3);
  ASSERT_FALSE(g_nested.empty());
  // Compares with a list of ones of the same length, as the number of reports doesn't matter here.
  EXPECT_EQ(g_nested, std::vector<int>(g_nested.size(), 1));
  EXPECT_EQ(bnfParseStatus(), BNF_OK);
  EXPECT_EQ(bnfParseRunning(), 0);
  // The running parse kept its own state and tree.
  EXPECT_EQ(bnfCountObjects(t_), 5);
}

TEST_F(BnfParser, ResetStartsAFreshTable) {
  ASSERT_EQ(Parse("(config (property P \"v\"))\n"), 0);
  // The table itself stays usable: the reset empties it and the next parse fills it again from the
  // start.
  ASSERT_EQ(bnfResetObjTable(t_), 0);
  EXPECT_EQ(Root(), nullptr);
  EXPECT_EQ(bnfCountObjects(t_), 0);
  ASSERT_EQ(Parse("(viewList)\n"), 0);
  EXPECT_EQ(KeywordOf(Root()), BNFK_viewList);
}

TEST_F(BnfParser, DefaultHooksPrintOnlyWhenVerbose) {
  // Passing null brings back the default hooks, which print instead of collecting.
  bnfSetReportHook(nullptr);
  bnfSetTextHook(nullptr);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Parse("(config (property 1))\n");
  bnfMessage(0, "quiet %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  bnfVerboseV = 1;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  Parse("(config\n (property 1))\n");
  // Messages go to standard output and reports to standard error, so both streams are captured and
  // checked apart.
  bnfMessage(0, "loud %d", 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "loud 2");
  bnfVerboseV = 0;
  const std::string file = dir_ + "/input.def";
  // The bad property stands on the second line, hence ":2:". A note has line -1 and is printed
  // without a number.
  EXPECT_NE(err.find(file + ":2: Error: Expecting: \"identifier\" (Token=\"1\").\n"),
            std::string::npos);
  EXPECT_NE(err.find(file + ": Note: Skipping rest of form: \"property\"\n"), std::string::npos);
}

}  // namespace
}  // namespace deflang_test
