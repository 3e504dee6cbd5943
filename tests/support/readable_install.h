// A copy of the installation level that another user can read: the test's
// checkout may lie in a folder only its owner may enter (as mktemp -d makes
// it), where a second user (setpriv, setresuid) reaches neither the sample's
// settings level nor the build's master definition files and catalogues.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace test_support {

// Copies examples/install, the build's data (wq520.bdb, wq520.mdb) and its
// message catalogues into `dir` (made readable for everyone, as the folders
// above it must be); the copy's path, to be named by ZRB_HOME.
inline std::string ReadableInstallCopy(const std::string& dir) {
  namespace fs = std::filesystem;
  const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  fs::create_directories(dir);
  fs::copy(LINTARA_TEST_DATA "/../../examples/install", dir, options);
  for (const char* folder : {LINTARA_BUILD_DIR "/data", LINTARA_BUILD_DIR "/messages"})
    fs::copy(folder, dir, options);
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  ::chmod(dir.c_str(), 0755);
  return dir;
}

}  // namespace test_support
