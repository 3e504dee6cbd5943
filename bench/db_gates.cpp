// Storing a flat design into a design database and loading it back, as the
// example host's database job does, against a plain SQLite program doing the
// same row work on the same schema in the same run.
//
// The design: the gates project of bench/gate_project.h.
// - BM_GateStore/N: the sheet and its symbol stored into a new database file
//   as `lintara --database` does: open, ygStore, close, timed; reading them
//   from their files first is reported apart as "read_ms". Each iteration
//   also times BM_GateStoreSqlite's work right after it: "vs_sqlite" is the
//   ratio of the two.
// - BM_GateStoreSqlite/N: every row that store left in the file (all tables),
//   inserted into a new file made with the same schema, indexes and pragmas,
//   one prepared statement per table, in one transaction.
// - BM_GateStoreAgain/N: the same sheet stored again, unchanged, into the
//   file a first store just made (the job run twice on its own file);
//   "vs_first" is its time over that first store's.
// - BM_GateLoadBack/N: the sheet loaded back from the stored file and every
//   net compared with the nets read from its file.
// - BM_GateLoadSqlite/N: every one of those rows read back by its primary key.
// The "rows" counter is the number of rows the store wrote.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/cold_heap.h"
#include "bench/gate_project.h"
#include "bench/sheet_files.h"
#include "bench/sqlite_peer.h"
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

using sqlite_peer::Exec;
using sqlite_peer::LookupSql;
using sqlite_peer::OpenRaw;
using sqlite_peer::Rows;
using sqlite_peer::Table;

Rows& StoredRows(int gates) {
  static std::map<int, Rows>* all = new std::map<int, Rows>();
  auto it = all->find(gates);
  if (it != all->end()) return it->second;
  return all->emplace(gates, sqlite_peer::ReadRows(StoredDesign(gates).path)).first->second;
}

// The same rows into a new file; its path.
std::string PlainInsert(const Rows& rows, int gates) {
  const std::string path = NewDatabase(gates);
  sqlite_peer::PlainInsert(rows, path);
  return path;
}

// ---- Benchmarks ----

// Stores the open project into a new file, the database's part timed. Each
// iteration also times its peer right after it, so that the ratio holds
// however fast the machine runs at that moment: a first store, the plain
// SQLite insert of the same rows ("sqlite_ms", "vs_sqlite"); a store again
// (`again`: into the file the first store of the iteration made, as the job
// run twice on its own file), that first store ("first_ms", "vs_first").
// Run alone (one size), the store is the first of its process, as the host
// job's is: its heap grows from nothing, page by page.
void TimedStores(benchmark::State& state, bool again) {
  const int gates = int(state.range(0));
  OpenProject project(gates);
  double read = 0, timed = 0, peer = 0;
  size_t rows = 0;
  const auto store = [&](const std::string& path) {
    bench::GiveHeapBack();
    lintara_host::RoundTripSummary summary;
    {
      sheet_bench::QuietStdout quiet;
      summary = lintara_host::StoreIntoDatabase(path);
    }
    if (!summary.failure.empty() || !summary.stored) Die("the store failed: " + summary.failure);
    read += summary.readSeconds;
    return summary.storeSeconds;
  };
  for (auto _ : state) {
    const std::string path = NewDatabase(gates);
    double seconds = 0, other = 0;
    if (again) {
      other = store(path);
      seconds = store(path);
    } else {
      seconds = store(path);
      // The rows this store wrote, read only now: held during the store they
      // would change the heap it runs in.
      Rows written = sqlite_peer::ReadRows(path);
      rows = written.count;
      const std::string plain = NewDatabase(gates);
      bench::GiveHeapBack();
      const auto start = std::chrono::steady_clock::now();
      sqlite_peer::PlainInsert(written, plain);
      other = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      sqlite_peer::Free(written);
      std::filesystem::remove(plain);
    }
    state.SetIterationTime(seconds);
    timed += seconds;
    peer += other;
    std::filesystem::remove(path);
  }
  if (!again) state.counters["rows"] = double(rows);
  state.counters["read_ms"] = benchmark::Counter(read * 1e3 / (again ? 2 : 1), benchmark::Counter::kAvgIterations);
  state.counters[again ? "first_ms" : "sqlite_ms"] = benchmark::Counter(peer * 1e3, benchmark::Counter::kAvgIterations);
  state.counters[again ? "vs_first" : "vs_sqlite"] = timed / peer;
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

// One iteration of a large design is long enough to time; a small one's
// is not, and takes more.
int IterationsFor(int gates) { return gates <= 1000 ? 10 : gates <= 5000 ? 3 : 1; }

// Each benchmark at 1k, 5k and 20k gates, then the stores at 50k (run them
// alone with --benchmark_filter=Store.*/50000).
const bool g_registered = [] {
  const struct {
    const char* name;
    void (*function)(benchmark::State&);
    bool manualTime, to50k;
  } benchmarks[] = {
      {"BM_GateStore", BM_GateStore, true, true},         {"BM_GateStoreSqlite", BM_GateStoreSqlite, false, true},
      {"BM_GateStoreAgain", BM_GateStoreAgain, true, true}, {"BM_GateLoadBack", BM_GateLoadBack, false, false},
      {"BM_GateLoadSqlite", BM_GateLoadSqlite, false, false},
  };
  for (const bool large : {false, true})
    for (const auto& b : benchmarks) {
      if (large && !b.to50k) continue;
      for (int gates : large ? std::vector<int>{50000} : std::vector<int>{1000, 5000, 20000}) {
        auto* registered = benchmark::RegisterBenchmark(b.name, b.function);
        registered->Arg(gates)->Iterations(IterationsFor(gates))->Unit(benchmark::kMillisecond);
        if (b.manualTime) registered->UseManualTime();
      }
    }
  return true;
}();

}  // namespace
