// Whole-file replacement through a temporary file beside the target, so that
// a crash or a full disk leaves either the old file or the new one.
#include <cstdio>
#include <string>

#include "platform/os/os.h"

namespace os {

namespace {

// The temporary file: removed on every path but a completed rename.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (stream_ != nullptr) StreamClose(stream_);
    if (!path_.empty()) RemoveFile(path_);
  }

  bool Create(const std::string& target) {
    path_ = target + ".XXXXXX";
    if (!CreateUniqueFile(path_)) {
      path_.clear();
      return false;
    }
    stream_ = StreamOpen(path_.c_str(), "wb");
    return stream_ != nullptr;
  }
  std::FILE* Stream() const noexcept { return stream_; }
  // Flushed to disk and closed; false when any of it failed.
  bool Finish() {
    const bool clean = StreamError(stream_) == 0;
    const bool synced = StreamSync(stream_) == 0;
    const bool closed = StreamClose(stream_) == 0;
    stream_ = nullptr;
    return clean && synced && closed;
  }
  bool RenameOver(const std::string& target) {
    if (!RenameFile(path_, target)) return false;
    path_.clear();
    return true;
  }

 private:
  std::string path_;
  std::FILE* stream_ = nullptr;
};

}  // namespace

ReplaceResult ReplaceFile(const std::string& target, const std::function<bool(std::FILE*)>& write) {
  if (target.empty()) return ReplaceResult::kNoTemporary;
  Temporary temporary;
  if (!temporary.Create(target)) return ReplaceResult::kNoTemporary;
  const bool written = write(temporary.Stream());
  if (!temporary.Finish() || !written) return ReplaceResult::kWriteFailed;
  if (!temporary.RenameOver(target)) return ReplaceResult::kRenameFailed;
  return ReplaceResult::kOk;
}

ReplaceResult ReplaceFile(const std::string& target, std::string_view contents) {
  return ReplaceFile(target, [contents](std::FILE* stream) {
    return contents.empty() || StreamWrite(contents.data(), 1, contents.size(), stream) == contents.size();
  });
}

}  // namespace os
