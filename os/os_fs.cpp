// Linux file-system services of the file layer: status, directory listing,
// creation, removal, atomic rename, time stamps, unique files and the program
// search path.
//
// Every engine path passes through ResolvePath ("\" to "/", no drives, ASCII
// case-blind match of components that do not exist as spelled). Resolution
// walks backwards: the exact path is tried first, then its parent, so a missing
// name in an existing directory costs two probes and a look-up in the folder's
// index of names (os_folder_index.cpp), which the services here that make,
// rename and remove entries keep in step (NoteChanged). Every system call made
// here is counted (FsCallCount).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "os/os_folder_index.h"
#include "os/os_internal.h"
#include "runtime/ascii.h"

namespace os {

namespace {

uint64_t g_calls = 0;

FsError FromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FsError::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FsError::kAccess;
    case EEXIST:
      return FsError::kExists;
    default:
      return FsError::kOther;
  }
}

int StatCall(const std::string& sys, struct stat& st) {
  ++g_calls;
  return ::stat(sys.c_str(), &st);
}

bool Probe(const std::string& p) {
  struct stat st {};
  ++g_calls;
  return ::lstat(p.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Resolves p ("/" form, no trailing "/" unless it is the root). Returns
// whether the resolved path exists. With `dir`, p is wanted as a folder: it
// is probed following links, and the status of the exact spelling goes to
// *dir (*dir_found tells whether it did), for the look-up in it.
bool ResolveSystem(const std::string& p, std::string& out, bool known_missing = false,
                   struct stat* dir = nullptr, bool* dir_found = nullptr) {
  if (dir_found != nullptr) *dir_found = false;
  if (p.empty() || p == "/") {
    out = p;
    return !p.empty();
  }
  if (!known_missing && (dir != nullptr ? StatCall(p, *dir) == 0 : Probe(p))) {
    if (dir_found != nullptr) *dir_found = true;
    out = p;
    return true;
  }
  size_t slash = p.find_last_of('/');
  std::string parent = slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string rparent;
  struct stat parent_stat {};
  bool parent_stated = false;
  bool parent_exists = parent.empty() ? true : ResolveSystem(parent, rparent, false, &parent_stat, &parent_stated);
  if (!parent_exists) {  // nothing below a missing directory can exist
    out = Join(rparent, last);
    return false;
  }
  if (last == "." || last == "..") {
    out = Join(rparent, last);
    return rparent != parent && Probe(out);
  }
  if (rparent != parent && Probe(Join(rparent, last))) {
    out = Join(rparent, last);
    return true;
  }
  std::string match;
  if (internal::FindNoCase(rparent, last, match, parent_stated ? &parent_stat : nullptr)) {
    out = Join(rparent, match);
    return true;
  }
  out = Join(rparent, last);
  return false;
}

// The absolute path of an existing item with links, "." and ".." resolved,
// as realpath gives it: the kernel's name of an open of it without access
// (three calls, where realpath reads every component as a link); realpath
// itself where /proc is missing. False with errno set when it is missing.
bool RealPath(const std::string& sys, std::string& real) {
  ++g_calls;
  const int fd = ::open(sys.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  char self[64], name[PATH_MAX];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  g_calls += 2;
  const ssize_t n = ::readlink(self, name, sizeof name);
  ::close(fd);
  static constexpr std::string_view kDeleted = " (deleted)";  // removed meanwhile
  if (n > 0 && static_cast<size_t>(n) < sizeof name && name[0] == '/' &&
      !std::string_view(name, static_cast<size_t>(n)).ends_with(kDeleted)) {
    real.assign(name, static_cast<size_t>(n));
    return true;
  }
  ++g_calls;
  char* resolved = ::realpath(sys.c_str(), nullptr);
  if (resolved == nullptr) return false;
  real = resolved;
  std::free(resolved);
  return true;
}

bool Resolve(const std::string& path, std::string& sys) { return ResolvePath(path, sys); }

// The engine path in "/" form with single separators; false when it can name
// nothing (empty, a drive, a NUL). `trailing` tells whether it ended in "/".
bool SystemForm(const std::string& path, std::string& p, bool& trailing) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (path.size() >= 2 && ascii::IsAlpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    return false;
  // Separators turned first (a loop the compiler makes wide), doubled ones
  // dropped only when there are any.
  p = path;
  for (char& c : p) c = c == '\\' ? '/' : c;
  if (p.find("//") != std::string::npos) {
    size_t n = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == '/' && n > 0 && p[n - 1] == '/') continue;
      p[n++] = p[i];
    }
    p.resize(n);
  }
  trailing = p.size() > 1 && p.back() == '/';
  if (trailing) p.pop_back();
  return true;
}

// The write-access rule before a change of the entry `sys`: its directory
// must not be read-only, nor (file_too) an existing file that is replaced or
// removed. Missing items are left to the system call to report.
bool MayChangeEntry(const std::string& sys, bool file_too) {
  if (internal::InReadOnlyDirectory(sys)) return false;
  struct stat st {};
  return !file_too || StatCall(sys, st) != 0 || S_ISDIR(st.st_mode) || !internal::ReadOnly(sys);
}

}  // namespace

bool ResolvePath(const std::string& path, std::string& system_path) {
  std::string p, out;
  bool trailing = false;
  if (!SystemForm(path, p, trailing)) return false;
  ResolveSystem(p, out);
  if (trailing) out.push_back('/');
  system_path.swap(out);
  return true;
}

bool CanonicalPath(const std::string& path, std::string& canonical) {
  std::string sys;
  if (!ResolvePath(path, sys) || sys.empty()) return false;
  if (RealPath(sys, canonical)) return true;
  if (errno != ENOENT) return false;
  // A file still to be created: its directory must exist.
  while (sys.size() > 1 && sys.back() == '/') sys.pop_back();
  size_t slash = sys.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : sys.substr(0, slash));
  std::string name = slash == std::string::npos ? sys : sys.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  std::string real;
  if (!RealPath(dir, real)) return false;
  canonical = Join(real, name);
  return true;
}

// The exact spelling is tried with the stat call itself, so a present path
// costs one system call; only a missing one is resolved ignoring case.
FsError Stat(const std::string& path, FileStat& out) {
  std::string p;
  bool trailing = false;
  if (!SystemForm(path, p, trailing)) return FsError::kNotFound;
  if (trailing) p.push_back('/');
  struct stat st {};
  if (StatCall(p, st) != 0) {
    int err = errno;
    if (err != ENOENT && err != ENOTDIR) return FromErrno(err);
    if (trailing) p.pop_back();
    std::string sys;
    if (!ResolveSystem(p, sys, /*known_missing=*/true)) return FsError::kNotFound;
    if (trailing) sys.push_back('/');
    if (StatCall(sys, st) != 0) return FromErrno(errno);
  }
  out.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  out.atime = static_cast<int64_t>(st.st_atim.tv_sec);
  out.size = static_cast<uint64_t>(st.st_size);
  out.is_dir = S_ISDIR(st.st_mode);
  out.is_file = S_ISREG(st.st_mode);
  out.read_only = (st.st_mode & S_IWUSR) == 0;
  return FsError::kOk;
}

FsError ReadDirectory(const std::string& dir, std::vector<DirEntry>& entries) {
  std::string sys;
  if (!Resolve(dir, sys)) return FsError::kNotFound;
  ++g_calls;
  int fd = ::open(sys.empty() ? "." : sys.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FromErrno(errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int err = errno;
    ::close(fd);
    return FromErrno(err);
  }
  std::vector<DirEntry> list;
  uint64_t bytes = 0;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    bytes += e->d_reclen;
    DirEntry entry{e->d_name, e->d_type == DT_DIR};
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      ++g_calls;
      entry.is_dir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    list.push_back(std::move(entry));
  }
  ++g_calls;
  ::closedir(d);
  internal::CountFolderRead(bytes);
  std::sort(list.begin(), list.end(), [](const DirEntry& a, const DirEntry& b) {
    size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
      char x = ascii::ToLower(a.name[i]), y = ascii::ToLower(b.name[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
  });
  entries.swap(list);
  return FsError::kOk;
}

FsError MakeDirectory(const std::string& path) {
  std::string sys;
  if (!Resolve(path, sys)) return FsError::kNotFound;
  if (!MayChangeEntry(sys, false) && !Probe(sys)) return FsError::kAccess;
  ++g_calls;
  const FsError made = ::mkdir(sys.c_str(), 0777) == 0 ? FsError::kOk : FromErrno(errno);
  NoteChanged(sys);
  return made;
}

FsError MakeSharedDirectory(const std::string& path) {
  const FsError made = MakeDirectory(path);
  if (made != FsError::kOk) return made;
  std::string sys;
  Resolve(path, sys);
  while (sys.size() > 1 && sys.back() == '/') sys.pop_back();
  const size_t slash = sys.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : sys.substr(0, slash);
  struct stat st {};
  if (StatCall(parent, st) != 0) return FsError::kOk;
  ++g_calls;
  // A process outside the parent's group leaves the directory in its own.
  [[maybe_unused]] const int grouped = ::chown(sys.c_str(), static_cast<uid_t>(-1), st.st_gid);
  ++g_calls;
  return ::chmod(sys.c_str(), st.st_mode & 07777) == 0 ? FsError::kOk : FromErrno(errno);
}

FsError MakeSharedDirectories(const std::string& path) {
  std::string sys;
  if (!Resolve(path, sys)) return FsError::kNotFound;
  while (sys.size() > 1 && sys.back() == '/') sys.pop_back();
  struct stat st {};
  if (StatCall(sys, st) == 0) return S_ISDIR(st.st_mode) ? FsError::kOk : FsError::kExists;
  const size_t slash = sys.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const FsError above = MakeSharedDirectories(sys.substr(0, slash));
    if (above != FsError::kOk) return above;
  }
  const FsError made = MakeSharedDirectory(sys);
  return made == FsError::kExists ? FsError::kOk : made;  // a racing process made it
}

bool IsSymbolicLink(const std::string& path) {
  std::string sys;
  if (!Resolve(path, sys)) return false;
  while (sys.size() > 1 && sys.back() == '/') sys.pop_back();
  struct stat st {};
  ++g_calls;
  return ::lstat(sys.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

FsError RemoveDirectory(const std::string& path) {
  std::string sys;
  if (!Resolve(path, sys)) return FsError::kNotFound;
  if (!MayChangeEntry(sys, false) && Probe(sys)) return FsError::kAccess;
  ++g_calls;
  const FsError removed = ::rmdir(sys.c_str()) == 0 ? FsError::kOk : FromErrno(errno);
  NoteChanged(sys);
  return removed;
}

FsError DeleteFile(const std::string& path) {
  std::string sys;
  if (!Resolve(path, sys)) return FsError::kNotFound;
  if (!MayChangeEntry(sys, true) && Probe(sys)) return FsError::kAccess;
  ++g_calls;
  const FsError removed = ::unlink(sys.c_str()) == 0 ? FsError::kOk : FromErrno(errno);
  NoteChanged(sys);
  return removed;
}

FsError Rename(const std::string& from, const std::string& to) {
  std::string a, b;
  if (!Resolve(from, a) || !Resolve(to, b)) return FsError::kNotFound;
  if (a == b) {
    // The target resolved onto the source: keep the given spelling of the
    // target's last name (a change of letter case).
    std::string given = to;
    while (given.size() > 1 && (given.back() == '\\' || given.back() == '/')) given.pop_back();
    size_t cut = given.find_last_of("\\/");
    std::string name = cut == std::string::npos ? given : given.substr(cut + 1);
    size_t slash = b.find_last_of('/');
    b = slash == std::string::npos ? name : b.substr(0, slash + 1) + name;
    if (a == b) return Probe(a) ? FsError::kOk : FsError::kNotFound;
  }
  if ((!MayChangeEntry(a, false) || !MayChangeEntry(b, true)) && Probe(a)) return FsError::kAccess;
  ++g_calls;
  const FsError renamed = ::rename(a.c_str(), b.c_str()) == 0 ? FsError::kOk : FromErrno(errno);
  NoteChanged(a);
  NoteChanged(b);
  return renamed;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::string x, y;
  struct stat sa {}, sb {};
  return Resolve(a, x) && Resolve(b, y) && StatCall(x, sa) == 0 && StatCall(y, sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CopyFileTimes(const std::string& from, const std::string& to) {
  std::string a, b;
  struct stat st {};
  if (!Resolve(from, a) || !Resolve(to, b) || StatCall(a, st) != 0) return false;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ++g_calls;
  return ::utimensat(AT_FDCWD, b.c_str(), times, 0) == 0;
}

bool CopyFileAccess(const std::string& from, const std::string& to) {
  std::string a, b;
  struct stat st {}, now {};
  if (!Resolve(from, a) || !Resolve(to, b) || StatCall(a, st) != 0 || StatCall(b, now) != 0) return false;
  if (now.st_gid != st.st_gid) {
    ++g_calls;
    // A process outside the group leaves the file in its own.
    [[maybe_unused]] const int grouped = ::chown(b.c_str(), static_cast<uid_t>(-1), st.st_gid);
  }
  ++g_calls;
  return ::chmod(b.c_str(), st.st_mode & 07777) == 0;
}

bool CreateUniqueFile(std::string& path_template) {
  const std::string& t = path_template;
  if (t.size() < 6 || t.compare(t.size() - 6, 6, "XXXXXX") != 0) return false;
  std::string sys;
  if (!Resolve(t, sys) || sys.size() < 6) return false;
  std::vector<char> buf(sys.begin(), sys.end());
  std::copy_n("XXXXXX", 6, buf.end() - 6);  // resolution may have matched a name
  buf.push_back('\0');
  if (!MayChangeEntry(buf.data(), false)) return false;
  for (int tries = 0;; ++tries) {
    ++g_calls;
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return false;
    NoteChanged(buf.data());
    ::flock(fd, LOCK_EX | LOCK_NB);  // held while it checks its name
    const bool alone = internal::KeepAlone(buf.data(), fd);
    ++g_calls;
    ::close(fd);
    if (alone) break;
    if (tries == 8) return false;
    std::copy_n("XXXXXX", 6, buf.end() - 7);  // another spelling of the name: another name
  }
  path_template.replace(t.size() - 6, 6, buf.data() + buf.size() - 7, 6);
  return true;
}

char CurrentDrive() { return 0; }

bool DriveCurrentDir(char, std::string& dir) {
  dir.clear();
  return false;
}

bool SetCurrentDrive(char) { return false; }

std::vector<std::string> ProgramSearchPath() {
  std::vector<std::string> dirs;
  const char* path = ::getenv("PATH");
  if (path == nullptr) return dirs;
  std::string cur;
  for (const char* p = path;; ++p) {
    if (*p == ':' || *p == '\0') {
      if (!cur.empty()) dirs.push_back(cur);  // an empty element means nothing here
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur.push_back(*p == '/' ? '\\' : *p);
    }
  }
  return dirs;
}

const char* ProgramExtension() { return ""; }

uint64_t FsCallCount() { return g_calls; }

namespace internal {

void CountFsCalls(uint64_t calls) { g_calls += calls; }

}  // namespace internal

}  // namespace os
