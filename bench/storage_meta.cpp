// Meta data of a cell of 100 and 1000 sheets: writing it safely (temporary
// file, sync, rename) against the object-list writer overwriting the file in
// place, and reading it back into a fresh cell against the object-list reader
// alone.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_dir.h"
#include "bench/storage_master.h"
#include "runtime/kzstr.h"
#include "storage/core/globals.h"
#include "storage/core/properties.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/metadata.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_lists.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/objects/wq_api.h"

namespace {

std::string Engine(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A library holding cells whose meta data keeps their sheets.
struct Storage {
  storage_setup::OneSchema m;
  ClassTable* cell = nullptr;
  ClassTable* meta = nullptr;
  ClassTable* sheet = nullptr;
  ozmiObject* lib = nullptr;
  std::string dir;

  Storage() {
    const storage_setup::CellClasses c = m.Cells();
    cell = c.cell;
    meta = c.meta;
    sheet = c.sheet;
    ClassTable* root = c.root;
    m.Bind();  // the lock files are not what is measured
    int st = 0;
    dir = bench::TempDir("ozmmeta");
    lib = ozmiNewObj(nullptr, root, "lib", nullptr, 0, Engine(dir).c_str(), -1, &st);
    lib->database = ozmiGlobals.systemDb;
    lib->state = ozmStateOPEN;
    lib->openMode = ozmModeREAD_WRITE;
  }

  // An open cell of that name, with `sheets` sheets when asked.
  ozmiObject* Cell(const std::string& name, int sheets) {
    std::filesystem::create_directories(dir + "/" + name);
    int st = 0;
    ozmiObject* c = ozmiNewObj(lib, cell, name.c_str(), nullptr, 0,
                               Engine(dir + "/" + name).c_str(), -1, &st);
    ozmiLinkObj(c);
    c->state = ozmStateOPEN;
    c->openMode = ozmModeREAD_WRITE;
    for (int i = 0; i < sheets; ++i) {
      std::string sheetName = "s";
      sheetName += std::to_string(i);  // (g++ 12 warns falsely on "s" + to_string)
      ozmiObject* s = ozmiNewObj(c, sheet, sheetName.c_str(), "sch", 0, nullptr, -1, &st);
      ozmiLinkObj(s);
      ozmiPropSet(&s->props, "REV", "1", 1);
    }
    c->flags &= ~ozmFlagDIRTY;
    return c;
  }
  ozmiObject* MetaFile(ozmiObject* c) {
    int st = 0;
    return ozmFindObj(ozmFindCHILDREN, c, meta, "*", "*", "*", -1, &st);
  }
};

std::string Named(char prefix, int64_t n) {
  std::string name(1, prefix);
  name += std::to_string(n);
  return name;
}

Storage& Store() {
  static Storage* s = new Storage();  // kept for the whole run
  return *s;
}

void BM_WriteMeta(benchmark::State& state) {
  Storage& s = Store();
  ozmiObject* c = s.Cell(Named('w', state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    c->flags |= ozmFlagDIRTY;
    if (ozmWriteMeta(c, ozmModeCREATE) != 0) state.SkipWithError("write");
  }
  ozmiFreeTree(c);
}
BENCHMARK(BM_WriteMeta)->Arg(100)->Arg(1000);

void BM_WriteListInPlace(benchmark::State& state) {
  Storage& s = Store();
  ozmiObject* c = s.Cell(Named('p', state.range(0)), static_cast<int>(state.range(0)));
  c->flags |= ozmFlagDIRTY;
  ozmWriteMeta(c, ozmModeCREATE);
  ozmiObject* file = s.MetaFile(c);
  ozmiNewFilter(c, s.meta, 6, "*", "*", -1, nullptr);
  for (auto _ : state) {
    if (ozmWriteObjectList(file, c, c->name, ozmListMETA) != 0) state.SkipWithError("write");
  }
  ozmiFreeFilters(c);
  ozmiFreeTree(c);
}
BENCHMARK(BM_WriteListInPlace)->Arg(100)->Arg(1000);

// Reading into a fresh cell each time (the tree made and released untimed).
template <bool kMeta>
void ReadBack(benchmark::State& state) {
  Storage& s = Store();
  const std::string name = Named('r', state.range(0));
  ozmiObject* source = s.Cell(name, static_cast<int>(state.range(0)));
  source->flags |= ozmFlagDIRTY;
  ozmWriteMeta(source, ozmModeCREATE);
  ozmiFreeTree(source);
  for (auto _ : state) {
    state.PauseTiming();
    ozmiObject* c = s.Cell(name, 0);
    ozmiObject* file = nullptr;
    if (!kMeta) {
      int st = 0;
      file = ozmOpenChild(c, "META", nullptr, nullptr, 0, ozmModeREAD, &st);
    }
    state.ResumeTiming();
    int st = 0;
    const int read = kMeta ? ozmReadMeta(c, 0) : ozmReadObjectList(s.lib, file, name.c_str(), &st);
    if (read != 0) state.SkipWithError("read");
    state.PauseTiming();
    ozmiFreeTree(c);
    state.ResumeTiming();
  }
}
void BM_ReadMeta(benchmark::State& state) { ReadBack<true>(state); }
void BM_ReadListOnly(benchmark::State& state) { ReadBack<false>(state); }
BENCHMARK(BM_ReadMeta)->Arg(100)->Arg(1000);
BENCHMARK(BM_ReadListOnly)->Arg(100)->Arg(1000);

}  // namespace
