// Write-access test of existing items, through the system's access check.
#include <unistd.h>

#include "platform/os/os.h"

namespace os {

bool CanWrite(const std::string& path) {
  std::string sys;
  if (!ResolvePath(path, sys)) return false;
  return ::access(sys.c_str(), W_OK) == 0;
}

}  // namespace os
