// File ids on a small project: the existence test of a sheet by library,
// name and number against a plain stat of its path, and opening and closing
// it for reading against a plain open and close. Counter: calls per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_dir.h"
#include "runtime/zvfdir.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "storage/objects/wq_api.h"

namespace {

// Starts the project once, as a host does, on a project with one primary
// library holding the sheet "top.1"; answers the sheet's system path.
const std::string& Project() {
  static std::string sheet;
  if (!sheet.empty()) return sheet;
  const std::string root = bench::TempDir("fileidbench");
  std::filesystem::create_directories(root + "/prim/sch");
  sheet = root + "/prim/sch/top.1";
  std::ofstream(sheet) << "V 53\n";
  std::string engine = root + "/prim";
  for (char& c : engine)
    if (c == '/') c = '\\';
  std::ofstream(root + "/tarn.ini") << "DIR [pw] " << engine << " (PRIM)\n";
  ::setenv("OZMASCII", "1", 1);
  ::setenv("FDIR", LINTARA_SOURCE_DATA, 1);
  zvFdirReset();
  std::filesystem::current_path(root);
  if (qjProjInit(531, false) != 0) std::abort();
  return sheet;
}

void BM_FileExists(benchmark::State& state) {
  Project();
  for (auto _ : state) benchmark::DoNotOptimize(qjpFileExists(0, "PRIM", "top", 1));
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Stat(benchmark::State& state) {
  const std::string& path = Project();
  struct stat info;
  for (auto _ : state) benchmark::DoNotOptimize(::stat(path.c_str(), &info));
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FileOpenClose(benchmark::State& state) {
  Project();
  for (auto _ : state) {
    int st = 0;
    ozmiObject* file = qjpFileOpen(0, "PRIM", "top", 1, ozmModeREAD, &st);
    if (file == nullptr) {
      state.SkipWithError("open failed");
      break;
    }
    qjpFileClose(file, 0);
  }
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpenClose(benchmark::State& state) {
  const std::string& path = Project();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    benchmark::DoNotOptimize(fd);
    ::close(fd);
  }
  state.counters["calls/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FileExists)->Name("FileExists/qjp");
BENCHMARK(BM_Stat)->Name("FileExists/stat");
BENCHMARK(BM_FileOpenClose)->Name("FileOpenClose/qjp");
BENCHMARK(BM_OpenClose)->Name("FileOpenClose/open");
