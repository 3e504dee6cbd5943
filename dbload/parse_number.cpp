#include "dbload/parse_number_internal.h"

#include <limits>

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

}  // namespace Qrl::Pellan
