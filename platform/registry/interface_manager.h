// The interface registry: optional services registered by name as factories,
// looked up when needed; a missing name or a null instance is a missing service.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/export.h"

namespace Qrl {

// Base of every interface handed out through the registry.
class LINTARA_API IInterface {
 public:
  virtual ~IInterface();
};

// Makes instances of one named interface and takes them back.
class LINTARA_API IInterfaceFactory {
 public:
  virtual ~IInterfaceFactory();
  // A new instance, or null when none can be made.
  virtual IInterface* CreateInterface() = 0;
  // Gives back an instance this factory made.
  virtual void ReleaseInterface(IInterface* instance) = 0;
};

// The process-wide registry (made on first use, never destroyed).
class LINTARA_API InterfaceManager {
 public:
  static InterfaceManager& Instance();

  InterfaceManager(const InterfaceManager&) = delete;
  InterfaceManager& operator=(const InterfaceManager&) = delete;

  // Registers (or replaces) the factory of a name; the registry owns it. A
  // null factory removes the name. A removed or replaced factory is kept, so
  // that the instances it made can still be given back to it.
  void RegisterFactory(const std::string& name, std::unique_ptr<IInterfaceFactory> factory);
  // Removes the factory of a name; false when there was none.
  bool UnregisterFactory(const std::string& name);
  // The factory of a name, or null.
  IInterfaceFactory* GetFactory(const std::string& name) const;
  bool HasFactory(const std::string& name) const { return GetFactory(name) != nullptr; }

 private:
  InterfaceManager() = default;
  ~InterfaceManager() = default;

  std::map<std::string, std::unique_ptr<IInterfaceFactory>> factories_;
  std::vector<std::unique_ptr<IInterfaceFactory>> retired_;  // removed, kept for their instances
};

// An instance of a named interface, created on construction and given back to
// its factory on every path (Release or destruction). Empty when the name has
// no factory, the factory makes none, or the instance is not a T.
template <class T>
class InterfacePtr {
 public:
  explicit InterfacePtr(const std::string& name) : factory_(InterfaceManager::Instance().GetFactory(name)) {
    if (factory_ == nullptr) return;
    instance_ = factory_->CreateInterface();
    typed_ = dynamic_cast<T*>(instance_);
  }
  InterfacePtr(const InterfacePtr&) = delete;
  InterfacePtr& operator=(const InterfacePtr&) = delete;
  ~InterfacePtr() { Release(); }

  T* get() const noexcept { return typed_; }
  T* operator->() const noexcept { return typed_; }
  explicit operator bool() const noexcept { return typed_ != nullptr; }

  // Gives the instance back to its factory; the pointer becomes empty.
  void Release() {
    if (factory_ != nullptr && instance_ != nullptr) factory_->ReleaseInterface(instance_);
    instance_ = nullptr;
    typed_ = nullptr;
  }

 private:
  IInterfaceFactory* factory_ = nullptr;
  IInterface* instance_ = nullptr;
  T* typed_ = nullptr;
};

}  // namespace Qrl
