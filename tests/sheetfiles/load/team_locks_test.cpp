// Sheets shared by several processes and users: a lock's holder is known
// alive by its liveness mark (in another pid namespace, or after its pid went
// to another process), a lock whose holder cannot be asked is kept and
// named, the owner of an older lock file is told apart by the file's owner,
// crash-left locks cost no wait, and a refused save changes nothing (its
// backup included) and shuts nobody out of a sticky folder.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "os/os.h"
#include "runtime/kzmsg.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/project_fixture.h"
#include "storage/core/identity.h"
#include "storage/library/fileid.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

const char kTeamSheet[] = "V 53\nF Case\nY 0\nD 0 0 1100 850\nZ 1\ni 1\nT 20 20 10 0 5 HELLO\nE\n";
constexpr gid_t kTeamGroup = 4243;
constexpr uid_t kAlice = 65534, kBob = 65533;

int64_t g_teamSlept = 0;
void CountSleep(int64_t ms) { g_teamSlept += ms; }

// Runs `body` in a child as the user (in the team group) under the umask;
// child_process::kCannot when this process cannot become him.
int AsTeamMember(uid_t user, mode_t mask, const std::function<int()>& body) {
  return child_process::Wait(child_process::Start([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kTeamGroup, kTeamGroup, kTeamGroup) != 0 ||
        ::setresuid(user, user, user) != 0)
      return child_process::kCannot;
    ::umask(mask);
    return body();
  }));
}

// A holder started in a pid namespace of its own (the grandchild of a child
// that made the namespace, as sandboxed programs run): its pid as this
// process sees it once `take` holds what it takes, -1 when it could not, or
// 0 when no pid namespace can be made here. Kill it with KillNamespaced.
struct Namespaced {
  pid_t middle = -1;
  pid_t holder = 0;
};
Namespaced StartNamespacedHolder(const std::function<bool()>& take) {
  int pids[2], held[2];
  if (::pipe(pids) != 0) return {};
  if (::pipe(held) != 0) return {};
  std::fflush(nullptr);
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(pids[0]);
    ::close(held[0]);
    pid_t inner = 0;
    if (::unshare(CLONE_NEWPID) == 0) inner = ::fork();
    if (inner == 0 && ::getpid() == 1) {  // the new namespace's first process
      const char answer = take() ? 'y' : 'n';
      [[maybe_unused]] const ssize_t said = ::write(held[1], &answer, 1);
      for (;;) ::pause();
    }
    [[maybe_unused]] const ssize_t said = ::write(pids[1], &inner, sizeof inner);
    if (inner > 0) ::waitpid(inner, nullptr, 0);
    ::_exit(0);
  }
  ::close(pids[1]);
  ::close(held[1]);
  Namespaced started{middle, 0};
  if (::read(pids[0], &started.holder, sizeof started.holder) != sizeof started.holder) started.holder = -1;
  char answer = 'n';
  if (started.holder > 0 && (::read(held[0], &answer, 1) != 1 || answer != 'y')) {
    ::kill(started.holder, SIGKILL);
    started.holder = -1;
  }
  ::close(pids[0]);
  ::close(held[0]);
  return started;
}
void KillNamespaced(Namespaced& n) {
  if (n.holder > 0) ::kill(n.holder, SIGKILL);
  if (n.middle > 0) child_process::Wait(n.middle);
  n = Namespaced{};
}

// A child that holds what `take` took until it is killed (at the latest when
// the test ends, also after a failed assertion).
class HeldBy {
 public:
  explicit HeldBy(const std::function<bool()>& take) : pid_(child_process::StartHolder(take)) {}
  ~HeldBy() { Kill(); }
  HeldBy(const HeldBy&) = delete;
  HeldBy& operator=(const HeldBy&) = delete;
  pid_t pid() const { return pid_; }
  void Kill() {
    if (pid_ > 0) child_process::Kill(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// The same for a holder in a pid namespace of its own.
struct NamespacedAtEnd {
  Namespaced& n;
  ~NamespacedAtEnd() { KillNamespaced(n); }
};

// Two pipes between the test and a child it started: each says one
// character at a time and waits for the other's.
struct Talk {
  int up[2] = {-1, -1}, down[2] = {-1, -1};
  Talk() {
    if (::pipe(up) != 0 || ::pipe(down) != 0) up[0] = -1;
  }
  ~Talk() {
    for (int fd : {up[0], up[1], down[0], down[1]})
      if (fd >= 0) ::close(fd);
  }
  bool ChildSays(char c) const { return ::write(up[1], &c, 1) == 1; }
  char ChildHears() const {
    char c = 0;
    return ::read(down[0], &c, 1) == 1 ? c : '\0';
  }
  bool TestSays(char c) const { return ::write(down[1], &c, 1) == 1; }
  char TestHears() const {
    char c = 0;
    return ::read(up[0], &c, 1) == 1 ? c : '\0';
  }
};

// Write services that stop a save once it has checked its lock and its right
// to replace, before its backup: the child says 'w' and goes on when told.
class PausingSave : public Qrl::SheetFiles::IWriteServices {
 public:
  explicit PausingSave(const Talk& talk) : talk_(talk) {}
  bool Backup(block* b, const std::string& path) override {
    talk_.ChildSays('w');
    talk_.ChildHears();
    return IWriteServices::Backup(b, path);
  }

 private:
  const Talk& talk_;
};

class TeamLocks : public load_test::Project {
 protected:
  void SetUp() override {
    Project::SetUp();
    g_teamSlept = 0;
    os::SetClock(nullptr, nullptr, CountSleep);  // the retries of locked opens are counted, not waited
    q_quiet = 1;
    get_msg_file();  // open before any child becomes a user who may not read the build
  }
  void TearDown() override {
    os::SetClock(nullptr, nullptr, nullptr);
    ::unsetenv("USERID");
    Project::TearDown();
  }

  // Loads PRIM:<name>.1 for good; its flags (read-only 2, locked by another
  // 4), or -1 when it did not load. The console text into *out.
  int LoadFlags(const std::string& name, std::string* out = nullptr) {
    int status = 0;
    q_quiet = 0;
    testing::internal::CaptureStdout();
    block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", name.c_str(), 1, Q_LOAD_EXISTING, &status);
    const std::string text = testing::internal::GetCapturedStdout();
    q_quiet = 1;
    if (out != nullptr) *out = text;
    if (b == nullptr) return -1;
    const int flags = static_cast<int>(b->GetFlags() & 0x3f);
    q_free_block(b);  // the loader's reference and its list's
    return flags;
  }

  // Opens PRIM:<name>.1 for writing, as an editor that loaded it does.
  static bool Hold(const std::string& name) {
    int st = 0;
    return qjpFileOpen(KIND_SCHEMATIC, "PRIM", name.c_str(), 1, ozmModeREAD_WRITE, &st) != nullptr;
  }

  // Lets every user reach the project's folders.
  void OpenToEveryone() {
    ::chmod(temp_.c_str(), 0755);
    for (const auto& e : fs::recursive_directory_iterator(temp_))
      if (e.is_directory()) ::chmod(e.path().c_str(), 0777);
  }

  static std::string ReadText(const std::string& path) { return sheet_test::Slurp(path); }
  // Replaces the value after `key` (a whole line's key, "\nProcId: ") in the
  // lock file text; false when the key is not there.
  static bool SetLine(std::string& text, const std::string& key, const std::string& value) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return false;
    text.replace(at + key.size(), text.find('\n', at + 1) - at - key.size(), value);
    return true;
  }
  // The liveness mark a lock file's text names ("" for none).
  static std::string MarkNamed(const std::string& text) {
    const size_t at = text.find("\nAlive: ");
    return at == std::string::npos ? std::string() : text.substr(at + 8, text.find('\n', at + 8) - at - 8);
  }
  static void DropLine(std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
  }
};

// ---- Holders known alive or dead by their liveness mark ----

TEST_F(TeamLocks, AHolderInAnotherPidNamespaceKeepsItsLockEachWay) {
  Write(P("prim/sch/top.1"), kTeamSheet);
  // The holder in a namespace of its own, the loader here.
  Namespaced held = StartNamespacedHolder([] { return Hold("top"); });
  const NamespacedAtEnd heldEnds{held};
  if (held.holder == 0) {
    KillNamespaced(held);
    GTEST_SKIP() << "no pid namespace can be made here";
  }
  ASSERT_GT(held.holder, 0);
  std::string out;
  EXPECT_EQ(LoadFlags("top", &out), Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER) << out;
  EXPECT_NE(out.find("(process 1 on host "), std::string::npos) << out;  // its id in its own namespace
  EXPECT_TRUE(fs::exists(P("prim/sch/lock/top.1")));
  KillNamespaced(held);
  EXPECT_EQ(LoadFlags("top"), 0);  // dead, its lock comes back to its user

  // The holder here, the loader in a namespace of its own, where no process
  // has the holder's id.
  HeldBy holder([] { return Hold("top"); });
  ASSERT_GT(holder.pid(), 0);
  int seen[2];
  ASSERT_EQ(::pipe(seen), 0);
  Namespaced loader = StartNamespacedHolder([&] {
    const int flags = LoadFlags("top");
    [[maybe_unused]] const ssize_t said = ::write(seen[1], &flags, sizeof flags);
    return true;
  });
  const NamespacedAtEnd loaderEnds{loader};
  int flags = -2;
  ASSERT_EQ(::read(seen[0], &flags, sizeof flags), static_cast<ssize_t>(sizeof flags));
  KillNamespaced(loader);
  ::close(seen[0]);
  ::close(seen[1]);
  EXPECT_EQ(flags, Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
  holder.Kill();
  EXPECT_EQ(LoadFlags("top"), 0);
}

// A dead holder's lock is taken over whatever process has its pid now; a lock
// of an older writer (no liveness mark) is judged by the pid, as that writer
// judges it.
TEST_F(TeamLocks, AReusedPidKeepsNoDeadHoldersLockButAnOlderLockItNames) {
  Write(P("prim/sch/top.1"), kTeamSheet);
  HeldBy holder([] { return Hold("top"); });
  ASSERT_GT(holder.pid(), 0);
  holder.Kill();
  HeldBy other([] { return true; });  // lives, with another pid
  ASSERT_GT(other.pid(), 0);
  std::string lock = ReadText(P("prim/sch/lock/top.1"));
  ASSERT_NE(lock.find("\nAlive: .alive."), std::string::npos) << lock;
  ASSERT_TRUE(SetLine(lock, "\nProcId: ", std::to_string(other.pid())));
  Write(P("prim/sch/lock/top.1"), lock);
  EXPECT_EQ(LoadFlags("top"), 0);  // its mark is free: the holder is dead
  EXPECT_FALSE(fs::exists(P("prim/sch/lock/top.1")));

  DropLine(lock, "\nAlive: ");  // as an older build writes it
  Write(P("prim/sch/lock/top.1"), lock);
  EXPECT_EQ(LoadFlags("top"), Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
  other.Kill();
  EXPECT_EQ(LoadFlags("top"), 0);
}

// A user or a cleaner removes the marks of the lock folder while a holder
// edits: its lock is kept (whether it lives cannot be told, and its holder
// is named with the way to free it), and before its next write the holder
// makes a new mark and names it in its lock file.
TEST_F(TeamLocks, AMarkRemovedUnderALiveHolderKeepsItsLockAndIsMadeAnewBeforeItsNextWrite) {
  Write(P("prim/sch/top.1"), kTeamSheet);
  Talk talk;
  const pid_t editor = child_process::Start([&] {
    int status = 0;
    block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
    if (b == nullptr || qjBlockReopen(b, 3) != 1) return 1;  // editing starts: the lock is taken
    PausingSave pausing(talk);
    Qrl::SheetFiles::SetWriteServices(&pausing);
    talk.ChildSays('h');
    if (talk.ChildHears() != 's') return 2;
    testing::internal::CaptureStdout();
    const int saved = q_write_data(b);
    testing::internal::GetCapturedStdout();
    talk.ChildSays(saved == 1 ? 'y' : 'n');
    for (;;) ::pause();
  });
  ASSERT_EQ(talk.TestHears(), 'h');
  const std::string before = MarkNamed(ReadText(P("prim/sch/lock/top.1")));
  ASSERT_FALSE(before.empty());
  for (const auto& e : fs::directory_iterator(P("prim/sch/lock")))
    if (e.path().filename().string().rfind(".alive", 0) == 0) fs::remove(e.path());
  std::string out;
  EXPECT_EQ(LoadFlags("top", &out), Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
  EXPECT_NE(out.find("its liveness mark " + before + " was removed; once it has ended, remove " +
                     os::ShownPath(E("prim/sch/lock/top.1"))),
            std::string::npos)
      << out;

  ASSERT_TRUE(talk.TestSays('s'));
  ASSERT_EQ(talk.TestHears(), 'w');  // writing, under its lock
  const std::string now = MarkNamed(ReadText(P("prim/sch/lock/top.1")));
  EXPECT_NE(now, before);
  int error = 0;
  EXPECT_EQ(os::HolderLiveness(E("prim/sch/lock"), now, &error), os::Liveness::kAlive) << now << " " << error;
  EXPECT_EQ(LoadFlags("top", &out), Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
  EXPECT_EQ(out.find("cannot be asked"), std::string::npos) << out;
  ASSERT_TRUE(talk.TestSays('c'));
  EXPECT_EQ(talk.TestHears(), 'y');
  child_process::Kill(editor);
  EXPECT_NE(ReadText(P("prim/sch/top.1")), kTeamSheet);
}

TEST_F(TeamLocks, ALockWhoseHolderCannotBeAskedIsKeptAndNamedWithTheWayToFreeIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  Write(P("prim/sch/top.1"), kTeamSheet);
  OpenToEveryone();
  ::chmod(P("prim/sch/top.1").c_str(), 0666);
  HeldBy holder([] { return Hold("top"); });
  ASSERT_GT(holder.pid(), 0);
  const std::string lock = ReadText(P("prim/sch/lock/top.1"));
  const size_t at = lock.find("\nAlive: ");
  ASSERT_NE(at, std::string::npos);
  const std::string mark = lock.substr(at + 8, lock.find('\n', at + 8) - at - 8);
  ::chmod(P("prim/sch/lock/top.1").c_str(), 0644);
  ASSERT_EQ(::chmod(P("prim/sch/lock/" + mark).c_str(), 0), 0);  // no other user may ask it
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  const int code = AsTeamMember(kAlice, 022, [&] {
    ::setenv("USERID", "root", 1);  // the holder's own name: only its liveness decides
    std::string out;
    const int flags = LoadFlags("top", &out);
    [[maybe_unused]] const ssize_t told = ::write(said[1], out.data(), out.size());
    return flags == (Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER) ? 0 : 1;
  });
  ::close(said[1]);
  std::string out(4096, '\0');
  const ssize_t n = ::read(said[0], out.data(), out.size());
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  ::close(said[0]);
  const pid_t holderPid = holder.pid();
  holder.Kill();
  if (code == child_process::kCannot) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("is locked by root (process " + std::to_string(holderPid) + " on host "), std::string::npos) << out;
  EXPECT_NE(out.find("which cannot be asked whether it still runs: Permission denied; once it has ended, remove " +
                     os::ShownPath(E("prim/sch/lock/top.1"))),
            std::string::npos)
      << out;
}

// ---- Whose lock it is ----

// A lock file of an older writer names no owner: its user id text (the sum
// of the login's characters, which other logins share) is this user's only
// when the file is his too; a lock whose text is USERID is his who sets it.
TEST_F(TeamLocks, AnOlderLockIsThisUsersOnlyWhenItsFileIsHis) {
  if (::geteuid() != 0) GTEST_SKIP() << "another file owner needs the superuser";
  Write(P("prim/sch/top.1"), kTeamSheet);
  const pid_t dead = child_process::Start([] { return 0; });
  ASSERT_EQ(child_process::Wait(dead), 0);
  const std::string older = std::string("State: 0\nOwner: ") + ozmUserIdText() +
                            "\nCreated: (1000) Jan 1 1970 0:16:40\nFacId: 4\nFacVer: 5.31\nWQVer: 5.2.0\nProcId: " +
                            std::to_string(dead) + "\nHostId: " + ozmHostText() +
                            "\nClassName: ozmClassSCH_PAGE\nLockTest: USERID\n" + std::string(212, ' ');
  fs::create_directories(P("prim/sch/lock"));
  Write(P("prim/sch/lock/top.1"), older);
  ASSERT_EQ(::chown(P("prim/sch/lock/top.1").c_str(), kBob, kBob), 0);  // another login's
  EXPECT_EQ(LoadFlags("top"), Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
  EXPECT_TRUE(fs::exists(P("prim/sch/lock/top.1")));
  ASSERT_EQ(::chown(P("prim/sch/lock/top.1").c_str(), 0, 0), 0);  // this user's
  EXPECT_EQ(LoadFlags("top"), 0);

  std::string named = older;
  ASSERT_TRUE(SetLine(named, "\nOwner: ", "424242"));
  Write(P("prim/sch/lock/top.1"), named);
  EXPECT_EQ(LoadFlags("top"), Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
  ::setenv("USERID", "424242", 1);
  EXPECT_EQ(LoadFlags("top"), 0);
}

// ---- Crash-left locks ----

TEST_F(TeamLocks, TwentyCrashLeftLocksOfThisUserCostNoWait) {
  constexpr int kSheets = 20;
  for (int i = 1; i <= kSheets; ++i) Write(P("prim/sch/s" + std::to_string(i) + ".1"), kTeamSheet);
  HeldBy crashed([] {
    for (int i = 1; i <= kSheets; ++i)
      if (!Hold("s" + std::to_string(i))) return false;
    return true;
  });
  ASSERT_GT(crashed.pid(), 0);
  crashed.Kill();
  for (int i = 1; i <= kSheets; ++i) EXPECT_EQ(LoadFlags("s" + std::to_string(i)), 0) << i;
  EXPECT_EQ(g_teamSlept, 0);
  // A live holder's lock is still waited for, once, as the open's retry says.
  HeldBy live([] { return Hold("s1"); });
  ASSERT_GT(live.pid(), 0);
  EXPECT_EQ(LoadFlags("s1"), Q_BLOCK_READONLY | Q_BLOCK_LOCKED_BY_OTHER);
  EXPECT_EQ(g_teamSlept, 1000);
}

// ---- Saves ----

// Another user's lock refuses the save before anything changes: the backup
// keeps the version it had, and the message says why with the path.
TEST_F(TeamLocks, ASaveRefusedByALockKeepsTheBackupItHad) {
  Write(P("prim/sch/top.1"), kTeamSheet);
  int status = 0;
  block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
  ASSERT_NE(b, nullptr);
  testing::internal::CaptureStdout();
  ASSERT_EQ(q_write_data(b), 1);  // v2 saved, v1 in the backup
  testing::internal::GetCapturedStdout();
  const std::string v1 = ReadText(P("prim/sch/bac/top.1")), v2 = ReadText(P("prim/sch/top.1"));
  ASSERT_EQ(v1, kTeamSheet);
  ASSERT_NE(v2, v1);
  HeldBy bob([b] {
    ::setenv("USERID", "bob", 1);
    qjpFileClose(b->GetFileObject(), 0);  // bob's own session opens the file anew
    return Hold("top");
  });
  ASSERT_GT(bob.pid(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(q_write_data(b), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const pid_t bobPid = bob.pid();
  bob.Kill();
  EXPECT_EQ(ReadText(P("prim/sch/bac/top.1")), v1);
  EXPECT_EQ(ReadText(P("prim/sch/top.1")), v2);
  EXPECT_NE(out.find("The file could not be written; the old file is kept."), std::string::npos) << out;
  EXPECT_NE(out.find(os::ShownPath(E("prim/sch/top.1")) + " was not saved: it is locked by bob (process " +
                     std::to_string(bobPid) + " on host "),
            std::string::npos)
      << out;
  q_free_block(b);
}

// A save whose final replace is refused (the team folder made sticky
// meanwhile, so that another member's sheet is its owner's alone) keeps the
// sheet and the previous backup as they were, and leaves no temporary file.
TEST_F(TeamLocks, ASaveRefusedAtItsFinalReplaceKeepsThePreviousBackup) {
  if (::geteuid() != 0) GTEST_SKIP() << "team members need the superuser";
  OpenToEveryone();
  for (const char* folder : {"prim/sch", "prim/sch/bac"}) {
    ASSERT_EQ(::chown(P(folder).c_str(), 0, kTeamGroup), 0);
    ASSERT_EQ(::chmod(P(folder).c_str(), 02775), 0);
  }
  const std::string previous = "the previous backup\n";
  Write(P("prim/sch/top.1"), kTeamSheet);
  Write(P("prim/sch/bac/top.1"), previous);
  for (const char* file : {"prim/sch/top.1", "prim/sch/bac/top.1"}) {
    ASSERT_EQ(::chown(P(file).c_str(), kBob, kTeamGroup), 0);
    ASSERT_EQ(::chmod(P(file).c_str(), 0664), 0);
  }
  Talk talk;
  const pid_t alice = child_process::Start([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kTeamGroup, kTeamGroup, kTeamGroup) != 0 ||
        ::setresuid(kAlice, kAlice, kAlice) != 0) {
      talk.ChildSays('x');
      return child_process::kCannot;
    }
    int status = 0;
    block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
    if (b == nullptr || b->isReadOnly()) return 1;
    PausingSave pausing(talk);
    Qrl::SheetFiles::SetWriteServices(&pausing);
    testing::internal::CaptureStdout();
    const int saved = q_write_data(b);
    const std::string out = testing::internal::GetCapturedStdout();
    if (saved != 0) return 2;
    // Refused by the system at the replace (EPERM or EACCES, as the kernel
    // says for a sticky folder).
    const bool said = out.find("top.1 was not saved: Operation not permitted.") != std::string::npos ||
                      out.find("top.1 was not saved: Permission denied.") != std::string::npos;
    return said ? 0 : 3;
  });
  const char heard = talk.TestHears();
  if (heard == 'x') {
    child_process::Wait(alice);
    GTEST_SKIP() << "cannot become another user here";
  }
  ASSERT_EQ(heard, 'w');  // checked, and about to back up
  ASSERT_EQ(::chmod(P("prim/sch").c_str(), 03775), 0);
  ASSERT_TRUE(talk.TestSays('c'));
  EXPECT_EQ(child_process::Wait(alice), 0);
  EXPECT_EQ(ReadText(P("prim/sch/top.1")), kTeamSheet);
  EXPECT_EQ(ReadText(P("prim/sch/bac/top.1")), previous);
  std::vector<std::string> left;
  for (const char* folder : {"prim/sch", "prim/sch/bac"})
    for (const auto& e : fs::directory_iterator(P(folder)))
      if (e.is_regular_file()) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"top.1", "top.1"}));
}

// In a sticky team folder a member may write another's sheet in place but
// not replace it, as every save does: it loads read-only, a save forced on
// it is refused before it makes a backup, and the owner saves as before.
TEST_F(TeamLocks, InAStickyFolderARefusedSaveLeavesNothingInTheOwnersWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "team members need the superuser";
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask == 022 ? "umask 022" : "umask 077");
    fs::remove_all(P("prim/sch"));
    fs::create_directories(P("prim/sch"));
    OpenToEveryone();
    ASSERT_EQ(::chown(P("prim/sch").c_str(), 0, kTeamGroup), 0);
    ASSERT_EQ(::chmod(P("prim/sch").c_str(), 03775), 0);
    Write(P("prim/sch/top.1"), kTeamSheet);
    ASSERT_EQ(::chown(P("prim/sch/top.1").c_str(), kBob, kTeamGroup), 0);
    ASSERT_EQ(::chmod(P("prim/sch/top.1").c_str(), 0664), 0);
    const int alice = AsTeamMember(kAlice, mask, [&] {
      int status = 0;
      block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
      if (b == nullptr) return 1;
      if (!b->isReadOnly()) return 2;  // told the truth: her save would fail
      b->SetFlag(Q_BLOCK_READONLY, false);
      testing::internal::CaptureStdout();
      const int saved = q_write_data(b);
      const std::string out = testing::internal::GetCapturedStdout();
      if (saved != 0) return 3;
      return out.find("was not saved: this user may not replace it (Permission denied)") != std::string::npos ? 0 : 4;
    });
    if (alice == child_process::kCannot) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(alice, 0);
    EXPECT_FALSE(fs::exists(P("prim/sch/bac")));
    EXPECT_EQ(ReadText(P("prim/sch/top.1")), kTeamSheet);
    const int bob = AsTeamMember(kBob, mask, [&] {
      int status = 0;
      block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", "top", 1, Q_LOAD_EXISTING, &status);
      if (b == nullptr || b->isReadOnly()) return 1;
      testing::internal::CaptureStdout();
      const int saved = q_write_data(b);
      testing::internal::GetCapturedStdout();
      return saved == 1 ? 0 : 2;
    });
    EXPECT_EQ(bob, 0);
    struct stat backup {};
    ASSERT_EQ(::stat(P("prim/sch/bac/top.1").c_str(), &backup), 0);
    EXPECT_EQ(backup.st_uid, kBob);
    EXPECT_EQ(ReadText(P("prim/sch/bac/top.1")), kTeamSheet);
  }
}

}  // namespace
