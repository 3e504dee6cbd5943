/*
 * Passes numbered messages to qErrReport and counts them, so that a load can close with
 * ReportSummary giving the total. A quiet counter returns before both steps, so its count stays
 * zero.
 */
#include "dbload/load_diagnostics.h"

#include "model/core/err_report.h"

namespace Qrl::Pellan {

namespace {
constexpr int kSummaryMessage = 12000;
}  // namespace

void ErrorCounter::Report(int number) {
  if (quiet_) return;
  qErrReport(number);
  ++count_;
}

void ErrorCounter::Report(int number, const std::string& text) {
  if (quiet_) return;
  qErrReport(number, text.c_str());
  ++count_;
}

void ErrorCounter::Report(int number, const std::string& text1, const std::string& text2) {
  if (quiet_) return;
  qErrReport(number, text1.c_str(), text2.c_str());
  ++count_;
}

void ErrorCounter::ReportSummary() {
  if (quiet_ || count_ <= 0) return;
  qErrReport(kSummaryMessage, count_);
}

}  // namespace Qrl::Pellan
