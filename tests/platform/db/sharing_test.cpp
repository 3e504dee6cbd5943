// The design database shared as a team's machines share it: a process that
// opens the file again under another name keeps its SQLite locks (a row
// another process committed survives), a user who may only read sees every
// commit and leaves no file behind, in a folder it may not write or a shared
// sticky one, through a read-only mount, while owners open, store and close
// and while writers are stopped or killed, and loads a sheet through the
// writer's entry points without a lock file; a file older versions left in
// WAL mode is read or refused clearly until a writer turns it back, and a
// reader waits for a turn under way; a forked child uses nothing of its
// parent's design, not even once it closed it; a killed writer's journal a
// member may not remove is named with its owner; a file system refusing
// locks is named; a design made in a group's folder serves the group. Other
// processes are the peer program (exec'd), never forked copies of an open.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db_fixture.h"
#include "os/byte_locks.h"
#include "os/os.h"
#include "sheetfiles/checker/sample_fixture.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"
#include "support/child_process.h"
#include "support/command_child.h"
#include "support/readable_install.h"
#include "support/db_peer.h"

using namespace Pellan;
using test_support::CommandChild;

namespace {

constexpr int kSkip = child_process::kCannot;
constexpr uid_t kReader = 65534;

// Runs `body` in a child as the user `id` (with the supplementary `groups`);
// kSkip when this process cannot become it.
int AsUser(uid_t id, const std::function<int()>& body, std::vector<gid_t> groups = {}) {
  return child_process::Wait(child_process::Start([&] {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(id, id, id) != 0 ||
        ::setresuid(id, id, id) != 0)
      return kSkip;
    return body();
  }));
}

// The block "top" of the design at `path`.
Result FindTop(PellanPI& db, const std::string& path, ContainerT<IBlock const>& top, const char* client = "t") {
  ContainerT<ISnapshot const> snapshot;
  ListT<BlockInfo> found;
  Result r = db.OpenPellan(ProjectData(path, client, false));
  if (r) r = db.GetSnapshotByName(snapshot, "main");
  if (r) r = snapshot->FindBlock(found, "top", {});
  if (r && found.size() != 1) r = Result::Failure(eCategoryModel, eCodeNotFound, "no block top");
  if (r) r = snapshot->GetBlock(top, found[0].index);
  return r;
}

// Adds the net `label` to the block "top", committed at once.
Result AddNet(const std::string& path, const std::string& label) {
  PellanPI db;
  ContainerT<IBlock const> top;
  MutableContainerT<IBlock> block;
  MutableContainerT<INet> net;
  Result r = FindTop(db, path, top, "adder");
  if (r) r = LockerT<IBlock>::Lock(top, block);
  if (r) r = block->AddNet(net, label, {eNetTypeSignal});
  return r;
}

// The labels of the nets of "top", read anew.
Result Labels(const ContainerT<IBlock const>& top, std::vector<std::string>& labels) {
  labels.clear();
  IteratorT<INet const> nets;
  Result r = top->GetIterNets(nets);
  for (; r && nets.IsValid(); ++nets) {
    String label;
    r = nets->GetLabel(label);
    labels.push_back(label);
  }
  return r;
}

// The process holding a POSIX lock on SQLite's lock bytes of the file (a
// connection in a write transaction keeps its reserved lock), or 0.
pid_t SqliteLockHolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0x40000000;  // SQLite's pending byte, then its reserved and shared bytes
  lock.l_len = 512;
  const bool asked = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0;
  ::close(fd);  // this process holds none: its close drops nothing
  return asked && lock.l_type != F_UNLCK ? lock.l_pid : 0;
}

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string answer;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    answer = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return answer;
}

}  // namespace

class SharingTest : public DbTest {
 protected:
  void TearDown() override {
    os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
    DbTest::TearDown();
  }
};

// A process in a write transaction on the design opens the same file under
// a second name (refused: another process holds it through the first) and
// again under its own: its SQLite lock stays (SQLite's documented way to
// lose a commit is a close of another open of the file), so that another
// writer keeps waiting for it, and after its commit a row a third process
// committed survives its next write. The refusal leaves no file behind.
TEST_F(SharingTest, ACommittedRowSurvivesEveryOpenRefusalAndCloseOfAnotherName) {
  MakeDesign();
  const std::string link = dir_ + "/h.db";
  std::filesystem::create_hard_link(path_, link);
  const std::string db = path_, spelled = dir_ + "/./design.db";
  // 'O' opens the design and begins a transaction that adds the net "h",
  // 'H' opens its second name, 'A' its own name spelled otherwise (opened
  // and closed), 'K' commits (and gives "top" up), 'W' adds the net "w",
  // 'C' closes it.
  CommandChild holder([db, link, spelled](char command) -> char {
    static PellanPI* open = nullptr;
    static ContainerT<IBlock const>* top = nullptr;
    static MutableContainerT<IBlock>* block = nullptr;
    if (command == 'O') {
      open = new PellanPI();
      top = new ContainerT<IBlock const>();
      block = new MutableContainerT<IBlock>();
      ContainerT<ISnapshot const> snapshot;
      MutableContainerT<INet> net;
      return FindTop(*open, db, *top) && LockerT<IBlock>::Lock(*top, *block) &&
                     open->GetSnapshotByName(snapshot, "main") && snapshot->BeginTransaction() &&
                     (*block)->AddNet(net, "h", {eNetTypeSignal})
                 ? '1'
                 : 'E';
    }
    if (command == 'H') {
      PellanPI second;
      const Result r = second.OpenPellan(ProjectData(link, "second", false));
      if (r) return 'E';
      std::fprintf(stderr, "refused: %s\n", r.GetDescription().c_str());
      return '1';
    }
    if (command == 'A') {
      PellanPI again;
      return again.OpenPellan(ProjectData(spelled, "again", false)) && again.ClosePellan() ? '1' : 'E';
    }
    if (command == 'K') {
      ContainerT<ISnapshot const> snapshot;
      return open->GetSnapshotByName(snapshot, "main") && snapshot->CommitTransaction() &&
                     LockerT<IBlock>::UnLock(*block)
                 ? '1'
                 : 'E';
    }
    if (command == 'W') {
      MutableContainerT<INet> net;
      return LockerT<IBlock>::Lock(*top, *block) && (*block)->AddNet(net, "w", {eNetTypeSignal}) ? '1' : 'E';
    }
    delete block;
    delete top;
    delete open;
    return '1';
  });
  ASSERT_EQ(holder.Ask('O'), '1');
  for (const char step : {'H', 'A'}) {
    SCOPED_TRACE(std::string(1, step));
    ASSERT_EQ(holder.Ask(step), '1');
    EXPECT_EQ(SqliteLockHolder(path_), holder.Pid()) << "the holder's SQLite lock is gone";
    sqlite3* other = nullptr;  // this process holds nothing of the file: its close drops nothing
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY)
        << "another writer did not have to wait for the holder";
    sqlite3_close(other);
  }
  EXPECT_FALSE(std::filesystem::exists(link + "-journal"));
  EXPECT_FALSE(std::filesystem::exists(link + "-locks"));
  ASSERT_EQ(holder.Ask('K'), '1');
  EXPECT_EQ(child_process::Wait(child_process::Start([&] { return AddNet(db, "c") ? 0 : 1; })), 0);
  EXPECT_EQ(child_process::Wait(child_process::Start([&] {
              PellanPI passer;
              return passer.OpenPellan(ProjectData(db, "passer", false)) && passer.ClosePellan() ? 0 : 1;
            })),
            0);
  ASSERT_EQ(holder.Ask('W'), '1');
  ASSERT_EQ(holder.Ask('C'), '1');
  EXPECT_EQ(IntegrityCheck(path_), "ok");
  PellanPI db1;
  ContainerT<IBlock const> top;
  std::vector<std::string> labels;
  ASSERT_TRUE(Ok(FindTop(db1, path_, top)));
  ASSERT_TRUE(Ok(Labels(top, labels)));
  EXPECT_EQ(labels, (std::vector<std::string>{"h", "c", "w"}));
}

// A user who may only read opens the design at rest and keeps reading while
// its owner commits net after net: every read shows at least every commit
// made before it began, never fewer than a read before it, never an error,
// whether through the open it kept or one anew; a folder it may not write
// and a shared sticky one alike. It leaves no file, and the owner stores on.
TEST_F(SharingTest, AReaderSeesEveryCommitWhileTheOwnerStoresAndLeavesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "3000");
  struct Shared {
    std::atomic<int> committed;
    std::atomic<bool> readerOpen;
  };
  auto* shared = static_cast<Shared*>(
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  for (const mode_t folder : {mode_t(0755), mode_t(01777)}) {
    SCOPED_TRACE(folder == 0755 ? "a folder the reader may not write" : "a shared sticky folder");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    MakeDesign();
    ASSERT_EQ(::chmod(dir_.c_str(), folder), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    shared->committed.store(0);
    shared->readerOpen.store(false);
    const std::string db = path_;
    const pid_t reader = child_process::Start([&]() -> int {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kReader, kReader, kReader) != 0 ||
          ::setresuid(kReader, kReader, kReader) != 0)
        return kSkip;
      PellanPI kept;
      ContainerT<IBlock const> keptTop;
      const Result opened = FindTop(kept, db, keptTop, "reader");
      shared->readerOpen.store(true);
      if (!opened) {
        std::fprintf(stderr, "reader: %s\n", opened.GetDescription().c_str());
        return 1;
      }
      int last = 0, rounds = 0;
      for (; shared->committed.load() < 60; ++rounds) {
        const int floor = shared->committed.load();
        std::vector<std::string> labels;
        Result r;
        if (rounds % 2 == 0) {
          r = Labels(keptTop, labels);
        } else {
          PellanPI fresh;
          ContainerT<IBlock const> top;
          r = FindTop(fresh, db, top, "reader");
          if (r) r = Labels(top, labels);
        }
        if (!r) {
          std::fprintf(stderr, "reader, round %d: %s\n", rounds, r.GetDescription().c_str());
          return 2;
        }
        const int seen = int(labels.size());
        if (seen < floor || seen < last) {
          std::fprintf(stderr, "reader, round %d: %d nets after %d committed, %d before\n", rounds, seen, floor, last);
          return 3;
        }
        last = seen;
      }
      return rounds > 0 ? 0 : 4;
    });
    while (!shared->readerOpen.load()) os::SleepMillis(1);
    // The owner opens the design anew for every tenth net: its opens and
    // closes come and go under the reader.
    const pid_t owner = child_process::Start([&] {
      std::unique_ptr<PellanPI> access;
      ContainerT<IBlock const> top;
      MutableContainerT<IBlock> block;
      for (int i = 1; i <= 60; ++i) {
        if (i % 10 == 1) {
          block.Reset();
          top = ContainerT<IBlock const>();
          access = std::make_unique<PellanPI>();
          const Result r = FindTop(*access, db, top, "owner");
          if (!r || !LockerT<IBlock>::Lock(top, block)) {
            std::fprintf(stderr, "owner: %s\n", r.GetDescription().c_str());
            shared->committed.store(60);
            return 1;
          }
        }
        MutableContainerT<INet> net;
        const Result r = block->AddNet(net, "n" + std::to_string(i), {eNetTypeSignal});
        if (!r) {
          std::fprintf(stderr, "owner: %s\n", r.GetDescription().c_str());
          shared->committed.store(60);
          return 2;
        }
        shared->committed.store(i);
        os::SleepMillis(2);
      }
      return 0;
    });
    const int read = child_process::Wait(reader);
    EXPECT_EQ(child_process::Wait(owner), 0);
    if (read == kSkip) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(read, 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      struct stat st {};
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_NE(st.st_uid, kReader) << entry.path() << " was left by the reader";
    }
    EXPECT_TRUE(Ok(AddNet(path_, "after")));
    EXPECT_EQ(IntegrityCheck(path_), "ok");
  }
  ::munmap(shared, sizeof(Shared));
}

// Whether the file's header keeps it in WAL mode.
bool InWalMode(const std::string& path) {
  unsigned char header[20] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const bool read = f != nullptr && std::fread(header, 1, sizeof header, f) == sizeof header;
  if (f != nullptr) std::fclose(f);
  return read && (header[18] == 2 || header[19] == 2);
}

// A design an older version left in WAL mode: a user who may only read reads
// it through the -wal and -shm files a writer keeps, and is refused clearly
// without them (it makes none), also on a read-only mount (never guessed to
// be a file that cannot change); the first writer that opens it while no
// connection of an older version holds it turns it back to the rollback
// journal, and then it is read from anywhere.
TEST_F(SharingTest, AFileLeftInWalModeIsReadThroughItsLogOrRefusedClearlyUntilAWriterTurnsItBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  MakeDesign(3);
  Sql("PRAGMA journal_mode=WAL");  // its close takes the files away, the mode stays
  ASSERT_FALSE(std::filesystem::exists(path_ + "-wal"));
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  const std::string peer = test_support::PeerCopy(dir_);
  auto read = [&](const std::string& path) {
    test_support::DbPeer reader({"serve", path}, test_support::AsUser(kReader), peer);
    return reader.Ask("fresh");
  };
  std::string answer = read(path_);
  if (answer.empty()) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(answer.rfind("error 4 40 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("'-wal'"), std::string::npos) << answer;
  EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path_ + "-shm"));

  // On a read-only mount alike.
  const std::string disk = dir_ + "/disk";
  std::filesystem::create_directory(disk);
  const std::string db = path_;
  const int code = child_process::OnSmallDisk(disk, 1 << 20, [&]() -> int {
    const std::string copy = disk + "/design.db";
    std::filesystem::copy_file(db, copy);
    if (::mount("none", disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return kSkip;
    PellanPI reader;
    ContainerT<IBlock const> top;
    const Result r = FindTop(reader, copy, top, "reader");
    if (r || r.GetErrorCode() != eCodeCannotOpen) std::fprintf(stderr, "read-only disk: %s\n", r.GetDescription().c_str());
    return !r && r.GetErrorCode() == eCodeCannotOpen ? 0 : 1;
  });
  if (code != kSkip) {
    EXPECT_EQ(code, 0);
  }

  // With a writer of an older version holding it open (its log beside it),
  // it is read through the log; a writer of this version works with it as
  // it is.
  sqlite3* older = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &older), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(older, "SELECT count(*) FROM object", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(std::filesystem::exists(path_ + "-shm"));
  EXPECT_EQ(read(path_), "ok 3");
  EXPECT_TRUE(Ok(AddNet(path_, "while")));
  EXPECT_TRUE(InWalMode(path_));
  EXPECT_EQ(read(path_), "ok 4");
  sqlite3_close(older);

  // The next writer turns it back: no side file is needed any more.
  EXPECT_TRUE(Ok(AddNet(path_, "after")));
  EXPECT_FALSE(InWalMode(path_));
  EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path_ + "-shm"));
  EXPECT_EQ(read(path_), "ok 5");
}

// A turn back from WAL mode made slow: SQLite's file layer of the process
// pauses after it deleted the log file (holding the file's exclusive lock,
// before it rewrites the header that names the mode), and tells so.
struct SlowTurn {
  static inline sqlite3_vfs* system = nullptr;
  static inline sqlite3_vfs vfs{};
  static inline int told = -1;  // written to once the log is gone
  static int Delete(sqlite3_vfs*, const char* name, int sync) {
    const int rc = system->xDelete(system, name, sync);
    const std::string file = name;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, "-wal") == 0) {
      const char gone = 'd';
      if (::write(told, &gone, 1) != 1) return SQLITE_IOERR_DELETE;
      ::usleep(300000);
    }
    return rc;
  }
  explicit SlowTurn(int fd) {
    told = fd;
    system = sqlite3_vfs_find(nullptr);
    vfs = *system;
    vfs.zName = "slow-turn";
    vfs.xDelete = Delete;
    sqlite3_vfs_register(&vfs, 1);
  }
};

// A writer turning a file an older version left in WAL mode back deletes the
// log's files before it rewrites the header that names the mode, holding
// SQLite's lock of the file meanwhile. A user who may only read and looks
// then waits for the turn (within the lock time-out) and reads the file,
// rather than being refused for the missing files.
TEST_F(SharingTest, AReaderMeetingAFileBeingTurnedBackFromWalWaitsForTheTurn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  MakeDesign(3);
  Sql("PRAGMA journal_mode=WAL");  // its close takes the files away, the mode stays
  ASSERT_TRUE(InWalMode(path_));
  ASSERT_FALSE(std::filesystem::exists(path_ + "-wal"));
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  const std::string peer = test_support::PeerCopy(dir_);
  test_support::DbPeer reader({"serve", path_}, test_support::AsUser(kReader), peer);
  const std::string up = reader.Ask("close");  // under way before the turn
  if (up.empty()) GTEST_SKIP() << "cannot become another user here";
  ASSERT_EQ(up, "ok");
  const std::string db = path_;
  int gone[2];
  ASSERT_EQ(::pipe(gone), 0);
  // This process has nothing of the file open: the turner's open is its own.
  const pid_t turner = child_process::Start([&]() -> int {
    ::close(gone[0]);
    const SlowTurn slow(gone[1]);
    sqlite3* raw = nullptr;
    const bool turned = sqlite3_open(db.c_str(), &raw) == SQLITE_OK &&
                        sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(raw);
    return turned ? 0 : 1;
  });
  ::close(gone[1]);
  char said = 0;
  ASSERT_EQ(::read(gone[0], &said, 1), 1);
  ::close(gone[0]);
  ASSERT_FALSE(std::filesystem::exists(path_ + "-wal"));
  ASSERT_TRUE(InWalMode(path_));
  const int64_t asked = os::MonotonicMillis();
  EXPECT_EQ(reader.Ask("fresh"), "ok 3");
  EXPECT_GE(os::MonotonicMillis() - asked, 100);  // it waited for the turn
  EXPECT_EQ(child_process::Wait(turner), 0);
  EXPECT_FALSE(InWalMode(path_));
}

// A writer of an older version killed while it kept the file in WAL mode,
// its log cut to its header and its index left: a user who may only read
// cannot mend them; within the lock time-out it gets the clear code 45, or
// its read when SQLite can make one out, never a generic failure; the next
// writer mends the log and turns the file back, and every reader reads it.
TEST_F(SharingTest, ALogAWriterOfAnOlderVersionLeftHalfMadeAnswersReadersClearlyUntilAWriterMendsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  MakeDesign(3);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  const std::string db = path_;
  // A writer of the older kind, killed after its commit: its log and index stay.
  const int killed = child_process::Wait(child_process::Start([&]() -> int {
    sqlite3* older = nullptr;
    if (sqlite3_open(db.c_str(), &older) != SQLITE_OK ||
        sqlite3_exec(older, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE meta SET value = value",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
      return 1;
    ::raise(SIGKILL);
    return 2;
  }));
  ASSERT_EQ(killed, child_process::kCrashed);
  ASSERT_TRUE(std::filesystem::exists(path_ + "-shm"));
  std::filesystem::resize_file(path_ + "-wal", 32);
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "300");  // the peer inherits it
  const std::string peer = test_support::PeerCopy(dir_);
  {
    test_support::DbPeer reader({"serve", path_}, test_support::AsUser(kReader), peer);
    const std::string answer = reader.Ask("fresh");
    if (answer.empty()) GTEST_SKIP() << "cannot become another user here";
    EXPECT_TRUE(answer == "ok 3" || answer.rfind("error 4 45 ", 0) == 0) << answer;
    if (answer != "ok 3") {
      EXPECT_NE(answer.find("opened it"), std::string::npos) << answer;
    }
  }
  os::UnsetEnv("QRL_PELLAN_STORE_RETRIES");
  EXPECT_TRUE(Ok(AddNet(path_, "mended")));
  EXPECT_FALSE(InWalMode(path_));
  test_support::DbPeer reader({"serve", path_}, test_support::AsUser(kReader), peer);
  EXPECT_EQ(reader.Ask("fresh"), "ok 4");
}

// A design made in a folder a group shares serves the group as every new
// file there does: a set-group-id folder, or one whose group is not the
// maker's own, whatever the maker's umask. The database and its lock file
// take the folder's group and its group read and write bits, and the next
// member of the group stores into it.
TEST_F(SharingTest, ADesignMadeInAGroupsFolderServesTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a member of a group";
  constexpr gid_t kGroup = 65533;
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const struct {
    const char* name;
    mode_t folder;
    mode_t umask;
  } cases[] = {
      {"set-group-id, umask 022", 02775, 022},
      {"the group's folder, umask 022", 0775, 022},
      {"the group's folder, umask 077", 0775, 077},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/library" + std::to_string(made++);
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
    path_ = folder + "/design.db";
    const mode_t mask = ::umask(c.umask);
    MakeDesign();
    ::umask(mask);
    for (const std::string& file : {path_, path_ + "-locks"}) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0060, 0060u) << file;
      EXPECT_EQ(st.st_gid, kGroup) << file;
    }
    const std::string db = path_;
    const int code = AsUser(
        kReader,
        [&]() -> int {
          ::umask(c.umask);
          const Result r = AddNet(db, "member");
          if (!r) std::fprintf(stderr, "member: %s\n", r.GetDescription().c_str());
          return r ? 0 : 1;
        },
        {kGroup});
    if (code == kSkip) GTEST_SKIP() << "cannot become another user here";
    EXPECT_EQ(code, 0);
  }
}

// A writer killed in the middle of a commit leaves its journal, which the
// next user who may write the file must roll back and then remove. A member
// who may write the file but not remove that journal (another member's, in
// a shared sticky folder; or any, in a folder only its owner may change) is
// told whose journal it is and what to do (code 45), never a bare I/O error;
// once the journal's owner opened the file, the member uses it.
TEST_F(SharingTest, AJournalAMemberMayNotRemoveIsNamedWithItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
  constexpr uid_t kOwner = 65533;
  const struct {
    const char* name;
    mode_t folder;
    uid_t killed;  // the writer killed in its commit, owner of the journal
  } cases[] = {
      {"another member's journal in a shared sticky folder", 01777, kOwner},
      {"a journal in a folder only its owner may change", 0755, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const std::string db = path_;
    const auto asKiller = [&](const std::function<int()>& body) {
      return c.killed == 0 ? child_process::Wait(child_process::Start(body)) : AsUser(c.killed, body);
    };
    ASSERT_EQ(asKiller([&] {
                ::umask(0);
                MakeDesign();
                sqlite3* raw = nullptr;
                const int rc = sqlite3_open(db.c_str(), &raw) == SQLITE_OK
                                   ? sqlite3_exec(raw,
                                                  "CREATE TABLE filler(x); WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL "
                                                  "SELECT i + 1 FROM r WHERE i < 400) INSERT INTO filler SELECT "
                                                  "randomblob(500) FROM r",
                                                  nullptr, nullptr, nullptr)
                                   : SQLITE_CANTOPEN;
                sqlite3_close(raw);
                return rc == SQLITE_OK && ::chmod(db.c_str(), 0666) == 0 ? 0 : 1;
              }),
              0);
    // Its changed pages outgrow a small cache and go into the file: killed
    // there, it leaves a journal a later writer must roll back.
    ASSERT_EQ(asKiller([&] {
                sqlite3* raw = nullptr;
                if (sqlite3_open(db.c_str(), &raw) != SQLITE_OK ||
                    sqlite3_exec(raw, "PRAGMA cache_size=10; BEGIN; UPDATE filler SET x = randomblob(500)", nullptr,
                                 nullptr, nullptr) != SQLITE_OK)
                  return 1;
                ::raise(SIGKILL);
                return 2;
              }),
              child_process::kCrashed);
    ASSERT_TRUE(std::filesystem::exists(path_ + "-journal"));
    ASSERT_EQ(::chmod(dir_.c_str(), c.folder), 0);
    const std::string peer = test_support::PeerCopy(dir_);
    test_support::DbPeer member({"serve", path_}, test_support::AsUser(kReader), peer);
    const std::string answer = member.Ask("fresh");
    if (answer.empty()) GTEST_SKIP() << "cannot become another user here";
    std::string owner;
    if (!os::UserName(c.killed, owner)) owner = "user id " + std::to_string(c.killed);
    EXPECT_EQ(answer.rfind("error 4 45 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("stopped in the middle of a commit and left its journal"), std::string::npos) << answer;
    EXPECT_NE(answer.find("owned by " + owner + ", which this user may not remove"), std::string::npos) << answer;
    EXPECT_TRUE(std::filesystem::exists(path_ + "-journal"));
    // The journal's owner opens the file: rolled back and removed.
    EXPECT_EQ(asKiller([&] {
                PellanPI mended;
                ContainerT<IBlock const> top;
                return FindTop(mended, db, top, "owner") ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
    EXPECT_EQ(member.Ask("fresh"), "ok 0");
    EXPECT_EQ(IntegrityCheck(path_), "ok");
  }
}

// A process that forks with the design open, in the middle of its
// transaction: the child can use nothing it inherited (every call answers
// that a connection is not carried across a fork, and closing it there
// touches nothing of the parent's transaction), and its own open of the file,
// by either of its names, is refused with the reason, also once it closed
// what it inherited; a design the parent does not have open it opens and
// writes. Every commit of the parent stays.
TEST_F(SharingTest, AForkedChildUsesNothingOfItsParentsDesignAndCannotOpenIt) {
  MakeDesign();
  const std::string link = dir_ + "/linked.db", other = dir_ + "/other.db";
  std::filesystem::create_hard_link(path_, link);
  PellanPI db;
  ContainerT<IBlock const> top;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<IBlock> block;
  MutableContainerT<INet> net;
  ASSERT_TRUE(Ok(FindTop(db, path_, top, "parent")));
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(top, block)));
  ASSERT_TRUE(Ok(block->AddNet(net, "before", {eNetTypeSignal})));
  ASSERT_TRUE(Ok(snapshot->BeginTransaction()));
  ASSERT_TRUE(Ok(block->AddNet(net, "during", {eNetTypeSignal})));

  // The child's findings, one letter each: 'y' as it should be.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = child_process::Start([&]() -> int {
    ::close(fds[0]);
    std::string found;
    auto expect = [&](const Result& r, int32_t code, const char* text) {
      const bool right = !r && r.GetErrorCode() == code && r.GetDescription().find(text) != std::string::npos;
      if (!right) std::fprintf(stderr, "child: %s\n", r.GetDescription().c_str());
      found += right ? 'y' : 'n';
    };
    std::vector<std::string> labels;
    expect(Labels(top, labels), eCodeClosed, "forked");
    MutableContainerT<INet> mine;
    expect(block->AddNet(mine, "child", {eNetTypeSignal}), eCodeClosed, "forked");
    expect(snapshot->CommitTransaction(), eCodeClosed, "forked");
    for (const std::string& name : {path_, link}) {
      PellanPI again;
      expect(again.OpenPellan(ProjectData(name, "child", false)), eCodeCannotOpen, "after exec");
    }
    PellanPI own;
    MutableContainerT<ISnapshot> added;
    found += own.OpenPellan(ProjectData(other, "child", true)) && own.AddSnapshot(added, "main") ? 'y' : 'n';
    added.Reset();
    (void)own.ClosePellan();
    // The inherited copy closed here: the parent's transaction goes on, and
    // the file stays refused (SQLite's copied record of its locks stays).
    net.Reset();
    block.Reset();
    top = ContainerT<IBlock const>();
    snapshot = ContainerT<ISnapshot const>();
    (void)db.ClosePellan();
    for (const std::string& name : {path_, link}) {
      PellanPI again;
      expect(again.OpenPellan(ProjectData(name, "child", false)), eCodeCannotOpen, "after exec");
    }
    return ::write(fds[1], found.data(), found.size()) == ssize_t(found.size()) ? 0 : 1;
  });
  ::close(fds[1]);
  char found[16] = {};
  const ssize_t got = ::read(fds[0], found, sizeof found - 1);
  ::close(fds[0]);
  EXPECT_EQ(child_process::Wait(child), 0);
  EXPECT_EQ(std::string(found, size_t(std::max<ssize_t>(got, 0))), "yyyyyyyy");

  ASSERT_TRUE(Ok(block->AddNet(net, "after", {eNetTypeSignal})));
  ASSERT_TRUE(Ok(snapshot->CommitTransaction()));
  net.Reset();
  block.Reset();
  ASSERT_TRUE(Ok(db.ClosePellan()));
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
  EXPECT_EQ(IntegrityCheck(path_), "ok");
  test_support::DbPeer fresh({"serve", path_});
  EXPECT_EQ(fresh.Ask("fresh"), "ok 3");
}

// Starts the peer serving the design seen through a read-only bind mount of
// `folder` at `mounted` (a mount namespace of its own, as a container's).
std::unique_ptr<test_support::DbPeer> ServeThroughReadOnlyMount(const std::string& folder,
                                                                 const std::string& mounted) {
  return std::make_unique<test_support::DbPeer>(
      std::vector<std::string>{"serve", mounted + "/design.db"}, [folder, mounted] {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(folder.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      });
}

// The design's folder also mounted read-only (as a container sees it): the
// owner stores through the writable path while a reader reads through the
// read-only one, with SQLite's ordinary locks (a read-only mount is not a
// file that cannot change). A reader that keeps the file open and one that
// opens it anew each time see every commit, while the owner keeps it open
// and after it closed it.
TEST_F(SharingTest, AReadOnlyMountIsReadWithItsLocksAndShowsEveryCommit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  const std::string folder = dir_ + "/rw", mounted = dir_ + "/ro";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(mounted);
  path_ = folder + "/design.db";
  MakeDesign();
  const auto reader = ServeThroughReadOnlyMount(folder, mounted);
  const std::string opened = reader->Ask("open");
  if (opened.empty()) GTEST_SKIP() << "no mount namespace of our own here";
  ASSERT_EQ(opened, "ok");
  EXPECT_EQ(reader->Ask("add refused").rfind("error 4 45 ", 0), 0u);  // read-only
  PellanPI owner;
  ContainerT<IBlock const> top;
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(FindTop(owner, path_, top, "owner")));
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(top, block)));
  for (int i = 1; i <= 12; ++i) {
    MutableContainerT<INet> net;
    ASSERT_TRUE(Ok(block->AddNet(net, "n" + std::to_string(i), {eNetTypeSignal})));
    EXPECT_EQ(reader->Ask("count"), "ok " + std::to_string(i));
    EXPECT_EQ(reader->Ask("fresh"), "ok " + std::to_string(i));
  }
  block.Reset();
  ASSERT_TRUE(Ok(owner.ClosePellan()));
  EXPECT_TRUE(Ok(AddNet(path_, "closed")));
  EXPECT_EQ(reader->Ask("count"), "ok 13");
  EXPECT_EQ(reader->Ask("fresh"), "ok 13");
}

// SQLite answers a lock the file system refuses (ENOLCK, as a network file
// system without its lock service does) with SQLITE_IOERR_LOCK: a stand-in
// of the system's file layer that refuses every lock.
struct RefusedLocks {
  static inline sqlite3_vfs* system = nullptr;
  static inline sqlite3_io_methods methods{};
  static inline sqlite3_vfs vfs{};
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
    const int rc = system->xOpen(system, name, file, flags, out);
    if (rc == SQLITE_OK && file->pMethods != nullptr) {
      methods = *file->pMethods;
      methods.xLock = [](sqlite3_file*, int) { return SQLITE_IOERR_LOCK; };
      file->pMethods = &methods;
    }
    return rc;
  }
  RefusedLocks() {
    system = sqlite3_vfs_find(nullptr);
    vfs = *system;
    vfs.zName = "refused-locks";
    vfs.xOpen = Open;
    sqlite3_vfs_register(&vfs, 1);
  }
  ~RefusedLocks() {
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(system, 1);
  }
};

TEST_F(SharingTest, AFileSystemThatRefusesLocksIsNamedAsTheReason) {
  MakeDesign();
  const RefusedLocks refused;
  PellanPI db;
  const Result r = db.OpenPellan(ProjectData(path_, "t", false));
  EXPECT_TRUE(Fails(r, eCategoryIo, eCodeIo));
  EXPECT_NE(r.GetDescription().find("refuses file locks"), std::string::npos) << r.GetDescription();
}

// Users who may only read open the design again and again while processes
// of its owner open it, store into it and close it, at once and one after
// another, in a folder the readers may not write and in a shared sticky
// one: no open and no read fails, none sees fewer nets than one before, and
// the readers leave nothing behind. (bench/db_readers.sh runs the same at
// length.)
TEST_F(SharingTest, ReadersNeverFailWhileOwnersOpenStoreAndClose) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr int kReaders = 3, kOpens = 20, kWriters = 2, kRounds = 6, kNets = 10;
  for (const mode_t mode : {mode_t(0755), mode_t(01777)}) {
    SCOPED_TRACE(mode == 0755 ? "a folder the readers may not write" : "a shared sticky folder");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    MakeDesign();
    ASSERT_EQ(::chmod(dir_.c_str(), mode), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    const std::string peer = test_support::PeerCopy(dir_);
    std::vector<std::unique_ptr<test_support::DbPeer>> readers, writers;
    for (int i = 0; i < kReaders; ++i)
      readers.push_back(std::make_unique<test_support::DbPeer>(
          std::vector<std::string>{"read", path_, std::to_string(kOpens)}, test_support::AsUser(kReader), peer));
    for (int i = 0; i < kWriters; ++i)
      writers.push_back(std::make_unique<test_support::DbPeer>(
          std::vector<std::string>{"write", path_, std::to_string(kRounds), std::to_string(kNets)}));
    for (auto& w : writers) {
      std::string said;
      for (std::string line; !(line = w->ReadLine()).empty();)
        if (line.rfind("committed ", 0) != 0) said += line + "\n";
      EXPECT_EQ(w->Finish(), 0) << said;
    }
    for (auto& r : readers) {
      const std::string told = r->ReadLine();
      const int status = r->Finish();
      if (status == test_support::kPeerCannot) GTEST_SKIP() << "cannot become another user here";
      EXPECT_EQ(told, "opens " + std::to_string(kOpens) + " failed 0");
      EXPECT_EQ(status, 0);
    }
    test_support::DbPeer check({"serve", path_});
    EXPECT_EQ(check.Ask("fresh"), "ok " + std::to_string(kWriters * kRounds * kNets));
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      struct stat st {};
      ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
      EXPECT_NE(st.st_uid, kReader) << entry.path() << " was left by a reader";
    }
  }
}

// Readers who may only read open the design anew again and again while a
// writer commits small transactions back to back, every process on one CPU,
// so that a commit's journal is made and deleted between any two steps of
// a reader's look for it (SQLite then answers that it cannot open the
// journal, or takes it for a killed writer's): no open and no read fails.
TEST_F(SharingTest, ReadersOnOneCpuWithABusyWriterNeverFailOverItsJournal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr int kReaders = 2, kOpens = 25, kRounds = 25;
  MakeDesign();
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  const std::string peer = test_support::PeerCopy(dir_);
  cpu_set_t mine;
  CPU_ZERO(&mine);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  const auto onOneCpu = [cpu](test_support::PeerSetUp then) -> test_support::PeerSetUp {
    return [cpu, then] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      return ::sched_setaffinity(0, sizeof one, &one) == 0 && (!then || then());
    };
  };
  test_support::DbPeer writer({"write", path_, std::to_string(kRounds), "1"}, onOneCpu({}));
  std::vector<std::unique_ptr<test_support::DbPeer>> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.push_back(std::make_unique<test_support::DbPeer>(
        std::vector<std::string>{"read", path_, std::to_string(kOpens)}, onOneCpu(test_support::AsUser(kReader)),
        peer));
  std::string said;
  for (std::string line; !(line = writer.ReadLine()).empty();)
    if (line.rfind("committed ", 0) != 0) said += line + "\n";
  EXPECT_EQ(writer.Finish(), 0) << said;
  for (auto& r : readers) {
    const std::string told = r->ReadLine();
    const int status = r->Finish();
    if (status == test_support::kPeerCannot) GTEST_SKIP() << "cannot act as another user on one CPU here";
    EXPECT_EQ(told, "opens " + std::to_string(kOpens) + " failed 0");
    EXPECT_EQ(status, 0);
  }
}

// Writers stopped at random moments (SIGSTOP, then on again) and killed at
// random moments, while a user who may only read keeps reading: a stop
// costs the reader its wait, never an error; a writer killed in the middle
// of a commit leaves a journal that the reader is told of (code 45) until
// the next writer rolls it back. No commit a writer told of is lost, and
// each is whole.
TEST_F(SharingTest, WritersStoppedOrKilledAtRandomLoseNoToldCommitAndCostReadersOnlyTheirWait) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr int kNets = 20;
  MakeDesign();
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  os::SetEnv("QRL_PELLAN_STORE_RETRIES", "4000");  // the peers inherit it
  const std::string peer = test_support::PeerCopy(dir_);
  test_support::DbPeer reader({"serve", path_}, test_support::AsUser(kReader), peer);
  const std::string first = reader.Ask("fresh");
  if (first.empty()) GTEST_SKIP() << "cannot become another user here";
  ASSERT_EQ(first, "ok 0");
  std::mt19937 random(87);
  int told = 0, killed = 0, last = 0, hot = 0;
  for (int writer = 0; writer < 6; ++writer) {
    SCOPED_TRACE("writer " + std::to_string(writer));
    test_support::DbPeer w({"write", path_, "1000", std::to_string(kNets)});
    ASSERT_EQ(w.ReadLine(), "committed 1");  // under way
    ++told;
    ::usleep(useconds_t(1000 * (random() % 30)));
    auto look = [&](bool mayMeetAJournal) {
      const std::string answer = reader.Ask("fresh");
      if (mayMeetAJournal && answer.rfind("error 4 45 ", 0) == 0 &&
          answer.find("middle of a commit") != std::string::npos) {
        ++hot;  // a killed writer's journal, not yet rolled back
        return;
      }
      ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
      const int seen = std::stoi(answer.substr(3));
      EXPECT_GE(seen, last);
      EXPECT_EQ(seen % kNets, 0);
      last = seen;
    };
    if (writer % 2 == 0) {
      // Stopped wherever it is, and on again 100 ms later: the reader waits.
      ::kill(w.Pid(), SIGSTOP);
      std::thread resume([pid = w.Pid()] {
        ::usleep(100000);
        ::kill(pid, SIGCONT);
      });
      look(false);
      resume.join();
      ::usleep(useconds_t(1000 * (random() % 20)));
    }
    w.Kill();
    ++killed;
    for (std::string line; !(line = w.ReadLine()).empty();) {
      if (line.rfind("committed ", 0) == 0) ++told;
    }
    look(true);
  }
  // The next writer rolls a journal left back; every told commit is there,
  // each whole, and at most one more per killed writer.
  EXPECT_TRUE(Ok(AddNet(path_, "final")));
  const std::string answer = reader.Ask("fresh");
  ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  const int nets = std::stoi(answer.substr(3)) - 1;
  EXPECT_EQ(nets % kNets, 0);
  EXPECT_GE(nets, told * kNets);
  EXPECT_LE(nets, (told + killed) * kNets);
  EXPECT_EQ(IntegrityCheck(path_), "ok");
  std::fprintf(stderr, "%d commits told, %d writers killed, %d reads met a killed writer's journal\n", told, killed,
               hot);
}

// A read held for long (a backup, an integrity check) while writers open,
// commit and close: the commit waits for the read, nothing is switched, and
// then a user who may only read reads the file as it is.
TEST_F(SharingTest, AReadHeldLongWhileWritersOpenCommitAndCloseLeavesTheFileReadableByAll) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  MakeDesign();
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  const std::string db = path_;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // This process has nothing of the file open: the child's read is its own.
  const pid_t holder = child_process::Start([&]() -> int {
    ::close(fds[0]);
    sqlite3* raw = nullptr;
    const bool held = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                      sqlite3_exec(raw, "BEGIN; SELECT count(*) FROM object", nullptr, nullptr, nullptr) == SQLITE_OK;
    const char ready = held ? 'y' : 'n';
    if (::write(fds[1], &ready, 1) != 1) return 1;
    ::usleep(400000);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    return 0;
  });
  ::close(fds[1]);
  char ready = 0;
  ASSERT_EQ(::read(fds[0], &ready, 1), 1);
  ::close(fds[0]);
  ASSERT_EQ(ready, 'y');
  test_support::DbPeer b({"serve", path_}), c({"serve", path_});
  EXPECT_EQ(b.Ask("open"), "ok");
  EXPECT_EQ(c.Ask("open"), "ok");
  EXPECT_EQ(b.Ask("add b"), "ok");  // its commit waits for the read
  EXPECT_EQ(c.Ask("close"), "ok");
  EXPECT_EQ(b.Ask("close"), "ok");
  EXPECT_EQ(child_process::Wait(holder), 0);
  EXPECT_FALSE(InWalMode(path_));
  for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(std::filesystem::exists(path_ + side)) << side;
  const std::string peer = test_support::PeerCopy(dir_);
  test_support::DbPeer reader({"serve", path_}, test_support::AsUser(kReader), peer);
  const std::string answer = reader.Ask("fresh");
  if (answer.empty()) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(answer, "ok 1");
}

class ReaderJobTest : public sheet_test::SampleProject {};

// A user who may only read, in a folder it may not write and with no lock
// file beside the design, loads every sheet of the sample project through
// the entry points a writer uses (ygOpenPELLAN, ygBlockLoadPELLAN, as the
// host's job does), gets the nets of their files, writes nothing and makes
// no file.
TEST_F(ReaderJobTest, AReaderLoadsTheSheetsThroughTheWritersEntryPointsWithoutALockFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string folder = temp_ + "/designs", path = folder + "/sample.db";
  std::filesystem::create_directory(folder);
  lintara_host::RoundTripSummary stored;
  {
    const lintara_host::ProjectScope scope(temp_ + "/sample");
    ASSERT_EQ(scope.Status(), 0);
    testing::internal::CaptureStdout();
    stored = lintara_host::StoreIntoDatabase(path);
    lintara_host::LoadFromFiles(stored);
    testing::internal::GetCapturedStdout();
  }
  ASSERT_TRUE(stored.stored) << stored.failure;
  ASSERT_FALSE(stored.sheets.empty());
  std::filesystem::remove(path + "-locks");
  // The project is the reader's to use (its libraries' folders writable);
  // the design is not.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_ + "/sample"))
    ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
  ASSERT_EQ(::chmod((temp_ + "/sample").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(temp_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  // The reader's own copy of the installation level: the checkout may lie
  // in a folder only its owner may enter.
  const std::string install = test_support::ReadableInstallCopy(temp_ + "/install");
  const auto before = std::filesystem::last_write_time(path);
  const int code = AsUser(kReader, [&]() -> int {
    ::setenv("ZRB_HOME", install.c_str(), 1);
    zvFdirReset();
    const lintara_host::ProjectScope scope(temp_ + "/sample");
    lintara_host::RoundTripSummary summary = stored;
    for (auto& sheet : summary.sheets) sheet.loaded = false;
    std::fflush(stdout);
    lintara_host::LoadBackFromDatabase(path, summary);
    if (!summary.failure.empty()) std::fprintf(stderr, "reader: %s\n", summary.failure.c_str());
    for (const auto& sheet : summary.sheets)
      if (!sheet.loaded || sheet.loadedNets != sheet.fileNets) {
        std::fprintf(stderr, "reader: %s %s\n", sheet.title.c_str(), sheet.loaded ? "differs" : "not loaded");
        return 1;
      }
    return summary.failure.empty() ? 0 : 2;
  });
  if (code == kSkip) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"sample.db"});
}
