// What the database loaders tell about a load: numbered messages counted per
// load with one summary at its end, and progress texts sent to a process-wide
// trace sink (the built-in one discards them).
#pragma once

#include <string>

#include "runtime/export.h"

namespace Qrl::Pellan {

// Counts the numbered messages of one sheet or symbol load. A quiet counter
// reports and counts nothing.
class LINTARA_API ErrorCounter {
 public:
  ErrorCounter() noexcept = default;
  explicit ErrorCounter(bool quiet) noexcept : quiet_(quiet) {}

  // Reports the message through qErrReport with up to two texts and counts it.
  void Report(int number);
  void Report(int number, const std::string& text);
  void Report(int number, const std::string& text1, const std::string& text2);
  // Message 12000 with the count, when anything was counted.
  void ReportSummary();

  int GetCount() const noexcept { return count_; }
  bool IsQuiet() const noexcept { return quiet_; }

 private:
  int count_ = 0;
  bool quiet_ = false;
};

// Receiver of progress texts ("before opening pellan data", ...).
class LINTARA_API TraceSink {
 public:
  virtual ~TraceSink();
  virtual void Trace(const std::string& text) = 0;
};

// The current sink: never null (the built-in one when none is installed).
LINTARA_API TraceSink& GetTraceSink();
// Makes `sink` current and takes it over; the previous installed sink is
// destroyed. Null brings back the built-in sink.
LINTARA_API void SetTraceSink(TraceSink* sink);

}  // namespace Qrl::Pellan
