// The heap the example host's database job holds at its peak, step by step,
// against its file job on the same project (the gates project of
// bench/gate_project.h, 20k or 50k gates). Heap figures, not times: each
// benchmark runs once and its counters give the most heap, in MB, held above
// what the process held before the step.
// - BM_JobHeapFiles/N: the plain job (`lintara PROJECT`): every sheet read
//   from its file, checked and its wirelist written.
// - BM_JobHeapDatabase/N: the database job (`lintara --database=FILE`) into
//   a new file: "store_mb" the store (the sheets read from their files and
//   stored), "load_back_mb" the sheets loaded back from the file, "files_mb"
//   the sheets read from their files to compare; "peak_mb" the most of them.
// - BM_JobHeapDatabaseAgain/N: the same into the file that holds the design
//   already (the job run twice on its own file).
// Pieces of the heap that an earlier benchmark built and kept (catalogues,
// settings) are not counted again: the figures of one size are exact in a
// process of its own (--benchmark_filter=JobHeapDatabase/50000/).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/gate_project.h"
#include "bench/heap_peak.h"
#include "bench/sheet_files.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/store_job.h"

namespace {

using gate_project::Die;
using gate_project::OpenProject;

double Megabytes(int64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The most heap a step held above what was held when it began.
template <class Step>
int64_t StepPeak(Step step) {
  const int64_t before = bench::LiveBytes();
  bench::ResetPeak();
  step();
  return bench::PeakBytes() - before;
}

void BM_JobHeapFiles(benchmark::State& state) {
  const int gates = int(state.range(0));
  OpenProject project(gates);
  int64_t peak = 0;
  for (auto _ : state) {
    sheet_bench::QuietStdout quiet;
    peak = StepPeak([] {
      const lintara_host::CheckSummary summary = lintara_host::CheckAllSheets();
      if (summary.sheets != 1) Die("the sheet was not checked");
    });
  }
  state.counters["peak_mb"] = Megabytes(peak);
}

// The database job in its three steps, into `path`.
void DatabaseJob(benchmark::State& state, const std::string& path) {
  int64_t store = 0, loadBack = 0, files = 0;
  lintara_host::RoundTripSummary summary;
  {
    sheet_bench::QuietStdout quiet;
    store = StepPeak([&] { summary = lintara_host::StoreIntoDatabase(path); });
    if (!summary.failure.empty() || !summary.stored) Die("the store failed: " + summary.failure);
    loadBack = StepPeak([&] { lintara_host::LoadBackFromDatabase(path, summary); });
    files = StepPeak([&] { lintara_host::LoadFromFiles(summary); });
  }
  if (!summary.Equal()) Die("the nets loaded back differ");
  state.counters["store_mb"] = Megabytes(store);
  state.counters["load_back_mb"] = Megabytes(loadBack);
  state.counters["files_mb"] = Megabytes(files);
  state.counters["peak_mb"] = Megabytes(std::max({store, loadBack, files}));
}

std::string NewDatabase(int gates, const char* name) {
  const std::string path = sheet_bench::Root() + "/gates" + std::to_string(gates) + "-" + name + ".db";
  std::filesystem::remove(path);
  return path;
}

void BM_JobHeapDatabase(benchmark::State& state) {
  const int gates = int(state.range(0));
  OpenProject project(gates);
  for (auto _ : state) DatabaseJob(state, NewDatabase(gates, "heap"));
}

void BM_JobHeapDatabaseAgain(benchmark::State& state) {
  const int gates = int(state.range(0));
  OpenProject project(gates);
  const std::string path = NewDatabase(gates, "heap-again");
  {
    sheet_bench::QuietStdout quiet;
    const lintara_host::RoundTripSummary first = lintara_host::StoreAndLoadBack(path);
    if (!first.Equal()) Die("the first job failed: " + first.failure);
  }
  for (auto _ : state) DatabaseJob(state, path);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(20000)->Arg(50000);
}

BENCHMARK(BM_JobHeapFiles)->Apply(Sizes);
BENCHMARK(BM_JobHeapDatabase)->Apply(Sizes);
BENCHMARK(BM_JobHeapDatabaseAgain)->Apply(Sizes);

}  // namespace
