// Stroke text layout: a per-caller record of size, rotation and scaling with
// the lookup tables derived from them, and the text, extent and box routines.
#pragma once

#include <cstdint>

#include "geometry/qvbox.h"
#include "geometry/stroke_font.h"
#include "runtime/export.h"

// Receives every stroke: (user data, x1, y1, x2, y2).
typedef void (*qvStrokeSegmentFn)(void* user, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Bits of the code argument of qvStrokeText: the justification (0 to 9) in
// the low four bits, line flags above them.
enum : int {
  QV_STROKE_JUSTIFY = 0x0F,
  QV_STROKE_OVERLINE = 0x10,
  QV_STROKE_UNDERLINE = 0x40,
};

// Lookup tables of a layout record, indexed directly by point x (0..127),
// point y (0..255) and glyph width (0..255).
struct StrokeTables;

// A layout record (tag "Stroke Cache", size classes). The tables are rebuilt
// at the next use whenever a setter changed a value (or the font changed).
struct StrokeCache {
  qvStrokeSegmentFn callback;
  void* user;
  StrokeFont* font;  // null: font 0
  int changed;       // tables must be rebuilt before the next use
  // With scaling on, pen positions map x' = x * xScale + xOffset (y alike) and
  // glyph shapes are scaled by the two scales.
  int scaling;
  double xScale;
  double xOffset;
  double yScale;
  double yOffset;
  int pitch;       // advance of a fixed-pitch character
  int cellWidth;   // the size a glyph is fitted to
  int cellHeight;
  int rotation;    // whole degrees, counter-clockwise
  double fixedAdvance[2];  // cos * pitch, sin * pitch
  StrokeTables* tables;    // tag "Stroke Tables", made with the record
  const StrokeFont* built; // the font the tables were built for
  int drawable;            // 0 when the cell or the font has no size
};

LINTARA_C_BEGIN

// ---- Layout records ----
// No font (font 0), scaling off with zero scales and offsets, pitch 0, cell
// 10 by 10, rotation 0; marked changed.
StrokeCache* qvStrokeCacheNew(qvStrokeSegmentFn callback, void* user);
void qvStrokeCacheFree(StrokeCache* cache);
// Setters mark the record changed only when a value really changes.
void qvStrokeSetFont(StrokeCache* cache, StrokeFont* font);
// Cell width = pitch = width, cell height = height.
void qvStrokeSetSize(StrokeCache* cache, int width, int height);
void qvStrokeSetRotation(StrokeCache* cache, int degrees);
void qvStrokeSetScaling(StrokeCache* cache, double xScale, double xOffset, double yScale,
                        double yOffset);
void qvStrokeSetScalingOn(StrokeCache* cache, int on);
// Scaling off; the cell (and pitch) becomes the font box's size.
void qvStrokeSetNaturalSize(StrokeCache* cache);
// Builds the tables now (font 0 when no font is set) and clears the flag.
void qvStrokeRebuild(StrokeCache* cache);

// ---- Text ----
// Lays the text out from (*x, *y) with the code's justification and lines,
// emitting every stroke; (*x, *y) receives the pen after the text (floored).
// Fonts of more than 256 glyphs go through qvStrokeCodes. A byte at or above
// the font's glyph count has no glyph and no advance.
void qvStrokeText(StrokeCache* cache, const char* text, int32_t* x, int32_t* y, int code);
// The same over the glyph codes of a Shift-JIS text (qvStrokeToCodes); the
// final pen is truncated toward zero.
void qvStrokeCodes(int justification, StrokeCache* cache, const char* text, int32_t* x,
                   int32_t* y, int lineFlags);
// One glyph placed in its cell by the justification; glyph 0 and glyphs at or
// above the glyph count emit nothing.
void qvStrokeGlyph(StrokeCache* cache, int glyph, int32_t x, int32_t y, int code);

// ---- Measures (font null: font 0) ----
// Fonts of more than 256 glyphs count the glyph codes of the text, others its
// bytes; either way only glyphs the font has.
// Size in font units: characters * box width (fixed pitch) or the sum of the
// glyph widths (proportional); height = box height.
void qvStrokeExtent(StrokeFont* font, const char* text, int* width, int* height);
// Advance of the whole text in target units: characters * pitch, or the sum
// of the widths * height / font height.
double qvStrokeLength(StrokeFont* font, const char* text, int pitch, int height);
// Offset from the reference point of justification `code` to the start of
// the baseline, for a text of length L and height H (0, 0 for codes 0, 3 and
// codes outside 0..9).
void qvStrokeOriginOffset(int code, double length, double height, int rotation, int64_t* ox,
                          int64_t* oy);
// Bottom-left, top-left, top-right and bottom-right corners of the laid-out
// text, as x, y pairs (clamped to 32 bits).
void qvStrokeCorners(StrokeFont* font, int rotation, int code, int pitch, int height,
                     const char* text, int32_t x, int32_t y, int32_t* corners);
void qvStrokeBox(StrokeFont* font, int rotation, int code, int pitch, int height,
                 const char* text, int32_t x, int32_t y, qvBox* box);
// The height, at most `height`, whose text width (rotation 0, pitch 15) comes
// closest to the target; ties keep the larger height. The record keeps the
// last height the search tried. 0 (and nothing changed) for a height below 1.
int qvStrokeFitHeight(StrokeCache* cache, const char* text, int32_t x, int32_t y, int height,
                      int target, int* result);

// ---- Shift-JIS ----
// The glyph codes of the text, ended by 0, in a reused buffer valid until the
// next call; *count excludes the 0. Bytes below 0x80 and 0xA1..0xDF are their
// own codes, a lead and trail byte give qvStrokeSjisIndex, anything else 85.
uint16_t* qvStrokeToCodes(const char* text, int* count);
// Code of a double-byte character; 0x81 0x40 gives 256.
int qvStrokeSjisIndex(int lead, int trail);
// False unless the text's length plus one is a multiple of 4; then true when
// the "kanji" font measures the text without raising.
int qvStrokeKanjiProbe(const char* text);
// True when the byte c (not 0; -128..255, negative values as bytes) occurs.
int qvStrokeHasChar(const char* text, int c);

LINTARA_C_END
