/*
 * Checks, in child processes, the exit status and the complete stderr text of the ways a fatal
 * error ends the program.
 */
#include "runtime/kzfatal.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/kzerr.h"

namespace {
void HandlerA() { std::fputs("handler A\n", stderr); }
void HandlerB() { std::fputs("handler B\n", stderr); }
// Added last, it runs first; its nested call ends the process, so HandlerA prints nothing.
void HandlerAgain() { kzFatal(1); }
}  // namespace

TEST(KzFatalDeath, FatalRunsHandlersNewestFirstThenAborts) {
  // The null handler leaves no trace: B runs before A, then comes the closing message.
  EXPECT_EXIT(
      {
        kzFatalAddHandler(HandlerA);
        kzFatalAddHandler(HandlerB);
        kzFatalAddHandler(nullptr);
        kzFatal(0);
      },
      ::testing::ExitedWithCode(3), "^handler B\nhandler A\nAbnormal program termination\n$");
  // A handler that ends up in kzFatal again does not loop.
  EXPECT_EXIT(
      {
        kzFatalAddHandler(HandlerA);
        kzFatalAddHandler(HandlerAgain);
        kzFatal(0);
      },
      ::testing::ExitedWithCode(3), "^Abnormal program termination\n$");
}

TEST(KzFatalDeath, InternalErrorOfTheMemoryLayerEndsTheProcess) {
  // No exit is called here: reporting an internal error is enough to end the process.
  EXPECT_EXIT(kzErrReportDefaultText("kzMem", kzSevInternal, "Attempt to free unallocated space - 0"),
              ::testing::ExitedWithCode(3),
              "^\n\\*\\*\\* Fatal error encountered \\*\\*\\*\n"
              "kzMem: Internal Error: Attempt to free unallocated space - 0\n"
              "Abnormal program termination\n$");
}

TEST(KzFatalDeath, ExitNowAndAbortEndWithTheirStatus) {
  EXPECT_EXIT(kzExitNow(5), ::testing::ExitedWithCode(5), "^$");
  EXPECT_EXIT(kzAbortProcess(7), ::testing::ExitedWithCode(7), "^Abnormal program termination\n$");
}
