// The host's database job (store the sample project, load every sheet back)
// as users' machines run it: it closes the design database whole (no SQLite
// connection stays open after ygClosePELLAN, so SQLite's -wal and -shm files
// are gone when it ends), and a disk that fills up under it is a reported
// failure of the store, never a signal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sheetfiles/checker/sample_fixture.h"
#include "support/child_process.h"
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
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
  }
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
