// Filling and emptying a block's object list: the kind-ordered insertion, id
// look-ups and removals in random order must grow linearly with the block,
// compared with the push_back / clear of a plain vector of pointers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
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

// The peer: pointers pushed into a vector and cleared.
void BM_VectorPushClear(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto objects = MakeObjects(n);
  std::vector<object*> v;
  for (auto _ : state) {
    for (auto& o : objects) v.push_back(o.get());
    benchmark::DoNotOptimize(v.data());
    v.clear();
    v.shrink_to_fit();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushClear)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

