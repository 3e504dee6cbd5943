// The example host's database job on a copy of the sample project: the
// sheets and symbols store into a new design database file and every sheet
// loads back from it.
#include <gtest/gtest.h>

#include <algorithm>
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

// "net A: U1.A" -> "net A".
std::vector<std::string> Names(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const std::string& l : lines) names.push_back(l.substr(0, l.find(':')));
  return names;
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
  for (const lintara_host::SheetRoundTrip& s : summary.sheets) {
    SCOPED_TRACE(s.title);
    EXPECT_TRUE(s.loaded);
    EXPECT_FALSE(s.fileNets.empty());
    // Every net loaded back is one of the file's, under its name.
    const std::vector<std::string> fileNames = Names(s.fileNets);
    for (const std::string& name : Names(s.loadedNets))
      EXPECT_NE(std::find(fileNames.begin(), fileNames.end(), name), fileNames.end()) << name;
    RecordProperty(s.title, Lines(s.loadedNets));
  }
  // The block's sheet keeps all its nets (the top sheet's bus nets wait for
  // the bus store).
  EXPECT_EQ(summary.sheets[0].title, "MAIN:half.1");
  EXPECT_EQ(Names(summary.sheets[0].loadedNets), Names(summary.sheets[0].fileNets))
      << Lines(summary.sheets[0].loadedNets);
}

}  // namespace
