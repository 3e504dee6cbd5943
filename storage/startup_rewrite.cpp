// Whole-file replacement through a temporary file beside the target.
#include "storage/startup_rewrite.h"

#include <cstdio>

#include "platform/os/os.h"

namespace {

// The temporary file: removed on every path but a completed rename.
class Temporary {
 public:
  Temporary() = default;
  // Two copies would close the same stream and remove the same path twice.
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    // The stream is still open here when Write was not reached or returned on a short write.
    if (stream_ != nullptr) os::StreamClose(stream_);
    if (!path_.empty()) os::RemoveFile(path_);
  }

  bool Create(const std::string& target) {
    path_ = target + ".XXXXXX";
    if (!os::CreateUniqueFile(path_)) {
      // With the path cleared, the destructor does not remove a name that was never created here.
      path_.clear();
      return false;
    }
    stream_ = os::StreamOpen(path_.c_str(), "wb");
    return stream_ != nullptr;
  }

  bool Write(std::string_view contents) {
    if (!contents.empty() &&
        os::StreamWrite(contents.data(), 1, contents.size(), stream_) != contents.size())
      return false;
    // Sync and close are separate statements, so a failed sync still closes the stream, and the
    // null keeps the destructor from closing it again.
    const bool synced = os::StreamSync(stream_) == 0;
    const bool closed = os::StreamClose(stream_) == 0;
    stream_ = nullptr;
    return synced && closed;
  }

  bool RenameOver(const std::string& target) {
    if (!os::RenameFile(path_, target)) return false;
    // The name now belongs to the target, so the destructor has nothing left to remove.
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  std::FILE* stream_ = nullptr;
};

}  // namespace

ozmiReplaceResult ozmiReplaceFile(const std::string& target, std::string_view contents) {
  if (target.empty()) return ozmiReplaceResult::kNoTemporary;
  Temporary temporary;
  // Each early return leaves the cleanup to the destructor of temporary.
  if (!temporary.Create(target)) return ozmiReplaceResult::kNoTemporary;
  if (!temporary.Write(contents)) return ozmiReplaceResult::kWriteFailed;
  if (!temporary.RenameOver(target)) return ozmiReplaceResult::kRenameFailed;
  return ozmiReplaceResult::kOk;
}
