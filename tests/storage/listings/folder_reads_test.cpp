// The example host's road (load with the lock probes, occurrence file, check,
// wirelist with its lock) over a project reads each folder a fixed number of
// times, however many sheets the folder holds: every probe for a file that
// may be missing is a look-up in the folder's index.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/os.h"
#include "os/os_folder_index.h"
#include "sheetfiles/checker/sample_fixture.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"

namespace {

namespace fs = std::filesystem;

// A copy of the sample project.
class HostRoad : public sheet_test::SampleProject {};

// Folder reads of one check of every sheet, from no index at all.
uint64_t FolderReadsOfTheRoad(const std::string& project, int* sheets) {
  testing::internal::CaptureStdout();
  os::internal::ResetFolderIndex();
  const uint64_t before = os::DirectoryReads();
  lintara_host::CheckSummary summary;
  {
    const lintara_host::ProjectScope scope(project);
    EXPECT_EQ(scope.Status(), 0);
    summary = lintara_host::CheckAllSheets();
  }
  testing::internal::GetCapturedStdout();
  *sheets = summary.wirelists;
  EXPECT_TRUE(summary.problems.empty()) << summary.problems.front();
  return os::DirectoryReads() - before;
}

TEST_F(HostRoad, ReadsEachFolderAFixedNumberOfTimes) {
  const std::string project = temp_ + "/sample";
  const std::string sch = project + "/libs/main/sch/";
  const auto copies = [&](int from, int to) {
    for (int i = from; i < to; ++i) fs::copy_file(sch + "half.1", sch + "copy" + std::to_string(i) + ".1");
  };
  copies(0, 2);
  int few = 0, many = 0;
  const uint64_t reads = FolderReadsOfTheRoad(project, &few);
  copies(2, 16);
  // Not more (the first run makes the lock folders, which the second finds).
  EXPECT_LE(FolderReadsOfTheRoad(project, &many), reads);
  EXPECT_EQ(few, 4);
  EXPECT_EQ(many, 18);
}

}  // namespace
