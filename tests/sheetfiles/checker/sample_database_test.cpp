// The example host's database job on a copy of the sample project: the
// sheets and symbols store into a new design database file and every sheet
// loads back from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheetfiles/checker/sample_fixture.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"

namespace {

using sheet_test::SampleProject;

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(SampleProject, TheDesignStoresIntoADatabaseAndLoadsBack) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  lintara_host::RoundTripSummary summary;
  {
    const lintara_host::ProjectScope scope(temp_ + "/sample");
    ASSERT_EQ(scope.Status(), 0);
    summary = lintara_host::StoreAndLoadBack(temp_ + "/design.db");
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(summary.failure, "") << printed;
  EXPECT_EQ(summary.symbols, 2);
  EXPECT_TRUE(summary.stored) << printed;
  EXPECT_NE(printed.find("\nNote: Writting (MAIN)_top block ...\nNote: Done."), std::string::npos) << printed;
  ASSERT_EQ(summary.sheets.size(), 2u);
  // Every sheet loads back with the nets of its file: names, pins and order.
  for (const lintara_host::SheetRoundTrip& s : summary.sheets) {
    SCOPED_TRACE(s.title);
    EXPECT_TRUE(s.loaded);
    EXPECT_FALSE(s.fileNets.empty());
    EXPECT_EQ(Lines(s.loadedNets), Lines(s.fileNets));
  }
  EXPECT_EQ(summary.sheets[0].title, "MAIN:half.1");
  EXPECT_EQ(summary.sheets[1].title, "MAIN:top.1");
  EXPECT_NE(Lines(summary.sheets[1].loadedNets).find("net D[0:3]: $1I11.A\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(RoundTripReport, SaysWhatWasStored) {
  lintara_host::RoundTripSummary summary;
  summary.symbols = 2;
  summary.sheets = {{"MAIN:half.1", {"n"}, {"n"}, true}, {"MAIN:top.1", {"m"}, {"m"}, true}};
  summary.stored = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(lintara_host::ReportRoundTrip(summary), 0);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("summary: 2 sheets and 2 symbols stored, 2 sheets loaded back"), std::string::npos) << printed;

  // A store that failed wrote nothing; the failure goes to the diagnostics.
  summary.stored = false;
  summary.failure = "disk I/O error";
  for (auto& s : summary.sheets) s.loaded = false;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(lintara_host::ReportRoundTrip(summary), 2);
  printed = testing::internal::GetCapturedStdout();
  const std::string diagnosed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("summary: not every sheet stored, 0 sheets loaded back"), std::string::npos) << printed;
  EXPECT_NE(diagnosed.find("lintara: failed: disk I/O error"), std::string::npos) << diagnosed;
  EXPECT_EQ(printed.find("disk I/O error"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("2 sheets and 2 symbols stored"), std::string::npos) << printed;
}

}  // namespace
