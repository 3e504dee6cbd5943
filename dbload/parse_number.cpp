#include "dbload/parse_number_internal.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "runtime/ascii.h"

namespace Qrl::Pellan {

int64_t ParseLeadingInt64(const char* s) noexcept {
  if (s == nullptr) return 0;
  while (*s == ' ' || *s == '\t') ++s;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  // Accumulated as a negative number: its range holds the smallest value.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool saturated = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    const int digit = *s - '0';
    if (value < (kMin + digit) / 10) {
      saturated = true;
      value = kMin;
      continue;
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (saturated || value == kMin) return std::numeric_limits<int64_t>::max();
  return -value;
}

double ParseLeadingDouble(const char* s) noexcept {
  if (s == nullptr) return 0;
  while (ascii::IsSpace(static_cast<unsigned char>(*s))) ++s;
  // from_chars takes a minus sign but no plus sign.
  const bool plus = *s == '+';
  if (plus && s[1] == '-') return 0;
  if (plus) ++s;
  double value = 0;
  const auto result = std::from_chars(s, s + std::strlen(s), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // atof answers an infinity for a huge value and zero for a tiny one, each
    // with its sign: which one follows from the decimal exponent of the first
    // significant digit, the exponent text added (saturated).
    auto digit = [](char c) { return ascii::IsDigit(static_cast<unsigned char>(c)); };
    const bool negative = *s == '-';
    const char* p = s + (negative ? 1 : 0);
    long place = 0;
    bool significant = false;
    for (; digit(*p); ++p) {
      if (significant) ++place;
      significant = significant || *p != '0';
    }
    // One point at most: an exponent after a second one is not this number's.
    if (*p == '.') {
      for (++p; digit(*p); ++p) {
        if (significant) continue;
        --place;
        significant = *p != '0';
      }
    }
    long exponent = 0;
    if ((*p == 'e' || *p == 'E') && (digit(p[1]) || ((p[1] == '+' || p[1] == '-') && digit(p[2])))) {
      const char* q = p + 1;
      const bool down = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; digit(*q); ++q) exponent = exponent < 1000000 ? exponent * 10 + (*q - '0') : exponent;
      if (down) exponent = -exponent;
    }
    const double magnitude = place + exponent < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
  }
  return result.ec == std::errc() ? value : 0;
}

}  // namespace Qrl::Pellan
