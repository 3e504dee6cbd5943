// A folder below a base whose path has a chosen length, for tests of the
// library's path limit.
#pragma once

#include <string>

namespace test_support {

// "deep/ddd.../ddd", relative, such that base + "/" + it has `length`
// characters; its components stay well under a file name's limit. The base
// is left shorter than length - 10 by the callers.
inline std::string FolderOfLength(const std::string& base, size_t length) {
  std::string rel = "deep";
  const auto size = [&] { return base.size() + 1 + rel.size(); };
  while (length - size() > 70) rel += "/" + std::string(60, 'd');
  rel += "/" + std::string(length - size() - 1, 'd');
  return rel;
}

}  // namespace test_support
