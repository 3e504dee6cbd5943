// Converting 100,000 graphics between in-memory objects and database records,
// both ways, against the peer: a loop copying the same fields between plain
// structs (and, for the way in, allocating and freeing a plain struct each).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dbload/data_converters.h"
#include "model/core/cell.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/core/text.h"
#include "settings/resolutions.h"

namespace {

namespace From = Qrl::Pellan::DataModel::DataConverters::FromPellan;
namespace To = Qrl::Pellan::DataModel::DataConverters::FromQrl;

// Must stay even: the way-in benchmark walks boxes and texts with one index and relies on there
// being 50,000 of each.
constexpr int kCount = 100000;

// Lets unique_ptr release objects that come from the q_alloc functions, which are given back
// through q_free_generic and not delete.
struct FreeObject {
  void operator()(object* o) const { q_free_generic(o); }
};

// Boxes and texts, half each, as a sheet's graphics mostly are.
std::vector<std::unique_ptr<object, FreeObject>> MakeObjects() {
  std::vector<std::unique_ptr<object, FreeObject>> objects;
  objects.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    // Object 50,003 lands at 3 again, so coordinates run from -49999 (a text's y) to 50058 (a
    // box's second corner).
    const int at = i % 50000;  // within the database's reach
    if (i % 2 == 0) {
      simple_object* box = q_alloc_box();
      // The inner call runs first and its point is passed on to the outer one: object 2 gets the
      // corners (2, 3) and (52, 62).
      box->SetPoints(q_add_point(at, at + 1, q_add_point(at + 50, at + 60, nullptr)));
      // Boxes have even i and texts odd, so boxes cycle through the even styles 0 to 30 and texts
      // through the odd ones 1 to 31.
      box->SetFillStyle(i % 32);
      objects.emplace_back(box);
    } else {
      text* t = q_alloc_text();
      t->SetValue("NOTE");
      t->SetPosition(at, -at);
      t->SetFillStyle(i % 32);
      objects.emplace_back(t);
    }
  }
  return objects;
}

void BM_ConvertToDb100k(benchmark::State& state) {
  const auto objects = MakeObjects();
  for (auto _ : state) {
    for (const auto& o : objects) {
      // MakeObjects yields only boxes and texts, so anything that is not a box can be cast to
      // text.
      if (o->GetType() == OBJ_BOX) {
        Pellan::RectDataQrl r = To::CreateBoxData(static_cast<const simple_object*>(o.get()));
        benchmark::DoNotOptimize(r);
      } else {
        Pellan::TextDataQrl t = To::CreateTextData(static_cast<const text*>(o.get()));
        benchmark::DoNotOptimize(t);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ConvertToDb100k)->Unit(benchmark::kMillisecond);

void BM_ConvertFromDb100k(benchmark::State& state) {
  // Makes the resolution used for writing the one used for reading, so the records built below are
  // read at the scale they were written. The pop at the end must match this push.
  Qrl::Metrics::Resolutions::PushDbRead(Qrl::Metrics::Resolutions::GetDbWrite());
  const auto objects = MakeObjects();
  std::vector<Pellan::RectDataQrl> rects;
  std::vector<Pellan::TextDataQrl> texts;
  // The records are made before the loop, so only the conversion back is timed.
  for (const auto& o : objects) {
    if (o->GetType() == OBJ_BOX)
      rects.push_back(To::CreateBoxData(static_cast<const simple_object*>(o.get())));
    else
      texts.push_back(To::CreateTextData(static_cast<const text*>(o.get())));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < rects.size(); ++i) {
      // Each object is freed as soon as it is made, so the time includes allocation and release,
      // and memory does not grow with the iterations.
      q_free_generic(From::CreateBox(rects[i]));
      q_free_generic(From::CreateText(texts[i]));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  Qrl::Metrics::Resolutions::PopDbRead();
}
BENCHMARK(BM_ConvertFromDb100k)->Unit(benchmark::kMillisecond);

// The peer: the same fields copied between plain structs, with a string for
// the text and an allocation per object on the way in.
struct PlainBox {
  int32_t flags, color, thickness, x1, y1, x2, y2;
};
struct PlainText {
  int32_t flags, color, x, y, size, style;
  std::string value;
};
// Serves both kinds: a box fills all seven numbers and leaves the text empty, a text uses six and
// sets g to 0.
struct PlainRecord {
  int32_t a, b, c, d, e, f, g;
  std::string text;
};

void BM_PlainCopy100k(benchmark::State& state) {
  std::vector<PlainBox> boxes(kCount / 2, PlainBox{3, -1, 1, 1, 2, 3, 4});
  std::vector<PlainText> texts(kCount / 2, PlainText{3, -1, 1, 2, 3, 4, "NOTE"});
  for (auto _ : state) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      const PlainBox& b = boxes[i];
      // With the values above, flags 3 & 31 stays 3, x1 = 1 becomes 25400 and y2 = 4 becomes
      // 101600.
      PlainRecord r{b.flags & 31, b.color, b.thickness, b.x1 * 25400, b.y1 * 25400, b.x2 * 25400, b.y2 * 25400, {}};
      benchmark::DoNotOptimize(r);
      const PlainText& t = texts[i];
      PlainRecord s{t.flags & 31, t.color, t.x * 25400, t.y * 25400, t.size * 25400, t.style & 7, 0, t.value};
      benchmark::DoNotOptimize(s);
      // Only texts make the trip back. The division undoes the scaling exactly: size 3 went out as
      // 76200 and returns as 3.
      auto back = std::make_unique<PlainText>(PlainText{s.a, s.b, s.c / 25400, s.d / 25400, s.e / 25400, s.f, s.text});
      benchmark::DoNotOptimize(back.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainCopy100k)->Unit(benchmark::kMillisecond);

}  // namespace
