// Bus-name engine against plain loops: expanding a name of 65,535 members, and
// 65,535 containment tests against one name, beside the same member strings
// built with snprintf / std::string (and looked up in an unordered_set).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/buses/busname.h"

namespace {

// Measures how fast bus names are expanded and searched, beside hand-written loops that yield as
// many members. Member lists and prepared sets are made before the state loop, so only what stands
// inside that loop is timed. The containment cases share the set that q_bus_contains keeps between
// calls, so the call made just before the look-ups decides whether a round finds it ready or has
// to build it. Every case reports its items, which makes the rates comparable.
constexpr const char* kWide = "DATA[-32767:32767]";  // 65,535 members
// 256 values of A times 255 values of B give 65,280, the item count of the two-range cases; a
// changed bound here must be matched in the loops and in that count.
constexpr const char* kTwoRanges = "A[0:255]B[0:254]";  // 65,280 members

void BM_BusExpandWide(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    int n = 0;
    // A null state starts the walk, each further call takes the state the last one returned, and
    // null ends it. Name and buffer stay the same for the whole walk.
    for (vecrec* st = q_bus_next_member(nullptr, kWide, buf, sizeof buf); st != nullptr;
         st = q_bus_next_member(st, kWide, buf, sizeof buf))
      ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

void BM_SnprintfWide(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    for (int i = -32767; i <= 32767; ++i) {
      // The longest text, DATA-32767, takes 10 characters and a terminator, so the 64-byte buffer
      // never cuts it short.
      std::snprintf(buf, sizeof buf, "DATA%d", i);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

void BM_StdStringWide(benchmark::State& state) {
  // Kept outside the loops so that its storage is reused; each member still pays for the temporary
  // made by std::to_string.
  std::string s;
  for (auto _ : state) {
    for (int i = -32767; i <= 32767; ++i) {
      s.assign("DATA");
      s += std::to_string(i);
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

void BM_BusExpandTwoRanges(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    int n = 0;
    for (vecrec* st = q_bus_next_member(nullptr, kTwoRanges, buf, sizeof buf); st != nullptr;
         st = q_bus_next_member(st, kTwoRanges, buf, sizeof buf))
      ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 65280);
}

void BM_SnprintfTwoRanges(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    for (int a = 0; a <= 255; ++a)
      for (int b = 0; b <= 254; ++b) {
        std::snprintf(buf, sizeof buf, "A%dB%d", a, b);
        benchmark::DoNotOptimize(buf);
      }
  }
  state.SetItemsProcessed(state.iterations() * 65280);
}

std::vector<std::string> WideMembers() {
  std::vector<std::string> out;
  char buf[64];
  for (int i = -32767; i <= 32767; ++i) {
    std::snprintf(buf, sizeof buf, "DATA%d", i);
    out.emplace_back(buf);
  }
  return out;
}

// 65,535 tests of single members against the cached set of one name.
void BM_BusContainsWarm(benchmark::State& state) {
  const std::vector<std::string> members = WideMembers();
  // Builds the set before timing starts, so that even the first round finds it ready.
  q_bus_contains(kWide, "DATA0");
  for (auto _ : state) {
    int found = 0;
    for (const std::string& m : members) found += q_bus_contains(kWide, m.c_str());
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

// The same, with the set rebuilt first each round (another name in between).
void BM_BusContainsCold(benchmark::State& state) {
  const std::vector<std::string> members = WideMembers();
  for (auto _ : state) {
    // This call is timed as well, but it tests a single short member; the rebuild falls on the
    // first look-up of the wide name below.
    q_bus_contains("X", "X0");
    int found = 0;
    for (const std::string& m : members) found += q_bus_contains(kWide, m.c_str());
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

// Second names with a range: each is expanded before its look-ups.
void BM_BusContainsRanges(benchmark::State& state) {
  std::vector<std::string> names;
  char buf[64];
  for (int i = -32767; i <= 32767; ++i) {
    // Each name covers two neighbours, such as DATA[-32767:-32766], except the last,
    // DATA[32767:32767], which is clamped to stay inside the wide range. That makes 131,069
    // members a round, while the items counted are the 65,535 names.
    std::snprintf(buf, sizeof buf, "DATA[%d:%d]", i, i < 32767 ? i + 1 : i);
    names.emplace_back(buf);
  }
  q_bus_contains(kWide, "DATA0");
  for (auto _ : state) {
    int found = 0;
    for (const std::string& n : names) found += q_bus_contains(kWide, n.c_str());
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

// Peer: the members built with snprintf into an unordered_set once per round,
// then the same 65,535 look-ups.
void BM_UnorderedSetContains(benchmark::State& state) {
  const std::vector<std::string> members = WideMembers();
  for (auto _ : state) {
    std::unordered_set<std::string> set;
    // Room for all members up front, so no rehash is timed; the set is still filled and destroyed
    // inside the round.
    set.reserve(65535);
    char buf[64];
    for (int i = -32767; i <= 32767; ++i) {
      std::snprintf(buf, sizeof buf, "DATA%d", i);
      set.emplace(buf);
    }
    int found = 0;
    for (const std::string& m : members) found += static_cast<int>(set.count(m));
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

// Peer of the warm case: look-ups alone in a prepared set.
void BM_UnorderedSetLookups(benchmark::State& state) {
  const std::vector<std::string> members = WideMembers();
  const std::unordered_set<std::string> set(members.begin(), members.end());
  for (auto _ : state) {
    int found = 0;
    for (const std::string& m : members) found += static_cast<int>(set.count(m));
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 65535);
}

BENCHMARK(BM_BusExpandWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnprintfWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStringWide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusExpandTwoRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnprintfTwoRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusContainsWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusContainsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusContainsRanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSetContains)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSetLookups)->Unit(benchmark::kMillisecond);

}  // namespace
