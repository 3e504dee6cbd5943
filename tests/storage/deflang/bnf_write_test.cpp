// Writers of parsed trees: the text they write, and that it parses back to
// the same tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/deflang/deflang_fixture.h"

namespace deflang_test {
namespace {

// Checks the tree writers in two ways: the exact text they produce, and that parsing this text
// gives an equal tree. Most tests parse a text into t_, write it below dir_, read the file back
// and compare. One test writes to a list of lines instead of a file, and the last two cover deep
// nesting and writes that fail. bnfWriteTree switches the global bnfTraceV on, so the tests set it
// to 0 again after writing.
class BnfWrite : public Deflang {
 protected:
  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Parses the file into a new table and compares it with t_'s root.
  bool ReadsBackEqual(const std::string& path) {
    // A second table is needed because t_ still holds the tree to compare with. The comparison
    // runs only if the parse reported no errors, and the table is freed in either case.
    bnfObjTable* back = bnfNewObjTable(&bnfGrammar);
    const bool ok = bnfParseNamedFile(back, path.c_str()) == 0 &&
                    bnfTreeEqual(t_, Root(), back, bnfRoot(back, nullptr));
    bnfFreeObjTable(back);
    return ok;
  }
};

TEST_F(BnfWrite, TreeTextAndWrappedText) {
  ASSERT_EQ(Parse("(config (property P \"v\" \"w\") (object o (objectVersion 1-2)\n"
                  "(objectState ozmstateopen) (objectName \"a\")) (comment))\n"),
            0);
  const std::string path = dir_ + "/out.def";
  bnfTraceV = 0;
  ASSERT_EQ(bnfWriteTree(t_, path.c_str()), 0);
  // The trace flag was 0 just before, so this pins down that the writer itself turns it on.
  EXPECT_EQ(bnfTraceV, 1);
  // The output is normalised, not a copy of the input: "1-2" comes back as the single value 1, and
  // "ozmstateopen" in the keyword's own spelling.
  EXPECT_EQ(Read(path),
            "(config\n"
            " (property  P  \"v\"  \"w\")\n"
            " (object  o\n"
            "  (objectVersion  1)\n"
            "  (objectState  ozmStateOPEN)\n"
            "  (objectName  \"a\"))\n"
            " (comment))\n");
  EXPECT_TRUE(ReadsBackEqual(path));

  ASSERT_EQ(bnfWriteTreeWrapped(t_, path.c_str(), 100), 0);
  // No line comes near the width of 100, yet the strings after P start a new line and the closing
  // parenthesis of such a form stands at the start of the next. These breaks belong to the wrapped
  // layout and don't depend on the width.
  EXPECT_EQ(Read(path),
            "(config\n"
            " (property  P\n"
            "  \"v\"  \"w\"\n"
            ")\n"
            " (object  o\n"
            "  (objectVersion  1\n"
            ")\n"
            "  (objectState  ozmStateOPEN\n"
            ")\n"
            "  (objectName  \"a\"\n"
            "))\n"
            " (comment))\n");
  EXPECT_TRUE(ReadsBackEqual(path));
  bnfTraceV = 0;
}

TEST_F(BnfWrite, IdentifiersThatNeedAnAmpersandGetOne) {
  ASSERT_EQ(Parse("(config (property &12 \"a\") (property &;x) (property &&y) (property a-b))\n"),
            0);
  const std::string path = dir_ + "/out.def";
  ASSERT_EQ(bnfWriteTree(t_, path.c_str()), 0);
  bnfTraceV = 0;
  // A hyphen inside a name needs no ampersand, so a-b is written bare, while names beginning with
  // a digit, a semicolon or an ampersand carry one.
  EXPECT_EQ(
      Read(path),
      "(config\n (property  &12  \"a\")\n (property  &;x)\n (property  &&y)\n (property  a-b))\n");
  EXPECT_TRUE(ReadsBackEqual(path));
}

TEST_F(BnfWrite, LinesOfATreeParseBack) {
  ASSERT_EQ(bnfParseNamedFile(t_, (std::string(LINTARA_TEST_DATA) + "/deflang/master.mdb").c_str()),
            0);
  kzDlistList* lines = kzDlistNew();
  bnfObject* sym = Child(Child(Root(), BNFK_symbolTable), BNFK_symbolDef);
  ASSERT_EQ(bnfTreeToLines(t_, sym, 2, lines), 0);
  std::vector<std::string> got;
  // The list keeps the position of the walk itself, as kzDlistNext takes only the list; a nested
  // walk over the same list would disturb this one.
  for (void* l = kzDlistFirst(lines); l; l = kzDlistNext(lines))
    got.push_back(static_cast<char*>(l));
  // Each item gets a line of its own, indented by the 2 passed in, but the closing parenthesis
  // isn't indented.
  EXPECT_EQ(got, (std::vector<std::string>{"  (symbolDef", "  HOME", "  \"c:\\home\"", ")"}));
  FreeLines(lines);

  lines = kzDlistNew();
  ASSERT_EQ(bnfTreeToLines(t_, Root(), 0, lines), 0);
  bnfObjTable* back = bnfNewObjTable(&bnfGrammar);
  EXPECT_EQ(bnfParseLines(back, lines), 0);
  EXPECT_TRUE(bnfTreeEqual(t_, Root(), back, bnfRoot(back, nullptr)));
  // The whole tree against a mere part of its copy must differ, which shows that the comparison
  // doesn't simply accept everything.
  EXPECT_FALSE(bnfTreeEqual(t_, Root(), back, bnfFindNext(back, BNFK_classDef, nullptr, nullptr)));
  bnfFreeObjTable(back);
  FreeLines(lines);
  EXPECT_EQ(bnfTreeToLines(t_, nullptr, 0, lines), -1);
}

TEST_F(BnfWrite, DeepTreesAndUnwritableFiles) {
  std::string text = "(objectList deep \"1\"\n";
  for (int i = 0; i < 3000; ++i) text += "(object o\n";
  // The <= gives 3001 closing parentheses: 3000 for the objects and one for the objectList around
  // them.
  for (int i = 0; i <= 3000; ++i) text += ")\n";
  ASSERT_EQ(Parse(text), 0);
  const std::string path = dir_ + "/deep.def";
  ASSERT_EQ(bnfWriteTree(t_, path.c_str()), 0);
  bnfTraceV = 0;
  EXPECT_TRUE(ReadsBackEqual(path));

  // The message for a file that can't be opened is expected on standard output, so it is captured
  // there and not looked for in Texts().
  testing::internal::CaptureStdout();
  EXPECT_EQ(bnfWriteTree(t_, (dir_ + "/missing/out.def").c_str()), BNF_CANNOT_OPEN);
  bnfTraceV = 0;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\ncan't open file: " + dir_ + "/missing/out.def");
  EXPECT_EQ(bnfParseStatus(), BNF_CANNOT_OPEN);
}

// A write that fails half-way (a file system too small for the text, here
// a file size limit in a child process) answers 5 and keeps the old file.
TEST_F(BnfWrite, AFailedWriteKeepsTheOldFile) {
  // The 200 object lines alone take 2690 bytes (10 of 12, 90 of 13 and 100 of 14), well over the
  // limit of 1024 set in the child, so the write is bound to fail part-way.
  std::string text = "(objectList big \"1\"\n";
  for (int i = 0; i < 200; ++i) text += "(object o" + std::to_string(i) + ")\n";
  ASSERT_EQ(Parse(text + ")\n"), 0);
  const std::string path = dir_ + "/kept.def";
  const std::string old = "(objectList old \"1\")\n";
  std::ofstream(path, std::ios::binary) << old;
  for (int wrapped = 0; wrapped < 2; ++wrapped) {
    // Output still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write beyond the limit fails with an error instead of killing the
      // process. Both settings stay in the child, so the test program keeps its own limits.
      const rlimit limit{1024, 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const int result = wrapped ? bnfWriteTreeWrapped(t_, path.c_str(), 80)
                                 : bnfWriteTree(t_, path.c_str());
      // _exit skips the flushing of stdio buffers and the exit handlers inherited from the test
      // program, so output is flushed by hand.
      std::fflush(nullptr);
      ::_exit(result == BNF_CANNOT_OPEN && bnfParseStatus() == BNF_CANNOT_OPEN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Read(path), old);
    int files = 0;  // the file alone: no temporary file left beside it
    // rfind with position 0 matches only at the start of the name, so a leftover such as
    // "kept.def" plus a suffix would be counted too.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      files += e.path().filename().string().rfind("kept", 0) == 0;
    EXPECT_EQ(files, 1);
  }
}

}  // namespace
}  // namespace deflang_test
