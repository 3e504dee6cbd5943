// Out-of-line destructors and defaults of the named host interfaces.
#include "model/core/host_interfaces.h"

#include "platform/db/pellan_handles.h"

namespace Qrl {

ProjectSettings::~ProjectSettings() = default;
BusContents::~BusContents() = default;
PropertyDefinition::~PropertyDefinition() = default;
PropertyDefinitionTable::~PropertyDefinitionTable() = default;

std::string IExternalsAsymilator::GetExternalsText(const ::Pellan::ContainerT<::Pellan::ISnapshot const>&) {
  return std::string();
}

}  // namespace Qrl

IRipperObserver::~IRipperObserver() = default;
