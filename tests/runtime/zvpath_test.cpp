// Path grammar: composing, splitting, cleaning, full paths and their cache,
// name rules, creating and removing items, current directory, environment.
#include "runtime/zvpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/zvfile.h"

namespace fs = std::filesystem;

namespace {

// A fresh directory made the current one for the test; removed afterwards.
class PathTempCwd {
 public:
  PathTempCwd() {
    char tmpl[] = "/tmp/zvpathXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    fs::current_path(dir_);
  }
  ~PathTempCwd() {
    std::error_code ec;
    fs::current_path("/", ec);
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // The directory in the engine's form, ending in "\".
  std::string Engine() const { return ToEngine(dir_) + "\\"; }
  const std::string& Sys() const { return dir_; }
  static std::string ToEngine(std::string p) {
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }

 private:
  std::string dir_;
};

void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

std::string Full(const char* path, int* status = nullptr) {
  char out[ZV_PATH_MAX] = "untouched";
  int s = zvPathFull(path, out);
  if (status) *status = s;
  return out;
}

}  // namespace

TEST(ZvPath, Compose) {
  struct Case {
    const char *drive, *dir, *base, *ext, *want;
  };
  const Case cases[] = {
      {"C", "dir", "a", "txt", "C:dir\\a.txt"},
      {"C:", "dir", "a", "txt", "C:dir\\a.txt"},      // no second colon
      {nullptr, "dir\\", "a", "txt", "dir\\a.txt"},   // no second separator
      {nullptr, "dir/", "a", nullptr, "dir/a"},
      {nullptr, "dir", "", "txt", "dir\\"},           // extension needs a base name
      {" ", "  d  ", " a ", " b ", "d\\a.b"},         // parts trimmed
      {nullptr, nullptr, "a", "", "a"},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    char out[ZV_PATH_MAX];
    ASSERT_EQ(zvPathCompose(out, c.drive, c.dir, c.base, c.ext), 0) << c.want;
    EXPECT_STREQ(out, c.want);
  }
  // 254 characters fit; one more gives 2 and leaves the output alone.
  std::string dir(250, 'd');
  char out[ZV_PATH_MAX] = "keep";
  EXPECT_EQ(zvPathCompose(out, nullptr, dir.c_str(), "ab", "c"), 2);  // 250 + 1 + 2 + 2
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(zvPathCompose(out, nullptr, dir.c_str(), "a", "b"), 0);   // 250 + 1 + 1 + 2
  EXPECT_EQ(std::strlen(out), 254u);
  // Every path that splits composes again, an empty extension costing nothing.
  const std::string full = dir + "\\abc";  // 254 characters
  char d[ZV_PATH_MAX], b[ZV_PATH_MAX], e[ZV_PATH_MAX];
  ASSERT_EQ(zvPathSplit(full.c_str(), nullptr, d, b, e), 0);
  ASSERT_EQ(zvPathCompose(out, nullptr, d, b, e), 0);
  EXPECT_EQ(out, full);
}

TEST(ZvPath, Split) {
  struct Case {
    const char *path, *drive, *dir, *base, *ext, *name;
  };
  const Case cases[] = {
      {"archive.tar.gz", "", "", "archive.tar", "gz", "archive.tar.gz"},
      {".profile", "", "", ".profile", "", ".profile"},
      {"a.", "", "", "a", "", "a."},
      {"..", "", "", "..", "", ".."},
      {"x\\.", "", "x\\", ".", "", "."},
      {"C:\\dir\\sub\\f.txt", "C", "\\dir\\sub\\", "f", "txt", "f.txt"},
      {"C:f", "C", "", "f", "", "f"},
      {"\\:x", "", "\\", ":x", "", ":x"},  // only a letter names a drive
      {"a/b\\c.d", "", "a/b\\", "c", "d", "c.d"},
      {"dir\\", "", "dir\\", "", "", ""},
  };
  for (const Case& c : cases) {
    char drive[ZV_PATH_MAX], dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX],
        name[ZV_PATH_MAX];
    ASSERT_EQ(zvPathSplit(c.path, drive, dir, base, ext), 0) << c.path;
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(base, c.base) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
    ASSERT_EQ(zvPathSplitFile(c.path, nullptr, nullptr, name), 0);
    EXPECT_STREQ(name, c.name) << c.path;
  }
  // URLs split at "/", the extension at the last dot; capitals are no URL.
  char dir[ZV_PATH_MAX], base[ZV_PATH_MAX], ext[ZV_PATH_MAX];
  ASSERT_EQ(zvPathSplit("\"http://host/d/file.tar.gz", nullptr, dir, base, ext), 0);
  EXPECT_STREQ(dir, "\"http://host/d");
  EXPECT_STREQ(base, "file.tar");
  EXPECT_STREQ(ext, "gz");
  ASSERT_EQ(zvPathSplit("HTTP://host/d/f.x", nullptr, dir, base, ext), 0);
  EXPECT_STREQ(dir, "HTTP://host/d/");
  // A URL without "/" clears only the drive.
  char drive[ZV_PATH_MAX] = "C";
  std::strcpy(base, "keep");
  ASSERT_EQ(zvPathSplit("\"ftp:x", drive, nullptr, base, nullptr), 0);
  EXPECT_STREQ(drive, "");
  EXPECT_STREQ(base, "keep");

  std::string longer(255, 'a');
  char keep[ZV_PATH_MAX] = "keep";
  EXPECT_EQ(zvPathSplit(longer.c_str(), nullptr, keep, nullptr, nullptr), 2);
  EXPECT_STREQ(keep, "keep");
  EXPECT_EQ(zvPathSplit(longer.substr(1).c_str(), nullptr, nullptr, keep, nullptr), 0);
}

TEST(ZvPath, SplitOrRaiseRaisesMessage1041) {
  std::string longer(300, 'a');
  kzErrCatch frame(kzErrClassFailed);
  bool completed = frame.Run([&] { zvPathSplitOrRaise(longer.c_str(), nullptr, nullptr, nullptr, nullptr); });
  ASSERT_FALSE(completed);
  EXPECT_EQ(kzErrNumber(kzErrCurrent.error), 1041);
  EXPECT_EQ(kzErrCurrent.errClass, kzErrClassFailed);
  frame.Swallow();
  EXPECT_EQ(zvPathSplitOrRaise("a.b", nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(ZvPath, Clean) {
  const char* cases[][2] = {
      {"//server//share/x", "\\\\server\\share\\x"},
      {"a\\\\/b//", "a\\b\\"},
      {"\\\\\\x", "\\\\x"},
      {"http://h//a", "http://h//a"},  // URLs untouched
      {"", ""},
  };
  for (auto& c : cases) {
    char out[ZV_PATH_MAX];
    ASSERT_EQ(zvPathClean(c[0], out), 0) << c[0];
    EXPECT_STREQ(out, c[1]);
  }
  char out[ZV_PATH_MAX];
  EXPECT_EQ(zvPathClean(nullptr, out), 2);
  EXPECT_EQ(zvPathClean(std::string(255, 'a').c_str(), out), 2);
  EXPECT_EQ(zvPathClean((std::string(254, 'a') + "//").c_str(), out), 2);  // cleaned: 255
  EXPECT_EQ(zvPathClean((std::string(253, 'a') + "//").c_str(), out), 0);  // cleaned: 254
}

TEST(ZvPath, FullPaths) {
  PathTempCwd cwd;
  const std::string here = cwd.Engine();  // "\tmp\zvpathXXXXXX\"
  const std::string parent = here.substr(0, here.rfind('\\', here.size() - 2));  // "\tmp"
  struct Case {
    const char* in;
    std::string want;
  };
  const Case cases[] = {
      {"a\\b", here + "a\\b"},
      {"a/./b/../c", here + "a\\c"},
      {"..\\x", parent + "\\x"},
      {"\\..\\x", "\\x"},                  // ".." stays at the root
      {"\\..\\:x", "\\:x"},
      {"\\a\\..\\..\\", "\\"},
      {".", here.substr(0, here.size() - 1)},
      {"", here},
      {"sub\\", here + "sub\\"},
      {"f.", here + "f."},                  // a trailing dot is kept
      {"f..", here + "f.."},                // ... exactly
      {"\\a\\b.", "\\a\\b."},
      {"\\a\\.\\b\\..\\c", "\\a\\c"},  // full paths too are folded, cleaned, trimmed
      {"\\a\\\\b/c", "\\a\\b\\c"},
      {"\\a\\b .txt", "\\a\\b.txt"},
      {"C:\\x\\..\\y", "C:\\y"},            // a drive is kept (and never found)
      {"\\\\srv\\share\\..\\x", "\\\\srv\\share\\..\\x"},  // network paths as written
      {"http://h/../x", "http://h/../x"},
  };
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(Full(c.in, &status), c.want) << c.in;
    EXPECT_EQ(status, 0) << c.in;
    EXPECT_EQ(Full(c.want.c_str()), c.want) << "made full again: " << c.in;
  }
  // Folding never leaves a "." name behind, even where composing would trim one.
  EXPECT_EQ(Full("a\\. \\."), here + "a\\. ");
  // The drive of a drive-relative path has no current directory here.
  int status = 0;
  EXPECT_EQ(Full("D:sub", &status), "untouched");
  EXPECT_EQ(status, 4);
  EXPECT_EQ(zvPathFull(nullptr, nullptr), 2);
  // A full path has at most 254 characters, so that it can be used again.
  const std::string fits(254 - here.size(), 'f');
  EXPECT_EQ(Full(fits.c_str(), &status), here + fits);
  EXPECT_EQ(Full((fits + "g").c_str(), &status), "untouched");
  EXPECT_EQ(status, 2);
  // Folding past 255 characters fails and leaves the output alone.
  std::string deep;
  while (deep.size() < 250) deep += "abcdefghi\\";
  EXPECT_EQ(Full(deep.c_str(), &status), "untouched");
  EXPECT_EQ(status, 2);
}

TEST(ZvPath, FullPathOfHome) {
  os::SetEnv("HOME", "/home//me/");
  int status = -1;
  EXPECT_EQ(Full("~", &status), "\\home\\me\\");
  EXPECT_EQ(Full("~\\docs\\..\\x", &status), "\\home\\me\\x");
  EXPECT_EQ(Full("~user", &status), "untouched");
  EXPECT_EQ(status, 2);
  os::SetEnv("HOME", "");
  EXPECT_EQ(Full("~", &status), "untouched");
  EXPECT_EQ(status, 4);
  os::UnsetEnv("HOME");
  EXPECT_EQ(Full("~\\x", &status), "untouched");
  EXPECT_EQ(status, 4);
}

TEST(ZvPath, FullCachedDropsTrailingSeparatorAndCaches) {
  PathTempCwd cwd;
  fs::create_directory("sub");
  char buf[ZV_PATH_MAX] = "sub\\x\\..\\";
  ASSERT_EQ(zvPathFullCached(buf), 0);
  EXPECT_EQ(std::string(buf), cwd.Engine() + "sub\\");  // the input had one
  std::strcpy(buf, "sub\\.");
  ASSERT_EQ(zvPathFullCached(buf), 0);
  EXPECT_EQ(std::string(buf), cwd.Engine() + "sub");
  std::strcpy(buf, "\\");
  ASSERT_EQ(zvPathFullCached(buf), 0);
  EXPECT_STREQ(buf, "\\");

  // While the cache is open an input is answered as first seen, letter case
  // ignored, failures included.
  zvPathCacheBatch(1);
  std::strcpy(buf, "Rel");
  ASSERT_EQ(zvPathFullCached(buf), 0);
  const std::string first = buf;
  fs::current_path("sub");
  std::strcpy(buf, "rel");
  ASSERT_EQ(zvPathFullCached(buf), 0);
  EXPECT_EQ(buf, first);
  os::UnsetEnv("HOME");
  std::strcpy(buf, "~");
  EXPECT_EQ(zvPathFullCached(buf), 4);
  os::SetEnv("HOME", "/h");
  EXPECT_EQ(zvPathFullCached(buf), 4);  // remembered failure
  zvPathCacheBatch(0);
  EXPECT_EQ(zvPathFullCached(buf), 0);
  EXPECT_STREQ(buf, "\\h");
}

TEST(ZvPath, FullCacheOffWithNoBatch) {
  PathTempCwd cwd;
  fs::create_directory("sub");
  os::SetEnv("ZRB_NO_BATCH", "1");
  zvPathCacheBatch(1);
  char buf[ZV_PATH_MAX] = "rel";
  ASSERT_EQ(zvPathFullCached(buf), 0);
  fs::current_path("sub");
  std::strcpy(buf, "rel");
  ASSERT_EQ(zvPathFullCached(buf), 0);
  EXPECT_EQ(std::string(buf), cwd.Engine() + "sub\\rel");
}

TEST(ZvPath, AppendDir) {
  const char* cases[][3] = {
      {"", "sub", "sub\\"},        {"a", "sub", "a\\sub\\"}, {"a\\", "sub\\", "a\\sub\\"},
      {"C:", "sub", "C:sub\\"},    {"a", "", "a"},           {"a", "x\\y", "a\\x\\y\\"},
  };
  for (auto& c : cases) {
    char dir[ZV_PATH_MAX];
    std::strcpy(dir, c[0]);
    ASSERT_EQ(zvPathAppendDir(dir, c[1]), 0);
    EXPECT_STREQ(dir, c[2]);
  }
  char dir[ZV_PATH_MAX];
  std::strcpy(dir, std::string(250, 'a').c_str());
  EXPECT_EQ(zvPathAppendDir(dir, "bcde"), 2);   // 250 + 1 + 4 + 1 = 256
  EXPECT_EQ(std::strlen(dir), 250u);
  EXPECT_EQ(zvPathAppendDir(dir, "bcd"), 0);    // 255
}

TEST(ZvPath, NameRules) {
  const char* valid[] = {"abc", "A1@!#$%&'()+-^_`~", "x"};
  const char* invalid[] = {"", "a b", "a.b", "a*", "a\\b", "\xE9t\xE9", "a:b"};
  for (const char* s : valid) {
    EXPECT_EQ(zvPathNameValid(s), 1) << s;
    EXPECT_EQ(zvPathExtValid(s), 1) << s;
  }
  for (const char* s : invalid) EXPECT_EQ(zvPathNameValid(s), 0) << s;
  EXPECT_EQ(zvPathNameValid(nullptr), 0);
  EXPECT_EQ(zvPathNameValid(std::string(255, 'a').c_str()), 1);
  EXPECT_EQ(zvPathNameValid(std::string(256, 'a').c_str()), 0);

  char name[] = "a b*c";
  EXPECT_EQ(zvPathNameFix(name), 0);
  EXPECT_STREQ(name, "a$b$c");
  char empty[] = "";
  EXPECT_EQ(zvPathExtFix(empty), 2);
  EXPECT_EQ(zvPathExtFix(nullptr), 2);

  EXPECT_EQ(zvPathValid("dir\\name.txt"), 1);
  EXPECT_EQ(zvPathValid("dir\\name"), 0);  // an empty extension is not valid
  EXPECT_EQ(zvPathValid("dir\\na me.txt"), 0);
  char path[ZV_PATH_MAX] = "d:dir\\na me.t*t";
  ASSERT_EQ(zvPathFix(path), 0);
  EXPECT_STREQ(path, "d:dir\\na$me.t$t");
  std::strcpy(path, "dir\\name");
  EXPECT_EQ(zvPathFix(path), 2);
}

TEST(ZvPath, Devices) {
  const char* devices[] = {"con", "AUX", "nul:", "Prn", "LPT1", "lpt3:", "com1:", "COM9"};
  const char* others[] = {"COM12", "CONSOLE", "LPT4", "COM", "COMx", "com1:x", "nul.txt"};
  for (const char* d : devices) {
    char buf[16];
    std::strcpy(buf, d);
    EXPECT_EQ(zvPathIsNotDevice(buf), 0) << d;
  }
  for (const char* d : others) {
    char buf[16];
    std::strcpy(buf, d);
    EXPECT_EQ(zvPathIsNotDevice(buf), 1) << d;
  }
  char buf[] = "com1";
  zvPathIsNotDevice(buf);
  EXPECT_STREQ(buf, "COM1");  // upper-cased in place
}

TEST(ZvPath, CreateAndRemove) {
  PathTempCwd cwd;
  Touch("f.txt", "content");
  EXPECT_EQ(zvFileCreate("f.txt", 3), 0);
  EXPECT_EQ(fs::file_size("f.txt"), 0u);  // an existing file is emptied
  EXPECT_EQ(zvFileCreate("new.txt", 3), 0);
  EXPECT_TRUE(fs::is_regular_file("new.txt"));
  EXPECT_EQ(zvFileCreate("missing\\x.txt", 3), 5);

  char dir[ZV_PATH_MAX] = "d1\\";
  EXPECT_EQ(zvMakeDir(dir), 0);
  EXPECT_STREQ(dir, "d1");  // trailing separator removed in place
  EXPECT_EQ(zvMakeDir(dir), 0);  // exists afterwards: fine
  char empty[1] = "";
  EXPECT_EQ(zvMakeDir(empty), -1);
  char nested[ZV_PATH_MAX] = "no\\such\\dir";
  EXPECT_EQ(zvMakeDir(nested), 7);
  EXPECT_EQ(zvFileCreate("d2\\", 2), 0);
  EXPECT_TRUE(fs::is_directory("d2"));

  EXPECT_EQ(zvFileRemove("new.txt", 3), 0);
  EXPECT_FALSE(fs::exists("new.txt"));
  EXPECT_EQ(zvFileRemove("new.txt", 3), 4);
  EXPECT_EQ(zvFileRemove("d2\\", 2), 0);
  EXPECT_FALSE(fs::exists("d2"));
  Touch("d1/inside");
  EXPECT_EQ(zvFileRemove("d1", 2), 4);  // not empty
  EXPECT_EQ(zvFileRemove(std::string(255, 'a').c_str(), 3), 2);

  Touch("ro.txt");
  fs::permissions("ro.txt", fs::perms::owner_read);
  EXPECT_EQ(zvFileRemove("ro.txt", 3), 7);
  EXPECT_TRUE(fs::exists("ro.txt"));
}

TEST(ZvPath, CreateAll) {
  PathTempCwd cwd;
  Touch("have.txt", "keep");
  EXPECT_EQ(zvFileCreateAll("have.txt", 3), 5);
  EXPECT_EQ(fs::file_size("have.txt"), 4u);  // unchanged

  EXPECT_EQ(zvFileCreateAll("one\\two\\f.txt", 3), 0);
  EXPECT_TRUE(fs::is_directory("one/two"));
  EXPECT_TRUE(fs::is_regular_file("one/two/f.txt"));
  EXPECT_EQ(zvFileCreateAll("a\\b\\c", 2), 0);
  EXPECT_TRUE(fs::is_directory("a/b/c"));
  EXPECT_EQ(zvFileCreateAll("a\\b\\c", 2), 5);
  // A file in the way of a directory.
  EXPECT_EQ(zvFileCreateAll("have.txt\\x\\y.txt", 3), 7);
  EXPECT_EQ(zvFileCreateAll("~x", 3), 2);
}

TEST(ZvPath, ExistingNamesMatchIgnoringCase) {
  PathTempCwd cwd;
  fs::create_directory("Sub");
  Touch("Sub/File.TXT", "abc");
  EXPECT_EQ(zvFileExists("sub\\file.txt"), 1);
  EXPECT_EQ(zvFileExists("SUB/FILE.txt"), 1);
  EXPECT_EQ(zvFileExists("sub\\other.txt"), 0);
  // New names are created with the spelling given, in the existing directory.
  EXPECT_EQ(zvFileCreate("SUB\\New.txt", 3), 0);
  EXPECT_TRUE(fs::is_regular_file("Sub/New.txt"));
  EXPECT_FALSE(fs::exists("SUB"));
  // The exact spelling wins over a case variant.
  Touch("Sub/file.txt", "exact");
  int32_t t;
  uint32_t size = 0;
  ASSERT_EQ(zvFileInfo("sub\\file.txt", &t, &size, nullptr), 0);
  EXPECT_EQ(size, 5u);
  // A path naming a drive names nothing.
  EXPECT_EQ(zvFileExists("C:\\tmp"), 0);
  EXPECT_EQ(zvFileStatus("C:\\", 2), 4);
}

TEST(ZvPath, TimeAndExists) {
  PathTempCwd cwd;
  Touch("f");
  fs::create_directory("d");
  EXPECT_EQ(zvFileExists("f"), 1);
  EXPECT_EQ(zvFileExists("d"), 0);
  EXPECT_EQ(zvFileTime("missing"), 0);
  EXPECT_NE(zvFileTime("f"), 0);
}

TEST(ZvPath, CurrentDirectory) {
  PathTempCwd cwd;
  char out[ZV_PATH_MAX];
  ASSERT_EQ(zvGetCwd(out), 0);
  EXPECT_EQ(out, cwd.Engine());
  fs::create_directory("Sub");
  EXPECT_EQ(zvChdir("sub\\"), 0);  // matched ignoring case
  EXPECT_EQ(fs::current_path(), fs::path(cwd.Sys()) / "Sub");
  EXPECT_EQ(zvChdir(".."), 0);
  EXPECT_EQ(zvChdir(""), 7);
  EXPECT_EQ(zvChdir(nullptr), 7);
  EXPECT_EQ(zvChdir("missing"), 7);
  EXPECT_EQ(zvChdir("D:"), 7);  // no drives
  EXPECT_EQ(zvDriveHasCwd('C'), 0);
  EXPECT_EQ(zvChdir("\\"), 0);
  ASSERT_EQ(zvGetCwd(out), 0);
  EXPECT_STREQ(out, "\\");
}

TEST(ZvPath, Relative) {
  PathTempCwd cwd;
  const std::string here = cwd.Engine();
  char buf[ZV_PATH_MAX];
  std::strcpy(buf, (here + "a\\b").c_str());
  ASSERT_EQ(zvPathRelative(buf), 0);
  EXPECT_STREQ(buf, "a\\b");
  std::strcpy(buf, here.substr(0, here.size() - 1).c_str());  // the directory itself
  ASSERT_EQ(zvPathRelative(buf), 0);
  EXPECT_STREQ(buf, "");
  // A sibling sharing a prefix, and the parent, stay full.
  const std::string sibling = here.substr(0, here.size() - 3);
  std::strcpy(buf, sibling.c_str());
  ASSERT_EQ(zvPathRelative(buf), 0);
  EXPECT_EQ(buf, sibling);
  ASSERT_EQ(zvPathRelativeCopy("\\elsewhere\\x", buf), 0);
  EXPECT_STREQ(buf, "\\elsewhere\\x");
  ASSERT_EQ(zvPathRelativeCopy("x\\..\\y", buf), 0);
  EXPECT_STREQ(buf, "y");
  EXPECT_EQ(zvPathRelativeCopy("~u", buf), 2);
}

TEST(ZvPath, Environment) {
  os::UnsetEnv("ZV_TEST_VAR");
  EXPECT_EQ(kzGetenv("ZV_TEST_VAR"), nullptr);
  char buf[ZV_PATH_MAX] = "keep";
  EXPECT_EQ(zvGetenvCopy("ZV_TEST_VAR", buf), 4);
  EXPECT_STREQ(buf, "keep");
  os::SetEnv("ZV_TEST_VAR", "");
  EXPECT_EQ(kzGetenv("ZV_TEST_VAR"), nullptr);  // empty reads as unset
  EXPECT_EQ(zvGetenvCopy("ZV_TEST_VAR", buf), 4);
  os::SetEnv("ZV_TEST_VAR", "value");
  EXPECT_STREQ(kzGetenv("ZV_TEST_VAR"), "value");
  os::SetEnv("ZV_TEST_VAR", std::string(9000, 'v').c_str());
  ASSERT_NE(kzGetenv("ZV_TEST_VAR"), nullptr);
  EXPECT_STREQ(kzGetenv("ZV_TEST_VAR"), "");  // too long for the buffer
  ASSERT_EQ(zvGetenvCopy("ZV_TEST_VAR", buf), 0);
  EXPECT_EQ(std::strlen(buf), 254u);
}
