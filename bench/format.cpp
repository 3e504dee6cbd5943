// The printf engine against the C library's snprintf: integers, texts,
// floating point, positional arguments and the growing static kzFormat.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "runtime/kzformat.h"

namespace {

char g_buf[256];

void KzInt(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, "%d", ++i));
}
void LibcInt(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%d", ++i));
}

void KzMixed(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, "%s, line %d: %-8s|%08x", "file.sch", 1234, "net", 0xbeef));
}
void LibcMixed(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%s, line %d: %-8s|%08x", "file.sch", 1234, "net", 0xbeef));
}

void KzFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, "%.3f %e %g", 3.14159, 2540000.0, 0.001));
}
void LibcFloat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%.3f %e %g", 3.14159, 2540000.0, 0.001));
}

void KzPositional(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, "%2$s: %1$d", 42, "value"));
}
void LibcPositional(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%2$s: %1$d", 42, "value"));
}

void KzInt64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, "%Ld %Lx", INT64_MIN, int64_t{0xdeadbeefcafe}));
}
void LibcInt64(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%lld %llx", static_cast<long long>(INT64_MIN), 0xdeadbeefcafeLL));
}

void KzFormatStatic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kzFormat("in call to routine %s()", "kzSprintf"));
}

void KzLiteral(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, "a plain text of some forty characters.."));
}
void LibcLiteral(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "a plain text of some forty characters.."));
}

}  // namespace

BENCHMARK(KzInt);
BENCHMARK(LibcInt);
BENCHMARK(KzMixed);
BENCHMARK(LibcMixed);
BENCHMARK(KzFloat);
BENCHMARK(LibcFloat);
BENCHMARK(KzPositional);
BENCHMARK(LibcPositional);
BENCHMARK(KzInt64);
BENCHMARK(LibcInt64);
BENCHMARK(KzLiteral);
BENCHMARK(LibcLiteral);
BENCHMARK(KzFormatStatic);
