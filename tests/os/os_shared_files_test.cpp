// Whole-file rewrites and folders as a team on a shared folder meets them:
// writers stopped or holding a lock, symbolic links, writers in other pid
// namespaces, crash leftovers, folders made under a set-group-id folder by
// one member and used by another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "os/os.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder, and rewrites that wait 150 ms for a held lock.
class SharedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    os::SetRewriteWait(150);
  }
  void TearDown() override { os::SetRewriteWait(-1); }
  test_support::TempDir temp_;
  const std::string dir_ = temp_.path();
};

std::string SharedText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> SharedNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A child that takes what `hold` takes, tells the parent so and stops
// (SIGSTOP) with it held; the parent gets it once it has stopped.
pid_t StartStoppedHolder(const std::function<bool()>& hold) { return child_process::StartHolder(hold, true); }

// A writer that has begun its rewrite of the target and written half of it.
bool BeginHalfRewrite(const std::string& target) {
  auto* replacement = new os::FileReplacement;  // lives until the process ends
  return replacement->Begin(target) == os::ReplaceResult::kOk && std::fputs("half", replacement->Stream()) >= 0;
}

// A program that holds flock on the file, as any tool may.
bool HoldFlock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  return fd >= 0 && ::flock(fd, LOCK_EX) == 0;
}

long long MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST_F(SharedFiles, AHeldRewriteLockIsWaitedForWithABoundAndTheOldFileStays) {
  const std::string target = dir_ + "/lintara.ini";
  const std::string fresh = dir_ + "/new.ini";  // missing: its folder is locked
  struct Case {
    const char* what;
    std::string path;
    std::function<bool()> hold;
  };
  const Case cases[] = {
      {"a writer stopped inside its rewrite", target, [&] { return BeginHalfRewrite(target); }},
      {"a program holding flock on the file", target, [&] { return HoldFlock(target); }},
      {"a writer of a new file stopped inside its rewrite", fresh, [&] { return BeginHalfRewrite(fresh); }},
  };
  for (const Case& c : cases) {
    std::ofstream(target) << "old";
    const pid_t holder = StartStoppedHolder(c.hold);
    ASSERT_GT(holder, 0) << c.what;
    const auto start = std::chrono::steady_clock::now();
    const os::ReplaceResult result = os::ReplaceFile(c.path, std::string_view("mine"));
    EXPECT_EQ(result, os::ReplaceResult::kBusy) << c.what;
    EXPECT_LT(MillisSince(start), 3000) << c.what;
    EXPECT_EQ(SharedText(target), "old") << c.what;
    const std::string text = os::ReplaceFailureText(result, c.path);
    EXPECT_NE(text.find(c.path), std::string::npos) << text;
    EXPECT_NE(text.find("150 ms"), std::string::npos) << text;

    // Once the holder is gone (killed in the middle), the next rewrite runs
    // and clears what it left.
    child_process::Kill(holder);
    EXPECT_EQ(os::ReplaceFile(c.path, std::string_view("mine")), os::ReplaceResult::kOk) << c.what;
    EXPECT_EQ(SharedText(c.path), "mine") << c.what;
    const std::vector<std::string> expected =
        c.path == fresh ? std::vector<std::string>{"lintara.ini", "new.ini"} : std::vector<std::string>{"lintara.ini"};
    EXPECT_EQ(SharedNames(dir_), expected) << c.what;
    fs::remove(fresh);
  }
}

TEST_F(SharedFiles, TheWaitEndsByTheLayersClockSoTestsNeedNotWait) {
  const std::string target = dir_ + "/level.xml";
  std::ofstream(target) << "old";
  const pid_t holder = StartStoppedHolder([&] { return HoldFlock(target); });
  ASSERT_GT(holder, 0);
  os::SetRewriteWait(-1);
  ::setenv("LINTARA_REWRITE_WAIT_MS", "60000", 1);
  EXPECT_EQ(os::RewriteWaitMillis(), 60000);
  static int64_t clock = 0;
  os::SetClock(nullptr, [] { return clock; }, [](int64_t ms) { clock += ms; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os::ReplaceFile(target, std::string_view("mine")), os::ReplaceResult::kBusy);
  EXPECT_LT(MillisSince(start), 3000);
  EXPECT_GE(clock, 60000);
  os::SetClock(nullptr, nullptr, nullptr);
  ::unsetenv("LINTARA_REWRITE_WAIT_MS");
  EXPECT_EQ(os::RewriteWaitMillis(), 5000);
  child_process::Kill(holder);
  EXPECT_EQ(SharedText(target), "old");
}

TEST_F(SharedFiles, ARewriteThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
  fs::create_directories(dir_ + "/shared");
  fs::create_directories(dir_ + "/proj");
  const std::string shared = dir_ + "/shared/lib.ini";
  std::ofstream(shared) << "old";
  ::chmod(shared.c_str(), 0640);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), 4242), 0);
  }
  fs::create_symlink("../shared/lib.ini", dir_ + "/proj/lib.ini");
  fs::create_symlink(dir_ + "/proj/lib.ini", dir_ + "/proj/again.ini");  // a link to a link
  fs::create_symlink("../shared/new.ini", dir_ + "/proj/new.ini");       // names no file yet

  struct Case {
    const char* link;
    const char* named;
  };
  for (const Case& c : {Case{"lib.ini", "lib.ini"}, Case{"again.ini", "lib.ini"}, Case{"new.ini", "new.ini"}}) {
    const std::string link = dir_ + "/proj/" + c.link;
    ASSERT_EQ(os::ReplaceFile(link, std::string_view(c.link)), os::ReplaceResult::kOk) << c.link;
    EXPECT_TRUE(fs::is_symlink(link)) << c.link;
    EXPECT_EQ(SharedText(dir_ + "/shared/" + c.named), c.link);
  }
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_gid, 4242u);
  }
  EXPECT_EQ(SharedNames(dir_ + "/proj"), (std::vector<std::string>{"again.ini", "lib.ini", "new.ini"}));
  EXPECT_EQ(SharedNames(dir_ + "/shared"), (std::vector<std::string>{"lib.ini", "new.ini"}));

  // The lock is the named file's: a holder of it keeps writers through the
  // link waiting.
  const pid_t holder = StartStoppedHolder([&] { return HoldFlock(shared); });
  ASSERT_GT(holder, 0);
  EXPECT_EQ(os::ReplaceFile(dir_ + "/proj/lib.ini", std::string_view("mine")), os::ReplaceResult::kBusy);
  child_process::Kill(holder);
  EXPECT_EQ(SharedText(shared), "again.ini");
}

TEST_F(SharedFiles, TemporariesOfDeadWritersGoAndOnlyADeadWritersMarkMakesTheFolderBeRead) {
  const std::string target = dir_ + "/data.ini";
  std::ofstream(target) << "old";
  const std::string own = std::to_string(::getpid());
  const std::vector<std::string> kept = {
      "data.ini.tmp",                          // not one of ours
      "data.ini.5." + own + ".0123abcd.tmp",   // of another file, "data.ini.5"
      "other.ini." + own + ".0123abcd.tmp",
  };
  for (const std::string& name : kept) std::ofstream(dir_ + "/" + name) << "x";
  // Shaped as a temporary but with no dead writer's mark: a rewrite does
  // not list the folder to find it.
  const std::string stray = "data.ini." + own + ".0123abcd.tmp";
  std::ofstream(dir_ + "/" + stray) << "x";
  ASSERT_EQ(os::ReplaceFile(target, std::string_view("one")), os::ReplaceResult::kOk);
  EXPECT_TRUE(fs::exists(dir_ + "/" + stray));

  // A writer killed in the middle leaves its temporary and its mark; the
  // next rewrite removes both and every temporary nobody holds.
  const pid_t crashed = StartStoppedHolder([&] { return BeginHalfRewrite(target); });
  ASSERT_GT(crashed, 0);
  child_process::Kill(crashed);
  EXPECT_TRUE(fs::exists(target + ".rewriting"));
  ASSERT_EQ(os::ReplaceFile(target, std::string_view("two")), os::ReplaceResult::kOk);
  std::vector<std::string> expected = kept;
  expected.push_back("data.ini");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SharedNames(dir_), expected);
  EXPECT_EQ(SharedText(target), "two");
}

// A writer that died after giving the old file its second name (a
// temporary's) and before its rename leaves that name on the very file the
// next rewrite locks: the next rewrite removes it and the mark all the same.
TEST_F(SharedFiles, TheOldFilesSecondNameLeftByADeadWriterGoesWithTheNextRewrite) {
  const std::string target = dir_ + "/data.ini";
  std::ofstream(target) << "old";
  const std::string second = target + ".4242.0123abcd.tmp";
  ASSERT_EQ(::link(target.c_str(), second.c_str()), 0);
  std::ofstream(target + ".rewriting").flush();
  ASSERT_EQ(os::ReplaceFile(target, std::string_view("new")), os::ReplaceResult::kOk);
  EXPECT_EQ(SharedNames(dir_), std::vector<std::string>{"data.ini"});
  EXPECT_EQ(SharedText(target), "new");
}

TEST_F(SharedFiles, AWriterInAnotherPidNamespaceKeepsItsTemporary) {
  const std::string target = dir_ + "/wires.wir";
  std::ofstream(target) << "old";
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::fflush(nullptr);
  const pid_t outer = ::fork();
  if (outer == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(77);
    // The namespace's first process, and the writer as its second: a pid
    // that means nothing (or another process) outside.
    const pid_t first = ::fork();
    if (first == 0) {
      const pid_t writer = ::fork();
      if (writer == 0) {
        os::FileReplacement replacement;
        const bool begun = replacement.Begin(target) == os::ReplaceResult::kOk &&
                           std::fputs("from the namespace", replacement.Stream()) >= 0;
        const char c = begun ? 'y' : 'n';
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &c, 1);
        char next = 0;
        [[maybe_unused]] const ssize_t heard = ::read(go[0], &next, 1);
        ::_exit(begun && replacement.Commit() == os::ReplaceResult::kOk ? 0 : 1);
      }
      ::_exit(child_process::Wait(writer));
    }
    ::_exit(child_process::Wait(first));
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c = 0;
  const bool told = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!told) {
    ::close(go[1]);
    const int code = child_process::Wait(outer);
    if (code == 77) GTEST_SKIP() << "no new pid namespace can be made here";
    FAIL() << "the writer did not start: " << code;
  }
  ASSERT_EQ(c, 'y');
  std::vector<std::string> temporaries;
  for (const std::string& name : SharedNames(dir_))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) temporaries.push_back(name);
  ASSERT_EQ(temporaries.size(), 1u);

  // An editor saves the file meanwhile, so this process's rewrite gets its
  // lock while the other writer is still at work; it finds the writer's mark
  // and keeps the temporary that the writer holds.
  std::ofstream(dir_ + "/edited") << "edited";
  fs::rename(dir_ + "/edited", target);
  EXPECT_EQ(os::ReplaceFile(target, std::string_view("mine")), os::ReplaceResult::kOk);
  EXPECT_TRUE(fs::exists(dir_ + "/" + temporaries[0]));
  EXPECT_EQ(SharedText(target), "mine");

  [[maybe_unused]] const ssize_t sent = ::write(go[1], "g", 1);
  ::close(go[1]);
  EXPECT_EQ(child_process::Wait(outer), 0);
  EXPECT_EQ(SharedText(target), "from the namespace");
  EXPECT_EQ(SharedNames(dir_), std::vector<std::string>{"wires.wir"});
}

TEST_F(SharedFiles, FoldersMadeInASetGroupIdFolderServeEveryMember) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  constexpr gid_t kTeam = 4243;
  const std::string library = dir_ + "/lib";
  fs::create_directories(library);
  ASSERT_EQ(::chown(library.c_str(), 0, kTeam), 0);
  ASSERT_EQ(::chmod(library.c_str(), 02775), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);

  // One member makes folders under a strict umask...
  const mode_t saved = ::umask(022);
  const os::FsError made = os::MakeSharedDirectories(library + "\\sch\\bac");
  ::umask(saved);
  ASSERT_EQ(made, os::FsError::kOk);
  for (const char* folder : {"/sch", "/sch/bac"}) {
    struct stat st {};
    ASSERT_EQ(::stat((library + folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02775u) << folder;
    EXPECT_EQ(st.st_gid, kTeam) << folder;
  }
  EXPECT_EQ(os::MakeSharedDirectories(library + "/sch"), os::FsError::kOk);  // there already

  // ...and another member of the group (not the owner) writes in them.
  const int code = child_process::WithFileSizeLimit(RLIM_INFINITY, [&] {
    ::umask(022);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kTeam) != 0 || ::setuid(65534) != 0) return 2;
    if (os::ReplaceFile(library + "/sch/bac/top.1", std::string_view("V 53\n")) != os::ReplaceResult::kOk) return 3;
    return os::MakeSharedDirectories(library + "/sch/sym") == os::FsError::kOk ? 0 : 4;
  });
  EXPECT_EQ(code, 0);
}

namespace {

constexpr gid_t kSharedTeam = 4243;
constexpr uid_t kMemberA = 65534, kMemberB = 65533;

// Runs `body` as a member of the team under the umask: its primary group the
// team itself, or its own with the team as a further group.
int AsMember(uid_t uid, bool teamPrimary, mode_t mask, const std::function<int()>& body) {
  return child_process::WithFileSizeLimit(RLIM_INFINITY, [&] {
    const gid_t team = kSharedTeam;
    const int grouped = teamPrimary ? ::setgroups(0, nullptr) : ::setgroups(1, &team);
    if (grouped != 0 || ::setgid(teamPrimary ? kSharedTeam : uid) != 0 || ::setuid(uid) != 0) return 90;
    ::umask(mask);
    return body();
  });
}

mode_t SharedMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

gid_t SharedGroup(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

}  // namespace

// Every way the library makes a file, in a folder a group shares (set-group-
// id, or of a group that is not the member's own), gives the file the
// folder's group and the group bits the folder grants, whatever the umask;
// in the member's own folder the umask alone decides, as before.
TEST_F(SharedFiles, NewFilesInAFolderAGroupSharesServeTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  struct Folder {
    const char* what;
    mode_t mode;
    gid_t group;
    bool teamPrimary;
    bool shared;
  };
  const Folder folders[] = {
      {"a set-group-id folder", 02775, kSharedTeam, true, true},
      {"a folder of a further group", 0775, kSharedTeam, false, true},
      {"the member's own folder", 0775, kMemberA, false, false},
  };
  using Make = std::function<bool(const std::string&)>;
  const std::pair<const char*, Make> makers[] = {
      {"a rewrite", [](const std::string& p) { return os::ReplaceFile(p, std::string_view("x")) == os::ReplaceResult::kOk; }},
      {"a lock file", [](const std::string& p) {
         std::FILE* f = os::StreamCreateNew(p.c_str());
         return f != nullptr && os::StreamClose(f) == 0;
       }},
      {"a stream", [](const std::string& p) {
         std::FILE* f = os::StreamOpen(p.c_str(), "w");
         return f != nullptr && os::StreamClose(f) == 0;
       }},
      {"a descriptor", [](const std::string& p) {
         const int fd = os::DescriptorOpen(p.c_str(), {false, true, false, true, false, false, true});
         return fd >= 0 && os::DescriptorClose(fd) == 0;
       }},
      {"a whole file", [](const std::string& p) { return os::WriteFile(p, "x"); }},
  };
  int n = 0;
  for (const Folder& f : folders) {
    const std::string folder = dir_ + "/f" + std::to_string(n++);
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, f.group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), f.mode), 0);
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
      for (const auto& [what, make] : makers) {
        SCOPED_TRACE(std::string(f.what) + ", " + what + ", umask 0" + (mask == 022 ? "22" : "77"));
        const std::string file = folder + "/" + what + std::to_string(mask);
        ASSERT_EQ(AsMember(kMemberA, f.teamPrimary, mask, [&] { return make(file) ? 0 : 1; }), 0);
        const mode_t usual = 0666 & ~mask;
        EXPECT_EQ(SharedMode(file), f.shared ? (usual | 0660) : usual);
        EXPECT_EQ(SharedGroup(file), f.shared ? kSharedTeam : kMemberA);
      }
    }
  }
}

// Whether a member may replace a file is judged as the rewrite does it: by
// the folder, not by whether the file may be written in place. The file
// keeps its mode and group. A sticky folder keeps a file for its owner, and
// a file without its owner-write bit is read-only for everyone.
TEST_F(SharedFiles, AMemberReplacesAnotherMembersFileAsTheFolderAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  struct Case {
    const char* what;
    mode_t folder, file;
    os::ReplaceResult result;
  };
  const Case cases[] = {
      {"the other's file, for its owner alone", 02775, 0644, os::ReplaceResult::kOk},
      {"in a sticky folder", 03775, 0644, os::ReplaceResult::kRenameFailed},
      {"read-only for everyone", 02775, 0444, os::ReplaceResult::kRenameFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ + "/lib";
    fs::remove_all(folder);
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, kSharedTeam), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    const std::string file = folder + "/top.1";
    ASSERT_EQ(AsMember(kMemberA, true, 022, [&] { return os::WriteFile(file, "A's") ? 0 : 1; }), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    const int code = AsMember(kMemberB, true, 022, [&] {
      if (os::CanWrite(file)) return 10;  // not in place
      if (os::CanReplace(file) != (c.result == os::ReplaceResult::kOk)) return 11;
      os::FileReplacement replacement;
      const os::ReplaceResult begun = replacement.Begin(file);
      if (begun != c.result) return 12;
      if (begun != os::ReplaceResult::kOk) return replacement.Error() == EACCES ? 0 : 13;
      std::fputs("B's", replacement.Stream());
      return replacement.Commit() == os::ReplaceResult::kOk ? 0 : 14;
    });
    EXPECT_EQ(code, 0);
    const bool replaced = c.result == os::ReplaceResult::kOk;
    EXPECT_EQ(SharedText(file), replaced ? "B's" : "A's");
    EXPECT_EQ(SharedMode(file), c.file);
    EXPECT_EQ(SharedGroup(file), kSharedTeam);
  }
}

// A rewrite puts a new file in the place of one name: another hard link to
// the old file keeps the old contents (a rename cannot change a file that
// several names share; the README says so).
TEST_F(SharedFiles, AHardLinkKeepsTheOldContentsAfterARewrite) {
  const std::string target = dir_ + "/top.1", other = dir_ + "/copy.1";
  std::ofstream(target) << "old";
  ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
  ASSERT_EQ(os::ReplaceFile(target, std::string_view("new")), os::ReplaceResult::kOk);
  EXPECT_EQ(SharedText(target), "new");
  EXPECT_EQ(SharedText(other), "old");
  EXPECT_EQ(fs::hard_link_count(target), 1u);
  EXPECT_EQ(fs::hard_link_count(other), 1u);
}

// LINTARA_REWRITE_WAIT_MS takes whole milliseconds up to 600000; anything
// else is said once on the error stream and the default (or the longest
// wait) is used.
TEST_F(SharedFiles, ARewriteWaitTheEnvironmentGetsWrongIsSaidAndReplaced) {
  os::SetRewriteWait(-1);
  struct Case {
    const char* value;
    int64_t used;
    const char* said;  // part of the message, or null for none
  };
  const Case cases[] = {
      {"250", 250, nullptr},
      {"", 5000, nullptr},
      {"abc", 5000, "LINTARA_REWRITE_WAIT_MS=\"abc\" is not a whole number of milliseconds (0 to 600000); 5000 ms is used"},
      {"-5", 5000, "\"-5\" is not a whole number"},
      {"12ms", 5000, "\"12ms\" is not a whole number"},
      {"99999999999999999999", 600000, "is more than the longest wait (0 to 600000); 600000 ms is used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(os::SetEnv("LINTARA_REWRITE_WAIT_MS", c.value));
    testing::internal::CaptureStderr();
    EXPECT_EQ(os::RewriteWaitMillis(), c.used);
    EXPECT_EQ(os::RewriteWaitMillis(), c.used);
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.said == nullptr) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // once
    }
  }
  os::UnsetEnv("LINTARA_REWRITE_WAIT_MS");
}

TEST_F(SharedFiles, ALockFileHeldByAStoppedProcessIsWaitedForWithABound) {
  const std::string lock = dir_ + "/top.1";
  std::ofstream(lock) << "Owner: 680\n";
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    const pid_t holder = StartStoppedHolder([&] { return HoldFlock(lock); });
    ASSERT_GT(holder, 0);
    std::FILE* stream = os::StreamOpen(lock.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(os::LockOpenFile(stream, exclusive));
    EXPECT_EQ(os::ErrorNumber(), EWOULDBLOCK);
    EXPECT_GE(MillisSince(start), 140);
    EXPECT_LT(MillisSince(start), 3000);
    child_process::Kill(holder);  // gone: the lock is had at once
    EXPECT_TRUE(os::LockOpenFile(stream, exclusive));
    os::StreamClose(stream);
    EXPECT_EQ(SharedText(lock), "Owner: 680\n");
  }
}
