// The named host services the model looks up in the interface registry, each
// optional: project data, property managers, attribute migration, GUI
// queries, component assimilation, composite deletion and ripper observers.
#pragma once

#include <map>
#include <string>

#include "model/core/text.h"
#include "platform/db/pellan_index.h"
#include "platform/registry/interface_manager.h"
#include "platform/utils/property_type.h"
#include "runtime/export.h"

class block;
class component;
class ripper;
class text;

namespace Pellan {
class ISnapshot;
class IBlock;
template <class T>
class ContainerT;
template <class T>
class MutableContainerT;
}  // namespace Pellan

namespace Qrl {

class IUpdateQueue;

// Registry names of the services.
inline constexpr const char kIProjectData[] = "IProjectData";
inline constexpr const char kICommonPropertyManager[] = "ICommonPropertyManager";
inline constexpr const char kIConstraintPropertyManager[] = "IConstraintPropertyManager";
inline constexpr const char kIAttributeMigrator[] = "IAttributeMigrator";
inline constexpr const char kISchematicGuiQuery[] = "ISchematicGuiQuery";
inline constexpr const char kIExternalsAsymilator[] = "IExternalsAsymilator";
inline constexpr const char kICompositeHandler[] = "ICompositeHandler";

class LINTARA_API ProjectSettings {
 public:
  virtual ~ProjectSettings();
  // The empty text, "[]" or "()".
  virtual std::string GetBusBracketStyle() const = 0;
};

// The bundles of a project: bundle name -> member names separated by ",".
class LINTARA_API BusContents {
 public:
  virtual ~BusContents();
  std::map<std::string, std::string>& GetMap() noexcept { return map_; }
  const std::map<std::string, std::string>& GetMap() const noexcept { return map_; }

 private:
  std::map<std::string, std::string> map_;
};

class LINTARA_API PropertyDefinition {
 public:
  virtual ~PropertyDefinition();
  virtual bool IsVisibleByDefault() const = 0;
};

class LINTARA_API PropertyDefinitionTable {
 public:
  virtual ~PropertyDefinitionTable();
  // The definition of a property name, or null.
  virtual const PropertyDefinition* Find(const std::string& name) = 0;
  // Gives a definition back.
  virtual void Release(const PropertyDefinition* definition) = 0;
};

class LINTARA_API IProjectData : public IInterface {
 public:
  virtual ProjectSettings* GetProjectSettings() = 0;
  virtual BusContents* GetBusContents() = 0;
  virtual PropertyDefinitionTable* GetPropertyDefinitions() = 0;
};

class LINTARA_API ICommonPropertyManager : public IInterface {
 public:
  virtual bool IsProperty(const std::string& name) = 0;
};

class LINTARA_API IConstraintPropertyManager : public IInterface {
 public:
  virtual bool IsProperty(const std::string& name) = 0;
};

class LINTARA_API IAttributeMigrator : public IInterface {
 public:
  // The property type the attribute should have, given its text value, the
  // constraint manager and the project's property definitions (either may be
  // null when the host offers none).
  virtual DataModel::PropertyType MigratePropertyType(const text* attribute, const text::textValue& value,
                                                      IConstraintPropertyManager* constraints,
                                                      PropertyDefinitionTable* definitions) = 0;

  // A child sheet imported from its file into a composite symbol's block:
  // readied before it is stored, adjusted after, then accepted or refused
  // (false, with the reason in message). The defaults change nothing.
  virtual void PrepareSheet(block*, int) {}
  virtual void MigrateSheet(const ::Pellan::MutableContainerT<::Pellan::IBlock>&,
                            const ::Pellan::ContainerT<::Pellan::ISnapshot const>&, block*, IUpdateQueue*) {}
  virtual bool AcceptSheet(const ::Pellan::MutableContainerT<::Pellan::IBlock>&, block*, std::string&) {
    return true;
  }
};

class LINTARA_API ISchematicGuiQuery : public IInterface {
 public:
  // Which of two global signal names a net should take: true keeps the first;
  // the host may set flag to keep the first whatever it answers.
  virtual bool ChooseGlobalSignalName(const std::string& first, const std::string& second, bool& flag) = 0;
  // Whether the label value may become the global signal name.
  virtual bool ConfirmLabelChange(const std::string& label, const std::string& globalSignalName) = 0;
};

class LINTARA_API IExternalsAsymilator : public IInterface {
 public:
  virtual void AssimilateComponent(component* c) = 0;
  // The externals text of a design snapshot, under which its blocks load;
  // empty by default.
  virtual std::string GetExternalsText(const ::Pellan::ContainerT<::Pellan::ISnapshot const>& snapshot);
};

class LINTARA_API ICompositeHandler : public IInterface {
 public:
  virtual void CompositeDeleted(const ::Pellan::Index& componentIndex) = 0;
};

}  // namespace Qrl

// A host object offered each ripped ripper; answers whether it handled it.
class LINTARA_API IRipperObserver {
 public:
  virtual ~IRipperObserver();
  virtual bool OnRipper(ripper* r) = 0;
};
