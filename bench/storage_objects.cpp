// Storage objects against the plain system calls they stand on: listing a
// directory of 1k, 5k and 20k files into objects (ozmiListDirectory: the scan,
// then each entry looked up through the child index, linked and opened)
// against an opendir/readdir loop; and
// 1,000 open/close cycles of one file as a stream object and as a descriptor
// object against fopen/fclose and open/close loops.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/storage_bench.h"
#include "storage/listings/listings.h"

namespace {

using bench::Engine;
using bench::Storage;

// A directory of n files, made once per size.
const std::string& Dir(int n) {
  // One slot for each of the three registered sizes. A slot's path also serves as its "made" mark,
  // so an empty string means the files are still to be written.
  static std::string made[3];
  // A size other than 1000 and 5000 falls into slot 2, so a second such size would be handed the
  // directory already made for the first.
  const int slot = n == 1000 ? 0 : n == 5000 ? 1 : 2;
  if (made[slot].empty()) {
    made[slot] = bench::TempDir("ozmobj") + "/d" + std::to_string(n);
    std::filesystem::create_directory(made[slot]);
    // Each temporary stream creates an empty file and closes it at the end of the statement, so no
    // more than one is open at a time.
    for (int i = 0; i < n; ++i) std::ofstream(made[slot] + "/f" + std::to_string(i) + ".sch");
  }
  return made[slot];
}

// The storage is set up outside the loop, but opening and closing the directory object are timed
// along with the listing.
void BM_ListIntoObjects(benchmark::State& state) {
  const std::string& path = Dir(static_cast<int>(state.range(0)));
  Storage storage;
  for (auto _ : state) {
    ozmiObject* dir = storage.OpenDir(path);
    const int listed =
        ozmiListDirectory(storage.fileClass, "*", dir, -1, "*", ozmModeNONE, 0);
    if (listed != state.range(0)) {
      // SkipWithError does not leave a range-based loop, so the break has to.
      state.SkipWithError("not every file listed");
      break;
    }
    ozmiCloseObj(dir, 0);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListIntoObjects)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ListOpendir(benchmark::State& state) {
  const std::string& path = Dir(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The vector is built afresh in each pass, so the peer also pays for storing the names.
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    // Skipping names with a leading dot drops "." and ".."; the files of Dir start with "f", so
    // none of them is lost.
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    ::closedir(d);
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListOpendir)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

const std::string& OneFile() {
  // The static runs the lambda once. The temporary stream is closed, and its text flushed, before
  // the path is returned.
  static const std::string path = [] {
    std::string p = bench::TempDir("ozmobj") + "/one.sch";
    std::ofstream(p) << "content\n";
    return p;
  }();
  return path;
}

// Only the mode differs between the two callers. Each cycle makes a new object, so its creation is
// timed with the open and close.
void OpenCloseObjects(benchmark::State& state, uint32_t mode) {
  Storage storage;
  const std::string dirPath = bench::TempDir("ozmobj");
  const std::string file = Engine(OneFile());
  ozmiObject* dir = storage.OpenDir(dirPath);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      int st = 0;
      ozmiObject* obj =
          ozmiNewObj(dir, storage.fileClass, "one", "sch", 0, file.c_str(), -1, &st);
      // The object to close is the one the open returns, hence the reassignment.
      obj = ozmOpenObj(obj, mode, &st);
      ozmiCloseObj(obj, 0);
    }
  }
  ozmiCloseObj(dir, 0);
  // One pass is 1000 cycles, so the item rate counts single open/close pairs, as in the two plain
  // loops below.
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_OpenCloseStreamObject(benchmark::State& state) { OpenCloseObjects(state, ozmModeREAD); }
BENCHMARK(BM_OpenCloseStreamObject)->Unit(benchmark::kMillisecond);

void BM_OpenCloseDescriptorObject(benchmark::State& state) {
  OpenCloseObjects(state, ozmModeREAD | ozmModeLEVEL1);
}
BENCHMARK(BM_OpenCloseDescriptorObject)->Unit(benchmark::kMillisecond);

void BM_FopenFclose(benchmark::State& state) {
  const std::string& file = OneFile();
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) std::fclose(std::fopen(file.c_str(), "r"));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FopenFclose)->Unit(benchmark::kMillisecond);

void BM_OpenClose(benchmark::State& state) {
  const std::string& file = OneFile();
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) ::close(::open(file.c_str(), O_RDONLY));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMillisecond);

}  // namespace
