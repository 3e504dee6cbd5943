// Sheet names. A numeric value keeps its number; a name gives its number by
// ParseInt (locale-independent) until the settable form makes it numeric.
#include "model/core/sheet_name.h"

#include <climits>
#include <cstdint>

#include "runtime/ascii.h"

namespace Qrl {

// " -12ab" gives -12: the space is skipped and the scan ends at "a".
int ParseInt(const char* text) noexcept {
  if (text == nullptr) return 0;
  const char* p = text;
  while (ascii::IsSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; ascii::IsDigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    // The cap is one above INT_MAX so that a negative text can still reach INT_MIN. Applied after
    // every digit, it also keeps v * 10 + 9 far inside 64 bits however long the text is.
    if (v > int64_t{INT_MAX} + 1) v = int64_t{INT_MAX} + 1;  // saturate below
  }
  if (negative) return v > int64_t{INT_MAX} ? INT_MIN : static_cast<int>(-v);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

bool NoCaseLess(const std::string& a, const std::string& b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = ascii::ToLower(static_cast<unsigned char>(a[i]));
    const unsigned char y = ascii::ToLower(static_cast<unsigned char>(b[i]));
    // Bytes are compared unsigned, so characters beyond ASCII sort after the ASCII ones.
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

SheetName::operator const char*() const {
  if (!numeric_) return name_.c_str();
  text_ = std::to_string(number_);
  return text_.c_str();
}

bool SheetName::operator==(const SheetName& other) const {
  // Comparing the texts makes the number 3 equal to the name "3", but not to "03".
  const std::string a = static_cast<const char*>(*this);
  const std::string b = static_cast<const char*>(other);
  return !NoCaseLess(a, b) && !NoCaseLess(b, a);
}

int SheetName::__Number() const {
  // The value stays non-numeric here, so the name is parsed again on each call and still supplies
  // the text.
  if (!numeric_) number_ = ParseInt(name_.c_str());
  return number_;
}

int& SheetName::__Number() {
  if (!numeric_) {
    number_ = ParseInt(name_.c_str());
    numeric_ = true;
  }
  return number_;
}

}  // namespace Qrl
