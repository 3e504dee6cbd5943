// The installed layout relative to the library's folder and the build's own
// folders come from the build (cmake/install.cmake) as compile definitions of
// this file alone.
#include "runtime/install_dirs.h"

#include <string>

#include "os/os.h"

namespace install {
namespace {

// The installed folder when it exists, else the build's; engine grammar.
std::string Find(const char* installed, const char* built) {
  std::string dir;
  const std::string code = os::CodeDir();
  if (!code.empty() && installed && *installed && os::IsDirectory(code + "/" + installed)) {
    dir = code + "/" + installed;
  } else if (built && *built && os::IsDirectory(built)) {
    dir = built;
  }
  for (char& c : dir) {
    if (c == '/') c = '\\';
  }
  return dir;
}

#ifndef LINTARA_INSTALLED_MESSAGES
#define LINTARA_INSTALLED_MESSAGES ""
#define LINTARA_BUILT_MESSAGES ""
#define LINTARA_INSTALLED_MODULES ""
#define LINTARA_BUILT_MODULES ""
#define LINTARA_INSTALLED_DATA ""
#define LINTARA_BUILT_DATA ""
#endif

}  // namespace

// Decided once and kept for the whole process (exit clean-ups may still load).
const char* MessageDir() {
  static const std::string* dir = new std::string(Find(LINTARA_INSTALLED_MESSAGES, LINTARA_BUILT_MESSAGES));
  return dir->c_str();
}

const char* ModuleDir() {
  static const std::string* dir = new std::string(Find(LINTARA_INSTALLED_MODULES, LINTARA_BUILT_MODULES));
  return dir->c_str();
}

const char* DataDir() {
  static const std::string* dir = new std::string(Find(LINTARA_INSTALLED_DATA, LINTARA_BUILT_DATA));
  return dir->c_str();
}

}  // namespace install
