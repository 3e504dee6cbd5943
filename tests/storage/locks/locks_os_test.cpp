// The storage manager's small operating-system services.
#include "storage/locks/locks_os.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/zvpath.h"
#include "storage/locks/locks_os_internal.h"

namespace {

// Each row is read to the end of its stream, so the tokens and the answer that ends the stream are
// checked together. The brackets are delimiters that come back as tokens of their own, while
// blanks and line ends only separate.
TEST(ZvReadToken, SkipsThenReadsUpToADelimiter) {
  struct Case {
    const char* input;
    int length;
    std::vector<std::string> tokens;  // until the end of the stream
  };
  const Case cases[] = {
      {"  (class FILE)", 64, {"(", "class", "FILE", ")"}},
      {"\t\n", 64, {}},
      {"abcdefgh)x", 4, {"abc", ")", "x"}},  // the rest of a long token is dropped
      {"a\r\nb", 64, {"a", "b"}},            // CR LF reads as one line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string data = c.input;
    // The stream reads straight from the string's buffer, so data must outlive it.
    FILE* stream = fmemopen(data.data(), data.size(), "r");
    ASSERT_NE(stream, nullptr);
    std::vector<std::string> got;
    char buffer[64];
    // The length counts the terminator: with 4, "abcdefgh)x" gives "abc", drops "defgh" and goes
    // on at the bracket.
    while (zvReadToken(c.length, " \t\n", "() \n", stream, buffer) == 0) {
      got.push_back(buffer);
      // No row has more than four tokens; the bound turns a reader that never reports the end into
      // a failed comparison instead of a hang.
      if (got.size() > 10) break;
    }
    fclose(stream);
    EXPECT_EQ(got, c.tokens);
  }
  EXPECT_EQ(zvCharIndex('b', "abc"), 1);
  EXPECT_EQ(zvCharIndex('z', "abc"), -3);
  EXPECT_EQ(zvCharIndex('\0', "abc"), -3);
}

TEST(ZvKeywordMatch, AbbreviationsDownToTheMinimum) {
  // The 5 is the shortest accepted abbreviation and 58 the answer for a match; 0 means no match.
  const zvKeyword row = {"classDef", 5, 58};
  EXPECT_EQ(zvKeywordMatch(&row, "classDef"), 58);
  EXPECT_EQ(zvKeywordMatch(&row, "class"), 58);
  EXPECT_EQ(zvKeywordMatch(&row, "clas"), 0);       // too short
  EXPECT_EQ(zvKeywordMatch(&row, "classdef"), 0);   // case counts
  EXPECT_EQ(zvKeywordMatch(&row, "classDefs"), 0);  // longer than the keyword
  EXPECT_EQ(zvKeywordMatch(nullptr, "class"), 0);
}

TEST(ZvPathSplitLast, CutsTheLastPart) {
  struct Case {
    const char* path;
    const char* rest;
    const char* part;
    int status;
  };
  // A closing backslash does not count as an empty last part: "\lib\sch\" gives "sch" and leaves
  // "\lib\".
  const Case cases[] = {
      {"\\lib\\sch\\top.sch", "\\lib\\sch\\", "top.sch", 0},
      {"\\lib\\sch\\", "\\lib\\", "sch", 0},
      {"top.sch", "", "top.sch", 0},
      {"", "", "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char path[ZV_PATH_MAX];
    std::strcpy(path, c.path);
    // The junk shows that the part is cleared even when the path is empty and the answer is 4.
    char part[ZV_PATH_MAX] = "junk";
    EXPECT_EQ(zvPathSplitLast(path, part), c.status);
    EXPECT_STREQ(path, c.rest);
    EXPECT_STREQ(part, c.part);
  }
  // The path is cut in place, so it needs writable memory; a part too long for its buffer is
  // shortened and still answers 0.
  std::string longPath = "\\" + std::string(400, 'n');
  char part[ZV_PATH_MAX];
  EXPECT_EQ(zvPathSplitLast(longPath.data(), part), 0);
  EXPECT_EQ(std::string(part), std::string(ZV_PATH_MAX - 1, 'n'));
}

TEST(ZvRunAndWait, SplitsTheLineAsTheCommandLineRulesSay) {
  // Backslashes are special only before a quote: each pair gives one backslash, and an odd one
  // left over makes the quote plain text. Three backslashes and a quote thus give one backslash
  // and a quote.
  const struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      {"prog \"a b\" c\"d e\"f", {"prog", "a b", "cd ef"}},
      {"prog \"\" x", {"prog", "", "x"}},
      {"C:\\tools\\prog.exe a\\b\\", {"C:\\tools\\prog.exe", "a\\b\\"}},
      {"prog a\\\"b \"c\\\\\" d", {"prog", "a\"b", "c\\", "d"}},
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
      {"prog \"open", {"prog", "open"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ozmi::SplitCommandLine(c.line), c.words) << c.line;
  EXPECT_TRUE(ozmi::SplitCommandLine(nullptr).empty());
}

// The program runs to its end before the call answers, gets its words as
// they are (no command interpreter sees the line), and one that cannot be
// started answers 0.
TEST(ZvRunAndWait, RunsTheProgramToItsEndWithoutAnInterpreter) {
  std::string dir = (std::filesystem::temp_directory_path() / "runXXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string out = dir + "/out", escaped = dir + "/escaped";
  // The shell waits 0.2 seconds before it writes, so complete output right after the call proves
  // that the call waited. The word "sh" after the script becomes $0, and the words behind it are
  // what printf shows.
  const std::string line = "/bin/sh -c \"sleep 0.2; printf '%s|' \\\"$@\\\" > " + out +
                           "\" sh \"a b\" ;touch " + escaped + " $HOME";
  EXPECT_EQ(zvRunAndWait(line.c_str(), 1), 1);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // An interpreter would have run touch and replaced $HOME; here both arrive as plain words.
  EXPECT_EQ(text.str(), "a b|;touch|" + escaped + "|$HOME|");
  EXPECT_FALSE(std::filesystem::exists(escaped));
  // The exit status of a program that ran is not a failure to run it.
  EXPECT_EQ(zvRunAndWait("/bin/sh -c \"exit 3\"", 0), 1);
  EXPECT_EQ(zvRunAndWait("sh -c true", 0), 1);  // found on PATH
  EXPECT_EQ(zvRunAndWait((dir + "/no-such-program x").c_str(), 0), 0);
  EXPECT_EQ(zvRunAndWait("", 0), 0);
  EXPECT_EQ(zvRunAndWait(nullptr, 0), 0);
  std::filesystem::remove_all(dir);
}

TEST(ZvCopyText, CopiesIntoAGivenBuffer) {
  char buffer[16] = "junk";
  EXPECT_EQ(zvCopyText("text", buffer), 1);
  EXPECT_STREQ(buffer, "text");
  // A null source counts as empty text, and a null buffer is accepted too.
  EXPECT_EQ(zvCopyText(nullptr, buffer), 1);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(zvCopyText("text", nullptr), 1);
}

}  // namespace
