// What the database loaders tell about a load: numbered messages counted per
// load, with one summary at its end. (Their progress texts go to the
// process-wide trace sink of model/core/globals.h.)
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

}  // namespace Qrl::Pellan
