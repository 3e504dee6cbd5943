// Linux implementation of the few file services: whole-file read and write,
// rename, removal, kind probes, the current directory and the replaceable
// standard input of prompts.
//
// Every path passes through ResolvePath (os_fs.cpp), the one rule that maps
// engine paths onto the system's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/os_internal.h"

namespace os {

namespace {

bool StatPath(const std::string& path, struct stat& st) {
  std::string sys;
  return ResolvePath(path, sys) && ::stat(sys.c_str(), &st) == 0;
}

}  // namespace

// The text gathers in a local string and is swapped in at the end, so `contents` is untouched on
// failure.
bool ReadFile(const std::string& path, std::string& contents) {
  std::string sys;
  if (!ResolvePath(path, sys)) return false;
  int fd = ::open(sys.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string data;
  // The size is only a hint: the loop reads on to the end, so a file that grows meanwhile is still
  // read to its end.
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  contents.swap(data);
  return true;
}

bool WriteFile(const std::string& path, const std::string& contents) {
  std::string sys;
  if (!ResolvePath(path, sys)) return false;
  struct stat st {};
  const bool exists = ::stat(sys.c_str(), &st) == 0;
  // An existing file is judged by its own write access, a new one by its folder's. The test comes
  // before the open because O_TRUNC would already empty the file.
  if (exists ? internal::ReadOnly(sys) : internal::InReadOnlyDirectory(sys)) return false;
  int fd = ::open(sys.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // Only a new name alters the folder: the file takes the form the folder's group shares, and the
  // folder index is told. Overwriting needs neither.
  if (!exists) {
    internal::ShareNewFile(fd, sys);
    NoteChanged(sys);
  }
  const char* p = contents.data();
  size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  bool ok = ::fsync(fd) == 0;
  // The close stands first in the condition so that it runs even when fsync failed; success needs
  // both.
  return ::close(fd) == 0 && ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return Rename(from, to) == FsError::kOk;
}

bool RemoveFile(const std::string& path) { return DeleteFile(path) == FsError::kOk; }

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

std::string ShownPath(std::string_view path) {
  std::string shown(path);
  for (char& c : shown)
    if (c == '\\') c = '/';
  return shown;
}

std::string GetCwd() {
  std::vector<char> buf(256);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // The buffer doubles from 256 bytes while it is at most 1 MiB, so the largest try is 2 MiB;
    // any failure but ERANGE gives an empty string at once.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
  std::string cwd(buf.data());
  for (char& c : cwd) {
    if (c == '/') c = '\\';
  }
  return cwd;
}

bool SetCwd(const std::string& path) {
  std::string sys;
  return ResolvePath(path, sys) && ::chdir(sys.c_str()) == 0;
}

namespace {
std::FILE* g_input = nullptr;
}

std::FILE* StandardInput() { return g_input ? g_input : stdin; }

// The stream stays the caller's: a replaced one is not closed here, and null brings back stdin.
void SetStandardInput(std::FILE* stream) { g_input = stream; }

}  // namespace os
