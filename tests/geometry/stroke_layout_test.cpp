/*
 * Checks how text is turned into line segments with a stroke font: position, justification,
 * rotation, scaling, text measures and the search for a fitting height. Small fonts are built from
 * text so that expected coordinates can be worked out by hand, and a Recorder collects the
 * segments that a layout cache sends to its callback. Size, rotation and scaling stay in the cache
 * between calls, so later checks in a test build on the settings made before them. The last tests
 * cover Shift-JIS texts, which fonts with more than 256 glyphs use.
 */
#include "geometry/stroke_layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzpref.h"
#include "runtime/kzvalue.h"

namespace {

const std::string kLayoutFonts = std::string(LINTARA_TEST_DATA) + "/fonts";

// Equality takes in direction and vector comparison takes in order, so the tests fix the sequence
// of the strokes and not just the picture.
struct Seg {
  int32_t x1, y1, x2, y2;
  bool operator==(const Seg&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seg& s) {
  return os << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ")";
}

// A font must outlive the caches that draw with it. The tests declare the FontPtr before its
// Recorder, so the Recorder is destroyed first.
struct FontDeleter {
  void operator()(StrokeFont* f) const { qvStrokeFontFree(f); }
};
using FontPtr = std::unique_ptr<StrokeFont, FontDeleter>;

FontPtr Font(const std::string& text) {
  return FontPtr(qvStrokeFontParse("test.stk", text.data(), text.size()));
}

// Glyph lines for codes from..to-1 ("0", or "0 <width>" for proportional fonts).
std::string BlankGlyphs(int from, int to, const char* line = "0") {
  std::string s;
  for (int i = from; i < to; ++i) s += std::string(line) + "\n";
  return s;
}

// Fixed pitch, box 0..9 by 0..9: "A" a diagonal, "B" a bottom edge and a
// right edge; codes 0..66 only.
FontPtr FixedFont() {
  // 65 blanks fill codes 0 to 64, which puts "A" at 65. The two drawn glyphs use 2 + 3 = 5 points,
  // the maximum in the header, and the box 0..9 makes a cell of 10 units.
  return Font("300 0 0 5 67\n" + BlankGlyphs(0, 65) + "2 m0 0 d9 9\n3 m0 0 d9 0 d9 9\n");
}

// Proportional, box 0..9 by 0..9: "A" the diagonal (width 10), "B" blank and
// wide (200), "C" a short dash (width 4).
FontPtr ProportionalFont() {
  return Font("500 0 0 4 68\n" + BlankGlyphs(0, 65, "0 5") + "2 10 m0 0 d9 9\n0 200\n2 4 m0 2 d2 2\n");
}

// More than 256 glyphs: texts are read as Shift-JIS. Glyph 256 (0x81 0x40) is
// the other diagonal.
FontPtr KanjiFont() {
  return Font("300 0 0 4 300\n" + BlankGlyphs(0, 65) + "2 m0 0 d9 9\n" + BlankGlyphs(66, 256) +
              "2 m0 9 d9 0\n" + BlankGlyphs(257, 300));
}

// Owns a layout cache and gathers what it draws. The cache gets the address of segs, so a Recorder
// is used where it was created; the destructor frees the cache while segs still exists.
class Recorder {
 public:
  explicit Recorder(StrokeFont* font = nullptr) {
    cache_ = qvStrokeCacheNew(
        [](void* user, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
          static_cast<std::vector<Seg>*>(user)->push_back({x1, y1, x2, y2});
        },
        &segs);
    if (font != nullptr) qvStrokeSetFont(cache_, font);
  }
  ~Recorder() { qvStrokeCacheFree(cache_); }
  StrokeCache* operator->() const { return cache_; }
  operator StrokeCache*() const { return cache_; }

  // Lays the text out from (x, y); the pen after it goes to *end.
  std::vector<Seg> Text(const char* text, int32_t x, int32_t y, int code = 0,
                        std::pair<int32_t, int32_t>* end = nullptr) {
    // Each call starts from an empty list. x and y are this method's own copies, which
    // qvStrokeText moves to the pen position after the text.
    segs.clear();
    qvStrokeText(cache_, text, &x, &y, code);
    if (end) *end = {x, y};
    return segs;
  }

  std::vector<Seg> segs;

 private:
  StrokeCache* cache_;
};

}  // namespace

TEST(StrokeLayout, FixedPitchTextAndPen) {
  FontPtr font = FixedFont();
  Recorder r(font.get());
  qvStrokeSetSize(r, 10, 10);
  std::pair<int32_t, int32_t> end;
  // The cell equals the font's box, so units map one to one. Moves produce no segment: "A" gives
  // one and "B", 10 further on, gives two.
  EXPECT_EQ(r.Text("AB", 100, 200, 0, &end),
            (std::vector<Seg>{{100, 200, 109, 209}, {110, 200, 119, 200}, {119, 200, 119, 209}}));
  EXPECT_EQ(end, std::make_pair(120, 200));

  // A byte the font lacks has no glyph and no advance; a blank glyph advances.
  EXPECT_EQ(r.Text("A\x7f" "A", 0, 0, 0, &end),
            (std::vector<Seg>{{0, 0, 9, 9}, {10, 0, 19, 9}}));
  EXPECT_EQ(end.first, 20);
  EXPECT_EQ(r.Text("A A", 0, 0, 0, &end), (std::vector<Seg>{{0, 0, 9, 9}, {20, 0, 29, 9}}));

  // Rotation turns glyphs and advance counter-clockwise.
  qvStrokeSetRotation(r, 90);
  // A turn by 90 degrees maps (x, y) to (-y, x): the end (9, 9) becomes (-9, 9) and the advance
  // (10, 0) becomes (0, 10).
  EXPECT_EQ(r.Text("AA", 0, 0, 0, &end), (std::vector<Seg>{{0, 0, -9, 9}, {0, 10, -9, 19}}));
  EXPECT_EQ(end, std::make_pair(0, 20));
}

TEST(StrokeLayout, Justification) {
  FontPtr font = FixedFont();
  Recorder r(font.get());
  qvStrokeSetSize(r, 10, 10);
  // "AB" is 20 long and 10 high: where its baseline starts for each code.
  struct Case {
    // Codes 1 to 3 are left, 4 to 6 centre and 7 to 9 right, each in the order top, middle,
    // bottom; 0, 12 and 15 shift nothing. The offset is taken off the given point: code 5 starts
    // at (90, 95) and leaves the pen at x 110.
    int code;
    int32_t ox, oy;
  } cases[] = {{0, 0, 0},  {3, 0, 0},   {1, 0, 10},  {2, 0, 5},   {4, 10, 10}, {5, 10, 5},
               {6, 10, 0}, {7, 20, 10}, {8, 20, 5},  {9, 20, 0},  {12, 0, 0},  {15, 0, 0}};
  for (const Case& c : cases) {
    std::pair<int32_t, int32_t> end;
    std::vector<Seg> segs = r.Text("AB", 100, 100, c.code, &end);
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs[0].x1, 100 - c.ox) << c.code;
    EXPECT_EQ(segs[0].y1, 100 - c.oy) << c.code;
    EXPECT_EQ(end.first, 120 - c.ox) << c.code;
  }
  // Rotated by 90: the offsets turn with the text.
  qvStrokeSetRotation(r, 90);
  int64_t ox, oy;
  qvStrokeOriginOffset(9, 20, 10, 90, &ox, &oy);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 20);
  qvStrokeOriginOffset(1, 20, 10, 90, &ox, &oy);
  EXPECT_EQ(ox, -10);
  EXPECT_EQ(oy, 0);
  // Code 5 has the offset (10, 5), which turns into (-5, 10); subtracting it from the origin gives
  // (5, -10).
  std::vector<Seg> segs = r.Text("AB", 0, 0, 5);
  EXPECT_EQ(segs[0].x1, 5);  // centre middle: hs / 2 back across, ls / 2 down
  EXPECT_EQ(segs[0].y1, -10);
}

TEST(StrokeLayout, OverAndUnderlineComeFirst) {
  FontPtr font = FixedFont();
  Recorder r(font.get());
  qvStrokeSetSize(r, 10, 10);
  std::vector<Seg> segs = r.Text("AB", 0, 0, QV_STROKE_OVERLINE | QV_STROKE_UNDERLINE);
  ASSERT_EQ(segs.size(), 5u);
  EXPECT_EQ(segs[0], (Seg{0, 10, 20, 10}));
  EXPECT_EQ(segs[1], (Seg{0, 0, 20, 0}));
  EXPECT_EQ(segs[2], (Seg{0, 0, 9, 9}));
  // With justification: the lines move with the text.
  segs = r.Text("AB", 100, 0, 9 | QV_STROKE_UNDERLINE);
  EXPECT_EQ(segs[0], (Seg{80, 0, 100, 0}));
  qvStrokeSetRotation(r, 90);
  segs = r.Text("AB", 0, 0, QV_STROKE_OVERLINE);
  EXPECT_EQ(segs[0], (Seg{-10, 0, -10, 20}));
}

TEST(StrokeLayout, CellShapesAndScaling) {
  FontPtr font = FixedFont();
  Recorder r(font.get());
  // A wide cell keeps the height and centres the glyph across; a tall cell
  // keeps the width and centres it upwards.
  qvStrokeSetSize(r, 20, 10);
  std::pair<int32_t, int32_t> end;
  // The scale is the smaller of the width and height ratios, here min(2, 1) = 1. The 10 spare
  // units are split, so the glyph starts at 5.
  EXPECT_EQ(r.Text("A", 0, 0, 0, &end), (std::vector<Seg>{{5, 0, 14, 9}}));
  EXPECT_EQ(end.first, 20);
  qvStrokeSetSize(r, 10, 20);
  EXPECT_EQ(r.Text("A", 0, 0), (std::vector<Seg>{{0, 5, 9, 14}}));
  qvStrokeSetSize(r, 40, 20);  // twice the size, 20 spare units
  EXPECT_EQ(r.Text("A", 0, 0), (std::vector<Seg>{{10, 0, 28, 18}}));
  qvStrokeSetSize(r, 20, 20);
  EXPECT_EQ(r.Text("A", 0, 0), (std::vector<Seg>{{0, 0, 18, 18}}));

  // Scaling maps the pen and scales the shapes; the pen comes back unscaled.
  qvStrokeSetSize(r, 10, 10);
  // Arguments are x factor, x offset, y factor, y offset. The pen (10, 20) maps to (2 * 10 + 1000,
  // 3 * 20 + 500) = (1020, 560), and the diagonal's 9 units become 18 across and 27 up.
  qvStrokeSetScaling(r, 2, 1000, 3, 500);
  qvStrokeSetScalingOn(r, 1);
  EXPECT_EQ(r.Text("AA", 10, 20, QV_STROKE_UNDERLINE, &end),
            (std::vector<Seg>{{1020, 560, 1060, 560}, {1020, 560, 1038, 587},
                              {1040, 560, 1058, 587}}));
  EXPECT_EQ(end, std::make_pair(30, 20));

  // Cells without size draw nothing, but the pen still moves by the pitch.
  qvStrokeSetScalingOn(r, 0);
  qvStrokeSetSize(r, 10, 0);
  EXPECT_TRUE(r.Text("AB", 0, 0, 0, &end).empty());
  EXPECT_EQ(end.first, 20);
  qvStrokeSetSize(r, 0, 10);
  EXPECT_TRUE(r.Text("AB", 0, 0).empty());
}

TEST(StrokeLayout, ProportionalAdvances) {
  FontPtr font = ProportionalFont();
  Recorder r(font.get());
  qvStrokeSetSize(r, 99, 20);  // the height decides: twice the font's height
  std::pair<int32_t, int32_t> end;
  // Widths 10, 200, 10 and 4 double to advances of 20, 400, 20 and 8. The second "A" thus starts
  // at 420, "C" at 440, and the pen ends at 448.
  EXPECT_EQ(r.Text("ABAC", 0, 0, 0, &end),
            (std::vector<Seg>{{0, 0, 18, 18}, {420, 0, 438, 18}, {440, 4, 444, 4}}));
  EXPECT_EQ(end, std::make_pair(448, 0));
  EXPECT_DOUBLE_EQ(qvStrokeLength(font.get(), "ABAC", 15, 20), 448);
  int w = 0, h = 0;
  qvStrokeExtent(font.get(), "ABAC\x7f", &w, &h);
  EXPECT_EQ(w, 224);
  EXPECT_EQ(h, 10);
  // Centred on the point; a byte the font lacks adds nothing.
  r.Text("ABAC\x7f\xff", 1000, 0, 6, &end);
  // Half of the 448 lies before the point and half after it, from 776 to 1224.
  EXPECT_EQ(end.first, 1000 + 448 / 2);

  // Blank glyphs ahead of the first drawn one keep their own advances.
  FontPtr blanks = Font("500 0 0 2 4\n0 7\n0 200\n0 3\n2 10 m0 0 d9 9\n");
  Recorder b(blanks.get());
  qvStrokeSetSize(b, 10, 10);
  EXPECT_EQ(b.Text("\x01\x03\x02\x03", 0, 0, 0, &end),
            (std::vector<Seg>{{200, 0, 209, 9}, {213, 0, 222, 9}}));
  EXPECT_EQ(end.first, 223);
}

TEST(StrokeLayout, SingleGlyphs) {
  FontPtr font = FixedFont();
  Recorder r(font.get());
  qvStrokeSetSize(r, 10, 10);
  r.segs.clear();
  qvStrokeGlyph(r, 'A', 100, 100, 5);  // centred in its cell
  qvStrokeGlyph(r, 0, 100, 100, 0);
  qvStrokeGlyph(r, 67, 100, 100, 0);
  qvStrokeGlyph(r, -1, 100, 100, 0);
  EXPECT_EQ(r.segs, (std::vector<Seg>{{95, 95, 104, 104}}));
  r.segs.clear();
  qvStrokeSetScaling(r, 2, 10, 2, 20);
  qvStrokeSetScalingOn(r, 1);
  qvStrokeGlyph(r, 'A', 100, 100, 5);
  // The centred start 95 maps to 2 * 95 + 10 = 200 and 2 * 95 + 20 = 210, so the shift by half a
  // cell is scaled too.
  EXPECT_EQ(r.segs, (std::vector<Seg>{{200, 210, 218, 228}}));
}

TEST(StrokeLayout, MeasuresAndCorners) {
  FontPtr font = FixedFont();
  int w = 0, h = 0;
  qvStrokeExtent(font.get(), "AB\x7f", &w, &h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  EXPECT_DOUBLE_EQ(qvStrokeLength(font.get(), "AB", 7, 99), 14);

  struct Case {
    int rotation, code;
    // Corners go from the text's lower left to upper left, upper right and lower right, and keep
    // that order under rotation. The box holds their smallest and largest coordinates, so at 180
    // degrees it starts at (-15, -4), not at the given point.
    std::vector<int32_t> corners;
    qvBox box;
  } cases[] = {
      {0, 3, {5, 6, 5, 16, 25, 16, 25, 6}, {5, 6, 25, 16}},
      {0, 9, {-15, 6, -15, 16, 5, 16, 5, 6}, {-15, 6, 5, 16}},
      {90, 0, {5, 6, -5, 6, -5, 26, 5, 26}, {-5, 6, 5, 26}},
      {180, 3, {5, 6, 5, -4, -15, -4, -15, 6}, {-15, -4, 5, 6}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> corners(8);
    qvStrokeCorners(font.get(), c.rotation, c.code, 10, 10, "AB", 5, 6, corners.data());
    EXPECT_EQ(corners, c.corners) << c.rotation << " " << c.code;
    qvBox box;
    qvStrokeBox(font.get(), c.rotation, c.code, 10, 10, "AB", 5, 6, &box);
    EXPECT_TRUE(qvBoxEqual(&box, &c.box)) << c.rotation << " " << c.code;
  }
}

TEST(StrokeLayout, StrokesStayInsideTheTextBox) {
  // Our own fonts, laid out at their natural size in every right angle.
  for (const char* file : {"/fixed.stk", "/sf.stk"}) {
    FontPtr font(qvStrokeFontLoad((kLayoutFonts + file).c_str()));
    ASSERT_NE(font, nullptr);
    Recorder r(font.get());
    qvStrokeSetNaturalSize(r);
    const char* text = "HELLO, World 42!";
    size_t strokes = 0;
    for (const char* c = text; *c; ++c) {
      const StrokeGlyph& g = font->glyphs[static_cast<unsigned char>(*c)];
      // A drawn point yields one segment and a move none, so the sum of the draw flags is the
      // number of segments to expect.
      for (int k = 0; k < g.count; ++k) strokes += qvStrokePointDraws(font->points[g.first + k]);
    }
    for (int rotation : {0, 90, 180, 270}) {
      qvStrokeSetRotation(r, rotation);
      std::vector<Seg> segs = r.Text(text, 1000, 2000, 3);
      EXPECT_EQ(segs.size(), strokes);
      qvBox box;
      qvStrokeBox(font.get(), rotation, 3, r->pitch, r->cellHeight, text, 1000, 2000, &box);
      for (const Seg& s : segs) {
        EXPECT_TRUE(qvBoxContains(s.x1, s.y1, &box) && qvBoxContains(s.x2, s.y2, &box))
            << file << " " << rotation << " " << s;
      }
    }
  }
}

TEST(StrokeLayout, SettersMarkChangesOnlyWhenValuesChange) {
  FontPtr font = FixedFont(), other = ProportionalFont();
  Recorder r(font.get());
  EXPECT_EQ(r->changed, 1);
  EXPECT_EQ(r->cellWidth, 10);
  EXPECT_EQ(r->cellHeight, 10);
  EXPECT_EQ(r->pitch, 0);
  qvStrokeRebuild(r);
  EXPECT_EQ(r->changed, 0);
  // Runs a setter, notes whether the flag stayed 0, then rebuilds to clear it, so the next check
  // starts with the flag at 0.
  auto unchanged = [&](auto set) {
    set();
    bool same = r->changed == 0;
    qvStrokeRebuild(r);
    return same;
  };
  EXPECT_FALSE(unchanged([&] { qvStrokeSetSize(r, 10, 10); }));  // the pitch was 0
  EXPECT_TRUE(unchanged([&] { qvStrokeSetSize(r, 10, 10); }));
  EXPECT_FALSE(unchanged([&] { qvStrokeSetSize(r, 10, 11); }));
  EXPECT_TRUE(unchanged([&] { qvStrokeSetRotation(r, 0); }));
  EXPECT_FALSE(unchanged([&] { qvStrokeSetRotation(r, 45); }));
  EXPECT_TRUE(unchanged([&] { qvStrokeSetScaling(r, 0, 0, 0, 0); }));
  EXPECT_FALSE(unchanged([&] { qvStrokeSetScaling(r, 0, 0, 0, 1); }));
  EXPECT_TRUE(unchanged([&] { qvStrokeSetScalingOn(r, 0); }));
  EXPECT_FALSE(unchanged([&] { qvStrokeSetScalingOn(r, 1); }));
  EXPECT_TRUE(unchanged([&] { qvStrokeSetFont(r, font.get()); }));
  EXPECT_FALSE(unchanged([&] { qvStrokeSetFont(r, other.get()); }));

  qvStrokeSetFont(r, font.get());
  qvStrokeSetNaturalSize(r);
  // Scaling was switched on in the checks above; choosing the natural size turns it off again.
  EXPECT_EQ(r->scaling, 0);
  EXPECT_EQ(r->cellWidth, 10);
  EXPECT_EQ(r->pitch, 10);
  EXPECT_EQ(r->cellHeight, 10);
}

TEST(StrokeLayout, NoFontMeansFontZero) {
  // Slot 0 is found through FDIR, so the variable has to be set before the cache first needs a
  // font.
  os::SetEnv("FDIR", kLayoutFonts.c_str());
  Recorder r;
  qvStrokeSetNaturalSize(r);
  EXPECT_EQ(r->cellWidth, 24);
  EXPECT_EQ(r->cellHeight, 32);
  std::pair<int32_t, int32_t> end;
  EXPECT_FALSE(r.Text("I", 0, 0, 0, &end).empty());
  EXPECT_EQ(end.first, 24);
  int w = 0, h = 0;
  qvStrokeExtent(nullptr, "II", &w, &h);
  EXPECT_EQ(w, 48);
  EXPECT_EQ(h, 32);
  qvStrokeExit();
}

namespace {

// The height search done one height at a time, as a reference.
int FitOneByOne(StrokeFont* font, const char* text, int height, int target, int* last) {
  int best = 0;
  int64_t bestDiff = INT64_MAX;
  for (int k = height; k >= 1; --k) {
    *last = k;
    qvBox box;
    // Pitch 15 does not influence the outcome: a proportional font ignores it, and with a fixed
    // pitch the width is the same at each height, so all heights tie.
    qvStrokeBox(font, 0, 3, 15, k, text, 0, 0, &box);
    int64_t diff = static_cast<int64_t>(target) - (static_cast<int64_t>(box.x2) - box.x1);
    if (diff < 0) diff = -diff;
    // Equal differences go on and leave best alone, so on a tie the greatest height wins; a worse
    // one ends the walk, with *last at that height.
    if (diff > bestDiff) break;
    if (diff < bestDiff) {
      best = k;
      bestDiff = diff;
    }
  }
  return best;
}

}  // namespace

TEST(StrokeLayout, FitHeightMatchesTheOneByOneSearch) {
  FontPtr prop = ProportionalFont(), fixed = FixedFont();
  for (StrokeFont* font : {prop.get(), fixed.get()}) {
    Recorder r(font);
    for (const char* text : {"ABA", "C", "", "\x7f"}) {
      for (int height : {1, 2, 7, 30}) {
        for (int target = -3; target <= 700; target += 7) {
          int last = 0;
          int expected = FitOneByOne(font, text, height, target, &last);
          int result = -1;
          EXPECT_EQ(qvStrokeFitHeight(r, text, 0, 0, height, target, &result), expected)
              << text << " " << height << " " << target;
          EXPECT_EQ(result, expected);
          // The search leaves the cache at the last height it tried, not at the best one, and
          // already rebuilt.
          EXPECT_EQ(r->cellHeight, last) << text << " " << height << " " << target;
          EXPECT_EQ(r->changed, 0);
        }
      }
    }
  }
  Recorder r(prop.get());
  int result = -1;
  // A start height of 0 leaves nothing to try, and 0 is both returned and stored.
  EXPECT_EQ(qvStrokeFitHeight(r, "A", 0, 0, 0, 10, &result), 0);
  EXPECT_EQ(result, 0);
}

TEST(StrokeLayout, FitHeightFromAHugeStartIsQuick) {
  FontPtr prop = ProportionalFont(), fixed = FixedFont();
  // One step per height from INT_MAX would mean about two billion box calculations, so the time
  // limit makes sure that the search skips ahead.
  auto start = std::chrono::steady_clock::now();
  Recorder r(prop.get());
  // "ABA" is 22 units wide per unit of height: 45 gives 990, 46 gives 1012.
  EXPECT_EQ(qvStrokeFitHeight(r, "ABA", 0, 0, INT_MAX, 1000, nullptr), 45);
  EXPECT_EQ(r->cellHeight, 44);  // the walk stops at the first worse height
  Recorder f(fixed.get());
  // A fixed-pitch width does not depend on the height, so all heights tie: the first one is kept
  // as best, and the cache ends at height 1.
  EXPECT_EQ(qvStrokeFitHeight(f, "AB", 0, 0, INT_MAX, 7, nullptr), INT_MAX);
  EXPECT_EQ(f->cellHeight, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(StrokeLayout, ManyGlyphFontsReadShiftJis) {
  FontPtr font = KanjiFont();
  Recorder r(font.get());
  qvStrokeSetSize(r, 10, 10);
  std::pair<int32_t, int32_t> end;
  // Three bytes make two glyphs, as 0x81 0x40 is one code, so the underline is 20 long and not 30.
  EXPECT_EQ(r.Text("A\x81\x40", 0, 0, QV_STROKE_UNDERLINE, &end),
            (std::vector<Seg>{{0, 0, 20, 0}, {0, 0, 9, 9}, {10, 9, 19, 0}}));
  EXPECT_EQ(end.first, 20);
  int w = 0, h = 0;
  qvStrokeExtent(font.get(), "A\x81\x40\x81\x41", &w, &h);  // glyph 257 exists, blank
  EXPECT_EQ(w, 30);
  EXPECT_DOUBLE_EQ(qvStrokeLength(font.get(), "\x81\x40", 10, 10), 10);

  // The codes path truncates the final pen toward zero; bytes floor it.
  FontPtr fixed = FixedFont();
  for (StrokeFont* f : {font.get(), fixed.get()}) {
    Recorder rr(f);
    qvStrokeSetSize(rr, 10, 10);
    qvStrokeSetRotation(rr, 30);
    rr.Text("A", -100, -100, 0, &end);
    bool codes = f->count > 256;
    // The advance of 10 at 30 degrees is 8.66 across, so x ends at -91.34: cutting toward zero
    // gives -91 and flooring gives -92.
    EXPECT_EQ(end.first, codes ? -91 : -92);
    EXPECT_EQ(end.second, -95);
  }
  int32_t x = 0, y = 0;
  r.segs.clear();
  // The justification code comes first here. Code 9 starts the glyph a full cell of 10 to the
  // left, so the pen comes back to 0.
  qvStrokeCodes(9, r, "\x81\x40", &x, &y, 0);
  EXPECT_EQ(r.segs, (std::vector<Seg>{{-10, 9, -1, 0}}));
  EXPECT_EQ(x, 0);
}

TEST(StrokeCodes, ShiftJisConversion) {
  // Two-byte codes start at 256, with 188 trail bytes per lead byte. Trail 0x7F is skipped, so
  // 0x40 to 0x7E give 63 codes and 0x80 is 256 + 63 = 319. The leads 0x81 to 0x9F make 31 rows, so
  // 0xE0 0x40 is 256 + 31 * 188 = 6084. Bytes that do not form a character become 85.
  struct Case {
    const char* text;
    std::vector<uint16_t> codes;
  } cases[] = {
      {"", {}},
      {"AB", {65, 66}},
      {"\x81\x40", {256}},
      {"\x81\x80", {319}},
      {"\xE0\x40", {6084}},
      {"\xEF\xFC", {9091}},
      {"\xB1\xDF", {0xB1, 0xDF}},                // single-byte katakana
      {"A\x81", {65, 85}},                       // lone lead byte at the end
      {"\x81\x20" "B", {85, 66}},                // a bad trail is taken with its lead
      {"\x80\xA0\xF0" "C", {85, 85, 85, 67}},    // bytes that are neither
  };
  for (const Case& c : cases) {
    int count = -1;
    uint16_t* codes = qvStrokeToCodes(c.text, &count);
    EXPECT_EQ(std::vector<uint16_t>(codes, codes + count), c.codes) << c.text;
    EXPECT_EQ(codes[count], 0);
  }
  std::string longText(5000, 'x');
  int count = 0;
  uint16_t* codes = qvStrokeToCodes(longText.c_str(), &count);
  EXPECT_EQ(count, 5000);
  EXPECT_EQ(codes[4999], 'x');

  EXPECT_EQ(qvStrokeSjisIndex(0x81, 0x40), 256);
  EXPECT_EQ(qvStrokeSjisIndex(0x81, 0x80), 319);
  EXPECT_EQ(qvStrokeSjisIndex(0xE0, 0x40), 256 + 31 * 188);
}

TEST(StrokeCodes, HasChar) {
  EXPECT_TRUE(qvStrokeHasChar("abc", 'b'));
  EXPECT_FALSE(qvStrokeHasChar("abc", 'd'));
  EXPECT_FALSE(qvStrokeHasChar("abc", 0));
  EXPECT_TRUE(qvStrokeHasChar("a\xE9", 0xE9));
  // Where char is signed this argument is negative, yet it must match the same byte as 0xE9 does;
  // a code raised by 256, as below, must not match.
  EXPECT_TRUE(qvStrokeHasChar("a\xE9", static_cast<char>(0xE9)));
  EXPECT_FALSE(qvStrokeHasChar("a", 'a' + 256));
  EXPECT_FALSE(qvStrokeHasChar(nullptr, 'a'));
}

TEST(StrokeCodes, KanjiProbeSurvivesAMissingFont) {
  os::SetEnv("FDIR", kLayoutFonts.c_str());  // holds no kanji font
  EXPECT_FALSE(qvStrokeKanjiProbe("ab"));
  EXPECT_FALSE(qvStrokeKanjiProbe("abc"));

  std::string path = kLayoutFonts + "/fixed.stk";
  qvStrokeInit();
  kzPrefDB* db = kzPrefDBGet("stroke");
  // fixed.stk serves as a kanji font that can be loaded. The texts below differ only in length:
  // those of 3 and 7 characters are accepted, the one of 4 is not.
  kzPrefSet(db, "kanji", kzValueStr(path.c_str()));
  kzPrefDBRelease(db);
  EXPECT_TRUE(qvStrokeKanjiProbe("abc"));
  EXPECT_TRUE(qvStrokeKanjiProbe("abcdefg"));
  EXPECT_FALSE(qvStrokeKanjiProbe("abcd"));
  qvStrokeExit();
}
