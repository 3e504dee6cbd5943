// String buffer appends against std::string: single characters, short words and
// a list of words per call, building texts of 1K to 1M characters.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/kzstr.h"

namespace {

// One round of the seven words adds 3+1+5+1+2+1+2 = 15 characters.
const char* const kWords[] = {"net", "_", "clock", "[", "12", "]", ", "};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

// The buffer is made and freed inside the loop, so allocation and growth are timed, as they are
// for the fresh std::string in the peer.
void BM_StrBufAppendChar(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    kzStrBuf* buf = kzStrBufNew(16);
    // The letters run from a to z and start again: i = 26 gives 'a'.
    for (int i = 0; i < n; ++i) kzStrBufAppendChar(buf, 'a' + i % 26);
    benchmark::DoNotOptimize(kzStrBufText(buf));
    kzStrBufFree(buf);
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void BM_StdStringPushBack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

void BM_StrBufAppendWords(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    kzStrBuf* buf = kzStrBufNew(16);
    // The length is checked before each word, so the text may pass n by up to 4 characters. For n
    // = 1024, 68 rounds give 1020, then "net" and "_" reach 1024 exactly, after 478 appends.
    for (int i = 0; kzStrBufLength(buf) < n; ++i) kzStrBufAppend(buf, kWords[i % kWordCount]);
    benchmark::DoNotOptimize(kzStrBufText(buf));
    kzStrBufFree(buf);
  }
  state.SetBytesProcessed(state.iterations() * n);
}

// The same words and stop rule as the buffer run, so both build the same text.
void BM_StdStringAppendWords(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s.append(kWords[i % kWordCount]);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_StrBufAppendList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    kzStrBuf* buf = kzStrBufNew(16);
    // A call adds all 15 characters at once, so the text may pass n by up to 14: for 1024 it takes
    // 69 calls and ends at 1035. The byte rate still counts n.
    while (kzStrBufLength(buf) < n)
      kzStrBufAppendList(buf, "net", "_", "clock", "[", "12", "]", ", ", nullptr);
    benchmark::DoNotOptimize(kzStrBufText(buf));
    kzStrBufFree(buf);
  }
  state.SetBytesProcessed(state.iterations() * n);
}

// Seven chained appends stand against the single list call; the length is likewise checked only
// once per round.
void BM_StdStringAppendList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::string s;
    while (s.size() < n) s.append("net").append("_").append("clock").append("[").append("12").append("]").append(", ");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

}  // namespace

// Range steps by powers of 8 between its ends, giving 1024, 4096, 32768, 262144 and 1048576. Each
// pair must keep the same range to stay comparable.
BENCHMARK(BM_StrBufAppendChar)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_StdStringPushBack)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_StrBufAppendWords)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_StdStringAppendWords)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_StrBufAppendList)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_StdStringAppendList)->Range(1 << 10, 1 << 20);
