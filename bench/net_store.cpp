// Storing a sheet's nets: n labelled nets (three joints, two segments each)
// written through the sheet update queue and its net jobs, against the same
// database nets and graphical-net records written with direct calls of the
// database stand-in in one transaction. The growth over 1k and 10k nets shows
// whether the joins by name stay linear.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/db_design.h"
#include "dbload/db_access.h"
#include "dbstore/net_store.h"
#include "dbstore/update_queue.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/sheet_name.h"
#include "model/core/text.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "os/os.h"
#include "settings/app_configuration.h"

using namespace Pellan;
namespace Q = Qrl::Pellan;

namespace {

using bench::Check;

// Runs once per process, however often the benchmarks call it, because the work sits in the
// initialiser of a local static. Both folders are created and the environment is set before the
// configuration is loaded from the work folder; a failed load aborts the run.
void Setup() {
  static const bool done = [] {
    const std::string root = bench::TempDir("netstorebench");
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/work");
    os::SetEnv("ZRB_HOME", (root + "/home").c_str());
    os::UnsetEnv("FDIR");
    if (!Qrl::iAppConfiguration::Instance().Load(root + "/work")) std::abort();
    return true;
  }();
  (void)done;
}

// The block "top" with sheet "1" and its view, and an in-memory sheet of n
// nets "N<i>", each an L of two segments.
struct Sheet : bench::DbDesign {
  // Read handles, fetched again by index once the constructor has given up its write handles.
  ContainerT<IBlock const> top;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  std::unique_ptr<block> sheet = std::make_unique<block>(KIND_SCHEMATIC);
  // Plain pointers to the nets added to sheet, in order of creation, so element i is the net
  // labelled "N<i>".
  std::vector<net*> nets;

  Sheet(const std::string& name, int n) : DbDesign(name) {
    MutableContainerT<IBlock> lockedTop;
    MutableContainerT<IConfig> config;
    MutableContainerT<IGroup> lockedGroup;
    MutableContainerT<IBlockViewQrl> lockedView;
    Check(locked->AddBlock(lockedTop, "top", false));
    Check(locked->AddDefaultConfig(config, "top"));
    Check(locked->AddGroup(lockedGroup, "1", eGroupTypeSheet));
    // The indexes are taken while the write handles still exist, as they are all that is left to
    // find the objects by after the resets below.
    const Index topIndex = Q::GetBlockIndex(ContainerT<IBlock const>(lockedTop));
    Check(lockedGroup->SetOwner(topIndex));
    Check(IBlockViewQrl::Add(lockedView, lockedTop, ContainerT<IGroup const>(lockedGroup)));
    const Index groupIndex = Q::GetGroupIndex(ContainerT<IGroup const>(lockedGroup));
    const Index viewIndex = Q::GetBlockViewIndex(ContainerT<IBlockViewQrl const>(lockedView));
    lockedTop.Reset();
    lockedGroup.Reset();
    lockedView.Reset();
    config.Reset();
    Check(snapshot->GetBlock(top, topIndex));
    group = Q::GetGroupByIndex(snapshot, groupIndex);
    view = Q::GetQrlBlockViewByIndex(snapshot, viewIndex);

    sheet->SetSheetName(Qrl::SheetName("1"));
    // The new sheet is the current block while its nets, joints and labels are made; the setting
    // is cleared at the end of the constructor, so it does not outlast this sheet.
    q_set_block(sheet.get());
    for (int i = 0; i < n; ++i) {
      net* m = q_alloc_net();
      m->SetId(q_get_next_id(sheet.get()));
      m->SetBlock(sheet.get());
      sheet->AddObject(m, false);
      // Columns of 5000 nets, 100 apart, with rows 10 apart: net 4999 lies at (0, 49990), net 5000
      // at (100, 0). Each net is 50 wide and 5 high, so neighbours never touch.
      const int x = 100 * (i / 5000), y = 10 * (i % 5000);  // within the database's reach
      joint* a = q_new_joint(m, x, y);
      joint* b = q_new_joint(m, x + 50, y);
      joint* c = q_new_joint(m, x + 50, y + 5);
      q_new_segment(m, a, b);
      q_new_segment(m, b, c);
      text* label = q_alloc_label();
      std::string value = "N";
      value += std::to_string(i);
      label->SetString(value.c_str(), label->GetPropType());
      label->SetSubObject(m->GetSegments());
      m->AddText(label);
      nets.push_back(m);
    }
    q_set_block(nullptr);
  }
  // The queue gets a bare pointer to the sheet, so it must be destroyed before this object.
  std::unique_ptr<Q::SheetUpdateQueue> MakeQueue() {
    return std::make_unique<Q::SheetUpdateQueue>(snapshot, ContainerT<IPath const>(), top, view, sheet.get(),
                                                 group);
  }
};

// Joins prefix, round and ".db": ("nets", 3) gives "nets3.db".
std::string FileName(const char* prefix, int round) {
  std::string name = prefix;
  name += std::to_string(round);
  name += ".db";
  return name;
}

void BM_StoreNets(benchmark::State& state) {
  Setup();
  const int n = int(state.range(0));
  // Static, so the count runs on when the function is entered again for another size or
  // repetition, and each round gets a database name of its own.
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sheet = std::make_unique<Sheet>(FileName("nets", round++), n);
    std::unique_ptr<Q::SheetUpdateQueue> queue = sheet->MakeQueue();
    // Registering the nets is preparation and stays outside the measured time; only Store is
    // timed.
    for (net* m : sheet->nets) queue->RegisterUpdate(m);
    state.ResumeTiming();
    queue->Store(true);
    state.PauseTiming();
    // The last net registered must have received a database index, else the time measured would be
    // that of a store that did not happen.
    if (sheet->nets.back()->GetIndex().IsEmpty()) std::abort();  // not stored
    queue.reset();
    sheet.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_StoreNets)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Peer: the same database nets and records (built beforehand) written with
// direct calls in one transaction.
void BM_AddNetsAndRecordsDirectly(benchmark::State& state) {
  Setup();
  const int n = int(state.range(0));
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sheet = std::make_unique<Sheet>(FileName("direct", round++), n);
    // The records are filled while the clock is stopped, so this benchmark times the database
    // calls alone, without the conversion from the in-memory nets.
    std::vector<NetDataQrl> records(sheet->nets.size());
    for (size_t i = 0; i < records.size(); ++i) {
      Q::BuildNetData(sheet->nets[i], records[i]);
      Q::FillJoinedData(sheet->nets[i], records[i]);
    }
    MutableContainerT<IBlock> top;
    MutableContainerT<IBlockViewQrl> view;
    Check(LockerT<IBlock>::Lock(sheet->top, top));
    Check(LockerT<IBlockViewQrl>::Lock(sheet->view, view));
    state.ResumeTiming();
    // One transaction spans all n nets, and its commit is part of the measured time.
    Check(sheet->snapshot->BeginTransaction());
    for (const NetDataQrl& record : records) {
      MutableContainerT<INet> added;
      // The database net comes first because the graphical record is added with a handle to it.
      Check(top->AddNet(added, record.name, {eNetTypeSignal, eNetTypeDrawn}));
      MutableContainerT<INetQrl> drawn;
      Check(view->AddNetQrl(drawn, ContainerT<INet const>(added), record));
    }
    Check(sheet->snapshot->CommitTransaction());
    state.PauseTiming();
    // The locks are released before the sheet holding the database goes away.
    top.Reset();
    view.Reset();
    sheet.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_AddNetsAndRecordsDirectly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
