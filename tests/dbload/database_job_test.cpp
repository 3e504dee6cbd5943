// The host's database job (store the sample project, load every sheet back)
// as users' machines run it: it leaves no side file of SQLite's behind, a
// disk that fills up under it is a reported failure of the store, never a
// signal, and a load back that fails after the commit says the design was
// stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sheetfiles/checker/sample_fixture.h"
#include "support/child_process.h"
#include "support/db_peer.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"

class DatabaseJob : public sheet_test::SampleProject {};

TEST_F(DatabaseJob, LeavesNoSqliteSideFilesBehind) {
  const std::string path = temp_ + "/sample.db";
  const lintara_host::ProjectScope scope(temp_ + "/sample");
  ASSERT_EQ(scope.Status(), 0);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "made" : "stored again");
    const lintara_host::RoundTripSummary summary = lintara_host::StoreAndLoadBack(path);
    EXPECT_EQ(summary.failure, "");
    EXPECT_TRUE(summary.stored);
    EXPECT_FALSE(summary.sheets.empty());
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(path + side)) << side;
  }
}

// Another client takes the design between the store's commit and its load
// back, and keeps it past the lock time-out: the job tells the design was
// stored, and why its load back failed (naming the holder), with status 1.
TEST_F(DatabaseJob, ALoadBackThatFailsAfterTheCommitSaysTheDesignWasStored) {
  const std::string path = temp_ + "/sample.db";
  const lintara_host::ProjectScope scope(temp_ + "/sample");
  ASSERT_EQ(scope.Status(), 0);
  testing::internal::CaptureStdout();
  lintara_host::RoundTripSummary summary = lintara_host::StoreIntoDatabase(path);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(summary.stored) << summary.failure;
  test_support::DbPeer other({"serve", path});
  ASSERT_EQ(other.Ask("open"), "ok");
  ASSERT_EQ(other.Ask("lock snapshot"), "ok");
  ::setenv("QRL_PELLAN_STORE_RETRIES", "50", 1);
  lintara_host::LoadBackFromDatabase(path, summary);
  ::unsetenv("QRL_PELLAN_STORE_RETRIES");
  lintara_host::LoadFromFiles(summary);
  EXPECT_EQ(summary.failure, "");
  EXPECT_NE(summary.loadBackFailure.find("(process " + std::to_string(other.Pid()) + ")"), std::string::npos)
      << summary.loadBackFailure;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = lintara_host::ReportRoundTrip(summary);
  const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("lintara: the design was stored; loading it back failed: "), std::string::npos) << err;
  EXPECT_EQ(out.find("not every sheet stored"), std::string::npos) << out;
  EXPECT_NE(out.find(" stored, 0 sheets loaded back"), std::string::npos) << out;
}

// With 64 KB, 200 KB (room for the database, not for its lock file) or 1 MB
// left, the job ends with its report (stored, or the failure the store
// met) in a process that lives on.
TEST_F(DatabaseJob, AFullDiskIsAReportedFailureNeverASignal) {
  const std::string small = temp_ + "/small";
  std::filesystem::create_directory(small);
  for (const off_t left : {off_t(64) << 10, off_t(200) << 10, off_t(1) << 20}) {
    SCOPED_TRACE(std::to_string(left) + " bytes left");
    const int code = child_process::OnSmallDisk(small, 8 << 20, [&]() -> int {
      child_process::FillBut(small, left);
      const lintara_host::ProjectScope scope(temp_ + "/sample");
      if (scope.Status() != 0) return 1;
      const lintara_host::RoundTripSummary summary = lintara_host::StoreAndLoadBack(small + "/sample.db");
      std::fprintf(stderr, "stored %d, failure '%s', not stored '%s'\n", summary.stored, summary.failure.c_str(),
                   summary.notStored.c_str());
      return summary.stored || !summary.failure.empty() || !summary.notStored.empty() ? 0 : 2;
    });
    if (code == child_process::kCannot) GTEST_SKIP() << "no tmpfs of our own here (needs root and mount namespaces)";
    EXPECT_EQ(code, 0) << (code == child_process::kCrashed ? "the job died of a signal" : "");
  }
}
