// Checking a sheet: the generated sheets of 10k, 20k and 40k nets (4 joints,
// 3 segments and 1 label each) with a component instance on every fourth
// net, its wirelist kept in memory. The check must grow linearly; its peer
// is reading the same sheet from its file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/sheet_files.h"
#include "runtime/zvstream.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/io/read_state.h"

namespace {

using namespace sheet_bench;

class MemoryWirelist : public Qrl::Checker::IWirelistOut {
 public:
  int Write(const char* text) override {
    bytes += std::char_traits<char>::length(text);
    return 0;
  }
  void Close() override {}
  size_t bytes = 0;
};

class MemoryFiles : public Qrl::Checker::ICheckerFiles {
 public:
  std::unique_ptr<Qrl::Checker::IWirelistOut> OpenWirelist(block*, bool) override {
    return std::make_unique<MemoryWirelist>();
  }
  bool ReadPinOrderFile(block*, std::string&) override { return false; }
  bool SheetExists(block*, int) override { return false; }
  block* LoadSheetSymbol(block*) override { return nullptr; }
};

block* ReadSheet(const std::string& path) {
  static Symbols* symbols = new Symbols();  // kept for the run
  Qrl::Core::q_set_data_source(symbols);
  block* b = q_alloc_block(KIND_SCHEMATIC);
  b->SetNameOwned(kzStringDup("bench"));
  q_copy_block(b);
  FILE* f = zvFopen(path.c_str(), "rb");
  q_rcancelled = 0;
  const int read = qjBlockReadStream(b, f);
  zvFclose(f);
  if (read != 1) std::abort();
  return b;
}

const std::string& SheetFile(int nets) {
  return File("checked" + std::to_string(nets) + ".sch", WithInstances, nets, nets / 4);
}

void BM_CheckSheet(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  static MemoryFiles* files = new MemoryFiles();  // kept for the run
  Qrl::Checker::SetCheckerFiles(files);
  block* b = ReadSheet(SheetFile(n));
  // The run's summary line goes nowhere while it is timed.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  for (auto _ : state) benchmark::DoNotOptimize(q_check_schematic(b));
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
  q_free_block(b);
  state.SetComplexityN(n);
}
BENCHMARK(BM_CheckSheet)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The peer: reading the same sheet.
void BM_ReadSameSheet(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = SheetFile(n);
  for (auto _ : state) {
    block* b = ReadSheet(path);
    state.PauseTiming();
    q_free_block(b);
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_ReadSameSheet)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
