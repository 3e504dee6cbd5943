// Test doubles of the host interfaces the database loaders and stores ask the
// interface registry for: each records its calls as lines and answers what
// the test set. Register() installs a factory that hands out one shared
// double; the registration is removed with the returned guard.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/core/contents_filter.h"
#include "platform/constraints/tamsin.h"
#include "platform/registry/interface_manager.h"

namespace testing_hosts {

// Hands out one instance and takes it back without deleting it.
template <class T>
class SharedFactory final : public Qrl::IInterfaceFactory {
 public:
  explicit SharedFactory(T* instance) : instance_(instance) {}
  Qrl::IInterface* CreateInterface() override {
    ++created;
    return instance_;
  }
  void ReleaseInterface(Qrl::IInterface* instance) override {
    if (instance == instance_) ++released;
  }
  int created = 0;
  int released = 0;

 private:
  T* instance_;
};

// Unregisters a name when it goes.
class Registration {
 public:
  explicit Registration(std::string name) : name_(std::move(name)) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Qrl::InterfaceManager::Instance().UnregisterFactory(name_); }

 private:
  std::string name_;
};

// Registers `instance` under a name; the factory stays owned by the registry.
template <class T>
std::unique_ptr<Registration> Register(const std::string& name, T* instance, SharedFactory<T>** factory = nullptr) {
  auto made = std::make_unique<SharedFactory<T>>(instance);
  if (factory != nullptr) *factory = made.get();
  Qrl::InterfaceManager::Instance().RegisterFactory(name, std::move(made));
  return std::make_unique<Registration>(name);
}

class RecordingContentsFilter final : public Qrl::IContentsFilter {
 public:
  bool IsComponentFiltered(const Pellan::Index& component, const Pellan::ContainerT<Pellan::IBlockViewQrl const>&,
                           const Pellan::IUIDManager&, const Pellan::ContainerT<Pellan::IPath const>&,
                           bool& filtered) override {
    calls.push_back("filtered " + std::to_string(component.ToUInt64()));
    filtered = filterAll;
    return filterAll;
  }
  bool GetComponentColor(const Pellan::Index& component, int& color) override {
    calls.push_back("color " + std::to_string(component.ToUInt64()));
    color = this->color;
    return this->color >= 0;
  }
  bool GetAttributeValue(const Pellan::Index& component, const std::string& name, std::string& value) override {
    calls.push_back("attribute " + std::to_string(component.ToUInt64()) + " " + name);
    value = replacement;
    return !replacement.empty();
  }
  bool IsComponentMarked(const Pellan::Index& component) override {
    calls.push_back("marked " + std::to_string(component.ToUInt64()));
    return crossed;
  }
  bool FilterNetData(Pellan::NetDataQrl& data, const Pellan::IUIDManager&,
                     const Pellan::ContainerT<Pellan::IPath const>&) override {
    calls.push_back("net " + data.name);
    if (dropNets) data.segments = Pellan::ListSegmentsQrl();
    return dropNets;
  }
  bool IsComponentCrossed(const Pellan::Index& component) override {
    calls.push_back("crossed " + std::to_string(component.ToUInt64()));
    return crossed;
  }
  bool GetMarkupColor(const Pellan::Index& component, int& color) override {
    calls.push_back("markup " + std::to_string(component.ToUInt64()));
    color = this->color;
    return this->color >= 0;
  }

  std::vector<std::string> calls;
  bool filterAll = false;
  bool dropNets = false;
  bool crossed = false;
  int color = -1;
  std::string replacement;
};

// The constraint-reuse library as a test sees it: answers `constraints` and
// records every call.
class RecordingTamsin final : public STamsin::Backend {
 public:
  RecordingTamsin() : previous_(STamsin::SetBackend(this)) {}
  ~RecordingTamsin() override { STamsin::SetBackend(previous_); }
  Pellan::Result InitKvrConfig(const Pellan::MutableContainerT<Pellan::ISnapshot>&, const std::string& block) override {
    calls.push_back("init " + block);
    return Pellan::Result::Success();
  }
  bool HasNonDefaultConstraints(const Pellan::ListT<Pellan::Index>& flatNets,
                                const Pellan::ContainerT<Pellan::ISnapshot const>&, const std::string& block) override {
    calls.push_back("constraints " + block + " " + std::to_string(flatNets.size()));
    return constraints;
  }

  std::vector<std::string> calls;
  bool constraints = false;

 private:
  STamsin::Backend* previous_;
};

}  // namespace testing_hosts
