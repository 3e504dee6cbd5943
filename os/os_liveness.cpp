// Linux implementation of the liveness marks of lock holders.
//
// A process that keeps locks in a folder shows that it lives by an advisory
// lock (flock) it holds on a file of its own there, its mark
// ".alive.<pid>.<16 hex digits>": made with O_EXCL and locked before any lock
// file names it, kept open (one descriptor per folder, however many locks the
// process keeps there) and dropped by the kernel when the process ends,
// however it ends. A reader asks with a shared lock that does not wait: it
// is refused only while the holder lives, whatever pid namespace either runs
// in and whatever process has the holder's pid now. Readers never hold the
// shared lock longer than the question, and never exclusively, so two
// readers never see each other as the holder.
//
// A mark that can be locked, or is gone, belongs to a dead process: the
// reader removes it. So does a process that makes its first mark in a folder
// (for marks of dead processes that no lock file named any more), and a
// process that ends through ExitProcess (after the library's clean-ups gave
// its locks back) removes its own; one that ends otherwise leaves it to the
// others. A forked child starts with none of its parent's marks (it closes
// its copies, which leaves the parent's lock held) and makes its own.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "os/os.h"

namespace os {

namespace {

constexpr const char* kPrefix = ".alive.";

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

bool IsMarkName(const char* name) { return std::string(name).rfind(kPrefix, 0) == 0; }

// Removes the marks of dead processes in the folder (system path), but for
// `keep`.
void SweepDeadMarks(const std::string& dir, const std::string& keep) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    if (!IsMarkName(e->d_name) || keep == e->d_name) continue;
    const int fd = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) ::unlinkat(::dirfd(d), e->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

// Makes and locks a new mark in the folder (system path).
bool MakeMark(const std::string& dir, Mark& mark) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = kPrefix + std::to_string(ProcessId()) + "." + RandomHex();
    const std::string sys = dir + "/" + name;
    const int fd = ::open(sys.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // Held before any lock file can name it. A file system without locks
    // gives no mark: locks there are judged as an older build's are.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      ::unlink(sys.c_str());
      ::close(fd);
      errno = saved;
      return false;
    }
    // Every reader of the folder's lock files may ask it, whatever the umask.
    [[maybe_unused]] const int moded = ::fchmod(fd, 0444);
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
      // A mark removed under the process (its folder removed and made again)
      // would tell readers it had died: a new one is made then.
      struct stat st {};
      if (::fstat(found->second.fd, &st) == 0 && st.st_nlink > 0) return found->second.name;
      ::close(found->second.fd);
      marks.byFolder.erase(found);
    }
  }
  std::string sys;
  if (!ResolvePath(folder, sys) || sys.empty()) return std::string();
  Mark mark;
  if (!MakeMark(sys, mark)) return std::string();
  SweepDeadMarks(sys, mark.name);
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
  const int fd = ::open(sys.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Liveness::kDead : unknown(errno);
  Liveness verdict;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    verdict = Liveness::kDead;
    // Nobody holds it: its process has ended, and no lock needs it any more.
    if (::unlink(sys.c_str()) == 0) NoteChanged(sys);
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
    ::unlink(mark.sys.c_str());
    ::close(mark.fd);
  }
  marks.byFolder.clear();
}

}  // namespace os
