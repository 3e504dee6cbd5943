// Test fixture for the settings: a temporary installation directory, working
// directory and optional middle level, with ZRB_HOME, FDIR and the current
// directory pointing at them; short names for the settings store and a
// property read from it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/os.h"
#include "platform/config/configuration.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"

namespace settings_test {

namespace fs = std::filesystem;

inline Qrl::iAppConfiguration& Store() { return Qrl::iAppConfiguration::Instance(); }
inline Qrl::iAppConfigurationUtils& Utils() { return Qrl::iAppConfigurationUtils::Instance(); }

// A property read from the store; the read must succeed.
inline Qrl::QrlProperty Get(const std::string& name) {
  Qrl::QrlProperty p(name);
  EXPECT_TRUE(Store().GetProperty(p)) << name;
  return p;
}

// The folder of the test under way: a run that ends without TearDown (a
// test re-run alone in a child process) removes it through RemoveTestFolder.
inline std::string& TestFolder() {
  static std::string folder;
  return folder;
}

inline void RemoveTestFolder() {
  if (TestFolder().empty()) return;
  std::error_code ec;
  fs::remove_all(TestFolder(), ec);
  TestFolder().clear();
}

class Levels : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lintara_settings_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    TestFolder() = root_;
    fs::create_directories(Home());
    fs::create_directories(Work());
    fs::create_directories(Middle());
    old_cwd_ = fs::current_path();
    fs::current_path(Work());
    os::SetEnv("ZRB_HOME", Home().c_str());
    os::UnsetEnv("FDIR");
  }

  void TearDown() override {
    fs::current_path(old_cwd_);
    RemoveTestFolder();
  }

  std::string Home() const { return root_ + "/home"; }
  std::string Work() const { return root_ + "/work"; }
  std::string Middle() const { return root_ + "/middle"; }

  static std::string LevelFile(const std::string& dir) {
    return dir + "/" + IQrConfigurationManager::LevelFileName();
  }

  // Writes a level file holding the given body inside <settings>.
  static void WriteLevel(const std::string& dir, const std::string& body) {
    std::ofstream(LevelFile(dir)) << "<?xml version=\"1.0\"?>\n<settings>\n" << body << "</settings>\n";
  }

  static std::string ReadLevel(const std::string& dir) {
    std::ifstream in(LevelFile(dir));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string root_;
  fs::path old_cwd_;
};

}  // namespace settings_test
