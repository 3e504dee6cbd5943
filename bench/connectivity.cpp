// Connectivity at scale: cleaning up every joint of a long net, connecting
// every pin of many components of a large symbol, and listing the records of
// every net of a sheet. All must grow linearly; the peers are the standard
// containers doing the same amount of linking (a std::list erased through
// kept iterators, an unordered_map filled with one entry per pin, an
// unordered_multimap of the entries).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <list>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/cell.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

namespace {

// A straight net of n horizontal segments; its inner joints in drawing order
// or shuffled.
net* StraightNet(int n, bool shuffled, std::vector<joint*>& inner) {
  net* w = q_alloc_net();
  joint* prev = q_new_joint(w, 0, 0);
  inner.clear();
  for (int i = 1; i <= n; ++i) {
    joint* j = q_new_joint(w, i * 10, 0);
    q_new_segment(w, prev, j, 0);
    if (i < n) inner.push_back(j);
    prev = j;
  }
  if (shuffled) std::shuffle(inner.begin(), inner.end(), std::mt19937(11));
  return w;
}

// Every inner joint of an n-segment net cleaned up (merged away) until one
// segment is left; second argument 1: in random order, 0: in drawing order.
void BM_NetCleanup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool shuffled = state.range(1) != 0;
  block sheet(KIND_SCHEMATIC);
  q_set_block(&sheet);
  std::vector<joint*> inner;
  for (auto _ : state) {
    state.PauseTiming();
    net* w = StraightNet(n, shuffled, inner);
    state.ResumeTiming();
    for (joint* j : inner) q_joint_cleanup(j, w);
    benchmark::DoNotOptimize(w->GetSegments());
    state.PauseTiming();
    if (w->GetNumSegments() != 1) state.SkipWithError("clean-up left more than one segment");
    q_free_net_data(w);
    state.ResumeTiming();
  }
  q_set_block(nullptr);
  state.SetItemsProcessed(state.iterations() * (n - 1));
}
BENCHMARK(BM_NetCleanup)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Peer: n - 1 nodes erased from a std::list through kept iterators.
void BM_NetCleanupListPeer(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool shuffled = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::list<std::pair<int, int>> nodes;
    std::vector<std::list<std::pair<int, int>>::iterator> inner;
    for (int i = 0; i <= n; ++i) {
      nodes.emplace_back(i * 10, 0);
      if (i > 0 && i < n) inner.push_back(std::prev(nodes.end()));
    }
    if (shuffled) std::shuffle(inner.begin(), inner.end(), std::mt19937(11));
    state.ResumeTiming();
    for (auto it : inner) nodes.erase(it);
    benchmark::DoNotOptimize(nodes.size());
  }
  state.SetItemsProcessed(state.iterations() * (n - 1));
}
BENCHMARK(BM_NetCleanupListPeer)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// A symbol with the given number of pins along its left side.
block* WideSymbol(int pins) {
  auto* s = new block(KIND_SYMBOL);
  s->SetExtents(0, 0, 100, pins * 10);
  for (int i = 0; i < pins; ++i) {
    pin* p = q_alloc_pin();
    p->SetId(s->GetLastId());
    p->SetFirstEnd(-20, i * 10);
    p->SetSecondEnd(0, i * 10);
    s->AddObject(p, false);
  }
  q_copy_block(s);
  return s;
}

// Components placed and every pin connected by id to its own joint of a net:
// q_add_comp_cnts, then joint::Connect by pin id for each pin.
void BM_ConnectComponents(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const int pins = static_cast<int>(state.range(1));
  block* symbol = WideSymbol(pins);
  std::vector<int32_t> pinIds;
  for (object* o : symbol->GetObjects()) pinIds.push_back(o->GetId());
  std::shuffle(pinIds.begin(), pinIds.end(), std::mt19937(5));
  for (auto _ : state) {
    state.PauseTiming();
    auto sheet = std::make_unique<block>(KIND_SCHEMATIC);
    q_set_block(sheet.get());
    net* n = q_alloc_net();
    sheet->AddObject(n, false);
    std::vector<component*> placed;
    for (int c = 0; c < components; ++c) {
      component* comp = q_alloc_comp();
      comp->SetSymbol(symbol);
      sheet->AddObject(comp, false);
      placed.push_back(comp);
    }
    state.ResumeTiming();
    for (component* comp : placed) {
      q_add_comp_cnts(comp);
      for (int32_t id : pinIds) {
        joint* j = q_new_joint(n, 0, id);
        j->Connect(id, comp, n);
      }
    }
    state.PauseTiming();
    if (n->GetNumJoints() != components * pins) state.SkipWithError("not every pin was connected");
    q_set_block(nullptr);
    sheet.reset();  // releases everything
    state.ResumeTiming();
  }
  q_free_block(symbol);
  state.SetItemsProcessed(state.iterations() * components * pins);
}
BENCHMARK(BM_ConnectComponents)
    ->Args({200, 200})
    ->Args({200, 2000})
    ->Args({20, 20000})
    ->Unit(benchmark::kMillisecond);

// Peer: one hash-map entry per (component, pin) and a list node per joint.
void BM_ConnectComponentsMapPeer(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const int pins = static_cast<int>(state.range(1));
  for (auto _ : state) {
    std::unordered_map<int64_t, int> records;
    std::list<int> joints;
    for (int c = 0; c < components; ++c) {
      for (int p = 0; p < pins; ++p) {
        records.emplace(static_cast<int64_t>(c) * pins + p, p);
        joints.push_back(p);
      }
    }
    benchmark::DoNotOptimize(records.size());
  }
  state.SetItemsProcessed(state.iterations() * components * pins);
}
BENCHMARK(BM_ConnectComponentsMapPeer)
    ->Args({200, 200})
    ->Args({200, 2000})
    ->Args({20, 20000})
    ->Unit(benchmark::kMillisecond);

// The records of a net, asked for every net of a sheet: nets in a chain,
// net i joined to net i + 1 by a two-pin component. The time per net must
// stay flat from 1k to 40k nets; the peers are the same entries in a
// std::unordered_multimap, and the walk of the whole sheet that the call
// made before (1k and 10k only).
struct ChainSheet {
  std::unique_ptr<block> sheet;
  block* symbol = nullptr;
  std::vector<net*> nets;
};

ChainSheet BuildChain(int nets) {
  ChainSheet t;
  t.sheet = std::make_unique<block>(KIND_SCHEMATIC);
  q_set_block(t.sheet.get());
  t.symbol = WideSymbol(2);
  std::vector<pin*> pins;
  for (object* o : t.symbol->GetObjects()) pins.push_back(static_cast<pin*>(o));
  for (int i = 0; i < nets; ++i) {
    net* n = q_alloc_net();
    n->SetId(q_get_next_id(t.sheet.get()));
    t.sheet->AddObject(n, false);
    t.nets.push_back(n);
  }
  for (int i = 0; i + 1 < nets; ++i) {
    component* c = q_alloc_comp();
    c->SetId(q_get_next_id(t.sheet.get()));
    c->SetSymbol(t.symbol);
    t.sheet->AddObject(c, false);
    q_add_comp_cnts(c);
    for (int side = 0; side < 2; ++side) {
      net* n = t.nets[static_cast<size_t>(i + side)];
      q_new_joint(n, i * 10, side)->Connect(c->GetConnection(pins[static_cast<size_t>(side)]), c, n);
    }
  }
  return t;
}

void FreeChain(ChainSheet& t) {
  q_set_block(nullptr);
  t.sheet.reset();
  q_free_block(t.symbol);
}

void BM_NetCntList(benchmark::State& state) {
  ChainSheet t = BuildChain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t records = 0;
    for (net* n : t.nets) {
      cell* list = q_net_cnt_list(n, nullptr);
      records += list != nullptr ? 1 : 0;
      q_free_clls(list);
    }
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nets.size()));
  FreeChain(t);
}
BENCHMARK(BM_NetCntList)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Peer: the same (net, record) entries in a hash multimap.
void BM_NetCntListMultimapPeer(benchmark::State& state) {
  ChainSheet t = BuildChain(static_cast<int>(state.range(0)));
  std::unordered_multimap<const net*, connection*> byNet;
  for (object* o : t.sheet->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    for (connection* r = static_cast<component*>(o)->GetConnections(); r != nullptr; r = r->next) {
      for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) byNet.emplace(m->n, r);
    }
  }
  for (auto _ : state) {
    size_t records = 0;
    for (net* n : t.nets) {
      cell* list = nullptr;
      auto [first, last] = byNet.equal_range(n);
      for (auto it = first; it != last; ++it) list = q_add_cell(it->second, list);
      records += list != nullptr ? 1 : 0;
      q_free_clls(list);
    }
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nets.size()));
  FreeChain(t);
}
BENCHMARK(BM_NetCntListMultimapPeer)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Baseline: the walk of every component of the sheet per net.
void BM_NetCntListWholeSheetWalk(benchmark::State& state) {
  ChainSheet t = BuildChain(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t records = 0;
    for (net* n : t.nets) {
      cell* list = nullptr;
      for (object* o : t.sheet->GetObjects()) {
        if (o->GetType() != OBJ_COMPONENT) continue;
        for (connection* r = static_cast<component*>(o)->GetConnections(); r != nullptr; r = r->next) {
          for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
            if (m->n == n) {
              list = q_add_cell(r, list);
              break;
            }
          }
        }
      }
      records += list != nullptr ? 1 : 0;
      q_free_clls(list);
    }
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nets.size()));
  FreeChain(t);
}
BENCHMARK(BM_NetCntListWholeSheetWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
