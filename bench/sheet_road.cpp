// The sheet-file road of a flat design: a project whose primary library holds
// one sheet of 5k, 10k, 20k or 50k two-input gates (the sample's PARTS:nand2),
// each gate's output wired to the next gate's first input and its second
// input on a labelled net of its own. One run loads the sheet with its symbol
// (qjBlockLoad), checks it and writes its wirelist into the library, as the
// example host does, then releases the sheet and the symbol. Time must grow
// linearly and the heap held at the peak stays under 2 KB a gate: the
// counters give the bytes and nanoseconds per gate, and BM_RoadGrowth the
// growth exponent from 5k to 50k gates. Size-class pieces that an earlier
// run freed are taken again without the heap growing, and the first run
// builds what the process keeps (catalogues, settings): the heap figure of
// a size is exact in a process of its own (--benchmark_filter=BM_Road/50000/),
// and counts every piece apart with KZ_MEMFLDISABLE=1. The peer reads the same files with
// the runtime's line reader.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/heap_peak.h"
#include "bench/sheet_files.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "runtime/zvfdir.h"
#include "runtime/zvstream.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/load/block_loader.h"
#include "tools/lintara/sample_project.h"

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 100;  // gates in a row
constexpr int kPitch = 100;    // grid of the gates

// Gate k stands at (x, y); its pins A (0, 10), B (0, 30) and Y (60, 20)
// relative to it. Net 2k+1 runs from its Y to the next gate's A (the last
// gate's output ends in a labelled end); net 2k+2 brings its B from a label.
std::string FlatDesign(int gates) {
  std::string out = "V 53\nF Case\nY 0\nD 0 0 20000 " + std::to_string((gates / kColumns + 2) * kPitch) +
                    "\nZ 10\ni " + std::to_string(3 * gates + 2) + "\n";
  out.reserve(static_cast<size_t>(gates) * 330);
  char buf[512];
  auto at = [](int k, int& x, int& y) {
    x = 100 + (k % kColumns) * kPitch * 2;
    y = 100 + (k / kColumns) * kPitch;
  };
  for (int k = 0; k < gates; ++k) {
    int x = 0, y = 0;
    at(k, x, y);
    const int out_x = x + 60, out_y = y + 20;
    if (k + 1 < gates) {
      int nx = 0, ny = 0;
      at(k + 1, nx, ny);
      std::snprintf(buf, sizeof buf, "N %d\nJ %d %d 2\nJ %d %d 4\nJ %d %d 4\nJ %d %d 2\nS 1 2\nS 2 3\nS 3 4\n",
                    2 * k + 1, out_x, out_y, out_x + 20, out_y, out_x + 20, ny + 10, nx, ny + 10);
    } else {
      std::snprintf(buf, sizeof buf, "N %d\nJ %d %d 2\nJ %d %d 1\nS 1 2\nL %d %d 10 0 1 0 1 0 OUT\n", 2 * k + 1,
                    out_x, out_y, out_x + 20, out_y, out_x + 2, out_y + 2);
    }
    out += buf;
    std::snprintf(buf, sizeof buf, "N %d\nJ %d %d 1\nJ %d %d 2\nS 1 2\nL %d %d 10 0 1 0 1 0 IN%d\n", 2 * k + 2,
                  x - 20, y + 30, x, y + 30, x - 18, y + 32, k);
    out += buf;
  }
  // The first gate's A comes from a labelled net of its own.
  std::snprintf(buf, sizeof buf, "N %d\nJ %d %d 1\nJ %d %d 2\nS 1 2\nL %d %d 10 0 1 0 1 0 START\n", 2 * gates + 1,
                80, 110, 100, 110, 82, 112);
  out += buf;
  for (int k = 0; k < gates; ++k) {
    int x = 0, y = 0;
    at(k, x, y);
    const int input = k == 0 ? 2 * gates + 1 : 2 * k - 1;
    const int inputJoint = k == 0 ? 2 : 4;
    std::snprintf(buf, sizeof buf,
                  "I %d parts:NAND2 1 %d %d 0 1 '\nA %d %d 10 0 1 3 REFDES=U%d\nC %d %d 1 0\nC %d 2 2 0\nC %d 1 3 0\n",
                  2 * gates + 2 + k, x, y, x, y - 10, k + 1, input, inputJoint, 2 * k + 2, 2 * k + 1);
    out += buf;
  }
  return out + "E\n";
}

// The project: MAIN (primary) holds the sheets flat<N>.1, PARTS the gate.
const std::string& Project() {
  static const std::string* dir = [] {
    auto* path = new std::string(sheet_bench::Root() + "/road");
    const std::string sample = LINTARA_SOURCE_DATA "/../examples/sample";
    fs::create_directories(*path + "/libs/main/sch");
    fs::create_directories(*path + "/libs/main/sym");
    fs::create_directories(*path + "/libs/main/wir");
    fs::create_directories(*path + "/libs/parts");
    fs::copy(sample + "/libs/parts/sym", *path + "/libs/parts/sym", fs::copy_options::recursive);
    fs::copy_file(sample + "/tarn.ini", *path + "/tarn.ini");
    ::setenv("ZRB_HOME", LINTARA_SOURCE_DATA "/../examples/install", 1);
    ::unsetenv("FDIR");
    zvFdirReset();
    static lintara_host::ProjectScope* scope = new lintara_host::ProjectScope(*path);  // kept for the run
    if (scope->Status() != 0) std::abort();
    return path;
  }();
  return *dir;
}

std::string SheetName(int gates) { return "flat" + std::to_string(gates); }

// The sheet's file, written once.
std::string SheetFile(int gates) {
  const std::string file = Project() + "/libs/main/sch/" + SheetName(gates) + ".1";
  if (!fs::exists(file)) {
    const std::string text = FlatDesign(gates);
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return file;
}

// Seconds spent in the road's steps, summed over runs, the most heap each
// of load and check held above what was held before the run, and the heap
// the loaded sheet holds.
struct Steps {
  double load = 0, check = 0, release = 0;
  int64_t loadPeak = 0, checkPeak = 0, loaded = 0;
};

double Since(std::chrono::steady_clock::time_point& mark) {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

// One run of the road: load, check, wirelist, release. False when a step failed.
bool Road(int gates, Steps* steps = nullptr) {
  Steps ignored;
  if (steps == nullptr) steps = &ignored;
  auto mark = std::chrono::steady_clock::now();
  const int64_t before = bench::LiveBytes();
  bench::ResetPeak();
  const std::string name = SheetName(gates);
  int status = 0;
  block* b = qjBlockLoad(KIND_SCHEMATIC, "MAIN", name.c_str(), 1, Q_LOAD_EXISTING, &status);
  if (b == nullptr || status != Q_LOAD_OK) return false;
  steps->load += Since(mark);
  steps->loadPeak = std::max(steps->loadPeak, bench::PeakBytes() - before);
  steps->loaded = std::max(steps->loaded, bench::LiveBytes() - before);
  bench::ResetPeak();
  q_check_schematic(b);
  const bool written = qjcAborted() == 0;
  steps->check += Since(mark);
  steps->checkPeak = std::max(steps->checkPeak, bench::PeakBytes() - before);
  q_free_block(b);  // the loader's reference; the list's goes with it
  qjFreeLoadedSymbols();
  steps->release += Since(mark);
  return written;
}

// CPU seconds of this thread: the growth is of the work, not of the waits
// for the disk or of the time other programs took the core.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Seconds(int gates) {
  const double start = ThreadSeconds();
  if (!Road(gates)) std::abort();
  return ThreadSeconds() - start;
}

void BM_Road(benchmark::State& state) {
  const int gates = static_cast<int>(state.range(0));
  SheetFile(gates);
  sheet_bench::QuietStdout quiet;
  Steps steps;
  for (auto _ : state) {
    if (!Road(gates, &steps)) {
      state.SkipWithError("the road failed");
      break;
    }
  }
  const int64_t peak = std::max(steps.loadPeak, steps.checkPeak);
  state.counters["heap_bytes_per_gate"] = static_cast<double>(peak) / gates;
  state.counters["load_heap_bytes_per_gate"] = static_cast<double>(steps.loadPeak) / gates;
  state.counters["loaded_heap_bytes_per_gate"] = static_cast<double>(steps.loaded) / gates;
  state.counters["check_heap_bytes_per_gate"] = static_cast<double>(steps.checkPeak) / gates;
  const double runs = static_cast<double>(state.iterations()) * gates * 1e-9;
  state.counters["load_ns_per_gate"] = steps.load / runs;
  state.counters["check_ns_per_gate"] = steps.check / runs;
  state.counters["release_ns_per_gate"] = steps.release / runs;
  state.counters["ns_per_gate"] =
      benchmark::Counter(static_cast<double>(gates), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetComplexityN(gates);
}
BENCHMARK(BM_Road)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->Iterations(3);

// The growth exponent from 5k to 50k gates: log(t50k / t5k) / log(10), each
// time the CPU time of the best of five runs.
void BM_RoadGrowth(benchmark::State& state) {
  SheetFile(5000);
  SheetFile(50000);
  sheet_bench::QuietStdout quiet;
  double exponent = 0;
  for (auto _ : state) {
    double small = 1e9, large = 1e9;
    for (int i = 0; i < 5; ++i) {
      small = std::min(small, Seconds(5000));
      large = std::min(large, Seconds(50000));
    }
    exponent = std::log(large / small) / std::log(10.0);
  }
  state.counters["exponent"] = exponent;
}
BENCHMARK(BM_RoadGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

// The peer: the same files' lines through the runtime's line reader.
void BM_RoadLineReader(benchmark::State& state) {
  const int gates = static_cast<int>(state.range(0));
  const std::string path = SheetFile(gates);
  for (auto _ : state) {
    FILE* f = zvFopen(path.c_str(), "rb");
    size_t lines = 0;
    while (const char* line = zvReadLine(f)) {
      benchmark::DoNotOptimize(line);
      ++lines;
    }
    zvFclose(f);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["ns_per_gate"] =
      benchmark::Counter(static_cast<double>(gates), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_RoadLineReader)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
