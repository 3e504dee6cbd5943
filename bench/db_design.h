// What the design-database benchmarks share: a failed result ends the run,
// designs live in one temporary directory, and the raw SQLite peer opens the
// same files the way a program using SQLite directly would.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_dir.h"
#include "platform/db/pellan_access.h"

namespace bench {

inline void Check(const Pellan::Result& r) {
  if (!r) {
    std::fprintf(stderr, "%s\n", r.GetDescription().c_str());
    std::abort();
  }
}

// A new design file with the snapshot "main", locked.
struct DbDesign {
  Pellan::PellanPI db;
  Pellan::ContainerT<Pellan::ISnapshot const> snapshot;
  Pellan::MutableContainerT<Pellan::ISnapshot> locked;
  Pellan::IUIDManager uid;
  std::string path;

  explicit DbDesign(const std::string& name) : path(TempDir("pellanbench") + "/" + name) {
    Check(db.OpenPellan(Pellan::ProjectData(path, "bench", true)));
    Check(db.AddSnapshot(locked, "main"));
    snapshot = Pellan::ContainerT<Pellan::ISnapshot const>(locked);
    Check(snapshot->GetUIDManager(uid));
  }
};

// A second connection to a file, as a program using SQLite directly has.
inline sqlite3* RawSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  return db;
}

inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) std::abort();
  return s;
}

}  // namespace bench
