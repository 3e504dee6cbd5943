// Names looked up without case, answered from an index of each folder's
// names, so that a probe for a missing file costs a look-up and not a read of
// its whole folder.
//
// Invariants:
// - An index answers only when it is known exact: it holds every change that
//   any process of this machine finished before the look-up. Otherwise the
//   folder is read. A look-up of a current index costs one stat of the
//   folder, one read of the notification queue and a hash probe.
// - Resolution tries the exact spelling first (one stat): only misses and
//   case variants reach the index. A name the index offers is confirmed with
//   one lstat before it is answered, so a stale entry costs a read of the
//   folder, never a wrong path.
// - Every look-up compares the folder's identity (device and inode) with the
//   indexed one: a folder replaced, or a relative path that names another
//   folder after a change of directory, is read anew.
// - Only folders on file systems known to be local (by the kind statfs
//   names: ext2/3/4, XFS, Btrfs, tmpfs, ramfs, F2FS, ...) are watched: every
//   change there is made by this machine's kernel and raises an event. Any
//   other kind (network, FUSE, overlay, stacked, unknown) is kept by its
//   times, as is a local folder when no watch can be had (no notification
//   instance left, the watch limit, no /proc).
// - Watched folders: an inotify watch is placed on the open folder before it
//   is read, and every queued event is applied before any answer, so the
//   index is exact for every change that any process of this machine, this
//   one included, finished before the look-up. Events queued before the read
//   are applied again after it; each name still ends as its last event left
//   it, which is the truth. A name moved from leaves the index only when an
//   lstat finds it gone: two names exchanged in one step (renameat2 with
//   RENAME_EXCHANGE) are each moved from and to, and both stay. A queue overflow drops every watched index; a
//   folder deleted, moved or unmounted drops its own.
// - Folders kept by their times: the coarse clock the kernel stamps changes
//   with is read, then the folder's times, then its names. The index answers
//   while one stat shows the times unchanged and they are older than that
//   clock reading by at least the file system's step (its granularity:
//   known per kind, and coarser when the stamps show it, as whole seconds
//   do): a change after the read then cannot keep the times. On a file
//   system whose server stamps changes with its own clock the step is at
//   least a second, and one more second is allowed for the two clocks to
//   differ. A file system that stamps a change finely once its times were
//   read (ext4, XFS, Btrfs and tmpfs from Linux 6.13, seen in a stamp ahead
//   of the coarse clock) needs no step: the stat of the read marks the times
//   read. So a folder changed within its step of the read is read again at
//   the next look-up, and one quiet for longer is trusted. FUSE file systems
//   (sshfs, ...) are never trusted by their times: they give a folder's
//   change time as its modification time, which tools set back; their
//   folders are read at every look-up.
// - This process's own changes made through the layer (NoteChanged) enter an
//   index kept by times but never vouch for it: another process's change may
//   share their times. The next look-up in that folder reads it again, and
//   keeps the names when the read finds exactly them.
// - A name made exclusively through the layer is kept only when a read that
//   no change can hide (a watched index, or a fresh read) shows no other
//   spelling of it in its folder (os_lockfile.cpp: KeepAlone).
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
#include <sys/utsname.h>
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
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "os/os.h"
#include "runtime/ascii.h"

namespace os {

namespace internal {

namespace {

constexpr size_t kMaxFolders = 128;
constexpr int64_t kSecondNs = 1000 * 1000 * 1000;
// How far the clock of a network file system's server may differ from this
// machine's (kept in step by NTP).
constexpr int64_t kServerClockNs = kSecondNs;
constexpr uint32_t kFuseMagic = 0x65735546;
constexpr uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::atomic<uint64_t> g_folder_reads{0};
std::atomic<uint64_t> g_folder_bytes{0};

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * kSecondNs + t.tv_nsec; }

// The clock the kernel stamps changes with (it moves by whole ticks).
int64_t CoarseNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return Ns(ts);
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

// Linux 6.13 or later: ext4, XFS, Btrfs and tmpfs stamp a change finely once
// the times it changes were read.
bool KernelStampsFinely() {
  static const bool fine = [] {
    utsname u{};
    int major = 0, minor = 0;
    return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 13));
  }();
  return fine;
}

// The coarsest step of time a stamp shows: whole seconds, milliseconds, ...
int64_t StampStep(const timespec& t) {
  int64_t step = 1;
  while (step < kSecondNs && t.tv_nsec % (step * 10) == 0) step *= 10;
  return step;
}

struct Folder {
  std::string key;  // the folder's system path as resolution names it
  dev_t dev = 0;
  ino_t ino = 0;
  uint32_t kind = 0;          // its file system (statfs magic)
  timespec mtime{}, ctime{};  // kept by times: taken before the read
  int64_t read_at = 0;        // kept by times: the coarse clock before them
  bool stale = false;         // kept by times: this process changed it since
  int watch = -1;
  uint64_t used = 0;
  // Case-folded name -> its spellings in byte order; how many in all.
  std::unordered_map<std::string, std::vector<std::string>> names;
  size_t count = 0;

  void Add(const std::string& name) {
    std::vector<std::string>& spellings = names[Fold(name)];
    const auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
    if (at == spellings.end() || *at != name) {
      spellings.insert(at, name);
      ++count;
    }
  }
  void Remove(const std::string& name) {
    const auto found = names.find(Fold(name));
    if (found == names.end()) return;
    std::vector<std::string>& spellings = found->second;
    const auto at = std::find(spellings.begin(), spellings.end(), name);
    if (at == spellings.end()) return;
    spellings.erase(at);
    --count;
    if (spellings.empty()) names.erase(found);
  }
  // Whether the name is indexed; `folded`: room for its folded form.
  bool Has(const char* name, std::string& folded) const {
    folded.assign(name);
    for (char& c : folded) c = ascii::ToLower(c);
    const auto found = names.find(folded);
    return found != names.end() &&
           std::binary_search(found->second.begin(), found->second.end(), std::string_view(name),
                              [](std::string_view a, std::string_view b) { return a < b; });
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
  std::unordered_set<dev_t> fine;  // file systems seen stamping changes finely
  std::string folded;              // room for a folded name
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

// A stamp taken by a stat just before is ahead of the coarse clock only when
// the file system stamped the change finely.
void SeeStamp(State& s, const struct stat& st, uint32_t kind) {
  if (KnownKind(kind).fine_once_read && KernelStampsFinely() && Ns(st.st_ctim) > CoarseNow())
    s.fine.insert(st.st_dev);
}

// Whether an index kept by times is exact while the folder's times stay as
// they were before its read: no change after the read can have kept them.
bool Settled(const State& s, const Folder& f) {
  return TimesVouch(f.kind, f.ctime, f.read_at, s.fine.count(f.dev) != 0);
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
      bool gone = (e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0;
      // A name moved away may have taken another's place in the same step
      // (two names exchanged: each is moved from and to): it leaves only
      // when it is gone.
      if ((e->mask & IN_MOVED_FROM) != 0 && !w->second.empty()) {
        struct stat st {};
        CountFsCalls(1);
        gone = ::lstat(Join(w->second.front()->key, name).c_str(), &st) != 0;
      }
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

// Reads the folder into its index: watched first, or the clock and its times
// taken first, so that no change after the read goes unseen. The index it
// had (kept by times, with this process's own changes entered) keeps its
// names when the read finds exactly them; else they are read anew.
Folder* Build(State& s, const std::string& dir) {
  CountFsCalls(1);
  const int fd = ::open(SystemDir(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  const int64_t read_at = CoarseNow();
  struct stat st {};
  struct statfs fs {};
  CountFsCalls(2);
  if (d == nullptr || ::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) {
    if (d != nullptr) ::closedir(d);
    else ::close(fd);
    return nullptr;
  }
  Folder* f = nullptr;
  const auto had = s.folders.find(dir);
  if (had != s.folders.end()) {
    f = had->second.get();
    if (f->watch >= 0 || f->dev != st.st_dev || f->ino != st.st_ino) {
      Drop(s, dir);
      f = nullptr;
    }
  }
  if (f == nullptr) {
    Evict(s);
    auto made = std::make_unique<Folder>();
    f = made.get();
    f->key = dir;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    s.folders[dir] = std::move(made);
  }
  f->kind = static_cast<uint32_t>(fs.f_type);
  f->mtime = st.st_mtim;
  f->ctime = st.st_ctim;
  f->read_at = read_at;
  f->stale = false;
  f->used = ++s.clock;
  SeeStamp(s, st, f->kind);
  if (s.watching && KnownKind(f->kind).local) {
    f->watch = Watch(s, fd);
    if (f->watch >= 0) s.watched[f->watch].push_back(f);
  }
  uint64_t bytes = 0;
  size_t seen = 0;
  bool same = f->count > 0;
  while (same) {
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    bytes += e->d_reclen;
    if (IsDots(e->d_name)) continue;
    same = f->Has(e->d_name, s.folded);
    ++seen;
  }
  if (!same || seen != f->count) {
    if (f->count > 0) {
      CountFolderRead(bytes);
      bytes = 0;
      f->names.clear();
      f->count = 0;
      ::rewinddir(d);
    }
    while (const dirent* e = ::readdir(d)) {
      bytes += e->d_reclen;
      if (!IsDots(e->d_name)) f->Add(e->d_name);
    }
  }
  CountFsCalls(1);
  ::closedir(d);
  CountFolderRead(bytes);
  return f;
}

// The folder's index when it is known exact, else a new one; null when the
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
    if (f->dev != st.st_dev || f->ino != st.st_ino) {
      Drop(s, dir);
    } else if (f->watch >= 0) {
      f->used = ++s.clock;
      return f;
    } else {
      SeeStamp(s, st, f->kind);
      if (!f->stale && SameTime(f->mtime, st.st_mtim) && SameTime(f->ctime, st.st_ctim) && Settled(s, *f)) {
        f->used = ++s.clock;
        return f;
      }
    }
  }
  return Build(s, dir);
}

// The folder read for one look-up, as without an index: the spellings of
// `name` in byte order into `found`; false when it cannot be read.
bool ScanNoCase(const std::string& dir, const std::string& name, std::vector<std::string>& found) {
  found.clear();
  CountFsCalls(1);
  DIR* d = ::opendir(SystemDir(dir));
  if (d == nullptr) return false;
  const std::string folded = Fold(name);
  uint64_t bytes = 0;
  while (const dirent* e = ::readdir(d)) {
    bytes += e->d_reclen;
    if (!IsDots(e->d_name) && Fold(e->d_name) == folded) found.emplace_back(e->d_name);
  }
  CountFsCalls(1);
  ::closedir(d);
  CountFolderRead(bytes);
  std::sort(found.begin(), found.end());
  return true;
}

}  // namespace

FsKind KnownKind(uint32_t magic) {
  constexpr int64_t kNs = 1, kSecond = kSecondNs;
  switch (magic) {
    case 0xEF53:  // ext2, ext3, ext4 (small inodes keep whole seconds: the stamps show it)
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
      return {true, true, kNs};
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // F2FS
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // JFS
    case 0x3434:      // NILFS
    case 0x2FC12FC1:  // ZFS
    case 0x7366746E:  // NTFS (the kernel's driver)
      return {true, false, kNs};
    case 0x2011BAB0:  // exFAT
      return {true, false, 10 * 1000 * 1000};
    case 0x4D44:  // FAT
      return {true, false, 2 * kSecond};
    case 0x52654973:  // ReiserFS
    case 0x482B:      // HFS+
    case 0x15013346:  // UDF
    case 0x9660:      // ISO 9660
    case 0x73717368:  // SquashFS
    case 0xE0F5E1E2:  // EROFS
      return {true, false, kSecond};
    default:  // network (NFS, SMB, ...), FUSE, overlay, stacked (eCryptfs), shared folders of a VM, unknown
      return {false, false, kSecond};
  }
}

bool TimesVouch(uint32_t kind, const timespec& changed, int64_t read_at, bool fine) {
  // FUSE (sshfs, ...) gives a folder the change time of its modification,
  // which tools set back (rsync -a, tar, cp -a, touch -d): its times never
  // vouch, and its folders are read at every look-up.
  if (kind == kFuseMagic) return false;
  const FsKind k = KnownKind(kind);
  const int64_t step = std::max(k.step_ns, StampStep(changed));
  if (!k.local) return read_at >= Ns(changed) + std::max(step, kSecondNs) + kServerClockNs;
  if (k.fine_once_read && fine) return true;
  return read_at >= Ns(changed) + step;
}

void CountFolderRead(uint64_t bytes) {
  ++g_folder_reads;
  g_folder_bytes += bytes;
}

bool FindNoCase(const std::string& dir, const std::string& name, std::string& found, const struct stat* dir_stat) {
  if (GetEnv("ZRB_NO_BATCH") != nullptr) {
    std::vector<std::string> spellings;
    if (!ScanNoCase(dir, name, spellings) || spellings.empty()) return false;
    found = spellings.front();
    return true;
  }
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

bool OtherSpellings(const std::string& dir, const std::string& name, std::vector<std::string>& others) {
  std::vector<std::string> spellings;
  if (GetEnv("ZRB_NO_BATCH") != nullptr) {
    if (!ScanNoCase(dir, name, spellings)) return false;
  } else {
    State& s = Index();
    const std::lock_guard<std::mutex> hold(s.mu);
    if (s.inherited) ForgetAll(s);
    Drain(s);
    const Folder* f = Current(s, dir, nullptr);
    if (f == nullptr) return false;
    const auto it = f->names.find(Fold(name));
    if (it != f->names.end()) spellings = it->second;
  }
  others.clear();
  for (std::string& spelling : spellings)
    if (spelling != name) others.push_back(std::move(spelling));
  return true;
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

FolderKept FolderKeeping(const std::string& dir) {
  State& s = Index();
  const std::lock_guard<std::mutex> hold(s.mu);
  const auto it = s.folders.find(dir);
  if (it == s.folders.end() || s.inherited) return FolderKept::kNone;
  return it->second->watch >= 0 ? FolderKept::kWatched : FolderKept::kByTimes;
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
  // Kept by times: the change enters the index, but its times may be another
  // process's change's too, so the next look-up reads the folder (and keeps
  // the names when they are found as entered).
  internal::Folder* f = it->second.get();
  struct stat entry {};
  internal::CountFsCalls(1);
  if (::lstat(p.c_str(), &entry) == 0) {
    f->Add(name);
  } else if (errno == ENOENT) {
    f->Remove(name);
  } else {
    internal::Drop(s, dir);
    return;
  }
  f->stale = true;
}

uint64_t DirectoryReads() { return internal::g_folder_reads; }

uint64_t DirectoryBytesRead() { return internal::g_folder_bytes; }

}  // namespace os
