// Line reading throughput of zvReadLine and zvFgets (folding CR LF) against
// the C library's getline, over a 32 MB file with CR LF or LF line ends and
// lines of 0 to 300 characters (a few of 5,000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_dir.h"
#include "runtime/zvstream.h"

namespace {

constexpr size_t kFileBytes = 32u << 20;

// The test file of each line end, written once into a directory removed at exit.
const std::string& TestFile(bool crlf) {
  static std::string paths[2];
  std::string& path = paths[crlf];
  if (path.empty()) {
    path = bench::TempDir("readline") + (crlf ? "/crlf.txt" : "/lf.txt");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    unsigned seed = 12345;
    size_t written = 0;
    std::string line;
    while (written < kFileBytes) {
      seed = seed * 1103515245u + 12345u;
      size_t n = (seed >> 16) % 301;
      if ((seed >> 8) % 1000 == 0) n = 5000;
      line.assign(n, static_cast<char>('a' + n % 26));
      line += crlf ? "\r\n" : "\n";
      std::fwrite(line.data(), 1, line.size(), f);
      written += line.size();
    }
    std::fclose(f);
  }
  return path;
}

void BM_ZvReadLine(benchmark::State& state) {
  const std::string& path = TestFile(state.range(0) != 0);
  for (auto _ : state) {
    FILE* f = zvFopen(path.c_str(), "rb");
    size_t lines = 0;
    while (const char* line = zvReadLine(f)) {
      benchmark::DoNotOptimize(line);
      ++lines;
    }
    zvFclose(f);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_ZvFgets(benchmark::State& state) {
  const std::string& path = TestFile(state.range(0) != 0);
  char buf[4096];
  for (auto _ : state) {
    FILE* f = zvFopen(path.c_str(), "rb");
    while (zvFgets(buf, sizeof buf, f)) benchmark::DoNotOptimize(buf);
    zvFclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// The peer: POSIX getline (no folding).
void BM_Getline(benchmark::State& state) {
  const std::string& path = TestFile(state.range(0) != 0);
  char* line = nullptr;
  size_t cap = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    while (getline(&line, &cap, f) >= 0) benchmark::DoNotOptimize(line);
    std::fclose(f);
  }
  std::free(line);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// Arg 1: CR LF line ends; 0: LF.
BENCHMARK(BM_ZvReadLine)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZvFgets)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Getline)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
