// Out-of-line destructors of the named host interfaces.
#include "model/core/host_interfaces.h"

namespace Qrl {

ProjectSettings::~ProjectSettings() = default;
BusContents::~BusContents() = default;
PropertyDefinition::~PropertyDefinition() = default;
PropertyDefinitionTable::~PropertyDefinitionTable() = default;

}  // namespace Qrl

IRipperObserver::~IRipperObserver() = default;
