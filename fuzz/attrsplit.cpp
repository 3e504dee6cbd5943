// Fuzzes the attribute splitter: the name and value parts of any text, the
// text rebuilt from them, the value-list test and the SIGNAL upper-casing.
// The parts must be trimmed pieces of the input in order, and splitting a
// rebuilt NAME=VALUE must give the same parts back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/texts/attribute_internal.h"
#include "runtime/kzstr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool Trimmed(const std::string& s) { return s.empty() || (!IsSpace(s.front()) && !IsSpace(s.back())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* s = input.c_str();  // up to the first NUL, as the system reads it
  const size_t length = std::strlen(s);

  const std::string name = q_attr_name(s);
  const std::string value = q_attr_value(s);
  Check(Trimmed(name) && Trimmed(value));
  Check(name.size() + value.size() <= length);
  Check(name.find('=') == std::string::npos);
  if (!name.empty()) Check(std::strstr(s, name.c_str()) != nullptr);
  if (!value.empty()) Check(std::strstr(s, value.c_str()) != nullptr);

  // A rebuilt attribute splits into the same parts when its name holds no
  // blank (a blank would end a name given without "=").
  if (!name.empty() && name.find(' ') == std::string::npos) {
    char* rebuilt = q_build_attr_string(name.c_str(), value.c_str());
    Check(name == q_attr_name(rebuilt));
    Check(value == q_attr_value(rebuilt));
    qStringFree(rebuilt);
  }

  Check(qjAttrValueInList(value.c_str(), s) == 0 || !value.empty());
  q_valid_attr(s, 0);

  std::string copy(s);
  char* upper = UppercaseIfSignal(copy.data());
  Check(upper == nullptr || copy.size() == length);
  return 0;
}
