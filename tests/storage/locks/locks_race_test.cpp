// Lock files between processes: racers for one lock never hold it together,
// and the lock of a killed holder is found orphaned and taken over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "os/os.h"
#include "storage/locks/locks.h"
#include "storage/storage_fixture.h"

extern char** environ;

namespace {

const std::string kTool = LINTARA_BUILD_DIR "/tools/lockrace/lintara_lockrace";

// Starts the race program with its standard output going to `out`.
pid_t StartRacer(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kTool.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Starts `unshare -p -f --kill-child` with the race program in a pid
// namespace of its own (as sandboxed programs run), its output to `out`;
// killing the returned process kills the program.
pid_t StartNamespacedRacer(const std::vector<std::string>& args, const std::string& out) {
  std::vector<std::string> words = {"unshare", "-p", "-f", "--kill-child", kTool};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "unshare", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool EveryPidDead(int) { return false; }

int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LockRaceTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    dir_ = Temp() + "/race";
    std::filesystem::create_directories(dir_);
    file_path_ = dir_ + "/race.sch";
    Write(file_path_, "sheet\n");
  }
  std::string dir_;
  std::string file_path_;
};

TEST_F(LockRaceTest, ExactlyOneRacerWinsEachRound) {
  constexpr int kRacers = 3;
  constexpr int kRounds = 2000;
  std::vector<pid_t> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.push_back(StartRacer({"race", file_path_, std::to_string(kRounds)},
                           dir_ + "/out." + std::to_string(i)));
    ASSERT_GT(racers.back(), 0);
  }
  for (pid_t pid : racers) EXPECT_EQ(Wait(pid), 0);

  std::map<long, int> winners;  // round -> number of winners
  std::set<int> won_any;
  for (int i = 0; i < kRacers; ++i) {
    std::ifstream in(dir_ + "/out." + std::to_string(i));
    std::string word;
    long round = 0;
    while (in >> word >> round) {
      ++winners[round];
      won_any.insert(i);
    }
  }
  ASSERT_EQ(winners.size(), static_cast<size_t>(kRounds));
  for (const auto& [round, count] : winners) {
    ASSERT_EQ(count, 1) << "round " << round;
    ASSERT_LT(round, kRounds);
  }
  EXPECT_GE(won_any.size(), 2u);  // they really raced
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/lock/race.sch"));
}

// A file not made yet, locked by racers that spell it in several letter
// cases: their lock files are one, watched or kept by times.
TEST_F(LockRaceTest, RacersSpellingOneFileApartNeverHoldItTogether) {
  const std::vector<std::string> spellings{"new.sch", "NEW.sch", "New.Sch", "nEW.SCH"};
  constexpr int kRounds = 300;
  for (const std::string kept : {"watched", "bytimes"}) {
    std::filesystem::remove(dir_ + "/round");
    std::vector<pid_t> racers;
    for (size_t i = 0; i < spellings.size(); ++i) {
      std::vector<std::string> args{"race", dir_ + "/" + spellings[i], std::to_string(kRounds)};
      if (kept == "bytimes") args.push_back(kept);
      racers.push_back(StartRacer(args, dir_ + "/out." + std::to_string(i)));
      ASSERT_GT(racers.back(), 0);
    }
    for (pid_t pid : racers) EXPECT_EQ(Wait(pid), 0) << kept << ": two racers held the lock at once";
    std::map<long, int> winners;
    std::set<size_t> won_any;
    for (size_t i = 0; i < spellings.size(); ++i) {
      std::ifstream in(dir_ + "/out." + std::to_string(i));
      std::string word;
      long round = 0;
      while (in >> word >> round) {
        ++winners[round];
        won_any.insert(i);
      }
    }
    EXPECT_EQ(winners.size(), static_cast<size_t>(kRounds)) << kept;
    for (const auto& [round, count] : winners) ASSERT_EQ(count, 1) << kept << ": round " << round;
    EXPECT_GE(won_any.size(), 2u) << kept;
    for (const std::string& name : spellings) EXPECT_FALSE(std::filesystem::exists(dir_ + "/lock/" + name));
  }
}

// A lock file another spelling of which is held is not taken over, even
// when it is empty as a maker's new file before it is written.
TEST_F(LockRaceTest, ALockFileBesideAHeldSpellingIsNotTakenOver) {
  ASSERT_EQ(ozmiNewUserInfo(master_, 4, "race", "lockrace"), 0);
  libDb_->lockMode = ozmLockModeALL;
  file_->lockTest = ozmLockTestUSERID | ozmLockTestPID;
  const std::string out = dir_ + "/hold.out";
  const pid_t holder = StartRacer({"hold", dir_ + "/new.sch"}, out);
  ASSERT_GT(holder, 0);
  std::string said;
  for (int i = 0; i < 3000 && said.empty(); ++i) {
    std::ifstream(out) >> said;
    if (said.empty()) ::usleep(10000);
  }
  ASSERT_EQ(said, "locked");
  std::ofstream(dir_ + "/lock/NEW.sch").close();
  int st = 0;
  ozmiObject* obj = ozmiNewObj(lib_, file_, "NEW.sch", nullptr, 0, Engine(dir_ + "/NEW.sch").c_str(), -1, &st);
  ASSERT_EQ(ozmiLinkObj(obj), 0);
  EXPECT_EQ(ozmiLockOnOpen(obj), ozmStLOCKED);
  ::kill(holder, SIGKILL);
  Wait(holder);
  ozmiFreeFileId(obj);
}

TEST_F(LockRaceTest, KilledHoldersLockIsTakenOverAsOrphaned) {
  ASSERT_EQ(ozmiNewUserInfo(master_, 4, "race", "lockrace"), 0);
  libDb_->lockMode = ozmLockModeALL;
  file_->lockTest = ozmLockTestUSERID | ozmLockTestPID;
  int st = 0;
  ozmiObject* obj = ozmiNewObj(lib_, file_, "race.sch", nullptr, 0, Engine(file_path_).c_str(), -1,
                               &st);
  ASSERT_EQ(ozmiLinkObj(obj), 0);
  ASSERT_NE(obj->fileId, nullptr);

  const std::string out = dir_ + "/hold.out";
  const pid_t holder = StartRacer({"hold", file_path_}, out);
  ASSERT_GT(holder, 0);
  std::string said;
  for (int i = 0; i < 3000 && said.empty(); ++i) {
    std::ifstream(out) >> said;
    if (said.empty()) ::usleep(10000);
  }
  ASSERT_EQ(said, "locked");

  // Alive, it keeps its lock.
  EXPECT_EQ(ozmiLockOnOpen(obj), ozmStLOCKED);
  ::kill(holder, SIGKILL);
  ASSERT_EQ(Wait(holder), 128 + SIGKILL);

  // Dead, its lock is orphaned and ours now.
  EXPECT_EQ(ozmiReadLockOrphan(ozmiLockFilePath(obj->physPath)), ozmStFAILURE);
  EXPECT_EQ(ozmiCurrentLockRecord()->procId, holder);
  EXPECT_EQ(ozmiCurrentLockRecord()->state, ozmLockStateORPHANED);
  ASSERT_EQ(ozmiLockOnOpen(obj), 0);
  EXPECT_EQ(ozmIsMyLock(obj), 0);
  EXPECT_EQ(ozmiReleaseLock(obj, 0, ozmStateNOTOPEN), 0);
  ozmiFreeFileId(obj);
}

// A holder in a pid namespace of its own keeps its lock while it lives,
// whatever its pid names here (its mark is asked, not its pid), and loses it
// once it died.
TEST_F(LockRaceTest, AHolderInAnotherPidNamespaceIsAliveUntilItDies) {
  ASSERT_EQ(ozmiNewUserInfo(master_, 4, "race", "lockrace"), 0);
  const std::string out = dir_ + "/hold.out";
  const pid_t holder = StartNamespacedRacer({"hold", file_path_}, out);
  if (holder < 0) GTEST_SKIP() << "unshare cannot be run here";
  std::string said;
  for (int i = 0; i < 3000 && said.empty(); ++i) {
    std::ifstream(out) >> said;
    if (said.empty()) {
      int status = 0;
      if (::waitpid(holder, &status, WNOHANG) == holder) GTEST_SKIP() << "no pid namespace can be made here";
      ::usleep(10000);
    }
  }
  ASSERT_EQ(said, "locked");
  const std::string lockPath = ozmiLockFilePath(Engine(file_path_).c_str());
  os::SetProcessHooks(nullptr, EveryPidDead);  // a pid test would call it dead
  EXPECT_EQ(ozmiReadLockOrphan(lockPath.c_str()), ozmStSUCCESS);
  EXPECT_EQ(ozmiCurrentLockRecord()->procId, 1);  // its id in its own namespace
  os::SetProcessHooks(nullptr, nullptr);
  ::kill(holder, SIGKILL);
  Wait(holder);
  for (int i = 0; i < 300 && ozmiReadLockOrphan(lockPath.c_str()) == ozmStSUCCESS; ++i) ::usleep(10000);
  EXPECT_EQ(ozmiReadLockOrphan(lockPath.c_str()), ozmStFAILURE);
  EXPECT_EQ(ozmiCurrentLockRecord()->state, ozmLockStateORPHANED);
}

}  // namespace
