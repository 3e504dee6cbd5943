// Number texts of the settings, written and read with std::to_chars and
// std::from_chars so that the process locale never matters.
//
// Every reader takes the longest number at the start of the text and never
// fails: no number reads as 0, and magnitudes beyond the target type read as
// its limit (or as 0 when too small), never as undefined conversions.
#include "settings/string_convert.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>

#include "runtime/ascii.h"
#include "settings/settings_text.h"

namespace {

bool IsDigit(const char* p, const char* e) { return p < e && ascii::IsDigit(static_cast<unsigned char>(*p)); }

// Start of a decimal number after white space and an optional sign: the sign
// is reported, and p is left on the first digit or point. False when no digit
// follows.
bool NumberStart(const std::string& text, const char*& p, const char*& e, bool& negative) {
  p = text.data();
  e = p + text.size();
  while (p < e && ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
  negative = false;
  if (p < e && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  return IsDigit(p, e) || (p < e && *p == '.' && IsDigit(p + 1, e));
}

// Decimal magnitude of a number text that from_chars found out of range: > 0
// means too large, <= 0 too small.
long Magnitude(const char* p, const char* e) {
  long mag = 0;
  bool seen_nonzero = false;
  for (; IsDigit(p, e); ++p) {
    if (*p != '0') seen_nonzero = true;
    if (seen_nonzero) ++mag;
  }
  if (p < e && *p == '.') {
    for (++p; IsDigit(p, e); ++p) {
      if (seen_nonzero) continue;
      if (*p != '0') seen_nonzero = true;
      else --mag;
    }
  }
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    bool neg = p < e && *p == '-';
    if (p < e && (*p == '+' || *p == '-')) ++p;
    long exp = 0;
    for (; IsDigit(p, e); ++p) exp = exp < 100000000 ? exp * 10 + (*p - '0') : exp;
    mag += neg ? -exp : exp;
  }
  return mag;
}

template <typename T>
T ParseFloating(const std::string& text, T limit) {
  const char *p, *e;
  bool negative;
  if (!NumberStart(text, p, e, negative)) return 0;
  T value = 0;
  auto r = std::from_chars(p, e, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) value = Magnitude(p, e) > 0 ? limit : 0;
  else if (r.ec != std::errc()) value = 0;
  return negative ? -value : value;
}

}  // namespace

std::string Int2String(int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

int String2Int(const std::string& text) {
  const char *p, *e;
  bool negative;
  if (!NumberStart(text, p, e, negative) || !IsDigit(p, e)) return 0;
  unsigned long long magnitude = 0;
  auto r = std::from_chars(p, e, magnitude);
  const unsigned long long max_pos = INT_MAX;
  const unsigned long long max_neg = max_pos + 1;
  if (r.ec == std::errc::result_out_of_range) magnitude = ~0ull;
  if (negative) return magnitude >= max_neg ? INT_MIN : -static_cast<int>(magnitude);
  return magnitude >= max_pos ? INT_MAX : static_cast<int>(magnitude);
}

std::string Float2String(float value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
  std::string text(buf, r.ptr);
  size_t x = text.find('e');
  if (x != std::string::npos && x + 2 < text.size()) {
    size_t digits = text.size() - (x + 2);
    if (digits < 3) text.insert(x + 2, 3 - digits, '0');
  }
  return text;
}

float String2Float(const std::string& text) { return ParseFloating<float>(text, FLT_MAX); }

namespace Qrl::SettingsText {

double LeadingDouble(const std::string& text) { return ParseFloating<double>(text, DBL_MAX); }

int StrToL32(const std::string& text, int base) {
  const char* p = text.data();
  const char* e = p + text.size();
  while (p < e && ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  auto digit = [](char c) {
    if (ascii::IsDigit(static_cast<unsigned char>(c))) return c - '0';
    char l = ascii::ToLower(c);
    return l >= 'a' && l <= 'z' ? l - 'a' + 10 : 99;
  };
  bool hex_prefix = e - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2]) < 16;
  if (base == 0) base = hex_prefix ? 16 : (p < e && *p == '0') ? 8 : 10;
  if (base == 16 && hex_prefix) p += 2;
  const long long limit = negative ? 2147483648LL : 2147483647LL;
  long long magnitude = 0;
  for (; p < e && digit(*p) < base; ++p) {
    magnitude = magnitude * base + digit(*p);
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT_MAX;
  if (value <= -2147483648.0) return INT_MIN;
  return static_cast<int>(value);
}

std::string ExactFloatText(float value) {
  std::string text = Float2String(value);
  if (String2Float(text) == value || std::isnan(value)) return text;
  if (std::fabs(value) < 9.2e18f && std::trunc(value) == value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
    return std::string(buf, r.ptr);
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

}  // namespace Qrl::SettingsText
