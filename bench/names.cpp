// Net naming at scale: every net of a sheet named from its first segment.
// Nets of ten segments, half of them labelled at their far end, and pairs of
// nets joined through components with pass-through pins. The time per net
// must stay flat from 500 to 5,000 nets (no scan of the whole sheet per
// look-up); the peer is a breadth-first search over std::vector adjacency
// lists of the same size that stops at the first labelled node.
#include <benchmark/benchmark.h>

#include <queue>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/names/names.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"

namespace {

constexpr int kSegmentsPerNet = 10;

struct TestSheet {
  block* sheet = nullptr;
  block* symbol = nullptr;
  std::vector<net*> nets;
  std::vector<segment*> firstSegments;  // the segment at each net's start
};

// A symbol with two pass-through pins named "T".
block* BufferSymbol() {
  auto* s = new block(KIND_SYMBOL);
  s->SetExtents(0, 0, 10, 10);
  q_copy_block(s);
  for (int i = 0; i < 2; ++i) {
    pin* p = q_alloc_pin();
    p->SetFirstEnd(i * 10, 5);
    p->SetSecondEnd(i == 0 ? 2 : 8, 5);
    p->SetId(s->GetLastId());
    p->SetPassThrough(true);
    s->AddObject(p, false);
    text* l = q_alloc_label();
    l->SetValue("T");
    p->AddText(l);
  }
  return s;
}

TestSheet BuildSheet(int nets) {
  TestSheet t;
  t.sheet = new block(KIND_SCHEMATIC);
  q_set_block(t.sheet);
  t.symbol = BufferSymbol();
  std::vector<pin*> pins;
  for (object* o : t.symbol->GetObjects()) {
    if (o->GetType() == OBJ_PIN) pins.push_back(static_cast<pin*>(o));
  }
  std::vector<joint*> ends;
  for (int i = 0; i < nets; ++i) {
    net* n = q_alloc_net();
    n->SetId(q_get_next_id(t.sheet));
    t.sheet->AddObject(n, false);
    joint* prev = q_new_joint(n, 0, i * 100);
    joint* first = prev;
    segment* last = nullptr;
    segment* start = nullptr;
    for (int k = 1; k <= kSegmentsPerNet; ++k) {
      joint* j = q_new_joint(n, k * 100, i * 100);
      last = q_new_segment(n, prev, j, 0);
      if (start == nullptr) start = last;
      prev = j;
    }
    if (i % 2 == 1) {
      text* l = q_alloc_label();
      std::string name = std::to_string(i);
      name.insert(name.begin(), 'N');
      l->SetValue(name.c_str());
      n->AddText(l);
      l->SetSubObject(last);
    }
    // Every fourth pair: the first joints of nets i - 1 and i bridged.
    if (i % 8 == 1) {
      component* c = q_alloc_comp();
      c->SetId(q_get_next_id(t.sheet));
      c->SetSymbol(t.symbol);
      t.sheet->AddObject(c, false);
      q_add_comp_cnts(c);
      ends.back()->Connect(c->GetConnection(pins[0]), c, t.nets.back());
      first->Connect(c->GetConnection(pins[1]), c, n);
    }
    ends.push_back(first);
    t.nets.push_back(n);
    t.firstSegments.push_back(start);
  }
  return t;
}

void FreeSheet(TestSheet& t) {
  q_set_block(nullptr);
  delete t.sheet;
  q_free_block(t.symbol);
}

void BM_NameEveryNet(benchmark::State& state) {
  const int nets = static_cast<int>(state.range(0));
  TestSheet t = BuildSheet(nets);
  int unnamed = 0;
  // The sheet names as built: odd nets by their label, even nets bridged to
  // an odd one through it, the other even nets by reference.
  int references = 0;
  for (size_t i = 0; i < t.nets.size(); ++i) {
    qjGetNetName(t.nets[i], t.firstSegments[i], &unnamed, 1);
    references += unnamed;
  }
  if (references != nets / 2 - (nets + 6) / 8) state.SkipWithError("unexpected names");
  for (auto _ : state) {
    for (size_t i = 0; i < t.nets.size(); ++i) {
      benchmark::DoNotOptimize(qjGetNetName(t.nets[i], t.firstSegments[i], &unnamed, 1));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nets.size()));
  FreeSheet(t);
}
BENCHMARK(BM_NameEveryNet)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Peer: the same graph as adjacency lists; a breadth-first search per net
// from its first node to the first labelled node.
void BM_NameEveryNetBfsPeer(benchmark::State& state) {
  const int nets = static_cast<int>(state.range(0));
  const int per = kSegmentsPerNet + 1;
  std::vector<std::vector<int>> adj(static_cast<size_t>(nets * per));
  std::vector<char> labelled(adj.size(), 0);
  for (int i = 0; i < nets; ++i) {
    for (int k = 1; k < per; ++k) {
      adj[i * per + k - 1].push_back(i * per + k);
      adj[i * per + k].push_back(i * per + k - 1);
    }
    if (i % 2 == 1) labelled[i * per + per - 1] = 1;
    if (i % 8 == 1) {
      adj[(i - 1) * per].push_back(i * per);
      adj[i * per].push_back((i - 1) * per);
    }
  }
  std::vector<int> seen(adj.size(), -1);
  for (auto _ : state) {
    for (int i = 0; i < nets; ++i) {
      std::queue<int> q;
      q.push(i * per);
      seen[i * per] = i;
      int found = -1;
      while (!q.empty() && found < 0) {
        const int v = q.front();
        q.pop();
        if (labelled[v]) found = v;
        for (int w : adj[v]) {
          if (seen[w] != i) {
            seen[w] = i;
            q.push(w);
          }
        }
      }
      benchmark::DoNotOptimize(found);
    }
    std::fill(seen.begin(), seen.end(), -1);
  }
  state.SetItemsProcessed(state.iterations() * nets);
}
BENCHMARK(BM_NameEveryNetBfsPeer)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// One wide component: a symbol of 2 * pairs pass-through pins, pin 2k and
// 2k + 1 named "Tk", each pin joined to a one-segment net of its own, the
// nets at odd pins labelled. Every net is named: the even ones through the
// component. The time per net shows what a crossing of the component costs;
// it stays flat, as the component keeps its pin groups across look-ups.
void BM_NameThroughWideComponent(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  auto* sheet = new block(KIND_SCHEMATIC);
  q_set_block(sheet);
  auto* symbol = new block(KIND_SYMBOL);
  symbol->SetExtents(0, 0, 10, 20 * pairs);
  q_copy_block(symbol);
  std::vector<pin*> pins;
  for (int i = 0; i < 2 * pairs; ++i) {
    pin* p = q_alloc_pin();
    p->SetFirstEnd(i % 2 == 0 ? 0 : 10, 10 * i);
    p->SetSecondEnd(i % 2 == 0 ? 2 : 8, 10 * i);
    p->SetId(symbol->GetLastId());
    p->SetPassThrough(true);
    symbol->AddObject(p, false);
    text* l = q_alloc_label();
    l->SetValue(("T" + std::to_string(i / 2)).c_str());
    p->AddText(l);
    pins.push_back(p);
  }
  component* c = q_alloc_comp();
  c->SetId(q_get_next_id(sheet));
  c->SetSymbol(symbol);
  sheet->AddObject(c, false);
  q_add_comp_cnts(c);
  std::vector<net*> nets;
  for (int i = 0; i < 2 * pairs; ++i) {
    net* n = q_alloc_net();
    n->SetId(q_get_next_id(sheet));
    sheet->AddObject(n, false);
    joint* a = q_new_joint(n, -100, 10 * i);
    joint* b = q_new_joint(n, 0, 10 * i);
    segment* s = q_new_segment(n, a, b, 0);
    b->Connect(c->GetConnection(pins[static_cast<size_t>(i)]), c, n);
    if (i % 2 == 1) {
      text* l = q_alloc_label();
      l->SetValue(("N" + std::to_string(i)).c_str());
      n->AddText(l);
      l->SetSubObject(s);
    }
    nets.push_back(n);
  }
  int unnamed = 0;
  for (auto _ : state) {
    for (net* n : nets) benchmark::DoNotOptimize(qjGetNetName(n, n->GetSegments(), &unnamed, 1));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nets.size()));
  state.SetComplexityN(pairs);
  q_set_block(nullptr);
  delete sheet;
  q_free_block(symbol);
}
BENCHMARK(BM_NameThroughWideComponent)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
