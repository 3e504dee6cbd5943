// The design store: ygStore of a design of 50 sheets (100 nets and 20
// instances each) over 200 symbols into a new database file, against writing
// the same blocks as sheet files; ygStore of 10 to 1,000 small sheets (10
// nets and 4 instances each), whose time per sheet must not grow with the
// number of sheets, against the same sheets written as files and against
// plain SQLite inserting the rows the store writes (each store's peer
// timed right after it, "vs_sqlite"; "faults" and "sqlite_faults" count the
// new pages each grew into); and the sample
// project stored into a database and loaded back, against loading its
// sheets from their files. Stores and writes are timed by the clock (and
// per_sheet with it): their cost includes waiting for the disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/cold_heap.h"
#include "bench/sheet_files.h"
#include "bench/sqlite_peer.h"
#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "dbstore/yg_store.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "runtime/zvfdir.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/data_source.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"

namespace {

// A generated design: sheets over symbols, each sheet with nets (labelled)
// and instances on the first nets.
struct Shape {
  int sheets, symbols, nets, instances;
};
constexpr Shape kWide{50, 200, 100, 20};
constexpr Shape kSmallSheets{0, 20, 10, 4};  // times the number of sheets asked for

const char kSymbolText[] =
    "V 53\nY 1\nD 0 0 40 40\nZ 10\ni 4\nP 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 A\n"
    "P 2 0 30 10 30 0 2 0\nL 2 30 8 0 1 0 1 0 B\nP 3 40 10 30 10 0 3 0\nL 32 10 8 0 1 0 1 0 Y\n"
    "P 4 40 30 30 30 0 3 0\nL 32 30 8 0 1 0 1 0 Z\nb 10 0 30 40\nU 0 50 10 0 1 0 REFDES=U?\nE\n";

// Sheet s: nets with labels, instances of symbols 4s .. 4s+k (mod symbols).
std::string SheetText(const Shape& shape, int s) {
  std::string out = sheet_bench::Head();
  for (int i = 0; i < shape.nets; ++i)
    sheet_bench::AppendNet(out, i + 1, (i % 20) * 50, (i / 20) * 20, i < shape.instances);
  for (int k = 0; k < shape.instances; ++k) {
    char buf[256];
    const int symbol = (s * 4 + k) % shape.symbols, x = (k % 20) * 50, y = (k / 20) * 20;
    std::snprintf(buf, sizeof buf, "I %d lib:sym%d 1 %d %d 0 1 '\nA %d %d 10 0 1 3 REFDES=U%d\nC %d 1 1 0\nX 2 0\n",
                  shape.nets + k + 1, symbol, x, y - 10, x, y - 10, k + 1, k + 1);
    out += buf;
  }
  return out + "E\n";
}

void ReadText(block* b, std::string text) {
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  q_rcancelled = 0;
  if (qjBlockReadStream(b, f) != 1) std::abort();
  std::fclose(f);
}

// A sheet's symbols come from the host's block list.
class ListedSymbols : public Qrl::Core::IDataSource {
 public:
  block* GetSymbolBlock(const char* library, const char* name, const char*) const override {
    return ygBlockLoad(KIND_SYMBOL, library, name, 1, 0, nullptr);
  }
};

// The design in the host's block list (which keeps the one reference).
std::vector<block*> BuildDesign(const Shape& shape) {
  static ListedSymbols* source = new ListedSymbols;  // kept for the run
  Qrl::Core::q_set_data_source(source);
  std::vector<block*> blocks;
  for (int i = 0; i < shape.symbols; ++i) {
    block* b = ygBlockLoad(KIND_SYMBOL, "lib", ("sym" + std::to_string(i)).c_str(), 1, 0, nullptr);
    q_free_ref(b);
    ReadText(b, kSymbolText);
    blocks.push_back(b);
  }
  for (int s = 0; s < shape.sheets; ++s) {
    block* b = ygBlockLoad(KIND_SCHEMATIC, "lib", ("sheet" + std::to_string(s)).c_str(), 1, 0, nullptr);
    q_free_ref(b);
    ReadText(b, SheetText(shape, s));
    blocks.push_back(b);
  }
  Qrl::Core::q_set_data_source(nullptr);
  return blocks;
}

std::string NewPath(const char* prefix) {
  static int round = 0;
  return sheet_bench::Root() + "/" + prefix + std::to_string(round++) + ".db";
}

// ygStore and closing the file (its checkpoint: the store's pages reach the
// database file there or at the store's own commit, by the size of the log)
// are timed; making the new file is the "open" counter, in milliseconds per
// store. Each iteration also times its peer right after it, so that the
// ratio holds however fast the machine runs at that moment: plain SQLite
// inserting the rows this store wrote into a new file ("sqlite_ms",
// "vs_sqlite", both by the clock).
void StoreDesign(benchmark::State& state, const Shape& shape) {
  sheet_bench::Root();
  double open = 0, stored = 0, peer = 0, faults = 0, peerFaults = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    state.PauseTiming();
    BuildDesign(shape);  // afresh: a store gives the objects Indexes of its file
    const std::string path = NewPath("design");
    bench::GiveHeapBack();
    {
      sheet_bench::QuietStdout quiet;
      const auto start = Clock::now();
      if (!ygOpenPELLAN(path.c_str(), "main", "bench", true)) std::abort();
      const auto opened = Clock::now();
      open += std::chrono::duration<double, std::milli>(opened - start).count();
      const double touched = bench::MinorFaults();
      state.ResumeTiming();
      if (!ygStore()) {
        std::fprintf(stderr, "not stored: %s\n", ygStoreErrors());
        std::abort();
      }
      ygClosePELLAN();
      state.PauseTiming();
      faults += bench::MinorFaults() - touched;
      stored += std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
    }
    ygFreeBlocks();
    // The rows this store wrote, read only now: held during the store they
    // would change the heap it runs in.
    sqlite_peer::Rows rows = sqlite_peer::ReadRows(path);
    const std::string plain = NewPath("plain");
    bench::GiveHeapBack();
    const double peerTouched = bench::MinorFaults();
    const auto start = Clock::now();
    sqlite_peer::PlainInsert(rows, plain);
    peer += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    peerFaults += bench::MinorFaults() - peerTouched;
    sqlite_peer::Free(rows);
    std::filesystem::remove(plain);
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  state.counters["open"] = benchmark::Counter(open, benchmark::Counter::kAvgIterations);
  state.counters["sqlite_ms"] = benchmark::Counter(peer, benchmark::Counter::kAvgIterations);
  state.counters["vs_sqlite"] = stored / peer;
  // New pages touched per store and per peer run.
  state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  state.counters["sqlite_faults"] = benchmark::Counter(peerFaults, benchmark::Counter::kAvgIterations);
  state.counters["blocks"] = shape.sheets + shape.symbols;
  state.counters["per_sheet"] =
      benchmark::Counter(shape.sheets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Peer: the same blocks written as sheet files, one file each.
void WriteDesign(benchmark::State& state, const Shape& shape) {
  sheet_bench::Root();
  const std::vector<block*> blocks = BuildDesign(shape);
  const std::string dir = sheet_bench::Root() + "/files";
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    int n = 0;
    for (block* b : blocks) {
      const std::string path = dir + "/" + std::to_string(n++);
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr || qjWriteBlockRecords(b, f) != 0) std::abort();
      std::fclose(f);
    }
  }
  ygFreeBlocks();
  state.counters["blocks"] = shape.sheets + shape.symbols;
  state.counters["per_sheet"] =
      benchmark::Counter(shape.sheets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_YgStore(benchmark::State& state) { StoreDesign(state, kWide); }
BENCHMARK(BM_YgStore)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteSheetFiles(benchmark::State& state) { WriteDesign(state, kWide); }
BENCHMARK(BM_WriteSheetFiles)->UseRealTime()->Unit(benchmark::kMillisecond);

// Many small sheets: per_sheet stays flat from 10 to 1,000 sheets.
Shape SmallSheets(const benchmark::State& state) {
  Shape shape = kSmallSheets;
  shape.sheets = int(state.range(0));
  return shape;
}
void BM_YgStoreSheets(benchmark::State& state) { StoreDesign(state, SmallSheets(state)); }
BENCHMARK(BM_YgStoreSheets)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriteSheetFilesSheets(benchmark::State& state) { WriteDesign(state, SmallSheets(state)); }
BENCHMARK(BM_WriteSheetFilesSheets)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Peer: the rows ygStore of the same design leaves in its file, inserted
// into a new file by plain SQLite; timed with making and closing the file,
// which the store counts apart ("open") or with it (the close).
void PlainSqliteDesign(benchmark::State& state, const Shape& shape) {
  sheet_bench::Root();
  BuildDesign(shape);
  const std::string stored = NewPath("stored");
  {
    sheet_bench::QuietStdout quiet;
    if (!ygOpenPELLAN(stored.c_str(), "main", "bench", true) || !ygStore()) std::abort();
    ygClosePELLAN();
  }
  ygFreeBlocks();
  sqlite_peer::Rows rows = sqlite_peer::ReadRows(stored);
  std::filesystem::remove(stored);
  bench::GiveHeapBack();
  for (auto _ : state) {
    const std::string path = NewPath("plain");
    sqlite_peer::PlainInsert(rows, path);
    state.PauseTiming();
    std::filesystem::remove(path);
    bench::GiveHeapBack();
    state.ResumeTiming();
  }
  state.counters["rows"] = double(rows.count);
  state.counters["per_sheet"] =
      benchmark::Counter(shape.sheets, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  sqlite_peer::Free(rows);
}

void BM_PlainSqliteSheets(benchmark::State& state) { PlainSqliteDesign(state, SmallSheets(state)); }
BENCHMARK(BM_PlainSqliteSheets)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- The sample design ----

// A copy of the sample project, opened for the run.
const std::string& SampleProject() {
  static const std::string* dir = [] {
    auto* path = new std::string(sheet_bench::Root() + "/sample");
    std::filesystem::copy(LINTARA_SOURCE_DATA "/../examples/sample", *path,
                          std::filesystem::copy_options::recursive);
    ::setenv("ZRB_HOME", LINTARA_SOURCE_DATA "/../examples/install", 1);
    ::unsetenv("FDIR");
    zvFdirReset();
    static lintara_host::ProjectScope* scope = new lintara_host::ProjectScope(*path);  // kept for the run
    if (scope->Status() != 0) std::abort();
    return path;
  }();
  return *dir;
}

void BM_SampleStoreThenLoad(benchmark::State& state) {
  SampleProject();
  for (auto _ : state) {
    const std::string path = NewPath("sample");
    sheet_bench::QuietStdout quiet;
    lintara_host::RoundTripSummary summary = lintara_host::StoreIntoDatabase(path);
    lintara_host::LoadBackFromDatabase(path, summary);
    if (!summary.failure.empty()) std::abort();
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SampleStoreThenLoad)->Unit(benchmark::kMillisecond);

// Peer: the sample's sheets loaded from their files (symbols read with them).
void BM_SampleFileRoad(benchmark::State& state) {
  SampleProject();
  lintara_host::RoundTripSummary summary;
  summary.sheets.resize(2);
  for (auto _ : state) {
    sheet_bench::QuietStdout quiet;
    lintara_host::LoadFromFiles(summary);
  }
}
BENCHMARK(BM_SampleFileRoad)->Unit(benchmark::kMillisecond);

}  // namespace
