// kzHashTable against std::unordered_map: inserting and looking up 10^5 and
// 10^6 keys, text keys (kzSymStHash, copied keys) and integer keys (identity).
// Tables grow with the factors the callers use (load 2, growth 2).
//
// Each case builds its own tables, so no case leans on memory another one
// left behind. The "Churned" cases first build and free many tables of mixed
// sizes, inserting and removing in random order (each side with its own
// allocator), so that they measure a process that has long been at work; run
// a case alone (--benchmark_filter) for a fresh process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/kzhash.h"
#include "runtime/kzstr.h"

namespace {

std::vector<std::string> MakeTextKeys(size_t n, size_t salt) {
  std::vector<std::string> keys;
  keys.reserve(n);
  char buf[40];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "net_%zu_%zx", i + salt, (i + salt) * 2654435761u % 1000003);
    keys.emplace_back(buf);
  }
  return keys;
}

const std::vector<std::string>& TextKeys(size_t n) {
  static std::unordered_map<size_t, std::vector<std::string>> cache;
  std::vector<std::string>& keys = cache[n];
  if (keys.empty()) keys = MakeTextKeys(n, 0);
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

// ---- A process long at work ----

// The tables of one side during the churn: text keys and integer keys.
struct KzTables {
  kzHashTable* text = NewTextTable();
  kzHashTable* ints = NewIntTable();
  ~KzTables() {
    kzHashFree(text, nullptr);
    kzHashFree(ints, nullptr);
  }
  void Put(const std::string& key, uintptr_t n, size_t i) {
    kzHashInsert(text, key.c_str(), V(i));
    kzHashInsert(ints, V(n), V(i));
  }
  void Drop(const std::string& key) { kzHashRemove(text, key.c_str()); }
};

struct StdTables {
  std::unordered_map<std::string, void*> text;
  std::unordered_map<uintptr_t, void*> ints;
  void Put(const std::string& key, uintptr_t n, size_t i) {
    text[key] = V(i);
    ints[n] = V(i);
  }
  void Drop(const std::string& key) { text.erase(key); }
};

// Builds and frees tables of mixed sizes, each filled and half emptied in
// random order, once per side.
template <class Tables>
void Churn() {
  static bool done = false;
  if (done) return;
  done = true;
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    const size_t n = 1000 + rng() % 60000;
    const std::vector<std::string> keys = MakeTextKeys(n, static_cast<size_t>(round) * 100000);
    Tables tables;
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) tables.Put(keys[i], rng(), i);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t k = 0; k < n / 2; ++k) tables.Drop(keys[order[k]]);
  }
}

void ChurnKz() { Churn<KzTables>(); }
void ChurnStd() { Churn<StdTables>(); }

// ---- Text keys ----

void KzInsertText(benchmark::State& state, bool churned) {
  if (churned) ChurnKz();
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

void StdInsertText(benchmark::State& state, bool churned) {
  if (churned) ChurnStd();
  const auto& keys = TextKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, void*> m;
    for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = V(i);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

void KzLookupText(benchmark::State& state, bool churned) {
  if (churned) ChurnKz();
  const auto& keys = TextKeys(static_cast<size_t>(state.range(0)));
  kzHashTable* t = NewTextTable();
  for (size_t i = 0; i < keys.size(); ++i) kzHashInsert(t, keys[i].c_str(), V(i));
  for (auto _ : state)
    for (const auto& k : keys) benchmark::DoNotOptimize(kzHashLookup(t, k.c_str()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
  kzHashFree(t, nullptr);
}

void StdLookupText(benchmark::State& state, bool churned) {
  if (churned) ChurnStd();
  const auto& keys = TextKeys(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::string, void*> m;
  for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = V(i);
  for (auto _ : state)
    for (const auto& k : keys) benchmark::DoNotOptimize(m.find(k));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}

// ---- Integer keys ----

void KzInsertInt(benchmark::State& state, bool churned) {
  if (churned) ChurnKz();
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    kzHashTable* t = NewIntTable();
    for (size_t i = 0; i < n; ++i) kzHashInsert(t, V(i * 7), V(i));
    benchmark::DoNotOptimize(t->count);
    kzHashFree(t, nullptr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void StdInsertInt(benchmark::State& state, bool churned) {
  if (churned) ChurnStd();
  const size_t n = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    std::unordered_map<uintptr_t, void*> m;
    for (size_t i = 0; i < n; ++i) m[i * 7 + 1] = V(i);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void KzLookupInt(benchmark::State& state, bool churned) {
  if (churned) ChurnKz();
  const size_t n = static_cast<size_t>(state.range(0));
  kzHashTable* t = NewIntTable();
  for (size_t i = 0; i < n; ++i) kzHashInsert(t, V(i * 7), V(i));
  for (auto _ : state)
    for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(kzHashLookup(t, V(i * 7)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  kzHashFree(t, nullptr);
}

void StdLookupInt(benchmark::State& state, bool churned) {
  if (churned) ChurnStd();
  const size_t n = static_cast<size_t>(state.range(0));
  std::unordered_map<uintptr_t, void*> m;
  for (size_t i = 0; i < n; ++i) m[i * 7 + 1] = V(i);
  for (auto _ : state)
    for (size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(m.find(i * 7 + 1));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

}  // namespace

#define SIZES ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
#define BOTH(name)                                  \
  BENCHMARK_CAPTURE(name, Fresh, false) SIZES;      \
  BENCHMARK_CAPTURE(name, Churned, true) SIZES;
BOTH(KzInsertText)
BOTH(StdInsertText)
BOTH(KzLookupText)
BOTH(StdLookupText)
BOTH(KzInsertInt)
BOTH(StdInsertInt)
BOTH(KzLookupInt)
BOTH(StdLookupInt)
