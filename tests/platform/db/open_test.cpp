// Opening design files: a copy is told from its original, a file that is not
// a design database is left exactly as it was, an existing design opens while
// another connection writes, and a read-only file opens for reading.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "db_fixture.h"

using namespace Pellan;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the next
// reader sees every byte. Empty bytes still leave a file, of zero length.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Needs a design that is open and has a snapshot named main; the number returned is the database
// part of that snapshot's index.
uint64_t Identity(PellanPI& db) {
  ContainerT<ISnapshot const> snapshot;
  SnapshotInfo info;
  EXPECT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  EXPECT_TRUE(Ok(snapshot->GetInfo(info)));
  return info.gindex.GetDatabase();
}

}  // namespace

class OpenTest : public DbTest {};

TEST_F(OpenTest, ACopyOfADesignHasAnIdentityOfItsOwn) {
  MakeDesign();
  const std::string copy = dir_ + "/copy.db";
  // Both files hold the same bytes at this point, so the differing identities expected below
  // cannot come from the copied content alone.
  std::filesystem::copy_file(path_, copy);
  uint64_t first = 0;
  {
    PellanPI original, duplicate;
    ASSERT_TRUE(Ok(original.OpenPellan(ProjectData(path_, "a", false))));
    ASSERT_TRUE(Ok(duplicate.OpenPellan(ProjectData(copy, "b", false))));
    first = Identity(original);
    EXPECT_NE(first, 0u);
    EXPECT_NE(Identity(duplicate), first);
  }
  // One file keeps its identity from one open to the next.
  PellanPI again;
  ASSERT_TRUE(Ok(again.OpenPellan(ProjectData(path_, "c", false))));
  EXPECT_EQ(Identity(again), first);
}

TEST_F(OpenTest, FilesThatAreNotDesignsAreLeftUntouched) {
  const std::string text = "not a database at all\n" + std::string(5000, 'x');
  struct Case {
    const char* what;
    bool sqlite;  // made by another program through SQLite
    std::string bytes;
    bool create;
    int32_t code;
  };
  // Only the empty file is opened with create off, because with create on an empty file may become
  // a design. The other two have it on, to show that leave to create does not extend to a file
  // that already holds something else.
  const Case cases[] = {
      {"an empty file, not to be created", false, "", false, eCodeNotADatabase},
      {"a text file", false, text, true, eCodeNotADatabase},
      {"another program's SQLite file", true, "", true, eCodeNotADatabase},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Without this the SQLite case would open the text file of the turn before instead of making a
    // new database. A file already missing is no error here.
    std::filesystem::remove(path_);
    if (k.sqlite)
      Sql("CREATE TABLE t(x); INSERT INTO t VALUES(1)");  // rollback journal: the default
    else
      WriteBytes(path_, k.bytes);
    const std::string before = Bytes(path_);
    PellanPI db;
    EXPECT_TRUE(Fails(db.OpenPellan(ProjectData(path_, "t", k.create)), eCategoryIo, k.code));
    EXPECT_EQ(Bytes(path_), before);  // not switched to WAL, not initialised
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal"));
  }
}

TEST_F(OpenTest, AnExistingDesignOpensWhileAnotherConnectionWrites) {
  MakeDesign();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once and keeps it until the ROLLBACK below, in
  // this same thread. An open that needed that lock could not get it by waiting, so its success
  // shows that it does without.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO meta(key, value) VALUES('other', 1)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  DatabaseOptions options;
  options.busyTimeoutMillis = 200;
  PellanPI db;
  EXPECT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "reader", false, options))));
  ContainerT<ISnapshot const> snapshot;
  ListT<BlockInfo> found;
  EXPECT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  EXPECT_TRUE(Ok(snapshot->FindBlock(found, "top", {})));
  EXPECT_EQ(found.size(), 1u);
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

TEST_F(OpenTest, AReadOnlyDesignOpensForReadingOnly) {
  MakeDesign();
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);  // binds the superuser too
  const std::string before = Bytes(path_);
  PellanPI db;
  ASSERT_TRUE(Ok(db.OpenPellan(ProjectData(path_, "reader", false))));
  ContainerT<ISnapshot const> snapshot;
  ListT<BlockInfo> found;
  ContainerT<IBlock const> top;
  ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
  ASSERT_TRUE(Ok(snapshot->FindBlock(found, "top", {})));
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(Ok(snapshot->GetBlock(top, found[0].index)));

  // Locking the block succeeds even here; the refusal comes from the calls that would change
  // something: adding a net, beginning a transaction, adding a snapshot.
  MutableContainerT<IBlock> block;
  ASSERT_TRUE(Ok(LockerT<IBlock>::Lock(top, block)));
  MutableContainerT<INet> net;
  EXPECT_TRUE(Fails(block->AddNet(net, "n", {eNetTypeSignal}), eCategoryIo, eCodeReadOnly));
  EXPECT_TRUE(Fails(snapshot->BeginTransaction(), eCategoryIo, eCodeReadOnly));
  MutableContainerT<ISnapshot> other;
  EXPECT_TRUE(Fails(db.AddSnapshot(other, "other"), eCategoryIo, eCodeReadOnly));
  // Closed before the bytes are compared, so that a write made while closing would show too.
  ASSERT_TRUE(Ok(db.ClosePellan()));
  EXPECT_EQ(Bytes(path_), before);
}
