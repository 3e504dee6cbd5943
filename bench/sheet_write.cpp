// Writing sheet files: the generated sheets of 10k, 20k and 40k nets (4
// joints, 3 segments and 1 label each) and of as many instances as nets,
// written record by record into a stream; the same sheets saved whole (backup,
// temporary file flushed to disk, rename); and the load-save-load round trip
// of the largest. Writing must grow linearly; its peer is the C library
// writing the same file's lines with fputs (the least any writer must do).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/sheet_files.h"
#include "model/core/library_services.h"
#include "runtime/zvstream.h"
#include "sheetfiles/io/sheet_writer.h"

namespace {

using namespace sheet_bench;

const std::string& Nets(int n) { return File("nets" + std::to_string(n) + ".sch", NetsOnly, n, 0); }
const std::string& Instances(int n) {
  return File("instances" + std::to_string(n) + ".sch", WithInstances, n, n);
}

void WriteRecords(benchmark::State& state, const std::string& path) {
  block* b = ReadSheet(path);
  const std::string out = Root() + "/written.sch";
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(out.c_str(), "wb");
    if (qjWriteBlockRecords(b, f) != 0) state.SkipWithError("the write failed");
    bytes = std::ftell(f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetComplexityN(state.range(0));
  q_free_block(b);
}

void BM_WriteNets(benchmark::State& state) { WriteRecords(state, Nets(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_WriteNets)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_WriteInstances(benchmark::State& state) {
  WriteRecords(state, Instances(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_WriteInstances)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The peer: the lines of the file the writer makes, written with fputs.
void BM_FputsNets(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> lines;
  {
    FILE* f = zvFopen(Nets(n).c_str(), "rb");
    while (const char* line = zvReadLine(f)) lines.emplace_back(std::string(line) + "\n");
    zvFclose(f);
  }
  const std::string out = Root() + "/fputs.sch";
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(out.c_str(), "wb");
    for (const std::string& line : lines) std::fputs(line.c_str(), f);
    bytes = std::ftell(f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_FputsNets)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A whole save: the path of the sheet comes from the library services.
class SavePath : public Qrl::Model::ILibraryServices {
 public:
  std::string FileSpec(ozmiObject*) override { return Root() + "/saved.sch"; }
};

void BM_SaveNets(benchmark::State& state) {
  static SavePath* paths = new SavePath();  // kept for the run
  Qrl::Model::SetLibraryServices(paths);
  block* b = ReadSheet(Nets(static_cast<int>(state.range(0))));
  b->SetFileObject(reinterpret_cast<ozmiObject*>(paths));
  {
    // The "written" messages go nowhere while the saves run.
    QuietStdout quiet;
    for (auto _ : state) {
      if (q_write_data(b) != 1) state.SkipWithError("the save failed");
    }
  }
  state.SetComplexityN(state.range(0));
  b->SetFileObject(nullptr);
  q_free_block(b);
}
BENCHMARK(BM_SaveNets)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Load, write and load again the largest sheet.
void BM_RoundTripNets(benchmark::State& state) {
  const std::string& path = Nets(static_cast<int>(state.range(0)));
  const std::string out = Root() + "/roundtrip.sch";
  for (auto _ : state) {
    block* b = ReadSheet(path);
    FILE* f = std::fopen(out.c_str(), "wb");
    qjWriteBlockRecords(b, f);
    std::fclose(f);
    block* again = ReadSheet(out);
    state.PauseTiming();
    q_free_block(b);
    q_free_block(again);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RoundTripNets)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
