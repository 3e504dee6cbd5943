// Whole-file replacement through a temporary file beside the target, so that
// a crash or a full disk leaves either the old file or the new one.
//
// A rewrite of one target runs under its rewrite lock: an advisory lock on
// the target itself (held once the path is seen to still name the locked
// file), or on its directory while the target does not exist yet. Writers
// that follow a rename find the path naming another file and lock again, so
// rewrites of one file by several processes (or threads) follow each other
// and each starts from the previous writer's whole file. Under the lock no
// rewrite of the target is under way anywhere, so the temporary files of the
// target that a dead process left behind are removed.
//
// Temporary files are named "<name>.<pid>.<8 hex digits>.tmp", beside the
// target; a new one takes the target's mode and group (a new target: the
// usual mode under the umask).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "os/os.h"
#include "os/os_internal.h"

namespace os {

namespace {

constexpr size_t kRandomDigits = 8;

// Targets whose rewrite lock this thread holds: a nested rewrite of one of
// them (a writer that rewrites its own target) must not wait for itself.
thread_local std::set<std::string> t_held;

bool LockExclusive(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The rewrite lock of one target (system path) and what it found there.
class RewriteLock {
 public:
  RewriteLock(const std::string& sys, const std::string& dir) : sys_(sys) {
    if (!t_held.insert(sys).second) {
      nested_ = true;
      exists_ = ::stat(sys.c_str(), &target_) == 0;
      return;
    }
    // Each round that finds the target replaced follows another writer's
    // finished rewrite, so the rounds end; giving up after some would let
    // this rewrite run unlocked and lose a writer's lines under load.
    for (;;) {
      const int fd = ::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || !LockExclusive(fd)) {
          ::close(fd);
          break;  // no lock to be had: the rewrite goes on without one
        }
        if (::stat(sys.c_str(), &named) == 0 && SameFile(opened, named)) {
          fd_ = fd;
          exists_ = true;
          target_ = opened;
          return;
        }
        ::close(fd);  // replaced or removed meanwhile: look again
        continue;
      }
      if (errno != ENOENT) break;
      const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd < 0) break;
      struct stat named {};
      if (LockExclusive(dfd) && ::stat(sys.c_str(), &named) != 0 && errno == ENOENT) {
        fd_ = dfd;
        exists_ = false;
        return;
      }
      ::close(dfd);  // made meanwhile: lock the file
    }
    exists_ = ::stat(sys.c_str(), &target_) == 0;
  }
  ~RewriteLock() {
    if (fd_ >= 0) ::close(fd_);
    if (!nested_) t_held.erase(sys_);
  }
  RewriteLock(const RewriteLock&) = delete;
  RewriteLock& operator=(const RewriteLock&) = delete;

  // Whether the target existed when the lock was taken, and its status.
  bool Exists() const { return exists_; }
  const struct stat& Target() const { return target_; }

 private:
  std::string sys_;
  int fd_ = -1;
  bool nested_ = false;
  bool exists_ = false;
  struct stat target_ {};
};

// "<pid>.<8 hex digits>.tmp" after "<name>."; the pid into *pid.
bool TemporarySuffix(const std::string& rest, long* pid) {
  size_t i = 0;
  long value = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10) value = value * 10 + (rest[i++] - '0');
  if (i == 0 || i >= rest.size() || rest[i] != '.') return false;
  const std::string tail = rest.substr(i + 1);
  if (tail.size() != kRandomDigits + 4 || tail.compare(kRandomDigits, 4, ".tmp") != 0) return false;
  for (size_t k = 0; k < kRandomDigits; ++k) {
    const char c = tail[k];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  *pid = value;
  return true;
}

// Removes the target's temporary files whose process is gone.
void RemoveStaleTemporaries(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = name + ".";
  const long own = ProcessId();
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    long pid = 0;
    if (!TemporarySuffix(entry.substr(prefix.size()), &pid) || pid == own || pid > 0x7fffffff) continue;
    if (!ProcessAlive(static_cast<int>(pid))) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

std::string RandomDigits() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::string digits(kRandomDigits, '0');
  for (char& c : digits) c = kHex[generator() & 0xf];
  return digits;
}

// A new temporary file beside the target with the target's mode and group
// (a new target: the usual mode under the umask); its path into *temp.
bool CreateTemporary(const std::string& dir, const std::string& name, const RewriteLock& lock, std::string* temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path =
        (dir == "." ? std::string() : dir + "/") + name + "." + std::to_string(ProcessId()) + "." + RandomDigits() + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (lock.Exists() && S_ISREG(lock.Target().st_mode)) {
      const struct stat& t = lock.Target();
      struct stat made {};
      // A process outside the target's group leaves the file in its own.
      if (::fstat(fd, &made) == 0 && made.st_gid != t.st_gid) {
        [[maybe_unused]] const int grouped = ::fchown(fd, static_cast<uid_t>(-1), t.st_gid);
      }
      [[maybe_unused]] const int moded = ::fchmod(fd, t.st_mode & 07777);
    }
    ::close(fd);
    *temp = path;
    return true;
  }
  return false;
}

// Flushes the directory entry of a rename to the disk. A file system that
// cannot sync directories is no failure.
bool SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = internal::SyncDescriptor(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return synced;
}

}  // namespace

struct FileReplacement::State {
  std::string sys, dir, name, temp;
  std::unique_ptr<RewriteLock> lock;
  std::FILE* stream = nullptr;
};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

ReplaceResult FileReplacement::Begin(const std::string& target) {
  Abandon();
  auto state = std::make_unique<State>();
  if (target.empty() || !ResolvePath(target, state->sys)) return ReplaceResult::kNoTemporary;
  const size_t slash = state->sys.find_last_of('/');
  state->dir = slash == std::string::npos ? "." : slash == 0 ? "/" : state->sys.substr(0, slash);
  state->name = slash == std::string::npos ? state->sys : state->sys.substr(slash + 1);
  if (state->name.empty() || internal::InReadOnlyDirectory(state->sys)) return ReplaceResult::kNoTemporary;
  state->lock = std::make_unique<RewriteLock>(state->sys, state->dir);
  // Only a regular file the process may change is replaced.
  if (state->lock->Exists() && (!S_ISREG(state->lock->Target().st_mode) || internal::ReadOnly(state->sys)))
    return ReplaceResult::kRenameFailed;
  RemoveStaleTemporaries(state->dir, state->name);
  if (!CreateTemporary(state->dir, state->name, *state->lock, &state->temp)) return ReplaceResult::kNoTemporary;
  state->stream = StreamOpen(state->temp.c_str(), "wb");
  if (state->stream == nullptr) {
    ::unlink(state->temp.c_str());
    return ReplaceResult::kNoTemporary;
  }
  state_ = std::move(state);
  return ReplaceResult::kOk;
}

std::FILE* FileReplacement::Stream() const noexcept { return state_ != nullptr ? state_->stream : nullptr; }

ReplaceResult FileReplacement::Commit() {
  if (state_ == nullptr) return ReplaceResult::kNoTemporary;
  State& s = *state_;
  const bool clean = StreamError(s.stream) == 0;
  const bool synced = StreamSync(s.stream) == 0;
  const bool closed = StreamClose(s.stream) == 0;
  s.stream = nullptr;
  ReplaceResult result = ReplaceResult::kOk;
  if (!clean || !synced || !closed) {
    result = ReplaceResult::kWriteFailed;
  } else if (::rename(s.temp.c_str(), s.sys.c_str()) != 0) {
    result = ReplaceResult::kRenameFailed;
  } else {
    s.temp.clear();
    // The new name is only safe once the directory is on the disk too.
    if (!SyncDirectory(s.dir)) result = ReplaceResult::kWriteFailed;
  }
  Abandon();
  return result;
}

void FileReplacement::Abandon() {
  if (state_ == nullptr) return;
  if (state_->stream != nullptr) StreamClose(state_->stream);
  if (!state_->temp.empty()) ::unlink(state_->temp.c_str());
  state_.reset();  // gives up the rewrite lock last
}

ReplaceResult ReplaceFile(const std::string& target, const std::function<bool(std::FILE*)>& write) {
  FileReplacement replacement;
  const ReplaceResult begun = replacement.Begin(target);
  if (begun != ReplaceResult::kOk) return begun;
  if (!write(replacement.Stream())) return ReplaceResult::kWriteFailed;  // removed with the replacement
  return replacement.Commit();
}

ReplaceResult ReplaceFile(const std::string& target, std::string_view contents) {
  return ReplaceFile(target, [contents](std::FILE* stream) {
    return contents.empty() || StreamWrite(contents.data(), 1, contents.size(), stream) == contents.size();
  });
}

}  // namespace os
