// The block cache of a sheet block of 5,000 nets on 20 sheets (one graphical
// net each, named "N<i>|M<i>") against the uncached ways of doing the same:
// - the first build, against reading and decoding the same graphical-net
//   records with prepared SQLite statements on the same file;
// - 10,000 in-process changes of graphical-net records in one transaction,
//   with the cache following each, against the same changes unobserved;
// - the graphical nets of every net, from the cache and through the 20
//   sheet views; the nets of every name, from the cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench/db_design.h"
#include "dbstore/block_cache.h"
#include "platform/db/record_codec.h"

using namespace Pellan;
using Qrl::Pellan::BlockCache;
using Qrl::Pellan::CachedBlock;

namespace {

// Spread evenly over the sheets, 250 to each.
constexpr int kNets = 5000;
constexpr int kSheets = 20;
// A multiple of kNets: each transaction changes every drawing twice, and the check after the loop
// in BM_GraphicalNetChanges relies on it.
constexpr int kEvents = 10000;

using bench::Check;

// The design file, filled once in the constructor. The vectors run in parallel: drawings[i] draws
// nets[i] on views[i % kSheets], and viewIndexes[s] belongs to views[s].
struct Block : bench::DbDesign {
  MutableContainerT<IBlock> top;
  Index blockIndex;
  std::vector<MutableContainerT<IBlockViewQrl>> views;
  std::vector<Index> viewIndexes;
  std::vector<Index> nets;
  std::vector<MutableContainerT<INetQrl>> drawings;

  Block() : DbDesign("block.db") {
    // One transaction covers the whole fill. It has to be committed before BM_SqliteReadBlockNets
    // queries the file, as another SQLite connection sees only committed rows.
    Check(snapshot->BeginTransaction());
    Check(locked->AddBlock(top, "top", false));
    Check(top->GetIndex(blockIndex));
    for (int s = 0; s < kSheets; ++s) {
      MutableContainerT<IGroup> group;
      Check(locked->AddGroup(group, std::to_string(s + 1), eGroupTypeSheet));
      Check(group->SetOwner(blockIndex));
      views.emplace_back();
      Check(IBlockViewQrl::Add(views.back(), top, group));
      viewIndexes.emplace_back();
      Check(views.back()->GetIndex(viewIndexes.back()));
    }
    for (int i = 0; i < kNets; ++i) {
      MutableContainerT<INet> net;
      Check(top->AddNet(net, "N" + std::to_string(i), {eNetTypeSignal, eNetTypeDrawn}));
      nets.emplace_back();
      Check(net->GetIndex(nets.back()));
      NetDataQrl data;
      // Two names for one drawing, separated by the bar; BM_NetsOfEveryName searches by the
      // second.
      data.name = "N" + std::to_string(i) + "|M" + std::to_string(i);
      data.segments.joints = {{0, 0, Index()}, {100, 0, Index()}};
      // The pair holds positions in the joints list: one segment from (0,0) to (100,0).
      data.segments.segments = {{0, 1}};
      drawings.emplace_back();
      Check(views[size_t(i % kSheets)]->AddNetQrl(drawings.back(), net, data));
    }
    Check(snapshot->CommitTransaction());
  }
};

// Built by whichever benchmark runs first, before its timed loop. Changes made by one benchmark
// stay visible to those after it.
Block& TheBlock() {
  static Block* block = new Block();  // shared by every benchmark of the run
  return *block;
}

void BM_BlockCacheFirstBuild(benchmark::State& state) {
  Block& b = TheBlock();
  const ContainerT<IBlock const> block(b.top);
  for (auto _ : state) {
    // A new cache on every pass, so that each one builds from nothing.
    BlockCache cache(b.snapshot);
    CachedBlock& cached = cache.Get(block, false);
    cached.Refresh();
    benchmark::DoNotOptimize(cached.GetQrlNets(b.nets.back()).size());
    cache.Release(block);
  }
  state.SetItemsProcessed(state.iterations() * kNets);
}
BENCHMARK(BM_BlockCacheFirstBuild)->Unit(benchmark::kMillisecond);

void BM_SqliteReadBlockNets(benchmark::State& state) {
  Block& b = TheBlock();
  sqlite3* db = bench::RawSqlite(b.path);
  // Both statements are prepared once outside the timed loop and only bound again inside it.
  sqlite3_stmt* nets = bench::Prepare(db, "SELECT idx FROM object WHERE parent = ?1 AND kind = 14 ORDER BY idx");
  sqlite3_stmt* drawings =
      bench::Prepare(db, "SELECT idx, ref, extra FROM object WHERE parent = ?1 AND kind = 55 ORDER BY idx");
  for (auto _ : state) {
    std::vector<int64_t> listed;
    sqlite3_bind_int64(nets, 1, int64_t(b.blockIndex.ToUInt64()));
    while (sqlite3_step(nets) == SQLITE_ROW) listed.push_back(sqlite3_column_int64(nets, 0));
    // A stepped statement must be reset before it can take a new binding on the next pass.
    sqlite3_reset(nets);
    size_t names = 0;
    // One query per sheet view, since the drawings have the view as their parent and not the
    // block.
    for (const Index& view : b.viewIndexes) {
      sqlite3_bind_int64(drawings, 1, int64_t(view.ToUInt64()));
      while (sqlite3_step(drawings) == SQLITE_ROW) {
        NetDataQrl record;
        // The column's memory is valid only until the next step or reset, and the explicit length
        // keeps zero bytes inside the blob.
        const std::string blob(static_cast<const char*>(sqlite3_column_blob(drawings, 2)),
                               size_t(sqlite3_column_bytes(drawings, 2)));
        if (!detail::DecodeRecord(blob, record)) std::abort();
        names += record.name.size();
      }
      sqlite3_reset(drawings);
    }
    benchmark::DoNotOptimize(names + listed.size());
  }
  // Statements go before the connection: sqlite3_close refuses to close while any are left.
  sqlite3_finalize(nets);
  sqlite3_finalize(drawings);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kNets);
}
BENCHMARK(BM_SqliteReadBlockNets)->Unit(benchmark::kMillisecond);

// Arg 1: the cache follows every change; 0: nobody observes.
void BM_GraphicalNetChanges(benchmark::State& state) {
  Block& b = TheBlock();
  const ContainerT<IBlock const> block(b.top);
  BlockCache cache(b.snapshot);
  CachedBlock* cached = nullptr;
  // The block is fetched and built before the loop, so the timed part holds the following of
  // changes but not the first build.
  if (state.range(0)) {
    cached = &cache.Get(block, false);
    cached->Refresh();
  }
  int round = 0;
  for (auto _ : state) {
    ++round;
    Check(b.snapshot->BeginTransaction());
    for (int e = 0; e < kEvents; ++e) {
      const size_t i = size_t(e % kNets);
      NetDataQrl data;
      // Round and event number make each name differ from the one it replaces, while the M part
      // stays, so BM_NetsOfEveryName still finds all nets afterwards. In round 1, event 5007 names
      // drawing 7 "R1_5007|M7".
      data.name = "R" + std::to_string(round) + "_" + std::to_string(e) + "|M" + std::to_string(i);
      data.segments.joints = {{0, 0, Index()}, {100, 0, Index()}};
      data.segments.segments = {{0, 1}};
      Check(b.drawings[i]->SetData(data));
    }
    Check(b.snapshot->CommitTransaction());
  }
  if (cached) {
    // Checks outside the timing that the cache kept up: the newest name of drawing 0 must lead to
    // exactly one net, and the cache must not report itself dirty, though Refresh ran only before
    // the loop.
    std::set<Index> found;
    // Drawing 0 was last renamed by change kEvents - kNets.
    cached->CollectNetsByName({"R" + std::to_string(round) + "_" + std::to_string(kEvents - kNets)}, found);
    if (found.size() != 1 || cached->IsDirty()) {
      std::fprintf(stderr, "found %zu dirty %d\n", found.size(), int(cached->IsDirty()));
      std::abort();
    }
    cache.Release(block);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_GraphicalNetChanges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 1: from the cache; 0: through every sheet view.
void BM_GraphicalNetsOfEveryNet(benchmark::State& state) {
  Block& b = TheBlock();
  const ContainerT<IBlock const> block(b.top);
  BlockCache cache(b.snapshot);
  CachedBlock& cached = cache.Get(block, false);
  cached.Refresh();
  // The sheet views are asked with net handles and the cache with indexes, so the handles are
  // fetched before the timing starts.
  std::vector<ContainerT<INet const>> handles;
  for (const Index& net : b.nets) {
    handles.emplace_back();
    Check(b.uid.GetNet(handles.back(), net));
  }
  for (auto _ : state) {
    size_t found = 0;
    if (state.range(0)) {
      for (const Index& net : b.nets) found += cached.GetQrlNets(net).size();
    } else {
      // Asks all 20 views for each net, 100,000 iterators in a pass, although only one view holds
      // its drawing.
      for (const ContainerT<INet const>& net : handles)
        for (const MutableContainerT<IBlockViewQrl>& view : b.views) {
          IteratorT<INetQrl const> it;
          Check(view->GetIterNetsQrl(it, net));
          found += it.GetCount();
        }
    }
    // Each net has one drawing, so both ways must count 5,000.
    if (found != size_t(kNets)) std::abort();
  }
  cache.Release(block);
  state.SetItemsProcessed(state.iterations() * kNets);
}
BENCHMARK(BM_GraphicalNetsOfEveryNet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_NetsOfEveryName(benchmark::State& state) {
  Block& b = TheBlock();
  const ContainerT<IBlock const> block(b.top);
  BlockCache cache(b.snapshot);
  CachedBlock& cached = cache.Get(block, false);
  cached.Refresh();
  std::vector<std::string> names;
  // Lower case on purpose: the drawings carry "M<i>", so the look-up has to ignore case to pass
  // the check below.
  for (int i = 0; i < kNets; ++i) names.push_back("m" + std::to_string(i));
  for (auto _ : state) {
    // A new set for each pass; one kept from the pass before would already be full and hide a
    // miss.
    std::set<Index> found;
    cached.CollectNetsByName(names, found);
    if (found.size() != size_t(kNets)) std::abort();
  }
  cache.Release(block);
  state.SetItemsProcessed(state.iterations() * kNets);
}
BENCHMARK(BM_NetsOfEveryName)->Unit(benchmark::kMillisecond);

}  // namespace
