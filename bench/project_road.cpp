// The example host's road over a project of many small sheets in one folder:
// the primary library's sch holds 1,000 to 10,000 sheets of two gates each
// (gate_project::MakeSheetsProject, beside this file). One run loads every
// sheet with its symbol, reads its occurrence file, checks it and writes its
// wirelist into wir, as the host does (lintara_host::CheckAllSheets), on an
// empty wir. Counters per sheet: the CPU time of the process (user and
// system, not the waits for the disk's flushes), the folder reads and the
// bytes of directory entries read, counted by the OS layer, and its system
// calls. BM_ProjectRoadGrowth gives the growth exponents of CPU time and of
// directory bytes from the smallest to the largest size measured before it
// in the same run; both must stay at or below 1.1 (linear). The peer,
// BM_ProjectRoadNoIndex, runs the road with the index off (ZRB_NO_BATCH):
// every probe reads its folder, and directory bytes grow with the square.
// BM_ProjectRoadByTimes keeps the indexes by the folders' times, as where no
// folder can be watched (a network file system, no notification instance
// left): a folder the road changed itself is read again at its next look-up
// (another process's change may share the change's times), so the wirelist
// folder is read once a sheet and its directory bytes grow with the square;
// BM_ProjectRoadByTimesGrowth gives its exponents as above.
// 1,000, 2,000 and 5,000 sheets run by default; 10,000 only when a filter
// names it: --benchmark_filter='BM_ProjectRoad(Large)?/|Growth' runs all four,
// --benchmark_filter='ByTimes' those kept by times.
// The projects are made in TMPDIR (else /tmp): on a tmpfs the figures are
// the engine's own, without the disk's flushes and its allocation of new
// files (lock files, temporaries), which on an ext4 without a journal grows
// with the files deleted in the last minutes anywhere on the disk.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "bench/gate_project.h"
#include "os/os.h"
#include "os/os_folder_index.h"
#include "tools/lintara/check_job.h"

namespace {

constexpr int kGates = 2;

// CPU seconds of the process in user and in system mode.
struct Cpu {
  double user = 0, system = 0;
};
Cpu ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
  return {seconds(u.ru_utime), seconds(u.ru_stime)};
}

struct Measure {
  double cpu = 0;      // seconds, user and system
  double user = 0;     // of which in user mode
  double bytes = 0;    // of directory entries read
  double reads = 0;    // whole folders read
  double calls = 0;    // file-system calls
};
// Per number of sheets, watched (false) or kept by times (true).
std::map<int, Measure>& Measured(bool by_times = false) {
  static std::map<int, Measure> measured[2];
  return measured[by_times ? 1 : 0];
}

// One run of the host's road over the project; false when a sheet failed.
bool Road(const std::string& dir, int sheets, Measure* m) {
  std::error_code ec;
  std::filesystem::remove_all(dir + "/libs/main/wir", ec);
  std::filesystem::create_directories(dir + "/libs/main/wir");
  const Cpu cpu = ProcessCpu();
  const uint64_t bytes = os::DirectoryBytesRead(), reads = os::DirectoryReads(), calls = os::FsCallCount();
  const lintara_host::CheckSummary summary = lintara_host::CheckAllSheets();
  const Cpu now = ProcessCpu();
  m->user = now.user - cpu.user;
  m->cpu = m->user + now.system - cpu.system;
  m->bytes = static_cast<double>(os::DirectoryBytesRead() - bytes);
  m->reads = static_cast<double>(os::DirectoryReads() - reads);
  m->calls = static_cast<double>(os::FsCallCount() - calls);
  return summary.sheets == sheets && summary.wirelists == sheets && summary.problems.empty();
}

void Counters(benchmark::State& state, int sheets, const Measure& m) {
  state.counters["cpu_us_per_sheet"] = 1e6 * m.cpu / sheets;
  state.counters["user_us_per_sheet"] = 1e6 * m.user / sheets;
  state.counters["dir_bytes_per_sheet"] = m.bytes / sheets;
  state.counters["dir_reads"] = m.reads;
  state.counters["fs_calls_per_sheet"] = m.calls / sheets;
}

// How the folders' indexes are kept: watched (a local disk), by the folders'
// times and this process's own changes (a network file system), or none:
// the peer, with the file layer's caches off (ZRB_NO_BATCH), so that every
// look-up without case reads its folder, as before the index.
enum class Kept { kWatched, kByTimes, kNoIndex };

// The road over the project of state.range(0) sheets.
void RunRoad(benchmark::State& state, Kept kept) {
  const int sheets = static_cast<int>(state.range(0));
  const std::string dir = gate_project::MakeSheetsProject(sheets, kGates);
  gate_project::OpenProject project(dir);
  sheet_bench::QuietStdout quiet;
  Measure m;
  if (kept == Kept::kNoIndex) os::SetEnv("ZRB_NO_BATCH", "1");
  os::internal::SetFolderWatching(kept == Kept::kWatched);
  bool ran = true;
  for (auto _ : state) ran = ran && Road(dir, sheets, &m);
  os::internal::SetFolderWatching(true);
  os::UnsetEnv("ZRB_NO_BATCH");
  if (!ran) {
    state.SkipWithError("a sheet of the road failed");
    return;
  }
  if (kept != Kept::kNoIndex) Measured(kept == Kept::kByTimes)[sheets] = m;
  Counters(state, sheets, m);
}

void BM_ProjectRoad(benchmark::State& state) { RunRoad(state, Kept::kWatched); }
BENCHMARK(BM_ProjectRoad)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ProjectRoad)->Name("BM_ProjectRoadLarge")->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ProjectRoadByTimes(benchmark::State& state) { RunRoad(state, Kept::kByTimes); }
BENCHMARK(BM_ProjectRoadByTimes)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ProjectRoadByTimes)->Name("BM_ProjectRoadByTimesLarge")->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ProjectRoadNoIndex(benchmark::State& state) { RunRoad(state, Kept::kNoIndex); }
BENCHMARK(BM_ProjectRoadNoIndex)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// log(large / small) / log(sheets large / sheets small) of the CPU time and
// of the directory bytes read, over the sizes measured above (1,000 and
// 2,000 sheets measured here when fewer than two were).
void Growth(benchmark::State& state, Kept kept) {
  std::map<int, Measure>& measured = Measured(kept == Kept::kByTimes);
  for (auto _ : state) {
    for (int sheets : {1000, 2000}) {
      if (measured.size() >= 2) break;
      if (measured.count(sheets) != 0) continue;
      const std::string dir = gate_project::MakeSheetsProject(sheets, kGates);
      gate_project::OpenProject project(dir);
      sheet_bench::QuietStdout quiet;
      os::internal::SetFolderWatching(kept == Kept::kWatched);
      const bool ran = Road(dir, sheets, &measured[sheets]);
      os::internal::SetFolderWatching(true);
      if (!ran) {
        state.SkipWithError("a sheet of the road failed");
        return;
      }
    }
  }
  const auto& [small, a] = *measured.begin();
  const auto& [large, b] = *measured.rbegin();
  const double span = std::log(static_cast<double>(large) / small);
  state.counters["sheets_from"] = small;
  state.counters["sheets_to"] = large;
  state.counters["cpu_exponent"] = std::log(b.cpu / a.cpu) / span;
  state.counters["dir_bytes_exponent"] = a.bytes > 0 ? std::log(b.bytes / a.bytes) / span : 0;
}

void BM_ProjectRoadGrowth(benchmark::State& state) { Growth(state, Kept::kWatched); }
BENCHMARK(BM_ProjectRoadGrowth)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ProjectRoadByTimesGrowth(benchmark::State& state) { Growth(state, Kept::kByTimes); }
BENCHMARK(BM_ProjectRoadByTimesGrowth)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

// The 10,000-sheet case only when a filter names it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "." || filter == "all") benchmark::SetBenchmarkFilter("-Large");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
