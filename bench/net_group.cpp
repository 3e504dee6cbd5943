// Name grouping of n graphical nets (1k, 10k, 100k): entries named in fours
// ("N<i/4>", letter case alternating), every eighth one joined by name with
// the next four and every sixteenth linked with the eighth after it. Measured: the
// group's entries and name graph built and the piece of one net collected,
// against the same grouping done with a union-find over lower-cased names in
// a hash map (the obvious hand-written peer). Growth is reported as O(n).
#include <benchmark/benchmark.h>

#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbstore/net_group.h"
#include "model/buses/bus_signals.h"

using Pellan::Index;

namespace {

struct Net {
  std::string name;
  std::vector<std::string> joined;
  int link = -1;
};

std::string Name(char prefix, int number) {
  std::string name(1, prefix);
  name += std::to_string(number);
  return name;
}

std::vector<Net> MakeNets(int n) {
  std::vector<Net> nets(n);
  for (int i = 0; i < n; ++i) {
    nets[i].name = Name((i & 1) ? 'n' : 'N', i / 4);
    if (i % 8 == 0) nets[i].joined.push_back(Name('N', i / 4 + 1));
    if (i % 16 == 0 && i + 8 < n) nets[i].link = i + 8;
  }
  return nets;
}

Index At(int i) { return Index::Make(Pellan::eObjQrlNet, uint32_t(i + 1), 1); }

void Ours(benchmark::State& state) {
  const std::vector<Net> nets = MakeNets(int(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    Qrl::Pellan::NetGroup group;
    for (size_t i = 0; i < nets.size(); ++i) {
      Qrl::Pellan::NetGroupEntry& e = group.AddEntry(At(int(i)));
      e.mainName = nets[i].name;
      e.joinedNames = nets[i].joined;
    }
    for (size_t i = 0; i < nets.size(); ++i)
      if (nets[i].link >= 0)
        Qrl::Pellan::NetGroup::Link(*group.FindEntry(At(int(i))), *group.FindEntry(At(nets[i].link)));
    group.BuildNameGraph();
    std::set<Index> piece;
    group.CollectNameComponent(At(0), piece);
    found = piece.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["piece"] = double(found);
  state.SetComplexityN(state.range(0));
}

int Find(std::vector<int>& parent, int x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

void UnionFind(benchmark::State& state) {
  const std::vector<Net> nets = MakeNets(int(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    std::unordered_map<std::string, int> ids;
    std::vector<int> parent;
    auto id = [&](const std::string& name) {
      const auto [it, added] = ids.emplace(SignalNameKey(name, "[]"), int(parent.size()));
      if (added) parent.push_back(it->second);
      return it->second;
    };
    std::vector<int> own(nets.size());
    for (size_t i = 0; i < nets.size(); ++i) {
      own[i] = id(nets[i].name);
      for (const std::string& j : nets[i].joined) parent[Find(parent, id(j))] = Find(parent, own[i]);
    }
    for (size_t i = 0; i < nets.size(); ++i)
      if (nets[i].link >= 0) parent[Find(parent, own[nets[i].link])] = Find(parent, own[i]);
    const int root = Find(parent, own[0]);
    found = 0;
    for (size_t i = 0; i < nets.size(); ++i) found += Find(parent, own[i]) == root;
    benchmark::DoNotOptimize(found);
  }
  state.counters["piece"] = double(found);
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(Ours)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(UnionFind)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
