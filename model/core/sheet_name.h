// The name of a sheet: a name text or a sheet number. Converted to text it
// gives the number in decimal when numeric, else the name; two sheet names
// are equal when their texts are, ignoring letter case.
#pragma once

#include <string>

#include "runtime/export.h"

namespace Qrl {

class LINTARA_API SheetName {
 public:
  // ---- Construction ----
  SheetName() = default;  // empty: no name, not numeric
  explicit SheetName(int number) : number_(number), numeric_(true) {}
  explicit SheetName(const char* name) : name_(name != nullptr ? name : "") {}
  SheetName(const SheetName&) = default;
  SheetName& operator=(const SheetName&) = default;
  ~SheetName() = default;

  // ---- Queries ----
  bool IsNumeric() const noexcept { return numeric_; }
  bool IsEmpty() const noexcept { return !numeric_ && name_.empty(); }
  const std::string& GetName() const noexcept { return name_; }
  // The decimal number when numeric, else the name; valid until the next
  // change of this value.
  operator const char*() const;
  bool operator==(const SheetName& other) const;
  bool operator!=(const SheetName& other) const { return !(*this == other); }

  // The sheet number; a name is parsed (ParseInt) and keeps its text.
  int __Number() const;
  // The sheet number as a settable reference: a name is parsed once and the
  // value becomes numeric, so from then on its text follows the number.
  int& __Number();
  int* __NumberPtr() { return &__Number(); }

 private:
  std::string name_;
  mutable std::string text_;
  mutable int number_ = -1;
  bool numeric_ = false;
};

// The leading decimal integer of a text as a stream reads it: white space
// skipped, an optional sign, digits up to the first other character; no
// digits give 0, values past the int range saturate.
LINTARA_API int ParseInt(const char* text) noexcept;
// Orders texts folding ASCII letter case; a prefix comes first.
LINTARA_API bool NoCaseLess(const std::string& a, const std::string& b) noexcept;

}  // namespace Qrl
