// A check and another member's check of one sheet: the wirelist's lock is
// waited for (as rewrites of one file wait for each other), up to the
// rewrite wait, and then its holder is named.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/project_fixture.h"
#include "storage/library/fileid.h"
#include "support/child_process.h"
#include "support/dir_listing.h"

namespace {

class WirelistTeam : public load_test::Project {
 protected:
  void TearDown() override {
    os::SetRewriteWait(-1);
    Project::TearDown();
  }
};

TEST_F(WirelistTeam, ACheckWaitsForTheWirelistAnotherMemberIsWriting) {
  Write(P("prim/sch/top.1"), "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\nE\n");
  int status = 0;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(sheet, nullptr) << status;
  // Bob's check holds the wirelist: for a while, then for good.
  for (const bool releases : {true, false}) {
    SCOPED_TRACE(releases ? "released within the wait" : "held past the wait");
    Write(P("prim/wir/top.1"), "the other member's wirelist\n");
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::fflush(nullptr);
    const pid_t bob = ::fork();
    if (bob == 0) {
      ::setenv("USERID", "bob", 1);
      int st = 0;
      ozmiObject* held = qjpFileAuxOpen(sheet->GetFileObject(), Q_FILE_WIRELIST, "top", 1, ozmModeREAD_WRITE, &st);
      const char told = held != nullptr ? 'y' : 'n';
      char c = 0;
      if (::write(ready[1], &told, 1) == 1 && held != nullptr && ::read(release[0], &c, 1) == 1)
        qjpFileClose(held, 0);
      for (;;) ::pause();
    }
    char told = 'n';
    ASSERT_EQ(::read(ready[0], &told, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(told, 'y');
    os::SetRewriteWait(releases ? 20000 : 300);
    // Bob lets it go 300 ms into the check.
    const pid_t letsGo = releases ? child_process::Start([release] {
      ::usleep(300000);
      return ::write(release[1], "r", 1) == 1 ? 0 : 1;
    })
                                  : -1;
    testing::internal::CaptureStdout();
    const int result = q_check_schematic(sheet);
    const std::string out = testing::internal::GetCapturedStdout();
    if (letsGo > 0) child_process::Wait(letsGo);
    child_process::Kill(bob);
    ::close(release[0]);
    ::close(release[1]);
    if (releases) {
      EXPECT_EQ(result, 1) << out;
      EXPECT_EQ(qjcWirelistWritten(), 1) << out;
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(qjcWirelistWritten(), 0);
      EXPECT_EQ(sheet_test::Slurp(P("prim/wir/top.1")), "the other member's wirelist\n");
      EXPECT_NE(std::string(qjcWirelistFailure()).find("it is locked by bob (process "), std::string::npos)
          << qjcWirelistFailure();
    }
  }
  q_free_block(sheet);
}

}  // namespace

namespace {

// The race of two members' checks of a sheet without a wirelist: Bob's
// check makes and writes it after Alice found none and before her open of a
// new one takes its lock (the first question for her process id after her
// look failed).
int g_aliceGo = -1, g_aliceDone = -1;
bool g_aliceLooked = false, g_bobRan = false;

std::FILE* AliceLooksForTheWirelist(const char* path, const char* mode) {
  std::FILE* stream = std::fopen(path, mode);
  const std::string name = path;
  const std::string wirelist = "/wir/top.1";
  if (stream == nullptr && !g_bobRan && mode[0] == 'r' && name.size() >= wirelist.size() &&
      name.compare(name.size() - wirelist.size(), wirelist.size(), wirelist) == 0)
    g_aliceLooked = true;
  return stream;
}

int AliceLetsBobCheckFirst() {
  if (g_aliceLooked && !g_bobRan) {
    g_bobRan = true;
    char done = 0;
    if (::write(g_aliceGo, "g", 1) != 1 || ::read(g_aliceDone, &done, 1) != 1) std::abort();
  }
  return static_cast<int>(::getpid());
}

TEST_F(WirelistTeam, AFailedCheckLeavesTheWirelistAnotherMemberMadeMeanwhile) {
  std::string records;  // a wirelist longer than Alice's disk takes
  for (int i = 1; i <= 300; ++i) records += "U 10 10 10 0 1 0 NOTE" + std::to_string(i) + "=a sheet note of some length\n";
  Write(P("prim/sch/top.1"), "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\n" + records + "E\n");
  int status = 0;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(sheet, nullptr) << status;
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t bob = child_process::Start([sheet, go, done] {
    char c = 0;
    if (::read(go[0], &c, 1) != 1) return 1;
    ::setenv("USERID", "bob", 1);
    testing::internal::CaptureStdout();
    const int result = q_check_schematic(sheet);
    testing::internal::GetCapturedStdout();
    return ::write(done[1], "d", 1) == 1 && result == 1 ? 0 : 2;
  });
  testing::internal::CaptureStdout();
  const int alice = child_process::WithFileSizeLimit(4096, [sheet, go, done] {
    g_aliceGo = go[1];
    g_aliceDone = done[0];
    os::SetStreamOpen(AliceLooksForTheWirelist);
    os::SetProcessHooks(AliceLetsBobCheckFirst, nullptr);
    const int result = q_check_schematic(sheet);
    return result + 2 * qjcWirelistWritten() + 4 * (g_bobRan ? 0 : 1);
  });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(child_process::Wait(bob), 0);
  for (const int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
  EXPECT_EQ(alice, 0) << printed;  // her check failed, nothing written, and Bob's ran in between
  const std::string wirelist = sheet_test::Slurp(P("prim/wir/top.1"));
  EXPECT_EQ(wirelist.rfind("| Wirelist version 5.4.\n", 0), 0u) << wirelist;
  EXPECT_NE(wirelist.find("NOTE300"), std::string::npos);
  q_free_block(sheet);
}

}  // namespace

namespace {

TEST_F(WirelistTeam, ACheckFailsInTimeAndTakesNothingWhenAStoppedProcessKeepsTheLockFileLocked) {
  Write(P("prim/sch/top.1"), "V 53\nY 0\nD 0 0 1100 850\nZ 1\ni 0\nE\n");
  Write(P("prim/wir/top.1"), "the other member's wirelist\n");
  int status = 0;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(sheet, nullptr) << status;
  // Bob holds the wirelist, and is stopped while he rewrites its lock file.
  const std::string lockDir = P("prim/wir/lock");
  const pid_t bob = child_process::StartHolder(
      [sheet, lockDir] {
        ::setenv("USERID", "bob", 1);
        int st = 0;
        if (qjpFileAuxOpen(sheet->GetFileObject(), Q_FILE_WIRELIST, "top", 1, ozmModeREAD_WRITE, &st) == nullptr)
          return false;
        const std::vector<std::string> names = test_support::LockFileNames(lockDir);
        if (names.size() != 1) return false;
        const int fd = ::open((lockDir + "/" + names[0]).c_str(), O_RDWR);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
      },
      true);
  ASSERT_GT(bob, 0);
  const std::vector<std::string> locks = test_support::LockFileNames(lockDir);
  os::SetRewriteWait(100);
  for (int round = 0; round < 2; ++round) {  // the second meets the same stopped holder
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(q_check_schematic(sheet), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(took, std::chrono::seconds(3)) << out;
    EXPECT_EQ(qjcWirelistWritten(), 0);
    const std::string failure = qjcWirelistFailure();
    EXPECT_NE(failure.find("it is locked by a process that kept its lock file " +
                           os::ShownPath(E("prim/wir/lock/" + locks.at(0))) + " locked for more than 100 ms"),
              std::string::npos)
        << failure;
    EXPECT_EQ(sheet_test::Slurp(P("prim/wir/top.1")), "the other member's wirelist\n");
    EXPECT_EQ(test_support::LockFileNames(lockDir), locks);
  }
  // Once Bob is gone his lock is taken over, and the check writes.
  child_process::Kill(bob);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_check_schematic(sheet), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(qjcWirelistWritten(), 1) << out;
  q_free_block(sheet);
}

}  // namespace
