// The one spelling of a path that every process agrees on (lock files are
// named after it): absolute, links, "." and ".." resolved, the letter case on
// disk; a missing file named in its existing folder.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/os.h"
#include "support/temp_dir.h"

namespace {

TEST(CanonicalPath, ResolvesLinksDotsAndCaseAndNamesAMissingFileInItsFolder) {
  test_support::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  char real_temp[PATH_MAX];
  ASSERT_NE(::realpath(temp.path().c_str(), real_temp), nullptr);
  const std::string real = real_temp;
  std::filesystem::create_directories(real + "/Lib/Sch");
  std::ofstream(real + "/Lib/Sch/Top.1") << "x";
  std::filesystem::create_directory_symlink(real + "/Lib", real + "/Linked");
  std::filesystem::create_symlink(real + "/Nowhere", real + "/Dangling");

  const struct {
    std::string path;
    bool found;
    std::string canonical;
  } cases[] = {
      {real + "/Lib/Sch/Top.1", true, real + "/Lib/Sch/Top.1"},
      {real + "\\linked\\SCH\\top.1", true, real + "/Lib/Sch/Top.1"},
      {real + "/Lib/./Sch/../Sch/Top.1", true, real + "/Lib/Sch/Top.1"},
      {real + "/linked/sch/new.1", true, real + "/Lib/Sch/new.1"},  // to be created
      {real + "/Lib/Sch/", true, real + "/Lib/Sch"},
      {real + "/Lib/Missing/new.1", false, ""},
      {real + "/Lib/Sch/Top.1/", false, ""},  // a file is no folder
      {real + "/Dangling/x", false, ""},
  };
  for (const auto& c : cases) {
    std::string canonical;
    EXPECT_EQ(os::CanonicalPath(c.path, canonical), c.found) << c.path;
    if (c.found) {
      EXPECT_EQ(canonical, c.canonical) << c.path;
    }
  }

  // A relative path is made absolute from the current directory.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(real + "/Linked");
  std::string canonical;
  EXPECT_TRUE(os::CanonicalPath("sch\\TOP.1", canonical));
  EXPECT_EQ(canonical, real + "/Lib/Sch/Top.1");
  std::filesystem::current_path(before);
}

}  // namespace
