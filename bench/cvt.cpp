// Engineering-number reading against the C library's strtod on the same
// texts (plain decimals, exponents, and prefixed values for the reader), and
// number formatting against snprintf("%g").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/kzcvt.h"

namespace {

// Texts both readers take the same way.
const std::vector<std::string>& PlainTexts() {
  static const std::vector<std::string> texts = {
      "0",         "42",          "-17",        "3.14159",     "0.000125",  "1e-9",
      "6.02214e23", "-2.5E-3",    "123456.789", "1.7976931348623157e308", "7.", ".5"};
  return texts;
}

// Texts with engineering prefixes and units.
const std::vector<std::string>& EngTexts() {
  static const std::vector<std::string> texts = {"10k",  "3ns",  "1.5meg", "4.7uF", "2mamps",
                                                 "100pF", "33kohms", "1.5GHz", "12V", "0.1u"};
  return texts;
}

void BM_EngReaderPlain(benchmark::State& state) {
  const auto& texts = PlainTexts();
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(kzStrToDoubleEng(t.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void BM_StrtodPlain(benchmark::State& state) {
  const auto& texts = PlainTexts();
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void BM_EngReaderPrefixed(benchmark::State& state) {
  const auto& texts = EngTexts();
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(kzStrToDoubleEng(t.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

// strtod reads only the number of a prefixed text; the peer's cost of the
// same characters.
void BM_StrtodPrefixed(benchmark::State& state) {
  const auto& texts = EngTexts();
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

const double kValues[] = {0.0, 1500.0, -1e-5, 3.14159265358979, 6.02214076e23, 47e-12, 1.0 / 3};

void BM_Dtostr(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : kValues) benchmark::DoNotOptimize(kzCvtDtostr(v, 0, 6, 0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kValues)));
}

void BM_SnprintfG(benchmark::State& state) {
  char buf[64];
  for (auto _ : state) {
    for (double v : kValues) {
      std::snprintf(buf, sizeof buf, "%g", v);
      benchmark::DoNotOptimize(buf);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kValues)));
}

}  // namespace

BENCHMARK(BM_EngReaderPlain);
BENCHMARK(BM_StrtodPlain);
BENCHMARK(BM_EngReaderPrefixed);
BENCHMARK(BM_StrtodPrefixed);
BENCHMARK(BM_Dtostr);
BENCHMARK(BM_SnprintfG);
