// Linux implementation of byte locks: fcntl locks owned by the open file
// description (F_OFD_SETLK), so that every open conflicts with every other,
// in this process as in others, and the kernel drops a dead holder's locks.
// Waits are tries with pauses up to a time-out, never a blocking wait.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os/byte_locks.h"
#include "os/os_internal.h"

namespace os {

namespace {

// The offset loses its top bit because off_t is signed: 0x8000000000000005 addresses byte 5. A
// length of 0 reaches, as fcntl defines it, to the end of the file however far it grows.
struct flock Byte(short type, uint64_t offset, uint64_t length = 1) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset & uint64_t(INT64_MAX));
  lock.l_len = off_t(length);
  return lock;
}

// Opens a forked child closes; changed only outside fork.
std::vector<int>& ForkClosed() {
  static auto* fds = new std::vector<int>();
  return *fds;
}
uint64_t g_forkGeneration = 0;

// Held files and the opens kept for them; changed only outside fork.
struct Kept {
  FileId id;
  int holds = 0;
  // Closing any descriptor of a file drops all classic fcntl locks the process has on it, so
  // descriptors are parked here until the last hold goes.
  std::vector<int> opens;
};
std::vector<Kept>& Held() {
  static auto* held = new std::vector<Kept>();
  return *held;
}

// The child's copies share the parent's open file descriptions, and a lock on one lasts until
// every copy is closed. Closing them here lets the parent's close release its locks.
void InForkedChild() {
  for (int fd : ForkClosed()) ::close(fd);
  ForkClosed().clear();
  Held().clear();  // the kept opens were closed above: the holds were the parent's
  ++g_forkGeneration;
}

void RegisterForkHandler() {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, InForkedChild) == 0;
  (void)registered;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int64_t NowNanos() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

// Returns a descriptor or -1; `writable` tells whether it may write, `made` whether this call
// created the file. The loop covers files that appear or vanish between two opens.
int ByteLockOpenSide(const std::string& path, const std::string& like, SideOpen how, bool& writable, bool& made) {
  writable = false;
  made = false;
  struct stat model {};
  const bool known = ::stat(like.c_str(), &model) == 0;
  const mode_t bits = model.st_mode & 0666;
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  if (how == SideOpen::kReadOnly) return OpenRetrying(path, O_RDONLY | kFlags);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenRetrying(path, O_RDWR | kFlags);
    if (fd >= 0) {
      writable = true;
      struct stat st {};
      // Only missing bits are added: with a model of 0664 a file of 0600 becomes 0664, one of 0666
      // stays.
      if (known && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & bits) != bits)
        (void)::fchmod(fd, (st.st_mode & 07777) | bits);
      return fd;
    }
    if (errno == ENOENT) {
      if (how == SideOpen::kExisting) return -1;
      // Under kOwner only the superuser or the model's owner creates the file; without a readable
      // model, only the superuser.
      if (how == SideOpen::kOwner && ::geteuid() != 0 && !(known && model.st_uid == ::geteuid())) return -1;
      // O_EXCL lets one creator win. With a model the file starts at 0600, so other ordinary users
      // cannot open it before it has its owner and bits.
      fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | kFlags, known ? 0600 : 0666);
      if (fd < 0 && errno == EEXIST) continue;  // another process made it meanwhile
      if (fd < 0) return -1;
      if (known) {
        // A group this user is not in cannot be given: the folder's stays.
        if (::fchown(fd, ::geteuid() == 0 ? model.st_uid : uid_t(-1), model.st_gid) != 0) {
        }
        (void)::fchmod(fd, bits);
      }
      writable = true;
      made = true;
      return fd;
    }
    if (errno != EACCES && errno != EPERM && errno != EROFS) return -1;
    fd = OpenRetrying(path, O_RDONLY | kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

// Without `create` the file is still made for the superuser or the owner of `like`.
int ByteLockOpen(const std::string& path, const std::string& like, bool create, bool& writable) {
  bool made = false;
  return ByteLockOpenSide(path, like, create ? SideOpen::kAlways : SideOpen::kOwner, writable, made);
}

int ByteLockOpenExisting(const std::string& path) { return OpenRetrying(path, O_RDONLY | O_CLOEXEC); }

// While the file is held, the descriptor is parked instead of closed, which keeps the process's
// classic fcntl locks. Byte locks taken through it stay too, since its open file description lives
// on.
void ByteLockClose(int fd) {
  if (fd < 0) return;
  FileId id;
  if (!Held().empty() && OpenFileId(fd, id)) {
    for (Kept& kept : Held()) {
      if (!(kept.id == id)) continue;
      kept.opens.push_back(fd);
      RegisterForkHandler();
      std::erase(ForkClosed(), fd);
      ForkClosed().push_back(fd);  // a forked child closes it at once
      return;
    }
  }
  ::close(fd);
}

bool ByteLockRemove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void HoldFile(const FileId& id) {
  for (Kept& kept : Held())
    if (kept.id == id) {
      ++kept.holds;
      return;
    }
  Held().push_back(Kept{id, 1, {}});
}

void ReleaseFile(const FileId& id) {
  std::vector<Kept>& held = Held();
  for (size_t i = 0; i < held.size(); ++i) {
    // Only the matching entry counts down: of two holds, the first release leaves 1 and the second
    // closes the parked descriptors.
    if (!(held[i].id == id) || --held[i].holds > 0) continue;
    for (int fd : held[i].opens) {
      // Unlisted before the close, since the number may be reused and a forked child would then
      // close an unrelated file.
      std::erase(ForkClosed(), fd);
      ::close(fd);
    }
    held.erase(held.begin() + ptrdiff_t(i));
    return;
  }
}

// Answers only for a file under HoldFile. F_GETLK does not report this process's own classic
// locks, and a lock owned by an open file description comes with a pid of -1.
bool PosixLockHolder(const FileId& id, const std::string& path, uint64_t offset, uint64_t length, int& pid,
                     bool& writes) {
  for (Kept& kept : Held()) {
    if (!(kept.id == id)) continue;
    // One open serves all later probes, because closing it after each would drop the process's own
    // classic locks.
    if (kept.opens.empty()) {
      const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC);
      FileId opened;
      if (fd >= 0 && !(OpenFileId(fd, opened) && opened == id)) {
        ByteLockClose(fd);  // another file by now (kept while it is held)
        return false;
      }
      if (fd < 0) return false;
      kept.opens.push_back(fd);
      RegisterForkHandler();
      ForkClosed().push_back(fd);
    }
    struct flock lock = Byte(F_WRLCK, offset, length);
    if (::fcntl(kept.opens.front(), F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return false;
    pid = int(lock.l_pid);
    writes = lock.l_type == F_WRLCK;
    return true;
  }
  return false;
}

size_t KeptOpens() {
  size_t n = 0;
  for (const Kept& kept : Held()) n += kept.opens.size();
  return n;
}

void ServeFolderGroup(const std::string& path) { internal::ShareNewPath(path); }

// Returns 1 when the lock is taken, 0 when a conflicting one is held elsewhere, -1 on any other
// error but EINTR, which is retried.
int ByteLockTry(int fd, uint64_t offset, bool shared, uint64_t length) {
  struct flock lock = Byte(shared ? F_RDLCK : F_WRLCK, offset, length);
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return 0;
    if (errno != EINTR) return -1;
  }
  return 1;
}

// Tries again with pauses growing from 20 microseconds to 2 milliseconds: a
// holder that stops (a debugger, SIGSTOP) costs its waiters their time-out,
// never more, where a blocking F_OFD_SETLKW would wait for ever.
int ByteLockWait(int fd, uint64_t offset, int64_t timeoutMs, bool shared, uint64_t length) {
  const int64_t deadline = NowNanos() + std::max<int64_t>(timeoutMs, 0) * 1000000;
  int64_t pause = 20000;
  for (;;) {
    const int taken = ByteLockTry(fd, offset, shared, length);
    if (taken != 0) return taken;
    const int64_t left = deadline - NowNanos();
    if (left <= 0) return 0;
    // The last nap is cut to the time left, and one more try follows it. With 5 ms allowed, naps
    // of 20, 40, 80, 160, 320, 640, 1280 and 2000 microseconds leave at most 460 for the last.
    const int64_t nap = std::min(pause, left);
    timespec ts{time_t(nap / 1000000000), long(nap % 1000000000)};
    ::nanosleep(&ts, nullptr);
    pause = std::min<int64_t>(pause * 2, 2000000);
  }
}

bool ByteUnlock(int fd, uint64_t offset, uint64_t length) {
  struct flock lock = Byte(F_UNLCK, offset, length);
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The write-lock probe conflicts with shared and exclusive locks alike, but not with those of `fd`
// itself. `start` may lie before `offset`: a lock on bytes 100 to 199 probed at 150 gives 100.
bool ByteLockStart(int fd, uint64_t offset, bool& held, uint64_t& start) {
  struct flock lock = Byte(F_WRLCK, offset);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  held = lock.l_type != F_UNLCK;
  start = held ? uint64_t(lock.l_start) : 0;
  return true;
}

bool ByteLockHeld(int fd, uint64_t offset, bool& held, uint64_t length, uint64_t* at) {
  struct flock lock = Byte(F_WRLCK, offset);
  lock.l_len = off_t(length);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  held = lock.l_type != F_UNLCK;
  // Clipped to the probed range: probing from 150, a lock that starts at 100 gives 150 and one at
  // 180 gives 180.
  if (held && at != nullptr) *at = std::max(uint64_t(lock.l_start), offset & uint64_t(INT64_MAX));
  return true;
}

bool WriteAt(int fd, uint64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += uint64_t(n);
    size -= size_t(n);
  }
  return true;
}

// A short count means the end of the file or an error; the count alone does not tell which.
size_t ReadAt(int fd, uint64_t offset, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, p + got, size - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

bool OpenFileSize(int fd, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  size = uint64_t(st.st_size);
  return true;
}

bool OwnsFile(const std::string& path) {
  struct stat st {};
  return ::geteuid() == 0 || (::stat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid());
}

bool OpenFileAllocated(int fd, uint64_t& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  bytes = uint64_t(st.st_blocks) * 512;
  return true;
}

bool OpenFileId(int fd, FileId& id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

bool PathFileId(const std::string& path, FileId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  id = FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return true;
}

int ReserveOpenFile(int fd, uint64_t size) {
  // Checked before the cast, which would make the size negative. posix_fallocate returns its error
  // instead of setting errno, and does not shrink a longer file.
  if (size > uint64_t(INT64_MAX)) return EFBIG;
  int rc;
  do {
    rc = ::posix_fallocate(fd, 0, off_t(size));
  } while (rc == EINTR);
  return rc;
}

bool SetOpenFileSize(int fd, uint64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd, off_t(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void* MapShared(int fd, uint64_t size, bool writable) {
  void* address = ::mmap(nullptr, size_t(size), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return nullptr;
  // A mapping holds the open file too: a forked child must not inherit it.
  if (::madvise(address, size_t(size), MADV_DONTFORK) != 0) {
    ::munmap(address, size_t(size));
    return nullptr;
  }
  return address;
}

void Unmap(void* address, uint64_t size) {
  if (address != nullptr) ::munmap(address, size_t(size));
}

void CloseInForkedChild(int fd, bool close) {
  RegisterForkHandler();
  std::vector<int>& fds = ForkClosed();
  std::erase(fds, fd);
  if (close) fds.push_back(fd);
}

// Registering here makes forks after the first call count, so a caller knows it runs in a forked
// child when a saved value differs.
uint64_t ForkGeneration() {
  RegisterForkHandler();
  return g_forkGeneration;
}

}  // namespace os
