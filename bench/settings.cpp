// Settings text conversions and look-ups against their C library and standard
// library peers.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>

#include "os/os.h"

#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "settings/string_convert.h"

namespace {

// Covers plain, exponent, decimal, negative and hexadecimal forms. strtof also reads the last one
// as hexadecimal, giving 65280.
const char* const kTexts[] = {"254000", "1.016e+006", "29699999.02", "0.5", "-12", "0x00ff00"};

void BM_String2Float(benchmark::State& state) {
  // The strings are made before the loop, so their construction is not timed. The size 6 here and
  // in the copy loop must follow the length of kTexts.
  std::string texts[6];
  for (int i = 0; i < 6; ++i) texts[i] = kTexts[i];
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(String2Float(t));
  }
}
BENCHMARK(BM_String2Float);

void BM_strtof(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* t : kTexts) benchmark::DoNotOptimize(std::strtof(t, nullptr));
  }
}
BENCHMARK(BM_strtof);

const float kValues[] = {254000.0f, 1016000.0f, 0.5f, -12.25f, 2540000.0f, 0.0001f};

void BM_Float2String(benchmark::State& state) {
  for (auto _ : state) {
    for (float v : kValues) benchmark::DoNotOptimize(Float2String(v));
  }
}
BENCHMARK(BM_Float2String);

// Building a std::string from the buffer is part of the timed work. With %g the text has at most
// six significant digits, so 1016000 becomes "1.016e+06".
void BM_snprintf_g(benchmark::State& state) {
  char buf[32];
  for (auto _ : state) {
    for (float v : kValues) {
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
      benchmark::DoNotOptimize(std::string(buf));
    }
  }
}
BENCHMARK(BM_snprintf_g);

// A successful Load (empty installation and working levels), so that the
// quick-access maps hold every flag and number.
void LoadOnce() {
  // The initializer runs once per process, so all benchmarks that need settings share one loaded
  // configuration whichever of them runs first. mkdtemp fills in the six X characters in place,
  // which is why the pattern is a writable array.
  static bool loaded = [] {
    char pattern[] = "/tmp/lintara_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    std::string root = pattern;
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/work");
    // Both variables are changed before Load, so that settings from the caller's own environment
    // do not take the place of the empty directories.
    os::SetEnv("ZRB_HOME", (root + "/home").c_str());
    os::UnsetEnv("FDIR");
    return Qrl::iAppConfiguration::Instance().Load(root + "/work");
  }();
  if (!loaded) std::abort();
}

// One iteration makes four look-ups, so the reported time is for four names, as in
// BM_std_map_find. The names are ready-made strings, which keeps their construction out of the
// timing.
void BM_GetValue(benchmark::State& state) {
  LoadOnce();
  const std::string names[] = {"GRID_HR", "HATS", "TEXTSIZE_HR", "XPROB_HLU_LIMITOPEN"};
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(Qrl::iAppConfigurationUtils::Instance().GetValue(n));
  }
}
BENCHMARK(BM_GetValue);

void BM_GetStringValue(benchmark::State& state) {
  LoadOnce();
  const std::string names[] = {"UNIT", "LANGUAGE", "NAV_NET_INFOTIP_FORMAT", "MRU_SETTINGS"};
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(Qrl::iAppConfigurationUtils::Instance().GetStringValue(n));
  }
}
BENCHMARK(BM_GetStringValue);

void BM_std_map_find(benchmark::State& state) {
  std::map<std::string, float> m;  // as many entries as flags and numbers
  for (int i = 0; i < 147; ++i) m["SETTING_" + std::to_string(i)] = static_cast<float>(i);
  // The four searched names are added to the 147 fillers, making 151 entries. Because they are
  // present, the look-up below can use the result of find without comparing it with end().
  m["GRID_HR"] = 1;
  m["HATS"] = 1;
  m["TEXTSIZE_HR"] = 1;
  m["XPROB_HLU_LIMITOPEN"] = 1;
  const std::string names[] = {"GRID_HR", "HATS", "TEXTSIZE_HR", "XPROB_HLU_LIMITOPEN"};
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(m.find(n)->second);
  }
}
BENCHMARK(BM_std_map_find);


// ---- 10^6 typed reads, one setting per read, against plain map look-ups ----

constexpr int64_t kReads = 1000000;
// The benchmarks pick a name with i++ & 3, which cycles through 0, 1, 2, 3, 0 without a division.
// This works only while each table has exactly four entries; another length would need another
// mask.
const std::string kNumberNames[] = {"GRID_HR", "HATS", "TEXTSIZE_HR", "XPROB_HLU_LIMITOPEN"};
const std::string kObjectNames[] = {"NET", "COMPONENT", "TEXT", "PIN"};

// One read per iteration, so the reported time is that of a single read, unlike BM_GetValue, which
// times four.
void BM_GetIntValue_1M(benchmark::State& state) {
  LoadOnce();
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(utils.GetIntValue(kNumberNames[i++ & 3]));
}
// A fixed iteration count replaces the library's own calibration, so every _1M benchmark does
// exactly 1,000,000 reads.
BENCHMARK(BM_GetIntValue_1M)->Iterations(kReads);

void BM_GetSingleValue_1M(benchmark::State& state) {
  LoadOnce();
  const Qrl::iAppConfiguration& config = Qrl::iAppConfiguration::Instance();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(config.GetSingleValue(kNumberNames[i++ & 3]));
}
BENCHMARK(BM_GetSingleValue_1M)->Iterations(kReads);

void BM_GetObjectData_1M(benchmark::State& state) {
  LoadOnce();
  Qrl::iAppConfigurationUtils& utils = Qrl::iAppConfigurationUtils::Instance();
  Qrl::object_info info;
  // Each kind is looked up once before timing. If one is missing, SkipWithError marks the run as
  // failed and the timed loop does not execute, so failed look-ups are never measured as reads.
  for (const std::string& n : kObjectNames) {
    if (!utils.GetObjectData(n, info)) state.SkipWithError("object kind not in the settings");
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(utils.GetObjectData(kObjectNames[i++ & 3], info));
    // The info object is overwritten by each read; using its color keeps the compiler from
    // discarding the copied result.
    benchmark::DoNotOptimize(info.color);
  }
}
BENCHMARK(BM_GetObjectData_1M)->Iterations(kReads);

// The peers: as many entries as the store's flags and numbers (147) and
// object kinds (11), looked up by name.
template <class Map>
Map NumberMap() {
  Map m;
  for (int i = 0; i < 147; ++i) m["SETTING_" + std::to_string(i)] = static_cast<float>(i);
  for (const std::string& n : kNumberNames) m[n] = 1.0f;
  return m;
}

// Seven fillers plus the four searched kinds give 11 entries. operator[] creates each searched
// entry before its color is set.
template <class Map>
Map ObjectMap() {
  Map m;
  for (int i = 0; i < 7; ++i) m["KIND_" + std::to_string(i)] = Qrl::object_info();
  for (const std::string& n : kObjectNames) m[n].color = 0xff;
  return m;
}

// The map is const, so find is used; operator[] would not compile on it. Every name in
// kNumberNames was inserted by NumberMap, so the iterator can be dereferenced directly.
template <class Map>
void BM_NumberLookup_1M(benchmark::State& state) {
  const Map m = NumberMap<Map>();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(m.find(kNumberNames[i++ & 3])->second);
}
// The same body is timed with the ordered tree and with the hash table, giving two reference costs
// for one look-up by name.
BENCHMARK(BM_NumberLookup_1M<std::map<std::string, float>>)->Iterations(kReads);
BENCHMARK(BM_NumberLookup_1M<std::unordered_map<std::string, float>>)->Iterations(kReads);

template <class Map>
void BM_ObjectLookup_1M(benchmark::State& state) {
  const Map m = ObjectMap<Map>();
  Qrl::object_info info;
  size_t i = 0;
  for (auto _ : state) {
    info = m.find(kObjectNames[i++ & 3])->second;  // copied out, as GetObjectData does
    benchmark::DoNotOptimize(info.color);
  }
}
BENCHMARK(BM_ObjectLookup_1M<std::map<std::string, Qrl::object_info>>)->Iterations(kReads);
BENCHMARK(BM_ObjectLookup_1M<std::unordered_map<std::string, Qrl::object_info>>)->Iterations(kReads);

}  // namespace
