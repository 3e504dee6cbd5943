// The current flow type of the standard attribute names (process-wide).
#include "platform/utils/attribute_names.h"

namespace NQrlUtils::NAttributeNames {

namespace {

std::string& FlowType() {
  static std::string* flow = new std::string();  // deliberately leaked
  return *flow;
}

}  // namespace

void SetCurrentFlowType(const std::string& flowType) { FlowType() = flowType; }

const std::string& GetCurrentFlowType() { return FlowType(); }

}  // namespace NQrlUtils::NAttributeNames
