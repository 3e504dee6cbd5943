#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lintara_osfiles_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/Sub/Deeper");
    std::ofstream(dir_ + "/Sub/Deeper/Data.TXT") << "content";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_;
};

std::string Backslashes(std::string p) {
  for (char& c : p) c = c == '/' ? '\\' : c;
  return p;
}

}  // namespace

TEST_F(OsFiles, PathsMatchIgnoringCaseWithEitherSeparator) {
  std::string text;
  ASSERT_TRUE(os::ReadFile(Backslashes(dir_) + "\\sub\\DEEPER\\data.txt", text));
  EXPECT_EQ(text, "content");
  EXPECT_TRUE(os::IsDirectory(dir_ + "/SUB/deeper/"));
  EXPECT_TRUE(os::IsFile(dir_ + "/sub/deeper/DATA.txt"));
  EXPECT_FALSE(os::IsFile(dir_ + "/sub/deeper"));
  EXPECT_FALSE(os::IsDirectory(dir_ + "/sub/nothing"));
  EXPECT_FALSE(os::ReadFile(dir_ + "/sub", text));  // a directory is no file
  EXPECT_FALSE(os::IsDirectory("C:\\"));            // there are no drives
  EXPECT_FALSE(os::ReadFile("", text));
  EXPECT_FALSE(os::ReadFile(std::string("a\0b", 3), text));
}

TEST_F(OsFiles, WriteRenameRemove) {
  // A new name is created with the given spelling inside a case-folded directory.
  ASSERT_TRUE(os::WriteFile(dir_ + "/SUB/NewFile.tmp", std::string("x\0y", 3)));
  EXPECT_TRUE(fs::exists(dir_ + "/Sub/NewFile.tmp"));
  ASSERT_TRUE(os::RenameFile(dir_ + "/sub/newfile.tmp", dir_ + "/sub/deeper/data.txt"));
  std::string text;
  ASSERT_TRUE(os::ReadFile(dir_ + "/Sub/Deeper/Data.TXT", text));  // replaced under its old spelling
  EXPECT_EQ(text, std::string("x\0y", 3));
  EXPECT_FALSE(fs::exists(dir_ + "/Sub/NewFile.tmp"));
  EXPECT_TRUE(os::RemoveFile(dir_ + "/sub/deeper/data.txt"));
  EXPECT_FALSE(os::RemoveFile(dir_ + "/sub/deeper/data.txt"));
  EXPECT_FALSE(os::WriteFile(dir_ + "/missing/x.txt", "x"));
}

TEST_F(OsFiles, CurrentDirectoryUsesBackslashes) {
  fs::path old = fs::current_path();
  ASSERT_TRUE(os::SetCwd(dir_ + "\\sub"));
  EXPECT_EQ(os::GetCwd(), Backslashes(dir_) + "\\Sub");
  EXPECT_FALSE(os::SetCwd(dir_ + "/none"));
  fs::current_path(old);
}
