// Finding a library of a project by name pattern: ozmProjNextLibDir over a
// view of 200 search paths with 16 aliases each, with patterns that match
// nothing (the whole view is walked: the name, the path and every alias of
// each entry), against the same walk written with the C library's fnmatch
// over the same texts. Counter: entries per second.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/kzstr.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/record_lists.h"
#include "storage/masters/classes.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_tree.h"
#include "storage/objects/objects.h"
#include "storage/views/views.h"
#include "storage/views/views_internal.h"

namespace {

constexpr int kEntries = 200;
const char* const kPatterns[] = {"zz*", "*missing*", "lib?x", "*\\nowhere"};

// A project whose current view holds the entries, with directory objects as
// the add makes them (names, paths and aliases set directly: no disk).
struct Project {
  ozmiObject* obj = nullptr;
  std::vector<std::string> texts;  // every name, path and alias, for the peer
};

const Project& Make() {
  static Project p;
  if (p.obj != nullptr) return p;
  int st = 0;
  MasterTable* m = ozmiNewMaster("bench", &st);
  SchemaTable* system = ozmiNewSchema(m, "SystemSchema", &st);
  DatabaseTable* db = ozmiNewDatabase(m, "System", &st);
  db->schema = system;
  auto cls = [&](const char* name) {
    ClassTable* c = ozmiNewClass(m, name, &st);
    ozmiAddToClassList(system, c);
    return c;
  };
  cls("ozmClassMASTERDB");
  cls("ozmClassDATABASE");
  cls("ozmClassWILD");
  cls("ozmClassCLASS");
  ClassTable* project = cls("ozmClassPROJECT");
  ClassTable* library = cls("ozmClassLIBRARY");
  ClassTable* sheet = cls("SHEET");
  ozmiBindSystemClasses(m);
  View* view = ozmiAddView(&project->views, "Lintara", &st);
  view->viewClass = library;
  ozmiAddClassList(&view->classes, sheet, &st);
  p.obj = ozmiNewObj(nullptr, project, "proj", nullptr, 0, "\\proj", -1, &st);
  p.obj->database = db;
  p.obj->curView = p.obj->views;
  View* v = p.obj->curView;
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "lib" + std::to_string(i);
    const std::string path = "\\libraries\\" + name;
    ozmiObject* dir = ozmiNewObj(p.obj, library, name.c_str(), nullptr, 0, path.c_str(), -1, &st);
    ozmiLinkObj(dir);
    SrchPath* e = ozmiNewSrchPath(v, dir, name.c_str(), 0, 0, 0, path.c_str(), nullptr);
    ozmiLinkSrchPath(v, e, nullptr);
    p.texts.push_back(name);
    p.texts.push_back(path);
    for (int a = 0; a < ozmALIAS_COUNT; ++a) {
      const std::string alias = name + "_alias" + std::to_string(a);
      ozmi::SetText(&e->aliases[a], alias.c_str());
      p.texts.push_back(alias);
    }
  }
  return p;
}

void BM_ProjNextLibDirMiss(benchmark::State& state) {
  const Project& p = Make();
  size_t i = 0;
  for (auto _ : state) {
    int st = 0;
    ozmiObject* dir = ozmProjNextLibDir(p.obj, nullptr, kPatterns[i++ % 4], &st);
    if (dir != nullptr || st != ozmStFAILURE) {
      state.SkipWithError("a pattern matched");
      break;
    }
    benchmark::DoNotOptimize(dir);
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntries,
                                                   benchmark::Counter::kIsRate);
}

void BM_FnmatchMiss(benchmark::State& state) {
  const Project& p = Make();
  size_t i = 0;
  for (auto _ : state) {
    const char* pattern = kPatterns[i++ % 4];
    int hits = 0;
    for (const std::string& text : p.texts)
      hits += fnmatch(pattern, text.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["entries/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEntries,
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ProjNextLibDirMiss)->Name("ProjNextLibDir/miss/ours");
BENCHMARK(BM_FnmatchMiss)->Name("ProjNextLibDir/miss/fnmatch");
