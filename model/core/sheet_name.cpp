// Sheet names. A numeric value keeps its number; a name is parsed into its
// number once, on first use, with the rules of atoi (locale-independent).
#include "model/core/sheet_name.h"

#include <cstdint>

#include "runtime/ascii.h"

namespace Qrl {

void SheetName::Parse() const {
  if (parsed_) return;
  parsed_ = true;
  const char* p = name_.c_str();
  while (ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; ascii::IsDigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) v = int64_t{INT32_MAX} + 1;  // saturate; wraps as below
  }
  number_ = static_cast<int>(static_cast<uint32_t>(negative ? -v : v));
}

SheetName::operator const char*() const {
  if (!numeric_) return name_.c_str();
  text_ = std::to_string(number_);
  return text_.c_str();
}

int& SheetName::__Number() {
  Parse();
  return number_;
}

int SheetName::__Number() const {
  Parse();
  return number_;
}

}  // namespace Qrl
