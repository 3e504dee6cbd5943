/*
 * Runs the os file services against a real directory tree: lookups that ignore case, read-only
 * refusals and whole-file replacement. Each test gets a fresh tree from the fixture and loses it
 * afterwards. Many results are checked through std::filesystem, which sees the exact spelling on
 * disk and so does not depend on the case folding under test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/os/os.h"

namespace {

namespace fs = std::filesystem;

// Holds a temporary directory containing Sub/Deeper/Data.TXT. The mixed case is deliberate test
// data: the tests ask for these names in other spellings.
class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lintara_osfiles_XXXXXX";
    // mkdtemp writes the final name into its argument, so the pattern has to be a writable array,
    // and dir_ is taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/Sub/Deeper");
    // The temporary stream closes at the end of the statement, so the content is on disk before a
    // test reads it.
    std::ofstream(dir_ + "/Sub/Deeper/Data.TXT") << "content";
  }
  void TearDown() override {
    // With the error code overload a failed removal is ignored and does not throw out of the
    // teardown.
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
  // The explicit length keeps the zero byte in the path; a plain literal would end at "a" and test
  // a different name.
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
  // A missing parent directory is not created on the way.
  EXPECT_FALSE(os::WriteFile(dir_ + "/missing/x.txt", "x"));
}

TEST_F(OsFiles, CurrentDirectoryUsesBackslashes) {
  // The current directory belongs to the whole process, so it is put back before the fixture
  // removes the tree.
  fs::path old = fs::current_path();
  ASSERT_TRUE(os::SetCwd(dir_ + "\\sub"));
  // The answer carries the spelling on disk, "Sub", and not the "sub" that was asked for.
  EXPECT_EQ(os::GetCwd(), Backslashes(dir_) + "\\Sub");
  EXPECT_FALSE(os::SetCwd(dir_ + "/none"));
  fs::current_path(old);
}

// A clear owner-write bit makes a file or directory read-only for every user,
// the superuser too, and every service that changes the file system agrees.
TEST_F(OsFiles, ReadOnlyItemsAreRefusedByEveryService) {
  const std::string ro_file = dir_ + "/Sub/Deeper/Data.TXT";
  const std::string ro_dir = dir_ + "/Locked";
  fs::create_directory(ro_dir);
  std::ofstream(ro_dir + "/inside.txt") << "kept";
  std::ofstream(dir_ + "/free.txt") << "free";
  fs::permissions(ro_file, fs::perms::owner_read);
  // The execute bit stays so that entries inside can still be reached; only the missing write bit
  // should cause the refusals. The file inside had to be made before this.
  fs::permissions(ro_dir, fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_FALSE(os::CanWrite(ro_file));
  EXPECT_FALSE(os::CanWrite(ro_dir));
  EXPECT_TRUE(os::CanWrite(dir_ + "/free.txt"));
  EXPECT_FALSE(os::CanWrite(dir_ + "/missing.txt"));

  for (const char* mode : {"w", "a", "r+", "wb+"}) {
    // Cleared on each pass so that EACCES left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(os::StreamOpen(ro_file.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EACCES) << mode;
    EXPECT_EQ(os::StreamOpen((ro_dir + "/new.txt").c_str(), mode), nullptr) << mode;
  }
  std::FILE* f = os::StreamOpen(ro_file.c_str(), "r");
  ASSERT_NE(f, nullptr);  // reading stays allowed
  os::StreamClose(f);

  EXPECT_FALSE(os::WriteFile(ro_file, "x"));
  EXPECT_FALSE(os::WriteFile(ro_dir + "/new.txt", "x"));
  // The directory holding this file is writable, so the refusal comes from the file's own bit,
  // which a plain POSIX unlink would not look at.
  EXPECT_EQ(os::DeleteFile(ro_file), os::FsError::kAccess);
  EXPECT_EQ(os::DeleteFile(ro_dir + "/inside.txt"), os::FsError::kAccess);
  EXPECT_EQ(os::MakeDirectory(ro_dir + "/sub"), os::FsError::kAccess);
  // The three renames are refused for different reasons: a read-only target, a read-only target
  // directory and a read-only source directory.
  EXPECT_EQ(os::Rename(dir_ + "/free.txt", ro_file), os::FsError::kAccess);
  EXPECT_EQ(os::Rename(dir_ + "/free.txt", ro_dir + "/moved.txt"), os::FsError::kAccess);
  EXPECT_EQ(os::Rename(ro_dir + "/inside.txt", dir_ + "/out.txt"), os::FsError::kAccess);
  std::string unique = ro_dir + "/kzXXXXXX";
  EXPECT_FALSE(os::CreateUniqueFile(unique));

  std::string text;
  ASSERT_TRUE(os::ReadFile(ro_file, text));
  EXPECT_EQ(text, "content");
  // Only inside.txt may be there, which shows that none of the refused calls left an entry behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(ro_dir), fs::directory_iterator{}), 1);
  EXPECT_TRUE(fs::exists(dir_ + "/free.txt"));
  // Missing places keep their own answer.
  EXPECT_EQ(os::DeleteFile(dir_ + "/missing.txt"), os::FsError::kNotFound);
  EXPECT_EQ(os::MakeDirectory(dir_ + "/no/such"), os::FsError::kNotFound);
  // Without write permission on the directory, the teardown of an ordinary user could not remove
  // the file in it.
  fs::permissions(ro_dir, fs::perms::owner_all);
}

namespace {

// Ignores the path and opens the Linux device on which every write fails for lack of space.
std::FILE* FullDisk(const char*, const char* mode) { return std::fopen("/dev/full", mode); }

size_t EntriesIn(const std::string& dir) {
  std::vector<os::DirEntry> entries;
  os::ReadDirectory(dir, entries);
  return entries.size();
}

}  // namespace

TEST_F(OsFiles, ReplaceFileSwapsTheWholeFileOrLeavesItUntouched) {
  const std::string dir = Backslashes(dir_) + "\\Sub";
  const std::string target = dir + "\\Deeper\\data.txt";  // found ignoring case
  // Taken before the first replacement, so a leftover temporary file would show as a higher count.
  const size_t entries = EntriesIn(dir + "\\Deeper");

  EXPECT_EQ(os::ReplaceFile(target, std::string_view("new text")), os::ReplaceResult::kOk);
  std::string text;
  ASSERT_TRUE(os::ReadFile(target, text));
  EXPECT_EQ(text, "new text");
  EXPECT_EQ(EntriesIn(dir + "\\Deeper"), entries);

  // Failures: the target keeps its text and no temporary file is left.
  const std::string big(100000, 'x');
  struct Case {
    const char* what;
    std::string path;
    std::function<bool(std::FILE*)> write;
    os::StreamOpenFn open;
    os::ReplaceResult expected;
  };
  const Case cases[] = {
      {"writer refuses", target, [](std::FILE* f) {
         // Part of the text is already written when the writer refuses, so this shows that half a
         // file never reaches the target.
         std::fputs("half", f);
         return false;
       }, nullptr,
       os::ReplaceResult::kWriteFailed},
      {"full disk", target, [&big](std::FILE* f) {
         // The writer ignores the result of fputs and reports success, so the failure has to be
         // noticed from the stream itself.
         std::fputs(big.c_str(), f);
         return true;
       }, FullDisk,
       os::ReplaceResult::kWriteFailed},
      {"no such directory", dir + "\\Missing\\data.txt", [](std::FILE*) { return true; }, nullptr,
       os::ReplaceResult::kNoTemporary},
      {"target is a directory", dir + "\\Deeper", [](std::FILE*) { return true; }, nullptr,
       os::ReplaceResult::kRenameFailed},
  };
  for (const Case& c : cases) {
    os::SetStreamOpen(c.open);
    EXPECT_EQ(os::ReplaceFile(c.path, c.write), c.expected) << c.what;
    // The opener is shared state, so it is reset before the checks and before the next case.
    os::SetStreamOpen(nullptr);
    ASSERT_TRUE(os::ReadFile(target, text));
    EXPECT_EQ(text, "new text") << c.what;
    EXPECT_EQ(EntriesIn(dir + "\\Deeper"), entries) << c.what;
    // The count also covers the case whose target is Deeper itself, where a leftover beside the
    // target would land in this directory.
    EXPECT_EQ(EntriesIn(dir), 3u) << c.what;  // ".", ".." and Deeper
  }
}
