// The runtime's regular expressions against std::regex and POSIX regexec:
// compiling, an anchored match with groups, and searches through a longer text.
#include <benchmark/benchmark.h>
#include <regex.h>

#include <regex>
#include <string>

#include "runtime/kzregexp.h"

namespace {

// Anchored at both ends with three groups; "5.2.10" yields "5", "2" and "10".
const char* const kVersion = "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$";
// Anchored at the start only, so text may follow the match. For "%2$-*1$.3ld and more" the seven
// groups are "2$", "2", "-", "*1$", ".3", "3" and "ld".
const char* const kSpec =
    "^%(([1-9][0-9]?)\\$)?([-+ #0]*)?([0-9]*|\\*|\\*[1-9][0-9]?\\$)?"
    "(\\.([0-9]*|\\*|\\*[1-9][0-9]?\\$))?([hlL]?[diouxX]|[hl]n|l?[eEfgG]|[csp])";
// LongText has capitals in its filler but no underscore before the final word, so a search has to
// go through the whole text before it finds "ERROR" and "1600".
const char* const kWord = "([A-Z]+)_([0-9]+)";

// A text of about 10 KB with the searched word at its end.
const std::string& LongText() {
  // Built on the first call and kept until exit, so the pointer from c_str() taken at registration
  // stays valid while the benchmarks run. The filler is 50 characters long: 200 copies make 10000,
  // and the last word brings the total to 10010.
  static const std::string text = [] {
    std::string t;
    while (t.size() < 10000) t += "some lower case words, 12 numbers and Mixed Case; ";
    return t + "ERROR_1600";
  }();
  return text;
}

// Freeing is timed together with compiling, as it is in the two peers.
void KzCompile(benchmark::State& state) {
  for (auto _ : state) {
    kzRegexp* r = kzRegexpCompile(kSpec);
    benchmark::DoNotOptimize(r);
    kzRegexpFree(r);
  }
}

void StdCompile(benchmark::State& state) {
  for (auto _ : state) {
    std::regex r(kSpec, std::regex::extended);
    benchmark::DoNotOptimize(r);
  }
}

void PosixCompile(benchmark::State& state) {
  for (auto _ : state) {
    regex_t r;
    regcomp(&r, kSpec, REG_EXTENDED);
    regfree(&r);
  }
}

// The pattern is compiled once outside the loop, so only the execution is timed. The match
// structure is reused between iterations.
void KzMatch(benchmark::State& state, const char* pattern, const char* text) {
  kzRegexp* r = kzRegexpCompile(pattern);
  kzRegmatch m;
  for (auto _ : state) benchmark::DoNotOptimize(kzRegexpExec(r, &m, text));
  kzRegexpFree(r);
}

// Uses regex_search, since regex_match would demand that the whole text match, which fails for the
// spec and word patterns.
void StdMatch(benchmark::State& state, const char* pattern, const char* text) {
  std::regex r(pattern, std::regex::extended);
  std::cmatch m;
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_search(text, m, r));
}

void PosixMatch(benchmark::State& state, const char* pattern, const char* text) {
  regex_t r;
  regcomp(&r, pattern, REG_EXTENDED);
  // Ten slots hold the whole match plus up to nine groups; the largest pattern here needs eight.
  regmatch_t m[10];
  for (auto _ : state) benchmark::DoNotOptimize(regexec(&r, text, 10, m, 0));
  regfree(&r);
}

}  // namespace

BENCHMARK(KzCompile);
BENCHMARK(StdCompile);
BENCHMARK(PosixCompile);

BENCHMARK_CAPTURE(KzMatch, version, kVersion, "5.2.10");
BENCHMARK_CAPTURE(StdMatch, version, kVersion, "5.2.10");
BENCHMARK_CAPTURE(PosixMatch, version, kVersion, "5.2.10");

BENCHMARK_CAPTURE(KzMatch, spec, kSpec, "%2$-*1$.3ld and more");
BENCHMARK_CAPTURE(StdMatch, spec, kSpec, "%2$-*1$.3ld and more");
BENCHMARK_CAPTURE(PosixMatch, spec, kSpec, "%2$-*1$.3ld and more");

BENCHMARK_CAPTURE(KzMatch, search10k, kWord, LongText().c_str());
BENCHMARK_CAPTURE(StdMatch, search10k, kWord, LongText().c_str());
BENCHMARK_CAPTURE(PosixMatch, search10k, kWord, LongText().c_str());
