// Megafile member look-up: 1,000 exact look-ups in an index of 20,000
// records, through the in-memory index and by reading the index file (the
// uncached path), against the same look-ups in a std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_dir.h"
#include "bench/storage_master.h"
#include "storage/core/globals.h"
#include "storage/core/record_lists.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/megafiles/megafile.h"
#include "storage/objects/object_ref.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"

namespace {

constexpr int kRecords = 20000;
constexpr int kLookups = 1000;

std::string MemberName(int i) { return "part" + std::to_string(i); }

// A master with one library directory holding "symbols.lib" and its index.
struct Library {
  storage_setup::SystemAndLib m;
  MasterTable* master = nullptr;
  ozmiObject* dir = nullptr;
  ClassTable* member = nullptr;
  std::vector<std::string> keys;

  // Writes the index and library files first, then sets up the classes and points the library
  // object at that folder.
  Library() {
    const std::string path = bench::TempDir("ozmmega");
    std::ofstream index(path + "/symbols.tbl", std::ios::binary);
    for (int i = 0; i < kRecords; ++i) {
      // A record is the member's file name, a space and its offset, filled with blanks to the
      // fixed record size with no line break. Member 3 becomes "part3.sym 300".
      std::string rec = MemberName(i) + ".sym " + std::to_string(i * 100);
      rec.resize(OZM_MEGA_RECORD, ' ');
      index << rec;
    }
    // Closing flushes the buffered records, so the whole index is on disk before a look-up reads
    // it.
    index.close();
    std::ofstream(path + "/symbols.lib") << "x";
    // 7919 shares no factor with 20,000, so the 1,000 keys are all different and scattered over
    // the index: part0, part7919, part15838, then part3757, as 23,757 wraps round.
    for (int i = 0; i < kLookups; ++i) keys.push_back(MemberName((i * 7919) % kRecords));

    int st = 0;
    master = m.master;
    ClassTable* mega = m.Make("SYMLIB", m.lib);
    mega->flags |= ozmFlagMEGAFILE;
    mega->physType = ozmPhysTypeFILE;
    mega->relPath = ozmRelPathPARENT;
    ozmi::SetText(&mega->defName, "symbols");
    member = m.Make("SYMBOL", m.lib);
    member->physType = ozmPhysTypeFILE;
    ozmiAddClassList(&mega->children, member, &st);
    ozmiAddClassList(&mega->parents, m.database, &st);
    m.Bind();
    dir = m.libObj;
    dir->openMode = ozmModeREAD;
    // The object's path is stored with backslashes, while the files above were written through the
    // slash form: "/a/b" becomes "\a\b".
    std::string engine = path;
    for (char& c : engine)
      if (c == '/') c = '\\';
    ozmi::SetText(&dir->physPath, engine.c_str());
  }
  // The master came from m but is freed here, before m itself is destroyed, because members go
  // after the destructor's body.
  ~Library() {
    ozmiFreeMaster(master);
    ozmiResetGlobals();
  }
};

// Both cases share this loop and differ only in the global caching flag, which is set after the
// library is built and before the first look-up.
void Lookups(benchmark::State& state, int caching) {
  Library lib;
  ozmiDirCaching = caching;
  char name[OZM_MEGA_NAME_SIZE];
  for (auto _ : state) {
    for (const std::string& key : lib.keys) {
      const int32_t offset =
          ozmiNextMember(lib.dir, lib.member, key.c_str(), "sym", 0, name, nullptr, 1);
      // Only a negative result means not found; 0 is a valid offset, that of part0.
      if (offset < 0) {
        state.SkipWithError("member not found");
        return;
      }
      benchmark::DoNotOptimize(offset);
    }
  }
  // The flag is global and would carry over into benchmarks run later in this process, so caching
  // is switched back on.
  ozmiDirCaching = 1;
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_MemberLookupCached(benchmark::State& state) { Lookups(state, 1); }
BENCHMARK(BM_MemberLookupCached)->Unit(benchmark::kMicrosecond);

void BM_MemberLookupUncached(benchmark::State& state) { Lookups(state, 0); }
BENCHMARK(BM_MemberLookupUncached)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapLookup(benchmark::State& state) {
  std::unordered_map<std::string, int32_t> map;
  // Same names, offsets and key order as in Library, with ".sym" joined to the name. Each key's
  // number is below kRecords, so find always hits and its result can be read without a test.
  for (int i = 0; i < kRecords; ++i) map.emplace(MemberName(i) + ".sym", i * 100);
  std::vector<std::string> keys;
  for (int i = 0; i < kLookups; ++i) keys.push_back(MemberName((i * 7919) % kRecords) + ".sym");
  for (auto _ : state) {
    for (const std::string& key : keys) benchmark::DoNotOptimize(map.find(key)->second);
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
