// Helpers shared by the stroke layout and Shift-JIS sources: the glyph-code
// decoder that walks a text without the shared code buffer.
#pragma once

#include <cstdint>

#include "geometry/stroke_layout.h"

namespace stroke {

// The next glyph code of a Shift-JIS text at p, moving p past its bytes; 0 at
// the end of the text. A lead byte just before the end gives 85 and leaves p
// at the end; a lead byte with an invalid trail takes both bytes and gives 85.
inline int NextCode(const unsigned char*& p) {
  int b = *p;
  if (b == 0) return 0;
  ++p;
  if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) return b;
  if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) {
    int t = *p;
    if (t == 0) return 85;
    ++p;
    if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) return qvStrokeSjisIndex(b, t);
  }
  return 85;
}

}  // namespace stroke
