// Linux implementation of byte locks: fcntl locks owned by the open file
// description (F_OFD_SETLK), so that every open conflicts with every other,
// in this process as in others, and the kernel drops a dead holder's locks.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os/byte_locks.h"

namespace os {

namespace {

struct flock Byte(short type, uint64_t offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset & uint64_t(INT64_MAX));
  lock.l_len = 1;
  return lock;
}

// Opens a forked child closes; changed only outside fork.
std::vector<int>& ForkClosed() {
  static auto* fds = new std::vector<int>();
  return *fds;
}
uint64_t g_forkGeneration = 0;

void InForkedChild() {
  for (int fd : ForkClosed()) ::close(fd);
  ForkClosed().clear();
  ++g_forkGeneration;
}

}  // namespace

int ByteLockOpen(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void ByteLockClose(int fd) {
  if (fd >= 0) ::close(fd);
}

int ByteLockTry(int fd, uint64_t offset) {
  struct flock lock = Byte(F_WRLCK, offset);
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return 0;
    if (errno != EINTR) return -1;
  }
  return 1;
}

bool ByteLockWait(int fd, uint64_t offset) {
  struct flock lock = Byte(F_WRLCK, offset);
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool ByteUnlock(int fd, uint64_t offset) {
  struct flock lock = Byte(F_UNLCK, offset);
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool ByteLockHeld(int fd, uint64_t offset, bool& held) {
  struct flock lock = Byte(F_WRLCK, offset);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  held = lock.l_type != F_UNLCK;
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

bool SetOpenFileSize(int fd, uint64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd, off_t(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void* MapShared(int fd, uint64_t size) {
  void* address = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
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
  static const bool registered = ::pthread_atfork(nullptr, nullptr, InForkedChild) == 0;
  (void)registered;
  std::vector<int>& fds = ForkClosed();
  std::erase(fds, fd);
  if (close) fds.push_back(fd);
}

uint64_t ForkGeneration() { return g_forkGeneration; }

}  // namespace os
