// The folder index answers as a fresh read of the folder would, whatever
// another process changes right before a look-up: watched, kept by its times
// (forced, for want of notification instances, without /proc, on a file
// system of another kind), on a file system whose times move by whole
// ticks, and on FUSE (bindfs), whose folders' times tools set back. A name
// made exclusively is unique without regard to case, however many processes
// make it at once in several spellings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "os/os.h"
#include "os/os_folder_index.h"
#include "os/os_internal.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The spelling the layer resolves `name` in `dir` to when it exists, "" when
// it does not.
std::string Resolved(const std::string& dir, const std::string& name) {
  std::string sys;
  struct stat st {};
  if (!os::ResolvePath(dir + "\\" + name, sys) || ::lstat(sys.c_str(), &st) != 0) return "";
  return sys.substr(sys.find_last_of('/') + 1);
}

// What a fresh read answers: the exact spelling when it is there, else the
// first case variant in byte order, else "".
std::string FreshRead(const std::string& dir, const std::string& name) {
  std::vector<std::string> variants;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return "";
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name == name) {
      ::closedir(d);
      return name;
    }
    if (Lower(e->d_name) == Lower(name)) variants.emplace_back(e->d_name);
  }
  ::closedir(d);
  return variants.empty() ? "" : *std::min_element(variants.begin(), variants.end());
}

// Another process that changes folders when asked, with plain system calls;
// each request is done when its call returns.
class OtherProcess {
 public:
  OtherProcess() {
    if (::pipe(to_) != 0 || ::pipe(from_) != 0) return;
    pid_ = child_process::Start([this] {
      ::close(to_[1]);
      ::close(from_[0]);
      std::string line;
      char c = 0;
      while (::read(to_[0], &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        const std::string a = line.substr(2, line.find('\t') - 2);
        const std::string b = line.find('\t') == std::string::npos ? "" : line.substr(line.find('\t') + 1);
        if (line[0] == 'c') ::close(::open(a.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        if (line[0] == 'u') ::unlink(a.c_str());
        if (line[0] == 'r') ::rename(a.c_str(), b.c_str());
        line.clear();
        if (::write(from_[1], "k", 1) != 1) break;
      }
      return 0;
    });
    ::close(to_[0]);
    ::close(from_[1]);
  }
  ~OtherProcess() {
    ::close(to_[1]);
    ::close(from_[0]);
    if (pid_ > 0) child_process::Wait(pid_);
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  void Make(const std::string& path) { Ask("c " + path); }
  void Remove(const std::string& path) { Ask("u " + path); }
  void Rename(const std::string& from, const std::string& to) { Ask("r " + from + "\t" + to); }

 private:
  void Ask(const std::string& request) {
    const std::string line = request + "\n";
    char done = 0;
    ASSERT_EQ(::write(to_[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_EQ(::read(from_[0], &done, 1), 1);
  }
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// Row by row: another process makes "FooN.sch"; this process then makes or
// removes a file of its own in the folder, looks up "foon.sch" and makes it
// exclusively when missing. The wrong answers of `rounds` rounds.
int WrongAfterOwnChange(const std::string& dir, int rounds) {
  OtherProcess other;
  int wrong = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::string name = "Foo" + std::to_string(i) + ".sch";
    if (!Resolved(dir, Lower(name)).empty()) ++wrong;  // the folder is indexed now
    other.Make(dir + "/" + name);
    const std::string own = dir + "/own" + std::to_string(i / 2);
    if (i % 2 == 0 ? !os::WriteFile(own, "x") : os::DeleteFile(own) != os::FsError::kOk) ++wrong;
    if (Resolved(dir, Lower(name)) != name) ++wrong;
    if (std::FILE* made = os::StreamCreateNew((dir + "\\" + Lower(name)).c_str())) {
      ++wrong;
      std::fclose(made);
    }
  }
  return wrong;
}

// Another process changes the folder right after this process read it (the
// look-up before reads it: the folder changed since). The wrong answers of
// `rounds` rounds; `kept_times`: how many changes left the folder's times as
// they were (the change fell in the tick of the read).
int WrongAfterQuickChange(const std::string& dir, int rounds, int* kept_times) {
  OtherProcess other;
  int wrong = 0;
  *kept_times = 0;
  for (int i = 0; i < rounds; ++i) {
    const std::string name = "Quick" + std::to_string(i);
    struct stat before {}, after {};
    if (!Resolved(dir, Lower(name)).empty()) ++wrong;
    ::stat(dir.c_str(), &before);
    other.Make(dir + "/" + name);
    ::stat(dir.c_str(), &after);
    if (before.st_ctim.tv_sec == after.st_ctim.tv_sec && before.st_ctim.tv_nsec == after.st_ctim.tv_nsec)
      ++*kept_times;
    if (Resolved(dir, Lower(name)) != name) ++wrong;
    if (Resolved(dir, "QUICK" + std::to_string(i) + "X") != "") ++wrong;
  }
  return wrong;
}

// Many random changes by another process and by this one (through the
// layer) between look-ups of names in random letter case, each compared with
// a fresh read. The wrong answers; the first is told on the error stream.
int WrongOfRandomChanges(const std::string& dir, unsigned seed, int steps) {
  static const char* const kBases[] = {"a.sch", "bee.1", "lock", "x"};
  std::mt19937 random(seed);
  const auto spelling = [&] {
    std::string s = kBases[random() % 4];
    for (char& c : s)
      if (random() % 2 != 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  OtherProcess other;
  int wrong = 0;
  for (int step = 0; step < steps; ++step) {
    const std::string a = dir + "/" + spelling(), b = dir + "/" + spelling();
    switch (random() % 7) {
      case 0: other.Make(a); break;
      case 1: other.Remove(a); break;
      case 2: other.Rename(a, b); break;
      case 3: os::WriteFile(a, "x"); break;
      case 4: os::DeleteFile(a); break;
      case 5: os::Rename(a, b); break;
      default:
        if (std::FILE* made = os::StreamCreateNew(a.c_str())) std::fclose(made);
        break;
    }
    for (int probe = 0; probe < 3; ++probe) {
      const std::string name = spelling();
      const std::string got = Resolved(dir, name), truth = FreshRead(dir, name);
      if (got != truth && wrong++ == 0)
        std::fprintf(stderr, "seed %u step %d: %s answered \"%s\", a fresh read \"%s\"\n", seed, step,
                     name.c_str(), got.c_str(), truth.c_str());
    }
  }
  return wrong;
}

// Runs `body` in a child with a mount namespace of its own, where `dir` is a
// fresh file system of `type` (ramfs, tmpfs, ...); its answer, or
// child_process::kCannot when the machine gives none.
int InOwnMount(const std::string& dir, const char* type, const std::function<int()>& body) {
  return child_process::Wait(child_process::Start([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return child_process::kCannot;
    if (::mount(type, dir.c_str(), type, 0, nullptr) != 0) return child_process::kCannot;
    const int answer = body();
    ::umount2(dir.c_str(), MNT_DETACH);
    return answer;
  }));
}

// The answer of `body` in a child that cannot watch folders for want of
// notification instances: its own user namespace, whose budget of them is
// lowered to none (as when other programs hold every one the user has).
// child_process::kCannot when the machine gives no user namespace.
int WithoutNotificationInstances(const std::function<int()>& body) {
  char outer[64] = {};
  if (::readlink("/proc/self/ns/user", outer, sizeof outer - 1) <= 0) return child_process::kCannot;
  return child_process::Wait(child_process::Start([&] {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER) != 0) return child_process::kCannot;
    char inner[64] = {};
    if (::readlink("/proc/self/ns/user", inner, sizeof inner - 1) <= 0 || std::strcmp(inner, outer) == 0)
      return child_process::kCannot;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1\n";
    std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1\n";
    // This user namespace's own budget, never the machine's.
    std::ofstream("/proc/sys/user/max_inotify_instances") << 0;
    const int probe = ::inotify_init1(IN_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
      return child_process::kCannot;
    }
    return body();
  }));
}

// How a child answered: 0 right, kCannot skipped with `why`, else the count.
#define EXPECT_CHILD_RIGHT(answer, why)                          \
  do {                                                           \
    const int got_ = (answer);                                   \
    if (got_ == child_process::kCannot) GTEST_SKIP() << (why);   \
    EXPECT_EQ(got_, 0) << "wrong answers (or the child failed)"; \
  } while (0)

int Capped(int wrong) { return std::min(wrong, 100); }

class IndexExactness : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    os::internal::SetFolderWatching(GetParam());
  }
  void TearDown() override { os::internal::SetFolderWatching(true); }
  // A folder on the disk of the temporary folder and one on a memory file
  // system (when there is one).
  std::vector<std::string> Folders() {
    std::vector<std::string> folders{temp_.Path("disk")};
    if (::access("/dev/shm", W_OK) == 0) folders.push_back(shm_.path());
    for (const std::string& f : folders) std::filesystem::create_directories(f);
    return folders;
  }
  test_support::TempDir temp_;
  struct ShmDir {
    ShmDir() {
      std::string pattern = "/dev/shm/lintara-exactXXXXXX";
      if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ShmDir() {
      std::error_code ec;
      if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string path_;
  } shm_;
};

INSTANTIATE_TEST_SUITE_P(WatchedOrByTimes, IndexExactness, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Watched" : "ByTimes"; });

TEST_P(IndexExactness, AnotherProcessesNameIsFoundAfterAnOwnChange) {
  for (const std::string& dir : Folders()) {
    EXPECT_EQ(WrongAfterOwnChange(dir, 20), 0) << dir;
    EXPECT_EQ(os::internal::FolderKeeping(dir),
              GetParam() ? os::internal::FolderKept::kWatched : os::internal::FolderKept::kByTimes);
  }
}

TEST_P(IndexExactness, AChangeInTheTickOfTheReadIsSeen) {
  for (const std::string& dir : Folders()) {
    int kept = 0;
    EXPECT_EQ(WrongAfterQuickChange(dir, 60, &kept), 0) << dir;
  }
}

TEST_P(IndexExactness, RandomChangesAnswerAsAFreshRead) {
  const unsigned seed = std::random_device{}();
  for (const std::string& dir : Folders()) EXPECT_EQ(WrongOfRandomChanges(dir, seed, 300), 0) << "seed " << seed;
}

// Times that move by whole ticks of the kernel's clock (ramfs): a change in
// the tick of the read keeps them.
TEST_P(IndexExactness, OnCoarseTimesAChangeInTheTickOfTheReadIsSeen) {
  const std::string dir = temp_.Path("ramfs");
  std::filesystem::create_directories(dir);
  const unsigned seed = std::random_device{}();
  int kept = 0;
  int* const kept_at = static_cast<int*>(
      ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(kept_at, MAP_FAILED);
  EXPECT_CHILD_RIGHT(InOwnMount(dir, "ramfs",
                                [&] {
                                  int wrong = WrongAfterQuickChange(dir, 200, kept_at);
                                  wrong += WrongAfterOwnChange(dir, 20);
                                  wrong += WrongOfRandomChanges(dir, seed, 300);
                                  return Capped(wrong);
                                }),
                     "no mount namespace to mount a ramfs in");
  kept = *kept_at;
  ::munmap(kept_at, sizeof(int));
  EXPECT_GT(kept, 0) << "no change fell in the tick of a read: nothing was tried";
}

TEST(IndexExactnessUnwatched, WithoutNotificationInstancesNamesAreKeptByTimes) {
  test_support::TempDir temp;
  os::internal::ResetFolderIndex();
  EXPECT_CHILD_RIGHT(WithoutNotificationInstances([&] {
                       int wrong = WrongAfterOwnChange(temp.path(), 20);
                       if (os::internal::FolderKeeping(temp.path()) != os::internal::FolderKept::kByTimes)
                         return 101;
                       int kept = 0;
                       wrong += WrongAfterQuickChange(temp.path(), 60, &kept);
                       wrong += WrongOfRandomChanges(temp.path(), std::random_device{}(), 200);
                       return Capped(wrong);
                     }),
                     "no user namespace to lower the budget of notification instances in");
}

TEST(IndexExactnessUnwatched, WithoutProcNamesAreKeptByTimes) {
  test_support::TempDir temp;
  os::internal::ResetFolderIndex();
  EXPECT_CHILD_RIGHT(InOwnMount("/proc", "tmpfs",
                                [&] {
                                  int wrong = WrongAfterOwnChange(temp.path(), 10);
                                  if (os::internal::FolderKeeping(temp.path()) !=
                                      os::internal::FolderKept::kByTimes)
                                    return 101;
                                  return Capped(wrong);
                                }),
                     "no mount namespace to hide /proc in");
}

// Only kinds known to be changed by this machine alone are watched.
TEST(IndexExactnessKinds, OnlyLocalFileSystemsAreWatched) {
  for (const uint32_t local : {0xEF53u, 0x58465342u, 0x9123683Eu, 0x01021994u, 0x858458F6u, 0xF2F52010u})
    EXPECT_TRUE(os::internal::KnownKind(local).local) << std::hex << local;
  // NFS, SMB2, CIFS, FUSE, overlay, VirtualBox shared folders, eCryptfs, 9P, Ceph, unknown
  for (const uint32_t other : {0x6969u, 0xFE534D42u, 0xFF534D42u, 0x65735546u, 0x794C7630u, 0x786F4256u,
                               0xF15Fu, 0x01021997u, 0x00C36400u, 0x12345678u}) {
    const os::internal::FsKind kind = os::internal::KnownKind(other);
    EXPECT_FALSE(kind.local) << std::hex << other;
    EXPECT_GE(kind.step_ns, 1000 * 1000 * 1000) << std::hex << other;
  }
  EXPECT_GE(os::internal::KnownKind(0x4D44).step_ns, 2000 * 1000 * 1000);  // FAT: two seconds
}

// When times found by a read vouch for it: older than the read by the file
// system's step, or at once where it stamps changes finely once read; never
// on FUSE, whose folders are read at every look-up.
TEST(IndexExactnessKinds, TimesVouchForAReadOnceOlderThanItByTheStep) {
  constexpr int64_t kMs = 1000 * 1000, kS = 1000 * kMs;
  const timespec fine_stamp{1000, 123456789}, whole_second{1000, 0};
  const int64_t at = 1000 * kS + 123456789;
  const struct {
    uint32_t kind;
    timespec changed;
    int64_t read_at;
    bool fine, vouches;
  } cases[] = {
      {0x858458F6, fine_stamp, at, false, false},            // ramfs: the same tick
      {0x858458F6, fine_stamp, at + 1, false, true},         // a later tick
      {0x01021994, fine_stamp, at, true, true},              // tmpfs seen stamping finely
      {0x01021994, fine_stamp, at, false, false},            // not seen so: as ramfs
      {0xEF53, whole_second, 1000 * kS + 500 * kMs, false, false},  // ext4 keeping whole seconds
      {0xEF53, whole_second, 1001 * kS, false, true},
      {0xEF53, whole_second, 1000 * kS + 500 * kMs, true, true},
      {0x4D44, whole_second, 1001 * kS + 900 * kMs, false, false},  // FAT: two seconds
      {0x4D44, whole_second, 1002 * kS, false, true},
      {0x6969, fine_stamp, at + 1500 * kMs, true, false},    // NFS: a second, and one for the clocks
      {0x6969, fine_stamp, at + 2 * kS, false, true},
      {0x6969, whole_second, 1001 * kS + 999 * kMs, false, false},
      // FUSE (sshfs): its change time is the modification time, which tools
      // set back: never, however old.
      {0x65735546, fine_stamp, at + 3600 * kS, false, false},
      {0x65735546, whole_second, 5000 * kS, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::internal::TimesVouch(c.kind, c.changed, c.read_at, c.fine), c.vouches)
        << std::hex << c.kind << std::dec << " " << c.changed.tv_sec << "." << c.changed.tv_nsec << " read at "
        << c.read_at;
}

// An overlay (whose layers may lie on another machine's disk) is kept by its
// times; another process's change there is seen.
TEST(IndexExactnessKinds, AnOverlayIsKeptByItsTimes) {
  test_support::TempDir temp;
  const std::string top = temp.Path("top");
  std::filesystem::create_directories(top);
  os::internal::ResetFolderIndex();
  EXPECT_CHILD_RIGHT(InOwnMount(top, "tmpfs",
                                [&] {
                                  for (const char* d : {"/lower", "/upper", "/work", "/merged"})
                                    ::mkdir((top + d).c_str(), 0755);
                                  const std::string options =
                                      "lowerdir=" + top + "/lower,upperdir=" + top + "/upper,workdir=" + top + "/work";
                                  if (::mount("overlay", (top + "/merged").c_str(), "overlay", 0, options.c_str()) != 0)
                                    return child_process::kCannot;
                                  const std::string dir = top + "/merged";
                                  int wrong = WrongAfterOwnChange(dir, 10);
                                  if (os::internal::FolderKeeping(dir) != os::internal::FolderKept::kByTimes)
                                    return 101;
                                  Resolved(top + "/upper", "none");
                                  if (os::internal::FolderKeeping(top + "/upper") != os::internal::FolderKept::kWatched)
                                    return 102;
                                  return Capped(wrong);
                                }),
                     "no mount namespace or overlay to mount");
}

constexpr long kFuseKind = 0x65735546;

// Whether a program of that name is on the search path.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// `source` mounted on `mount` by bindfs, a FUSE file system that gives a
// folder's change time as its modification time (as sshfs does), for as long
// as the object lives. bindfs runs in the foreground as a child the kernel
// ends with this process; the destructor unmounts and waits for it.
class BindfsMount {
 public:
  BindfsMount(const std::string& source, const std::string& mount) : mount_(mount) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::execlp("bindfs", "bindfs", "-f", "--ctime-from-mtime", source.c_str(), mount.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int wait = 0; pid_ > 0 && wait < 500; ++wait) {  // at most five seconds
      struct statfs fs {};
      if (::statfs(mount_.c_str(), &fs) == 0 && fs.f_type == kFuseKind) {
        mounted_ = true;
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;  // it gave up
      ::usleep(10 * 1000);
    }
  }
  ~BindfsMount() {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
    if (pid_ <= 0) return;
    int status = 0;
    for (int wait = 0; wait < 200; ++wait) {  // bindfs ends once unmounted
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      if (wait == 100) ::kill(pid_, SIGTERM);
      ::usleep(10 * 1000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  BindfsMount(const BindfsMount&) = delete;
  BindfsMount& operator=(const BindfsMount&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string mount_;
  pid_t pid_ = -1;
  bool mounted_ = false;
};

// A folder on FUSE looked up without case, then changed by another process
// and its times set back to those the index read (as rsync -a, tar x, cp -a
// and touch -d do): each change is seen, and a file made exclusively in
// another spelling of a new name is refused.
TEST(IndexExactnessKinds, AFolderOnFuseIsReadAgainThoughItsTimesAreSetBack) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: FUSE is not available here";
  if (!OnPath("bindfs")) GTEST_SKIP() << "bindfs is not installed (scripts/deps.sh installs it)";
  test_support::TempDir temp;
  const std::string source = temp.Path("source"), mount = temp.Path("mount"), dir = mount + "/sch";
  std::filesystem::create_directories(source + "/sch");
  std::filesystem::create_directories(mount);
  temp.Write("source/sch/Top.1");
  EXPECT_CHILD_RIGHT(
      child_process::Wait(child_process::Start([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
          return child_process::kCannot;
        const BindfsMount fuse(source, mount);
        if (!fuse.mounted()) return child_process::kCannot;
        os::internal::ResetFolderIndex();
        // Times an hour old, which a read long after them would trust.
        const timespec back[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        if (::utimensat(AT_FDCWD, dir.c_str(), back, 0) != 0) return 102;
        int wrong = Resolved(dir, "TOP.1") == "Top.1" ? 0 : 1;
        OtherProcess other;
        for (int i = 0; i < 6; ++i) {
          const std::string name = "New" + std::to_string(i) + ".1";
          if (!Resolved(dir, Lower(name)).empty()) ++wrong;  // read now: missing
          other.Make(dir + "/" + name);
          if (::utimensat(AT_FDCWD, dir.c_str(), back, 0) != 0) return 102;
          if (Resolved(dir, Lower(name)) != name) ++wrong;
          if (std::FILE* made = os::StreamCreateNew((dir + "\\" + Lower(name)).c_str())) {
            ++wrong;
            std::fclose(made);
          }
          if (FreshRead(dir, Lower(name)) != name) ++wrong;  // no second spelling beside it
        }
        other.Remove(dir + "/Top.1");
        if (::utimensat(AT_FDCWD, dir.c_str(), back, 0) != 0) return 102;
        if (!Resolved(dir, "TOP.1").empty()) ++wrong;
        return Capped(wrong);
      })),
      "no mount namespace, or bindfs could not mount a FUSE folder here");
}

// Makers of one name in several spellings at once: at most one holds it.
// Each tries `tries` times, and on until it has held the name twice (for at
// most 20 s): on a loaded machine a holder put to sleep lets the others use
// up their tries against it.
void RaceForOneName(const std::string& dir, int makers, int tries) {
  struct Shared {
    std::atomic<int> holders, most, won;
  };
  auto* shared = static_cast<Shared*>(
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  new (shared) Shared{{0}, {0}, {0}};
  std::vector<pid_t> children;
  for (int m = 0; m < makers; ++m) {
    children.push_back(child_process::Start([&, m] {
      std::mt19937 random(static_cast<unsigned>(m) * 7919u + 1u);
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int t = 0, held = 0; t < tries || (held < 2 && std::chrono::steady_clock::now() < until); ++t) {
        std::string name = "race.lck";
        for (char& c : name)
          if (random() % 2 != 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::FILE* made = os::StreamCreateNew((dir + "/" + name).c_str());
        if (made == nullptr) {
          ::sched_yield();
          continue;
        }
        const int now = ++shared->holders;
        for (int most = shared->most; now > most && !shared->most.compare_exchange_weak(most, now);) {
        }
        ++shared->won;
        ++held;
        ::usleep(static_cast<useconds_t>(random() % 200));
        --shared->holders;
        std::fclose(made);
        os::DeleteFile(dir + "/" + name);
      }
      return 0;
    }));
  }
  for (const pid_t child : children) EXPECT_EQ(child_process::Wait(child), 0);
  EXPECT_EQ(shared->most.load(), 1) << "two makers held the name at once";
  EXPECT_GT(shared->won.load(), makers) << "they hardly ever won: nothing was tried";
  // Each removed what it held by the name it asked for: nothing is left to
  // keep every later maker out.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
  ::munmap(shared, sizeof(Shared));
}

TEST_P(IndexExactness, ANameMadeExclusivelyIsHeldOnceInAnySpelling) {
  for (const std::string& dir : Folders()) RaceForOneName(dir, 12, 150);
}

// The protocol of one maker: an earlier spelling wins at once, a later one
// that stays wins after a moment (or once its maker lets it go), a file
// another process wrote into stays.
TEST(IndexExactnessSpellings, AMakerYieldsToAnotherSpellingOfItsName) {
  test_support::TempDir temp;
  const std::string dir = temp.path();
  const auto make = [&](const std::string& name) {
    return ::open((dir + "/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  };
  os::SetClock(nullptr, nullptr, [](int64_t) {});  // its waits take no time here
  std::ofstream(dir + "/lock") << "";
  int fd = make("LOCK");  // before "lock" in byte order: waits for it, which stays
  os::NoteChanged(dir + "/LOCK");
  EXPECT_FALSE(os::internal::KeepAlone(dir + "/LOCK", fd));
  EXPECT_EQ(errno, EEXIST);
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(dir + "/LOCK"));
  std::filesystem::rename(dir + "/lock", dir + "/LOCK");
  fd = make("Lock");  // after "LOCK": yields at once
  EXPECT_FALSE(os::internal::KeepAlone(dir + "/Lock", fd));
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(dir + "/Lock"));
  fd = make("lOck");  // taken over (written into) before it yields: left to its taker
  ASSERT_EQ(::write(fd, "x", 1), 1);
  EXPECT_FALSE(os::internal::KeepAlone(dir + "/lOck", fd));
  ::close(fd);
  EXPECT_TRUE(std::filesystem::exists(dir + "/lOck"));
  std::filesystem::remove(dir + "/LOCK");
  std::filesystem::remove(dir + "/lOck");
  fd = make("Lock");  // alone
  EXPECT_TRUE(os::internal::KeepAlone(dir + "/Lock", fd));
  ::close(fd);
  os::SetClock(nullptr, nullptr, nullptr);
  // A later spelling's maker asleep while it holds its lock is waited for,
  // however long; one that wrote into its file keeps it at once.
  const int later = make("mark");
  ASSERT_EQ(::flock(later, LOCK_EX), 0);
  std::thread yielder([&] {
    ::usleep(100 * 1000);  // five times the wait for an unlocked spelling
    ::unlink((dir + "/mark").c_str());
    ::close(later);
  });
  fd = make("MARK");
  EXPECT_TRUE(os::internal::KeepAlone(dir + "/MARK", fd));
  yielder.join();
  ::close(fd);
  std::filesystem::remove(dir + "/MARK");
  std::ofstream(dir + "/mark") << "written";
  static int naps;
  naps = 0;
  os::SetClock(nullptr, nullptr, [](int64_t) { ++naps; });
  fd = make("MARK");
  EXPECT_FALSE(os::internal::KeepAlone(dir + "/MARK", fd));
  EXPECT_EQ(naps, 0) << "waited for a file that is kept";
  os::SetClock(nullptr, nullptr, nullptr);
  ::close(fd);
  std::filesystem::remove(dir + "/mark");
  // Through the layer: descriptors and unique files alike.
  os::DescriptorFlags flags{};
  flags.write = flags.create = flags.exclusive = true;
  EXPECT_EQ(os::DescriptorOpen((dir + "\\LOCK").c_str(), flags), -1);
  EXPECT_EQ(os::ErrorNumber(), EEXIST);
  std::string unique = dir + "\\Unique.XXXXXX";
  EXPECT_TRUE(os::CreateUniqueFile(unique));
}

}  // namespace
