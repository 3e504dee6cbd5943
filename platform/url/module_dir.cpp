// The build's module directory, given by platform/url/folder.cmake as the
// compile definition LINTARA_URL_MODULE_DIR of this file alone.
#include "platform/url/module_dir.h"

#include <string>

namespace url {

const char* BuildModuleDir() {
#ifdef LINTARA_URL_MODULE_DIR
  // Built once and kept for the whole process (exit clean-ups may load).
  static const std::string* dir = [] {
    auto d = new std::string(LINTARA_URL_MODULE_DIR);
    for (char& c : *d) {
      if (c == '/') c = '\\';
    }
    return d;
  }();
  return dir->c_str();
#else
  return "";
#endif
}

}  // namespace url
