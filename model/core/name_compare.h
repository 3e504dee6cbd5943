// Names compared ignoring ASCII letter case: the one rule the object model
// uses wherever a name or keyword is matched without regard to case.
#pragma once

#include <string_view>

#include "runtime/ascii.h"

namespace model_names {

inline bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  }
  return true;
}

// Attribute names as q_get_attribute compares them: the same first character
// exactly, the rest ignoring case; two empty names are equal.
inline bool AttributeNameEquals(std::string_view a, std::string_view b) noexcept {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return a.front() == b.front() && EqualNoCase(a, b);
}

}  // namespace model_names
