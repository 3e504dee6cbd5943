// Load diagnostics: counted numbered messages with their summary.
#include "dbload/load_diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Qrl::Pellan::ErrorCounter;

// Standard output is captured in three separate stretches, so the summary with nothing counted,
// the reports and the final summary are each judged alone, while the one counter carries its count
// across them.
TEST(ErrorCounter, CountsReportsAndSummarisesOnlyWhenSomethingWasReported) {
  ErrorCounter counter;
  testing::internal::CaptureStdout();
  counter.ReportSummary();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // nothing counted: no 12000

  testing::internal::CaptureStdout();
  counter.Report(12002);
  counter.Report(12004, "BUS1");
  counter.Report(12001, "$N7", "DATA");
  std::string reports = testing::internal::GetCapturedStdout();
  EXPECT_EQ(counter.GetCount(), 3);
  EXPECT_NE(reports.find("BUS1"), std::string::npos);
  EXPECT_NE(reports.find("$N7"), std::string::npos);

  testing::internal::CaptureStdout();
  counter.ReportSummary();
  std::string summary = testing::internal::GetCapturedStdout();
  // Three Report calls came before, so the digit 3 must appear; the rest of the wording is left
  // open.
  EXPECT_NE(summary.find('3'), std::string::npos) << summary;
}

TEST(ErrorCounter, QuietCounterReportsNothing) {
  ErrorCounter counter(true);
  testing::internal::CaptureStdout();
  counter.Report(12002);
  counter.Report(12004, "BUS1");
  counter.ReportSummary();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A quiet counter does not count either: two reports leave GetCount at 0, so it cannot tell a
  // caller that something was reported.
  EXPECT_EQ(counter.GetCount(), 0);
}

}  // namespace
