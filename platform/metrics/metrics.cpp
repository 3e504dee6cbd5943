// Resolutions, units and the exact conversions between them.
//
// Every conversion is one rational scale applied in 128-bit integers: no
// intermediate can overflow, halves round away from zero, and a result beyond
// the range of long saturates.
#include <charconv>
#include <climits>
#include <cstring>

#include "platform/metrics/resolution.h"
#include "platform/metrics/unit.h"
#include "runtime/ascii.h"

namespace Qrl::Metrics {

namespace {

using i128 = __int128;

// num / den rounded half away from zero; den > 0.
i128 DivRound(i128 num, i128 den) {
  i128 q = num / den;
  i128 r = num % den;
  if (r < 0) r = -r;
  if (2 * r >= den) q += num < 0 ? -1 : 1;
  return q;
}

long Saturate(i128 v) {
  if (v > LONG_MAX) return LONG_MAX;
  if (v < LONG_MIN) return LONG_MIN;
  return static_cast<long>(v);
}

// Units per inch as a fraction num / den.
struct UnitScale {
  const char* abbreviation;
  int64_t num;
  int64_t den;
  int decimals;
};

constexpr UnitScale kUnits[] = {
    {"in", 1, 1, 3},
    {"mil", 1000, 1, 0},
    {"mm", 254, 10, 2},
    {"cm", 254, 100, 3},
};

const UnitScale& ScaleOf(Unit unit) {
  auto i = static_cast<size_t>(unit);
  return i < std::size(kUnits) ? kUnits[i] : kUnits[0];
}

}  // namespace

Resolution::Resolution(const char* text) noexcept : Resolution(kHundredthInch) {
  if (text == nullptr) return;
  const char* b = text;
  const char* e = text + std::strlen(text);
  while (b < e && ascii::IsSpace(static_cast<unsigned char>(*b))) ++b;
  while (e > b && ascii::IsSpace(static_cast<unsigned char>(e[-1]))) --e;
  int32_t code = 0;
  auto r = std::from_chars(b, e, code);
  if (r.ec == std::errc() && r.ptr == e && Resolution(code).UnitsPerInch() != 0) *this = Resolution(code);
}

int64_t Resolution::UnitsPerInch() const noexcept {
  switch (code_) {
    case kHundredthInch:
      return 100;
    case kConfig:
      return 2540000;
    default:
      return 0;
  }
}

const char* Resolution::GetResolutionSpecAttribute() noexcept { return "__ResolutionSpec"; }

long RConvert::To(const Resolution& to) const noexcept {
  int64_t from_upi = from_.UnitsPerInch();
  int64_t to_upi = to.UnitsPerInch();
  if (from_upi == 0 || to_upi == 0 || from_upi == to_upi) return value_;
  // A whole factor needs no rounding division (the common way into the
  // database, called for every coordinate).
  if (to_upi % from_upi == 0) {
    const int64_t factor = to_upi / from_upi;
    if (value_ <= LONG_MAX / factor && value_ >= LONG_MIN / factor) return value_ * factor;
  }
  // A whole divisor rounds in 64 bits (the way out of the database, called
  // for every coordinate a load reads): value / divisor is the same fraction.
  if (from_upi % to_upi == 0) {
    const int64_t divisor = from_upi / to_upi;
    int64_t q = value_ / divisor;
    int64_t r = value_ % divisor;
    if (r < 0) r = -r;
    if (2 * r >= divisor) q += value_ < 0 ? -1 : 1;
    return q;
  }
  return Saturate(DivRound(static_cast<i128>(value_) * to_upi, from_upi));
}

Unit FindUnitByAbbreviation(const std::string& abbreviation) {
  for (size_t i = 0; i < std::size(kUnits); ++i) {
    const char* a = kUnits[i].abbreviation;
    if (std::strlen(a) != abbreviation.size()) continue;
    bool same = true;
    for (size_t k = 0; k < abbreviation.size() && same; ++k) {
      same = ascii::ToLower(abbreviation[k]) == a[k];
    }
    if (same) return static_cast<Unit>(i);
  }
  return Unit::Inch;
}

const char* UnitTraits::Abbreviation() const noexcept { return ScaleOf(unit_).abbreviation; }

int UnitTraits::Decimals() const noexcept { return ScaleOf(unit_).decimals; }

double Convert::To(Unit unit) const noexcept {
  int64_t upi = from_.UnitsPerInch();
  if (upi == 0) return static_cast<double>(value_);
  const UnitScale& s = ScaleOf(unit);
  int64_t pow10 = 1;
  for (int i = 0; i < s.decimals; ++i) pow10 *= 10;
  // value * (num / den) / upi, in units of 10^-decimals.
  i128 scaled = DivRound(static_cast<i128>(value_) * s.num * pow10, static_cast<i128>(s.den) * upi);
  return static_cast<double>(scaled) / static_cast<double>(pow10);
}

}  // namespace Qrl::Metrics
