// A new file opened with its tables left to the first write: the tables and
// what that write keeps reach the file in one commit, a killed creator leaves
// an empty file or that whole commit, a first write undone leaves the
// tables still to make, and a file another process made meanwhile is taken
// as that process made it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "db_fixture.h"
#include "support/child_process.h"

using namespace Pellan;

namespace {

ProjectData FirstWriteMakes(const std::string& path) {
  DatabaseOptions options;
  options.tablesWithFirstWrite = true;
  return ProjectData(path, "maker", true, options);
}

// The default file layer, killing the process (SIGKILL) before its Nth
// change of a file: a write, a sync, a truncation or a delete.
struct KillingVfs {
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
  };
  static inline sqlite3_vfs* under = nullptr;
  static inline int left = 0;
  static inline sqlite3_vfs vfs{};
  static inline sqlite3_io_methods methods{};

  static void Step() {
    if (--left == 0) ::raise(SIGKILL);
  }
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  // Installs it as the default in this (child) process.
  static void Install(int steps) {
    left = steps;
    under = sqlite3_vfs_find(nullptr);
    vfs = *under;
    vfs.zName = "killing";
    vfs.szOsFile = int(sizeof(File)) + under->szOsFile;
    vfs.pNext = nullptr;
    vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
      File* file = reinterpret_cast<File*>(f);
      file->real = reinterpret_cast<sqlite3_file*>(file + 1);
      file->base.pMethods = nullptr;
      const int rc = under->xOpen(under, name, file->real, flags, out);
      if (rc == SQLITE_OK) file->base.pMethods = &methods;
      return rc;
    };
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int dirSync) {
      Step();
      return under->xDelete(under, name, dirSync);
    };
    methods = sqlite3_io_methods{};
    methods.iVersion = 1;  // no shared memory, no mapping: the rollback journal alone
    methods.xClose = [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); };
    methods.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
      return Real(f)->pMethods->xRead(Real(f), p, n, at);
    };
    methods.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
      Step();
      return Real(f)->pMethods->xWrite(Real(f), p, n, at);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      Step();
      return Real(f)->pMethods->xTruncate(Real(f), size);
    };
    methods.xSync = [](sqlite3_file* f, int flags) {
      Step();
      return Real(f)->pMethods->xSync(Real(f), flags);
    };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); };
    methods.xLock = [](sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); };
    methods.xUnlock = [](sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
    };
    methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return Real(f)->pMethods->xFileControl(Real(f), op, arg);
    };
    methods.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) {
      return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    sqlite3_vfs_register(&vfs, 1);
  }
};

// What ygOpenPELLAN does with a new file: the open, then the snapshot
// "main" (the first write).
int Create(const std::string& path) {
  PellanPI db;
  MutableContainerT<ISnapshot> locked;
  if (!db.OpenPellan(FirstWriteMakes(path)) || !db.AddSnapshot(locked, "main")) return 1;
  return db.ClosePellan() ? 0 : 2;
}

}  // namespace

class FirstWriteTest : public DbTest {
 protected:
  // Whether the file holds the snapshot "main" (-1: it opens as no design).
  int HoldsMain() {
    PellanPI db;
    if (!db.OpenPellan(ProjectData(path_, "checker", false))) return -1;
    ContainerT<ISnapshot const> snapshot;
    return db.GetSnapshotByName(snapshot, "main") ? 1 : 0;
  }
  // The first row's text of a query through a connection of its own.
  std::string Text(const char* sql) {
    sqlite3* other = nullptr;
    sqlite3_stmt* s = nullptr;
    std::string text;
    if (sqlite3_open(path_.c_str(), &other) == SQLITE_OK && sqlite3_prepare_v2(other, sql, -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(other);
    return text;
  }
};

TEST_F(FirstWriteTest, TheTablesComeInTheFirstWritesCommit) {
  PellanPI db;
  ASSERT_TRUE(Ok(db.OpenPellan(FirstWriteMakes(path_))));
  ContainerT<ISnapshot const> snapshot;
  EXPECT_TRUE(Fails(db.GetSnapshotByName(snapshot, "main"), eCategoryModel, eCodeNotFound));
  EXPECT_EQ(std::filesystem::file_size(path_), 0u);  // nothing written yet, not even by the look-up
  MutableContainerT<ISnapshot> locked;
  ASSERT_TRUE(Ok(db.AddSnapshot(locked, "main")));
  EXPECT_EQ(FileChangeCounter(path_), 1u);
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  int64_t version = -1;
  ASSERT_TRUE(Ok(snapshot->GetContentVersion(version)));
  EXPECT_EQ(version, 1);  // the snapshot counts, not the tables
  ASSERT_TRUE(Ok(db.ClosePellan()));

  // Without the option (and for a read first) the open makes them alone.
  std::filesystem::remove(path_);
  PellanPI plain;
  ASSERT_TRUE(Ok(plain.OpenPellan(ProjectData(path_, "plain", true))));
  EXPECT_EQ(FileChangeCounter(path_), 1u);
  ASSERT_TRUE(Ok(plain.ClosePellan()));
}

// Killed before each change of a file in turn (journal, file, folder): the
// file is empty (an open that may create makes it), or holds the snapshot,
// never the tables alone nor a damaged file. (A killed store's transaction:
// ReliabilityTest.)
TEST_F(FirstWriteTest, AKilledCreatorLeavesAnEmptyFileOrTheSnapshot) {
  bool finished = false;
  for (int step = 1; step < 100 && !finished; ++step) {
    SCOPED_TRACE("killed before change " + std::to_string(step));
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + "-journal");
    std::filesystem::remove(path_ + "-locks");
    const pid_t child = child_process::Start([&] {
      KillingVfs::Install(step);
      return Create(path_);
    });
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    finished = WIFEXITED(status);
    ASSERT_TRUE(!finished || WEXITSTATUS(status) == 0) << "the creator failed: " << WEXITSTATUS(status);
    const int holds = HoldsMain();
    if (holds == -1) {
      // Its journal rolled back by that look: empty, and made by the next
      // open that may create it.
      EXPECT_FALSE(finished);
      EXPECT_EQ(std::filesystem::file_size(path_), 0u);
      PellanPI db;
      EXPECT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "next", true))));
    } else {
      EXPECT_EQ(holds, 1);
      EXPECT_EQ(Text("PRAGMA integrity_check"), "ok");
    }
  }
  EXPECT_TRUE(finished);
}

// A first write that fails (a full disk) takes the tables back with it: the
// next write makes them, in one commit with what it keeps.
TEST_F(FirstWriteTest, AFirstWriteUndoneLeavesTheTablesToMake) {
  const pid_t child = child_process::Start([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    PellanPI db;
    if (!db.OpenPellan(FirstWriteMakes(path_))) return 1;
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t was = limit.rlim_cur;
    limit.rlim_cur = 0;  // every write fails
    ::setrlimit(RLIMIT_FSIZE, &limit);
    MutableContainerT<ISnapshot> locked;
    if (db.AddSnapshot(locked, "main")) return 2;
    limit.rlim_cur = was;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ContainerT<ISnapshot const> snapshot;
    if (db.GetSnapshotByName(snapshot, "main").GetErrorCode() != eCodeNotFound) return 3;
    if (!db.AddSnapshot(locked, "main")) return 4;
    return db.ClosePellan() ? 0 : 5;
  });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FileChangeCounter(path_), 1u);
  EXPECT_EQ(HoldsMain(), 1);
}

// Another process makes the file between this open and its first call: a
// look-up finds what it made, a write adds to it, and its identity stays.
TEST_F(FirstWriteTest, AFileMadeMeanwhileIsTakenAsItIs) {
  for (const bool lookUpFirst : {true, false}) {
    SCOPED_TRACE(lookUpFirst ? "a look-up first" : "a write first");
    std::filesystem::remove(path_);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Forked before this process opens the file: the child's open is its own.
    const pid_t other = child_process::Start([&] {
      char c = 0;
      if (::read(go[0], &c, 1) != 1) return 1;
      PellanPI db;
      MutableContainerT<ISnapshot> locked;
      MutableContainerT<IBlock> top;
      if (!db.OpenPellan(ProjectData(path_, "other", true)) || !db.AddSnapshot(locked, "main") ||
          !locked->AddBlock(top, "top", false))
        return 2;
      return db.ClosePellan() ? 0 : 3;
    });
    PellanPI db;
    ASSERT_TRUE(Ok(db.OpenPellan(FirstWriteMakes(path_))));
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[0]);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const int64_t identity = Query("SELECT value FROM meta WHERE key = 'database'");

    ContainerT<ISnapshot const> snapshot;
    MutableContainerT<ISnapshot> locked;
    if (lookUpFirst) {
      ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
      ListT<BlockInfo> found;
      ASSERT_TRUE(Ok(snapshot->FindBlock(found, "top", {})));
      EXPECT_EQ(found.size(), 1u);
    } else {
      EXPECT_TRUE(Fails(db.AddSnapshot(locked, "main"), eCategoryModel, eCodeNameExists));
      EXPECT_TRUE(Ok(db.AddSnapshot(locked, "second")));
    }
    ASSERT_TRUE(Ok(db.ClosePellan()));
    EXPECT_EQ(Query("SELECT value FROM meta WHERE key = 'database'"), identity);
    EXPECT_EQ(Query("SELECT count(*) FROM meta WHERE key = 'database'"), 1);
  }
}
