// File status and the search path, with and without the batch caches: present
// and missing paths through zvFileStatus, a name found in the last FDIR
// directory through zvFdirFindFile, against std::filesystem::exists and stat.
// The "syscalls" counter is the file services' system calls per iteration.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/os.h"
#include "runtime/zvfdir.h"
#include "runtime/zvfile.h"

namespace fs = std::filesystem;

namespace {

// A tree of four search directories with 200 files each; the target file is
// only in the last one.
struct Tree {
  Tree() {
    char tmpl[] = "/tmp/zvbenchXXXXXX";
    root = ::mkdtemp(tmpl);
    std::string fdir;
    for (int d = 0; d < 4; ++d) {
      std::string dir = root + "/dir" + std::to_string(d);
      fs::create_directories(dir);
      for (int i = 0; i < 200; ++i) std::ofstream(dir + "/file" + std::to_string(i) + ".dat") << i;
      if (d) fdir += ';';
      fdir += Engine(dir);
    }
    std::ofstream(root + "/dir3/target.ini") << "x";
    os::SetEnv("FDIR", fdir.c_str());
    present = Engine(root + "/dir3/target.ini");
    missing = Engine(root + "/dir3/absent.ini");
    sys_present = root + "/dir3/target.ini";
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static std::string Engine(std::string p) {
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  std::string root, present, missing, sys_present;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

// Runs body in a batch (unless ZRB_NO_BATCH refuses it) and reports the
// system calls per iteration.
template <typename Body>
void Measure(benchmark::State& state, bool batch, Body body) {
  if (batch)
    os::UnsetEnv("ZRB_NO_BATCH");
  else
    os::SetEnv("ZRB_NO_BATCH", "1");
  zvFdirReset();
  zvFileStatusBatch(1);
  const uint64_t before = os::FsCallCount();
  for (auto _ : state) body();
  state.counters["syscalls"] = benchmark::Counter(
      static_cast<double>(os::FsCallCount() - before) / static_cast<double>(state.iterations()));
  zvFileStatusBatch(0);
}

void BM_FileStatusPresent(benchmark::State& state) {
  const Tree& t = TheTree();
  Measure(state, state.range(0) != 0,
          [&] { benchmark::DoNotOptimize(zvFileStatus(t.present.c_str(), 3)); });
}

void BM_FileStatusMissing(benchmark::State& state) {
  const Tree& t = TheTree();
  Measure(state, state.range(0) != 0,
          [&] { benchmark::DoNotOptimize(zvFileStatus(t.missing.c_str(), 3)); });
}

void BM_FdirFindFile(benchmark::State& state) {
  TheTree();
  char out[ZV_PATH_MAX];
  Measure(state, state.range(0) != 0,
          [&] { benchmark::DoNotOptimize(zvFdirFindFile("target.ini", out)); });
}

// Peers: the standard library and the bare system call.
void BM_StdFilesystemExists(benchmark::State& state) {
  const Tree& t = TheTree();
  for (auto _ : state) benchmark::DoNotOptimize(fs::exists(t.sys_present));
}

void BM_Stat(benchmark::State& state) {
  const Tree& t = TheTree();
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(::stat(t.sys_present.c_str(), &st));
}

}  // namespace

BENCHMARK(BM_FileStatusPresent)->ArgName("batch")->Arg(0)->Arg(1);
BENCHMARK(BM_FileStatusMissing)->ArgName("batch")->Arg(0)->Arg(1);
BENCHMARK(BM_FdirFindFile)->ArgName("batch")->Arg(0)->Arg(1);
BENCHMARK(BM_StdFilesystemExists);
BENCHMARK(BM_Stat);
