// Linux stdio under the stream layer: opening engine paths, reading whole
// lines, and thin wrappers of the C library's stream calls so that nothing
// above calls them directly.
//
// StreamOpen resolves the path as the file services do (ResolvePath: "\" to
// "/", no drives, letter case of existing components ignored), refuses
// directories, which the original platform cannot open as streams, and
// applies the layer's write-access rule to every mode that writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/os.h"
#include "os/os_internal.h"

#if defined(__GLIBC__)
// Refills a stream's read buffer (what getline itself calls); EOF at the end
// of the stream or on a read error.
extern "C" int __underflow(std::FILE* stream);
#endif

namespace os {

namespace {

StreamOpenFn g_open = nullptr;  // replaces fopen (tests)

bool Writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

std::FILE* Refuse(int code) {
  errno = code;
  return nullptr;
}

// Holds a stream's lock for the calls inside one operation.
struct StreamLock {
  std::FILE* stream;
  explicit StreamLock(std::FILE* s) : stream(s) { ::flockfile(s); }
  ~StreamLock() { ::funlockfile(stream); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;
};

}  // namespace

std::FILE* StreamOpen(const char* path, const char* mode) {
  std::string sys;
  if (path == nullptr || mode == nullptr || !ResolvePath(path, sys)) return Refuse(ENOENT);
  struct stat st {};
  const bool exists = ::stat(sys.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Refuse(EISDIR);
  if (Writes(mode) && (exists ? internal::ReadOnly(sys) : internal::InReadOnlyDirectory(sys))) {
    return Refuse(internal::ReadOnlyReason());
  }
  std::FILE* stream = g_open ? g_open(sys.c_str(), mode) : std::fopen(sys.c_str(), mode);
  if (stream != nullptr && !exists && Writes(mode)) {
    internal::ShareNewFile(::fileno(stream), sys);
    NoteChanged(sys);
  }
  return stream;
}

int DescriptorOpen(const char* path, const DescriptorFlags& flags) {
  std::string sys;
  if (path == nullptr || !ResolvePath(path, sys)) {
    errno = ENOENT;
    return -1;
  }
  if (flags.create && flags.exclusive && internal::ResolvedOntoOtherSpelling(path, sys)) {
    errno = EEXIST;
    return -1;
  }
  struct stat st {};
  const bool exists = ::stat(sys.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  const bool writes = flags.write || flags.append || flags.truncate;
  if ((writes || (flags.create && !exists)) &&
      (exists ? internal::ReadOnly(sys) : internal::InReadOnlyDirectory(sys))) {
    errno = internal::ReadOnlyReason();
    return -1;
  }
  int oflags = O_CLOEXEC;
  if (flags.read && writes) {
    oflags |= O_RDWR;
  } else if (writes) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  if (flags.append) oflags |= O_APPEND;
  if (flags.create) oflags |= O_CREAT;
  if (flags.create && flags.exclusive) oflags |= O_EXCL;
  if (flags.truncate) oflags |= O_TRUNC;
  const mode_t perm = flags.owner_write ? 0666 : 0444;
  const int fd = ::open(sys.c_str(), oflags, perm);
  if (fd >= 0 && flags.create && !exists) {
    internal::ShareNewFile(fd, sys);
    NoteChanged(sys);
    if ((oflags & O_EXCL) != 0) {
      const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;  // held while it checks its name
      if (!internal::KeepAlone(sys, fd)) {
        ::close(fd);
        errno = EEXIST;
        return -1;
      }
      if (locked) ::flock(fd, LOCK_UN);
    }
  }
  return fd;
}

int DescriptorClose(int fd) { return fd < 0 ? -1 : ::close(fd); }

long DescriptorRead(int fd, void* buffer, size_t size) {
  if (fd < 0 || (buffer == nullptr && size != 0)) return -1;
  return static_cast<long>(::read(fd, buffer, size));
}

long DescriptorWrite(int fd, const void* data, size_t size) {
  if (fd < 0 || (data == nullptr && size != 0)) return -1;
  return static_cast<long>(::write(fd, data, size));
}

long DescriptorSeek(int fd, long offset, int origin) {
  if (fd < 0 || origin < 0 || origin > 2) return -1;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  return static_cast<long>(::lseek(fd, offset, whence));
}

void SetStreamOpen(StreamOpenFn open) { g_open = open; }

namespace {

// Appends up to n bytes behind the len bytes of the buffer, keeping room for
// the terminator; returns how many fitted.
inline size_t Append(LineBuffer* b, size_t len, const char* data, size_t n) {
  if (len + n + 1 > b->capacity) {
    b->grow(b, len + n + 1);
    if (len + n + 1 > b->capacity) n = b->capacity - 1 - len;
  }
  std::memcpy(b->data + len, data, n);
  return n;
}

}  // namespace

size_t StreamReadLine(std::FILE* stream, LineBuffer* buffer) {
  size_t total = 0;
#if defined(__GLIBC__)
  // Straight out of the stream's own buffer, as getline reads: one search for
  // the line feed per buffer load and one copy, no length count afterwards.
  StreamLock lock(stream);
  for (;;) {
    std::ptrdiff_t avail = stream->_IO_read_end - stream->_IO_read_ptr;
    if (avail <= 0) {
      if (__underflow(stream) == EOF) break;
      avail = stream->_IO_read_end - stream->_IO_read_ptr;
    }
    const char* at = stream->_IO_read_ptr;
    const void* lf = std::memchr(at, '\n', static_cast<size_t>(avail));
    const size_t want = lf ? static_cast<size_t>(static_cast<const char*>(lf) - at) + 1
                           : static_cast<size_t>(avail);
    const size_t took = Append(buffer, total, at, want);
    stream->_IO_read_ptr += took;
    total += took;
    if (lf || took < want) break;
  }
#else
  // Elsewhere through fgets, a piece at a time.
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, stream)) {
    const size_t n = std::strlen(chunk);
    const size_t took = Append(buffer, total, chunk, n);
    total += took;
    if (took < n) {
      for (size_t i = n; i > took; --i) std::ungetc(static_cast<unsigned char>(chunk[i - 1]), stream);
      break;
    }
    if (n > 0 && chunk[n - 1] == '\n') break;
  }
#endif
  if (buffer->capacity < 1) buffer->grow(buffer, 1);
  buffer->data[total] = '\0';
  return total;
}

int StreamClose(std::FILE* stream) { return std::fclose(stream); }
size_t StreamRead(void* buffer, size_t size, size_t count, std::FILE* stream) {
  return std::fread(buffer, size, count, stream);
}
size_t StreamWrite(const void* data, size_t size, size_t count, std::FILE* stream) {
  return std::fwrite(data, size, count, stream);
}
char* StreamGets(char* buffer, int size, std::FILE* stream) {
  return std::fgets(buffer, size, stream);
}
int StreamGetc(std::FILE* stream) { return std::getc(stream); }
int StreamUngetc(int c, std::FILE* stream) { return std::ungetc(c, stream); }
int StreamSeek(std::FILE* stream, long offset, int whence) {
  return std::fseek(stream, offset, whence);
}
long StreamTell(std::FILE* stream) { return std::ftell(stream); }
int StreamFlush(std::FILE* stream) { return std::fflush(stream); }
namespace {
SyncFn g_sync = nullptr;  // replaces fsync (tests)
}  // namespace

int internal::SyncDescriptor(int fd) { return g_sync ? g_sync(fd) : ::fsync(fd); }

void SetSync(SyncFn sync) { g_sync = sync; }

int StreamSync(std::FILE* stream) {
  if (std::fflush(stream) != 0) return -1;
  const int fd = ::fileno(stream);
  return fd >= 0 && internal::SyncDescriptor(fd) == 0 ? 0 : -1;
}
int StreamError(std::FILE* stream) { return std::ferror(stream); }

int ErrorNumber() { return errno; }
void SetErrorNumber(int code) { errno = code; }

}  // namespace os
