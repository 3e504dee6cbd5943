// The design search path: list building from FDIR, the order of the tries,
// origin root and program directory, programs on PATH, enumeration.
#include "runtime/zvfdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzexit.h"
#include "runtime/kzstr.h"
#include "runtime/zvpath.h"
#include "support/engine_path.h"
#include "support/fresh_process.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory made current; FDIR entries are written relative to it
// ("a;;b" stands for the original's "D:\a;;D:\b").
class SearchPathTest : public ::testing::Test {
 protected:
  // Starts each test with an empty directory, no FDIR and no remembered list. The reset matters
  // because the list outlives a test within one process.
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    char tmpl[] = "/tmp/zvfdirXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::current_path(dir_);
    root_ = test_support::EnginePath(dir_) + "\\";
    os::UnsetEnv("FDIR");
    zvFdirReset();
  }
  // Leaves the directory before deleting it. The error_code forms keep a failed clean-up from
  // throwing out of the fixture.
  void TearDown() override {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::remove_all(dir_, ec);
  }
  // Creates the missing parents and then a one-byte file. A bare name has an empty parent path,
  // for which "." is used instead.
  static void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
    std::ofstream(path) << "x";
  }
  // The buffer starts as "untouched", so a test can tell an output that was left alone from one
  // that was written.
  std::string Find(const char* name, int* status, int kind = 3) {
    char out[ZV_PATH_MAX] = "untouched";
    *status = zvFdirFindKind(name, kind, out);
    return out;
  }
  // Lists the directories in the order they would be tried; the callback answers 1 to keep the
  // walk going.
  static std::vector<std::string> Roots() {
    std::vector<std::string> seen;
    zvFdirForEachRoot(
        [](void* d, const char* dir) {
          static_cast<std::vector<std::string>*>(d)->push_back(dir);
          return 1;
        },
        &seen);
    return seen;
  }

  // The same directory in two spellings: dir_ as the system writes it, root_ with backslashes and
  // a trailing one, so an expected result is root_ plus a relative name.
  std::string dir_, root_;
};

}  // namespace

TEST_F(SearchPathTest, ListFromFdirAndVersionedFirst) {
  fs::create_directories("a");
  fs::create_directories("b/latest");
  os::SetEnv("FDIR", "a;;b");
  // The empty piece of "a;;b" vanishes, and each directory follows its own versioned one. The list
  // holds "a\latest\" although that directory does not exist: existence is no condition for being
  // listed.
  EXPECT_EQ(Roots(), (std::vector<std::string>{"latest\\", ".", "a\\latest\\", "a", "b\\latest\\", "b"}));
  Touch("b/f.ini");
  Touch("b/latest/f.ini");
  int status = -1;
  // Both copies exist under b, and the versioned one is tried first.
  EXPECT_EQ(Find("f.ini", &status), root_ + "b\\latest\\f.ini");
  EXPECT_EQ(status, 0);
  // zvFdirFind alone does the same walk over the FDIR directories.
  char out[ZV_PATH_MAX];
  EXPECT_EQ(zvFdirFind("f.ini", 3, out), 0);
  EXPECT_EQ(out, root_ + "b\\latest\\f.ini");
  EXPECT_EQ(zvFdirFind("none.ini", 3, out), 4);
  // A subdirectory of the name is kept below each directory.
  Touch("a/sub/g.ini");
  EXPECT_EQ(Find("sub\\g.ini", &status), root_ + "a\\sub\\g.ini");
  // Kind 2 accepts the directory and kind 3 wants a file, so the same name is found once and
  // missed once. A miss copies the name as it was given and answers 4.
  EXPECT_EQ(Find("sub", &status, 2), root_ + "a\\sub");
  EXPECT_EQ(Find("sub", &status, 3), "sub");
  EXPECT_EQ(status, 4);
}

// Adds the file at places that are tried earlier and earlier, so each new copy hides the one
// before: first fd, then the current directory, then its versioned directory.
TEST_F(SearchPathTest, CurrentDirectoryBeforeFdirAndItsVersionBeforeBoth) {
  fs::create_directories("fd");
  os::SetEnv("FDIR", "fd");
  Touch("fd/n.ini");
  int status = -1;
  EXPECT_EQ(Find("n.ini", &status), root_ + "fd\\n.ini");
  Touch("n.ini");
  EXPECT_EQ(Find("n.ini", &status), root_ + "n.ini");
  Touch("latest/n.ini");
  EXPECT_EQ(Find("n.ini", &status), root_ + "latest\\n.ini");
  Touch("sub/latest/m.ini");
  Touch("sub/m.ini");
  // With a subdirectory in the name, the versioned directory goes between it and the file:
  // "sub\latest\m.ini".
  EXPECT_EQ(Find("sub\\m.ini", &status), root_ + "sub\\latest\\m.ini");
}

TEST_F(SearchPathTest, AbsoluteOrDriveNamesAreNotSearched) {
  fs::create_directories("fd/x");
  // Bait: joining "\x\f.ini" to fd would find this file. The relative lookup further down shows
  // that it can be reached.
  Touch("fd/x/f.ini");
  os::SetEnv("FDIR", "fd");
  int status = -1;
  // Adapted from the original's D:\x\f.ini: a rooted name and a drive name.
  EXPECT_EQ(Find("\\x\\f.ini", &status), "\\x\\f.ini");
  EXPECT_EQ(status, 4);
  EXPECT_EQ(Find("D:\\x\\f.ini", &status), "D:\\x\\f.ini");
  EXPECT_EQ(status, 4);
  EXPECT_EQ(Find("x\\f.ini", &status), root_ + "fd\\x\\f.ini");
  EXPECT_EQ(status, 0);
  // A name that cannot be split leaves the output alone.
  const std::string longer(300, 'n');
  EXPECT_EQ(Find(longer.c_str(), &status), "untouched");
  // Status 7 means the name could not be taken apart. Unlike a miss with status 4, it writes
  // nothing to the output.
  EXPECT_EQ(status, 7);
  char out[ZV_PATH_MAX] = "untouched";
  EXPECT_EQ(zvFdirFind(longer.c_str(), 3, out), 7);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(SearchPathTest, OverLongPiecesAreSkippedNotCut) {
  fs::create_directories("good");
  Touch("good/f.ini");
  // A piece past 254 characters (whose first 254 would name "good\\...").
  std::string longpiece = "good\\" + std::string(260, 'x');
  // The first piece has 265 characters and is dropped whole. The run of semicolons adds only empty
  // pieces, which must neither appear in the list nor keep "good" from being reached.
  os::SetEnv("FDIR", (longpiece + ";" + std::string(40, ';') + "good").c_str());
  std::vector<std::string> roots = Roots();
  EXPECT_EQ(roots, (std::vector<std::string>{"latest\\", ".", "good\\latest\\", "good"}));
  int status = -1;
  EXPECT_EQ(Find("f.ini", &status), root_ + "good\\f.ini");
  EXPECT_EQ(status, 0);
}

TEST_F(SearchPathTest, EmptyVersionMeansNoVersionedTries) {
  fs::create_directories("fd/latest");
  Touch("fd/latest/v.ini");
  Touch("latest/v.ini");
  os::SetEnv("FDIR", "fd");
  zvFdirSetVersionDir("");
  EXPECT_EQ(Roots(), (std::vector<std::string>{".", "fd"}));
  int status = -1;
  // Both copies lie in versioned directories, so without a version neither is found.
  EXPECT_EQ(Find("v.ini", &status), "v.ini");
  EXPECT_EQ(status, 4);
  zvFdirSetVersionDir(std::string(100, 'v').c_str());  // kept to 80 characters
  EXPECT_EQ(Roots()[0], std::string(80, 'v') + "\\");
  // The new version counts from the next search on, with no reset of the list in between.
  zvFdirSetVersionDir("latest");
  EXPECT_EQ(Find("v.ini", &status), root_ + "latest\\v.ini");
}

TEST_F(SearchPathTest, ListIsKeptUntilReset) {
  os::SetEnv("FDIR", "later");
  int status = -1;
  // This first search builds the list and notes that "later" does not exist.
  Find("f.ini", &status);
  EXPECT_EQ(status, 4);
  Touch("later/f.ini");  // the directory was found missing: it stays so
  Find("f.ini", &status);
  EXPECT_EQ(status, 4);
  os::SetEnv("FDIR", "other");  // not seen either
  EXPECT_EQ(Roots().back(), "later");
  zvFdirReset();
  // FDIR is set after the reset and still takes effect, so the list is built by the next search
  // and not by zvFdirReset.
  os::SetEnv("FDIR", "later");
  EXPECT_EQ(Find("f.ini", &status), root_ + "later\\f.ini");
  // Without FDIR only the other tries remain.
  os::UnsetEnv("FDIR");
  zvFdirReset();
  EXPECT_EQ(Roots(), (std::vector<std::string>{"latest\\", "."}));
}

TEST_F(SearchPathTest, WalksStopWhenTheCallbackAnswersZero) {
  os::SetEnv("FDIR", "a;b;c");
  // This callback has no data argument, and a lambda without captures can reach only static
  // storage. The vector is cleared because it would keep its content if the test ran twice.
  static std::vector<std::string> plain;
  plain.clear();
  EXPECT_EQ(zvFdirForEach([](const char* d) {
              plain.push_back(d);
              return 1;
            }),
            1);
  EXPECT_EQ(plain, (std::vector<std::string>{"a", "b", "c"}));
  int count = 0;
  // The callback answers 0 at the second directory, so c is not visited and the walk itself
  // answers 0.
  EXPECT_EQ(zvFdirForEachUser([](void* n, const char*) { return ++*static_cast<int*>(n) < 2 ? 1 : 0; },
                              &count),
            0);
  EXPECT_EQ(count, 2);
  count = 0;
  EXPECT_EQ(zvFdirForEachRoot([](void* n, const char*) { return ++*static_cast<int*>(n) < 3 ? 1 : 0; },
                              &count),
            0);
  EXPECT_EQ(count, 3);
}

TEST_F(SearchPathTest, OriginRootAndProgramDirectory) {
  Touch("origin/data/o.ini");
  Touch("prog/bin/tool");
  Touch("prog/bin/share/p.ini");
  int status = -1;
  EXPECT_EQ(zvGetOriginRoot(), nullptr);
  EXPECT_EQ(zvSetOriginRoot((root_ + "origin").c_str()), 0);
  EXPECT_EQ(Find("data\\o.ini", &status), root_ + "origin\\data\\o.ini");
  // A root of 255 characters is refused with 7, and the earlier root stays in force.
  EXPECT_EQ(zvSetOriginRoot(std::string(255, 'r').c_str()), 7);
  EXPECT_EQ(zvGetOriginRoot(), root_ + "origin");
  // Null removes the root, and with it the extra place to search.
  EXPECT_EQ(zvSetOriginRoot(nullptr), 0);
  EXPECT_EQ(zvGetOriginRoot(), nullptr);
  EXPECT_EQ(Find("data\\o.ini", &status), "data\\o.ini");

  char out[ZV_PATH_MAX];
  EXPECT_EQ(zvFdirFindInProgramDir("share", "p", "ini", 3, out), 4);
  EXPECT_EQ(Find("share\\p.ini", &status), "share\\p.ini");
  EXPECT_EQ(status, 4);
  // Here 1 means success and 0 failure, the reverse of zvSetOriginRoot.
  EXPECT_EQ(zvSetProgramDir("prog\\bin\\missing"), 0);
  EXPECT_EQ(zvGetProgramDir(), nullptr);
  EXPECT_EQ(zvSetProgramDir("prog\\bin\\tool"), 1);
  // The program's own name is cut off and the trailing backslash kept.
  EXPECT_EQ(zvGetProgramDir(), root_ + "prog\\bin\\");
  EXPECT_EQ(zvFdirFindInProgramDir("share", "p", "ini", 3, out), 0);
  EXPECT_EQ(out, root_ + "prog\\bin\\share\\p.ini");
  EXPECT_EQ(Find("share\\p.ini", &status), root_ + "prog\\bin\\share\\p.ini");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(zvFdirFindInProgramDir("share", "q", "ini", 3, out), 4);
}

TEST_F(SearchPathTest, ProgramsOnThePath) {
  Touch("bin1/other");
  Touch("bin2/tool");
  Touch("bin2/tool.sh");
  char out[ZV_PATH_MAX];
  os::UnsetEnv("PATH");
  // Without PATH the answer is 7, apart from the 4 for a program that no directory holds.
  EXPECT_EQ(zvFindOnPath("tool", out), 7);
  // The double colon leaves an empty element, which must not end the search before bin2.
  os::SetEnv("PATH", (dir_ + "/bin1::" + dir_ + "/bin2").c_str());
  EXPECT_EQ(zvFindOnPath("tool", out), 0);
  EXPECT_EQ(out, root_ + "bin2\\tool");
  EXPECT_EQ(zvFindOnPath("tool.sh", out), 0);
  EXPECT_EQ(zvFindOnPath("nothing", out), 4);
  // A bare program name is looked for on the path.
  EXPECT_EQ(zvSetProgramDir("tool"), 1);
  EXPECT_EQ(zvGetProgramDir(), root_ + "bin2\\");
  // bin2 does hold the tool, but the 300-character entry ahead of it makes the call fail with 1.
  os::SetEnv("PATH", (std::string(300, 'p') + ":" + dir_ + "/bin2").c_str());
  EXPECT_EQ(zvFindOnPath("tool", out), 1);  // a directory that cannot be composed
}

TEST_F(SearchPathTest, EnumeratesFilesOfThePlainDirectories) {
  Touch("a/one.ini");
  Touch("a/two.txt");
  Touch("a/latest/hidden.ini");  // versioned directories are not enumerated
  Touch("b/three.INI");
  os::SetEnv("FDIR", "a;b;missing");
  std::vector<std::string> all;
  // The first argument steers the walk: -1 starts afresh and 1 continues. The caller owns each
  // returned string and frees it, whereas results of the Static forms below are not freed.
  for (char* p = zvFdirFileNext(-1, 3); p != nullptr; p = zvFdirFileNext(1, 3)) {
    all.push_back(p);
    qStringFree(p);
  }
  EXPECT_EQ(all, (std::vector<std::string>{root_ + "a\\one.ini", root_ + "a\\two.txt",
                                           root_ + "b\\three.INI"}));
  // Matching (case ignored), from a fresh start; a reset empties the queue.
  std::vector<std::string> ini;
  for (const char* p = zvFdirFileMatchStatic("*.ini", -1, 3); p != nullptr;
       p = zvFdirFileMatchStatic("*.ini", 1, 3))
    ini.push_back(p);
  EXPECT_EQ(ini, (std::vector<std::string>{root_ + "a\\one.ini", root_ + "b\\three.INI"}));
  // Kind 2 enumerates directories, so "latest" itself shows up here although its content does not.
  EXPECT_EQ(zvFdirFileNextStatic(-1, 2), root_ + "a\\latest");
  // 0 drops what is still queued, so continuing with 1 finds nothing.
  EXPECT_EQ(zvFdirFileNext(0, 2), nullptr);
  EXPECT_EQ(zvFdirFileNext(1, 2), nullptr);
  char* first = zvFdirFileMatch("t*", -1, 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, root_ + "a\\two.txt");
  qStringFree(first);
  // "t*" also matches three.INI, which is still queued; this empties the queue for whatever runs
  // next.
  zvFdirFileNext(0, 3);
}

TEST_F(SearchPathTest, SearchesAgainAfterTheExitCleanUps) {
  // The exit clean-ups and the memory debugging setting concern the whole process, so the test
  // wants one of its own.
  FRESH_PROCESS_OR_RETURN();
  // Clean-ups are recorded under memory debugging; a search after they ran
  // parses FDIR afresh instead of finding nothing.
  os::SetEnv("KZ_MEMDBG", "1");
  Touch("lib/f.ini");
  os::SetEnv("FDIR", "lib");
  int status = -1;
  EXPECT_EQ(Find("f.ini", &status), root_ + "lib\\f.ini");
  kzRunExitHandlers();
  EXPECT_EQ(Find("f.ini", &status), root_ + "lib\\f.ini");
  EXPECT_EQ(status, 0);
}
