// Storing a 64-member bus joined through bus rippers to 8 buses of 8
// members, each member of those ripped onto a net of its own (so every
// signal is in use): the store of the new sheet (9 buses, 64 database nets
// each drawn by its ripped net and both bus signals), and a second store of
// the unchanged sheet. Peer: 9 buses with data and attributes and 64 nets
// with 3 drawings each, written with direct database calls in one
// transaction.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/db_design.h"
#include "dbload/db_access.h"
#include "dbstore/bus_store.h"
#include "dbstore/update_queue.h"
#include "model/buses/bus.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/object_alloc.h"
#include "model/core/sheet_name.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "os/os.h"
#include "settings/app_configuration.h"

using namespace Pellan;
namespace Q = Qrl::Pellan;

namespace {

using bench::Check;

constexpr int kSide = 8;     // buses joined to the main bus
constexpr int kMembers = 8;  // members of each of them

void Setup() {
  static const bool done = [] {
    const std::string root = bench::TempDir("busstorebench");
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/work");
    os::SetEnv("ZRB_HOME", (root + "/home").c_str());
    os::UnsetEnv("FDIR");
    if (!Qrl::iAppConfiguration::Instance().Load(root + "/work")) std::abort();
    return true;
  }();
  (void)done;
}

template <class N>
N* Line(block& sheet, N* n, int x1, int y1, int x2, int y2) {
  n->SetId(q_get_next_id(&sheet));
  n->SetBlock(&sheet);
  sheet.AddObject(n, false);
  joint* a = q_new_joint(n, x1, y1);
  joint* b = q_new_joint(n, x2, y2);
  q_new_segment(n, a, b);
  return n;
}

bus* Bus(block& sheet, const std::string& label, int x1, int y1, int x2, int y2) {
  bus* b = Line(sheet, q_alloc_bus(), x1, y1, x2, y2);
  b->SetSignals(label.c_str());
  return b;
}

// The design file with the sheet "1" of "top" and the drawn buses and nets.
struct Sheet : bench::DbDesign {
  ContainerT<IBlock const> top;
  ContainerT<IGroup const> group;
  ContainerT<IBlockViewQrl const> view;
  block sheet{KIND_SCHEMATIC};
  std::vector<object*> stored;  // buses and nets, registered for the store

  explicit Sheet(const std::string& name) : DbDesign(name) {
    MutableContainerT<IBlock> lockedTop;
    MutableContainerT<IConfig> config;
    MutableContainerT<IGroup> lockedGroup;
    MutableContainerT<IBlockViewQrl> lockedView;
    Check(locked->AddBlock(lockedTop, "top", false));
    Check(locked->AddDefaultConfig(config, "top"));
    Check(locked->AddGroup(lockedGroup, "1", eGroupTypeSheet));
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
    sheet.SetSheetName(Qrl::SheetName("1"));

    bus* main = Bus(sheet, "M[0:63]", 0, 0, 2000, 0);
    stored.push_back(main);
    for (int k = 0; k < kSide; ++k) {
      const int x = 100 + 200 * k;
      bus* side = Bus(sheet, "S" + std::to_string(k) + "[0:7]", x, 0, x, 500);
      stored.push_back(side);
      auto* r = static_cast<ripper*>(main->ConnectNet(side, x, 0, 0, nullptr, true));
      if (r == nullptr) std::abort();
      for (int j = 0; j < kMembers; ++j) r->Connect(j, k * kMembers + j);
      for (int j = 0; j < kMembers; ++j) {
        const int y = 100 + 40 * j;
        net* n = Line(sheet, q_alloc_net(), x, y, x + 50, y);
        auto* rn = static_cast<ripper*>(side->ConnectNet(n, x, y, 2, nullptr, false));
        if (rn == nullptr) std::abort();
        rn->Connect(0, j);
        stored.push_back(n);
      }
    }
  }
  std::unique_ptr<Q::SheetUpdateQueue> Queue() {
    auto queue = std::make_unique<Q::SheetUpdateQueue>(snapshot, ContainerT<IPath const>(), top, view, &sheet, group);
    for (object* o : stored) queue->RegisterUpdate(o);
    return queue;
  }
};

std::string FileName(const char* prefix, int round) {
  std::string name = prefix;
  name += std::to_string(round);
  name += ".db";
  return name;
}

// Every signal in use: each ripped net and the two bus signals it reaches
// share one database net, drawn three times.
void CheckDrawings(const Sheet& sheet) {
  IteratorT<INetQrl const> drawn;
  Check(sheet.view->GetIterNetsQrl(drawn));
  int count = 0;
  for (; drawn.IsValid(); ++drawn) ++count;
  if (count != 3 * kSide * kMembers) {
    std::fprintf(stderr, "%d drawings stored\n", count);
    std::abort();
  }
}

void BM_StoreJoinedBuses(benchmark::State& state) {
  Setup();
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sheet = std::make_unique<Sheet>(FileName("joined", round++));
    auto queue = sheet->Queue();
    state.ResumeTiming();
    queue->Store(true);
    state.PauseTiming();
    queue.reset();
    sheet.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StoreJoinedBuses)->Unit(benchmark::kMillisecond);

void BM_StoreJoinedBusesUnchanged(benchmark::State& state) {
  Setup();
  static int round = 0;
  Sheet sheet(FileName("unchanged", round++));
  auto queue = sheet.Queue();
  queue->Store(true);
  CheckDrawings(sheet);
  for (auto _ : state) {
    state.PauseTiming();
    for (object* o : sheet.stored) queue->RegisterUpdate(o);
    state.ResumeTiming();
    queue->Store(true);
  }
  CheckDrawings(sheet);  // an unchanged store adds nothing
}
BENCHMARK(BM_StoreJoinedBusesUnchanged)->Unit(benchmark::kMillisecond);

// Peer: the 9 buses with their data and attributes, the 64 signal nets with
// one drawing each and the 64 ripped nets with theirs, written directly.
void BM_DirectWrites(benchmark::State& state) {
  Setup();
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sheet = std::make_unique<Sheet>(FileName("direct", round++));
    MutableContainerT<IBlock> top = Q::LockBlock(sheet->top);
    MutableContainerT<IBlockViewQrl> view = Q::LockBlockView(sheet->view);
    state.ResumeTiming();
    Check(sheet->snapshot->BeginTransaction());
    auto drawn = [&](const std::string& label, int32_t id) {
      MutableContainerT<INet> n;
      Check(top->AddNet(n, label, {eNetTypeSignal, eNetTypeDrawn}));
      NetDataQrl data;
      data.segments.joints.push_back({0, 0, Index()});
      data.segments.joints.push_back({100, 0, Index()});
      data.segments.segments.push_back({0, 1});
      data.name = label;
      data.id = id;
      for (int k = 0; k < 3; ++k) {
        MutableContainerT<INetQrl> q;
        Check(view->AddNetQrl(q, ContainerT<INet const>(n), data));
      }
    };
    for (int b = 0; b <= kSide; ++b) {
      MutableContainerT<IBus> u;
      Check(top->AddBus(u, "B" + std::to_string(b)));
      BusDataQrl data;
      data.segments.joints.push_back({0, 0, Index()});
      data.segments.joints.push_back({100, 0, Index()});
      data.segments.segments.push_back({0, 1});
      Check(view->SetBusData(ContainerT<IBus const>(u), data));
      for (const char* name : {"___Signals", "___SignalNames", "___SignalAliasing"})
        Check(u->SetAttribute(Q::MangledName(name), "0,1"));
    }
    for (int i = 0; i < kSide * kMembers; ++i) drawn("N" + std::to_string(i), i);
    Check(sheet->snapshot->CommitTransaction());
    state.PauseTiming();
    view.Reset();
    top.Reset();
    sheet.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DirectWrites)->Unit(benchmark::kMillisecond);

}  // namespace
