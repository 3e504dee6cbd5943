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
// - BM_HostPeak/N: the example host program itself, run as a child on the
//   same generated project: its peak resident memory (the kernel's maxrss,
//   what `/usr/bin/time -v` reports) for the check ("check_mb"), the
//   database job into a new file ("first_mb") and again into that file
//   ("again_mb"); "file_mb" the file's size and "goal_mb" what the job must
//   hold: the design read from its files and loaded back (twice the check)
//   plus the file.
// Pieces of the heap that an earlier benchmark built and kept (catalogues,
// settings) are not counted again: the figures of one size are exact in a
// process of its own (--benchmark_filter=JobHeapDatabase/50000/).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// The host program on the project; its peak resident memory in MB, as
// /usr/bin/time (package "time") reports it. The host is forked from time's
// small image: a child forked from this process would start with this
// process's own peak in its count.
double HostPeak(const std::string& project, const std::string& database) {
  const std::string report = sheet_bench::Root() + "/host-peak.txt";
  const pid_t child = ::fork();
  if (child < 0) Die("cannot start the host");
  if (child == 0) {
    // Its results are not read: only its memory is.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string option = "--database=" + database;
    const char* host = LINTARA_HOST_PROGRAM;
    if (database.empty())
      ::execl("/usr/bin/time", "time", "-f", "%M", "-o", report.c_str(), host, project.c_str(),
              static_cast<char*>(nullptr));
    else
      ::execl("/usr/bin/time", "time", "-f", "%M", "-o", report.c_str(), host, option.c_str(), project.c_str(),
              static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die("the host failed on " + project + (database.empty() ? "" : " with " + database) +
        " (or /usr/bin/time is missing)");
  std::ifstream in(report);
  double kilobytes = 0;
  if (!(in >> kilobytes)) Die("no peak in " + report);
  return kilobytes / 1024.0;
}

void BM_HostPeak(benchmark::State& state) {
  const int gates = int(state.range(0));
  const std::string project = gate_project::MakeProject(gates);
  ::setenv("ZRB_HOME", LINTARA_SOURCE_DATA "/../examples/install", 1);
  const std::string path = NewDatabase(gates, "host");
  double check = 0, first = 0, again = 0;
  for (auto _ : state) {
    check = HostPeak(project, "");
    std::filesystem::remove(path);
    first = HostPeak(project, path);
    again = HostPeak(project, path);
  }
  const double file = Megabytes(int64_t(std::filesystem::file_size(path)));
  std::filesystem::remove(path);
  state.counters["check_mb"] = check;
  state.counters["first_mb"] = first;
  state.counters["again_mb"] = again;
  state.counters["file_mb"] = file;
  state.counters["goal_mb"] = 2 * check + file;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(20000)->Arg(50000);
}

BENCHMARK(BM_JobHeapFiles)->Apply(Sizes);
BENCHMARK(BM_JobHeapDatabase)->Apply(Sizes);
BENCHMARK(BM_JobHeapDatabaseAgain)->Apply(Sizes);
BENCHMARK(BM_HostPeak)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1000)->Arg(50000)->Arg(200000);

}  // namespace
