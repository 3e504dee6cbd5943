// Logic values: texts of the logic digits 0, 1, X/x and Z/z converted between
// binary and octal, hexadecimal and decimal notation, with radix marks.
//
// Every routine writes a terminated text into the caller's buffer, whose size
// the header states; nothing here keeps state. Decimal texts of binary values
// are exact for any length (arithmetic on base-10^9 limbs).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/ascii.h"
#include "runtime/kzcvt.h"

namespace {

bool IsLogicDigit(char c) {
  return c == '0' || c == '1' || c == 'X' || c == 'x' || c == 'Z' || c == 'z';
}
bool IsHighZ(char c) { return c == 'Z' || c == 'z'; }

// Writes the group's digits for one value digit of `bits` bits (value, or a
// repeated logic letter). Returns false for a character that is not a digit
// of the radix.
bool ExpandDigit(char c, int radix, int bits, char*& out) {
  int value = -1;
  if (ascii::IsDigit(static_cast<unsigned char>(c))) value = c - '0';
  if (radix == 16 && value < 0) value = kzHexDigit(static_cast<unsigned char>(c));
  if (value >= radix) value = -1;
  if (value >= 0) {
    for (int b = bits - 1; b >= 0; --b) *out++ = static_cast<char>('0' + ((value >> b) & 1));
    return true;
  }
  const bool letter = c == 'X' || c == 'x' || c == 'Z' || c == 'z';
  for (int b = 0; b < bits; ++b) *out++ = letter ? c : 'X';
  return letter;
}

int ExpandDigits(const char* digits, char* out, int radix, int bits) {
  int ok = 1;
  for (const char* p = digits ? digits : ""; *p; ++p) {
    if (!ExpandDigit(*p, radix, bits, out)) ok = 0;
  }
  *out = '\0';
  return ok;
}

// Groups of `bits` logic digits from the right, one output digit each.
int GroupDigits(const char* bits, char* out, int size, const char* mark) {
  static const char kHex[] = "0123456789ABCDEF";
  const char* text = bits ? bits : "";
  const int n = static_cast<int>(std::strlen(text));
  int first = n % size;
  if (first == 0) first = size;
  for (int start = 0; start < n; start = start == 0 ? first : start + size) {
    const int length = start == 0 ? first : size;
    bool allZ = true, binary = true;
    int value = 0;
    for (int i = start; i < start + length; ++i) {
      const char c = text[i];
      if (!IsHighZ(c)) allZ = false;
      if (c != '0' && c != '1') binary = false;
      value = value * 2 + (c == '1');
    }
    *out++ = allZ ? 'Z' : binary ? kHex[value] : 'X';
  }
  std::strcpy(out, mark);
  return kzLogicValid(bits);
}

}  // namespace

int kzLogicValid(const char* text) {
  if (!text || !*text) return 0;
  for (const char* p = text; *p; ++p) {
    if (!IsLogicDigit(*p)) return 0;
  }
  return 1;
}

int kzHexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t kzHexToInt(const char* text, const char** end) {
  uint32_t value = 0;
  const char* p = text;
  for (int i = 0; p && i < 8; ++i, ++p) {
    const int digit = kzHexDigit(static_cast<unsigned char>(*p));
    if (digit < 0) break;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  if (end) *end = p;
  return value;
}

int kzHexToBits(const char* digits, char* out) { return ExpandDigits(digits, out, 16, 4); }

int kzOctToBits(const char* digits, char* out) { return ExpandDigits(digits, out, 8, 3); }

int kzDecToBits(const char* text, char* out) {
  *out = '\0';
  if (!text || !*text) return 0;
  // A run of one logic letter stands for itself.
  if (text[0] == 'X' || text[0] == 'x' || text[0] == 'Z' || text[0] == 'z') {
    for (const char* p = text; *p; ++p) {
      if (*p != text[0]) return 0;
    }
    std::strcpy(out, text);
    return 1;
  }
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int digits = 0;
  int64_t value = 0;
  for (; *p; ++p, ++digits) {
    if (!ascii::IsDigit(static_cast<unsigned char>(*p))) return 0;
    value = value * 10 + (*p - '0');
    if (value > (negative ? 2147483648LL : 4294967295LL)) return 0;
  }
  if (digits == 0) return 0;
  static const int kWidth[] = {0, 4, 7, 10, 14, 17, 20, 24, 27, 30};
  const uint32_t word = static_cast<uint32_t>(negative ? -value : value);
  int width = negative || digits > 9 ? 32 : kWidth[digits];
  int used = 32;
  while (used > 0 && !(word >> (used - 1) & 1)) --used;
  if (used > width) width = used;
  for (int b = width - 1; b >= 0; --b) *out++ = static_cast<char>('0' + (word >> b & 1));
  *out = '\0';
  return 1;
}

int kzBitsToOct(const char* bits, char* out, int mark) {
  return GroupDigits(bits, out, 3, mark == 1 ? "\\O" : "");
}

int kzBitsToHex(const char* bits, char* out, int mark) {
  return GroupDigits(bits, out, 4, mark == 1 ? "\\H" : "");
}

int kzBitsToDec(const char* bits, char* out, int mark) {
  const char* text = bits ? bits : "";
  const size_t n = std::strlen(text);
  // Decimal width: n x log10(2), up to the next whole number (never whole for n > 0).
  const size_t width = n == 0 ? 0 : static_cast<size_t>(std::ceil(n * 0.30102999566398119521));
  bool binary = true, allZ = n > 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '0' && text[i] != '1') binary = false;
    if (!IsHighZ(text[i])) allZ = false;
  }
  std::string result;
  if (!binary) {
    result.assign(width, allZ ? 'Z' : 'X');
  } else {
    // Little-endian limbs of 10^9: value = value x 2 + bit for every bit.
    std::vector<uint32_t> limbs{0};
    size_t i = 0;
    while (i < n && text[i] == '0') ++i;
    for (; i < n; ++i) {
      uint32_t carry = text[i] == '1';
      for (uint32_t& limb : limbs) {
        const uint64_t v = static_cast<uint64_t>(limb) * 2 + carry;
        limb = static_cast<uint32_t>(v % 1000000000u);
        carry = static_cast<uint32_t>(v / 1000000000u);
      }
      if (carry) limbs.push_back(carry);
    }
    result = std::to_string(limbs.back());
    for (size_t k = limbs.size() - 1; k-- > 0;) {
      const std::string part = std::to_string(limbs[k]);
      result += std::string(9 - part.size(), '0') + part;
    }
    if (n == 0) result.clear();
    if (result.size() < width) result.insert(0, width - result.size(), '0');
  }
  if (mark == 1) result += "\\D";
  std::memcpy(out, result.c_str(), result.size() + 1);
  return kzLogicValid(bits);
}

int kzRadixToBits(const char* text, char* out) {
  *out = '\0';
  if (!text) return 0;
  const size_t n = std::strlen(text);
  if (n >= 3 && text[n - 2] == '\\') {
    const std::string value(text, n - 2);
    switch (ascii::ToUpper(text[n - 1])) {
      case 'B':
        if (!kzLogicValid(value.c_str())) return 0;
        std::strcpy(out, value.c_str());
        return 1;
      case 'D': return kzDecToBits(value.c_str(), out) ? 10 : 0;
      case 'H': return kzHexToBits(value.c_str(), out) ? 16 : 0;
      case 'O': return kzOctToBits(value.c_str(), out) ? 8 : 0;
      default: break;
    }
  }
  if (!kzLogicValid(text)) return 0;
  std::strcpy(out, text);
  return 1;
}
