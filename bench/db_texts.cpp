// Placing the label texts of a loaded sheet's nets on their segments: one
// label per net of a block holding n nets (and as many components), each
// found by the object id in its segment reference. Ours goes through the
// block's id index; the peer walks the object list for each text, the way a
// loader without an index finds the net.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dbload/data_converters.h"
#include "dbload/load_diagnostics.h"
#include "dbload/load_texts.h"
#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/segment.h"

namespace {

namespace DM = Qrl::Pellan::DataModel;

// A sheet of n components and n nets (ids 1..n for the nets), each net with
// two segments.
struct Sheet {
  explicit Sheet(int n) : b(KIND_SCHEMATIC) {
    q_set_block(&b);
    for (int i = 1; i <= n; ++i) {
      component* c = q_alloc_comp();
      c->SetId(n + i);
      b.InsertLast(c);
      net* w = q_alloc_net();
      w->SetId(i);
      joint* a = q_new_joint(w, 0, i);
      joint* m = q_new_joint(w, 10, i);
      joint* z = q_new_joint(w, 20, i);
      q_new_segment(w, a, m, 0u);
      q_new_segment(w, m, z, 0u);
      b.InsertLast(w);
    }
    q_set_block(nullptr);
  }
  block b;
};

int32_t Reference(int netId) { return DM::DataConverters::PackSegmentReference(1, netId); }

void BM_PlaceNetLabels(benchmark::State& state) {
  const int n = int(state.range(0));
  std::unique_ptr<Sheet> sheet;
  for (auto _ : state) {
    state.PauseTiming();
    sheet.reset();
    sheet = std::make_unique<Sheet>(n);
    state.ResumeTiming();
    Qrl::Pellan::ErrorCounter errors(true);
    DM::PlacementTable table;
    DM::NetTextSink sink(&sheet->b, table);
    for (int i = 1; i <= n; ++i) sink.AttachAt(q_alloc_label(), Reference(i), errors);
    DM::AttachCollectedTexts(&sheet->b, table);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The peer: the same placement, each net found by walking the list.
void BM_PlaceNetLabelsByListWalk(benchmark::State& state) {
  const int n = int(state.range(0));
  std::unique_ptr<Sheet> sheet;
  for (auto _ : state) {
    state.PauseTiming();
    sheet.reset();
    sheet = std::make_unique<Sheet>(n);
    state.ResumeTiming();
    std::vector<text*> placed;
    for (int i = 1; i <= n; ++i) {
      const int32_t reference = Reference(i);
      net* found = nullptr;
      for (object* o : sheet->b.GetObjects()) {
        if (o->GetType() == OBJ_NET && o->GetId().Value() == reference >> 16) {
          found = static_cast<net*>(o);
          break;
        }
      }
      segment* s = found != nullptr ? found->GetSegments() : nullptr;
      for (int k = 0; s != nullptr && k < (reference & 0xFFFF); ++k) s = s->next;
      text* t = q_alloc_label();
      if (s != nullptr) {
        found->LinkText(t);
        t->SetSubObject(s);
      }
      sheet->b.InsertLast(t);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_PlaceNetLabels)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlaceNetLabelsByListWalk)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
