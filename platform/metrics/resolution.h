// Length resolutions of the metrics library: a code per resolution, its text
// form and the exact integer conversion of lengths between resolutions.
#pragma once

#include <cstdint>

#include "runtime/export.h"

namespace Qrl::Metrics {

// One resolution, named by its code. Code 1 is 100 units to the inch (memory,
// sheet files, unmarked database data); code 2 is 2,540,000 units to the inch
// (settings, database writing). Other codes are kept but have no scale: a
// conversion from or to them leaves the length unchanged.
class LINTARA_API Resolution {
 public:
  static constexpr int32_t kHundredthInch = 1;
  static constexpr int32_t kConfig = 2;

  // ---- Construction ----
  constexpr Resolution() noexcept : Resolution(kHundredthInch) {}
  constexpr explicit Resolution(int32_t code) noexcept : code_(code), text_{} { WriteText(); }
  // From the text form (the decimal code, blanks around it allowed). A text
  // that names no known resolution gives code 1, the resolution of unmarked
  // data.
  explicit Resolution(const char* text) noexcept;

  // ---- Queries ----
  int32_t Code() const noexcept { return code_; }
  // Units per inch; 0 for a code without a scale.
  int64_t UnitsPerInch() const noexcept;
  // The text form: the decimal code. Lives as long as this value.
  operator const char*() const noexcept { return text_; }
  const char* Text() const noexcept { return text_; }

  bool operator==(const Resolution& other) const noexcept { return code_ == other.code_; }

  // Base name of the database attribute that holds a resolution mark.
  static const char* GetResolutionSpecAttribute() noexcept;

 private:
  // Decimal text of the code (constant-initialisable, so process-wide
  // resolutions exist before any dynamic initialiser runs).
  constexpr void WriteText() noexcept {
    int64_t v = code_;
    char digits[12] = {};
    int n = 0;
    bool negative = v < 0;
    if (negative) v = -v;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    int i = 0;
    if (negative) text_[i++] = '-';
    while (n > 0) text_[i++] = digits[--n];
    text_[i] = '\0';
  }

  int32_t code_;
  char text_[12];
};

// A length in a resolution, converted to another resolution with exact
// integer arithmetic, rounding halves away from zero; results beyond the range
// of long saturate.
class LINTARA_API RConvert {
 public:
  RConvert(long value, const Resolution& from) noexcept : value_(value), from_(from) {}
  long To(const Resolution& to) const noexcept;

 private:
  long value_;
  Resolution from_;
};

}  // namespace Qrl::Metrics
