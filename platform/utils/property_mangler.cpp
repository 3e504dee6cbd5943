// Property-name mangling: a marker byte, the decimal type and the marker again
// in front of every name that is not a plain user name.
#include "platform/utils/property_mangler.h"

#include <charconv>

namespace NQrlUtils {

namespace {
constexpr char kMarker = '\x1F';
}

std::string CPropertyMangler::Mangle(const std::string& name, Qrl::DataModel::PropertyType type) {
  if (type == Qrl::DataModel::ptUser && (name.empty() || name[0] != kMarker)) return name;
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, static_cast<int32_t>(type));
  std::string out;
  out.reserve(name.size() + 14);
  out += kMarker;
  out.append(digits, r.ptr);
  out += kMarker;
  out += name;
  return out;
}

namespace {

// Where the plain name begins (0 for a name without a well-formed marker,
// whose type is ptUser).
size_t PlainStart(const std::string& mangled, Qrl::DataModel::PropertyType& type) {
  type = Qrl::DataModel::ptUser;
  if (mangled.size() < 3 || mangled[0] != kMarker) return 0;
  size_t close = mangled.find(kMarker, 1);
  if (close == std::string::npos || close == 1) return 0;
  int32_t value = 0;
  const char* b = mangled.data() + 1;
  const char* e = mangled.data() + close;
  auto r = std::from_chars(b, e, value);
  if (r.ec != std::errc() || r.ptr != e) return 0;
  type = static_cast<Qrl::DataModel::PropertyType>(value);
  return close + 1;
}

}  // namespace

std::string CPropertyMangler::Unmangle(const std::string& mangled, Qrl::DataModel::PropertyType& type) {
  const size_t start = PlainStart(mangled, type);
  return start == 0 ? mangled : mangled.substr(start);
}

Qrl::DataModel::PropertyType CPropertyMangler::TypeOf(const std::string& mangled) {
  Qrl::DataModel::PropertyType type{};
  PlainStart(mangled, type);
  return type;
}

}  // namespace NQrlUtils
