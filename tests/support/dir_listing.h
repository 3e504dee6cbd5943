// The names in a directory, sorted.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> DirNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The lock files in a lock folder, sorted: its names but the liveness marks
// (".alive.<pid>.<digits>") that processes keep there while they live.
inline std::vector<std::string> LockFileNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& name : DirNames(dir))
    if (name.rfind(".alive.", 0) != 0) names.push_back(name);
  return names;
}

}  // namespace test_support
