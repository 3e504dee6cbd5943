// Fuzzes the stroke font reader with arbitrary font text, and lays texts out
// with every font that reads: a text from the input, and one of every
// character code, so that every glyph of the font is drawn, measured and
// boxed. The font's invariants must hold and layout must stay inside the
// font's tables whatever sizes, angles and bytes it is given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "geometry/stroke_font.h"
#include "geometry/stroke_layout.h"
#include "runtime/kzerr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckFont(const StrokeFont* f) {
  Check(f->count >= 0);
  int64_t points = 0;
  for (int g = 0; g < f->count; ++g) {
    const StrokeGlyph& glyph = f->glyphs[g];
    Check(glyph.first == points);
    points += glyph.count;
    if (f->proportional) Check(glyph.width >= f->minWidth && glyph.width <= f->maxWidth);
    for (int k = 0; k < glyph.count; ++k) {
      uint16_t w = f->points[glyph.first + k];
      Check(qvBoxContains(qvStrokePointX(w), qvStrokePointY(w), &f->box));
    }
  }
}

void Ignore(void*, int32_t, int32_t, int32_t, int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  StrokeFont* font = nullptr;
  kzErrCatch frame(kzErrClassFailed);
  if (!frame.Run([&] { font = qvStrokeFontParse("fuzz.stk", text, size); })) {
    frame.Swallow();
    return 0;
  }
  CheckFont(font);

  // Settings and a text taken from the input's last bytes.
  std::string sample(text + (size > 24 ? size - 24 : 0), text + size);
  sample.resize(std::string(sample.c_str()).size());
  int knob = size > 0 ? data[size - 1] : 0;
  StrokeCache* cache = qvStrokeCacheNew(Ignore, nullptr);
  qvStrokeSetFont(cache, font);
  qvStrokeSetSize(cache, (knob & 7) * 9 - 9, (knob >> 3 & 7) * 13 - 13);
  qvStrokeSetRotation(cache, knob * 37 - 4000);
  qvStrokeSetScaling(cache, (knob & 3) - 1.5, knob, 0.25 * (knob >> 2 & 3), -knob);
  qvStrokeSetScalingOn(cache, knob & 1);
  for (int code : {0, 3, 5, 9, 0x5f, knob}) {
    int32_t x = 1 << 30, y = -(1 << 30);
    qvStrokeText(cache, sample.c_str(), &x, &y, code);
    qvStrokeCodes(code & 15, cache, sample.c_str(), &x, &y, code);
    qvStrokeGlyph(cache, knob, x, y, code & 15);
  }
  qvStrokeSetNaturalSize(cache);
  int32_t x = 0, y = 0;
  qvStrokeText(cache, sample.c_str(), &x, &y, 0x50);
  int w = 0, h = 0, best = 0;
  qvStrokeExtent(font, sample.c_str(), &w, &h);
  qvBox box;
  qvStrokeBox(font, knob, knob % 12, knob, knob * 3, sample.c_str(), x, y, &box);
  qvStrokeFitHeight(cache, sample.c_str(), 0, 0, 1 << 20, knob * 11, &best);

  // The whole font: every code in one text, and every glyph alone.
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  if (font->count > 256) {  // and the double-byte Shift-JIS characters past them
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (lead > 0x9F && lead < 0xE0) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        every += static_cast<char>(lead);
        every += static_cast<char>(trail);
      }
    }
  }
  x = y = 0;
  qvStrokeText(cache, every.c_str(), &x, &y, knob & 0x5f);
  qvStrokeCodes(knob & 15, cache, every.c_str(), &x, &y, 0);
  qvStrokeExtent(font, every.c_str(), &w, &h);
  Check(w >= 0 && h >= 0);
  qvStrokeBox(font, knob, knob % 12, knob, knob * 3, every.c_str(), 0, 0, &box);
  qvStrokeFitHeight(cache, every.c_str(), 0, 0, 1 << 20, 1 << 16, &best);
  for (int g = -1; g <= font->count && g < 300; ++g) qvStrokeGlyph(cache, g, 0, 0, knob & 15);
  qvStrokeCacheFree(cache);
  qvStrokeFontFree(font);
  return 0;
}
