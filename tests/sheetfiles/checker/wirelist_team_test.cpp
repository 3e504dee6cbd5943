// A check and another member's check of one sheet: the wirelist's lock is
// waited for (as rewrites of one file wait for each other), up to the
// rewrite wait, and then its holder is named.
#include <unistd.h>

#include <string>

#include "os/os.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/project_fixture.h"
#include "storage/library/fileid.h"
#include "support/child_process.h"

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
