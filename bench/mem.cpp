// Size classes and plain tagged allocation against the C library's malloc and
// free, both called through shared libraries (this program links
// liblintara.so, not the engine's objects): a batch allocated then freed
// whole, allocations freed at once in pairs, and a batch freed in shuffled
// order; one size per case and a mix of every class from 8 to 160 bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/kzmem.h"

namespace {

constexpr int kBatch = 1024;

// The size of the i-th record: the case's size, or (0) every class in turn.
int SizeOf(int i, int fixed) { return fixed > 0 ? fixed : (i % 20) * 8 + 8; }

struct Kz {
  static void* Alloc(int n) { return kzMemFlAlloc(n, "bench"); }
  static void Free(void* p, int n) { kzMemFlFree(p, n); }
};
struct Libc {
  static void* Alloc(int n) { return std::malloc(static_cast<size_t>(n)); }
  static void Free(void* p, int) { std::free(p); }
};
struct KzTagged {
  static void* Alloc(int n) { return kzMemAlloc(n, "bench"); }
  static void Free(void* p, int) { kzMemFree(p); }
};

// Allocates a batch (touching each record), then frees it in the order given.
template <class A>
void Batch(benchmark::State& state, const std::vector<int>& order) {
  const int fixed = static_cast<int>(state.range(0));
  static void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      void* p = A::Alloc(SizeOf(i, fixed));
      std::memset(p, i, 8);
      blocks[i] = p;
    }
    benchmark::ClobberMemory();
    for (int i : order) A::Free(blocks[i], SizeOf(i, fixed));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

std::vector<int> InOrder() {
  std::vector<int> order(kBatch);
  for (int i = 0; i < kBatch; ++i) order[i] = i;
  return order;
}

std::vector<int> Shuffled() {
  std::vector<int> order = InOrder();
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  return order;
}

template <class A>
void AllocAllFreeAll(benchmark::State& state) {
  Batch<A>(state, InOrder());
}

template <class A>
void ShuffledFrees(benchmark::State& state) {
  Batch<A>(state, Shuffled());
}

// Each record freed right after it was allocated (and touched).
template <class A>
void Pairs(benchmark::State& state) {
  const int fixed = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const int n = SizeOf(i, fixed);
      void* p = A::Alloc(n);
      std::memset(p, i, 8);
      benchmark::DoNotOptimize(p);
      A::Free(p, n);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

// Argument: the record size, 0 for a mix of every class.
#define SIZES ->Arg(8)->Arg(24)->Arg(64)->Arg(160)->Arg(0)
BENCHMARK_TEMPLATE(AllocAllFreeAll, Kz) SIZES;
BENCHMARK_TEMPLATE(AllocAllFreeAll, Libc) SIZES;
BENCHMARK_TEMPLATE(Pairs, Kz) SIZES;
BENCHMARK_TEMPLATE(Pairs, Libc) SIZES;
BENCHMARK_TEMPLATE(ShuffledFrees, Kz) SIZES;
BENCHMARK_TEMPLATE(ShuffledFrees, Libc) SIZES;
// Plain tagged allocation is the C library's, with one test in front.
BENCHMARK_TEMPLATE(AllocAllFreeAll, KzTagged)->Arg(16)->Arg(1000);
BENCHMARK_TEMPLATE(AllocAllFreeAll, Libc)->Arg(16)->Arg(1000);
