// Database names of attribute names: a name and its property type map to one
// stored name and back. Plain user names are stored unchanged.
#pragma once

#include <string>

#include "platform/utils/property_type.h"
#include "runtime/export.h"

namespace NQrlUtils {

// Mangled form: a name of type ptUser is its own mangled form, unless it
// begins with the marker byte 0x1F; every other name (and such a name) becomes
// 0x1F, the decimal type, 0x1F, then the name. No legacy (text) name can hold
// the marker, so legacy names unmangle to themselves with type ptUser.
// Deterministic and invertible: Unmangle(Mangle(n, t)) gives n and t.
class LINTARA_API CPropertyMangler {
 public:
  static std::string Mangle(const std::string& name, Qrl::DataModel::PropertyType type);
  // The plain name; type receives the property type (ptUser for a name
  // without a well-formed marker).
  static std::string Unmangle(const std::string& mangled, Qrl::DataModel::PropertyType& type);
  // The property type alone, as Unmangle gives it (no copy of the name).
  static Qrl::DataModel::PropertyType TypeOf(const std::string& mangled);
};

}  // namespace NQrlUtils
