// Colour texts and byte order. Only the low 32 bits of a colour count, as in
// the system's 32-bit colour words.
#include "settings/color_convert.h"

#include <cstdint>

#include "settings/settings_text.h"
#include "settings/string_convert.h"

namespace Qrl {

namespace {

int Swap(int c) { return ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16); }

}  // namespace

int ColorConvert::String2Color(const std::string& text) { return Swap(SettingsText::StrToL32(text, 16)); }

void ColorConvert::Color2String(std::string& text, unsigned long color) {
  uint32_t c = static_cast<uint32_t>(color);
  uint32_t v = ((c & 0xffu) << 16) | (c & 0xff00u) | (c >> 16);
  static const char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHex[v & 0xf];
    v >>= 4;
  } while (v != 0);
  text = "0x";
  for (int i = n; i < 6; ++i) text += '0';
  while (n > 0) text += digits[--n];
}

int ColorConvert::RGB2BGR(int color) { return Swap(color); }

int ColorConvert::BGR2RGB(int color) { return Swap(color); }

}  // namespace Qrl
