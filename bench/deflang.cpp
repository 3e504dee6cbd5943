// Parsing definition-language object lists against reading the same bytes
// with the line reader (zvReadLine), for 10k, 50k and 100k objects (50k is
// about 5 MB). Counters: objects per second, and the heap the parsed table
// holds (its peak: the tree is kept until the context is freed).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/bench_dir.h"
#include "runtime/zvstream.h"
#include "storage/deflang/bnf.h"
#include "storage/deflang/bnf_tree.h"

namespace {

// The object list of n objects, written once into a directory removed at exit.
const std::string& ObjectList(int n) {
  static std::map<int, std::string> paths;
  std::string& path = paths[n];
  if (path.empty()) {
    path = bench::TempDir("deflangbench") + "/objects" + std::to_string(n) + ".lst";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fputs("(objectList work \"1.0\" \"generated\"\n", f);
    for (int i = 0; i < n; ++i)
      std::fprintf(f,
                   " (object o%d (objectClass \"SCH\") (objectName \"sheet%d\" \"1\")\n"
                   "  (objectVersion %d) (objectState ozmStateOPEN))\n",
                   i, i, i % 7);
    std::fputs(")\n", f);
    std::fclose(f);
  }
  return path;
}

int64_t FileSize(const std::string& path) {
  return static_cast<int64_t>(std::filesystem::file_size(path));
}

void BM_ParseObjectList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = ObjectList(n);
  size_t held = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    bnfObjTable* t = bnfNewObjTable(&bnfGrammar);
    if (bnfParseNamedFile(t, path.c_str()) != 0) state.SkipWithError("parse failed");
    held = mallinfo2().uordblks - before;
    benchmark::DoNotOptimize(bnfRoot(t, nullptr));
    bnfFreeObjTable(t);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["heap_MB"] = static_cast<double>(held) / (1 << 20);
  state.counters["file_MB"] = static_cast<double>(FileSize(path)) / (1 << 20);
}

// The peer: the same bytes read line by line.
void BM_ReadLines(benchmark::State& state) {
  const std::string& path = ObjectList(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FILE* f = zvFopen(path.c_str(), "r");
    size_t lines = 0;
    while (const char* line = zvReadLine(f)) {
      benchmark::DoNotOptimize(line);
      ++lines;
    }
    zvFclose(f);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

BENCHMARK(BM_ParseObjectList)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLines)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
