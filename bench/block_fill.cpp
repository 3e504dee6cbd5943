// Filling and emptying a block's object list: the kind-ordered insertion, id
// look-ups and removals in random order must grow linearly with the block.
// The peer does the same work with the standard library: a list per kind
// group (graphics, connectivity, annotations), an id index and a removal
// index, filled, searched and emptied in the same order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "model/nets/net.h"

namespace {

// A mix of kinds as a sheet holds them: graphics, nets, attributes, labels.
std::vector<std::unique_ptr<object>> MakeObjects(int n) {
  std::vector<std::unique_ptr<object>> objects;
  objects.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::unique_ptr<object> o;
    switch (i % 4) {
      case 0:
        o = std::make_unique<simple_object>(OBJ_LINE);
        break;
      case 1:
        o = std::make_unique<net>(OBJ_NET);
        break;
      case 2:
        o = std::make_unique<text>(OBJ_ATTRIBUTE);
        break;
      default:
        o = std::make_unique<text>(OBJ_LABEL);
        break;
    }
    o->SetId(i + 1);
    objects.push_back(std::move(o));
  }
  return objects;
}

// Fill by kind, find every object by id, remove all one by one: in random
// order (second argument 1) or in the order of insertion (0).
void BM_BlockFillEmpty(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto objects = MakeObjects(n);
  std::vector<object*> order;
  for (auto& o : objects) order.push_back(o.get());
  if (state.range(1) != 0) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  block b(KIND_SCHEMATIC);
  for (auto _ : state) {
    for (auto& o : objects) b.AddObject(o.get(), false);
    for (int id = 1; id <= n; ++id) benchmark::DoNotOptimize(b.GetObjectById(id));
    for (object* o : order) b.RemoveObject(o);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BlockFillEmpty)->ArgsProduct({{10000, 20000, 40000}, {0, 1}})->Unit(benchmark::kMillisecond);

// The whole life: allocate, add, release the block's content.
void BM_BlockFillFree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  block b(KIND_SCHEMATIC);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      object* o = nullptr;
      switch (i % 4) {
        case 0:
          o = q_alloc_line();
          break;
        case 1:
          o = q_alloc_net();
          break;
        case 2:
          o = q_alloc_attribute_def();
          break;
        default:
          o = q_alloc_label();
          break;
      }
      b.AddObject(o, false);
    }
    q_free_data(&b);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BlockFillFree)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// ---- The peer ----

// The same list with standard containers: objects kept in order of their
// kind group, found by id, removed by address.
class PlainObjectList {
 public:
  void Add(object* o) {
    std::list<object*>& l = groups_[GroupOf(o)];
    where_[o] = l.insert(l.end(), o);
    byId_[o->GetId()] = o;
  }
  object* Find(int id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }
  void Remove(object* o) {
    auto it = where_.find(o);
    if (it == where_.end()) return;
    groups_[GroupOf(o)].erase(it->second);
    where_.erase(it);
    byId_.erase(o->GetId());
  }

 private:
  static int GroupOf(const object* o) {
    switch (o->GetType()) {
      case OBJ_ATTRIBUTE:
      case OBJ_LABEL: return 2;
      case OBJ_NET:
      case OBJ_COMPONENT:
      case OBJ_PIN: return 1;
      default: return 0;
    }
  }
  std::list<object*> groups_[3];
  std::unordered_map<object*, std::list<object*>::iterator> where_;
  std::unordered_map<int, object*> byId_;
};

void BM_PlainFillEmpty(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto objects = MakeObjects(n);
  std::vector<object*> order;
  for (auto& o : objects) order.push_back(o.get());
  if (state.range(1) != 0) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  PlainObjectList l;
  for (auto _ : state) {
    for (auto& o : objects) l.Add(o.get());
    for (int id = 1; id <= n; ++id) benchmark::DoNotOptimize(l.Find(id));
    for (object* o : order) l.Remove(o);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainFillEmpty)->ArgsProduct({{10000, 20000, 40000}, {0, 1}})->Unit(benchmark::kMillisecond);

// The whole life with the standard library: new objects, added, deleted.
void BM_PlainFillFree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    PlainObjectList l;
    std::vector<std::unique_ptr<object>> owned = MakeObjects(n);
    for (auto& o : owned) l.Add(o.get());
    for (auto& o : owned) l.Remove(o.get());
    owned.clear();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainFillFree)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

