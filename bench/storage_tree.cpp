// The storage manager's object tree against std::map: linking n objects under
// one parent in each sort mode (arrival, name, name reversed, time, time
// reversed) and exact look-ups by name and modifier among them, for n from
// 10k to 100k; the plain walk that the index replaces, for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/core/globals.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"

namespace {

// A master with a system database, a file class and a database "Lib" whose
// sort mode the benchmark sets; its database object is the parent.
struct Tree {
  MasterTable* master = nullptr;
  DatabaseTable* lib = nullptr;
  ClassTable* file = nullptr;
  ozmiObject* parent = nullptr;

  explicit Tree(int sortMode) {
    int st = 0;
    master = ozmiNewMaster("ozmMasterHXLN", &st);
    SchemaTable* schema = ozmiNewSchema(master, "S", &st);
    ozmiNewDatabase(master, "System", &st)->schema = schema;
    lib = ozmiNewDatabase(master, "Lib", &st);
    lib->schema = schema;
    lib->sortMode = sortMode;
    ClassTable* database = ozmiNewClass(master, "ozmClassDATABASE", &st);
    file = ozmiNewClass(master, "FILE", &st);
    file->physType = ozmPhysTypeFILE;
    ozmiAddToClassList(schema, database);
    ozmiAddToClassList(schema, file);
    ozmiBindSystemClasses(master);
    ozmiObject* root = ozmiNewObj(nullptr, ozmiNewClass(master, "ROOT", &st), "root", nullptr, 0,
                                  nullptr, -1, &st);
    root->database = ozmiGlobals.systemDb;
    master->rootObj = root;
    parent = ozmiNewObj(root, database, "Lib", nullptr, 0, nullptr, -1, &st);
    ozmiLinkObj(parent);
  }
  ~Tree() {
    ozmiFreeMaster(master);
    ozmiResetGlobals();
  }
};

struct Key {
  std::string name, modifier;
  int32_t time;
};

// n distinct names in a shuffled order, each with a modifier and a time.
const std::vector<Key>& Keys(size_t n) {
  static std::map<size_t, std::vector<Key>> cache;
  std::vector<Key>& keys = cache[n];
  if (keys.empty()) {
    std::mt19937 random(1);
    char name[32];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, "sheet_%07zu", i * 7919 % 10000019);
      keys.push_back({name, std::to_string(i % 5), static_cast<int32_t>(1000000 + random() % n)});
    }
    std::shuffle(keys.begin(), keys.end(), random);
  }
  return keys;
}

std::vector<ozmiObject*> Make(Tree& tree, const std::vector<Key>& keys) {
  std::vector<ozmiObject*> objs;
  objs.reserve(keys.size());
  for (const Key& k : keys) {
    int st = 0;
    ozmiObject* o = ozmiNewObj(tree.parent, tree.file, k.name.c_str(), k.modifier.c_str(), 0,
                               nullptr, -1, &st);
    o->timeStamp = k.time;
    objs.push_back(o);
  }
  return objs;
}

void BM_OzmLink(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const auto& keys = Keys(static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    Tree tree(mode);
    const std::vector<ozmiObject*> objs = Make(tree, keys);
    state.ResumeTiming();
    for (ozmiObject* o : objs) ozmiLinkObj(o);
    state.PauseTiming();
    benchmark::DoNotOptimize(tree.parent->firstChild);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// The peer of sorted linking: a map ordered by (name, modifier).
void BM_MapInsert(benchmark::State& state) {
  const auto& keys = Keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::map<std::pair<std::string, std::string>, const Key*> map;
    for (const Key& k : keys) map.emplace(std::make_pair(k.name, k.modifier), &k);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_OzmFindChild(benchmark::State& state) {
  const auto& keys = Keys(static_cast<size_t>(state.range(1)));
  Tree tree(static_cast<int>(state.range(0)));
  for (ozmiObject* o : Make(tree, keys)) ozmiLinkObj(o);
  for (auto _ : state)
    for (const Key& k : keys)
      benchmark::DoNotOptimize(ozmiFindChildByName(tree.parent, k.name.c_str(),
                                                   k.modifier.c_str(), nullptr, nullptr, nullptr));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_MapFind(benchmark::State& state) {
  const auto& keys = Keys(static_cast<size_t>(state.range(0)));
  std::map<std::pair<std::string, std::string>, const Key*> map;
  for (const Key& k : keys) map.emplace(std::make_pair(k.name, k.modifier), &k);
  for (auto _ : state)
    for (const Key& k : keys) benchmark::DoNotOptimize(map.find({k.name, k.modifier}));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// What a walk of the children costs: a sorting parent given one child out of
// its order by hand drops its index; 1000 look-ups spread over the list.
void BM_OzmFindChildWalked(benchmark::State& state) {
  const auto& keys = Keys(static_cast<size_t>(state.range(0)));
  Tree tree(ozmSortModeNAME);
  for (ozmiObject* o : Make(tree, keys)) ozmiLinkObj(o);
  int st = 0;
  ozmiObject* last = ozmiNewObj(tree.parent, tree.file, "~", nullptr, 0, nullptr, -1, &st);
  ozmiInsertChild(tree.parent, last, tree.parent->firstChild);
  last->state = ozmStateNOTOPEN;
  if (ozmiChildrenIndexed(tree.parent)) state.SkipWithError("the parent is still indexed");
  const size_t step = keys.size() / 1000;
  for (auto _ : state)
    for (size_t i = 0; i < keys.size(); i += step)
      benchmark::DoNotOptimize(ozmiFindChildByName(tree.parent, keys[i].name.c_str(),
                                                   keys[i].modifier.c_str(), nullptr, nullptr,
                                                   nullptr));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000));
}

void LinkArgs(benchmark::internal::Benchmark* b) {
  for (int mode : {0x0, 0x1, 0x11, 0x8, 0x18})
    for (int n : {10000, 30000, 100000}) b->Args({mode, n});
}

void FindArgs(benchmark::internal::Benchmark* b) {
  for (int mode : {0x0, 0x1})
    for (int n : {10000, 30000, 100000}) b->Args({mode, n});
}

}  // namespace

BENCHMARK(BM_OzmLink)->Apply(LinkArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapInsert)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OzmFindChild)->Apply(FindArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapFind)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OzmFindChildWalked)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
