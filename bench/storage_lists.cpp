// Object-list files against a linear baseline: writing a tree of 10k and
// 100k objects (100 directories of files) as an object list with the
// meta-data mask and reading it back into objects, against writing the same
// lines with fprintf and reading them back with fgets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_dir.h"
#include "storage/classes.h"
#include "storage/globals.h"
#include "storage/lock_hook.h"
#include "storage/masters.h"
#include "storage/object_lists.h"
#include "storage/object_open.h"
#include "storage/object_tree.h"
#include "storage/objects.h"

namespace {

std::string Engine(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A master with a directory class, a file class under it and a root that
// holds the tree and the list file.
struct Storage {
  MasterTable* master = nullptr;
  ClassTable* dirClass = nullptr;
  ClassTable* fileClass = nullptr;
  ozmiObject* root = nullptr;
  ozmiObject* list = nullptr;

  Storage() {
    int st = 0;
    master = ozmiNewMaster("ozmMasterHXLN", &st);
    SchemaTable* schema = ozmiNewSchema(master, "S", &st);
    ozmiNewDatabase(master, "System", &st)->schema = schema;
    ClassTable* database = ozmiNewClass(master, "ozmClassDATABASE", &st);
    ozmiAddToClassList(schema, database);
    dirClass = ozmiNewClass(master, "DIRECTORY", &st);
    dirClass->physType = ozmPhysTypeDIR;
    fileClass = ozmiNewClass(master, "FILE", &st);
    fileClass->physType = ozmPhysTypeFILE;
    ClassTable* rootClass = ozmiNewClass(master, "ROOT", &st);
    for (ClassTable* c : {dirClass, fileClass, rootClass}) ozmiAddToClassList(schema, c);
    ozmiAddClassList(&fileClass->parents, dirClass, &st);
    ozmiAddClassList(&fileClass->parents, rootClass, &st);
    ozmiAddClassList(&dirClass->parents, rootClass, &st);
    ozmiBindSystemClasses(master);
    ozmiResetLockHooks();  // the list file's lock is not what is measured
    root = ozmiNewObj(nullptr, rootClass, "root", nullptr, 0, nullptr, -1, &st);
    root->database = ozmiGlobals.systemDb;
    root->state = ozmStateOPEN;
    root->openMode = ozmModeREAD_WRITE;
    ozmiForceScope force;
    const std::string path = Engine(bench::TempDir("ozmlist") + "/meta.lst");
    list = ozmiNewObj(root, fileClass, "meta", "lst", 0, path.c_str(), -1, &st);
    ozmiLinkObj(list);
  }
  ~Storage() {
    ozmiFreeTree(root);
    ozmiFreeMaster(master);
    ozmiResetGlobals();
  }
  // A directory "top" of 100 directories (made on disk: directories are
  // looked for when read back) holding n files in all.
  ozmiObject* Tree(int n) {
    int st = 0;
    const std::string base = bench::TempDir("ozmlist") + "/t";
    for (int d = 0; d < 100; ++d) std::filesystem::create_directories(base + "/d" + std::to_string(d));
    const std::string t = Engine(base);
    ozmiObject* top = ozmiNewObj(root, dirClass, "top", nullptr, 0, t.c_str(), -1, &st);
    ozmiLinkObj(top);
    for (int d = 0; d < 100; ++d) {
      const std::string dn = "d" + std::to_string(d);
      ozmiObject* dir = ozmiNewObj(top, dirClass, dn.c_str(), nullptr, 0, (t + "\\" + dn).c_str(), -1, &st);
      dir->timeStamp = 1000;
      ozmiLinkObj(dir);
      for (int f = 0; f < n / 100; ++f) {
        const std::string fn = "f" + std::to_string(f);
        ozmiObject* file = ozmiNewObj(dir, fileClass, fn.c_str(), "sch", 0,
                                      (t + "\\" + dn + "\\" + fn + ".sch").c_str(), -1, &st);
        file->timeStamp = 1000;
        ozmiLinkObj(file);
      }
    }
    return top;
  }
};

void BM_ObjectListWriteRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Storage storage;
  ozmiObject* top = storage.Tree(n);
  for (auto _ : state) {
    ozmWriteObjectList(storage.list, top, "meta", ozmListMETA);
    ozmiReopenObj(storage.list, 0, ozmModeREAD);
    int st = 0;
    ozmiForceScope force;
    ozmiObject* into = ozmiNewObj(storage.root, storage.dirClass, "into", nullptr, 0,
                                  Engine(bench::TempDir("ozmlist")).c_str(), -1, &st);
    ozmiLinkObj(into);
    ozmReadObjectList(into, storage.list, "meta", &st);
    if (ozmCountObjs(into) != n + 102) {
      state.SkipWithError("not every object read back");
      ozmiFreeTree(into);
      break;
    }
    ozmiFreeTree(into);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ObjectListWriteRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same lines, written and read back without any parsing.
void BM_LinesWriteRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = bench::TempDir("ozmlist") + "/lines.txt";
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "w");
    for (int i = 0; i < n + 101; ++i) {
      std::fprintf(out, "      (object object%d\n         (objectClass \"FILE\")\n", i + 1);
      std::fprintf(out, "         (objectName \"f%d\")\n         (objectModifier \"sch\")\n", i);
      std::fprintf(out, "         (objectPath \"\\t\\d%d\\f%d.sch\")\n", i % 100, i);
      std::fprintf(out, "         (created \"1000\" \"Jan 1 1970 0:16:40\")\n      )\n");
    }
    std::fclose(out);
    FILE* in = std::fopen(path.c_str(), "r");
    char line[256];
    long count = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) ++count;
    std::fclose(in);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LinesWriteRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
