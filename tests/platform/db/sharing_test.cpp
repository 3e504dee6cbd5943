// The design database shared as a team's machines share it: a process that
// opens the file again under another name keeps its SQLite locks (a row
// another process committed survives), a user who may only read sees every
// commit and leaves no file behind, in a folder it may not write or a shared
// sticky one, and loads a sheet through the writer's entry points without a
// lock file; a design made in a group's folder serves the group.
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_fixture.h"
#include "os/byte_locks.h"
#include "os/os.h"
#include "sheetfiles/checker/sample_fixture.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"
#include "support/child_process.h"
#include "support/command_child.h"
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
    // closes change the file's journal mode under the reader.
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

// A design made in a group's shared folder (set-group-id, group-writable)
// under umask 022 serves the group as the folder does: the next member of
// the group stores into it, and its side files serve the group too.
TEST_F(SharingTest, ADesignMadeInAGroupsFolderServesTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a member of a group";
  constexpr gid_t kGroup = 65533;
  const std::string folder = dir_ + "/library";
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  path_ = folder + "/design.db";
  const mode_t mask = ::umask(022);
  MakeDesign();
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(st.st_gid, kGroup);
  const std::string db = path_;
  const int code = AsUser(
      kReader,
      [&]() -> int {
        ::umask(022);
        const Result r = AddNet(db, "member");
        if (!r) std::fprintf(stderr, "member: %s\n", r.GetDescription().c_str());
        return r ? 0 : 1;
      },
      {kGroup});
  if (code == kSkip) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(code, 0);
  ASSERT_EQ(::stat((path_ + "-locks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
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
  const auto before = std::filesystem::last_write_time(path);
  const int code = AsUser(kReader, [&]() -> int {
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
