/*
 * Checks how stroke font text becomes glyphs and packed points, and how loaded fonts are kept in
 * numbered slots. The parsing tests feed short font texts from memory through Parse, while Raised
 * runs a call under an error frame and hands back the texts of what it raised. The StrokeSlots
 * tests take file names from the "stroke" preferences and look for the files along FDIR. Slots,
 * preferences and environment are shared by the whole process, so that fixture empties the slots
 * before and after each of its tests.
 */
#include "geometry/stroke_font.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"
#include "runtime/kzpref.h"
#include "runtime/kzvalue.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kFonts = std::string(LINTARA_TEST_DATA) + "/fonts";

using test_support::TempDir;

// Texts of the errors a call raised, newest first; empty when it did not raise.
template <typename Body>
std::vector<std::string> Raised(Body body) {
  kzErrCatch frame(kzErrClassFailed);
  if (frame.Run(body)) return {};
  std::vector<std::string> texts;
  // New errors sit in front of older ones, so the walk stops at the error that was current before
  // the frame; going further would add errors from earlier calls.
  for (errorObject* e = kzErrCurrent.error; e != nullptr && e != frame.Saved(); e = e->next) {
    EXPECT_STREQ(kzErrSource(e), "kzcore");
    texts.push_back(kzErrText(e));
  }
  frame.Swallow();
  return texts;
}

// The name passed here is the one that heads the expected error messages. The caller owns the font
// and gives it back with qvStrokeFontFree.
StrokeFont* Parse(const std::string& text) {
  return qvStrokeFontParse("f.stk", text.data(), text.size());
}

// Glyph lines "0" for codes 0 .. n - 1 (blank glyphs of a fixed-pitch font).
std::string Blanks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0\n";
  return s;
}

// Slots start empty and end released, also when the tests share a process.
class StrokeSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptying the slots first makes the next request load under the settings below; a font left
    // by an earlier test would otherwise be returned as it is.
    qvStrokeExit();
    // A value here would replace the file name of the "fixed" slot, as
    // FileNamesComeFromThePreferences shows.
    os::UnsetEnv("KZ_SLASHFONT");
    os::SetEnv("FDIR", kFonts.c_str());
  }
  void TearDown() override { qvStrokeExit(); }
};

}  // namespace

TEST(StrokeFont, ReadsBothFormatsOfOurFont) {
  StrokeFont* fixed = qvStrokeFontLoad((kFonts + "/fixed.stk").c_str());
  ASSERT_NE(fixed, nullptr);
  EXPECT_FALSE(qvStrokeFontIsProportional(fixed));
  EXPECT_EQ(fixed->count, 128);
  // The space's moves span the cell: 24 by 32 units.
  EXPECT_EQ(fixed->box.x1, 0);
  EXPECT_EQ(fixed->box.y1, 0);
  EXPECT_EQ(fixed->box.x2, 23);
  EXPECT_EQ(fixed->box.y2, 31);
  // "T": a bar and a stem, moves then strokes.
  const StrokeGlyph& t = fixed->glyphs['T'];
  ASSERT_EQ(t.count, 4);
  const uint16_t* p = fixed->points + t.first;
  EXPECT_EQ(qvStrokePointDraws(p[0]), 0);
  EXPECT_EQ(qvStrokePointX(p[0]), 4);
  EXPECT_EQ(qvStrokePointY(p[0]), 28);
  EXPECT_EQ(qvStrokePointDraws(p[1]), 1);
  EXPECT_EQ(qvStrokePointX(p[1]), 20);
  // A point packs y, 7 bits of x and the draw flag, from high to low: (4 * 128 + 12) * 2 + 1 =
  // 1049. That leaves 8 of the 16 bits for y.
  EXPECT_EQ(p[3], (4 * 128 + 12) * 2 + 1);  // stem foot (12, 4), drawn

  StrokeFont* sf = qvStrokeFontLoad((kFonts + "/sf.stk").c_str());
  ASSERT_NE(sf, nullptr);
  EXPECT_TRUE(qvStrokeFontIsProportional(sf));
  EXPECT_EQ(sf->glyphs['I'].width, 14);
  EXPECT_EQ(sf->glyphs['M'].width, 22);
  EXPECT_EQ(sf->glyphs[' '].width, 12);
  EXPECT_EQ(sf->minWidth, 6);
  EXPECT_EQ(sf->maxWidth, 22);
  qvStrokeFontFree(fixed);
  qvStrokeFontFree(sf);
}

TEST(StrokeFont, PointsAreClampedAndCrLfIsOneLineEnd) {
  // Header numbers four and five are the most points the font may use and the glyph count, here 2
  // and 2. Coordinates are cut to what a packed point can hold, so x 200 becomes 127, y 300
  // becomes 255 and negative values become 0.
  StrokeFont* f = Parse("300 0 0 2 2\r\n0\r\n2 m200 -3 d-1 300\r\n");
  ASSERT_NE(f, nullptr);
  const uint16_t* p = f->points + f->glyphs[1].first;
  EXPECT_EQ(qvStrokePointX(p[0]), 127);
  EXPECT_EQ(qvStrokePointY(p[0]), 0);
  EXPECT_EQ(qvStrokePointX(p[1]), 0);
  EXPECT_EQ(qvStrokePointY(p[1]), 255);
  EXPECT_EQ(f->box.x1, 0);
  EXPECT_EQ(f->box.x2, 127);
  EXPECT_EQ(f->box.y2, 255);
  qvStrokeFontFree(f);
}

TEST(StrokeFont, ProportionalWidthBoundsCoverEveryGlyph) {
  // Blank glyphs ahead of the first point must not narrow the width range:
  // a text of glyph 1 (width 200) needs its advance inside the table.
  StrokeFont* f = Parse("500 0 0 2 4\n0 7\n0 200\n0 3\n2 10 m0 0 d5 5\n");
  ASSERT_NE(f, nullptr);
  // Glyph lines of format 500 hold the point count, then the width. The widths are 7, 200, 3 and
  // 10; the last glyph, the only one with points, would alone give 10 for both bounds.
  EXPECT_EQ(f->minWidth, 3);
  EXPECT_EQ(f->maxWidth, 200);
  qvStrokeFontFree(f);
}

TEST(StrokeFont, HeaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "f.stk: Could not parse stroke font file header"},
      {"300 0 0 10", "f.stk: Could not parse stroke font file header"},
      {"300 0 0 x 1", "f.stk: Could not parse stroke font file header"},
      {"400 0 0 0 0", "f.stk: Stroke font version mismatch, 400 != 300 or 500\n"},
      {"300 0 0 -1 1\n0\n", "f.stk: Could not parse stroke font file header"},
      {"500 0 0 10 -2\n", "f.stk: Could not parse stroke font file header"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors = Raised([&] { Parse(c.text); });
    ASSERT_EQ(errors.size(), 1u) << c.text;
    EXPECT_EQ(errors[0], c.error);
  }
}

// The newest error gives the glyph's number and character, the one behind it the cause. Codes 0
// and 1 are shown as `?' and 65 as `A'. In the max_points case the first glyph uses 2 of the 3
// allowed points, so the second one's 2 would make 4 and the failure names glyph 1.
TEST(StrokeFont, GlyphErrorsNameTheGlyph) {
  struct Case {
    std::string text;
    const char* outer;
    const char* inner;
  } cases[] = {
      {"300 0 0 10 3\n0\n", "f.stk: Character #1, `?'",
       "Error parsing stroke font character num_points"},
      {"300 0 0 1000 1\n256", "f.stk: Character #0, `?'",
       "Error parsing stroke font character num_points"},
      {"300 0 0 10 1\n-1", "f.stk: Character #0, `?'",
       "Error parsing stroke font character num_points"},
      {"500 0 0 10 1\n0", "f.stk: Character #0, `?'", "Error parsing stroke font character width"},
      {"500 0 0 10 1\n0 256", "f.stk: Character #0, `?'",
       "Error parsing stroke font character width"},
      {"300 0 0 3 2\n2 m0 0 d1 1\n2 m0 0 d1 1\n", "f.stk: Character #1, `?'",
       "Insufficient max_points specified in stroke file"},
      {"300 0 0 3 1\n1 m 1", "f.stk: Character #0, `?'",
       "Error parsing stroke font character point"},
      {"300 0 0 3 1\n1 x1 1", "f.stk: Character #0, `?'",
       "Invalid stroke font point flag: expected `m' or `d', found `x'"},
      {"300 0 0 3 1\n1\tm1 1", "f.stk: Character #0, `?'",
       "Invalid stroke font point flag: expected `m' or `d', found character 0x09"},
      {"300 0 0 3 1\n1 ", "f.stk: Character #0, `?'",
       "Invalid stroke font point flag: expected `m' or `d', found end of file"},
      // Points must follow their count on the same line.
      {"300 0 0 9 66\n" + Blanks(65) + "1\nm1 1\n", "f.stk: Character #65, `A'",
       "Invalid stroke font point flag: expected `m' or `d', found character 0x0a"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors = Raised([&] { Parse(c.text); });
    ASSERT_EQ(errors.size(), 2u) << c.text;
    EXPECT_EQ(errors[0], c.outer);
    EXPECT_EQ(errors[1], c.inner);
  }
}

TEST(StrokeFont, HeaderCountsDoNotDecideMemory) {
  // A header may claim far more glyphs and points than the file holds: the
  // read fails at the first missing glyph without reserving what was claimed.
  std::vector<std::string> errors =
      Raised([&] { Parse("300 0 0 2000000000 2000000000\n1 m1 1\n"); });
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "f.stk: Character #1, `?'");
  // Maximum larger than the points used, and an empty font, are fine.
  StrokeFont* f = Parse("300 0 0 2000000000 1\n1 d3 4\n");
  ASSERT_NE(f, nullptr);
  // The box starts from the font's first point; if it started from zero, x1 would be 0 here.
  EXPECT_EQ(f->box.x1, 3);
  qvStrokeFontFree(f);
  f = Parse("500 1 2 0 0");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->count, 0);
  qvStrokeFontFree(f);
}

TEST(StrokeFont, MissingFileRaises) {
  std::vector<std::string> errors = Raised([] { qvStrokeFontLoad("/no/such/dir/x.stk"); });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unable to open stroke font file `/no/such/dir/x.stk'");
}

TEST_F(StrokeSlots, FontsComeFromTheSearchPathOnce) {
  EXPECT_EQ(qvStrokeFontGet(13), nullptr);
  EXPECT_EQ(qvStrokeFontGet(-1), nullptr);
  EXPECT_EQ(qvStrokeFontReload(13), nullptr);
  StrokeFont* fixed = qvStrokeFontGet(0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(qvStrokeFontGet(0), fixed);
  EXPECT_EQ(qvStrokeFontIndex(fixed), 0);
  EXPECT_FALSE(qvStrokeFontIsProportional(fixed));
  StrokeFont* sf = qvStrokeFontGet(5);
  ASSERT_NE(sf, nullptr);
  EXPECT_TRUE(qvStrokeFontIsProportional(sf));
  EXPECT_EQ(qvStrokeFontIndex(sf), 5);

  // A font loaded directly belongs to the caller and takes no slot, even though slot 5 reads the
  // same file. The index lookup goes by the font object, hence -1.
  StrokeFont* own = qvStrokeFontLoad((kFonts + "/sf.stk").c_str());
  EXPECT_EQ(qvStrokeFontIndex(own), -1);
  EXPECT_EQ(qvStrokeFontIndex(nullptr), -1);
  qvStrokeFontFree(own);

  // After a reload the slot holds the returned font, so pointers fetched earlier are not used
  // again.
  StrokeFont* again = qvStrokeFontReload(5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(qvStrokeFontGet(5), again);
  EXPECT_EQ(qvStrokeFontIndex(again), 5);

  qvStrokeExit();
  StrokeFont* fresh = qvStrokeFontGet(0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(qvStrokeFontIndex(fresh), 0);
}

TEST_F(StrokeSlots, MissingFontFileRaisesInsteadOfEndingTheProcess) {
  std::vector<std::string> errors = Raised([] { qvStrokeFontGet(1); });  // "roman"
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Cannot find font file: roman.stk");
  EXPECT_EQ(qvStrokeFontIndex(nullptr), -1);
  // The slot stays empty and a later request tries again.
  kzPrefDB* db = kzPrefDBGet("stroke");
  // sf.stk is proportional, so the check below can tell that the changed name was used. The
  // setting outlives the release of this database handle.
  kzPrefSet(db, "roman", kzValueStr("sf.stk"));
  kzPrefDBRelease(db);
  StrokeFont* roman = qvStrokeFontGet(1);
  ASSERT_NE(roman, nullptr);
  EXPECT_TRUE(qvStrokeFontIsProportional(roman));
}

TEST_F(StrokeSlots, FileNamesComeFromThePreferences) {
  os::SetEnv("KZ_SLASHFONT", "sf.stk");
  // The environment variable has to be set before the options are created here. It changes the
  // name for "fixed"; "oldeng" and "plot" keep their own name plus ".stk".
  qvStrokeInit();
  kzPrefDB* db = kzPrefDBGet("stroke");
  EXPECT_STREQ(kzValueToStr(kzPrefGet(db, "fixed")), "sf.stk");
  EXPECT_STREQ(kzValueToStr(kzPrefGet(db, "oldeng")), "oldeng.stk");
  EXPECT_STREQ(kzValueToStr(kzPrefGet(db, "plot")), "plot.stk");
  EXPECT_EQ(kzPrefGetType(db, "kanji"), &kzStringVT);
  EXPECT_TRUE(qvStrokeFontIsProportional(qvStrokeFontGet(0)));

  // A changed option decides the file at the next (re)load.
  kzPrefSet(db, "fixed", kzValueStr("fixed.stk"));
  // The loaded sf.stk still answers, since a filled slot is returned whatever the option now says;
  // the reload then reads fixed.stk.
  EXPECT_TRUE(qvStrokeFontIsProportional(qvStrokeFontGet(0)));
  EXPECT_FALSE(qvStrokeFontIsProportional(qvStrokeFontReload(0)));

  // A font file that does not parse leaves the slot empty.
  TempDir dir;
  std::string bad = dir.Write("bad.stk", "300 0 0 1 1\n2 m1 1 d2 2\n");
  kzPrefSet(db, "plot", kzValueStr(bad.c_str()));
  std::vector<std::string> errors = Raised([] { qvStrokeFontGet(12); });
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "Insufficient max_points specified in stroke file");
  kzPrefDBRelease(db);
}

TEST_F(StrokeSlots, SlotNames) {
  const char* names[] = {"fixed", "roman", "romani", "romanb",  "romanbi", "sf",  "script",
                         "sfb",   "scriptb", "gothic", "oldeng", "kanji", "plot"};
  // The position in the list is the slot number. The preference tests use the same names as option
  // names.
  for (int i = 0; i < QV_STROKE_SLOTS; ++i) EXPECT_STREQ(qvStrokeFontName(i), names[i]);
  EXPECT_EQ(qvStrokeFontName(13), nullptr);
}

TEST_F(StrokeSlots, ExitReleasesEveryFont) {
  // kzRunExitHandlers acts on the whole process, and the block counts would take in whatever
  // earlier tests left, so this runs in a process of its own.
  FRESH_PROCESS_OR_RETURN();
  // Clean-ups are recorded and blocks tracked only in memory-debug mode.
  os::SetEnv("KZ_MEMDBG", "1");
  auto count = [](const char* tag) {
    int n = 0;
    kzMemDbgForEachTag(tag, [](void* user, void*) { ++*static_cast<int*>(user); }, &n);
    return n;
  };
  ASSERT_NE(qvStrokeFontGet(0), nullptr);
  ASSERT_NE(qvStrokeFontGet(5), nullptr);
  EXPECT_EQ(count("Stroke Font"), 2);
  EXPECT_EQ(count("Font points"), 2);
  // Running the handlers directly leaves the process alive, so the counts can be read afterwards.
  kzRunExitHandlers();
  EXPECT_EQ(count("Stroke Font"), 0);
  EXPECT_EQ(count("Font characters"), 0);
  EXPECT_EQ(count("Font points"), 0);
  EXPECT_EQ(count("kzPrefOption"), 0);
}
