// Names resolved without case through the index of their folder: what
// another process and this one add, rename and remove between two probes is
// answered at the next probe, with the folder watched (local file systems)
// and kept by its times alone (as on a network file system); the folder is
// read once while only this process changes it; names swapped in one step
// stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/os.h"
#include "os/os_folder_index.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

// The spelling on disk of `name` in `dir` found ignoring case, "" when none.
std::string Found(const std::string& dir, const std::string& name) {
  std::string sys;
  struct stat st {};
  if (!os::ResolvePath(dir + "\\" + name, sys) || ::lstat(sys.c_str(), &st) != 0) return "";
  return sys.substr(sys.find_last_of('/') + 1);
}

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Runs `change` in another process and waits for it.
void ElsewhereDo(void (*change)(const std::string&), const std::string& dir) {
  ASSERT_EQ(child_process::Wait(child_process::Start([&] {
              change(dir);
              return 0;
            })),
            0);
}

class FolderIndex : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    os::internal::SetFolderWatching(GetParam());
    Touch(dir_ + "/Alpha.1");
  }
  void TearDown() override {
    os::internal::SetFolderWatching(true);
    os::SetSync(nullptr);
  }
  test_support::TempDir temp_;
  const std::string dir_ = temp_.path();
};

INSTANTIATE_TEST_SUITE_P(WatchedOrByTimes, FolderIndex, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Watched" : "ByTimes"; });

TEST_P(FolderIndex, ChangesOfAnotherProcessBetweenTwoProbesAreSeen) {
  EXPECT_EQ(Found(dir_, "ALPHA.1"), "Alpha.1");
  EXPECT_EQ(Found(dir_, "beta.1"), "");  // the folder is indexed now
  ElsewhereDo(
      [](const std::string& d) {
        Touch(d + "/BETA.1");
        std::rename((d + "/Alpha.1").c_str(), (d + "/Gamma.1").c_str());
      },
      dir_);
  EXPECT_EQ(Found(dir_, "beta.1"), "BETA.1");
  EXPECT_EQ(Found(dir_, "alpha.1"), "");
  EXPECT_EQ(Found(dir_, "GAMMA.1"), "Gamma.1");
  ElsewhereDo([](const std::string& d) { ::unlink((d + "/BETA.1").c_str()); }, dir_);
  EXPECT_EQ(Found(dir_, "beta.1"), "");
  os::FileStat st{};
  EXPECT_EQ(os::Stat(dir_ + "/beta.1", st), os::FsError::kNotFound);
  EXPECT_EQ(os::Stat(dir_ + "/gamma.1", st), os::FsError::kOk);
}

// Watched, the folder is not read again for them; kept by its times, it is
// (another process's change may share their times), until it is quiet.
// Two names swapped in one step (renameat2 with RENAME_EXCHANGE, as
// "mv --exchange" does) are each moved from and to: both stay found in any
// case, and a file made exclusively in another spelling of one is refused.
TEST_P(FolderIndex, NamesSwappedInOneStepStayFound) {
  Touch(dir_ + "/Beta.1");
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Found(dir_, "ALPHA.1"), "Alpha.1");
    ASSERT_EQ(Found(dir_, "BETA.1"), "Beta.1");
    ElsewhereDo(
        [](const std::string& d) {
          if (::renameat2(AT_FDCWD, (d + "/Alpha.1").c_str(), AT_FDCWD, (d + "/Beta.1").c_str(), RENAME_EXCHANGE) != 0)
            std::perror("renameat2");
        },
        dir_);
    EXPECT_EQ(Found(dir_, "alpha.1"), "Alpha.1");
    EXPECT_EQ(Found(dir_, "beta.1"), "Beta.1");
    std::FILE* made = os::StreamCreateNew((dir_ + "\\BETA.1").c_str());
    EXPECT_EQ(made, nullptr);
    if (made != nullptr) std::fclose(made);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/BETA.1"));
  }
}

TEST_P(FolderIndex, ThisProcessChangesAreSeen) {
  // No waits for the disk between a probe and the change after it.
  os::SetSync([](int) { return 0; });
  // Kept by times, a folder changed within the step of its times is read
  // at each probe: probes until one reads it no more.
  const auto quiet = [&] {
    for (int i = 0; i < 3000; ++i) {
      const uint64_t before = os::DirectoryReads();
      EXPECT_EQ(Found(dir_, "missing.1"), "");
      if (os::DirectoryReads() == before) return;
      ::usleep(1000);
    }
  };
  quiet();
  uint64_t reads = os::DirectoryReads();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Found(dir_, "missing" + std::to_string(i) + ".1"), "");
  EXPECT_EQ(os::DirectoryReads(), reads) << "probes for missing files read the folder";

  // Made, renamed, removed and rewritten through the layer's services.
  ASSERT_TRUE(os::WriteFile(dir_ + "/Made.TXT", "x"));
  EXPECT_EQ(Found(dir_, "made.txt"), "Made.TXT");
  ASSERT_EQ(os::Rename(dir_ + "/made.txt", dir_ + "/Moved.TXT"), os::FsError::kOk);
  EXPECT_EQ(Found(dir_, "MADE.txt"), "");
  EXPECT_EQ(Found(dir_, "moved.txt"), "Moved.TXT");
  ASSERT_EQ(os::DeleteFile(dir_ + "/MOVED.txt"), os::FsError::kOk);
  EXPECT_EQ(Found(dir_, "moved.txt"), "");
  ASSERT_EQ(os::MakeDirectory(dir_ + "/Lock"), os::FsError::kOk);
  EXPECT_EQ(Found(dir_, "LOCK"), "Lock");
  ASSERT_EQ(os::ReplaceFile(dir_ + "/Wired.1", "list"), os::ReplaceResult::kOk);
  EXPECT_EQ(Found(dir_, "wired.1"), "Wired.1");
  std::FILE* created = os::StreamCreateNew((dir_ + "/Held.1").c_str());
  ASSERT_NE(created, nullptr);
  std::fclose(created);
  EXPECT_EQ(Found(dir_, "HELD.1"), "Held.1");
  ASSERT_EQ(os::RemoveDirectory(dir_ + "/lock"), os::FsError::kOk);
  EXPECT_EQ(Found(dir_, "lock"), "");
  std::string unique = dir_ + "/Unique.XXXXXX";
  ASSERT_TRUE(os::CreateUniqueFile(unique));
  const std::string made = unique.substr(unique.rfind('/') + 1);
  std::string upper = made;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Found(dir_, upper), made);
  if (GetParam()) {
    EXPECT_EQ(os::DirectoryReads(), reads) << "watched, own changes read the folder";
  }
  // Quiet for longer than the step of its times, it is read no more.
  quiet();
  reads = os::DirectoryReads();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Found(dir_, "missing" + std::to_string(i) + ".1"), "");
  EXPECT_EQ(os::DirectoryReads(), reads) << "a quiet folder is read again";

  // And another process's change after this one's is seen.
  ElsewhereDo([](const std::string& d) { Touch(d + "/LATE.1"); }, dir_);
  EXPECT_EQ(Found(dir_, "late.1"), "LATE.1");
}

TEST_P(FolderIndex, CaseVariantsAnswerTheFirstInByteOrder) {
  for (const char* name : {"readme", "README", "ReadMe"}) Touch(dir_ + "/" + name);
  EXPECT_EQ(Found(dir_, "readme"), "readme");  // the exact spelling first
  EXPECT_EQ(Found(dir_, "rEADME"), "README");
  ElsewhereDo([](const std::string& d) { ::unlink((d + "/README").c_str()); }, dir_);
  EXPECT_EQ(Found(dir_, "rEADME"), "ReadMe");
  ASSERT_EQ(os::DeleteFile(dir_ + "/ReadMe"), os::FsError::kOk);
  EXPECT_EQ(Found(dir_, "rEADME"), "readme");
  // A rename that changes only the letter case keeps one name.
  ASSERT_EQ(os::Rename(dir_ + "/readme", dir_ + "/ReadMe"), os::FsError::kOk);
  EXPECT_EQ(Found(dir_, "README"), "ReadMe");
}

TEST_P(FolderIndex, AFolderReplacedUnderItsPathIsReadAnew) {
  ::mkdir((dir_ + "/Lib").c_str(), 0777);
  ::mkdir((dir_ + "/Lib/Sch").c_str(), 0777);
  Touch(dir_ + "/Lib/Sch/Old.1");
  EXPECT_EQ(Found(dir_ + "/Lib/Sch", "old.1"), "Old.1");
  // The folder itself replaced by another.
  ElsewhereDo(
      [](const std::string& d) {
        std::rename((d + "/Lib/Sch").c_str(), (d + "/Lib/Gone").c_str());
        ::mkdir((d + "/Lib/Sch").c_str(), 0777);
        Touch(d + "/Lib/Sch/New.1");
      },
      dir_);
  EXPECT_EQ(Found(dir_ + "/Lib/Sch", "old.1"), "");
  EXPECT_EQ(Found(dir_ + "/Lib/Sch", "new.1"), "New.1");
  // The folder above it replaced: the indexed folder is not changed itself.
  ElsewhereDo(
      [](const std::string& d) {
        std::rename((d + "/Lib").c_str(), (d + "/Old").c_str());
        ::mkdir((d + "/Lib").c_str(), 0777);
        ::mkdir((d + "/Lib/Sch").c_str(), 0777);
        Touch(d + "/Lib/Sch/Newer.1");
      },
      dir_);
  EXPECT_EQ(Found(dir_ + "/Lib/Sch", "newer.1"), "Newer.1");
  EXPECT_EQ(Found(dir_ + "/Lib/Sch", "new.1"), "");
}

TEST(FolderIndexQueue, AForkedChildLeavesItsParentsEventsAlone) {
  test_support::TempDir temp;
  os::internal::ResetFolderIndex();
  EXPECT_EQ(Found(temp.path(), "late.1"), "");
  Touch(temp.Path("Late.1"));  // queued for the parent, not yet read
  // The child inherits the queue: it must not take the parent's events.
  EXPECT_EQ(child_process::Wait(child_process::Start([&] { return Found(temp.path(), "late.1") == "Late.1" ? 0 : 1; })),
            0);
  EXPECT_EQ(Found(temp.path(), "late.1"), "Late.1");
}

// A folder on a memory file system where there is one (entries are made and
// removed there quickly), else in the temporary folder.
class QuickFolder {
 public:
  QuickFolder() {
    std::string pattern = "/dev/shm/lintara-indexXXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~QuickFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  QuickFolder(const QuickFolder&) = delete;
  QuickFolder& operator=(const QuickFolder&) = delete;
  const std::string& path() const { return path_.empty() ? fallback_.path() : path_; }
  std::string Path(const std::string& name) const { return path() + "/" + name; }

 private:
  test_support::TempDir fallback_;
  std::string path_;
};

TEST(FolderIndexQueue, AnOverflowOfTheQueueReadsTheFoldersAgain) {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  int queued = 0;
  if (!(limit >> queued) || queued > 20000) GTEST_SKIP() << "a queue too long to fill quickly";
  const QuickFolder temp;
  ASSERT_FALSE(temp.path().empty());
  os::internal::ResetFolderIndex();
  Touch(temp.Path("Base"));
  EXPECT_EQ(Found(temp.path(), "missing"), "");
  // More events than the queue holds: hard links make no new files.
  const std::string base = temp.Path("Base");
  char link[4096];
  for (int i = 0; i <= queued; ++i) {
    std::snprintf(link, sizeof link, "%s/L%d", temp.path().c_str(), i);
    ASSERT_EQ(::link(base.c_str(), link), 0);
  }
  const uint64_t reads = os::DirectoryReads();
  EXPECT_EQ(Found(temp.path(), "l" + std::to_string(queued)), "L" + std::to_string(queued));
  EXPECT_EQ(os::DirectoryReads(), reads + 1);
  os::internal::ResetFolderIndex();  // no events of the clean-up for the next test
}

TEST(FolderIndexQueue, NoBatchReadsTheFolderAtEachLookUp) {
  test_support::TempDir temp;
  Touch(temp.Path("Some.1"));
  EXPECT_EQ(Found(temp.path(), "some.1"), "Some.1");
  ::setenv("ZRB_NO_BATCH", "1", 1);
  const uint64_t reads = os::DirectoryReads();
  EXPECT_EQ(Found(temp.path(), "SOME.1"), "Some.1");
  EXPECT_EQ(Found(temp.path(), "other.1"), "");
  EXPECT_EQ(os::DirectoryReads(), reads + 2);
  ::unsetenv("ZRB_NO_BATCH");
}

}  // namespace
