// Rippers placed one after another along a 1,024-member bus with the bus's
// ripper cursor (each taking the next member and mapping its net onto it),
// and sorting 1,000 moving rippers that form a fanned chain of buses. The
// baselines do the bare work: a modulo loop filling std::maps, and a
// std::sort of the rippers by a precomputed level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/rip_context.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/globals.h"
#include "model/core/moving_info.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/connection.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

namespace {

// Kept below the 1,024 bus members, so the cursor does not have to wrap: the baseline's index runs
// from 1023 down to 24. Chain halves this number, so it should stay even.
constexpr int kRippers = 1000;

void Label(net* n, const char* value) {
  text* l = q_alloc_label();
  n->AddText(l);
  l->SetString(value, l->GetPropType());
}

// Makes a straight bus of one segment from (0, y) to (1000000, y), long enough for the ripper
// positions used below, which end at x = 19990. A null label leaves the bus unnamed; otherwise
// AfterLabelChange is called once the label has its text.
bus* NewBus(block& b, int y, const char* label) {
  bus* x = q_alloc_bus();
  x->SetId(q_get_next_id(&b));
  b.AddObject(x, false);
  q_new_segment(x, q_new_joint(x, 0, y), q_new_joint(x, 1000000, y), 1);
  if (label != nullptr) {
    Label(x, label);
    x->AfterLabelChange();
  }
  return x;
}

// Places kRippers rippers in turn with the cursor, each on its own net.
void BM_PlaceWithRipContext(benchmark::State& state) {
  for (auto _ : state) {
    // Building the sheet, the bus and the nets stays outside the timing, as does the teardown at
    // the end of the iteration. Every iteration starts with a new sheet.
    state.PauseTiming();
    auto* sheet = new block(KIND_SCHEMATIC);
    q_set_block(sheet);
    bus* b = NewBus(*sheet, 0, "D[1023:0]");
    segment* s = b->GetSegments();
    std::vector<net*> nets;
    for (int i = 0; i < kRippers; ++i) {
      net* n = q_alloc_net();
      n->SetId(q_get_next_id(sheet));
      sheet->AddObject(n, false);
      nets.push_back(n);
    }
    state.ResumeTiming();
    CRipContext& ctx = b->GetRipContext();
    // Called once per bus, before the first getIndex; the loop then only reads the cursor and
    // moves it on.
    ctx.analyzeBus();
    for (int i = 0; i < kRippers; ++i) {
      auto* r = new ripper(10 * i, 0, b, nets[i], 0, false);
      r->SetId(q_get_next_id(sheet));
      sheet->AddObject(r, false);
      b->ReattachRipper(s, r);
      // Maps bit 0 of the ripper's net to the cursor's current member. The cursor must be advanced
      // afterwards, or the next ripper would take the same member.
      r->SetSignalMap({{0, ctx.getIndex()}});
      ctx.increaseIndex();
    }
    benchmark::DoNotOptimize(b->GetRipperMap().size());
    state.PauseTiming();
    // The current block is cleared before the sheet is deleted, so the global does not keep a
    // pointer to a destroyed block.
    q_set_block(nullptr);
    delete sheet;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRippers);
}
BENCHMARK(BM_PlaceWithRipContext)->Unit(benchmark::kMillisecond);

void BM_PlaceBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::map<int, int>> maps(kRippers);
    int index = 1023;
    for (int i = 0; i < kRippers; ++i) {
      // Stores the distance from the top member: index 1023 gives 0, 1022 gives 1, and the last
      // ripper gets 999.
      maps[i][0] = 1023 - index;
      index = index == 0 ? 1023 : index - 1;
    }
    benchmark::DoNotOptimize(maps.data());
  }
  state.SetItemsProcessed(state.iterations() * kRippers);
}
BENCHMARK(BM_PlaceBaseline)->Unit(benchmark::kMillisecond);

// 500 levels of two rippers: both rip bus i and sit on bus i + 1.
struct Chain {
  Chain() : sheet(KIND_SCHEMATIC) {
    q_set_block(&sheet);
    const int levels = kRippers / 2;
    // One bus more than there are levels, 501 in all, because the rippers of the last level sit on
    // the bus after it. Bus i lies at y = 10 * i.
    for (int i = 0; i <= levels; ++i) buses.push_back(NewBus(sheet, 10 * i, nullptr));
    for (int i = 0; i < levels; ++i) {
      for (int k = 0; k < 2; ++k) {
        // Gives each ripper an x of its own: level 0 uses 10 and 30, level 1 uses 50 and 70.
        const int x = 10 + 20 * (2 * i + k);
        auto* r = new ripper(x, 10 * (i + 1), buses[i + 1], buses[i], 0, true);
        r->SetId(q_get_next_id(&sheet));
        sheet.AddObject(r, false);
        buses[i + 1]->ReattachRipper(buses[i + 1]->GetSegments(), r);
        q_add_comp_cnts(r);
        // Ties the ripper to the bus it rips: the joint is on bus i at the same x, at y = 10 * i,
        // while the ripper itself is at 10 * (i + 1).
        joint* j = q_new_joint(buses[i], x, 10 * i);
        j->Connect(r->GetConnections(), r, buses[i]);
        info.GetMovingRippers().insert(r);
        level.emplace(r, i);
      }
    }
    info.GetMovingBuses().insert(buses.begin(), buses.end());
  }
  // The destructor body runs before the members are destroyed, so the global is cleared while the
  // sheet still exists.
  ~Chain() { q_set_block(nullptr); }

  // Declared first and therefore destroyed last, after the containers below that hold pointers to
  // its objects.
  block sheet;
  std::vector<bus*> buses;
  CMovingInfo info;
  std::map<ripper*, int> level;
};

void BM_SortRippers(benchmark::State& state) {
  Chain chain;
  for (auto _ : state) {
    chain.info.SortRippers();
    benchmark::DoNotOptimize(chain.info.GetSortedRippers().size());
  }
  state.SetItemsProcessed(state.iterations() * kRippers);
}
BENCHMARK(BM_SortRippers)->Unit(benchmark::kMillisecond);

void BM_SortBaseline(benchmark::State& state) {
  Chain chain;
  std::vector<std::pair<int, ripper*>> keyed;
  // The level is negated so that an ascending sort puts the highest level first: -499 comes before
  // 0. Rippers of one level are ordered by pointer.
  for (auto [r, l] : chain.level) keyed.emplace_back(-l, r);
  for (auto _ : state) {
    // Each iteration sorts a new copy; sorting in place would hand later iterations data that is
    // already in order. The copy is part of the measured time.
    std::vector<std::pair<int, ripper*>> v = keyed;
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * kRippers);
}
BENCHMARK(BM_SortBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
