// Linux implementation of the lock-file services: exclusive creation, advisory
// locks on open files (flock: per open file description, released by the
// kernel when the holder dies) and the test that a path still names an open
// file. Every wait for such a lock is bounded (LockWithin): a holder that is
// stopped or hangs never hangs the waiter.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "os/os_folder_index.h"
#include "os/os_internal.h"

namespace os {

namespace {

// How many times a maker waits a millisecond for unlocked later spellings of
// its name to go.
constexpr int kSpellingWaits = 20;

// A later spelling of a maker's name, as it found it when it first looked.
struct Spelling {
  std::string path;
  dev_t dev;
  ino_t ino;
};

enum class Later { kGone, kUnlocked, kWaited, kKept };

// Waits for the maker of a later spelling to let its file go. kKept: the
// file is kept (written into, or its lock held past the wait); kWaited: its
// lock was held, and is free now; kUnlocked: it was free.
Later WaitForMaker(const Spelling& later_spelling, int64_t start, int64_t budget, int64_t* slept) {
  const int fd = ::open(later_spelling.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Later::kGone : Later::kUnlocked;
  struct stat st {};
  Later later = Later::kKept;  // a maker never writes before it keeps its name
  if (::fstat(fd, &st) != 0) {
    later = Later::kUnlocked;
  } else if (S_ISREG(st.st_mode) && st.st_size == 0) {
    later = Later::kUnlocked;
    if (st.st_dev != later_spelling.dev || st.st_ino != later_spelling.ino) {
      later = Later::kGone;  // made anew since, by a maker that saw this one's file
    } else if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      const internal::LockWait wait = internal::LockWithin(fd, LOCK_SH, start, budget, slept);
      if (wait != internal::LockWait::kRefused) later = wait == internal::LockWait::kLocked ? Later::kWaited : Later::kKept;
    }
  }
  ::close(fd);
  return later;
}

void SplitSystemPath(const std::string& sys, std::string& dir, std::string& name) {
  const size_t slash = sys.find_last_of('/');
  dir = slash == std::string::npos ? std::string() : sys.substr(0, slash == 0 ? 1 : slash);
  name = slash == std::string::npos ? sys : sys.substr(slash + 1);
}

}  // namespace

namespace internal {

LockWait LockWithin(int fd, int operation, int64_t start, int64_t budget, int64_t* slept) {
  for (int64_t pause = 1;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return LockWait::kLocked;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LockWait::kRefused;
    const int64_t left = budget - std::max(MonotonicMillis() - start, *slept);
    if (left <= 0) {
      errno = EWOULDBLOCK;
      return LockWait::kTimedOut;
    }
    const int64_t nap = std::min(pause, left);
    SleepMillis(nap);
    *slept += nap;
    pause = std::min<int64_t>(pause * 2, 10);  // short: a poller must see the lock free
  }
}

LockWait LockWithinWait(int fd, int operation) {
  int64_t slept = 0;
  return LockWithin(fd, operation, MonotonicMillis(), RewriteWaitMillis(), &slept);
}

bool KeepAlone(const std::string& sys, int fd) {
  std::string dir, name;
  SplitSystemPath(sys, dir, name);
  std::vector<std::string> others;
  if (!OtherSpellings(dir, name, others) || others.empty()) return true;
  // The later spellings found now: makers that will yield to this one, or
  // files kept before. A spelling made after this look was made by a maker
  // that sees this file, and does not keep its name while it stays. A maker
  // holds its new file's lock until its file has gone, so those locks are
  // waited for (however long a loaded machine keeps their makers asleep);
  // rounds that find every later spelling unlocked are counted.
  std::vector<Spelling> later;
  if (others.front() > name) {
    for (const std::string& other : others) {
      struct stat st {};
      const std::string path = dir + "/" + other;
      if (::lstat(path.c_str(), &st) == 0) later.push_back({path, st.st_dev, st.st_ino});
    }
    const int64_t start = MonotonicMillis(), budget = RewriteWaitMillis();
    int64_t slept = 0;
    for (int idle = 0;;) {
      bool waited = false, kept = false;
      for (size_t i = 0; i < later.size() && !kept;) {
        const Later state = WaitForMaker(later[i], start, budget, &slept);
        kept = state == Later::kKept;
        waited |= state == Later::kWaited;
        if (state == Later::kGone) {
          later.erase(later.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
      if (later.empty()) return true;
      if (kept || (!waited && ++idle > kSpellingWaits)) break;
      if (!waited) {
        SleepMillis(1);
        ++slept;
      }
    }
  }
  // Yields. A process that took the new file over (an empty lock file is
  // free to take) holds its lock while it writes: wait for that, and leave
  // a file that is no longer empty to it. One that holds it past the wait
  // (stopped or hung) may still write it: the file is left to it.
  if (LockWithinWait(fd, LOCK_EX) == LockWait::kTimedOut) {
    errno = EEXIST;
    return false;
  }
  struct stat mine {}, named {};
  if (::fstat(fd, &mine) == 0 && mine.st_size == 0 && ::lstat(sys.c_str(), &named) == 0 &&
      named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
    ::unlink(sys.c_str());
    NoteChanged(sys);
  }
  errno = EEXIST;
  return false;
}

bool ResolvedOntoOtherSpelling(const char* path, const std::string& sys) {
  std::string_view given(path);
  while (given.size() > 1 && (given.back() == '/' || given.back() == '\\')) given.remove_suffix(1);
  const size_t cut = given.find_last_of("/\\");
  if (cut != std::string_view::npos) given.remove_prefix(cut + 1);
  const size_t slash = sys.find_last_of('/');
  return std::string_view(sys).substr(slash == std::string::npos ? 0 : slash + 1) != given;
}

}  // namespace internal

std::FILE* StreamCreateNew(const char* path) {
  std::string sys;
  if (path == nullptr || !ResolvePath(path, sys)) {
    errno = ENOENT;
    return nullptr;
  }
  if (internal::ResolvedOntoOtherSpelling(path, sys)) {
    errno = EEXIST;
    return nullptr;
  }
  if (internal::InReadOnlyDirectory(sys)) {
    errno = internal::ReadOnlyReason();
    return nullptr;
  }
  const int fd = ::open(sys.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // Readers wait for what the maker writes, not for the check of its name.
  // Another process that took the new, empty file over meanwhile and keeps
  // it locked past the wait (stopped or hung) may still write it: the file
  // is left to it.
  if (internal::LockWithinWait(fd, LOCK_EX) == internal::LockWait::kTimedOut) {
    NoteChanged(sys);
    ::close(fd);
    errno = EWOULDBLOCK;
    return nullptr;
  }
  internal::ShareNewFile(fd, sys);  // every member may take a lock over
  NoteChanged(sys);
  if (!internal::KeepAlone(sys, fd)) {
    ::close(fd);
    errno = EEXIST;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "w");
  if (stream == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

bool OnlySpelling(const std::string& path) {
  std::string sys, dir, name;
  if (!ResolvePath(path, sys)) return false;
  SplitSystemPath(sys, dir, name);
  std::vector<std::string> others;
  return !internal::OtherSpellings(dir, name, others) || others.empty();
}

bool LockOpenFile(std::FILE* stream, bool exclusive) {
  if (stream == nullptr) return false;
  return internal::LockWithinWait(::fileno(stream), exclusive ? LOCK_EX : LOCK_SH) == internal::LockWait::kLocked;
}

bool UnlockOpenFile(std::FILE* stream) {
  return stream != nullptr && ::flock(::fileno(stream), LOCK_UN) == 0;
}

bool StreamIsPath(std::FILE* stream, const char* path, uint64_t* size) {
  std::string sys;
  if (stream == nullptr || path == nullptr || !ResolvePath(path, sys)) return false;
  struct stat open_file {}, named {};
  if (::fstat(::fileno(stream), &open_file) != 0 || ::stat(sys.c_str(), &named) != 0) return false;
  if (open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino) return false;
  if (size) *size = static_cast<uint64_t>(open_file.st_size);
  return true;
}

bool CanonicalEnginePath(const std::string& path, std::string& engine_path) {
  std::string canonical;
  if (!CanonicalPath(path, canonical)) return false;
  for (char& c : canonical)
    if (c == '/') c = '\\';
  engine_path = canonical;
  return true;
}

}  // namespace os
