// Standard attribute names of the utility library and the flow type that
// selects them. Every flow type known here uses the default names.
#pragma once

#include <string>

#include "runtime/export.h"

namespace NQrlUtils::NAttributeNames {

// The names of the default flow type.
inline constexpr const char pinNumber[] = "#";
inline constexpr const char refDesignator[] = "REFDES";
inline constexpr const char globalSignalName[] = "SIGNAL";
inline constexpr const char pinType[] = "PINTYPE";

// Records the flow type (the names above stay as they are); empty at start.
LINTARA_API void SetCurrentFlowType(const std::string& flowType);
LINTARA_API const std::string& GetCurrentFlowType();

}  // namespace NQrlUtils::NAttributeNames
