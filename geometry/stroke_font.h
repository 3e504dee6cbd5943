// Stroke fonts: vector glyphs of move and line points on a 128 by 256 grid,
// read from ".stk" text files and kept in thirteen named slots loaded on demand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/qvbox.h"
#include "runtime/export.h"

// One glyph: its points are points[first .. first + count - 1].
struct StrokeGlyph {
  int32_t first;
  uint8_t count;
  uint8_t width;  // advance of a proportional font, in font units
};

// A loaded font (record tag "Stroke Font", size classes).
struct StrokeFont {
  int proportional;     // 1 for version 500
  int count;            // glyphs
  StrokeGlyph* glyphs;  // tag "Font characters"
  // Tag "Font points". One word per point: bit 0 stroke ("d"), bits 1-7 x,
  // bits 8-15 y, so word = (y * 128 + x) * 2 + stroke.
  uint16_t* points;
  qvBox box;  // of all points; (0, 0, 0, 0) for a font without points
  // Smallest and largest glyph width of a proportional font (0 for fixed
  // pitch). Every glyph's width lies between them.
  int minWidth;
  int maxWidth;
};

// Point words.
inline int qvStrokePointX(uint16_t word) { return (word >> 1) & 127; }
inline int qvStrokePointY(uint16_t word) { return word >> 8; }
inline int qvStrokePointDraws(uint16_t word) { return word & 1; }

// Font slots: 0 "fixed", 1 "roman", 2 "romani", 3 "romanb", 4 "romanbi",
// 5 "sf", 6 "script", 7 "sfb", 8 "scriptb", 9 "gothic", 10 "oldeng",
// 11 "kanji", 12 "plot".
#define QV_STROKE_SLOTS 13
#define QV_STROKE_KANJI 11

LINTARA_C_BEGIN

// ---- Slots ----
// The font of the slot, loaded on first use from the file named by the
// option of the slot's name in the preference database "stroke", found on
// the design search path. Null for an index outside 0..12. A file that is not
// found raises "Cannot find font file: <name>"; a file that does not parse
// raises the loader's error (class 2, source "kzcore"); the slot stays empty.
StrokeFont* qvStrokeFontGet(int index);
// Frees the slot's font and loads it again (null outside 0..12). Layout
// records that still point to the old font must be given the new one.
StrokeFont* qvStrokeFontReload(int index);
// Slot 0..12 holding the font, else -1.
int qvStrokeFontIndex(const StrokeFont* font);
// The name of a slot ("fixed", ...), null outside 0..12.
const char* qvStrokeFontName(int index);

// ---- Fonts ----
// Reads a font file (through the URL-aware streams). Raises, class 2, source
// "kzcore": "Unable to open stroke font file `<path>'", "<path>: Could not
// parse stroke font file header" (also for negative counts), "<path>: Stroke
// font version mismatch, <v> != 300 or 500\n", and for a bad glyph
// "<path>: Character #<n>, `<c>'" with the glyph's own error chained behind.
StrokeFont* qvStrokeFontLoad(const char* path);
// The same over font text already in memory; path only names it in messages.
// A CR LF is read as one line feed, as text files are.
StrokeFont* qvStrokeFontParse(const char* path, const char* data, size_t size);
void qvStrokeFontFree(StrokeFont* font);
int qvStrokeFontIsProportional(const StrokeFont* font);

// ---- Process-wide state ----
// Declares the options of the database "stroke" (each slot's file name; the
// "fixed" one from KZ_SLASHFONT when set) and registers qvStrokeExit. Run by
// the first font request; later calls do nothing. A program that sets these
// options from ini files or its command line calls it before kzPrefInit.
void qvStrokeInit(void);
// Frees every loaded font, releases the database and forgets the set-up.
void qvStrokeExit(void);

LINTARA_C_END
