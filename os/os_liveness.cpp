// Linux implementation of the liveness marks of lock holders.
//
// A process that keeps locks in a folder shows that it lives by an advisory
// lock (flock) it holds on a file of its own there, its mark
// ".alive.<pid>.<16 hex digits>", kept open (one descriptor per folder,
// however many locks the process keeps there) and dropped by the kernel when
// the process ends, however it ends. A reader asks with a shared lock that
// does not wait: it is refused only while the holder lives, whatever pid
// namespace either runs in and whatever process has the holder's pid now.
// Readers never hold the shared lock longer than the question, and never
// exclusively, so two readers never see each other as the holder.
//
// Invariants:
// - A mark is never seen unlocked while its maker lives: it is made under a
//   name of its own (".alive-new.<pid>.<hex>", which no reader asks), locked,
//   and only then renamed to its mark name, never over another file. A
//   reader or sweeper that opens a mark by its name therefore finds it held
//   for as long as its maker lives.
// - A mark whose lock can be had belongs to a dead process. It is removed
//   only once no other file of its folder names it (a lock file that names
//   it is judged by it: its holder is dead), by a process that makes its
//   first mark in the folder (the sweep) or by this process's end through
//   ExitProcess. So a mark a lock names is gone only when someone outside
//   the library removed it: the holder cannot be asked then (kUnknown), and
//   its lock is kept.
// - A holder confirms its mark before every write it makes under a lock
//   (LivenessMark): one removed or replaced under it is made anew, under a
//   new name, and the caller names the new one in its lock file.
// - A forked child starts with none of its parent's marks (it closes its
//   copies, which leaves the parent's lock held) and makes its own.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "os/os.h"

namespace os {

namespace {

constexpr const char* kPrefix = ".alive.";
constexpr const char* kNewPrefix = ".alive-new.";
// A file of the folder read for the names of marks it holds: lock files are
// a few hundred bytes.
constexpr size_t kNamingFileBytes = 8192;

struct Mark {
  std::string name;
  std::string sys;  // the mark's system path, for its removal at the end
  int fd = -1;
};

// This process's marks by folder (engine spelling as asked), and every
// mark name it made (a lock naming one is this process's, in any folder).
struct Marks {
  std::mutex guard;
  std::map<std::string, Mark> byFolder;
  std::set<std::string> names;
};

Marks& Own() {
  static Marks* marks = new Marks();  // never destroyed: ends with the process
  return *marks;
}

std::mt19937_64& Generator() {
  static std::mt19937_64* generator = new std::mt19937_64(std::random_device{}());  // never destroyed
  return *generator;
}

// The child of a fork is another process: its copies of the parent's marks
// go (the parent's locks stay, held by the parent's descriptors).
void ForgetInChild() {
  Marks& marks = Own();
  for (auto& [folder, mark] : marks.byFolder) ::close(mark.fd);
  marks.byFolder.clear();
  marks.names.clear();
  new (&marks.guard) std::mutex();  // a lock another thread held at the fork
  Generator().seed(std::random_device{}());  // names of its own, not its parent's next ones
}

void RegisterOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, ForgetInChild); });
}

std::string RandomHex() {
  static const char kHex[] = "0123456789abcdef";
  uint64_t bits = Generator()();
  std::string digits(16, '0');
  for (char& c : digits) {
    c = kHex[bits & 0xf];
    bits >>= 4;
  }
  return digits;
}

bool StartsWith(const char* name, const char* prefix) { return std::string(name).rfind(prefix, 0) == 0; }

// Whether the open file is still the one the path names.
bool StillNamed(int fd, const std::string& sys) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(sys.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The names of the marks among `dead` that another file of the folder (a
// lock file) names.
std::set<std::string> NamedMarks(DIR* d, const std::set<std::string>& dead) {
  std::set<std::string> named;
  ::rewinddir(d);
  std::string text;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.' && (StartsWith(e->d_name, kPrefix) || StartsWith(e->d_name, kNewPrefix))) continue;
    const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      text.resize(kNamingFileBytes);
      const ssize_t n = ::read(fd, text.data(), text.size());
      text.resize(n > 0 ? static_cast<size_t>(n) : 0);
      for (const std::string& mark : dead)
        if (text.find(mark) != std::string::npos) named.insert(mark);
    }
    ::close(fd);
  }
  return named;
}

// Removes what dead processes left in the folder (system path): their marks
// that no other file names, and marks that were never published.
void SweepDeadMarks(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::set<std::string> dead;
  while (const dirent* e = ::readdir(d)) {
    const bool mark = StartsWith(e->d_name, kPrefix), unpublished = StartsWith(e->d_name, kNewPrefix);
    if (!mark && !unpublished) continue;
    const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A mark not yet published may not be locked yet by its live maker: one
    // taken from it exclusively makes the maker start again on a new one.
    if (::flock(fd, (unpublished ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      if (unpublished) {
        ::unlinkat(::dirfd(d), e->d_name, 0);
      } else {
        dead.insert(e->d_name);
      }
    }
    ::close(fd);
  }
  if (!dead.empty()) {
    const std::set<std::string> named = NamedMarks(d, dead);
    for (const std::string& mark : dead) {
      if (named.count(mark) != 0) continue;
      const int fd = ::openat(::dirfd(d), mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::unlinkat(::dirfd(d), mark.c_str(), 0) == 0)
        NoteChanged(dir + "/" + mark);
      ::close(fd);
    }
  }
  ::closedir(d);
}

// Puts the locked file at `from` under the name `to`, never over a file
// there: EEXIST when one is.
bool PublishAs(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second name, then the first one goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  // Nor links: a name of 64 random bits is taken by no other mark.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Makes a new mark in the folder (system path), locked before it is
// published under its name.
bool MakeMark(const std::string& dir, Mark& mark) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string tail = std::to_string(ProcessId()) + "." + RandomHex();
    const std::string made = dir + "/" + kNewPrefix + tail;
    const int fd = ::open(made.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      ::close(fd);
      if (saved == EWOULDBLOCK) continue;  // a sweeper took it: it removes it
      // A file system without locks gives no mark: locks there are judged
      // as an older build's are.
      ::unlink(made.c_str());
      errno = saved;
      return false;
    }
    // Every reader of the folder's lock files may ask it, whatever the umask.
    [[maybe_unused]] const int moded = ::fchmod(fd, 0444);
    const std::string name = kPrefix + tail;
    const std::string sys = dir + "/" + name;
    if (!PublishAs(made, sys) || !StillNamed(fd, sys)) {
      const int saved = errno;
      ::unlink(made.c_str());  // when a sweeper did not remove it already
      ::close(fd);
      if (saved == ENOENT || saved == EEXIST || saved == 0) continue;
      errno = saved;
      return false;
    }
    NoteChanged(sys);
    mark.name = name;
    mark.sys = sys;
    mark.fd = fd;
    return true;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

std::string LivenessMark(const std::string& folder) {
  RegisterOnce();
  Marks& marks = Own();
  {
    const std::lock_guard<std::mutex> hold(marks.guard);
    auto found = marks.byFolder.find(folder);
    if (found != marks.byFolder.end()) {
      // A mark removed or replaced under the process (by a user, a cleaner,
      // its folder made again) would tell readers nothing: a new one is made.
      if (StillNamed(found->second.fd, found->second.sys)) return found->second.name;
      ::close(found->second.fd);
      marks.byFolder.erase(found);
    }
  }
  std::string sys;
  if (!ResolvePath(folder, sys) || sys.empty()) return std::string();
  Mark mark;
  if (!MakeMark(sys, mark)) return std::string();
  SweepDeadMarks(sys);
  const std::lock_guard<std::mutex> hold(marks.guard);
  marks.names.insert(mark.name);
  marks.byFolder.emplace(folder, mark);
  return mark.name;
}

bool IsOwnLivenessMark(const std::string& name) {
  Marks& marks = Own();
  const std::lock_guard<std::mutex> hold(marks.guard);
  return marks.names.count(name) != 0;
}

Liveness HolderLiveness(const std::string& folder, const std::string& name, int* error) {
  if (error != nullptr) *error = 0;
  const auto unknown = [error](int code) {
    if (error != nullptr) *error = code;
    return Liveness::kUnknown;
  };
  // A mark is a plain name in the lock's own folder, nothing else.
  if (name.rfind(kPrefix, 0) != 0 || name.find_first_of("/\\") != std::string::npos) return unknown(EINVAL);
  if (IsOwnLivenessMark(name)) return Liveness::kAlive;
  std::string dir;
  if (!ResolvePath(folder, dir)) return unknown(errno != 0 ? errno : ENOENT);
  const std::string sys = (dir.empty() ? std::string(".") : dir) + "/" + name;
  // A mark that is gone was removed by someone else than the library while
  // a lock named it: whether its holder lives cannot be told.
  const int fd = ::open(sys.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return unknown(errno);
  Liveness verdict;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    verdict = Liveness::kDead;  // its process has ended; the mark goes once no lock names it
  } else {
    verdict = errno == EWOULDBLOCK ? Liveness::kAlive : unknown(errno);
  }
  ::close(fd);
  return verdict;
}

void RemoveLivenessMarks() {
  Marks& marks = Own();
  const std::lock_guard<std::mutex> hold(marks.guard);
  for (auto& [folder, mark] : marks.byFolder) {
    // A lock that outlives the process (kept while closed, or one that could
    // not be given back) still names it: it stays, judged dead by its lock.
    const size_t slash = mark.sys.find_last_of('/');
    DIR* d = ::opendir(slash == 0 ? "/" : mark.sys.substr(0, slash).c_str());
    const bool named = d != nullptr && !NamedMarks(d, {mark.name}).empty();
    if (d != nullptr) ::closedir(d);
    if (!named) ::unlink(mark.sys.c_str());
    ::close(mark.fd);
  }
  marks.byFolder.clear();
}

void DropLivenessMarks() {
  Marks& marks = Own();
  const std::lock_guard<std::mutex> hold(marks.guard);
  for (auto& [folder, mark] : marks.byFolder) ::close(mark.fd);
  marks.byFolder.clear();
}

}  // namespace os
