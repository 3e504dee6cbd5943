// Write access, decided once for every service of the layer: the owner-write
// bit stands for the original platform's read-only attribute and binds every
// user, the superuser too, so that a read-only file or directory is refused
// the same way whoever runs the process; beyond it the system's check decides.
// Read access is the system's check alone.
#include <sys/stat.h>
#include <unistd.h>

#include "os/os.h"
#include "os/os_internal.h"

namespace os {

namespace internal {

bool ReadOnly(const std::string& sys) {
  const char* p = sys.empty() ? "." : sys.c_str();
  struct stat st {};
  if (::stat(p, &st) != 0) return false;
  return (st.st_mode & S_IWUSR) == 0 || ::access(p, W_OK) != 0;
}

bool InReadOnlyDirectory(const std::string& sys) {
  std::string p = sys;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ReadOnly(".");
  return ReadOnly(slash == 0 ? "/" : p.substr(0, slash));
}

}  // namespace internal

bool CanWrite(const std::string& path) {
  std::string sys;
  struct stat st {};
  return ResolvePath(path, sys) && ::stat(sys.empty() ? "." : sys.c_str(), &st) == 0 &&
         !internal::ReadOnly(sys);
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
