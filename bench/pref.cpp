// Loading an ini file of 10,000 entries into a preference database of 10,000
// options: through the pending entries (read and apply), straight into the
// database, and the peer: reading the lines into a std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include "runtime/kzpref.h"

namespace {

constexpr int kEntries = 10000;

// The ini file (written once per process) and its folder, removed at exit.
const std::string& IniFolder() {
  static const std::string* folder = [] {
    auto path = std::filesystem::temp_directory_path() / "lintara_bench_pref";
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(IniFolder(), ec);
    });
    std::ofstream out(path / "big.ini");
    out << "| ten thousand options\n";
    for (int i = 0; i < kEntries; ++i) {
      switch (i % 3) {
        case 0: out << "bench.int" << i << " " << i << "   | a number\n"; break;
        case 1: out << "bench.text" << i << " \"value number " << i << "\"\n"; break;
        default: out << "bench.flag" << i << " on\n"; break;
      }
    }
    return new std::string(path.string());
  }();
  return *folder;
}

kzPrefDB* Database() {
  static kzPrefDB* db = [] {
    kzPrefDB* d = kzPrefDBGet("bench");
    for (int i = 0; i < kEntries; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 3) {
        case 0: kzPrefAdd(d, ("int" + n).c_str(), &kzIntVT, "a number", kzValueInt(0)); break;
        case 1: kzPrefAdd(d, ("text" + n).c_str(), &kzStringVT, "a text", kzValueStr("")); break;
        default: kzPrefAdd(d, ("flag" + n).c_str(), &kzOnOffVT, "a switch", kzValueInt(0)); break;
      }
    }
    return d;
  }();
  return db;
}

// kzPrefReadIni reads a file once per path: each round reads a fresh copy.
void BM_PrefReadIniAndApply(benchmark::State& state) {
  Database();
  const std::string source = IniFolder() + "/big.ini";
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string copy = IniFolder() + "/copy" + std::to_string(round++) + ".ini";
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    benchmark::DoNotOptimize(kzPrefReadIni(copy.c_str()));
    kzPrefApply();
    state.PauseTiming();
    std::filesystem::remove(copy);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_PrefReadIniFor(benchmark::State& state) {
  kzPrefDB* db = Database();
  const std::string path = IniFolder() + "/big.ini";
  for (auto _ : state) benchmark::DoNotOptimize(kzPrefReadIniFor(db, path.c_str(), nullptr, nullptr));
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// The peer: lines split at the first blank into a hash map of texts.
void BM_StdMapLoad(benchmark::State& state) {
  const std::string path = IniFolder() + "/big.ini";
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> map;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '|') continue;
      const size_t blank = line.find(' ');
      map[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// Rewriting the file with every option's value.
void BM_PrefWriteIni(benchmark::State& state) {
  kzPrefDB* db = Database();
  const std::string source = IniFolder() + "/big.ini";
  const std::string target = IniFolder() + "/written.ini";
  kzPrefReadIniFor(db, source.c_str(), nullptr, nullptr);
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  for (auto _ : state) benchmark::DoNotOptimize(kzPrefWriteIni(db, target.c_str(), 1));
  state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_PrefReadIniAndApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefReadIniFor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefWriteIni)->Unit(benchmark::kMillisecond);
