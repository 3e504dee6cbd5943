// Colours between their text form, hexadecimal RGB ("0x00ff00"), and the BGR
// int the system keeps in memory (red in the low byte).
#pragma once

#include <string>

#include "runtime/export.h"

namespace Qrl {

class LINTARA_API ColorConvert {
 public:
  // The text read as a hexadecimal number (white space, sign and a 0x prefix
  // allowed; reading stops at the first other character; beyond 32 bits the
  // nearest limit), with its low and high bytes exchanged: RRGGBB gives
  // 0xBBGGRR.
  static int String2Color(const std::string& text);
  // The colour with its low and high bytes exchanged, written "0x%06x".
  static void Color2String(std::string& text, unsigned long color);
  // Both exchange the low and high byte: (c & 0xff) << 16 | c & 0xff00 | c >> 16.
  static int RGB2BGR(int color);
  static int BGR2RGB(int color);
};

}  // namespace Qrl
