// Write access, decided once for every service of the layer: the owner-write
// bit stands for the original platform's read-only attribute and binds every
// user, the superuser too, so that a read-only file or directory is refused
// the same way whoever runs the process; beyond it the system's check decides.
// Read access is the system's check alone. A file that is replaced whole (a
// new file renamed over it) is judged by its folder, as the rename is.
//
// New files in a folder a group shares take the folder's group and the group
// bits the folder grants, so that every member may read and replace them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/os.h"
#include "os/os_internal.h"

namespace os {

namespace internal {

thread_local int t_readOnlyReason = EACCES;

bool ReadOnly(const std::string& sys) {
  const char* p = sys.empty() ? "." : sys.c_str();
  struct stat st {};
  if (::stat(p, &st) != 0) return false;
  if (::access(p, W_OK) != 0) {
    t_readOnlyReason = errno == EROFS ? EROFS : EACCES;
    return true;
  }
  t_readOnlyReason = EACCES;
  return (st.st_mode & S_IWUSR) == 0;
}

int ReadOnlyReason() { return t_readOnlyReason; }

bool InReadOnlyDirectory(const std::string& sys) {
  std::string p = sys;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ReadOnly(".");
  return ReadOnly(slash == 0 ? "/" : p.substr(0, slash));
}

namespace {

std::string FolderOf(const std::string& sys) {
  std::string p = sys;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

bool MayReplace(const std::string& sys, const struct stat& file) {
  if ((file.st_mode & S_IWUSR) == 0) return false;
  struct stat folder {};
  if (::stat(FolderOf(sys).c_str(), &folder) != 0) return false;
  // In a sticky folder (/tmp) only the file's owner, the folder's and the
  // superuser may take a name away.
  const uid_t me = ::geteuid();
  return (folder.st_mode & S_ISVTX) == 0 || me == 0 || me == file.st_uid || me == folder.st_uid;
}

namespace {

// What a file just made in the folder of `sys` takes to serve the group that
// shares the folder: the folder's group, and the group bits the folder has
// as far as the owner has them. False when the folder is not shared (the
// umask decides), or the file already has them.
bool SharedForm(const std::string& sys, const struct stat& made, gid_t& group, mode_t& mode) {
  struct stat folder {};
  if (::stat(FolderOf(sys).c_str(), &folder) != 0) return false;
  if ((folder.st_mode & S_ISGID) == 0 && folder.st_gid == ::getegid()) return false;  // not shared
  group = folder.st_gid;
  const mode_t owner = (made.st_mode & (S_IRUSR | S_IWUSR)) >> 3;
  mode = (made.st_mode | (folder.st_mode & owner & (S_IRGRP | S_IWGRP))) & 07777;
  return group != made.st_gid || mode != (made.st_mode & 07777);
}

}  // namespace

// A process outside the folder's group keeps the file in its own, and then
// gives that group nothing more.
void ShareNewFile(int fd, const std::string& sys) {
  struct stat made {};
  gid_t group = 0;
  mode_t mode = 0;
  if (fd < 0 || ::fstat(fd, &made) != 0 || !SharedForm(sys, made, group, mode)) return;
  if (made.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0) return;
  if (mode == (made.st_mode & 07777)) return;
  [[maybe_unused]] const int moded = ::fchmod(fd, mode);
}

void ShareNewPath(const std::string& sys) {
  struct stat made {};
  gid_t group = 0;
  mode_t mode = 0;
  if (::stat(sys.c_str(), &made) != 0 || !SharedForm(sys, made, group, mode)) return;
  if (made.st_gid != group && ::chown(sys.c_str(), static_cast<uid_t>(-1), group) != 0) return;
  if (mode == (made.st_mode & 07777)) return;
  [[maybe_unused]] const int moded = ::chmod(sys.c_str(), mode);
}

}  // namespace internal

bool CanReplace(const std::string& path) {
  std::string sys;
  if (!ResolvePath(path, sys)) return false;
  struct stat st {};
  if (::stat(sys.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && !internal::InReadOnlyDirectory(sys) && internal::MayReplace(sys, st);
}

bool CanWrite(const std::string& path) {
  std::string sys;
  struct stat st {};
  if (!ResolvePath(path, sys) || ::stat(sys.empty() ? "." : sys.c_str(), &st) != 0) return false;
  if (!internal::ReadOnly(sys)) return true;
  errno = internal::ReadOnlyReason();
  return false;
}

bool CanRead(const std::string& path) {
  std::string sys;
  struct stat st {};
  if (!ResolvePath(path, sys)) return false;
  const char* p = sys.empty() ? "." : sys.c_str();
  if (::stat(p, &st) != 0) return false;
  return ::access(p, S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK) == 0;
}

}  // namespace os
