// Loading generated sheets of 10k, 20k and 40k nets from a library of a
// project (the file-id open with its lock rules, the read, the close),
// against reading the same file alone into a block. The difference is what
// loading adds to the read; it must not grow with the sheet.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/bench_dir.h"
#include "bench/sheet_files.h"
#include "runtime/zvfdir.h"
#include "runtime/zvstream.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/load/block_loader.h"
#include "storage/core/globals.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"
#include "storage/objects/objects.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/views/views.h"

namespace fs = std::filesystem;

namespace {

using namespace sheet_bench;

std::string Engine(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// The storage manager on the text reference master and a project whose
// primary library holds the generated sheets; made once.
const std::string& Library() {
  static const std::string* library = [] {
    Root();  // settings and quiet reads
    ::setenv("OZMASCII", "1", 1);
    ::setenv("FDIR", LINTARA_SOURCE_DATA, 1);
    zvFdirReset();
    const std::string root = bench::TempDir("loadbench");
    fs::create_directories(root + "/proj");
    fs::create_directories(root + "/prim/sch");
    if (ozmInit(4, "5.31", 0) != 0) std::abort();
    int st = 0;
    ozmiObject* project = ozmOpenChildPath(ozmiApp.dbObj, "ozmClassPROJECT", Engine(root + "/proj").c_str(),
                                           "Lintara", nullptr, 0, ozmModeREAD_WRITE, &st);
    if (project == nullptr || ozmSetCurObj(ozmiApp.dbObj, project) != 0 ||
        ozmSetCurView(project, "Lintara") != 0 ||
        ozmAddSrchPath(project, nullptr, "Lintara", Engine(root + "/prim").c_str(), "PRIM", ozmSearchPRIMARY,
                       nullptr, 0, 0, &st) == nullptr) {
      std::abort();
    }
    q_cur_project = project;
    if (q_bind_file_classes(ozmiApp.schema) != 0) std::abort();
    q_find_primary(project);
    q_install_model_services();
    return new std::string(root + "/prim/sch");
  }();
  return *library;
}

// The generated sheet of n nets as file "netsN.1" of the library.
std::string SheetOf(int n) {
  const std::string name = "nets" + std::to_string(n);
  const std::string target = Library() + "/" + name + ".1";
  if (!fs::exists(target)) fs::copy_file(File(name + ".sch", NetsOnly, n, 0), target);
  return name;
}

void BM_LoadNets(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string name = SheetOf(n);
  for (auto _ : state) {
    int status = 0;
    block* b = qjBlockLoad(KIND_SCHEMATIC, "PRIM", name.c_str(), 1, Q_LOAD_EXISTING, &status);
    if (b == nullptr || status != Q_LOAD_OK || b->isReadOnly()) state.SkipWithError("the load failed");
    state.PauseTiming();
    q_free_block(b);
    q_free_block(b);  // the list's reference: the block ends
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadNets)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The peer: the same file read alone into a new block.
void BM_ReadNetsAlone(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = Library() + "/" + SheetOf(n) + ".1";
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
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadNetsAlone)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
