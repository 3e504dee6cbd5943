// kzHashTable against std::unordered_map: inserting and looking up 10^5 and
// 10^6 keys, text keys (kzSymStHash, copied keys) and integer keys (identity).
// Tables grow with the factors the callers use (load 2, growth 2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/kzhash.h"
#include "runtime/kzstr.h"

namespace {

const std::vector<std::string>& TextKeys(size_t n) {
  static std::unordered_map<size_t, std::vector<std::string>> cache;
  std::vector<std::string>& keys = cache[n];
  if (keys.empty()) {
    keys.reserve(n);
    char buf[32];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "net_%zu_%zx", i, i * 2654435761u % 1000003);
      keys.emplace_back(buf);
    }
  }
  return keys;
}

void* V(size_t i) { return reinterpret_cast<void*>(i + 1); }

kzHashTable* NewTextTable() {
  kzHashTable* t = kzHashCreate(11, kzSymStHash, kzHashStrEqu, kzHashStrCopy, kzHashStrFree);
  kzHashSetDynamic(t, 2.0, 2.0);
  return t;
}

kzHashTable* NewIntTable() {
  kzHashTable* t = kzHashCreate(11, kzHashIdentity, kzHashIntEqu, kzHashKeepKey, kzHashNoFree);
  kzHashSetDynamic(t, 2.0, 2.0);
  return t;
}

// ---- Text keys ----

void BM_KzHashInsertText(benchmark::State& state) {
  const auto& keys = TextKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    kzHashTable* t = NewTextTable();
    for (size_t i = 0; i < keys.size(); ++i) kzHashInsert(t, keys[i].c_str(), V(i));
    benchmark::DoNotOptimize(t->count);
    state.counters["buckets"] = t->bucketCount;
    kzHashFree(t, nullptr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_UnorderedMapInsertText(benchmark::State& state) {
  const auto& keys = TextKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, void*> m;
    for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = V(i);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void BM_KzHashLookupText(benchmark::State& state) {
  const auto& keys = TextKeys(static_cast<size_t>(state.range(0)));
  kzHashTable* t = NewTextTable();
  for (size_t i = 0; i < keys.size(); ++i) kzHashInsert(t, keys[i].c_str(), V(i));
  for (auto _ : state)
    for (const auto& k : keys) benchmark::DoNotOptimize(kzHashLookup(t, k.c_str()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
  kzHashFree(t, nullptr);
}

void BM_UnorderedMapLookupText(benchmark::State& state) {
  const auto& keys = TextKeys(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::string, void*> m;
  for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = V(i);
  for (auto _ : state)
    for (const auto& k : keys) benchmark::DoNotOptimize(m.find(k));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// ---- Integer keys ----

void BM_KzHashInsertInt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    kzHashTable* t = NewIntTable();
    for (size_t i = 0; i < n; ++i) kzHashInsert(t, V(i * 7), V(i));
    benchmark::DoNotOptimize(t->count);
    kzHashFree(t, nullptr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_UnorderedMapInsertInt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::unordered_map<uintptr_t, void*> m;
    for (size_t i = 0; i < n; ++i) m[i * 7 + 1] = V(i);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_KzHashLookupInt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  kzHashTable* t = NewIntTable();
  for (size_t i = 0; i < n; ++i) kzHashInsert(t, V(i * 7), V(i));
  for (auto _ : state)
    for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(kzHashLookup(t, V(i * 7)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  kzHashFree(t, nullptr);
}

void BM_UnorderedMapLookupInt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::unordered_map<uintptr_t, void*> m;
  for (size_t i = 0; i < n; ++i) m[i * 7 + 1] = V(i);
  for (auto _ : state)
    for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(m.find(i * 7 + 1));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

}  // namespace

#define SIZES ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_KzHashInsertText) SIZES;
BENCHMARK(BM_UnorderedMapInsertText) SIZES;
BENCHMARK(BM_KzHashLookupText) SIZES;
BENCHMARK(BM_UnorderedMapLookupText) SIZES;
BENCHMARK(BM_KzHashInsertInt) SIZES;
BENCHMARK(BM_UnorderedMapInsertInt) SIZES;
BENCHMARK(BM_KzHashLookupInt) SIZES;
BENCHMARK(BM_UnorderedMapLookupInt) SIZES;
