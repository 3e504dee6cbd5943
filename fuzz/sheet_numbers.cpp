// Fuzzes the number readers of texts stored in the design database: sheet
// numbers and ids, the stored sheet order, internal group ids and the
// leading 64-bit numbers. Each must agree with a plain reference reading,
// and the order comparison of sheet names must be a strict weak order.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbload/attribute_copy.h"
#include "dbload/parse_number_internal.h"
#include "model/core/sheet_name.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// The leading integer as a stream reads it, unbounded.
long double ReferenceValue(const char* s) {
  while (Space(*s)) ++s;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  long double v = 0;
  for (; Digit(*s); ++s) v = v * 10 + (*s - '0');
  return negative ? -v : v;
}

// The same, saturated to the int range.
int ReferenceInt(const char* s) {
  const long double v = ReferenceValue(s);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Texts whose number strtod reads the same way in the C locale: decimal
// digits, an optional point and exponent, no hexadecimal or named values.
bool PlainDecimal(const char* s) {
  while (Space(*s)) ++s;
  if (*s == '+' || *s == '-') ++s;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return false;
  return Digit(*s) || (*s == '.' && Digit(s[1]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* s = input.c_str();

  Check(Qrl::ParseInt(s) == ReferenceInt(s));

  const double d = Qrl::Pellan::ParseLeadingDouble(s);
  if (PlainDecimal(s)) {
    errno = 0;
    const double reference = std::strtod(s, nullptr);
    Check(d == reference || (std::isnan(d) && std::isnan(reference)));
  }

  int n = 0;
  const std::string text(s);  // up to the first zero byte, as the database keeps it
  const bool ok = Qrl::Pellan::ParseNonNegativeInt(n, text);
  bool digits = !text.empty();
  for (char c : text) digits = digits && Digit(c);
  Check(ok == (digits && ReferenceValue(text.c_str()) <= INT_MAX));
  Check(ok ? n == ReferenceInt(text.c_str()) : n == -1);

  // The 64-bit reader skips blanks and tabs only.
  const char* p = s;
  while (*p == ' ' || *p == '\t') ++p;
  const long double v = ReferenceValue(p);
  if (!Space(*p) && v > -9.0e18L && v < 9.0e18L) Check(Qrl::Pellan::ParseLeadingInt64(s) == static_cast<int64_t>(v));

  // Two halves of the input as sheet names: NoCaseLess is irreflexive and
  // asymmetric, and equality of names is its equivalence.
  const std::string a = text.substr(0, text.size() / 2), b = text.substr(text.size() / 2);
  Check(!Qrl::NoCaseLess(a, a));
  Check(!(Qrl::NoCaseLess(a, b) && Qrl::NoCaseLess(b, a)));
  const bool equivalent = !Qrl::NoCaseLess(a, b) && !Qrl::NoCaseLess(b, a);
  Check(equivalent == (Qrl::SheetName(a.c_str()) == Qrl::SheetName(b.c_str())));
  return 0;
}
