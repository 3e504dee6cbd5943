// The parser's console from scripted input: its commands, the repeat
// command, timed parses and leaving at the end of the input.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "storage/console_run.h"
#include "deflang_fixture.h"
#include "storage/deflang/bnf_console.h"

namespace deflang_test {
namespace {

class BnfConsole : public Deflang {
 protected:
  void TearDown() override {
    bnfStatisticsV = 0;
    bnfTraceV = 0;
    Deflang::TearDown();
  }
  ConsoleRun Run(const std::string& input) {
    return ConsoleRun(input, [this] { EXPECT_EQ(bnfConsole(t_), 0); });
  }
};

TEST_F(BnfConsole, KeywordCommandsAndSymbolTable) {
  const ConsoleRun run = Run("\nh\nkwid config\nhash\nkwid config\nkwid nothing\nunhash\nunhash\n"
                             "k nothing\nw nothing\nbogus\nd\nx\nh\n");
  EXPECT_EQ(run.out.rfind("Interactive mode. Type \"h\" for command list.\n\nCmd: \nCmd: ", 0), 0u);
  EXPECT_TRUE(run.Has("\nBNFP Commands:\n  p    <filnam>         : parse file\n"));
  EXPECT_TRUE(run.Has("  x or q                : exit BNFP\n"));
  EXPECT_EQ(run.Count("Keyword not found.\n"), 4);  // kwid without table, kwid, k and w
  EXPECT_TRUE(run.Has("Keyword symbol table built.\n"));
  EXPECT_TRUE(run.Has("Keyword id: "));
  EXPECT_TRUE(run.Has("Keyword symbol table destroyed.\n\nCmd: No keyword symbol table.\n"));
  EXPECT_TRUE(run.Has("Command not recognized. Try again.\n"));
  EXPECT_EQ(bnfTraceV, 1);
  EXPECT_EQ(run.unread, 2);  // the h after x
}

TEST_F(BnfConsole, GrammarGoesToTheTextHook) {
  const ConsoleRun run = Run("k config\nw object\n");
  EXPECT_FALSE(Texts().empty());
  EXPECT_EQ(run.Count("Keyword not found.\n"), 0);
  EXPECT_EQ(run.unread, 0);  // the end of input leaves
}

TEST_F(BnfConsole, ParsesFilesTimedAndRepeatsTheLastCommand) {
  const std::string good = Write("good.def", "(config (object top))\n");
  const ConsoleRun run = Run("s\nr\np " + good + "\np " + dir_ + "/missing.def\nparse\nq\n");
  EXPECT_TRUE(run.Has("\nbnfStatisticsV set to: 1\n"));
  EXPECT_TRUE(run.Has("\nbnfStatisticsV set to: 0\n"));  // r repeated s
  EXPECT_TRUE(run.Has("Parsing file: " + good + " ...\n0 errors.\nElapsed time: "));
  EXPECT_TRUE(run.Has("\ncan't open file: " + dir_ + "/missing.def"));
  EXPECT_EQ(run.unread, 2);  // parse without a file ends the console
  ASSERT_NE(Root(), nullptr);
  EXPECT_EQ(t_->stream, nullptr);  // the timed parse closes what it opened
}

TEST_F(BnfConsole, WritesTheTreeAndTheObjectTable) {
  ASSERT_EQ(Parse("(config (object top))\n"), 0);
  const std::string out = dir_ + "/tree.txt";
  const ConsoleRun run = Run("o " + out + "\no " + dir_ + "/no/dir/t\nobj " + dir_ + "/no/dir/o\n");
  EXPECT_TRUE(run.Has("\ncan't open file: " + dir_ + "/no/dir/t\n"));
  EXPECT_TRUE(run.Has("\ncan't open file: " + dir_ + "/no/dir/o"));
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("(config"), std::string::npos);
}

}  // namespace
}  // namespace deflang_test
