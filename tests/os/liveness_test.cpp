// Liveness marks: one per folder and process, held by the kernel while the
// process lives, asked without waiting from any process; dead ones go away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  // A mark removed under the process (with its folder, alone, or replaced by
  // another file of its name) is made anew under another name: the caller
  // names that one in its locks.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  std::string again = os::LivenessMark(dir_);
  EXPECT_NE(again, mark);
  EXPECT_TRUE(fs::exists(dir_ + "/" + again));
  for (const bool replaced : {false, true}) {
    const std::string before = again;
    fs::remove(dir_ + "/" + before);
    if (replaced) std::ofstream(dir_ + "/" + before).close();
    again = os::LivenessMark(dir_);
    EXPECT_NE(again, before) << replaced;
    EXPECT_TRUE(os::IsOwnLivenessMark(before));  // a lock naming it is still this process's
    EXPECT_EQ(os::LivenessMark(dir_), again);
  }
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

// A holder is alive until it dies; a mark that is gone (removed by someone
// while its holder may live) cannot tell.
TEST_F(Liveness, AnotherProcessIsAliveUntilItDiesAndAMarkGoneCannotTell) {
  std::string mark;
  const pid_t child = StartMarker(&mark);
  ASSERT_GT(child, 0);
  ASSERT_FALSE(mark.empty());
  EXPECT_FALSE(os::IsOwnLivenessMark(mark));
  int error = 0;
  EXPECT_EQ(os::HolderLiveness(dir_, mark, &error), os::Liveness::kAlive);
  fs::remove(dir_ + "/" + mark);
  EXPECT_EQ(os::HolderLiveness(dir_, mark, &error), os::Liveness::kUnknown);
  EXPECT_EQ(error, ENOENT);
  child_process::Kill(child);

  const pid_t dead = StartMarker(&mark);
  ASSERT_GT(dead, 0);
  child_process::Kill(dead);
  EXPECT_EQ(os::HolderLiveness(dir_, mark, &error), os::Liveness::kDead);
  EXPECT_TRUE(fs::exists(dir_ + "/" + mark));  // a lock may name it: the sweep decides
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

  // Left by crashed processes: a mark, one a lock file still names, and one
  // never published.
  const std::string left = dir_ + "/.alive.4242.0123456789abcdef", named = dir_ + "/.alive.4243.0123456789abcdef",
                    unpublished = dir_ + "/.alive-new.4244.0123456789abcdef";
  for (const std::string& path : {left, named, unpublished}) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0444);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  std::ofstream(dir_ + "/top.1") << "State: 0\nAlive: .alive.4243.0123456789abcdef\n";
  const int made = child_process::Wait(child_process::Start([&] { return os::LivenessMark(dir).empty() ? 1 : 0; }));
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(unpublished));
  EXPECT_TRUE(fs::exists(named));  // its lock is judged by it: its holder is dead
  // Nor does a process's end remove its mark while a lock it kept names it.
  const int kept = child_process::Wait(child_process::Start([&] {
    const std::string mark = os::LivenessMark(dir);
    std::ofstream(dir + "/kept.1") << "State: 1\nAlive: " << mark << "\n";
    os::ExitProcess(0);
    return 1;
  }));
  EXPECT_EQ(kept, 0);
  std::ifstream in(dir_ + "/kept.1");
  std::string line, mark;
  while (std::getline(in, line))
    if (line.rfind("Alive: ", 0) == 0) mark = line.substr(7);
  ASSERT_FALSE(mark.empty());
  EXPECT_TRUE(fs::exists(dir_ + "/" + mark));
}

// A mark is published only once its maker holds it: members that make first
// marks in one folder again and again at once, each sweeping the marks of
// the dead (a member lets its mark go before each, as its death would),
// never remove one another's new mark.
TEST_F(Liveness, MembersMakingMarksAtOnceNeverLoseOne) {
  constexpr int kMembers = 8, kTimes = 400;
  const std::string dir = dir_;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> members;
  for (int i = 0; i < kMembers; ++i) {
    members.push_back(child_process::Start([&] {
      char go = 0;
      if (::read(start[0], &go, 1) != 1) return 2;
      int lost = 0;
      for (int n = 0; n < kTimes; ++n) {
        os::DropLivenessMarks();
        const std::string mark = os::LivenessMark(dir);
        struct stat st {};
        if (mark.empty() || ::stat((dir + "/" + mark).c_str(), &st) != 0) ++lost;
      }
      return lost == 0 ? 0 : 1;
    }));
  }
  ASSERT_EQ(::write(start[1], std::string(kMembers, 'g').data(), kMembers), kMembers);  // all at once
  for (const pid_t member : members) EXPECT_EQ(child_process::Wait(member), 0);
  ::close(start[0]);
  ::close(start[1]);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_NE(e.path().filename().string().rfind(".alive-new.", 0), 0u) << e.path();
}

}  // namespace
