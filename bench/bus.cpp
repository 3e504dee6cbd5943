// Re-labelling a wide bus: up to 4,096 members with many rippers, each
// ripping a net named after its member, flipped between D[n-1:0] and D[0:n-1]
// so that every ripper moves. Members and rippers grow together (64 members
// with 250 rippers up to 4,096 with 4,000): the cost must grow linearly with
// them. The baseline does the bare work (expand, index in a
// std::unordered_map, remap every ripper) without the model around it.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/buses/bus.h"
#include "model/buses/busname.h"
#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/core/update_queue.h"
#include "model/nets/joint.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"
#include "model/rippers/ripper_functions.h"
#include "runtime/ascii.h"

namespace {

constexpr int kMembers = 4096;

// The two labels of an n-member bus.
std::string Label(int members, int turn) {
  return turn % 2 == 0 ? "D[" + std::to_string(members - 1) + ":0]" : "D[0:" + std::to_string(members - 1) + "]";
}

void Label(net* n, const std::string& value) {
  text* l = q_alloc_label();
  n->AddText(l);
  l->SetString(value.c_str(), l->GetPropType());
}

// A sheet with the bus and its rippers, each on the one bus segment.
struct Sheet {
  Sheet(int members, int rippers) : b(KIND_SCHEMATIC), members_(members) {
    q_set_block(&b);
    bus_ = q_alloc_bus();
    bus_->SetId(q_get_next_id(&b));
    b.AddObject(bus_, false);
    joint* j0 = q_new_joint(bus_, 0, 0);
    joint* j1 = q_new_joint(bus_, 100000, 0);
    segment* s = q_new_segment(bus_, j0, j1, 1);
    Label(bus_, Label(members, 0));
    bus_->SetSignals(Label(members, 0).c_str());
    for (int i = 0; i < rippers; ++i) {
      const int member = static_cast<int>(static_cast<int64_t>(i) * members / rippers);
      net* n = q_alloc_net();
      n->SetId(q_get_next_id(&b));
      b.AddObject(n, false);
      Label(n, bus_->GetSignal(member));
      auto* r = new ripper(nullptr, 10 * i, 0, bus_, n, 0, false);
      r->SetId(q_get_next_id(&b));
      b.AddObject(r, false);
      bus_->ReattachRipper(s, r);
      r->GetSignalMap()[0] = member;
    }
  }
  explicit Sheet(int rippers) : Sheet(kMembers, rippers) {}
  ~Sheet() { q_set_block(nullptr); }

  void Relabel(int turn) {
    bus_->GetLabelStruct()->SetString(Label(members_, turn).c_str(), bus_->GetLabelStruct()->GetPropType());
    bus_->AfterLabelChange();
  }

  block b;
  int members_;
  bus* bus_ = nullptr;
};

// Members and rippers together: (64, 250), (256, 1000), (1024, 2000), (4096, 4000).
void SizePairs(benchmark::internal::Benchmark* b) {
  for (auto [members, rippers] : {std::pair{64, 250}, {256, 1000}, {1024, 2000}, {4096, 4000}}) {
    b->Args({members, rippers});
  }
}

void BM_BusRelabel(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const int rippers = static_cast<int>(state.range(1));
  Sheet sheet(members, rippers);
  int turn = 1;
  for (auto _ : state) {
    sheet.Relabel(turn++);
    benchmark::DoNotOptimize(sheet.bus_->GetSignal(0));
  }
  state.counters["members"] = members;
  state.counters["rippers"] = rippers;
}
BENCHMARK(BM_BusRelabel)->Apply(SizePairs)->Unit(benchmark::kMillisecond);

// A queue that keeps the set of registered objects, as one that stores does.
class SetQueue : public Qrl::IUpdateQueue {
 public:
  void RegisterUpdate(object* o) override { updated.insert(o); }
  void AddAction(std::unique_ptr<Qrl::IUpdateAction>) override {}
  void RegisterRemove(object*) override {}
  void RemoveFromRegisterRemove(const Pellan::Index&) override {}
  void Store(bool) override { updated.clear(); }
  void Discard() override { updated.clear(); }
  void SetEnableUpdates(bool) override {}
  void UpdateBlock() override {}
  std::unordered_set<object*> updated;
};

// The same with a block whose changes are recorded: every moved ripper's
// trace registers what it reaches.
void BM_BusRelabelRecorded(benchmark::State& state) {
  const int members = static_cast<int>(state.range(0));
  const int rippers = static_cast<int>(state.range(1));
  Sheet sheet(members, rippers);
  auto* queue = new SetQueue;
  sheet.b.SetUpdateQueue(queue);
  int turn = 1;
  for (auto _ : state) {
    sheet.Relabel(turn++);
    queue->Store(true);
  }
  state.counters["members"] = members;
  state.counters["rippers"] = rippers;
}
BENCHMARK(BM_BusRelabelRecorded)->Apply(SizePairs)->Unit(benchmark::kMillisecond);

// The bare work: members from the label, a std::unordered_map of their
// folded names, and every ripper's pair moved by name.
void BM_BaselineUnorderedMap(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int rippers = static_cast<int>(state.range(1));
  std::vector<std::string> members;
  std::vector<std::pair<std::string, int>> maps;  // ripped name, bus signal
  auto expand = [&](const char* label) {
    members.clear();
    char buf[64];
    for (vecrec* v = nullptr; (v = q_bus_next_member(v, label, buf, sizeof buf)) != nullptr;) members.emplace_back(buf);
  };
  expand(Label(count, 0).c_str());
  for (int i = 0; i < rippers; ++i) {
    const int member = static_cast<int>(static_cast<int64_t>(i) * count / rippers);
    maps.emplace_back(members[static_cast<size_t>(member)], member);
  }
  int turn = 1;
  for (auto _ : state) {
    expand(Label(count, turn++).c_str());
    std::unordered_map<std::string, int> index;
    index.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      std::string key = members[i];
      for (char& c : key) c = ascii::ToLower(c);
      index.emplace(std::move(key), static_cast<int>(i));
    }
    for (auto& [name, signal] : maps) {
      std::string key = name;
      for (char& c : key) c = ascii::ToLower(c);
      auto it = index.find(key);
      if (it != index.end()) signal = it->second;
    }
    benchmark::DoNotOptimize(maps.data());
  }
  state.counters["members"] = count;
  state.counters["rippers"] = rippers;
}
BENCHMARK(BM_BaselineUnorderedMap)->Apply(SizePairs)->Unit(benchmark::kMillisecond);

// Look-up alone: every member of a 4,096-member bus by name, against a
// std::unordered_map of the same keys.
void BM_FindSignal(benchmark::State& state) {
  Sheet sheet(0);
  std::vector<std::string> names = sheet.bus_->GetMembers();
  for (auto _ : state) {
    int sum = 0;
    for (const std::string& n : names) sum += sheet.bus_->FindSignal(n);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_FindSignal);

void BM_FindBaselineUnorderedMap(benchmark::State& state) {
  Sheet sheet(0);
  std::vector<std::string> names = sheet.bus_->GetMembers();
  std::unordered_map<std::string, int> index;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string key = names[i];
    for (char& c : key) c = ascii::ToLower(c);
    index.emplace(std::move(key), static_cast<int>(i));
  }
  for (auto _ : state) {
    int sum = 0;
    for (const std::string& n : names) {
      std::string key = n;
      for (char& c : key) c = ascii::ToLower(c);
      auto it = index.find(key);
      sum += it == index.end() ? -1 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_FindBaselineUnorderedMap);

}  // namespace

namespace {

// Picking every other member of a growing bus by position: the picked
// members are joined into one compacted list.
void BM_FindNameBits(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const std::string busName = "D[" + std::to_string(2 * positions - 1) + ":0]";
  std::string list;
  for (int i = 0; i < positions; ++i) list += (i == 0 ? "" : ",") + std::to_string(2 * i);
  for (auto _ : state) benchmark::DoNotOptimize(q_find_name_bits(list.c_str(), busName.c_str()));
  state.SetComplexityN(positions);
}
BENCHMARK(BM_FindNameBits)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
