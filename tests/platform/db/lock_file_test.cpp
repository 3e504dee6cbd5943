// The lock file shared as users' machines use it: a full disk is an error,
// a stopped holder costs others the lock time-out, a side file that is not
// the database's own is refused while holders live, a holder killed while
// it makes or grows the table leaves it usable, a team shares the file, a
// reader needs no write access, and locks follow the transaction whatever
// commits failed.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db_fixture.h"
#include "os/os.h"
#include "platform/db/lock_table.h"
#include "support/child_process.h"
#include "support/command_child.h"

using namespace Pellan;
using test_support::CommandChild;

class LockFileTest : public DbTest {
 protected:
  static constexpr int kSkip = child_process::kCannot;

  void TearDown() override {
    os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
    DbTest::TearDown();
  }

  // The block "top" of an open design.
  static Result FindTop(PellanPI& db, const std::string& path, ContainerT<ISnapshot const>& snapshot,
                        ContainerT<IBlock const>& top, DatabaseOptions options = {}) {
    ListT<BlockInfo> found;
    Result r = db.OpenPellan(ProjectData(path, "sharer", false, options));
    if (r) r = db.GetSnapshotByName(snapshot, "main");
    if (r) r = snapshot->FindBlock(found, "top", {});
    if (r && found.size() != 1) r = Result::Failure(eCategoryModel, eCodeNotFound, "no block top");
    if (r) r = snapshot->GetBlock(top, found[0].index);
    return r;
  }

  static LockInfo Named(const char* user) {
    LockInfo info;
    info.user = user;
    info.host = "here";
    info.pid = os::ProcessId();
    return info;
  }

  // A child holding keys in the lock file through a table of its own:
  // 'T' takes key 1, 'G' keys 2 to 3,001 (the table grows), 'D' drops those;
  // '1' done, '0' refused, 'E' failed, 'O' could not open.
  static std::function<char(char)> TableHolder(const std::string& db) {
    auto table = std::make_shared<detail::LockTable>();
    return [=](char command) -> char {
      if (!table->IsOpen() && !table->Open(db + "-locks", db, true, Named("holder"), 0)) return 'O';
      std::vector<uint64_t> keys, refused;
      if (command == 'T') keys.push_back(1);
      for (uint64_t k = 2; command != 'T' && k <= 3001; ++k) keys.push_back(k);
      const Result r = command == 'D' ? table->Drop(keys.data(), keys.size())
                                      : table->Take(keys.data(), keys.size(), 0, refused);
      return !r ? 'E' : refused.empty() ? '1' : '0';
    };
  }

  // Whether a fresh holder of this process is refused key 1 (true), takes it
  // (false, given up again), or cannot open the file (`opened` false).
  static bool KeyOneRefused(const std::string& db, bool& opened, std::string* why = nullptr) {
    detail::LockTable table;
    const Result r = table.Open(db + "-locks", db, true, Named("checker"), 0);
    opened = r.IsSuccess();
    if (why != nullptr) *why = r.GetDescription();
    if (!opened) return false;
    const uint64_t key = 1;
    std::vector<uint64_t> refused;
    if (!table.Take(&key, 1, 0, refused)) return false;
    if (refused.empty()) table.Drop(&key, 1);
    return !refused.empty();
  }

  // Runs `body` in a child as the user (and group) `id`; kSkip when this
  // process cannot become it.
  static int AsUser(uid_t id, const std::function<int()>& body) {
    return child_process::Wait(child_process::Start([&] {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) return kSkip;
      return body();
    }));
  }
};

// With 64 KB left the lock file cannot be made, with 1 MB it cannot grow for
// 100,000 locks: both are the call's full-disk error, never a signal, and
// what the other holder and the design held stays held.
TEST_F(LockFileTest, AFullDiskIsTheCallsErrorNeverASignal) {
  const std::string small = dir_ + "/small";
  std::filesystem::create_directory(small);
  const std::string db = small + "/design.db";
  const int code = child_process::OnSmallDisk(small, 4 << 20, [&]() -> int {
    path_ = db;
    MakeDesign();
    std::filesystem::remove(db + "-locks");
    child_process::FillBut(small, 64 << 10);
    PellanPI first;
    const Result refused = first.OpenPellan(ProjectData(db, "full", false));
    if (refused || refused.GetErrorCode() != eCodeDiskFull) {
      std::fprintf(stderr, "64 KB left: %s\n", refused.GetDescription().c_str());
      return 1;
    }
    std::filesystem::remove(small + "/filler");
    {
      PellanPI made;  // the lock file made while there is room
      if (!made.OpenPellan(ProjectData(db, "room", false))) return 2;
    }
    CommandChild other(TableHolder(db));
    if (other.Ask('T') != '1') return 3;
    child_process::FillBut(small, 1 << 20);
    PellanPI db1;
    ContainerT<ISnapshot const> snapshot;
    ContainerT<IBlock const> top;
    MutableContainerT<IBlock> block;
    if (!FindTop(db1, db, snapshot, top) || !LockerT<IBlock>::Lock(top, block)) return 4;
    IMultiLocker multi;
    if (!snapshot->GetMultiLocker(multi)) return 5;
    for (uint32_t i = 1; i <= 100000; ++i) multi.AddLock(Index::Make(eObjNet, i, 999999));
    ListT<Index> notTaken;
    const Result full = multi.DoLock(notTaken);
    if (full || full.GetErrorCode() != eCodeDiskFull) {
      std::fprintf(stderr, "1 MB left: %s\n", full.GetDescription().c_str());
      return 6;
    }
    bool opened = false;
    if (!KeyOneRefused(db, opened) || other.Ask('T') != '1') return 7;  // the other holder's lock stays
    bool locked = false;
    LockInfo info;
    if (!top->IsLocked(locked, info) || !locked) return 8;
    return 0;
  });
  if (code == kSkip) GTEST_SKIP() << "no tmpfs of our own here (needs root and mount namespaces)";
  EXPECT_EQ(code, 0) << (code == child_process::kCrashed ? "the child died of a signal" : "");
}

// A holder stopped while it holds the table's own lock (here in the middle
// of a growth) costs every other client the lock time-out, opening the
// design included, with an error naming it; once it runs on, so do they.
TEST_F(LockFileTest, AStoppedHolderCostsOthersTheTimeOutAndIsNamed) {
  MakeDesign();
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "300");
  const std::string db = path_;
  CommandChild stopper([db](char command) -> char {
    detail::LockTable::SetStepHook([](const char* step) {
      if (std::strcmp(step, "reserved") == 0) ::raise(SIGSTOP);
    });
    return TableHolder(db)(command);
  });
  ASSERT_TRUE(stopper.Send('G'));  // stops inside the growth
  int status = 0;
  ASSERT_EQ(::waitpid(stopper.Pid(), &status, WUNTRACED), stopper.Pid());
  ASSERT_TRUE(WIFSTOPPED(status));

  const auto start = std::chrono::steady_clock::now();
  PellanPI db1;
  const Result open = db1.OpenPellan(ProjectData(path_, "waiter", false));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(Fails(open, eCategoryTransaction, eCodeBusy));
  EXPECT_NE(open.GetDescription().find("'holder' on 'here' (process " + std::to_string(stopper.Pid()) + ")"),
            std::string::npos)
      << open.GetDescription();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));

  ::kill(stopper.Pid(), SIGCONT);
  EXPECT_EQ(stopper.Receive(), '1');
  ContainerT<ISnapshot const> snapshot;
  ContainerT<IBlock const> top;
  EXPECT_TRUE(Ok(FindTop(db1, path_, snapshot, top)));
}

// A side file removed, replaced, cut or damaged under a live holder, or one
// the database left behind when it was renamed or linked, is refused to a
// new holder, so that no key has two holders; the live holder itself gets
// a clear error (or goes on, when its file is whole), never a signal. Once
// the holder is gone the file is made anew.
TEST_F(LockFileTest, ASideFileThatIsNotTheDatabasesOwnIsRefusedWhileHoldersLive) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& db)> act;  // the path a new holder opens
    char holderAfter;                                        // the live holder's next take
  };
  auto writeAt = [](const std::string& file, off_t at, const void* bytes, size_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(fd, bytes, size, at), ssize_t(size));
    ::close(fd);
  };
  const std::vector<Case> cases = {
      {"removed", [](const std::string& db) { std::filesystem::remove(db + "-locks"); return db; }, 'E'},
      {"replaced",
       [](const std::string& db) {
         std::filesystem::remove(db + "-locks");
         std::FILE* f = std::fopen((db + "-locks").c_str(), "w");
         std::fputs("garbage", f);
         std::fclose(f);
         return db;
       },
       'E'},
      {"cut to nothing", [](const std::string& db) { ::truncate((db + "-locks").c_str(), 0); return db; }, 'E'},
      {"cut inside the table",
       [](const std::string& db) { ::truncate((db + "-locks").c_str(), 270000); return db; }, 'E'},
      {"header overwritten",
       [&](const std::string& db) {
         const std::string junk(64, '\x5a');
         writeAt(db + "-locks", 0, junk.data(), junk.size());
         return db;
       },
       'E'},
      {"table placed near 2^64",
       [&](const std::string& db) {
         const uint64_t offset = ~uint64_t(0) - 4095;
         writeAt(db + "-locks", 32, &offset, sizeof offset);
         return db;
       },
       'E'},
      {"capacity of 2^32",
       [&](const std::string& db) {
         const uint64_t capacity = uint64_t(1) << 32;
         ::truncate((db + "-locks").c_str(), 266240 + 24 * (int64_t(1) << 32));
         writeAt(db + "-locks", 40, &capacity, sizeof capacity);
         return db;
       },
       'E'},
      {"database renamed",
       [](const std::string& db) {
         std::filesystem::rename(db, db + ".renamed");
         return db + ".renamed";
       },
       '1'},
      {"database linked",
       [](const std::string& db) {
         std::filesystem::create_hard_link(db, db + ".link");
         return db + ".link";
       },
       '1'},
  };
  MakeDesign();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = dir_ + "/" + std::to_string(&c - cases.data()) + ".db";
    std::filesystem::copy_file(path_, db);
    auto holder = std::make_unique<CommandChild>(TableHolder(db));
    ASSERT_EQ(holder->Ask('T'), '1');
    const std::string reached = c.act(db);
    bool opened = true;
    std::string why;
    EXPECT_FALSE(KeyOneRefused(reached, opened, &why));
    EXPECT_FALSE(opened) << "a second holder of key 1 was let in";
    EXPECT_FALSE(why.empty());
    // A new side file (the old one removed, or the database's other name)
    // is not called damaged (nobody holds locks in it), and is not left.
    if (c.name == std::string("removed") || c.name == std::string("database linked")) {
      EXPECT_NE(why.find("is not the one other processes"), std::string::npos) << why;
      EXPECT_FALSE(std::filesystem::exists(reached + "-locks")) << "the refused open left its side file";
    }
    EXPECT_EQ(holder->Ask('T'), c.holderAfter);
    holder.reset();  // gone: the file is made anew for the next holder
    EXPECT_FALSE(KeyOneRefused(reached, opened, &why));
    EXPECT_TRUE(opened) << why;
  }
}

// The table is made and grown in steps; a holder killed after any of them
// leaves a file every other holder uses on: the live holder keeps its key,
// and a new holder can open, take and grow.
TEST_F(LockFileTest, AHolderKilledAtAnyStepOfMakingOrGrowingTheTableLeavesItUsable) {
  MakeDesign();
  struct Kill {
    const char* step;
    char command;  // 'O' makes the table, 'G' grows it after the current one, 'B' below it
  };
  const Kill kills[] = {{"sized", 'O'},     {"reserved", 'O'}, {"written", 'O'},   {"reserved", 'G'},
                        {"copied", 'G'},    {"published", 'G'}, {"reserved", 'B'}, {"copied", 'B'},
                        {"published", 'B'}, {"cut", 'B'}};
  static const char* g_killAt = nullptr;
  for (const Kill& kill : kills) {
    SCOPED_TRACE(std::string(kill.step) + " " + kill.command);
    const std::string db = path_;
    std::filesystem::remove(db + "-locks");
    std::unique_ptr<CommandChild> live;
    if (kill.command != 'O') {
      live = std::make_unique<CommandChild>(TableHolder(db));
      ASSERT_EQ(live->Ask('T'), '1');
    }
    if (kill.command == 'B') {
      // A holder that leaves 5,600 dead entries: the next growth places a
      // small table below the big one and cuts the file.
      CommandChild filler([db](char) -> char {
        detail::LockTable table;
        if (!table.Open(db + "-locks", db, true, Named("filler"), 0)) return 'O';
        std::vector<uint64_t> refused;
        for (const auto& [from, count] : {std::pair{100000, 800}, {200000, 700}, {300000, 1500}, {400000, 2600}}) {
          std::vector<uint64_t> keys;
          for (uint64_t k = 0; k < uint64_t(count); ++k) keys.push_back(from + k);
          if (!table.Take(keys.data(), keys.size(), 0, refused)) return 'E';
        }
        return '1';
      });
      ASSERT_EQ(filler.Ask('F'), '1');
    }
    g_killAt = kill.step;
    const int code = child_process::Wait(child_process::Start([&] {
      detail::LockTable::SetStepHook([](const char* step) {
        if (std::strcmp(step, g_killAt) == 0) ::raise(SIGKILL);
      });
      detail::LockTable table;
      if (!table.Open(db + "-locks", db, true, Named("victim"), 0)) return 1;
      std::vector<uint64_t> keys, refused;
      for (uint64_t k = 10; k < (kill.command == 'B' ? 210u : 1000u); ++k) keys.push_back(k);
      table.Take(keys.data(), keys.size(), 0, refused);
      return 2;
    }));
    EXPECT_EQ(code, child_process::kCrashed) << "never reached the step";
    if (live) {
      EXPECT_EQ(live->Ask('T'), '1');  // its table still answers
    }
    bool opened = false;
    std::string why;
    EXPECT_EQ(KeyOneRefused(db, opened, &why), live != nullptr);
    EXPECT_TRUE(opened) << why;
    CommandChild next(TableHolder(db));
    EXPECT_EQ(next.Ask('G'), '1');
    EXPECT_EQ(next.Ask('T'), live ? '0' : '1');
  }
}

// Two holders opening a design whose side file is not made yet: the one
// that finds no file while the other makes it and marks the database in
// between opens the other's file, and the two share their locks.
CommandChild* g_maker = nullptr;

TEST_F(LockFileTest, AHolderThatMadeTheSideFileMeanwhileIsNoStranger) {
  MakeDesign();
  std::filesystem::remove(path_ + "-locks");
  CommandChild maker(TableHolder(path_));
  g_maker = &maker;
  detail::LockTable::SetStepHook([](const char* step) {
    if (std::strcmp(step, "missing") == 0 && g_maker != nullptr) {
      EXPECT_EQ(std::exchange(g_maker, nullptr)->Ask('T'), '1');  // makes the file, marks, takes key 1
    }
  });
  bool opened = false;
  std::string why;
  const bool refused = KeyOneRefused(path_, opened, &why);
  detail::LockTable::SetStepHook(nullptr);
  EXPECT_EQ(g_maker, nullptr) << "the opener found the side file";
  EXPECT_TRUE(opened) << why;
  EXPECT_TRUE(refused) << "the two holders keep their locks in one file";
}

// A design of mode 666 is shared by two users: the lock file each makes
// takes the database's mode, so the other may lock in it. A user who may
// only read the design, in a folder it may not write, opens and reads it
// and is told why it cannot lock.
TEST_F(LockFileTest, ATeamSharesTheLockFileAndAReaderNeedsNoWriteAccess) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  MakeDesign();
  std::filesystem::remove(path_ + "-locks");
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  const std::string db = path_;
  auto store = [db](const char* name) -> int {
    ::umask(022);
    PellanPI access;
    ContainerT<ISnapshot const> snapshot;
    ContainerT<IBlock const> top;
    MutableContainerT<IBlock> block;
    MutableContainerT<INet> net;
    Result r = FindTop(access, db, snapshot, top);
    if (r) r = LockerT<IBlock>::Lock(top, block);
    if (r) r = block->AddNet(net, name, {eNetTypeSignal});
    if (!r) std::fprintf(stderr, "%s: %s\n", name, r.GetDescription().c_str());
    return r ? 0 : 1;
  };
  int code = AsUser(65534, [&] { return store("first"); });
  if (code == kSkip) GTEST_SKIP() << "cannot become another user here";
  ASSERT_EQ(code, 0);
  struct stat st {};
  ASSERT_EQ(::stat((path_ + "-locks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(AsUser(65533, [&] { return store("second"); }), 0);
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));

  // A reader: the design 644 in a folder 755, with a lock file it may not
  // write and without one.
  ASSERT_EQ(::chown((path_ + "-locks").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((path_ + "-locks").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  for (bool lockFile : {true, false}) {
    SCOPED_TRACE(lockFile ? "with a lock file" : "without");
    if (!lockFile) std::filesystem::remove(path_ + "-locks");
    EXPECT_EQ(AsUser(65534,
                     [&]() -> int {
                       PellanPI reader;
                       ContainerT<ISnapshot const> snapshot;
                       ContainerT<IBlock const> top;
                       Result r = FindTop(reader, db, snapshot, top);
                       if (!r) {
                         std::fprintf(stderr, "reading: %s\n", r.GetDescription().c_str());
                         return 1;
                       }
                       IteratorT<INet const> nets;
                       int count = 0;
                       if (!top->GetIterNets(nets)) return 2;
                       for (; nets.IsValid(); ++nets) ++count;
                       if (count != 2) return 3;
                       bool locked = true;
                       LockInfo info;
                       if (!top->IsLocked(locked, info) || locked) return 4;
                       MutableContainerT<IBlock> block;
                       r = LockerT<IBlock>::Lock(top, block);
                       if (r || r.GetErrorCode() != eCodeReadOnly || r.GetDescription().empty()) return 5;
                       return 0;
                     }),
              0);
  }
  EXPECT_FALSE(std::filesystem::exists(path_ + "-locks"));
}

// Commits that fail while a reader keeps the file busy leave the transaction
// open; its rollback gives up the locks of every object it made, however
// many commits failed before.
TEST_F(LockFileTest, LocksFollowTheTransactionWhateverTheFailedCommits) {
  DatabaseOptions options;
  options.busyTimeoutMillis = 50;
  {
    PellanPI db;
    MutableContainerT<ISnapshot> locked;
    ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "maker", true, options))));
    ASSERT_TRUE(Ok(db.AddSnapshot(locked, "main")));
    MutableContainerT<IBlock> top;
    ASSERT_TRUE(Ok(locked->AddBlock(top, "top", false)));
  }
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  ContainerT<IBlock const> top;
  ASSERT_TRUE(Ok(FindTop(db, path_, snapshot, top, options)));
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(top, block)));
  ASSERT_TRUE(Ok(snapshot->BeginTransaction()));
  MutableContainerT<INet> made;
  ASSERT_TRUE(Ok(block->AddNet(made, "made", {eNetTypeSignal})));
  Index index;
  ASSERT_TRUE(Ok(made->GetIndex(index)));

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_TRUE(Fails(snapshot->CommitTransaction(), eCategoryTransaction, eCodeBusy));
  EXPECT_TRUE(Fails(snapshot->CommitTransaction(), eCategoryTransaction, eCodeBusy));
  ASSERT_TRUE(snapshot->IsTransactionActive());
  ASSERT_TRUE(Ok(snapshot->RollbackTransaction()));
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);

  const std::string db1 = path_;
  const uint64_t key = index.ToUInt64();
  CommandChild other([db1, key](char) -> char {
    detail::LockTable table;
    std::vector<uint64_t> refused;
    if (!table.Open(db1 + "-locks", db1, true, Named("other"), 0) || !table.Take(&key, 1, 0, refused)) return 'E';
    return refused.empty() ? '1' : '0';
  });
  EXPECT_EQ(other.Ask('T'), '1');
}

// A take is all or none however the table had to grow: a holder that died
// holding 11,400 keys leaves the table at its growth threshold, and a take
// of those keys and 100 more grows it (the dead entries left behind) and
// holds every one; a take that one live holder refuses holds none.
TEST_F(LockFileTest, AMultiLockTakesAllOrNoneWhateverTheGrowthLeftBehind) {
  MakeDesign();
  const std::string db = path_;
  {
    CommandChild dead([db](char) -> char {
      detail::LockTable table;
      std::vector<uint64_t> keys, refused;
      if (!table.Open(db + "-locks", db, true, Named("dead"), 0)) return 'O';
      for (uint64_t k = 2; k < 5002; ++k) keys.push_back(k);
      if (!table.Take(keys.data(), keys.size(), 0, refused)) return 'E';  // 16,384 entries
      keys.clear();
      for (uint64_t k = 5002; k < 11402; ++k) keys.push_back(k);
      if (!table.Take(keys.data(), keys.size(), 0, refused)) return 'E';  // just below 70 %
      return '1';
    });
    ASSERT_EQ(dead.Ask('T'), '1');
  }  // killed: its entries stay, dead
  CommandChild live(TableHolder(db));
  detail::LockTable table;
  ASSERT_TRUE(Ok(table.Open(db + "-locks", db, true, Named("taker"), 0)));
  std::vector<uint64_t> keys, refused;
  for (uint64_t k = 2; k < 11502; ++k) keys.push_back(k);
  ASSERT_TRUE(Ok(table.Take(keys.data(), keys.size(), 0, refused)));
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(table.EntryCount(), keys.size());
  EXPECT_EQ(live.Ask('G'), '0');  // keys 2 to 3,001: every one held
  ASSERT_TRUE(Ok(table.Drop(keys.data(), keys.size())));

  ASSERT_EQ(live.Ask('T'), '1');  // key 1
  keys.push_back(1);
  ASSERT_TRUE(Ok(table.Take(keys.data(), keys.size(), 0, refused)));
  EXPECT_EQ(refused, std::vector<uint64_t>{1});
  EXPECT_EQ(table.EntryCount(), 1u);  // the live holder's key alone
  live.Kill();
  CommandChild other(TableHolder(db));
  EXPECT_EQ(other.Ask('G'), '1');
}

// On a file system of 160 KB the lock table cannot get its blocks: the open
// fails with the full disk, and the side file is left with nothing in it,
// so that every later open fails the same way instead of dying of a signal
// on a page without blocks.
TEST_F(LockFileTest, ATableThatCannotGetItsBlocksLeavesNoPageWithoutThem) {
  MakeDesign();
  std::filesystem::remove(path_ + "-locks");
  const std::string small = dir_ + "/small", made = path_;
  std::filesystem::create_directory(small);
  // Room for the design file and 100 KB more: less than the table's blocks.
  const size_t room = (std::filesystem::file_size(made) + (100 << 10) + 4095) / 4096 * 4096;
  const int code = child_process::OnSmallDisk(small, room, [&]() -> int {
    const std::string db = small + "/design.db";
    std::filesystem::copy_file(made, db);
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int opened = child_process::Wait(child_process::Start([&] {
        PellanPI access;
        const Result r = access.OpenPellan(ProjectData(db, "small", false));
        if (r || r.GetErrorCode() != eCodeDiskFull) {
          std::fprintf(stderr, "attempt %d: %s\n", attempt, r.GetDescription().c_str());
          return 1;
        }
        return 0;
      }));
      if (opened != 0) return opened == child_process::kCrashed ? 10 + attempt : 20 + attempt;
      std::error_code ec;
      if (std::filesystem::file_size(db + "-locks", ec) != 0 && !ec) return 30 + attempt;
    }
    return 0;
  });
  if (code == kSkip) GTEST_SKIP() << "no tmpfs of our own here (needs root and mount namespaces)";
  EXPECT_EQ(code, 0) << (code >= 10 && code < 20 ? "an open died of a signal" : "");
}

// A holder stopped at any moment of its work in the table (25 stops) costs
// a waiter the time-out at most, and whenever the waiter fails it names the
// holder: the lock by which a holder has the table's lock names its slot
// from the moment it has it until after it let go.
TEST_F(LockFileTest, AHolderStoppedAnywhereIsNamedByTheOnesItKeepsWaiting) {
  MakeDesign();
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "30");
  const std::string db = path_;
  // 'O' opens the table (the worker is a holder once it answers), 'W' takes
  // and gives up keys until it is killed.
  auto table = std::make_shared<detail::LockTable>();
  CommandChild worker([db, table](char command) -> char {
    if (command == 'O') return table->Open(db + "-locks", db, true, Named("worker"), 0) ? 'y' : 'n';
    std::vector<uint64_t> refused;
    for (uint64_t k = 0;; ++k) {
      const uint64_t key = 100 + k % 50;
      table->Take(&key, 1, 0, refused);
      table->Drop(&key, 1);
    }
  });
  // Stopped before it is a holder (in its open), it could be named by none;
  // the waiter opens before the worker's loop keeps the table's lock busy.
  ASSERT_EQ(worker.Ask('O'), 'y');
  detail::LockTable waiter;
  ASSERT_TRUE(Ok(waiter.Open(db + "-locks", db, true, Named("waiter"), 0)));
  ASSERT_TRUE(worker.Send('W'));
  int named = 0;
  for (int stop = 0; stop < 25; ++stop) {
    os::SleepMillis(2 + stop % 5);
    ASSERT_EQ(::kill(worker.Pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(worker.Pid(), &status, WUNTRACED), worker.Pid());
    const uint64_t key = 1;
    std::vector<uint64_t> refused;
    const auto start = std::chrono::steady_clock::now();
    const Result r = waiter.Take(&key, 1, 0, refused);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (!r) {
      EXPECT_TRUE(Fails(r, eCategoryTransaction, eCodeBusy));
      EXPECT_NE(r.GetDescription().find("'worker' on 'here'"), std::string::npos) << r.GetDescription();
      ++named;
    } else {
      waiter.Drop(&key, 1);
    }
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    ::kill(worker.Pid(), SIGCONT);
  }
  EXPECT_GT(named, 0) << "never stopped inside the table's lock";
}
