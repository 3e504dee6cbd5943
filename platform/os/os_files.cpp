// Linux implementation of the few file services: whole-file read and write,
// rename, removal, kind probes, the current directory and the replaceable
// standard input of prompts.
//
// Every path passes through SystemPath: "\" becomes "/", a drive prefix is
// refused, and when the exact spelling does not exist each component is
// matched against its directory ignoring ASCII case (exact match first).
// Components that match nothing are kept as given, so new names are created
// with the caller's spelling.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "runtime/ascii.h"

namespace os {

namespace {

bool NamesDrive(const std::string& p) {
  return p.size() >= 2 && ascii::IsAlpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

bool Exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool EqualNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size() || ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  }
  return i == b.size();
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The system's spelling of an engine path; false for a path that can name
// nothing (empty, a drive, an embedded NUL).
bool SystemPath(const std::string& path, std::string& out) {
  if (path.empty() || NamesDrive(path) || path.find('\0') != std::string::npos) return false;
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (Exists(p)) {
    out = p;
    return true;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    if (end > start) parts.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  std::string cur = p[0] == '/' ? "/" : "";
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    std::string exact = Join(cur, comp);
    if (comp == "." || comp == ".." || Exists(exact)) {
      cur = exact;
      continue;
    }
    bool found = false;
    if (DIR* d = ::opendir(cur.empty() ? "." : cur.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (EqualNoCase(e->d_name, comp)) {
          cur = Join(cur, e->d_name);
          found = true;
          break;
        }
      }
      ::closedir(d);
    }
    if (!found) break;
  }
  for (; i < parts.size(); ++i) cur = Join(cur, parts[i]);
  out = cur;
  return true;
}

bool StatPath(const std::string& path, struct stat& st) {
  std::string sys;
  return SystemPath(path, sys) && ::stat(sys.c_str(), &st) == 0;
}

}  // namespace

bool ReadFile(const std::string& path, std::string& contents) {
  std::string sys;
  if (!SystemPath(path, sys)) return false;
  int fd = ::open(sys.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::string data;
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
  if (!SystemPath(path, sys)) return false;
  int fd = ::open(sys.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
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
  return ::close(fd) == 0 && ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  std::string a, b;
  return SystemPath(from, a) && SystemPath(to, b) && ::rename(a.c_str(), b.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
  std::string sys;
  return SystemPath(path, sys) && ::unlink(sys.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

std::string GetCwd() {
  std::vector<char> buf(256);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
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
  return SystemPath(path, sys) && ::chdir(sys.c_str()) == 0;
}

namespace {
std::FILE* g_input = nullptr;
}

std::FILE* StandardInput() { return g_input ? g_input : stdin; }

void SetStandardInput(std::FILE* stream) { g_input = stream; }

}  // namespace os
