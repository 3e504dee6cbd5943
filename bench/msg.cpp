// Formatting catalogue messages: kzMsgFormat of one message again and again
// (cache hits) and of 200 messages in turn (every lookup misses the 80-entry
// cache and reads the file), against snprintf of the same text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/kzdufs.h"
#include "runtime/kzmsg.h"
#include "runtime/zvstream.h"

namespace {

constexpr int kMessages = 200;

// A catalogue of kMessages messages "[I]message <n> of %s %d", compiled once.
kzMsgFile* Catalogue() {
  static kzMsgFile* cat = [] {
    auto dir = std::filesystem::temp_directory_path() / ("kzmsgbench" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string src = (dir / "bench.msg").string(), name = (dir / "bench").string();
    {
      std::ofstream out(src);
      for (int i = 1; i <= kMessages; ++i)
        out << "#define M" << i << " " << i << " /* \"[I]message " << i << " of %s %d\" */\n";
    }
    FILE* in = zvFopen(src.c_str(), "r");
    kzDufsBID* kmb = kzDufsBFopen((name + ".kmb").c_str(), "w");
    if (!in || !kmb || kzMsgCompile(in, kmb, nullptr, nullptr) != 0) std::abort();
    zvFclose(in);
    kzDufsBClose(kmb);
    return kzMsgFileOpen(name.c_str(), nullptr, nullptr, nullptr, nullptr);
  }();
  return cat;
}

void BM_MsgFormatHit(benchmark::State& state) {
  kzMsgFile* cat = Catalogue();
  for (auto _ : state) benchmark::DoNotOptimize(kzMsgFormat(cat, 7, "bench", 42));
}
BENCHMARK(BM_MsgFormatHit);

void BM_MsgFormatMiss(benchmark::State& state) {
  kzMsgFile* cat = Catalogue();
  int n = 0;
  for (auto _ : state) {
    n = n % kMessages + 1;
    benchmark::DoNotOptimize(kzMsgFormat(cat, n, "bench", 42));
  }
}
BENCHMARK(BM_MsgFormatMiss);

void BM_Snprintf(benchmark::State& state) {
  char buf[256];
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "[I]message %d of %s %d", 7, "bench", 42);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_Snprintf);

}  // namespace
