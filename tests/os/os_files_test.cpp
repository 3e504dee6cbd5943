/*
 * Checks the file services of the os layer against a real directory tree that is built before each
 * test and removed after it. The tests give paths in the wrong case or with backslashes and then
 * look at the disk through std::filesystem or stat, so the layer is not judged by its own answers
 * alone. Failures are produced by clearing permission bits, by a file size limit in a child, and
 * by replacing the layer's stream opener or sync function. Those replacements, the umask and the
 * working directory belong to the whole process, so a test that changes one puts it back. Rewrites
 * are also checked for leftovers by counting or listing the folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "os/os.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

class OsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lintara_osfiles_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/Sub/Deeper");
    std::ofstream(dir_ + "/Sub/Deeper/Data.TXT") << "content";
  }
  void TearDown() override {
    // With an error code remove_all reports failure instead of throwing out of the teardown.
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
  // The length 3 keeps the zero byte and the "b" in the path; built from the literal alone the
  // string would end after "a".
  EXPECT_FALSE(os::ReadFile(std::string("a\0b", 3), text));
}

TEST_F(OsFiles, WriteRenameRemove) {
  // A new name is created with the given spelling inside a case-folded directory.
  ASSERT_TRUE(os::WriteFile(dir_ + "/SUB/NewFile.tmp", std::string("x\0y", 3)));
  // The exact spelling is looked up here, so on a case-sensitive file system this shows that
  // "/SUB" led to the existing Sub and no second folder was made.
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
  // Asked for as "sub", the folder is reported as it is spelled on disk.
  EXPECT_EQ(os::GetCwd(), Backslashes(dir_) + "\\Sub");
  EXPECT_FALSE(os::SetCwd(dir_ + "/none"));
  // Left before the teardown, which removes the tree the process would otherwise stand in.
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
  // The execute bit stays so that names inside can still be reached; only the missing write bit is
  // under test.
  fs::permissions(ro_dir, fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_FALSE(os::CanWrite(ro_file));
  EXPECT_FALSE(os::CanWrite(ro_dir));
  EXPECT_TRUE(os::CanWrite(dir_ + "/free.txt"));
  EXPECT_FALSE(os::CanWrite(dir_ + "/missing.txt"));

  for (const char* mode : {"w", "a", "r+", "wb+"}) {
    // Cleared on each turn, so an EACCES left by the mode before cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(os::StreamOpen(ro_file.c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EACCES) << mode;
    // Only the null is checked: "r+" needs an existing file, so it has a second reason to fail
    // here.
    EXPECT_EQ(os::StreamOpen((ro_dir + "/new.txt").c_str(), mode), nullptr) << mode;
  }
  std::FILE* f = os::StreamOpen(ro_file.c_str(), "r");
  ASSERT_NE(f, nullptr);  // reading stays allowed
  os::StreamClose(f);

  EXPECT_FALSE(os::WriteFile(ro_file, "x"));
  EXPECT_FALSE(os::WriteFile(ro_dir + "/new.txt", "x"));
  // The folder is writable, and POSIX unlink asks only for that, so this refusal must come from
  // the file's own write bit.
  EXPECT_EQ(os::DeleteFile(ro_file), os::FsError::kAccess);
  EXPECT_EQ(os::DeleteFile(ro_dir + "/inside.txt"), os::FsError::kAccess);
  EXPECT_EQ(os::MakeDirectory(ro_dir + "/sub"), os::FsError::kAccess);
  // The three renames meet the read-only item in turn as the file to be replaced, the folder moved
  // into and the folder moved out of.
  EXPECT_EQ(os::Rename(dir_ + "/free.txt", ro_file), os::FsError::kAccess);
  EXPECT_EQ(os::Rename(dir_ + "/free.txt", ro_dir + "/moved.txt"), os::FsError::kAccess);
  EXPECT_EQ(os::Rename(ro_dir + "/inside.txt", dir_ + "/out.txt"), os::FsError::kAccess);
  std::string unique = ro_dir + "/kzXXXXXX";
  EXPECT_FALSE(os::CreateUniqueFile(unique));

  std::string text;
  ASSERT_TRUE(os::ReadFile(ro_file, text));
  EXPECT_EQ(text, "content");
  // The one entry is inside.txt: no refused call left a new file, a folder or a temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(ro_dir), fs::directory_iterator{}), 1);
  EXPECT_TRUE(fs::exists(dir_ + "/free.txt"));
  // Missing places keep their own answer.
  EXPECT_EQ(os::DeleteFile(dir_ + "/missing.txt"), os::FsError::kNotFound);
  EXPECT_EQ(os::MakeDirectory(dir_ + "/no/such"), os::FsError::kNotFound);
  // Without the write bit back, an ordinary user's teardown could not remove inside.txt.
  fs::permissions(ro_dir, fs::perms::owner_all);
}

namespace {

// Linux's /dev/full opens normally but fails writes with ENOSPC. The path is ignored, so the data
// never reaches the real folder.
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
  // The cases stop the rewrite at different steps: in the writer, in the stream, at making the
  // temporary and at the rename.
  const Case cases[] = {
      {"writer refuses", target, [](std::FILE* f) {
         // Text already put in the stream before the refusal must not reach the target.
         std::fputs("half", f);
         return false;
       }, nullptr,
       os::ReplaceResult::kWriteFailed},
      {"full disk", target, [&big](std::FILE* f) {
         std::fputs(big.c_str(), f);
         // The writer claims success although the disk is full, so the failure has to be found
         // from the stream itself.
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
    // Put back before the assertions, since a failed ASSERT leaves the test at once and the reads
    // below should not depend on the hook.
    os::SetStreamOpen(nullptr);
    ASSERT_TRUE(os::ReadFile(target, text));
    EXPECT_EQ(text, "new text") << c.what;
    EXPECT_EQ(EntriesIn(dir + "\\Deeper"), entries) << c.what;
    EXPECT_EQ(EntriesIn(dir), 3u) << c.what;  // ".", ".." and Deeper
  }
}

namespace {

// The mask 07777 keeps the set-id and sticky bits, which the 02664 case needs. A file that cannot
// be asked gives 0, which equals none of the expected modes.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sorted because directory_iterator promises no order; it also skips "." and "..", unlike the
// count in EntriesIn.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(OsFiles, ReplaceFileKeepsTheModeAndGroupOfTheFileItReplaces) {
  const std::string target = dir_ + "/shared.txt";
  for (const mode_t mode : {0664, 0644, 0640, 0600, 02664}) {
    // This truncates the file of the turn before and keeps its mode, so the mode is set anew after
    // it.
    std::ofstream(target) << "old";
    ::chmod(target.c_str(), mode);
    ASSERT_EQ(os::ReplaceFile(target, std::string_view("new")), os::ReplaceResult::kOk);
    EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
  }
  // A new file gets the usual mode under the umask.
  for (const mode_t mask : {022, 002, 077}) {
    const mode_t saved = ::umask(mask);
    // With no old file there is no mode to carry over, and the umask decides.
    fs::remove(target);
    const os::ReplaceResult made = os::ReplaceFile(target, std::string_view("new"));
    ::umask(saved);
    ASSERT_EQ(made, os::ReplaceResult::kOk);
    // For example 022 gives 0644, 002 gives 0664 and 077 gives 0600.
    EXPECT_EQ(ModeOf(target), 0666 & ~mask) << std::oct << mask;
  }
  if (::geteuid() == 0) {  // only the superuser may give any group
    // An owner of -1 leaves the owner as it is, and a group number needs no named group behind it.
    ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), 4242), 0);
    ASSERT_EQ(os::ReplaceFile(target, std::string_view("again")), os::ReplaceResult::kOk);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 4242u);
  }
}

TEST_F(OsFiles, RewritesOfOneFileByParallelWritersFollowEachOther) {
  // Each writer appends its lines to what the last writer left.
  const std::string target = dir_ + "/log.txt";
  constexpr int kWriters = 6, kRounds = 20;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(child_process::Start([&target, w] {
      for (int round = 0; round < kRounds; ++round) {
        // The old text is read inside the callback, while this writer has its turn. Read before
        // the call, two writers could start from the same text and the later one would drop the
        // other's line.
        const os::ReplaceResult r = os::ReplaceFile(target, [&](std::FILE* f) {
          std::string text;
          os::ReadFile(target, text);  // missing at first
          text += std::to_string(w) + " " + std::to_string(round) + "\n";
          return std::fwrite(text.data(), 1, text.size(), f) == text.size();
        });
        if (r != os::ReplaceResult::kOk) return 1;
      }
      return 0;
    }));
  }
  for (pid_t w : writers) EXPECT_EQ(child_process::Wait(w), 0);
  std::string text;
  ASSERT_TRUE(os::ReadFile(target, text));
  // 6 writers of 20 rounds make 120 lines; a lost update would leave fewer.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kWriters * kRounds) << text;
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"Sub", "log.txt"}));
}

TEST_F(OsFiles, ReplaceFileOnAFullDiskKeepsTheOldFileAndLeavesNothing) {
  const std::string target = dir_ + "/big.txt";
  std::ofstream(target) << "old contents";
  const std::string big(200000, 'x');
  // Unlike /dev/full this is a real file that takes part of the 200000 bytes before the 65536-byte
  // limit stops it, so there is a partial temporary to clean up.
  const int result = child_process::WithFileSizeLimit(
      65536, [&] { return static_cast<int>(os::ReplaceFile(target, std::string_view(big))); });
  EXPECT_EQ(result, static_cast<int>(os::ReplaceResult::kWriteFailed));
  std::string text;
  ASSERT_TRUE(os::ReadFile(target, text));
  EXPECT_EQ(text, "old contents");
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"Sub", "big.txt"}));
}

namespace {

// A disk that fails to flush files, or directories only.
int FailEverySync(int) {
  errno = EIO;
  return -1;
}
// Ordinary files are really flushed, so the rewrite gets past its file flush and fails only at the
// folder.
int FailDirectorySync(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return FailEverySync(fd);
  return ::fsync(fd);
}

}  // namespace

TEST_F(OsFiles, ReplaceFileReportsAFailedFlushToTheDisk) {
  const std::string target = dir_ + "/synced.txt";
  std::ofstream(target) << "old";
  os::SetSync(FailEverySync);
  // This flush fails before the rename, so the old text must still be there.
  EXPECT_EQ(os::ReplaceFile(target, std::string_view("new")), os::ReplaceResult::kWriteFailed);
  std::string text;
  ASSERT_TRUE(os::ReadFile(target, text));
  EXPECT_EQ(text, "old");
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"Sub", "synced.txt"}));
  // The rename is made but its folder cannot be flushed: the new file may
  // not survive a crash, so the rewrite is not reported as done.
  os::SetSync(FailDirectorySync);
  // The same result as above, but here the name may already hold the new text: kWriteFailed alone
  // does not tell a caller that the old file stayed.
  EXPECT_EQ(os::ReplaceFile(target, std::string_view("new")), os::ReplaceResult::kWriteFailed);
  // Left in place, the failing sync would spoil later rewrites in this process.
  os::SetSync(nullptr);
  EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"Sub", "synced.txt"}));
}
