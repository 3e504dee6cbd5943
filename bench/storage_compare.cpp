// Comparing two trees of objects against the obvious peer: ozmCompareObjects
// of two directories holding 10k and 100k files each (100 subdirectories, 1%
// of the files named apart), building and marking the union in a list;
// against a std::map keyed by the relative names of both trees, marked by
// side and walked for the differences.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/storage_bench.h"
#include "storage/objects/tree_walks.h"

namespace {

// The relative names of one side: every 100th file of the second is renamed.
std::string FileName(int f, bool second) {
  return bench::Numbered(second && f % 100 == 7 ? "g" : "f", f);
}

std::vector<std::string> Names(int n, bool second) {
  std::vector<std::string> names;
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < n / 100; ++f)
      names.push_back(bench::Join({bench::Numbered("d", d), FileName(f, second) + ".sch"}));
  return names;
}

ozmiObject* Side(bench::Storage& s, const char* name, int n, bool second) {
  ozmiObject* top = s.Add(s.root, s.dirClass, name, nullptr, bench::Join({"", name}));
  for (int d = 0; d < 100; ++d) {
    const std::string dn = bench::Numbered("d", d);
    ozmiObject* dir = s.Add(top, s.dirClass, dn, nullptr, bench::Join({"", dn}));
    for (int f = 0; f < n / 100; ++f) {
      const std::string fn = FileName(f, second);
      s.Add(dir, s.fileClass, fn, "sch", bench::Join({"", dn, fn + ".sch"}));
    }
  }
  return top;
}

void BM_CompareObjects(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::Storage storage;
  ozmiObject* a = Side(storage, "A", n, false);
  ozmiObject* b = Side(storage, "B", n, true);
  for (auto _ : state) {
    int equal = 1;
    ozmiObject* list =
        ozmCompareObjects(nullptr, a, b, ozmCompareCHILDREN | ozmCompareTIMES, &equal);
    if (list == nullptr || equal != 0) {
      state.SkipWithError("the trees compared equal");
      break;
    }
    ozmCloseList(list);
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_CompareObjects)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CompareStdMap(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<std::string> first = Names(n, false);
  const std::vector<std::string> second = Names(n, true);
  for (auto _ : state) {
    std::map<std::string, unsigned> sides;
    for (const std::string& name : first) sides[name] |= 1;
    for (const std::string& name : second) sides[name] |= 2;
    long different = 0;
    for (const auto& [name, side] : sides) different += side != 3;
    benchmark::DoNotOptimize(different);
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_CompareStdMap)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
