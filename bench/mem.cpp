// Size classes and plain tagged allocation against the C library's malloc/free.
// Each iteration allocates a batch of records (touching each), then frees them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "runtime/kzmem.h"

namespace {

constexpr int kBatch = 1024;

// Sizes of a mixed workload: every class from 8 to 160 bytes.
int MixedSize(int i) { return (i % 20) * 8 + 8; }

template <typename Alloc, typename Free>
void Churn(benchmark::State& state, int (*size_of)(int, int), Alloc alloc, Free release) {
  const int fixed = static_cast<int>(state.range(0));
  static void* blocks[kBatch];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      void* p = alloc(size_of(i, fixed));
      std::memset(p, i, 8);
      blocks[i] = p;
    }
    benchmark::ClobberMemory();
    for (int i = 0; i < kBatch; ++i) release(blocks[i], size_of(i, fixed));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

int Fixed(int, int size) { return size; }
int Mixed(int i, int) { return MixedSize(i); }

void BM_FlAllocFree(benchmark::State& state) {
  Churn(state, Fixed, [](int n) { return kzMemFlAlloc(n, "bench"); },
        [](void* p, int n) { kzMemFlFree(p, n); });
}
void BM_MallocFree(benchmark::State& state) {
  Churn(state, Fixed, [](int n) { return std::malloc(static_cast<size_t>(n)); },
        [](void* p, int) { std::free(p); });
}
void BM_FlAllocFreeMixed(benchmark::State& state) {
  Churn(state, Mixed, [](int n) { return kzMemFlAlloc(n, "bench"); },
        [](void* p, int n) { kzMemFlFree(p, n); });
}
void BM_MallocFreeMixed(benchmark::State& state) {
  Churn(state, Mixed, [](int n) { return std::malloc(static_cast<size_t>(n)); },
        [](void* p, int) { std::free(p); });
}
void BM_KzMemAllocFree(benchmark::State& state) {
  Churn(state, Fixed, [](int n) { return kzMemAlloc(n, "bench"); },
        [](void* p, int) { kzMemFree(p); });
}

}  // namespace

BENCHMARK(BM_FlAllocFree)->Arg(8)->Arg(24)->Arg(64)->Arg(160);
BENCHMARK(BM_MallocFree)->Arg(8)->Arg(24)->Arg(64)->Arg(160);
BENCHMARK(BM_FlAllocFreeMixed)->Arg(0);
BENCHMARK(BM_MallocFreeMixed)->Arg(0);
BENCHMARK(BM_KzMemAllocFree)->Arg(16)->Arg(64)->Arg(1000);
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(1000);
