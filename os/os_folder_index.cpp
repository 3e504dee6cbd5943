// Names looked up without case, answered from an index of each folder's
// names, so that a probe for a missing file costs a look-up and not a read of
// its whole folder.
//
// Invariants:
// - A folder is read whole only when it has no index or its index is no
//   longer known to be current. A look-up costs one stat of the folder, one
//   read of the notification queue and a hash probe.
// - Resolution tries the exact spelling first (one stat): only misses and
//   case variants reach the index. A name the index offers is confirmed with
//   one lstat before it is answered, so a stale entry costs a read of the
//   folder, never a wrong path.
// - Every look-up compares the folder's identity (device and inode) with the
//   indexed one: a folder replaced, or a relative path that names another
//   folder after a change of directory, is read anew.
// - Watched folders (local file systems): an inotify watch is placed on the
//   open folder before it is read, and every queued event is applied before
//   any answer, so the index is exact for every change that any process of
//   this machine, this one included, finished before the look-up. Events
//   queued before the read are applied again after it; each name still ends
//   as its last event left it, which is the truth. A queue overflow drops
//   every watched index; a folder deleted, moved or unmounted drops its own.
// - Unwatched folders (network file systems, where changes made on other
//   hosts raise no event here; or no watch could be had): the folder's
//   modification and change times are taken before it is read, and its index
//   answers while one stat shows them unchanged. This process's own changes
//   made through the layer (NoteChanged) enter the index, which then adopts
//   the folder's new times if it was last found current less than
//   kOwnChangeWindowNs before, and is dropped otherwise. So a change another
//   host made in that moment before one of ours, or within one tick of a
//   folder read on a file system with coarse times, is seen only at the
//   folder's next change.
// - A forked child shares its parent's notification queue: it never reads
//   from it, and indexes anew with a queue of its own.
// - ZRB_NO_BATCH, read at each look-up, turns the index off (as it turns off
//   every cache of the file layer): each look-up reads the folder.
#include "os/os_folder_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "os/os.h"
#include "runtime/ascii.h"

namespace os {

namespace internal {

namespace {

constexpr size_t kMaxFolders = 128;
// How long after a folder was last found current this process's own change
// there is taken into its index without reading the folder again: longer
// than the flush of a rewrite on a slow disk, shorter than the time an NFS
// client may keep another host's change to a folder from it anyway
// (acdirmin, 30 s by default).
constexpr int64_t kOwnChangeWindowNs = 1000 * 1000 * 1000;
constexpr uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::atomic<uint64_t> g_folder_reads{0};
std::atomic<uint64_t> g_folder_bytes{0};

int64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::string Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = ascii::ToLower(c);
  return folded;
}

const char* SystemDir(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// File systems whose folders other hosts change without an event here.
bool Networked(uint32_t type) {
  switch (type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFE534D42:  // SMB2
    case 0xFF534D42:  // CIFS
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x65735546:  // FUSE (sshfs and the like)
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
    case 0x47504653:  // GPFS
      return true;
    default:
      return false;
  }
}

struct Folder {
  std::string key;  // the folder's system path as resolution names it
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};  // unwatched: as last found current
  int64_t confirmed = 0;      // when last found current (monotonic ns)
  int watch = -1;
  uint64_t used = 0;
  // Case-folded name -> its spellings in byte order.
  std::unordered_map<std::string, std::vector<std::string>> names;

  void Add(const std::string& name) {
    std::vector<std::string>& spellings = names[Fold(name)];
    const auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
    if (at == spellings.end() || *at != name) spellings.insert(at, name);
  }
  void Remove(const std::string& name) {
    const auto found = names.find(Fold(name));
    if (found == names.end()) return;
    std::vector<std::string>& spellings = found->second;
    spellings.erase(std::remove(spellings.begin(), spellings.end(), name), spellings.end());
    if (spellings.empty()) names.erase(found);
  }
};

struct State {
  std::mutex mu;
  int queue = -1;          // the inotify instance
  bool watching = true;    // tests turn watches off
  bool inherited = false;  // set in a forked child
  uint64_t clock = 0;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders;
  std::unordered_map<int, std::vector<Folder*>> watched;  // one watch may serve two names of a folder
};

State& Index();

void BeforeFork() { Index().mu.lock(); }
void AfterForkParent() { Index().mu.unlock(); }
void AfterForkChild() {
  Index().inherited = true;
  Index().mu.unlock();
}

State& Index() {
  static State* state = [] {
    auto* s = new State();  // lives for the process
    ::pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
    return s;
  }();
  return *state;
}

// Forgets every index. Closing the queue removes this process's watches. A
// forked child leaves its copy of the parent's queue alone: it never reads
// it, and the number may name another file by now (a child that closed its
// descriptors); an exec closes it.
void ForgetAll(State& s) {
  if (s.queue >= 0 && !s.inherited) {
    CountFsCalls(1);
    ::close(s.queue);
  }
  s.queue = -1;
  s.folders.clear();
  s.watched.clear();
  s.inherited = false;
}

// Forgets the index of one folder; its watch goes when no other name of the
// folder uses it (`watch_gone`: the kernel removed it already).
void Drop(State& s, const std::string& key, bool watch_gone = false) {
  const auto it = s.folders.find(key);
  if (it == s.folders.end()) return;
  Folder* f = it->second.get();
  if (f->watch >= 0) {
    const auto w = s.watched.find(f->watch);
    if (w != s.watched.end()) {
      w->second.erase(std::remove(w->second.begin(), w->second.end(), f), w->second.end());
      if (w->second.empty()) {
        s.watched.erase(w);
        if (!watch_gone && s.queue >= 0) {
          CountFsCalls(1);
          ::inotify_rm_watch(s.queue, f->watch);
        }
      }
    }
  }
  s.folders.erase(it);
}

void DropWatch(State& s, int watch, bool watch_gone) {
  const auto w = s.watched.find(watch);
  if (w == s.watched.end()) return;
  std::vector<std::string> keys;
  for (const Folder* f : w->second) keys.push_back(f->key);
  for (const std::string& key : keys) Drop(s, key, watch_gone);
}

// Forgets the watched indexes after an overflow: the queue lost events.
void ForgetWatched(State& s) {
  CountFsCalls(1);
  ::close(s.queue);
  s.queue = -1;
  s.watched.clear();
  for (auto it = s.folders.begin(); it != s.folders.end();) {
    it = it->second->watch >= 0 ? s.folders.erase(it) : std::next(it);
  }
}

// Applies every queued event to the indexes it concerns.
void Drain(State& s) {
  if (s.queue < 0) return;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    CountFsCalls(1);
    const ssize_t n = ::read(s.queue, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more queued
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if ((e->mask & IN_Q_OVERFLOW) != 0) {
        ForgetWatched(s);
        return;
      }
      const auto w = s.watched.find(e->wd);
      if (w == s.watched.end()) continue;
      if ((e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) != 0) {
        DropWatch(s, e->wd, true);
        continue;
      }
      if ((e->mask & IN_MOVE_SELF) != 0) {
        DropWatch(s, e->wd, false);
        continue;
      }
      if (e->len == 0) continue;
      const std::string name(e->name);  // padded with NULs
      const bool present = (e->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      const bool gone = (e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      for (Folder* f : w->second) {
        if (present) f->Add(name);
        if (gone) f->Remove(name);
      }
    }
  }
}

// A watch on the open folder, -1 when none can be had (no notification
// instance, the watch limit, no /proc).
int Watch(State& s, int fd) {
  if (s.queue < 0) {
    CountFsCalls(1);
    s.queue = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.queue < 0) return -1;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  CountFsCalls(1);
  return ::inotify_add_watch(s.queue, self, kEvents);
}

void Evict(State& s) {
  if (s.folders.size() < kMaxFolders) return;
  const auto oldest = std::min_element(s.folders.begin(), s.folders.end(), [](const auto& a, const auto& b) {
    return a.second->used < b.second->used;
  });
  Drop(s, oldest->first);
}

// Reads the folder into a new index: watched first, or its times taken first,
// so that no change after the read goes unseen.
Folder* Build(State& s, const std::string& dir) {
  CountFsCalls(1);
  const int fd = ::open(SystemDir(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  struct stat st {};
  CountFsCalls(1);
  if (d == nullptr || ::fstat(fd, &st) != 0) {
    if (d != nullptr) ::closedir(d);
    else ::close(fd);
    return nullptr;
  }
  Evict(s);
  auto f = std::make_unique<Folder>();
  f->key = dir;
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->mtime = st.st_mtim;
  f->ctime = st.st_ctim;
  struct statfs fs {};
  CountFsCalls(1);
  if (s.watching && ::fstatfs(fd, &fs) == 0 && !Networked(static_cast<uint32_t>(fs.f_type)))
    f->watch = Watch(s, fd);
  uint64_t bytes = 0;
  while (const dirent* e = ::readdir(d)) {
    bytes += e->d_reclen;
    if (!IsDots(e->d_name)) f->Add(e->d_name);
  }
  CountFsCalls(1);
  ::closedir(d);
  CountFolderRead(bytes);
  f->confirmed = MonotonicNs();
  f->used = ++s.clock;
  Folder* made = f.get();
  if (made->watch >= 0) s.watched[made->watch].push_back(made);
  s.folders[dir] = std::move(f);
  return made;
}

// The folder's index when it is current, else a new one; null when the
// folder is missing or cannot be read. `known`: its status just taken.
Folder* Current(State& s, const std::string& dir, const struct stat* known) {
  struct stat st {};
  if (known != nullptr) {
    st = *known;
  } else {
    CountFsCalls(1);
    if (::stat(SystemDir(dir), &st) != 0) st.st_mode = 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    Drop(s, dir);
    return nullptr;
  }
  const auto it = s.folders.find(dir);
  if (it != s.folders.end()) {
    Folder* f = it->second.get();
    if (f->dev == st.st_dev && f->ino == st.st_ino &&
        (f->watch >= 0 || (SameTime(f->mtime, st.st_mtim) && SameTime(f->ctime, st.st_ctim)))) {
      f->confirmed = MonotonicNs();
      f->used = ++s.clock;
      return f;
    }
    Drop(s, dir);
  }
  return Build(s, dir);
}

// The folder read for one look-up, as without an index.
bool ScanNoCase(const std::string& dir, const std::string& name, std::string& found) {
  CountFsCalls(1);
  DIR* d = ::opendir(SystemDir(dir));
  if (d == nullptr) return false;
  const std::string folded = Fold(name);
  uint64_t bytes = 0;
  bool any = false;
  while (const dirent* e = ::readdir(d)) {
    bytes += e->d_reclen;
    if (!IsDots(e->d_name) && Fold(e->d_name) == folded && (!any || found.compare(e->d_name) > 0)) {
      found = e->d_name;
      any = true;
    }
  }
  CountFsCalls(1);
  ::closedir(d);
  CountFolderRead(bytes);
  return any;
}

}  // namespace

void CountFolderRead(uint64_t bytes) {
  ++g_folder_reads;
  g_folder_bytes += bytes;
}

bool FindNoCase(const std::string& dir, const std::string& name, std::string& found, const struct stat* dir_stat) {
  if (GetEnv("ZRB_NO_BATCH") != nullptr) return ScanNoCase(dir, name, found);
  State& s = Index();
  const std::lock_guard<std::mutex> hold(s.mu);
  if (s.inherited) ForgetAll(s);
  Drain(s);
  const std::string folded = Fold(name);
  for (int pass = 0; pass < 2; ++pass) {
    Folder* f = Current(s, dir, pass == 0 ? dir_stat : nullptr);
    if (f == nullptr) return false;
    const auto it = f->names.find(folded);
    if (it == f->names.end()) return false;
    const std::string first = it->second.front();
    struct stat st {};
    CountFsCalls(1);
    if (::lstat(Join(dir, first).c_str(), &st) == 0) {
      found = first;
      return true;
    }
    Drop(s, dir);  // stale: the folder is read again
  }
  return false;
}

void ResetFolderIndex() {
  State& s = Index();
  const std::lock_guard<std::mutex> hold(s.mu);
  ForgetAll(s);
}

void SetFolderWatching(bool on) {
  State& s = Index();
  const std::lock_guard<std::mutex> hold(s.mu);
  ForgetAll(s);
  s.watching = on;
}

}  // namespace internal

void NoteChanged(const std::string& system_path) {
  std::string p = system_path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || internal::IsDots(name.c_str())) return;
  internal::State& s = internal::Index();
  const std::lock_guard<std::mutex> hold(s.mu);
  if (s.inherited) internal::ForgetAll(s);
  const auto it = s.folders.find(dir);
  if (it == s.folders.end() || it->second->watch >= 0) return;  // events tell the watched
  internal::Folder* f = it->second.get();
  struct stat folder {}, entry {};
  internal::CountFsCalls(2);
  if (::stat(internal::SystemDir(dir), &folder) != 0 || folder.st_dev != f->dev || folder.st_ino != f->ino ||
      internal::MonotonicNs() - f->confirmed > internal::kOwnChangeWindowNs) {
    internal::Drop(s, dir);
    return;
  }
  if (::lstat(p.c_str(), &entry) == 0) {
    f->Add(name);
  } else if (errno == ENOENT) {
    f->Remove(name);
  } else {
    internal::Drop(s, dir);
    return;
  }
  f->mtime = folder.st_mtim;
  f->ctime = folder.st_ctim;
}

uint64_t DirectoryReads() { return internal::g_folder_reads; }

uint64_t DirectoryBytesRead() { return internal::g_folder_bytes; }

}  // namespace os
