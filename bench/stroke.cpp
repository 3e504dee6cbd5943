// Stroke text layout of a 10,000-character text with our proportional font,
// turned by 30 degrees, against the plain way: every point scaled and turned
// in double precision as it is drawn (sine and cosine hoisted out of the loop).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "geometry/stroke_font.h"
#include "geometry/stroke_layout.h"

namespace {

constexpr int kChars = 10000;
constexpr int kRotation = 30;
constexpr int kHeight = 120;

std::string FontPath() {
  std::string here = __FILE__;
  // The font is found relative to this source's path as compiled; if that path is relative, the
  // run must start from the directory it is relative to.
  return here.substr(0, here.rfind('/')) + "/../examples/sample/fonts/sf.stk";
}

std::string Text() {
  const std::string line = "The quick brown fox jumps over the lazy dog 0123456789, ";
  std::string s;
  while (s.size() < kChars) s += line;
  // The line has 56 characters, so 179 copies make 10024 and the tail is cut to leave exactly
  // kChars.
  s.resize(kChars);
  return s;
}

struct Sink {
  int64_t segments = 0;
  int64_t sum = 0;
};

// Both runs deliver their segments here, one as a callback and one by direct call, so their counts
// can be compared.
void Collect(void* user, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto* s = static_cast<Sink*>(user);
  ++s->segments;
  s->sum += x1 + y1 + x2 + y2;
}

void BM_StrokeText(benchmark::State& state) {
  StrokeFont* font = qvStrokeFontLoad(FontPath().c_str());
  std::string text = Text();
  Sink sink;
  StrokeCache* cache = qvStrokeCacheNew(Collect, &sink);
  qvStrokeSetFont(cache, font);
  qvStrokeSetSize(cache, kHeight, kHeight);
  qvStrokeSetRotation(cache, kRotation);
  for (auto _ : state) {
    // Cleared in place: the cache holds this sink's address. The counter after the loop therefore
    // shows the last pass alone.
    sink = {};
    int32_t x = 0, y = 0;
    qvStrokeText(cache, text.c_str(), &x, &y, 0);
    benchmark::DoNotOptimize(sink.sum);
  }
  state.counters["segments"] = static_cast<double>(sink.segments);
  state.SetItemsProcessed(state.iterations() * kChars);
  qvStrokeCacheFree(cache);
  qvStrokeFontFree(font);
}
BENCHMARK(BM_StrokeText);

void BM_PlainStrokeText(benchmark::State& state) {
  StrokeFont* font = qvStrokeFontLoad(FontPath().c_str());
  std::string text = Text();
  Sink sink;
  const double rad = kRotation * M_PI / 180, cs = std::cos(rad), sn = std::sin(rad);
  // Both box edges count, hence the + 1: a box from -7 to 22 is 30 units high and gives a scale of
  // 4.
  const double s = static_cast<double>(kHeight) / (font->box.y2 - font->box.y1 + 1);
  for (auto _ : state) {
    sink = {};
    double px = 0, py = 0;
    for (unsigned char c : text) {
      // A character beyond the font's table is skipped without advancing the pen.
      if (c >= font->count) continue;
      const StrokeGlyph& g = font->glyphs[c];
      int32_t lx = 0, ly = 0;
      for (int k = 0; k < g.count; ++k) {
        uint16_t w = font->points[g.first + k];
        // Taking off box.y1 puts the bottom of the font box on the baseline before the turn.
        double gx = qvStrokePointX(w) * s, gy = (qvStrokePointY(w) - font->box.y1) * s;
        // Adding 0.5 before floor rounds to the nearest integer on both sides of zero; a bare cast
        // would cut towards zero.
        int32_t X = static_cast<int32_t>(std::floor(px + gx * cs - gy * sn + 0.5));
        int32_t Y = static_cast<int32_t>(std::floor(py + gx * sn + gy * cs + 0.5));
        // A point that does not draw only moves the start of the next segment.
        if (qvStrokePointDraws(w)) Collect(&sink, lx, ly, X, Y);
        lx = X;
        ly = Y;
      }
      // The pen moves along the turned baseline: width 10 at scale 4 adds about 34.64 to px and 20
      // to py. It stays in double, so rounding does not build up over the text.
      px += g.width * s * cs;
      py += g.width * s * sn;
    }
    benchmark::DoNotOptimize(sink.sum);
  }
  state.counters["segments"] = static_cast<double>(sink.segments);
  state.SetItemsProcessed(state.iterations() * kChars);
  qvStrokeFontFree(font);
}
BENCHMARK(BM_PlainStrokeText);

}  // namespace
