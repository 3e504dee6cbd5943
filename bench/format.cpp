// The printf engine against the C library's snprintf: integers, texts, 64-bit
// values, floating point, positional arguments and the growing static
// kzFormat, with formats seen before and formats seen for the first time.
//
// Formats reach both sides through a pointer the compiler cannot see through,
// so that it cannot fold a call into stores of the known result.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/kzformat.h"

namespace {

// Times pairs of benchmarks: a Kz case calls kzSnprintf and its Libc twin calls std::snprintf with
// the same argument values, and both write into the one shared buffer g_buf. The plain cases pass
// their format through Opaque once before the loop, so every iteration reuses one address. The
// FirstSeen cases take a fresh address from Copies in each iteration. KzFormatStatic stands alone,
// as kzFormat is given no buffer and has no twin here.
char g_buf[256];

// The format as an opaque pointer.
const char* Opaque(const char* format) {
  // Only the returned pointer is cut off from the literal, so a benchmark must pass the result on
  // and not the literal itself.
  benchmark::DoNotOptimize(format);
  return format;
}

// The same format text at many addresses, each used once in turn: every call
// meets a format it has not seen at that address (more copies than the
// engine keeps programs).
class Copies {
 public:
  // The size includes the terminating zero, so the copies lie end to end as separate C strings:
  // "%d" takes 3 bytes, copy 2 starts at byte 6, and the whole text is 12,297 bytes.
  explicit Copies(const char* format) : size_(std::strlen(format) + 1), text_(kCount * size_) {
    for (size_t i = 0; i < kCount; ++i) std::memcpy(&text_[i * size_], format, size_);
  }
  const char* Next() {
    // Steps before it reads, so the first call gives copy 1 and the 4,099th gives copy 0; the call
    // after that starts the round again. The pointer is valid only as long as this object lives.
    next_ = (next_ + 1) % kCount;
    return &text_[next_ * size_];
  }

 private:
  // Were this no larger than the number of programs the engine keeps, a second round could meet
  // formats still held, and the FirstSeen cases would no longer time a first meeting.
  static constexpr size_t kCount = 4099;
  // Must stay declared before text_: members are initialized in declaration order, and the length
  // of text_ is computed from size_.
  size_t size_;
  std::vector<char> text_;
  size_t next_ = 0;
};

constexpr const char* kMixed = "%s, line %d: %-8s|%08x";
// The two sides spell the 64-bit length differently, so each needs its own format; both must
// describe the same conversions for the pair to be comparable.
constexpr const char* kInt64 = "%Ld %Lx";
constexpr const char* kLibcInt64 = "%lld %llx";

void KzInt(benchmark::State& state) {
  const char* f = Opaque("%d");
  int i = 0;
  // The changing number gives each call a new text to produce.
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, f, ++i));
}
void LibcInt(benchmark::State& state) {
  const char* f = Opaque("%d");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, f, ++i));
}

void KzString(benchmark::State& state) {
  const char* f = Opaque("%s");
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, f, "component U17"));
}
void LibcString(benchmark::State& state) {
  const char* f = Opaque("%s");
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, f, "component U17"));
}

void KzMixed(benchmark::State& state) {
  const char* f = Opaque(kMixed);
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, f, "file.sch", 1234, "net", 0xbeef));
}
void LibcMixed(benchmark::State& state) {
  const char* f = Opaque(kMixed);
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, f, "file.sch", 1234, "net", 0xbeef));
}

void KzInt64(benchmark::State& state) {
  const char* f = Opaque(kInt64);
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, f, INT64_MIN, int64_t{0xdeadbeefcafe}));
}
void LibcInt64(benchmark::State& state) {
  const char* f = Opaque(kLibcInt64);
  // The cast makes the argument the exact type that %lld reads, since int64_t may be plain long.
  for (auto _ : state)
    benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, f, static_cast<long long>(INT64_MIN), 0xdeadbeefcafeLL));
}

void KzFloat(benchmark::State& state) {
  const char* f = Opaque("%.3f %e %g");
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, f, 3.14159, 2540000.0, 0.001));
}
void LibcFloat(benchmark::State& state) {
  const char* f = Opaque("%.3f %e %g");
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, f, 3.14159, 2540000.0, 0.001));
}

void KzPositional(benchmark::State& state) {
  // The arguments are taken out of order: 42 and "value" print as "value: 42".
  const char* f = Opaque("%2$s: %1$d");
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, f, 42, "value"));
}
void LibcPositional(benchmark::State& state) {
  const char* f = Opaque("%2$s: %1$d");
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, f, 42, "value"));
}

void KzLiteral(benchmark::State& state) {
  // Without conversions, what remains is the cost of scanning and copying 39 characters.
  const char* f = Opaque("a plain text of some forty characters..");
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, f));
}
void LibcLiteral(benchmark::State& state) {
  const char* f = Opaque("a plain text of some forty characters..");
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, f));
}

// ---- Formats seen for the first time ----

void KzMixedFirstSeen(benchmark::State& state) {
  // Built before the loop, so filling the copies is not timed; the step in Next is, equally on
  // both sides.
  Copies copies(kMixed);
  for (auto _ : state)
    benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, copies.Next(), "file.sch", 1234, "net", 0xbeef));
}
void LibcMixedFirstSeen(benchmark::State& state) {
  Copies copies(kMixed);
  for (auto _ : state)
    benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, copies.Next(), "file.sch", 1234, "net", 0xbeef));
}

void KzIntFirstSeen(benchmark::State& state) {
  Copies copies("%d");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, copies.Next(), ++i));
}
void LibcIntFirstSeen(benchmark::State& state) {
  Copies copies("%d");
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, copies.Next(), ++i));
}

void KzInt64FirstSeen(benchmark::State& state) {
  Copies copies(kInt64);
  for (auto _ : state)
    benchmark::DoNotOptimize(kzSnprintf(g_buf, sizeof g_buf, copies.Next(), INT64_MIN, int64_t{0xdeadbeefcafe}));
}
void LibcInt64FirstSeen(benchmark::State& state) {
  Copies copies(kLibcInt64);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        std::snprintf(g_buf, sizeof g_buf, copies.Next(), static_cast<long long>(INT64_MIN), 0xdeadbeefcafeLL));
}

void KzFormatStatic(benchmark::State& state) {
  const char* f = Opaque("in call to routine %s()");
  for (auto _ : state) benchmark::DoNotOptimize(kzFormat(f, "kzSprintf"));
}

}  // namespace

// Each Kz case is registered right before its twin, which puts the two results on neighbouring
// rows.
BENCHMARK(KzInt);
BENCHMARK(LibcInt);
BENCHMARK(KzString);
BENCHMARK(LibcString);
BENCHMARK(KzMixed);
BENCHMARK(LibcMixed);
BENCHMARK(KzInt64);
BENCHMARK(LibcInt64);
BENCHMARK(KzFloat);
BENCHMARK(LibcFloat);
BENCHMARK(KzPositional);
BENCHMARK(LibcPositional);
BENCHMARK(KzLiteral);
BENCHMARK(LibcLiteral);
BENCHMARK(KzMixedFirstSeen);
BENCHMARK(LibcMixedFirstSeen);
BENCHMARK(KzIntFirstSeen);
BENCHMARK(LibcIntFirstSeen);
BENCHMARK(KzInt64FirstSeen);
BENCHMARK(LibcInt64FirstSeen);
BENCHMARK(KzFormatStatic);
