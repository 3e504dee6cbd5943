// Whole-file replacement through a temporary file beside the target, so that
// a crash or a full disk leaves either the old file or the new one.
//
// The target is the file a symbolic link names (followed once, up front): the
// link stays a link and the file it names is rewritten, as editors do.
//
// A rewrite of one target runs under its rewrite lock: an advisory lock on
// the target itself (held once the path is seen to still name the locked
// file), or on its directory while the target does not exist yet, or while
// it exists but the process may not open it (another member's file that only
// the folder lets it replace; such a writer never reads the old contents, and
// against a writer that locks the file itself the rename decides: the file
// is one writer's whole file). Writers that follow a rename find the path
// naming another file and lock again, so rewrites of one file by several
// processes (or threads) follow each other and each starts from the
// previous writer's whole file. The lock is waited
// for at most RewriteWaitMillis() in all, then the rewrite fails (kBusy) and
// the target stays as it was; nothing is ever written without the lock.
//
// Temporary files are named "<name>.<pid>.<8 hex digits>.tmp", beside the
// target; a new one takes the target's mode and group (a new target: the
// usual mode under the umask, with the group and group bits of a folder a
// group shares). Its writer holds an advisory lock on it from
// its creation until it is renamed or removed, so a temporary that can be
// locked has no live writer, whatever pid namespace or host wrote it.
// Finding such leftovers needs a listing of the folder; it is made only when
// the mark "<name>.rewriting" is found, which every writer of the target
// sets up before it makes its temporary and removes after: a mark left
// behind tells that a writer died in the middle.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "os/os.h"
#include "os/os_internal.h"

namespace os {

namespace {

constexpr size_t kRandomDigits = 8;
constexpr int64_t kDefaultWaitMillis = 5000;
constexpr int64_t kLongestWaitMillis = 600000;
constexpr int kLinkHops = 40;  // the system's own limit on links in a row
constexpr const char* kMarkSuffix = ".rewriting";

int64_t g_wait_override = -1;  // SetRewriteWait; -1: the environment decides

// Targets whose rewrite lock this thread holds: a nested rewrite of one of
// them (a writer that rewrites its own target) must not wait for itself.
thread_local std::set<std::string> t_held;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string DirectoryOf(const std::string& sys) {
  const size_t slash = sys.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : sys.substr(0, slash);
}

// The file a path names after following symbolic links in its last
// component; the path itself when it is no link (or a link that cannot be
// read).
std::string FollowLinks(std::string sys) {
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(sys.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return sys;
    char text[PATH_MAX];
    const ssize_t n = ::readlink(sys.c_str(), text, sizeof text);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return sys;
    std::string next(text, static_cast<size_t>(n));
    sys = next[0] == '/' ? next : DirectoryOf(sys) + "/" + next;
  }
  return sys;  // a loop: opening it fails, and so does the rewrite
}

int OpenForLock(const std::string& sys) {
  int fd = ::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A file the process may write but not read is locked all the same.
  if (fd < 0 && errno == EACCES) fd = ::open(sys.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  return fd;
}

// The rewrite lock of one target (system path) and what it found there.
class RewriteLock {
 public:
  RewriteLock(const std::string& sys, const std::string& dir) : sys_(sys) {
    if (!t_held.insert(sys).second) {
      nested_ = true;
      held_ = true;
      exists_ = ::stat(sys.c_str(), &target_) == 0;
      return;
    }
    owned_ = true;
    const int64_t start = MonotonicMillis(), budget = RewriteWaitMillis();
    int64_t slept = 0;
    // Each round that finds the target replaced follows another writer's
    // finished rewrite; all rounds together wait no longer than the budget.
    for (;;) {
      const int fd = OpenForLock(sys);
      if (fd >= 0) {
        struct stat opened {}, named {};
        const internal::LockWait waited = ::fstat(fd, &opened) == 0
                                              ? internal::LockWithin(fd, LOCK_EX, start, budget, &slept)
                                              : internal::LockWait::kRefused;
        if (waited != internal::LockWait::kLocked) {
          ::close(fd);
          timed_out_ = waited == internal::LockWait::kTimedOut;
          exists_ = ::stat(sys.c_str(), &target_) == 0;
          return;
        }
        if (::stat(sys.c_str(), &named) == 0 && SameFile(opened, named)) {
          fd_ = fd;
          held_ = exists_ = true;
          target_ = opened;
          return;
        }
        ::close(fd);  // replaced or removed meanwhile: look again
        continue;
      }
      // A file the process may not open is locked by its folder, as a
      // missing one is; any other refusal leaves no lock to be had, and what
      // is there only tells why.
      const int refused = errno;
      struct stat seen {};
      const bool unopenable = refused == EACCES && ::stat(sys.c_str(), &seen) == 0 && S_ISREG(seen.st_mode);
      if (refused != ENOENT && !unopenable) {
        exists_ = ::stat(sys.c_str(), &target_) == 0;
        errno = refused;
        return;
      }
      const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd < 0) return;
      const internal::LockWait waited = internal::LockWithin(dfd, LOCK_EX, start, budget, &slept);
      struct stat named {};
      const bool present = waited == internal::LockWait::kLocked && ::stat(sys.c_str(), &named) == 0;
      if (waited == internal::LockWait::kLocked && !present && errno == ENOENT && !unopenable) {
        fd_ = dfd;
        held_ = true;
        return;
      }
      if (present && unopenable && SameFile(seen, named)) {
        fd_ = dfd;
        held_ = exists_ = true;
        target_ = named;
        return;
      }
      ::close(dfd);
      if (waited != internal::LockWait::kLocked) {
        timed_out_ = waited == internal::LockWait::kTimedOut;
        return;
      }
      // made meanwhile: lock the file
    }
  }
  ~RewriteLock() {
    if (fd_ >= 0) ::close(fd_);
    if (owned_) t_held.erase(sys_);
  }
  RewriteLock(const RewriteLock&) = delete;
  RewriteLock& operator=(const RewriteLock&) = delete;

  // Whether the lock is held (by this rewrite or the one it is nested in),
  // and whether waiting for it ran out of time.
  bool Held() const { return held_; }
  bool TimedOut() const { return timed_out_; }
  bool Nested() const { return nested_; }
  // Whether the target existed when the lock was taken, and its status.
  bool Exists() const { return exists_; }
  const struct stat& Target() const { return target_; }

 private:
  std::string sys_;
  int fd_ = -1;
  bool owned_ = false;
  bool nested_ = false;
  bool held_ = false;
  bool timed_out_ = false;
  bool exists_ = false;
  struct stat target_ {};
};

// "<pid>.<8 hex digits>.tmp", what follows "<name>." in a temporary's name.
bool TemporarySuffix(const std::string& rest) {
  size_t i = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10) ++i;
  if (i == 0 || i >= rest.size() || rest[i] != '.') return false;
  const std::string tail = rest.substr(i + 1);
  if (tail.size() != kRandomDigits + 4 || tail.compare(kRandomDigits, 4, ".tmp") != 0) return false;
  for (size_t k = 0; k < kRandomDigits; ++k) {
    const char c = tail[k];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the target's temporary files that no live writer holds locked;
// whether one that a writer holds was kept. A temporary that is another
// name of the target itself (the old file's second name, left by a writer
// that died before its rename) is locked by this rewrite's own lock on the
// target: no other writer can be at work on it, so it goes too.
bool RemoveStaleTemporaries(const std::string& dir, const std::string& name, const struct stat* target) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool live = false;
  const std::string prefix = name + ".";
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
    if (!TemporarySuffix(entry.substr(prefix.size()))) continue;
    int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::openat(::dirfd(d), e->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // cannot tell: kept
    struct stat seen {};
    const bool targets = target != nullptr && ::fstat(fd, &seen) == 0 && SameFile(seen, *target);
    if (targets || ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(::dirfd(d), e->d_name, 0);
    else
      live = true;
    ::close(fd);
  }
  ::closedir(d);
  return live;
}

// Sets up the target's mark before its temporary is made. A mark found there
// already was left by a writer that died (or one still at work on a file
// that was replaced under it), so the leftovers are looked for. Whether this
// rewrite owns the mark now and removes it at its end: not while another
// writer's temporary lives.
bool SetMark(const std::string& mark, const std::string& dir, const std::string& name, const RewriteLock& lock) {
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    NoteChanged(mark);
    ::close(fd);
    return true;
  }
  return errno == EEXIST && !RemoveStaleTemporaries(dir, name, lock.Exists() ? &lock.Target() : nullptr);
}

std::string RandomDigits() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::string digits(kRandomDigits, '0');
  for (char& c : digits) c = kHex[generator() & 0xf];
  return digits;
}

// A new temporary file beside the target with the target's mode and group
// (a new target: the usual mode under the umask, shared as its folder
// shares), locked for as long as the
// descriptor into *held stays open; its path into *temp.
bool CreateTemporary(const std::string& dir, const std::string& name, const RewriteLock& lock, std::string* temp,
                     int* held) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string path =
        (dir == "." ? std::string() : dir + "/") + name + "." + std::to_string(ProcessId()) + "." + RandomDigits() + ".tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    NoteChanged(path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // a file system without locks
      ::unlink(path.c_str());
      ::close(fd);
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
    } else {
      internal::ShareNewFile(fd, path);  // a new target serves the folder's group
    }
    *held = fd;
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

// Says on the error stream, once for each value, that the environment's
// wait was not taken and which is used instead.
void SayRefusedWait(const char* text, const char* why, int64_t used) {
  static std::mutex guard;
  static std::set<std::string> said;
  const std::lock_guard<std::mutex> hold(guard);
  if (!said.insert(text).second) return;
  std::fprintf(stderr, "lintara: LINTARA_REWRITE_WAIT_MS=\"%s\" %s (0 to %lld); %lld ms is used\n", text, why,
               static_cast<long long>(kLongestWaitMillis), static_cast<long long>(used));
  std::fflush(stderr);
}

}  // namespace

int64_t RewriteWaitMillis() {
  if (g_wait_override >= 0) return g_wait_override;
  const char* text = GetEnv("LINTARA_REWRITE_WAIT_MS");
  if (text == nullptr || *text == '\0') return kDefaultWaitMillis;
  int64_t value = 0;
  bool digits = true;
  for (const char* p = text; *p != '\0' && digits; ++p) {
    digits = *p >= '0' && *p <= '9';
    if (digits && value <= kLongestWaitMillis) value = value * 10 + (*p - '0');
  }
  if (!digits) {
    SayRefusedWait(text, "is not a whole number of milliseconds", kDefaultWaitMillis);
    return kDefaultWaitMillis;
  }
  if (value > kLongestWaitMillis) {
    SayRefusedWait(text, "is more than the longest wait", kLongestWaitMillis);
    return kLongestWaitMillis;
  }
  return value;
}

void SetRewriteWait(int64_t ms) { g_wait_override = ms < 0 ? -1 : std::min(ms, kLongestWaitMillis); }

std::string ReplaceFailureText(ReplaceResult result, const std::string& target) {
  const std::string file = "\"" + target + "\"";
  switch (result) {
    case ReplaceResult::kOk: return std::string();
    case ReplaceResult::kNoTemporary: return "no temporary file could be made beside " + file;
    case ReplaceResult::kWriteFailed: return "writing the new contents of " + file + " failed; the old file is kept";
    case ReplaceResult::kRenameFailed: return file + " could not be replaced; the old file is kept";
    case ReplaceResult::kBusy:
      return file + " is being rewritten by another process that did not finish within " +
             std::to_string(RewriteWaitMillis()) + " ms; the file is left as it was";
  }
  return std::string();
}

struct FileReplacement::State {
  std::string sys, dir, name, temp, mark;
  std::unique_ptr<RewriteLock> lock;
  int held = -1;  // the temporary's lock, for as long as it is ours
  std::FILE* stream = nullptr;
  bool prepared = false;   // written, flushed and closed
  bool committed = false;  // in place, revocably
  std::string kept;        // the old file's second name while revocable
};

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

ReplaceResult FileReplacement::Begin(const std::string& target) {
  Abandon();
  error_ = 0;
  // Each failure keeps the system's error number that tells why.
  const auto fail = [this](ReplaceResult result, int code) {
    error_ = code;
    return result;
  };
  auto state = std::make_unique<State>();
  std::string named;
  if (target.empty() || !ResolvePath(target, named)) return fail(ReplaceResult::kNoTemporary, ENOENT);
  state->sys = FollowLinks(named);
  const size_t slash = state->sys.find_last_of('/');
  state->dir = DirectoryOf(state->sys);
  state->name = slash == std::string::npos ? state->sys : state->sys.substr(slash + 1);
  if (state->name.empty()) return fail(ReplaceResult::kNoTemporary, EISDIR);
  if (internal::InReadOnlyDirectory(state->sys)) return fail(ReplaceResult::kNoTemporary, internal::ReadOnlyReason());
  state->lock = std::make_unique<RewriteLock>(state->sys, state->dir);
  const int locking = errno;
  // Only a regular file the folder lets the process replace, and only under
  // its lock: another member's file in a folder the group shares is
  // replaced though the process may not write it in place.
  if (state->lock->Exists() && !S_ISREG(state->lock->Target().st_mode))
    return fail(ReplaceResult::kRenameFailed, S_ISDIR(state->lock->Target().st_mode) ? EISDIR : EINVAL);
  if (state->lock->Exists() && !internal::MayReplace(state->sys, state->lock->Target()))
    return fail(ReplaceResult::kRenameFailed, EACCES);
  if (!state->lock->Held()) {
    return state->lock->TimedOut() ? fail(ReplaceResult::kBusy, EWOULDBLOCK)
                                   : fail(ReplaceResult::kNoTemporary, locking != 0 ? locking : EACCES);
  }
  if (!state->lock->Nested()) {
    const std::string mark = (state->dir == "." ? std::string() : state->dir + "/") + state->name + kMarkSuffix;
    if (SetMark(mark, state->dir, state->name, *state->lock)) state->mark = mark;
  }
  if (!CreateTemporary(state->dir, state->name, *state->lock, &state->temp, &state->held)) {
    const int code = errno;
    if (!state->mark.empty()) ::unlink(state->mark.c_str());
    return fail(ReplaceResult::kNoTemporary, code);
  }
  state_ = std::move(state);
  state_->stream = StreamOpen(state_->temp.c_str(), "wb");
  if (state_->stream == nullptr) {
    const int code = errno;
    Abandon();
    return fail(ReplaceResult::kNoTemporary, code);
  }
  return ReplaceResult::kOk;
}

std::FILE* FileReplacement::Stream() const noexcept { return state_ != nullptr ? state_->stream : nullptr; }

int FileReplacement::Error() const noexcept { return error_; }

ReplaceResult FileReplacement::Prepare() {
  if (state_ == nullptr) return ReplaceResult::kNoTemporary;
  State& s = *state_;
  if (s.prepared) return ReplaceResult::kOk;
  // The first failing step's error number: a write that failed before left
  // it behind (the stream keeps only that it failed).
  const int before = errno;
  int code = 0;
  const bool clean = StreamError(s.stream) == 0;
  if (!clean) code = before;
  const bool synced = StreamSync(s.stream) == 0;
  if (!synced && code == 0) code = errno;
  const bool closed = StreamClose(s.stream) == 0;
  if (!closed && code == 0) code = errno;
  s.stream = nullptr;
  if (clean && synced && closed) {
    s.prepared = true;
    return ReplaceResult::kOk;
  }
  Abandon();
  error_ = code != 0 ? code : EIO;
  return ReplaceResult::kWriteFailed;
}

ReplaceResult FileReplacement::Commit() { return Put(false); }

ReplaceResult FileReplacement::CommitRevocably() { return Put(true); }

ReplaceResult FileReplacement::Put(bool revocably) {
  if (state_ == nullptr) return ReplaceResult::kNoTemporary;
  const ReplaceResult prepared = Prepare();
  if (prepared != ReplaceResult::kOk) return prepared;
  State& s = *state_;
  // The old file keeps a second name, a temporary's (a crash leaves it to
  // the next rewrite's clean-up), until the replacement ends.
  if (revocably && s.lock->Exists()) {
    const std::string kept = (s.dir == "." ? std::string() : s.dir + "/") + s.name + "." +
                             std::to_string(ProcessId()) + "." + RandomDigits() + ".tmp";
    if (::link(s.sys.c_str(), kept.c_str()) == 0) s.kept = kept;
  }
  int code = 0;
  ReplaceResult result = ReplaceResult::kOk;
  if (::rename(s.temp.c_str(), s.sys.c_str()) != 0) {
    code = errno;
    result = ReplaceResult::kRenameFailed;
  } else {
    NoteChanged(s.sys);
    NoteChanged(s.temp);
    s.temp.clear();
    s.committed = true;
    // The new name is only safe once the directory is on the disk too.
    if (!SyncDirectory(s.dir)) {
      code = errno;
      result = ReplaceResult::kWriteFailed;
      if (revocably) Revert();  // failed: as it was
    }
  }
  if (!revocably || result != ReplaceResult::kOk) Abandon();
  error_ = result == ReplaceResult::kOk ? 0 : code != 0 ? code : EIO;
  return result;
}

bool FileReplacement::Revert() {
  if (state_ == nullptr || !state_->committed) return false;
  State& s = *state_;
  bool back = false;
  if (!s.kept.empty()) {
    back = ::rename(s.kept.c_str(), s.sys.c_str()) == 0;
    if (back) {
      NoteChanged(s.kept);
      s.kept.clear();
    }
  } else if (!s.lock->Exists()) {
    back = ::unlink(s.sys.c_str()) == 0;  // it was not there
  }
  if (back) {
    NoteChanged(s.sys);
    SyncDirectory(s.dir);
  }
  Abandon();
  return back;
}

void FileReplacement::Abandon() {
  if (state_ == nullptr) return;
  State& s = *state_;
  if (s.stream != nullptr) StreamClose(s.stream);
  if (!s.temp.empty()) ::unlink(s.temp.c_str());
  NoteChanged(s.temp);
  if (!s.kept.empty()) {
    ::unlink(s.kept.c_str());
    NoteChanged(s.kept);
  }
  if (s.held >= 0) ::close(s.held);
  if (!s.mark.empty()) ::unlink(s.mark.c_str());
  NoteChanged(s.mark);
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
