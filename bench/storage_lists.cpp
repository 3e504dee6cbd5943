// Object-list files against a linear baseline: writing a tree of 10k and
// 100k objects (100 directories of files) as an object list with the
// meta-data mask and reading it back into objects, against writing the same
// lines with fprintf and reading them back with fgets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/storage_bench.h"
#include "storage/objects/object_lists.h"

namespace {

using bench::Engine;

// The shared storage with a list file under its root, and the measured tree.
struct Storage : bench::Storage {
  ozmiObject* list = nullptr;

  Storage() {
    int st = 0;
    ozmiForceScope force;
    const std::string path = Engine(bench::TempDir("ozmlist") + "/meta.lst");
    list = ozmiNewObj(root, fileClass, "meta", "lst", 0, path.c_str(), -1, &st);
    ozmiLinkObj(list);
  }
  // A directory "top" of 100 directories (made on disk: directories are
  // looked for when read back) holding n files in all.
  ozmiObject* Tree(int n) {
    const std::string base = bench::TempDir("ozmlist") + "/t";
    for (int d = 0; d < 100; ++d) std::filesystem::create_directories(base + bench::Numbered("/d", d));
    const std::string t = Engine(base);
    ozmiObject* top = Add(root, dirClass, "top", nullptr, t);
    for (int d = 0; d < 100; ++d) {
      const std::string dn = bench::Numbered("d", d);
      ozmiObject* dir = Add(top, dirClass, dn, nullptr, bench::Join({t, dn}));
      for (int f = 0; f < n / 100; ++f) {
        const std::string fn = bench::Numbered("f", f);
        Add(dir, fileClass, fn, "sch", bench::Join({t, dn, fn + ".sch"}));
      }
    }
    return top;
  }
};

void BM_ObjectListWriteRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Storage storage;
  ozmiObject* top = storage.Tree(n);
  for (auto _ : state) {
    ozmWriteObjectList(storage.list, top, "meta", ozmListMETA);
    ozmiReopenObj(storage.list, 0, ozmModeREAD);
    int st = 0;
    ozmiForceScope force;
    ozmiObject* into = ozmiNewObj(storage.root, storage.dirClass, "into", nullptr, 0,
                                  Engine(bench::TempDir("ozmlist")).c_str(), -1, &st);
    ozmiLinkObj(into);
    ozmReadObjectList(into, storage.list, "meta", &st);
    if (ozmCountObjs(into) != n + 102) {
      state.SkipWithError("not every object read back");
      ozmiFreeTree(into);
      break;
    }
    ozmiFreeTree(into);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ObjectListWriteRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same lines, written and read back without any parsing.
void BM_LinesWriteRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = bench::TempDir("ozmlist") + "/lines.txt";
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "w");
    for (int i = 0; i < n + 101; ++i) {
      std::fprintf(out, "      (object object%d\n         (objectClass \"FILE\")\n", i + 1);
      std::fprintf(out, "         (objectName \"f%d\")\n         (objectModifier \"sch\")\n", i);
      std::fprintf(out, "         (objectPath \"\\t\\d%d\\f%d.sch\")\n", i % 100, i);
      std::fprintf(out, "         (created \"1000\" \"Jan 1 1970 0:16:40\")\n      )\n");
    }
    std::fclose(out);
    FILE* in = std::fopen(path.c_str(), "r");
    char line[256];
    long count = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) ++count;
    std::fclose(in);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LinesWriteRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
