// Load diagnostics: counted numbered messages with their summary, and the
// replaceable trace sink.
#include "dbload/load_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Qrl::Pellan::ErrorCounter;
using Qrl::Pellan::GetTraceSink;
using Qrl::Pellan::SetTraceSink;
using Qrl::Pellan::TraceSink;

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
  EXPECT_NE(summary.find('3'), std::string::npos) << summary;
}

TEST(ErrorCounter, QuietCounterReportsNothing) {
  ErrorCounter counter(true);
  testing::internal::CaptureStdout();
  counter.Report(12002);
  counter.Report(12004, "BUS1");
  counter.ReportSummary();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(counter.GetCount(), 0);
}

class Recording : public TraceSink {
 public:
  explicit Recording(std::vector<std::string>* seen, bool* destroyed) : seen_(seen), destroyed_(destroyed) {}
  ~Recording() override { *destroyed_ = true; }
  void Trace(const std::string& text) override { seen_->push_back(text); }

 private:
  std::vector<std::string>* seen_;
  bool* destroyed_;
};

TEST(TraceSink, InstalledSinkReceivesTracesAndIsOwnedByTheLibrary) {
  testing::internal::CaptureStdout();
  GetTraceSink().Trace("before opening pellan data");  // built-in: discarded
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  std::vector<std::string> first, second;
  bool firstGone = false, secondGone = false;
  SetTraceSink(new Recording(&first, &firstGone));
  GetTraceSink().Trace("qrl model loading begin");
  SetTraceSink(&GetTraceSink());  // the current sink again: kept
  EXPECT_FALSE(firstGone);
  SetTraceSink(new Recording(&second, &secondGone));
  EXPECT_TRUE(firstGone);  // replaced: destroyed by the library
  GetTraceSink().Trace("qrl model loading end");
  EXPECT_EQ(first, std::vector<std::string>{"qrl model loading begin"});
  EXPECT_EQ(second, std::vector<std::string>{"qrl model loading end"});
  SetTraceSink(nullptr);  // back to the built-in sink
  EXPECT_TRUE(secondGone);
  GetTraceSink().Trace("after");
  EXPECT_EQ(second.size(), 1u);
}

}  // namespace
