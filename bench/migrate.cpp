// Migrating 2005 sheets: a bus net of 1k and 10k bus segments along a line,
// with or without a labelled net stub at every tenth joint (a junction ripper
// each). The conversion grows linearly; mapping each new ripper's signals by
// name traces the bus member through the rippers already on it, which the
// object model does pairwise. The peer is reading the same sheet (with the
// migration step off), the work every migrated block has already cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "os/os.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"

namespace {

void Setup() {
  static const bool done = [] {
    char pattern[] = "/tmp/lintara_migrate_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    static const std::string root = pattern;
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/work");
    os::SetEnv("ZRB_HOME", (root + "/home").c_str());
    os::UnsetEnv("FDIR");
    if (!Qrl::iAppConfiguration::Instance().Load(root + "/work")) std::abort();
    Qrl::iAppConfigurationUtils::Instance().SetMode("DB_ERR_VERBOSE", 0);
    Qrl::iAppConfigurationUtils::Instance().SetMode("CHECK_COMP_DATES", 0);
    q_quiet = 1;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    });
    // Blocks are read as 2005 data; the benchmark migrates them itself.
    Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, nullptr);
    return true;
  }();
  (void)done;
}

// One net: joints 0..n along y = 100 joined by bus segments, the bus label on
// the first; every tenth inner joint a junction with a net stub labelled by a
// bus member.
std::string CombSheet(int segments, bool stubbed) {
  std::string out = "V 53\nF Case\nY 0\nD 0 0 1000000 1000\nZ 10\ni 1\nN 1\n";
  out.reserve(static_cast<size_t>(segments) * 40);
  char buf[96];
  const int joints = segments + 1;
  for (int i = 0; i < joints; ++i) {
    std::snprintf(buf, sizeof buf, "J %d 100 %d\n", i * 10, i == 0 || i == segments ? 7 : 10);
    out += buf;
  }
  int stubs = 0;
  for (int i = 10; stubbed && i < segments; i += 10) {
    std::snprintf(buf, sizeof buf, "J %d 50 1\n", i * 10);
    out += buf;
    ++stubs;
  }
  for (int i = 1; i <= segments; ++i) {
    std::snprintf(buf, sizeof buf, "B %d %d\n", i, i + 1);
    out += buf;
    if (i == 1) out += "L 5 102 10 0 1 0 1 0 D[0:7]\n";
  }
  for (int k = 0; k < stubs; ++k) {
    const int at = (k + 1) * 10 + 1;  // joint number of the junction
    std::snprintf(buf, sizeof buf, "S %d %d\nL %d 70 10 0 1 0 1 0 D%d\n", at, joints + k + 1, (at - 1) * 10 + 2, k % 8);
    out += buf;
  }
  return out + "E\n";
}

block* Read(const std::string& text) {
  block* b = q_alloc_block(KIND_SCHEMATIC);
  b->SetNameOwned(kzStringDup("bench"));
  q_copy_block(b);
  std::string copy = text;
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  q_rcancelled = 0;
  qjBlockReadStream(b, f);
  std::fclose(f);
  return b;
}

void Migrate(benchmark::State& state, bool stubbed) {
  Setup();
  const std::string text = CombSheet(static_cast<int>(state.range(0)), stubbed);
  for (auto _ : state) {
    state.PauseTiming();
    block* b = Read(text);
    state.ResumeTiming();
    b->Migrate2005To2007();
    state.PauseTiming();
    q_free_block(b);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_MigrateBus(benchmark::State& state) { Migrate(state, false); }
BENCHMARK(BM_MigrateBus)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_MigrateBusWithRippers(benchmark::State& state) { Migrate(state, true); }
BENCHMARK(BM_MigrateBusWithRippers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The peer: reading the same sheet.
void BM_ReadSameSheet(benchmark::State& state) {
  Setup();
  const std::string text = CombSheet(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    block* b = Read(text);
    state.PauseTiming();
    q_free_block(b);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadSameSheet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
