// Checking a sheet and writing its wirelist: the generated sheets of 10k,
// 20k and 40k nets (4 joints, 3 segments and 1 label each) with an instance
// of a four-pin symbol on every fourth net, the wirelist kept in memory
// (its size is the bytes figure). The check must grow linearly; its peer is
// reading the same sheet from its file.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/sheet_files.h"
#include "sheetfiles/checker/checker.h"

namespace {

using namespace sheet_bench;

class MemoryWirelist : public Qrl::Checker::IWirelistOut {
 public:
  explicit MemoryWirelist(size_t& bytes) : bytes_(bytes) {}
  int Write(const char* text) override {
    bytes_ += std::char_traits<char>::length(text);
    return 0;
  }
  bool Close() override { return true; }

 private:
  size_t& bytes_;
};

class MemoryFiles : public Qrl::Checker::ICheckerFiles {
 public:
  std::unique_ptr<Qrl::Checker::IWirelistOut> OpenWirelist(block*, bool) override {
    bytes = 0;
    return std::make_unique<MemoryWirelist>(bytes);
  }
  bool ReadPinOrderFile(block*, std::string&) override { return false; }
  bool SheetExists(block*, int) override { return false; }
  block* LoadSheetSymbol(block*) override { return nullptr; }
  size_t bytes = 0;
};

const std::string& SheetFile(int nets) {
  return File("checked" + std::to_string(nets) + ".sch", WithInstances, nets, nets / 4);
}

void BM_CheckSheet(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  static MemoryFiles* files = new MemoryFiles();  // kept for the run
  Qrl::Checker::SetCheckerFiles(files);
  block* b = ReadSheet(SheetFile(n));
  {
    // The run's messages and summary go nowhere while it is timed.
    QuietStdout quiet;
    for (auto _ : state) benchmark::DoNotOptimize(q_check_schematic(b));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(files->bytes));
  state.counters["wirelist_bytes"] = static_cast<double>(files->bytes);
  q_free_block(b);
  Qrl::Checker::SetCheckerFiles(nullptr);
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
