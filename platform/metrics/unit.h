// Display units of the metrics library: inch, mil, millimetre and centimetre,
// their abbreviations, and lengths converted from a resolution into a unit.
#pragma once

#include <string>

#include "platform/metrics/resolution.h"
#include "runtime/export.h"

namespace Qrl::Metrics {

enum class Unit : int32_t { Inch = 0, Mil = 1, Millimetre = 2, Centimetre = 3 };

// The unit of an abbreviation ("in", "mil", "mm", "cm", ignoring ASCII case);
// any other text, the empty one too, gives the inch, the built-in display unit.
LINTARA_API Unit FindUnitByAbbreviation(const std::string& abbreviation);

class LINTARA_API UnitTraits {
 public:
  explicit UnitTraits(Unit unit) noexcept : unit_(unit) {}

  const char* Abbreviation() const noexcept;
  // Decimals a length in this unit is rounded to: in 3, mil 0, mm 2, cm 3.
  int Decimals() const noexcept;

  // Name of the setting that holds the display unit.
  static const char* GetUnitCfgKey() noexcept { return "UNIT"; }

 private:
  Unit unit_;
};

// A length in a resolution, expressed in a unit: exact integer arithmetic,
// rounded half away from zero to the unit's decimals. A resolution without a
// scale gives the length unchanged.
class LINTARA_API Convert {
 public:
  Convert(long value, const Resolution& from) noexcept : value_(value), from_(from) {}
  double To(Unit unit) const noexcept;

 private:
  long value_;
  Resolution from_;
};

}  // namespace Qrl::Metrics
