// A design database in a fresh temporary directory, with helpers that show a
// failed result's description or catch a thrown one.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/db/pellan_access.h"
#include "platform/db/statements.h"

// The key under which the file keeps an Index, as SQL text (for SQL that a
// test runs on the file as another writer would).
inline std::string KeyText(const Pellan::Index& index) {
  return std::to_string(Pellan::detail::StoredKey(index.ToUInt64(), Pellan::detail::KeySchemeOf(Pellan::detail::kFormat)));
}

// SQL that rewrites a design file of this format as an older `format` keyed
// it (every column that holds an Index), recording `format`.
inline std::string OlderKeyOrderSql(int format) {
  const bool swap = Pellan::detail::KeySchemeOf(format) == Pellan::detail::KeyScheme::kContainerFirst;
  auto rekeyed = [swap](const char* column) {
    const std::string c = column;
    // This format's key (container, serial, type) back to the Index
    const std::string index = "(((" + c + " & 255) << 56) | (((" + c + " >> 8) & 16777215) << 32) | ((" + c +
                              " >> 32) & 4294967295))";
    if (!swap) return index;
    return "(((" + index + " & 4294967295) << 32) | ((" + index + " >> 32) & 4294967295))";
  };
  return "BEGIN;"
         " CREATE TEMP TABLE o AS SELECT * FROM object; DELETE FROM object;"
         " INSERT INTO object SELECT " + rekeyed("idx") + ", kind, " + rekeyed("snap") + ", " + rekeyed("parent") +
         ", " + rekeyed("ref") + ", " + rekeyed("child") +
         ", container, types, flags, num, name, label, partition, view, extra FROM o;"
         " CREATE TEMP TABLE a AS SELECT * FROM attr; DELETE FROM attr;"
         " INSERT INTO attr SELECT " + rekeyed("owner") + ", pos, type, name, value FROM a;"
         " CREATE TEMP TABLE b AS SELECT * FROM bus_net; DELETE FROM bus_net;"
         " INSERT INTO bus_net SELECT " + rekeyed("bus") + ", pos, " + rekeyed("net") + " FROM b;"
         " CREATE TEMP TABLE d AS SELECT * FROM display; DELETE FROM display;"
         " INSERT INTO display SELECT " + rekeyed("view") + ", " + rekeyed("obj") + ", kind, name, value, data FROM d;"
         " CREATE TEMP TABLE p AS SELECT * FROM pin_net; DELETE FROM pin_net;"
         " INSERT INTO pin_net SELECT " + rekeyed("pin") + ", pos, " + rekeyed("net") + " FROM p;"
         " UPDATE meta SET value = " + std::to_string(format) + " WHERE key = 'format';"
         " COMMIT;";
}

// The file's change counter (its header's bytes 24 to 27): the commits that
// reached it (0 for a file without a header).
inline uint32_t FileChangeCounter(const std::string& path) {
  unsigned char header[28] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  const bool whole = f != nullptr && std::fread(header, 1, sizeof header, f) == sizeof header;
  if (f != nullptr) std::fclose(f);
  if (!whole) return 0;
  return uint32_t(header[24]) << 24 | uint32_t(header[25]) << 16 | uint32_t(header[26]) << 8 | header[27];
}

inline ::testing::AssertionResult Ok(const Pellan::Result& r) {
  if (r.IsSuccess()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "category " << r.GetErrorCategory() << " code " << r.GetErrorCode() << ": "
                                       << r.GetDescription();
}

inline ::testing::AssertionResult Fails(const Pellan::Result& r, int32_t category, int32_t code) {
  if (!r.IsSuccess() && r.GetErrorCategory() == category && r.GetErrorCode() == code && !r.GetDescription().empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (r.IsSuccess() ? "success" : "failure") << " category "
                                       << r.GetErrorCategory() << " code " << r.GetErrorCode() << ": "
                                       << r.GetDescription();
}

// The result a call threw (success when it returned).
template <class F>
Pellan::Result Thrown(F&& call) {
  try {
    call();
  } catch (const Pellan::Result& r) {
    return r;
  }
  return Pellan::Result::Success();
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellan-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/design.db";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Opens (creating) the design file and its snapshot "main".
  void OpenMain(Pellan::PellanPI& db, Pellan::ContainerT<Pellan::ISnapshot const>& snapshot,
                Pellan::MutableContainerT<Pellan::ISnapshot>& locked) {
    ASSERT_TRUE(Ok(db.OpenPellan(Pellan::ProjectData(path_, "test", true))));
    if (!db.GetSnapshotByName(snapshot, "main")) {
      ASSERT_TRUE(Ok(db.AddSnapshot(locked, "main")));
      ASSERT_TRUE(Ok(db.GetSnapshotByName(snapshot, "main")));
    } else {
      ASSERT_TRUE(Ok(Pellan::LockerT<Pellan::ISnapshot>::Lock(snapshot, locked)));
    }
  }

  // The design file opened: its snapshot "main", that snapshot locked, and
  // Index look-ups.
  struct Opened {
    Pellan::PellanPI db;
    Pellan::ContainerT<Pellan::ISnapshot const> snapshot;
    Pellan::MutableContainerT<Pellan::ISnapshot> locked;
    Pellan::IUIDManager uid;
  };
  void Open(Opened& o) {
    OpenMain(o.db, o.snapshot, o.locked);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Ok(o.snapshot->GetUIDManager(o.uid)));
  }

  // A closed design: the snapshot "main" with a block "top" holding the
  // signal nets n0 to n<nets - 1>.
  void MakeDesign(int nets = 0) {
    Pellan::PellanPI db;
    Pellan::ContainerT<Pellan::ISnapshot const> snapshot;
    Pellan::MutableContainerT<Pellan::ISnapshot> locked;
    OpenMain(db, snapshot, locked);
    Pellan::MutableContainerT<Pellan::IBlock> top;
    ASSERT_TRUE(Ok(locked->AddBlock(top, "top", false)));
    // One commit for all the nets: a commit each (a synced write each) took
    // seconds for a design of some hundreds.
    ASSERT_TRUE(Ok(locked->BeginTransaction()));
    for (int i = 0; i < nets; ++i) {
      Pellan::MutableContainerT<Pellan::INet> net;
      ASSERT_TRUE(Ok(top->AddNet(net, "n" + std::to_string(i), {Pellan::eNetTypeSignal})));
    }
    ASSERT_TRUE(Ok(locked->CommitTransaction()));
  }

  // Runs SQL on the file through a connection of its own (another writer).
  void Sql(const std::string& sql) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &error);
    std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(other);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  // The first column of the first row of a query through a connection of
  // its own; -1 when there is none.
  int64_t Query(const std::string& sql) {
    sqlite3* other = nullptr;
    int64_t value = -1;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_open(path_.c_str(), &other) == SQLITE_OK &&
        sqlite3_prepare_v2(other, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(other);
    return value;
  }

  std::string dir_;
  std::string path_;
};
