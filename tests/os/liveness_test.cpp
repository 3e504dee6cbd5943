// Liveness marks: one per folder and process, held by the kernel while the
// process lives, asked without waiting from any process; dead ones go away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "os/os.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class Liveness : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path() + "/lock";
    fs::create_directories(dir_);
  }
  // A child that makes its mark in the folder, says its name on the pipe
  // and lives until it is killed.
  pid_t StartMarker(std::string* name) {
    int said[2];
    if (::pipe(said) != 0) return -1;
    const std::string dir = dir_;
    const pid_t child = child_process::Start([&] {
      const std::string mark = os::LivenessMark(dir);
      [[maybe_unused]] const ssize_t n = ::write(said[1], mark.c_str(), mark.size() + 1);
      for (;;) ::pause();
      return 0;
    });
    ::close(said[1]);
    char text[128] = {};
    const ssize_t n = ::read(said[0], text, sizeof text - 1);
    ::close(said[0]);
    *name = n > 0 ? text : "";
    return child;
  }
  test_support::TempDir temp_;
  std::string dir_;
};

TEST_F(Liveness, AProcessKeepsOneMarkPerFolderReadableByEveryone) {
  const std::string mark = os::LivenessMark(dir_);
  ASSERT_EQ(mark.rfind(".alive." + std::to_string(::getpid()) + ".", 0), 0u) << mark;
  EXPECT_EQ(os::LivenessMark(dir_), mark);
  EXPECT_TRUE(os::IsOwnLivenessMark(mark));
  // A mark removed with its folder is made anew: no lock names a mark gone.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const std::string again = os::LivenessMark(dir_);
  EXPECT_NE(again, mark);
  EXPECT_TRUE(fs::exists(dir_ + "/" + again));
  EXPECT_FALSE(os::IsOwnLivenessMark(".alive.1.0000000000000000"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/" + again).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);  // whatever the umask
  int error = -1;
  EXPECT_EQ(os::HolderLiveness(dir_, again, &error), os::Liveness::kAlive);
  EXPECT_EQ(error, 0);
  // Held by the kernel: another open cannot take it.
  const int fd = ::open((dir_ + "/" + again).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(Liveness, AnotherProcessIsAliveUntilItDiesAndItsMarkGoesWithIt) {
  std::string mark;
  const pid_t child = StartMarker(&mark);
  ASSERT_GT(child, 0);
  ASSERT_FALSE(mark.empty());
  EXPECT_FALSE(os::IsOwnLivenessMark(mark));
  int error = 0;
  EXPECT_EQ(os::HolderLiveness(dir_, mark, &error), os::Liveness::kAlive);
  child_process::Kill(child);
  EXPECT_EQ(os::HolderLiveness(dir_, mark, &error), os::Liveness::kDead);
  EXPECT_FALSE(fs::exists(dir_ + "/" + mark));  // a dead holder's mark is removed
  EXPECT_EQ(os::HolderLiveness(dir_, mark, &error), os::Liveness::kDead);  // and gone is dead
}

TEST_F(Liveness, AMarkThatCannotBeAskedIsUnknown) {
  int error = 0;
  EXPECT_EQ(os::HolderLiveness(dir_, "../elsewhere", &error), os::Liveness::kUnknown);
  EXPECT_EQ(error, EINVAL);
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  std::string mark;
  const pid_t child = StartMarker(&mark);
  ASSERT_GT(child, 0);
  ::chmod(temp_.path().c_str(), 0755);
  ::chmod(dir_.c_str(), 0755);
  ASSERT_EQ(::chmod((dir_ + "/" + mark).c_str(), 0), 0);
  const std::string dir = dir_;
  const int code = child_process::Wait(child_process::Start([&] {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return child_process::kCannot;
    int why = 0;
    return os::HolderLiveness(dir, mark, &why) == os::Liveness::kUnknown && why == EACCES ? 0 : 1;
  }));
  child_process::Kill(child);
  if (code == child_process::kCannot) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0);
}

// A forked child is another process: it makes a mark of its own, and the
// parent's stays held by the parent after the child let its copy go.
TEST_F(Liveness, AForkedChildMakesItsOwnMark) {
  const std::string parent = os::LivenessMark(dir_);
  const std::string dir = dir_;
  const int code = child_process::Wait(child_process::Start([&] {
    if (os::IsOwnLivenessMark(parent)) return 1;
    const std::string own = os::LivenessMark(dir);
    if (own.empty() || own == parent) return 2;
    int error = 0;
    return os::HolderLiveness(dir, parent, &error) == os::Liveness::kAlive ? 0 : 3;
  }));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(os::IsOwnLivenessMark(parent));
  EXPECT_TRUE(fs::exists(dir_ + "/" + parent));
}

// ExitProcess removes the process's marks; a process that makes its first
// mark in a folder removes the marks dead processes left there.
TEST_F(Liveness, MarksOfEndedProcessesDoNotPileUp) {
  const std::string dir = dir_;
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  const int code = child_process::Wait(child_process::Start([&] {
    const std::string mark = os::LivenessMark(dir);
    [[maybe_unused]] const ssize_t n = ::write(said[1], mark.c_str(), mark.size() + 1);
    os::ExitProcess(0);
    return 1;
  }));
  EXPECT_EQ(code, 0);
  char text[128] = {};
  ASSERT_GT(::read(said[0], text, sizeof text - 1), 0);
  ::close(said[0]);
  ::close(said[1]);
  EXPECT_FALSE(fs::exists(dir_ + "/" + text));

  const std::string left = dir_ + "/.alive.4242.0123456789abcdef";  // a crashed process's
  const int fd = ::open(left.c_str(), O_CREAT | O_WRONLY, 0444);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const int made = child_process::Wait(child_process::Start([&] { return os::LivenessMark(dir).empty() ? 1 : 0; }));
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(fs::exists(left));
}

}  // namespace
