// Stroke text layout.
// Rotation and scaling are folded into four integer tables over the font's
// point grid, so a point costs two look-ups and additions per coordinate. The
// tables are indexed directly by the 7-bit x, the 8-bit y and the 8-bit glyph
// width of the font records, so no index can leave them. Every conversion of
// a double to an int is clamped (NaN gives 0), and sums of table values are
// formed in 64 bits before clamping.
#include "geometry/stroke_layout.h"

#include <cmath>
#include <cstring>

#include "geometry/qvmath.h"
#include "geometry/stroke_internal.h"
#include "runtime/kzmem.h"

struct StrokeTables {
  int32_t xFromX[128];
  int32_t yFromX[128];
  int32_t xFromY[256];
  int32_t yFromY[256];
  double advance[256][2];  // proportional fonts: s * cos * w, s * sin * w
};

namespace {

constexpr double kInt64Limit = 4.0e18;

int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// floor(v) as a 64-bit value, bounded well inside the 64-bit range.
int64_t Floor64(double v) {
  if (std::isnan(v)) return 0;
  v = std::floor(v);
  if (v > kInt64Limit) return static_cast<int64_t>(kInt64Limit);
  if (v < -kInt64Limit) return -static_cast<int64_t>(kInt64Limit);
  return static_cast<int64_t>(v);
}
int64_t Trunc64(double v) { return Floor64(v < 0 ? std::ceil(v) : v); }

int32_t Floor32(double v) { return Clamp32(Floor64(v)); }
int32_t Round32(double v) { return Floor32(v + 0.5); }

StrokeFont* FontOrDefault(StrokeFont* font) {
  return font != nullptr ? font : qvStrokeFontGet(0);
}

// The font of the record with its tables up to date.
StrokeFont* Prepare(StrokeCache* cache) {
  StrokeFont* font = FontOrDefault(cache->font);
  if (cache->changed || cache->built != font) qvStrokeRebuild(cache);
  return font;
}

bool HasGlyph(const StrokeFont* font, int code) { return code > 0 && code < font->count; }

// Walks the glyph codes of a text: its bytes, or the Shift-JIS codes for fonts
// of more than 256 glyphs.
template <typename Fn>
void ForEachCode(const char* text, bool codes, Fn&& fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  if (codes) {
    while (int code = stroke::NextCode(p)) fn(code);
  } else {
    for (; *p != 0; ++p) fn(static_cast<int>(*p));
  }
}

bool UsesCodes(const StrokeFont* font) { return font->count > 256; }

// Glyphs the font has and the sum of their widths.
void Measure(const StrokeFont* font, const char* text, bool codes, int64_t* glyphs,
             int64_t* widths) {
  int64_t n = 0, w = 0;
  ForEachCode(text, codes, [&](int code) {
    if (!HasGlyph(font, code)) return;
    ++n;
    w += font->glyphs[code].width;
  });
  *glyphs = n;
  *widths = w;
}

int FontHeight(const StrokeFont* font) {
  return static_cast<int>(static_cast<int64_t>(font->box.y2) - font->box.y1 + 1);
}
int FontWidth(const StrokeFont* font) {
  return static_cast<int>(static_cast<int64_t>(font->box.x2) - font->box.x1 + 1);
}

double LengthOf(const StrokeFont* font, const char* text, bool codes, int pitch, int height) {
  int64_t glyphs = 0, widths = 0;
  Measure(font, text, codes, &glyphs, &widths);
  if (!font->proportional) return static_cast<double>(glyphs) * pitch;
  return static_cast<double>(widths) * height / FontHeight(font);
}

// Emits glyph g with its origin at (ox, oy). The first stroke of a glyph that
// starts with "d" comes from the glyph's origin.
void qvStrokeGlyphAt(const StrokeCache* cache, const StrokeFont* font, int g, int64_t ox,
                     int64_t oy) {
  const StrokeTables& t = *cache->tables;
  const StrokeGlyph& glyph = font->glyphs[g];
  const uint16_t* point = font->points + glyph.first;
  int32_t px = Clamp32(ox), py = Clamp32(oy);
  for (int k = 0; k < glyph.count; ++k) {
    uint16_t word = point[k];
    int x = qvStrokePointX(word), y = qvStrokePointY(word);
    int32_t X = Clamp32(static_cast<int64_t>(t.xFromX[x]) + t.xFromY[y] + ox);
    int32_t Y = Clamp32(static_cast<int64_t>(t.yFromX[x]) + t.yFromY[y] + oy);
    if (qvStrokePointDraws(word)) cache->callback(cache->user, px, py, X, Y);
    px = X;
    py = Y;
  }
}

double ScaleX(const StrokeCache* c, double x) { return c->scaling ? x * c->xScale + c->xOffset : x; }
double ScaleY(const StrokeCache* c, double y) { return c->scaling ? y * c->yScale + c->yOffset : y; }

void EmitLine(const StrokeCache* c, double x1, double y1, double x2, double y2) {
  c->callback(c->user, Round32(ScaleX(c, x1)), Round32(ScaleY(c, y1)), Round32(ScaleX(c, x2)),
              Round32(ScaleY(c, y2)));
}

// The text from (*x, *y): offset, lines, then the glyphs with their advances.
void Layout(StrokeCache* cache, StrokeFont* font, const char* text, bool codes, int32_t* x,
            int32_t* y, int justification, int lineFlags, bool truncateEnd) {
  const int lines = lineFlags & (QV_STROKE_OVERLINE | QV_STROKE_UNDERLINE);
  double length = 0;
  if (justification != 3 || lines != 0)
    length = LengthOf(font, text, codes, cache->pitch, cache->cellHeight);
  int64_t ox = 0, oy = 0;
  if (justification != 3)
    qvStrokeOriginOffset(justification, length, cache->cellHeight, cache->rotation, &ox, &oy);
  double px = static_cast<double>(*x) - static_cast<double>(ox);
  double py = static_cast<double>(*y) - static_cast<double>(oy);

  const double cs = kzCosDeg(cache->rotation), sn = kzSinDeg(cache->rotation);
  const double h = cache->cellHeight;
  if (lines & QV_STROKE_OVERLINE) {
    double sx = px - h * sn, sy = py + h * cs;
    EmitLine(cache, sx, sy, sx + length * cs, sy + length * sn);
  }
  if (lines & QV_STROKE_UNDERLINE) EmitLine(cache, px, py, px + length * cs, py + length * sn);

  const StrokeTables& t = *cache->tables;
  ForEachCode(text, codes, [&](int code) {
    if (!HasGlyph(font, code)) return;
    if (cache->drawable)
      qvStrokeGlyphAt(cache, font, code, Floor64(ScaleX(cache, px) + 0.5),
                      Floor64(ScaleY(cache, py) + 0.5));
    if (font->proportional) {
      const double* a = t.advance[font->glyphs[code].width];
      px += a[0];
      py += a[1];
    } else {
      px += cache->fixedAdvance[0];
      py += cache->fixedAdvance[1];
    }
  });
  *x = truncateEnd ? Clamp32(Trunc64(px)) : Floor32(px);
  *y = truncateEnd ? Clamp32(Trunc64(py)) : Floor32(py);
}

bool Differs(double a, double b) { return !(a == b); }

}  // namespace

// ---- Layout records ----

StrokeCache* qvStrokeCacheNew(qvStrokeSegmentFn callback, void* user) {
  auto* cache = static_cast<StrokeCache*>(kzMemFlAlloc(sizeof(StrokeCache), "Stroke Cache"));
  *cache = StrokeCache{};
  cache->callback = callback;
  cache->user = user;
  cache->cellWidth = 10;
  cache->cellHeight = 10;
  cache->changed = 1;
  cache->tables = static_cast<StrokeTables*>(kzMemCalloc(1, sizeof(StrokeTables), "Stroke Tables"));
  return cache;
}

void qvStrokeCacheFree(StrokeCache* cache) {
  if (cache == nullptr) return;
  kzMemFree(cache->tables);
  kzMemFlFree(cache, sizeof(StrokeCache));
}

void qvStrokeSetFont(StrokeCache* cache, StrokeFont* font) {
  if (cache->font == font) return;
  cache->font = font;
  cache->changed = 1;
}

void qvStrokeSetSize(StrokeCache* cache, int width, int height) {
  if (cache->cellWidth == width && cache->pitch == width && cache->cellHeight == height) return;
  cache->cellWidth = cache->pitch = width;
  cache->cellHeight = height;
  cache->changed = 1;
}

void qvStrokeSetRotation(StrokeCache* cache, int degrees) {
  if (cache->rotation == degrees) return;
  cache->rotation = degrees;
  cache->changed = 1;
}

void qvStrokeSetScaling(StrokeCache* cache, double xScale, double xOffset, double yScale,
                        double yOffset) {
  if (!Differs(cache->xScale, xScale) && !Differs(cache->xOffset, xOffset) &&
      !Differs(cache->yScale, yScale) && !Differs(cache->yOffset, yOffset))
    return;
  cache->xScale = xScale;
  cache->xOffset = xOffset;
  cache->yScale = yScale;
  cache->yOffset = yOffset;
  cache->changed = 1;
}

void qvStrokeSetScalingOn(StrokeCache* cache, int on) {
  if (cache->scaling == on) return;
  cache->scaling = on;
  cache->changed = 1;
}

void qvStrokeSetNaturalSize(StrokeCache* cache) {
  const StrokeFont* font = FontOrDefault(cache->font);
  qvStrokeSetScalingOn(cache, 0);
  qvStrokeSetSize(cache, FontWidth(font), FontHeight(font));
}

void qvStrokeRebuild(StrokeCache* cache) {
  StrokeFont* font = FontOrDefault(cache->font);
  cache->changed = 0;
  cache->built = font;
  cache->drawable = 0;
  StrokeTables& t = *cache->tables;
  const qvBox& box = font->box;
  const double h = FontHeight(font), gw = FontWidth(font);
  const double cs = kzCosDeg(cache->rotation), sn = kzSinDeg(cache->rotation);
  cache->fixedAdvance[0] = cs * cache->pitch;
  cache->fixedAdvance[1] = sn * cache->pitch;

  double s = 0, L = 0, M = 0;
  if (font->proportional) {
    s = cache->cellHeight / h;
    L = 0;
    M = -static_cast<double>(box.y1);
    for (int w = font->minWidth; w <= font->maxWidth; ++w) {
      t.advance[w][0] = s * cs * w;
      t.advance[w][1] = s * sn * w;
    }
    if (cache->cellHeight == 0) return;
  } else {
    const double cw = cache->cellWidth, ch = cache->cellHeight;
    if (cw == 0 || ch == 0) return;
    // The glyph box is fitted to the cell and centred in the other direction:
    // with v = u * gw - t * h, the spare width is -v / u font units when the
    // height decides, the spare height v / t when the width does.
    const double v = ch * gw - cw * h;  // exact: both products are below 2^40
    if (v < 1) {  // height-limited
      s = ch / h;
      L = std::floor(-v / (2 * ch)) - box.x1;
      M = -static_cast<double>(box.y1);
    } else {      // width-limited
      s = cw / gw;
      L = -static_cast<double>(box.x1);
      M = std::floor(v / (2 * cw)) - box.y1;
    }
  }
  const double sx = s * (cache->scaling ? cache->xScale : 1.0);
  const double sy = s * (cache->scaling ? cache->yScale : 1.0);
  for (int x = box.x1; x <= box.x2; ++x) {
    t.xFromX[x] = Floor32((x + L) * cs * sx + 0.5);
    t.yFromX[x] = Floor32((x + L) * sn * sx + 0.5);
  }
  for (int y = box.y1; y <= box.y2; ++y) {
    t.yFromY[y] = Floor32((y + M) * cs * sy + 0.5);
    t.xFromY[y] = Floor32(0.5 - (y + M) * sn * sy);
  }
  cache->drawable = 1;
}

// ---- Text ----

void qvStrokeText(StrokeCache* cache, const char* text, int32_t* x, int32_t* y, int code) {
  StrokeFont* font = Prepare(cache);
  if (UsesCodes(font)) {
    qvStrokeCodes(code & QV_STROKE_JUSTIFY, cache, text, x, y, code & ~QV_STROKE_JUSTIFY);
    return;
  }
  Layout(cache, font, text, false, x, y, code & QV_STROKE_JUSTIFY, code & ~QV_STROKE_JUSTIFY,
         false);
}

void qvStrokeCodes(int justification, StrokeCache* cache, const char* text, int32_t* x,
                   int32_t* y, int lineFlags) {
  StrokeFont* font = Prepare(cache);
  Layout(cache, font, text, true, x, y, justification, lineFlags, true);
}

void qvStrokeGlyph(StrokeCache* cache, int glyph, int32_t x, int32_t y, int code) {
  StrokeFont* font = Prepare(cache);
  int64_t ox = 0, oy = 0;
  qvStrokeOriginOffset(code, cache->cellWidth, cache->cellHeight, cache->rotation, &ox, &oy);
  double gx = x, gy = y, dx = static_cast<double>(ox), dy = static_cast<double>(oy);
  if (cache->scaling) {
    gx = ScaleX(cache, gx);
    gy = ScaleY(cache, gy);
    dx *= cache->xScale;
    dy *= cache->yScale;
  }
  if (HasGlyph(font, glyph) && cache->drawable)
    qvStrokeGlyphAt(cache, font, glyph, Floor64(gx - dx + 0.5), Floor64(gy - dy + 0.5));
}

// ---- Measures ----

void qvStrokeExtent(StrokeFont* font, const char* text, int* width, int* height) {
  font = FontOrDefault(font);
  int64_t glyphs = 0, widths = 0;
  Measure(font, text, UsesCodes(font), &glyphs, &widths);
  int64_t w = font->proportional ? widths : glyphs * FontWidth(font);
  if (width != nullptr) *width = Clamp32(w);
  if (height != nullptr) *height = FontHeight(font);
}

double qvStrokeLength(StrokeFont* font, const char* text, int pitch, int height) {
  font = FontOrDefault(font);
  return LengthOf(font, text, UsesCodes(font), pitch, height);
}

void qvStrokeOriginOffset(int code, double length, double height, int rotation, int64_t* ox,
                          int64_t* oy) {
  const double cs = kzCosDeg(rotation), sn = kzSinDeg(rotation);
  const int64_t ls = Floor64(length * sn), lc = Floor64(length * cs);
  const int64_t hs = Floor64(height * sn), hc = Floor64(height * cs);
  int64_t x = 0, y = 0;
  switch (code) {
    case 1: x = -hs; y = hc; break;
    case 2: x = -(hs / 2); y = hc / 2; break;
    case 4: x = lc / 2 - hs; y = hc + ls / 2; break;
    case 5: x = lc / 2 - hs / 2; y = hc / 2 + ls / 2; break;
    case 6: x = lc / 2; y = ls / 2; break;
    case 7: x = lc - hs; y = ls + hc; break;
    case 8: x = lc - hs / 2; y = ls + hc / 2; break;
    case 9: x = lc; y = ls; break;
    default: break;  // 0, 3 and unknown codes: the baseline starts at the point
  }
  *ox = x;
  *oy = y;
}

void qvStrokeCorners(StrokeFont* font, int rotation, int code, int pitch, int height,
                     const char* text, int32_t x, int32_t y, int32_t* corners) {
  const double length = qvStrokeLength(font, text, pitch, height);
  int64_t ox = 0, oy = 0;
  qvStrokeOriginOffset(code, length, height, rotation, &ox, &oy);
  const double cs = kzCosDeg(rotation), sn = kzSinDeg(rotation);
  const int64_t hs = Trunc64(height * sn), hc = Trunc64(height * cs);
  const int64_t ls = Trunc64(length * sn), lc = Trunc64(length * cs);
  const int64_t bx = static_cast<int64_t>(x) - ox, by = static_cast<int64_t>(y) - oy;
  const int64_t all[8] = {bx, by, bx - hs, by + hc, bx + lc - hs, by + hc + ls, bx + lc, by + ls};
  for (int i = 0; i < 8; ++i) corners[i] = Clamp32(all[i]);
}

void qvStrokeBox(StrokeFont* font, int rotation, int code, int pitch, int height,
                 const char* text, int32_t x, int32_t y, qvBox* box) {
  int32_t c[8];
  qvStrokeCorners(font, rotation, code, pitch, height, text, x, y, c);
  int32_t x1 = c[0], x2 = c[0], y1 = c[1], y2 = c[1];
  for (int i = 2; i < 8; i += 2) {
    x1 = c[i] < x1 ? c[i] : x1;
    x2 = c[i] > x2 ? c[i] : x2;
    y1 = c[i + 1] < y1 ? c[i + 1] : y1;
    y2 = c[i + 1] > y2 ? c[i + 1] : y2;
  }
  qvBoxSet(box, x1, y1, x2, y2);
}

// The search tries heights from the start downwards, keeps the first height
// of the smallest difference and stops at the first difference larger than
// that. The box width does not fall as the height grows (rotation 0), so the
// heights it would try are found by bisection instead of one by one: a long
// walk over equal widths costs no more than a short one.
int qvStrokeFitHeight(StrokeCache* cache, const char* text, int32_t x, int32_t y, int height,
                      int target, int* result) {
  if (height < 1) {
    if (result != nullptr) *result = 0;
    return 0;
  }
  StrokeFont* font = FontOrDefault(cache->font);
  auto width = [&](int k) {
    qvBox box;
    qvStrokeBox(font, 0, 3, 15, k, text, x, y, &box);
    return static_cast<int64_t>(box.x2) - box.x1;
  };
  // Smallest k in [lo, hi] with width(k) >= w, or hi + 1.
  auto firstAtLeast = [&](int lo, int hi, int64_t w) {
    int64_t a = lo, b = static_cast<int64_t>(hi) + 1;
    while (a < b) {
      int64_t mid = a + (b - a) / 2;
      if (width(static_cast<int>(mid)) >= w) b = mid; else a = mid + 1;
    }
    return a;
  };
  const int64_t goal = target;
  int best;
  int64_t crossing = firstAtLeast(1, height, goal);  // first height as wide as the target
  int64_t bestDiff;
  if (crossing > height) {
    // Every width is below the target: the start is best; the walk goes on
    // while the width stays the same.
    best = height;
    bestDiff = goal - width(height);
  } else {
    int64_t w = width(static_cast<int>(crossing));
    best = static_cast<int>(firstAtLeast(static_cast<int>(crossing), height, w + 1) - 1);
    bestDiff = w - goal;
    if (crossing > 1) {
      int64_t below = goal - width(static_cast<int>(crossing - 1));
      if (below < bestDiff) {
        best = static_cast<int>(crossing - 1);
        bestDiff = below;
      }
    }
  }
  // The walk stops at the first height below the best whose width falls
  // under target - bestDiff, else it runs down to 1.
  int64_t stop = firstAtLeast(1, best, goal - bestDiff) - 1;
  cache->cellHeight = stop >= 1 ? static_cast<int>(stop) : 1;
  cache->changed = 1;
  qvStrokeRebuild(cache);
  if (result != nullptr) *result = best;
  return best;
}
