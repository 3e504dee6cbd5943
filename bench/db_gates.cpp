// Storing a flat design into a design database and loading it back, as the
// example host's database job does, against a plain SQLite program doing the
// same row work on the same schema in the same run.
//
// The design: the gates project of bench/gate_project.h.
// - BM_GateStore/N: the sheet and its symbol stored into a new database file
//   as `lintara --database` does: open, ygStore, close, timed; reading them
//   from their files first is reported apart as "read_ms".
// - BM_GateStoreSqlite/N: every row that store left in the file (all tables),
//   inserted into a new file made with the same schema, indexes and pragmas,
//   one prepared statement per table, in one transaction.
// - BM_GateStoreAgain/N: the same sheet stored again, unchanged, into a copy
//   of a file that holds it already (the job run twice on its own file).
// - BM_GateLoadBack/N: the sheet loaded back from the stored file and every
//   net compared with the nets read from its file.
// - BM_GateLoadSqlite/N: every one of those rows read back by its primary key.
// The "rows" counter is the number of rows the store wrote.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/gate_project.h"
#include "bench/sheet_files.h"
#include "tools/lintara/store_job.h"

namespace {

using gate_project::Die;
using gate_project::OpenProject;

std::string NewDatabase(int gates) {
  static int round = 0;
  return sheet_bench::Root() + "/gates" + std::to_string(gates) + "-" + std::to_string(round++) + ".db";
}

// The stored design of a size: its file, and the nets read from the sheet
// file that a load back must give again.
struct Stored {
  std::string path;
  lintara_host::RoundTripSummary files;
};

Stored& StoredDesign(int gates) {
  static std::map<int, Stored>* stored = new std::map<int, Stored>();
  auto it = stored->find(gates);
  if (it != stored->end()) return it->second;
  Stored s;
  s.path = NewDatabase(gates);
  sheet_bench::QuietStdout quiet;
  lintara_host::RoundTripSummary summary = lintara_host::StoreIntoDatabase(s.path);
  if (!summary.failure.empty() || !summary.stored) Die("the store failed: " + summary.failure);
  lintara_host::LoadFromFiles(summary);
  for (const auto& sheet : summary.sheets)
    if (sheet.fileNets.size() != size_t(gates)) Die(sheet.title + ": " + std::to_string(sheet.fileNets.size()) + " nets");
  s.files = summary;
  return stored->emplace(gates, std::move(s)).first->second;
}

// ---- The plain SQLite peer ----

sqlite3* OpenRaw(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) std::abort();
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON", nullptr,
                   nullptr, nullptr) != SQLITE_OK)
    std::abort();
  return db;
}

void Exec(sqlite3* db, const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.c_str(), sqlite3_errmsg(db));
    std::abort();
  }
}

// One table's rows as the store left them, with its schema and key.
struct Table {
  std::string name;
  std::vector<std::string> columns;
  std::vector<int> key;  // positions of the primary-key columns
  std::vector<std::vector<sqlite3_value*>> rows;
};

struct Rows {
  std::vector<std::string> schema;  // CREATE statements, tables first
  std::vector<Table> tables;
  size_t count = 0;
};

Rows& StoredRows(int gates) {
  static std::map<int, Rows>* all = new std::map<int, Rows>();
  auto it = all->find(gates);
  if (it != all->end()) return it->second;
  Rows rows;
  sqlite3* db = OpenRaw(StoredDesign(gates).path, SQLITE_OPEN_READWRITE);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY type DESC", -1,
                     &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    rows.schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
    if (std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "table")
      rows.tables.push_back(Table{reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), {}, {}, {}});
  }
  sqlite3_finalize(s);
  for (Table& t : rows.tables) {
    sqlite3_prepare_v2(db, ("SELECT name, pk FROM pragma_table_info('" + t.name + "') ORDER BY cid").c_str(), -1,
                       &s, nullptr);
    std::map<int, int> key;
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (sqlite3_column_int(s, 1) > 0) key[sqlite3_column_int(s, 1)] = int(t.columns.size());
      t.columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
    for (const auto& [order, column] : key) t.key.push_back(column);
    sqlite3_prepare_v2(db, ("SELECT * FROM " + t.name).c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::vector<sqlite3_value*> row;
      for (size_t c = 0; c < t.columns.size(); ++c) row.push_back(sqlite3_value_dup(sqlite3_column_value(s, int(c))));
      t.rows.push_back(std::move(row));
    }
    sqlite3_finalize(s);
    rows.count += t.rows.size();
  }
  sqlite3_close(db);
  return all->emplace(gates, std::move(rows)).first->second;
}

std::string InsertSql(const Table& t) {
  std::string sql = "INSERT INTO " + t.name + " VALUES(";
  for (size_t c = 0; c < t.columns.size(); ++c) sql += c ? ", ?" : "?";
  return sql + ")";
}

std::string LookupSql(const Table& t) {
  std::string sql = "SELECT * FROM " + t.name + " WHERE ";
  if (t.key.empty()) return sql + "rowid = ?1";
  for (size_t k = 0; k < t.key.size(); ++k)
    sql += (k ? " AND " : "") + t.columns[size_t(t.key[k])] + " = ?" + std::to_string(k + 1);
  return sql;
}

// The same rows into a new file; its path.
std::string PlainInsert(const Rows& rows, int gates) {
  const std::string path = NewDatabase(gates);
  sqlite3* db = OpenRaw(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  Exec(db, "BEGIN IMMEDIATE");
  for (const std::string& create : rows.schema) Exec(db, create);
  for (const Table& t : rows.tables) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, InsertSql(t).c_str(), -1, &s, nullptr) != SQLITE_OK) std::abort();
    for (const auto& row : t.rows) {
      for (size_t c = 0; c < row.size(); ++c) sqlite3_bind_value(s, int(c + 1), row[c]);
      if (sqlite3_step(s) != SQLITE_DONE) std::abort();
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return path;
}

// ---- Benchmarks ----

// Stores the open project into a new file; `again`: into a copy of the file
// that holds it already. Only the database's part is timed.
void TimedStores(benchmark::State& state, bool again) {
  const int gates = int(state.range(0));
  OpenProject project(gates);
  const std::string stored = StoredDesign(gates).path;
  double read = 0;
  for (auto _ : state) {
    const std::string path = NewDatabase(gates);
    if (again) std::filesystem::copy_file(stored, path, std::filesystem::copy_options::overwrite_existing);
    lintara_host::RoundTripSummary summary;
    {
      sheet_bench::QuietStdout quiet;
      summary = lintara_host::StoreIntoDatabase(path);
    }
    if (!summary.failure.empty() || !summary.stored) Die("the store failed: " + summary.failure);
    state.SetIterationTime(summary.storeSeconds);
    read += summary.readSeconds;
    std::filesystem::remove(path);
  }
  state.counters["rows"] = double(StoredRows(gates).count);
  state.counters["read_ms"] = benchmark::Counter(read * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_GateStore(benchmark::State& state) { TimedStores(state, false); }
void BM_GateStoreAgain(benchmark::State& state) { TimedStores(state, true); }

void BM_GateStoreSqlite(benchmark::State& state) {
  const int gates = int(state.range(0));
  {
    OpenProject project(gates);
    StoredRows(gates);
  }
  const Rows& rows = StoredRows(gates);
  for (auto _ : state) {
    const std::string path = PlainInsert(rows, gates);
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.counters["rows"] = double(rows.count);
}

void BM_GateLoadBack(benchmark::State& state) {
  const int gates = int(state.range(0));
  OpenProject project(gates);
  Stored& stored = StoredDesign(gates);
  for (auto _ : state) {
    lintara_host::RoundTripSummary summary = stored.files;
    {
      sheet_bench::QuietStdout quiet;
      lintara_host::LoadBackFromDatabase(stored.path, summary);
    }
    if (!summary.Equal()) Die("the nets loaded back differ");  // every net as read from its file
  }
  state.counters["rows"] = double(StoredRows(gates).count);
}

void BM_GateLoadSqlite(benchmark::State& state) {
  const int gates = int(state.range(0));
  {
    OpenProject project(gates);
    StoredRows(gates);
  }
  const Rows& rows = StoredRows(gates);
  sqlite3* db = OpenRaw(StoredDesign(gates).path, SQLITE_OPEN_READWRITE);
  for (auto _ : state) {
    size_t found = 0;
    Exec(db, "BEGIN");
    for (const Table& t : rows.tables) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, LookupSql(t).c_str(), -1, &s, nullptr) != SQLITE_OK) std::abort();
      for (const auto& row : t.rows) {
        for (size_t k = 0; k < t.key.size(); ++k) sqlite3_bind_value(s, int(k + 1), row[size_t(t.key[k])]);
        while (sqlite3_step(s) == SQLITE_ROW) {
          for (size_t c = 0; c < row.size(); ++c) benchmark::DoNotOptimize(sqlite3_column_blob(s, int(c)));
          ++found;
        }
        sqlite3_reset(s);
      }
      sqlite3_finalize(s);
    }
    Exec(db, "COMMIT");
    if (found < rows.count) std::abort();
  }
  sqlite3_close(db);
  state.counters["rows"] = double(rows.count);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1);
  for (int gates : {1000, 5000, 20000}) b->Arg(gates);
}

BENCHMARK(BM_GateStore)->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_GateStoreSqlite)->Apply(Sizes);
BENCHMARK(BM_GateStoreAgain)->Apply(Sizes)->UseManualTime();
BENCHMARK(BM_GateLoadBack)->Apply(Sizes);
BENCHMARK(BM_GateLoadSqlite)->Apply(Sizes);
// The 50k-gate store alone (run with --benchmark_filter=Store.*/50000).
BENCHMARK(BM_GateStore)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(50000)->UseManualTime();
BENCHMARK(BM_GateStoreSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(50000);
BENCHMARK(BM_GateStoreAgain)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(50000)->UseManualTime();

}  // namespace
