// The sheet update queue and store driver: registering n changed objects
// (linear: hash indexes beside the ordered lists) against a std::vector of
// the same pointers, and a store of 1k and 10k objects, each job adding one
// database net, against raw SQLite inserting the same rows in one
// transaction. Registration uses the queue alone; stores go through locks,
// transaction, flattening and commit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/db_design.h"
#include "dbload/db_access.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/sheet_name.h"
#include "model/core/simple_object.h"
#include "os/os.h"
#include "settings/app_configuration.h"

using namespace Pellan;
namespace Q = Qrl::Pellan;

namespace {

using bench::Check;

// The static initializer runs the lambda on the first call only, so each benchmark can call this
// at no further cost. It has to come before the first Sheet is built, and a configuration that
// fails to load aborts the whole run.
void Setup() {
  static const bool done = [] {
    const std::string root = bench::TempDir("sheetstorebench");
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/work");
    // The environment is settled before Load, so a value of either variable inherited from the
    // shell can't reach it.
    os::SetEnv("ZRB_HOME", (root + "/home").c_str());
    os::UnsetEnv("FDIR");
    if (!Qrl::iAppConfiguration::Instance().Load(root + "/work")) std::abort();
    return true;
  }();
  (void)done;
}

// Adds one net to the locked block per registered line.
class NetJob : public Q::BlockJob {
 public:
  NetJob(const Q::BlockContext& context, object* o) : BlockJob(context), object_(o) {}
  // Leaves the set untouched: the job names no locks of its own and relies on the context already
  // holding the locked block.
  void CollectLocks(Q::IndexSet*) override {}
  void Execute() override {
    MutableContainerT<INet> added;
    std::string label = "N";
    // The label comes from the object's id, so the line with id 42 asks for net "N42". Ids are
    // unique within a Sheet, so one store of distinct lines never asks for the same label twice.
    label += std::to_string(object_->GetId().Value());
    bench::Check((*context_.lockedBlock)->AddNet(added, label, {}));
  }

 private:
  object* object_;
};

class NetMaker : public Q::StoreJobMaker {
 public:
  void VisitObject(Q::SheetStoreVisitor& v, Q::VisitPass pass, object* o) override {
    // Reacting to a single pass gives one job per visited object; without the test, an object
    // visited in several passes would add its net several times.
    if (pass == Q::VisitPass::kTextsGraphics) v.AddFirstJob(std::make_unique<NetJob>(v.MakeBlockContext(), o));
  }
};

// A design with the sheet "1" of the block "top" (default configuration,
// view) and an in-memory sheet of n lines.
struct Sheet : bench::DbDesign {
  ContainerT<IBlock const> top;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  // Queues get the address of this member, so a Sheet must outlive each queue it makes.
  block sheet{KIND_SCHEMATIC};
  std::vector<object*> lines;

  Sheet(const std::string& name, int n) : DbDesign(name) {
    MutableContainerT<IBlock> locked_top;
    MutableContainerT<IConfig> config;
    MutableContainerT<IGroup> locked_group;
    MutableContainerT<IBlockViewQrl> locked_view;
    Check(locked->AddBlock(locked_top, "top", false));
    Check(locked->AddDefaultConfig(config, "top"));
    Check(locked->AddGroup(locked_group, "1", eGroupTypeSheet));
    // Indexes are taken while the locked handles are still held, because they are what the
    // read-only handles are looked up by once the locks are gone.
    const Index topIndex = Q::GetBlockIndex(ContainerT<IBlock const>(locked_top));
    Check(locked_group->SetOwner(topIndex));
    Check(IBlockViewQrl::Add(locked_view, locked_top, ContainerT<IGroup const>(locked_group)));
    const Index groupIndex = Q::GetGroupIndex(ContainerT<IGroup const>(locked_group));
    const Index viewIndex = Q::GetBlockViewIndex(ContainerT<IBlockViewQrl const>(locked_view));
    // The write handles are given up before the same objects are fetched for reading; a store
    // later has to lock the block itself.
    locked_top.Reset();
    locked_group.Reset();
    locked_view.Reset();
    config.Reset();
    Check(snapshot->GetBlock(top, topIndex));
    group = Q::GetGroupByIndex(snapshot, groupIndex);
    view = Q::GetQrlBlockViewByIndex(snapshot, viewIndex);
    sheet.SetSheetName(Qrl::SheetName("1"));
    for (int i = 0; i < n; ++i) {
      simple_object* line = q_alloc_line();
      // The id equals the position in lines, giving 0 to n-1.
      line->SetId(i);
      sheet.AddObject(line, false);
      lines.push_back(line);
    }
  }
  std::unique_ptr<Q::SheetUpdateQueue> MakeQueue() {
    return std::make_unique<Q::SheetUpdateQueue>(snapshot, ContainerT<IPath const>(), top, view, &sheet, group);
  }
};

std::string FileName(const char* prefix, int round) {
  std::string name = prefix;
  name += std::to_string(round);
  name += ".db";
  return name;
}

void BM_RegisterUpdate(benchmark::State& state) {
  Setup();
  // Built once and kept for the run, so the three sizes share it. Its 100000 lines match the
  // largest range, which keeps lines[i] in bounds.
  static Sheet* sheet = new Sheet("register.db", 100000);
  const size_t n = size_t(state.range(0));
  std::unique_ptr<Q::SheetUpdateQueue> queue = sheet->MakeQueue();
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) queue->RegisterUpdate(sheet->lines[i]);
    // Discarding is not timed, and it keeps one iteration's registrations from piling onto the
    // next.
    state.PauseTiming();
    queue->Discard();
    state.ResumeTiming();
  }
  state.SetComplexityN(int64_t(n));
  state.SetItemsProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_RegisterUpdate)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// Peer: appending the same pointers to a vector (no duplicate check).
void BM_VectorAppend(benchmark::State& state) {
  Setup();
  static Sheet* sheet = new Sheet("vector.db", 100000);
  const size_t n = size_t(state.range(0));
  std::vector<object*> list;
  for (auto _ : state) {
    for (size_t i = 0; i < n; ++i) list.push_back(sheet->lines[i]);
    benchmark::DoNotOptimize(list.data());
    // clear() keeps the capacity, so only the first iteration pays for growing the vector.
    list.clear();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * n));
}
BENCHMARK(BM_VectorAppend)->RangeMultiplier(10)->Range(1000, 100000);

void BM_StoreSheet(benchmark::State& state) {
  Setup();
  static NetMaker maker;
  // The maker is registered by address, hence the static, and is removed at the end so that
  // repeated calls of this function don't leave it registered twice.
  Q::AddStoreJobMaker(&maker);
  const int n = int(state.range(0));
  // Static because the library may call the function several times per size; each round then gets
  // a new name: "store0.db", "store1.db" and so on.
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sheet = std::make_unique<Sheet>(FileName("store", round++), n);
    std::unique_ptr<Q::SheetUpdateQueue> queue = sheet->MakeQueue();
    for (object* o : sheet->lines) queue->RegisterUpdate(o);
    state.ResumeTiming();
    queue->Store(true);
    state.PauseTiming();
    // The queue goes first, since it points into the sheet.
    queue.reset();
    sheet.reset();
    state.ResumeTiming();
  }
  Q::RemoveStoreJobMaker(&maker);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_StoreSheet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Peer: the same nets added through the database directly, in one transaction.
void BM_AddNetsInOneTransaction(benchmark::State& state) {
  Setup();
  const int n = int(state.range(0));
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // No lines are needed here: the Sheet only supplies the database and its block.
    auto sheet = std::make_unique<Sheet>(FileName("direct", round++), 0);
    MutableContainerT<IBlock> top;
    // The lock is taken before timing starts, whereas the time of BM_StoreSheet includes its
    // locking.
    Check(LockerT<IBlock>::Lock(sheet->top, top));
    state.ResumeTiming();
    Check(sheet->snapshot->BeginTransaction());
    for (int i = 0; i < n; ++i) {
      MutableContainerT<INet> added;
      std::string label = "N";
      label += std::to_string(i);
      Check(top->AddNet(added, label, {}));
    }
    Check(sheet->snapshot->CommitTransaction());
    state.PauseTiming();
    // The lock is released before the database that it belongs to is destroyed.
    top.Reset();
    sheet.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_AddNetsInOneTransaction)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A store after one object changed on a sheet of 10k stored objects, with
// 1, 10 and 50 top-level blocks (each configuration is flattened).
void BM_IncrementalStore(benchmark::State& state) {
  Setup();
  static NetMaker maker;
  Q::AddStoreJobMaker(&maker);
  static int round = 0;
  auto sheet = std::make_unique<Sheet>(FileName("incremental", round++), 10000);
  // Counting starts at 1 because "top" is already there: an argument of 10 adds "other1" to
  // "other9", and 1 adds none.
  for (int b = 1; b < state.range(0); ++b) {
    MutableContainerT<IBlock> other;
    MutableContainerT<IConfig> config;
    std::string name = "other";
    name += std::to_string(b);
    Check(sheet->locked->AddBlock(other, name, false));
    Check(sheet->locked->AddDefaultConfig(config, name));
  }
  std::unique_ptr<Q::SheetUpdateQueue> queue = sheet->MakeQueue();
  // The first store of all 10000 lines happens outside the loop, so the timed stores each carry
  // one changed object.
  for (object* o : sheet->lines) queue->RegisterUpdate(o);
  queue->Store(true);
  size_t next = 0;
  for (auto _ : state) {
    // The index wraps after the last line, so any number of iterations stays in bounds; a line
    // that comes round again asks for the same label as before.
    queue->RegisterUpdate(sheet->lines[next++ % sheet->lines.size()]);
    queue->Store(true);
  }
  queue.reset();
  Q::RemoveStoreJobMaker(&maker);
}
BENCHMARK(BM_IncrementalStore)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
