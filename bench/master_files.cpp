// Reading a master definition file in its binary form against reading the
// same master from its ascii form (the definition-language parser and the
// definition passes), for masters of 100 and 1000 classes, each class with a
// label, subdirectory, modifier, a parent list, a view and a property.
// Counter: classes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "bench/bench_dir.h"
#include "storage/core/globals.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

namespace {

struct Files {
  std::string ascii, binary;
};

// The two forms of a master of n classes, written once.
const Files& Master(int n) {
  static std::map<int, Files> files;
  Files& f = files[n];
  if (!f.ascii.empty()) return f;
  const std::string dir = bench::TempDir("masterbench");
  f.ascii = dir + "/m" + std::to_string(n) + ".mdb";
  f.binary = dir + "/m" + std::to_string(n) + ".bdb";
  FILE* out = std::fopen(f.ascii.c_str(), "wb");
  if (!out) std::abort();
  std::fputs("(masterDatabase B \"5.2.0\" \"bench\" 1\n (databaseTable (databaseDef Lib (schemaRef S)))\n"
             " (schemaTable (schemaDef S 1", out);
  // One reference per line: a definition line holds at most 8191 characters.
  for (int i = 0; i < n; ++i) std::fprintf(out, "\n  (classRef C%d)", i);
  std::fputs("))\n (classTable\n  (classDef DIR 0 (physType ozmPhysTypeDIR) (relPath ABSOLUTE))\n", out);
  for (int i = 0; i < n; ++i)
    std::fprintf(out,
                 "  (classDef C%d %d (classLabel \"Class %d\") (defSubdir \"sub%d\") (defModifier \"1\")\n"
                 "   (physType ozmPhysTypeFILE) (objectType ozmTypePRIMITIVE) (relPath PARENT)\n"
                 "   (flags ozmFlagNOCASE ozmFlagNUMMOD) (property EXT \"e%d\")\n"
                 "   (parentClasses (classRef DIR)) (view \"v\" (viewClass DIR) (classRef C%d)))\n",
                 i, i + 1, i, i % 10, i, i);
  std::fputs(" ))\n", out);
  std::fclose(out);
  int status = 0;
  MasterTable* m = ozmiReadAsciiMaster(f.ascii.c_str(), 1, "1", 0, &status);
  if (m == nullptr || status != 0 || ozmiWriteBinaryMaster(m, f.binary.c_str()) != 0) {
    std::fprintf(stderr, "master of %d classes: read status %d\n", n, status);
    std::abort();
  }
  ozmiFreeMaster(m);
  ozmiResetGlobals();
  return f;
}

template <bool kBinary>
void BM_ReadMaster(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Files& f = Master(n);
  ozmTraceMask = 1;
  for (auto _ : state) {
    int status = 0;
    MasterTable* m = kBinary ? ozmiReadBinaryMaster(f.binary.c_str(), 1, "1", 0, &status)
                             : ozmiReadAsciiMaster(f.ascii.c_str(), 1, "1", 0, &status);
    if (m == nullptr) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(m);
    ozmiFreeMaster(m);
    ozmiResetGlobals();
  }
  state.counters["classes/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReadMaster<true>)->Name("BM_ReadBinaryMaster")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMaster<false>)->Name("BM_ReadAsciiMaster")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
