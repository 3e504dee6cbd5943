// Applying occurrence attributes: 1k and 10k component items (REFDES values
// for existing texts, PART values for new ones) on a sheet of 10k objects
// (5k nets, 5k instances). Applying walks the object list once per item, so
// it grows with items x objects by design; each run undoes the records and
// applies them again from nothing. The peer does the same matching with a
// hash of the instances' references: the linear bound of the same work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "bench/sheet_files.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/texts/attribute.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "sheetfiles/occurrence/oat_records.h"

namespace {

constexpr int kNets = 5000;
constexpr int kInstances = 5000;

// Items for the first instances: a REFDES (the instance has one) and, from
// the second thousand on, a PART (new texts).
std::string OatFile(int items) {
  std::string out = "V 3\n";
  char buf[96];
  for (int i = 0; i < items; ++i) {
    const int id = kNets + 1 + (i % kInstances);
    std::snprintf(buf, sizeof buf, "C $1I%d\nA %s=V%d\n", id, i < kInstances ? "REFDES" : "PART", i);
    out += buf;
  }
  return out;
}

block* SheetWithSet(int items) {
  sheet_bench::Root();
  static sheet_bench::Symbols symbols;
  Qrl::Core::q_set_data_source(&symbols);
  Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 1);
  block* b = q_alloc_block(KIND_SCHEMATIC);
  b->SetNameOwned(kzStringDup("bench"));
  q_copy_block(b);
  std::string sheet = sheet_bench::NetsFile(kNets, kInstances);
  FILE* f = fmemopen(sheet.data(), sheet.size(), "rb");
  qjBlockReadStream(b, f);
  std::fclose(f);
  std::string oat = OatFile(items);
  FILE* o = fmemopen(oat.data(), oat.size(), "rb");
  qjHatSetOatStream(b, o);
  if (qjHatNoLevelBlockLoadHats("bench.oat", b, "bench") == nullptr) std::abort();
  qjHatSetOatStream(b, nullptr);
  std::fclose(o);
  return b;
}

void BM_Apply(benchmark::State& state) {
  block* b = SheetWithSet(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    qjHatUnApplyTheHats(b);
    benchmark::DoNotOptimize(qjHatApplyTheHats(b, 0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  qjHatFreeWhichHatsNamed(nullptr);
  q_free_block(b);
}
BENCHMARK(BM_Apply)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The peer: the same items found through a hash of references, values set.
void BM_HashedPeer(benchmark::State& state) {
  block* b = SheetWithSet(static_cast<int>(state.range(0)));
  const int items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::unordered_map<std::string, component*> byReference;
    for (object* o : b->GetObjects()) {
      if (o->GetType() == OBJ_COMPONENT) byReference.emplace(q_object_reference(o, b), static_cast<component*>(o));
    }
    int found = 0;
    char reference[32];
    for (int i = 0; i < items; ++i) {
      std::snprintf(reference, sizeof reference, "$1I%d", kNets + 1 + (i % kInstances));
      auto it = byReference.find(reference);
      if (it == byReference.end()) continue;
      text* t = q_get_inst_attribute("REFDES", it->second, nullptr);
      if (t != nullptr) t->SetAttValue(text::attOccurrence, "V");
      ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  qjHatFreeWhichHatsNamed(nullptr);
  q_free_block(b);
}
BENCHMARK(BM_HashedPeer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
