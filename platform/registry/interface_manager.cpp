// The interface registry: a map from name to owned factory. Lookups of names
// without a factory answer null; the registry lives until the process ends.
#include "platform/registry/interface_manager.h"

namespace Qrl {

IInterface::~IInterface() = default;
IInterfaceFactory::~IInterfaceFactory() = default;

InterfaceManager& InterfaceManager::Instance() {
  static InterfaceManager* manager = new InterfaceManager();  // deliberately leaked
  return *manager;
}

void InterfaceManager::RegisterFactory(const std::string& name, std::unique_ptr<IInterfaceFactory> factory) {
  UnregisterFactory(name);
  if (factory != nullptr) factories_[name] = std::move(factory);
}

// A factory that leaves the registry stays alive: instances it made may
// still be given back to it.
bool InterfaceManager::UnregisterFactory(const std::string& name) {
  auto it = factories_.find(name);
  if (it == factories_.end()) return false;
  retired_.push_back(std::move(it->second));
  factories_.erase(it);
  return true;
}

IInterfaceFactory* InterfaceManager::GetFactory(const std::string& name) const {
  auto it = factories_.find(name);
  return it == factories_.end() ? nullptr : it->second.get();
}

}  // namespace Qrl
