// A path written with "/" in the engine's own spelling, with "\" separators.
#pragma once

#include <string>

namespace test_support {

inline std::string EnginePath(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace test_support
