// Start-up of the storage manager from the reference master: reading it in
// its binary form against its ascii form, each followed by the root and
// database objects that start-up makes. Counter: start-ups per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_dir.h"
#include "storage/core/globals.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"
#include "storage/views/startup.h"

namespace {

const std::string kAscii = std::string(LINTARA_SOURCE_DATA) + "/wq520.mdb";

// The binary form of the reference master, written once by the converter's writer.
const std::string& Binary() {
  static std::string path;
  if (!path.empty()) return path;
  path = bench::TempDir("startupbench") + "/wq520.bdb";
  int status = 0;
  ozmTraceMask = 1;
  MasterTable* m = ozmiReadAsciiMaster(kAscii.c_str(), 1, "1", 0, &status);
  if (m == nullptr || status != 0 || ozmiWriteBinaryMaster(m, path.c_str()) != 0) std::abort();
  ozmiFreeMaster(m);
  ozmiResetGlobals();
  return path;
}

template <int kKind>
void BM_StartUp(benchmark::State& state) {
  const std::string& file = kKind == 1 ? Binary() : kAscii;
  ozmTraceMask = 1;
  for (auto _ : state) {
    int status = -1;
    MasterTable* m = ozmInit2("ozmMasterHXLN", file.c_str(), 1, "1.0", 0, kKind, &status);
    if (m == nullptr || status != 0) {
      state.SkipWithError("start-up failed");
      break;
    }
    benchmark::DoNotOptimize(m->rootObj);
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    ozmiResetGlobals();
  }
  state.counters["startups/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_StartUp, 1)->Name("StartUp/binary");
BENCHMARK_TEMPLATE(BM_StartUp, 2)->Name("StartUp/ascii");
