// The example host's main job on a copy of the sample project: every sheet of
// its libraries loads, takes its occurrence file, checks without errors and
// gets its wirelist.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "runtime/zvfdir.h"
#include "sheetfiles/sheet_fixture.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"

namespace {

namespace fs = std::filesystem;

class SampleProject : public sheet_test::Sheets {
 protected:
  void SetUp() override {
    Sheets::SetUp();
    std::string pattern = fs::temp_directory_path() / "lintara_sampleXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    fs::copy(LINTARA_TEST_DATA "/../../examples/sample", temp_ + "/sample", fs::copy_options::recursive);
    ::unsetenv("FDIR");
    ::unsetenv("OZMASCII");
    ::setenv("ZRB_HOME", LINTARA_TEST_DATA "/../../examples/install", 1);
    zvFdirReset();
  }
  void TearDown() override {
    for (const char* name : {"FDIR", "OZMASCII", "ZRB_HOME"}) ::unsetenv(name);
    zvFdirReset();
    std::error_code ec;
    fs::remove_all(temp_, ec);
    Sheets::TearDown();
  }
  std::string temp_;
};

TEST_F(SampleProject, EverySheetChecksCleanAndGetsItsWirelist) {
  const fs::path cwd = fs::current_path();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  lintara_host::CheckSummary summary;
  {
    const lintara_host::ProjectScope scope(temp_ + "/sample");
    ASSERT_EQ(scope.Status(), 0);
    summary = lintara_host::CheckAllSheets();
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(summary.sheets, 2) << printed;
  EXPECT_EQ(summary.unreadable, 0) << printed;
  EXPECT_EQ(summary.errors, 0) << printed;
  // Nor a warning: the pins of the rippers' own symbols need no name.
  EXPECT_EQ(summary.warnings, 0) << printed;
  EXPECT_EQ(summary.wirelists, 2) << printed;
  ASSERT_EQ(summary.lines.size(), 2u);
  EXPECT_EQ(summary.lines[0].rfind("MAIN:half.1: 0 errors", 0), 0u) << summary.lines[0];
  EXPECT_NE(summary.lines[1].find("occurrence attributes applied"), std::string::npos) << summary.lines[1];
  for (const char* sheet : {"half.1", "top.1"}) {
    const std::string wirelist = sheet_test::Slurp(temp_ + "/sample/libs/main/wir/" + sheet);
    EXPECT_EQ(wirelist.rfind("| Wirelist version 5.4.\n", 0), 0u) << wirelist;
    EXPECT_EQ(wirelist.substr(wirelist.size() - 3), "EW\n") << wirelist;
  }
}

}  // namespace
