// One setting as the settings store and the configuration levels exchange it:
// name, read-only flags, value texts and default texts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/export.h"

namespace Qrl {

// readOnly[i] belongs to values[i]: 1 = read-only, 0 = writable. A value
// without a flag counts as writable; a flag without a value is ignored.
struct LINTARA_API QrlProperty {
  explicit QrlProperty(std::string n = std::string()) : name(std::move(n)) {}

  std::string name;
  std::vector<char> readOnly;
  std::vector<std::string> values;
  std::vector<std::string> defaults;
};

}  // namespace Qrl
