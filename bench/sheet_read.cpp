// Reading sheet files: generated sheets of 10k, 20k and 40k nets (4 joints, 3
// segments and 1 label each), 5k component instances over 20 symbols with a
// pin connection each, one bus net of 50k joints, and 2k to 16k instances
// each of a symbol of its own (every symbol a loaded block the read looks up
// among all the others). The read must grow linearly; its peer is the
// runtime's line reader going over the same file's lines (the least any
// reader must do).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/sheet_files.h"
#include "runtime/zvstream.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/load/block_loader.h"

namespace {

using namespace sheet_bench;

void ReadFile(benchmark::State& state, const std::string& path) {
  static Symbols* symbols = new Symbols();  // kept for the run
  Qrl::Core::q_set_data_source(symbols);
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    block* b = sheet_bench::ReadInto(path);
    if (b == nullptr) {
      state.SkipWithError("the read failed");
      break;
    }
    state.PauseTiming();
    q_free_block(b);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetComplexityN(state.range(0));
}

void BM_ReadNets(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ReadFile(state, File("nets" + std::to_string(n) + ".sch", NetsOnly, n, 0));
}
BENCHMARK(BM_ReadNets)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// As many nets as instances: each instance's pin 1 is connected to one.
void BM_ReadInstances(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ReadFile(state, File("instances" + std::to_string(n) + ".sch", WithInstances, n, n));
}
BENCHMARK(BM_ReadInstances)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_ReadBusNet(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ReadFile(state, File("bus" + std::to_string(n) + ".sch", Bus, n, 0));
}
BENCHMARK(BM_ReadBusNet)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Instance k places symbol "own<k>": no symbol source is set, so each is
// found or made among the loaded symbols.
std::string OwnSymbols(int instances, int) {
  std::string out = Head();
  out.reserve(static_cast<size_t>(instances) * 40);
  char buf[128];
  for (int k = 0; k < instances; ++k) {
    std::snprintf(buf, sizeof buf, "I %d lib:own%d 1 %d %d 0 1 '\n", k + 1, k, (k % 200) * 50, (k / 200) * 20);
    out += buf;
  }
  return out + "E\n";
}

void BM_ReadOwnSymbols(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = File("own" + std::to_string(n) + ".sch", OwnSymbols, n, 0);
  Qrl::Core::q_set_data_source(nullptr);
  for (auto _ : state) {
    block* b = sheet_bench::ReadInto(path);
    if (b == nullptr) {
      state.SkipWithError("the read failed");
      break;
    }
    state.PauseTiming();
    q_free_block(b);
    qjFreeLoadedSymbols();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ReadOwnSymbols)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The peer: the same files' lines through the runtime's line reader.
void BM_LineReaderNets(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = File("nets" + std::to_string(n) + ".sch", NetsOnly, n, 0);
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
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LineReaderNets)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_LineReaderOwnSymbols(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = File("own" + std::to_string(n) + ".sch", OwnSymbols, n, 0);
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
}
BENCHMARK(BM_LineReaderOwnSymbols)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
