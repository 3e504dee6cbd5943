// Fuzzes the package-file line scan: any line either declares no version or
// a version that is a text between two double quotes of the line (and the
// line holds an "=").
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/nets/component_dates_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    std::string version;
    if (PackageFileVersionOfLine(line, version)) {
      if (version.find('"') != std::string::npos) std::abort();
      if (line.find("\"" + version + "\"") == std::string::npos || line.find('=') == std::string::npos) std::abort();
    }
    start = end + 1;
  }
  return 0;
}
