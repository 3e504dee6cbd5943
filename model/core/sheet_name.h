// The name of a sheet: a name text or a sheet number. Converted to text it
// gives the number in decimal when numeric, else the name.
#pragma once

#include <string>

#include "runtime/export.h"

namespace Qrl {

class LINTARA_API SheetName {
 public:
  // ---- Construction ----
  SheetName() = default;  // empty: no name, number 0
  explicit SheetName(int number) : number_(number), numeric_(true), parsed_(true) {}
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
  // The sheet number; for a name it is parsed (as atoi does) on first use.
  int& __Number();
  int __Number() const;

 private:
  void Parse() const;

  std::string name_;
  mutable std::string text_;
  mutable int number_ = 0;
  bool numeric_ = false;
  mutable bool parsed_ = false;
};

}  // namespace Qrl
