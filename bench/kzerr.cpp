// Handler frames against plain C++ exception handling: a protected call that
// completes, and a raise of a fresh error caught three calls down and
// swallowed, against throwing and catching a std::runtime_error the same way.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "runtime/kzerr.h"

namespace {

int g_sink = 0;

__attribute__((noinline)) void Work(int depth, bool fail) {
  if (depth > 0) return Work(depth - 1, fail);
  ++g_sink;
  if (fail) kzErrRaiseText(kzErrClassFailed, "bench", kzSevError, "failed");
}

__attribute__((noinline)) void WorkStd(int depth, bool fail) {
  if (depth > 0) return WorkStd(depth - 1, fail);
  ++g_sink;
  if (fail) throw std::runtime_error("failed");
}

void BM_FrameNoRaise(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = kzErrTrySwallow(kzErrClassFailed, [] { Work(3, false); });
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_FrameNoRaise);

void BM_StdTryNoThrow(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = true;
    try {
      WorkStd(3, false);
    } catch (const std::exception&) {
      ok = false;
    }
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_StdTryNoThrow);

void BM_RaiseAndSwallow(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = kzErrTrySwallow(kzErrClassFailed, [] { Work(3, true); });
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_RaiseAndSwallow);

void BM_StdThrowAndCatch(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = true;
    try {
      WorkStd(3, true);
    } catch (const std::exception&) {
      ok = false;
    }
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_StdThrowAndCatch);

}  // namespace
