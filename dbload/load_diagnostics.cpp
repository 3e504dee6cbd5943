#include "dbload/load_diagnostics.h"

#include <memory>

#include "model/core/err_report.h"

namespace Qrl::Pellan {

namespace {
constexpr int kSummaryMessage = 12000;

class DiscardingSink final : public TraceSink {
 public:
  void Trace(const std::string&) override {}
};

DiscardingSink& BuiltInSink() {
  // Never destroyed: a sink may still be asked for during exit.
  static DiscardingSink* sink = new DiscardingSink;
  return *sink;
}

// The installed sink; released at exit by its owner, without throwing out.
struct InstalledSink {
  std::unique_ptr<TraceSink> sink;
  ~InstalledSink() {
    try {
      sink.reset();
    } catch (...) {
    }
  }
};

InstalledSink& Installed() {
  static InstalledSink installed;
  return installed;
}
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

TraceSink::~TraceSink() = default;

TraceSink& GetTraceSink() {
  TraceSink* sink = Installed().sink.get();
  return sink != nullptr ? *sink : BuiltInSink();
}

void SetTraceSink(TraceSink* sink) {
  if (sink == Installed().sink.get()) return;
  std::unique_ptr<TraceSink> previous = std::move(Installed().sink);
  Installed().sink.reset(sink);
  previous.reset();
}

}  // namespace Qrl::Pellan
