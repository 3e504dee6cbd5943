// Number conversions: integer and floating-point texts, the engineering-number
// reader and formatter, and calendar fields.
//
// The rotating buffers are process-wide and unlocked; each holds the longest
// "%f" text of a double, so no value can overrun one. Digits come from
// std::to_chars and std::from_chars, which ignore the process locale. Scaling by
// a prefix multiplies or divides by an exact power of ten, so "3n" is the double
// nearest to 3e-9.
#include "runtime/kzcvt.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/ascii.h"
#include "runtime/kzerr.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"

// The catalogue functions are optional at link time.
extern "C" __attribute__((weak)) kzMsgFile* kzMsgLib(void);

namespace {

constexpr int kRotatingCount = 8;
// "%f" of -DBL_MAX: sign, 309 digits, point, 6 decimals, terminator.
constexpr int kRotatingSize = 320;

char g_rotating[kRotatingCount][kRotatingSize];
unsigned g_rotating_calls = 0;

char* NextBuffer() { return g_rotating[g_rotating_calls++ % kRotatingCount]; }

// Digits of the magnitude from the lowest, the sign, then reversed in place;
// the magnitude is taken unsigned so the most negative value prints whole.
template <class Int, class UInt>
char* IntegerText(Int value, char* buf) {
  UInt magnitude = value < 0 ? UInt(0) - static_cast<UInt>(value) : static_cast<UInt>(value);
  char* p = buf;
  do {
    *p++ = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *p++ = '-';
  *p = '\0';
  return kzStrReverse(buf);
}

}  // namespace

char* kzCvtItoaBuf(int value, char* buf) { return IntegerText<int, unsigned>(value, buf); }

char* kzCvtItoa(int value) { return kzCvtItoaBuf(value, NextBuffer()); }

char* kzCvtLtoa(long value) { return IntegerText<long, unsigned long>(value, NextBuffer()); }

char* kzCvtFtoa(double value) {
  char* buf = NextBuffer();
  const auto result = std::to_chars(buf, buf + kRotatingSize - 1, value, std::chars_format::fixed, 6);
  *result.ptr = '\0';
  // Trailing zeros go (never the first character), then a trailing point.
  char* end = result.ptr;
  while (end - 1 > buf && end[-1] == '0') *--end = '\0';
  if (end - 1 >= buf && end[-1] == '.') end[-1] = '\0';
  return buf;
}

// ---------------------------------------------------------------------------
// Engineering numbers
// ---------------------------------------------------------------------------

namespace {

kzMsgFile* Kzlib() { return kzMsgLib ? kzMsgLib() : nullptr; }

// 10^0 .. 10^18 are exact doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                             1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// value x 10^exp for |exp| <= 18, correctly rounded for exact values.
double Scale(double value, int exp) {
  if (exp > 0) return value * kPow10[exp];
  if (exp < 0) return value / kPow10[-exp];
  return value;
}

const char* const kPrefixLetters[] = {"a", "f", "p", "n", "u", "m", "", "k", "M", "G", "T"};
constexpr int kPrefixCount = 11;

int PrefixExponent(int index) { return (index - KZ_ENG_NONE) * 3; }

// Reads a decimal floating-point number as the C runtime's strtod does for
// decimal texts: white space, sign, digits with an optional point, exponent.
// Returns the end of the number, or text when there is none (value 0).
const char* ReadNumber(const char* text, double* value) {
  *value = 0.0;
  const char* p = text;
  while (ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* start = p;
  // Mantissa: digits with at most one point, at least one digit.
  int intDigits = 0;        // significant digits before the point
  int leadingZeros = 0;     // zeros after the point before the first non-zero digit
  bool nonZero = false, point = false, digit = false;
  for (;; ++p) {
    if (ascii::IsDigit(static_cast<unsigned char>(*p))) {
      digit = true;
      if (*p != '0') nonZero = true;
      if (!point && nonZero) ++intDigits;
      if (point && !nonZero) ++leadingZeros;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return text;
  // Exponent: only when digits follow the letter and its sign.
  long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '+' || *q == '-') expNegative = *q++ == '-';
    if (ascii::IsDigit(static_cast<unsigned char>(*q))) {
      for (; ascii::IsDigit(static_cast<unsigned char>(*q)); ++q) {
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      }
      if (expNegative) exponent = -exponent;
      p = q;
    }
  }
  double v = 0.0;
  const auto result = std::from_chars(start, p, v, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the number decides between overflow and underflow.
    long magnitude = (intDigits > 0 ? intDigits : -leadingZeros) + exponent;
    v = nonZero && magnitude > 0 ? HUGE_VAL : 0.0;
  }
  *value = negative ? -v : v;
  return p;
}

// Prefix word of an engineering prefix letter (lower case), its exponent.
struct PrefixWord {
  const char* word;
  int exponent;
};

// The prefix beginning at p (letter case ignored), or null.
const PrefixWord* PrefixAt(const char* p) {
  static const PrefixWord kAtto{"atto", -18}, kFemto{"femto", -15}, kGiga{"giga", 9},
      kKilo{"kilo", 3}, kNano{"nano", -9}, kPico{"pico", -12}, kTera{"tera", 12},
      kMeg{"meg", 6}, kMilli{"milli", -3}, kMicro{"u", -6};
  switch (ascii::ToLower(*p)) {
    case 'a': return &kAtto;
    case 'f': return &kFemto;
    case 'g': return &kGiga;
    case 'k': return &kKilo;
    case 'n': return &kNano;
    case 'p': return &kPico;
    case 't': return &kTera;
    case 'm': return ascii::ToLower(p[1]) == 'e' ? &kMeg : &kMilli;
    case 'u': return &kMicro;
    default: return nullptr;
  }
}

// Characters of the unit word beginning at p (letter case ignored), 0 if none.
int UnitLength(const char* p) {
  switch (ascii::ToLower(*p)) {
    case 'a': return kzStrMatchLen("amps", p);
    case 'f': return kzStrMatchLen("farads", p);
    case 'h': {
      const int hz = kzStrMatchLen("hz", p);
      const int henries = kzStrMatchLen("henries", p);
      return henries >= hz ? henries : hz;
    }
    case 'o': return kzStrMatchLen("ohms", p);
    case 's': return kzStrMatchLen("seconds", p);
    case 'v': return kzStrMatchLen("volts", p);
    default: return 0;
  }
}

}  // namespace

int kzStrMatchLen(const char* word, const char* text) {
  if (!word || !text) return 0;
  int n = 0;
  while (word[n] && text[n] && ascii::ToLower(word[n]) == ascii::ToLower(text[n])) ++n;
  return n;
}

double kzStrToDoubleEng(const char* text, const char** end) {
  if (!text) {
    if (end) *end = text;
    return 0.0;
  }
  double value;
  const char* p = ReadNumber(text, &value);
  if (p != text) {
    if (const PrefixWord* prefix = PrefixAt(p)) {
      value = Scale(value, prefix->exponent);
      // The whole matching part of the prefix word, at least its letter.
      const int n = kzStrMatchLen(prefix->word, p);
      p += n > 1 ? n : 1;
    }
    p += UnitLength(p);
  }
  if (end) *end = p;
  return value;
}

double kzStrToDoubleUnit(const char* text, const char** end, int defaultPrefix, const char* unit) {
  double value = 0.0;
  const char* p = text ? ReadNumber(text, &value) : text;
  if (p && p != text) {
    const size_t rest = std::strlen(p);
    if (unit && rest > 0 && static_cast<size_t>(kzStrMatchLen(unit, p)) == rest) {
      p += rest;
    } else if (rest == 0) {
      if (defaultPrefix >= 0 && defaultPrefix < kPrefixCount) {
        value = Scale(value, PrefixExponent(defaultPrefix));
      }
    } else {
      // Letters compared in lower case: the first of "m" (milli) and "M" wins.
      static const char kLower[] = "afpnum\0kmgt";
      const char c = ascii::ToLower(*p);
      for (int i = 0; i < kPrefixCount; ++i) {
        if (i != KZ_ENG_NONE && c == kLower[i]) {
          value = Scale(value, PrefixExponent(i));
          ++p;
          break;
        }
      }
      if (unit) p += kzStrMatchLen(unit, p);
    }
  }
  if (end) *end = p;
  return value;
}

int kzEngPrefixIndex(const char* text) {
  if (!text || !*text) return KZ_ENG_NONE;
  for (int i = 0; i < kPrefixCount; ++i) {
    if (i != KZ_ENG_NONE && *text == kPrefixLetters[i][0]) return i;
  }
  kzErrFail(nullptr, Kzlib(), 1201, text);
}

const char* kzEngPrefixLetter(int exponent) {
  if (exponent % 3 != 0 || exponent < -18 || exponent > 12) return nullptr;
  return kPrefixLetters[exponent / 3 + KZ_ENG_NONE];
}

// ---------------------------------------------------------------------------
// Formatting floating-point numbers
// ---------------------------------------------------------------------------

namespace {

// The significant digits of |value| and its decimal exponent p (the point
// after the first digit counts as 1), as the C runtime's _ecvt gives them.
struct Digits {
  std::string digits;
  int point = 0;
  bool negative = false;
};

// value must be finite; count from 1 to 40.
Digits SignificantDigits(double value, int count, bool trimZeros) {
  Digits d;
  d.negative = value < 0;
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                    count - 1);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', r.ptr - buf));
  for (const char* c = buf; c < e; ++c) {
    if (*c != '.') d.digits += *c;
  }
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
  d.point = exponent + 1;
  if (trimZeros) {
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  }
  return d;
}

// Digits with the point after `point` digits: "0.000ddd" for point <= 0,
// zeros appended up to point digits, no point when none follow it.
std::string FixedText(const std::string& digits, int point) {
  const int n = static_cast<int>(digits.size());
  if (point <= 0) return "0." + std::string(-point, '0') + digits;
  if (point < n) return digits.substr(0, point) + "." + digits.substr(point);
  return digits + std::string(point - n, '0');
}

// Digits with the point after the first k digits (zeros added when fewer),
// then "e" and the exponent.
std::string ExponentText(const std::string& digits, int k, int exponent) {
  return FixedText(digits, k) + "e" + std::to_string(exponent);
}

int FloorMod3(int v) { return ((v % 3) + 3) % 3; }

bool NonFinite(double value, std::string& text) {
  if (std::isnan(value)) {
    text = "nan";
  } else if (std::isinf(value)) {
    text = value < 0 ? "-inf" : "inf";
  } else {
    return false;
  }
  return true;
}

std::string Dtostr(double x, int mode, int count, double threshold) {
  std::string special;
  if (NonFinite(x, special)) return special;
  if (-threshold <= x && x <= threshold) return mode == 1 || mode == 2 ? "0e0" : "0";
  if (x == 0) return mode == 1 || mode == 2 ? "0e0" : "0";  // negative threshold
  const Digits d = SignificantDigits(x, count < 1 ? 1 : count > 40 ? 40 : count, true);
  const std::string sign = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  const int p = d.point;
  const int s = d.negative ? 1 : 0;
  switch (mode) {
    case 0: {
      const int fixedLength = p < 1 ? n - p + 2 + s : p < n ? n + 1 + s : p + s;
      const int exponentLength = n + static_cast<int>(std::to_string(p).size()) + 3 + s;
      if (exponentLength >= fixedLength) return sign + FixedText(d.digits, p);
      return sign + ExponentText(d.digits, 1, p - 1);
    }
    case 1:
      return sign + ExponentText(d.digits, 1, p - 1);
    default: {
      const int r = FloorMod3(p - 1);
      const int exponent = p - 1 - r;
      const char* letter = mode == 3 ? kzEngPrefixLetter(exponent) : nullptr;
      if (letter) return sign + FixedText(d.digits, r + 1) + letter;
      return sign + ExponentText(d.digits, r + 1, exponent);
    }
  }
}

char g_dtostr[128];

}  // namespace

const char* kzCvtDtostr(double value, int mode, int digits, double threshold) {
  if (mode < 0 || mode > 3) {
    kzErrRaise(kzErrClassPrecondition, kzErrLocRoutine("kzCvtDtostr"), Kzlib(), 1200, mode);
  }
  const std::string text = Dtostr(value, mode, digits, threshold);
  kzStrNCpy(g_dtostr, text.c_str(), static_cast<int>(sizeof g_dtostr));
  return g_dtostr;
}

void kzCvtDtostrBuf(kzStrBuf* buf, double value, int precision, int prefix, int flags) {
  if (!buf) return;
  kzStrBufClear(buf);
  std::string special;
  if (NonFinite(value, special)) {
    kzStrBufAppend(buf, special.c_str());
    return;
  }
  if (prefix < 0) flags |= KZ_DTOSTR_AUTO;
  if (prefix < 0 || prefix >= kPrefixCount) prefix = KZ_ENG_NONE;
  const bool fixed = (flags & KZ_DTOSTR_FIXED) != 0;
  const int count = precision < 1 ? 1 : precision > 40 ? 40 : precision;

  // The exponent c of the text: engineering exponent, or the prefix's.
  int c = PrefixExponent(prefix);
  if (flags & KZ_DTOSTR_AUTO) {
    c = 0;
    if (value != 0) {
      const int p = SignificantDigits(value, fixed ? 17 : count, false).point;
      c = p - 1 - FloorMod3(p - 1);
    }
  }
  std::string text;
  if (fixed) {
    const int decimals = precision < 0 ? 0 : precision > 340 ? 340 : precision;
    const double scaled = c >= -18 && c <= 18 ? Scale(value, -c) : value / std::pow(10.0, c);
    std::string out(700, '\0');
    const auto r = std::to_chars(out.data(), out.data() + out.size(), scaled,
                                 std::chars_format::fixed, decimals);
    text.assign(out.data(), r.ptr);
  } else {
    const Digits d = SignificantDigits(value, count, (flags & KZ_DTOSTR_TRIM) != 0);
    if (d.negative) text.push_back('-');
    text += value == 0 ? FixedText(d.digits, 1) : FixedText(d.digits, d.point - c);
  }
  if (flags & (KZ_DTOSTR_EXPONENT | KZ_DTOSTR_AUTO)) {
    if (const char* letter = kzEngPrefixLetter(c)) {
      text += letter;
    } else {
      text += 'e';
      text += std::to_string(c);
    }
  }
  kzStrBufAppend(buf, text.c_str());
}

const char* kzCvtDtostrStatic(double value, int precision, int prefix, int flags) {
  static kzStrBuf* buf = kzStrBufNew(64);  // lives for the process
  kzCvtDtostrBuf(buf, value, precision, prefix, flags);
  return kzStrBufText(buf);
}

// ---------------------------------------------------------------------------
// Calendar fields
// ---------------------------------------------------------------------------

int kzCvtTime(int64_t seconds, int* month, int* day, int* year, int* hour, int* minute,
              int* second) {
  // Days and seconds of the day, floored so that times before 1970 work too.
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Gregorian date of a day number (days since 1970-01-01), in 400-year eras
  // that begin on 1 March so that the leap day falls at the end of a year.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t d = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yearOfEra + era * 400 + (m <= 2 ? 1 : 0);
  if (month) *month = static_cast<int>(m);
  if (day) *day = static_cast<int>(d);
  if (year) *year = static_cast<int>(y);
  if (hour) *hour = static_cast<int>(rest / 3600);
  if (minute) *minute = static_cast<int>(rest / 60 % 60);
  if (second) *second = static_cast<int>(rest % 60);
  return 1;
}

const char* kzCvtHundredths(long hundredths) {
  static char buf[48];
  const bool negative = hundredths < 0;
  const unsigned long long v =
      negative ? 0ULL - static_cast<unsigned long long>(hundredths) : hundredths;
  std::string text = negative ? "-" : "";
  auto two = [](unsigned long long n) {
    std::string t = std::to_string(n);
    return t.size() < 2 ? "0" + t : t;
  };
  text += two(v / 360000) + ":" + two(v / 6000 % 60) + ":" + two(v / 100 % 60) + "." +
          two(v % 100);
  kzStrNCpy(buf, text.c_str(), static_cast<int>(sizeof buf));
  return buf;
}
