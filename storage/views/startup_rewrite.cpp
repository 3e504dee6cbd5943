// Whole-file replacement through a temporary file beside the target.
#include "storage/views/startup_rewrite.h"

#include "os/os.h"

// Passes the replacement to the os layer and translates its result case by case. A value without a
// return of its own leaves the switch and is reported as a failed rename.
ozmiReplaceResult ozmiReplaceFile(const std::string& target, std::string_view contents) {
  switch (os::ReplaceFile(target, contents)) {
    case os::ReplaceResult::kOk:
      return ozmiReplaceResult::kOk;
    case os::ReplaceResult::kNoTemporary:
      return ozmiReplaceResult::kNoTemporary;
    case os::ReplaceResult::kWriteFailed:
      return ozmiReplaceResult::kWriteFailed;
    case os::ReplaceResult::kBusy:
      return ozmiReplaceResult::kBusy;
    case os::ReplaceResult::kRenameFailed:
      break;
  }
  return ozmiReplaceResult::kRenameFailed;
}
