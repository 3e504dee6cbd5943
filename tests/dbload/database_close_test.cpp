// The host's database job (store the sample project, load every sheet back)
// closes the design database whole: no SQLite connection stays open after
// ygClosePELLAN, so SQLite's -wal and -shm files are gone when it ends, and
// the next job opens the file again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sheetfiles/checker/sample_fixture.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"

class DatabaseClose : public sheet_test::SampleProject {};

TEST_F(DatabaseClose, TheDatabaseJobLeavesNoSqliteSideFilesBehind) {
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
