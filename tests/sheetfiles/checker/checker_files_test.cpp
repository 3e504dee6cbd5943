// The checker over a project's files: the sheet's own symbol loaded from its
// library, its pin-order file beside it, the wirelist written into the
// library's wirelist folder, and sheets named alike but for letter case,
// whose wirelists would be one file, refused.
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/project_fixture.h"
#include "support/child_process.h"
#include "support/dir_listing.h"

namespace {

class CheckerFiles : public load_test::Project {};

TEST_F(CheckerFiles, ARunReadsTheSymbolAndItsPinOrderAndWritesTheWirelist) {
  Write(P("prim/sch/top.1"), "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\nN 4\nJ 0 0 1\nJ 10 0 1\nS 1 2\n"
                             "L 5 2 10 0 1 0 1 0 CLK\nE\n");
  Write(P("prim/sym/top.1"), "V 53\nY 1\nD 0 0 100 100\nZ 10\ni 0\n"
                             "P 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 A\n"
                             "P 2 0 20 10 20 0 2 0\nL 2 20 8 0 1 0 1 0 CLK\n"
                             "P 3 0 30 10 30 0 2 0\nL 2 30 8 0 1 0 1 0 Q\nE\n");
  Write(P("prim/sym/top.pin"), "q clk\n+ a\n");
  int status = 0;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(sheet, nullptr) << status;
  model_test::Utils().SetMode("XTRAERRS", 1);
  testing::internal::CaptureStdout();
  const int result = q_check_schematic(sheet);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 1) << printed;
  const std::string wirelist = sheet_test::Slurp(P("prim/wir/top.1"));
  EXPECT_EQ(wirelist.rfind("| Wirelist version 5.4.\n", 0), 0u) << wirelist;
  // The unreached pins come in the file's order (the labels' would be A, Q).
  const size_t q = wirelist.find("| WARNING: Pin Q of symbol PRIM:top");
  const size_t a = wirelist.find("| WARNING: Pin A of symbol PRIM:top");
  EXPECT_NE(q, std::string::npos) << wirelist;
  EXPECT_LT(q, a) << wirelist;
  EXPECT_EQ(wirelist.find("Pin CLK"), std::string::npos) << wirelist;
  EXPECT_EQ(wirelist.substr(wirelist.size() - 3), "EW\n") << wirelist;

  // Lines continued at 80 columns go through the file's stream.
  model_test::Utils().SetMode("WIR_CONT_CHAR", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_check_schematic(sheet), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sheet_test::Slurp(P("prim/wir/top.1")), wirelist);
  q_free_block(sheet);
}

}  // namespace

namespace {

using test_support::DirNames;

TEST_F(CheckerFiles, AWirelistThatCannotBeWrittenKeepsTheOldOneAndFailsTheRun) {
  std::string records;  // sheet attributes, each a line of the wirelist
  for (int i = 1; i <= 300; ++i) records += "U 10 10 10 0 1 0 NOTE" + std::to_string(i) + "=a sheet note of some length\n";
  Write(P("prim/sch/top.1"), "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\n" + records + "E\n");
  int status = 0;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(sheet, nullptr) << status;
  struct Case {
    const char* what;
    const char* old;  // the wirelist before the run, null for none
    bool syncFails;   // the disk takes the writes but fails to flush them
    const char* why;  // the system's reason the message gives
  } cases[] = {{"a full disk, an old wirelist", "the old wirelist\n", false, "File too large"},
               {"a full disk, no wirelist yet", nullptr, false, "File too large"},
               {"a failing flush to the disk", "the old wirelist\n", true, "Input/output error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(P("prim/wir/top.1"));
    if (c.old != nullptr) Write(P("prim/wir/top.1"), c.old);
    testing::internal::CaptureStdout();
    const int code = child_process::WithFileSizeLimit(c.syncFails ? RLIM_INFINITY : 4096, [sheet, &c] {
      if (c.syncFails) {
        os::SetSync([](int) {
          errno = EIO;
          return -1;
        });
      }
      const int result = q_check_schematic(sheet);
      return result + 2 * qjcWirelistWritten() + 4 * qjcAborted();
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 4) << printed;  // result 0, nothing written, the run aborted
    EXPECT_NE(printed.find("The wirelist of PRIM:top.1 could not be written: " + std::string(c.why) +
                           "; the check was stopped."),
              std::string::npos)
        << printed;
    if (c.old != nullptr) {
      EXPECT_EQ(sheet_test::Slurp(P("prim/wir/top.1")), c.old);
      EXPECT_EQ(DirNames(P("prim/wir")), (std::vector<std::string>{"lock", "top.1"}));
    } else {
      EXPECT_EQ(DirNames(P("prim/wir")), (std::vector<std::string>{"lock"}));
    }
    EXPECT_TRUE(test_support::LockFileNames(P("prim/wir/lock")).empty());
  }
  // A program that holds the wirelist (flock) past the wait: the message
  // names it as the system writes paths, and the run says why it failed.
  Write(P("prim/wir/top.1"), "held\n");
  const pid_t holder = child_process::StartHolder([this] {
    const int fd = ::open(P("prim/wir/top.1").c_str(), O_RDONLY);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
  });
  ASSERT_GT(holder, 0);
  os::SetRewriteWait(50);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_check_schematic(sheet), 0);
  const std::string busy = testing::internal::GetCapturedStdout();
  os::SetRewriteWait(-1);
  child_process::Kill(holder);
  const std::string shown = os::ShownPath(E("prim/wir/top.1"));
  EXPECT_NE(busy.find(shown + " is being rewritten by another process, which did not finish within 50 ms"),
            std::string::npos)
      << busy;
  EXPECT_NE(busy.find("The wirelist of PRIM:top.1 cannot be opened: another process is rewriting " + shown + "."),
            std::string::npos)
      << busy;
  EXPECT_EQ(busy.find('\\'), std::string::npos) << busy;
  EXPECT_EQ(sheet_test::Slurp(P("prim/wir/top.1")), "held\n");
  // With room the run writes it whole.
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_check_schematic(sheet), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(qjcWirelistWritten(), 1);
  EXPECT_EQ(sheet_test::Slurp(P("prim/wir/top.1")).substr(sheet_test::Slurp(P("prim/wir/top.1")).size() - 3), "EW\n");
  q_free_block(sheet);
}

}  // namespace

namespace {

// Two sheets whose names differ only in letter case: the library names both
// alike, so their backups and wirelists would be one file. Each is refused
// with why: its check writes no wirelist and its save changes nothing, until
// it is alone again.
TEST_F(CheckerFiles, SheetsNamedAlikeButForLetterCaseAreNeitherCheckedNorSaved) {
  const std::string lower = "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\nU 10 10 10 0 1 0 NOTE=lower\nE\n";
  const std::string upper = "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\nU 10 10 10 0 1 0 NOTE=upper\nE\n";
  Write(P("prim/sch/top.1"), lower);
  Write(P("prim/sch/TOP.1"), upper);
  const std::string why = "another sheet of this library differs from it only in letter case";
  for (const char* name : {"top", "TOP"}) {
    SCOPED_TRACE(name);
    int status = 0;
    block* sheet = qjBlockLoad(KIND_SCHEMATIC, "PRIM", name, 1, Q_LOAD_EXISTING, &status);
    ASSERT_NE(sheet, nullptr) << status;
    testing::internal::CaptureStdout();
    EXPECT_EQ(q_check_schematic(sheet), 0);
    EXPECT_EQ(qjcWirelistWritten(), 0);
    EXPECT_EQ(std::string(qjcWirelistFailure()), why);
    EXPECT_EQ(q_write_data(sheet), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("The wirelist of PRIM:" + std::string(name) + ".1 cannot be opened: " + why + "."),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(os::ShownPath(E("prim/sch/" + std::string(name) + ".1")) + " was not saved: " + why + "."),
              std::string::npos)
        << printed;
    q_free_block(sheet);
  }
  EXPECT_EQ(DirNames(P("prim/wir")), std::vector<std::string>{});
  EXPECT_EQ(DirNames(P("prim/sch/bac")), std::vector<std::string>{});
  EXPECT_EQ(sheet_test::Slurp(P("prim/sch/top.1")), lower);
  EXPECT_EQ(sheet_test::Slurp(P("prim/sch/TOP.1")), upper);

  std::filesystem::remove(P("prim/sch/TOP.1"));
  int status = 0;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(sheet, nullptr) << status;
  testing::internal::CaptureStdout();
  q_check_schematic(sheet);
  EXPECT_EQ(qjcWirelistWritten(), 1);
  EXPECT_EQ(q_write_data(sheet), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sheet_test::Slurp(P("prim/sch/bac/top.1")), lower);
  q_free_block(sheet);
}

}  // namespace
