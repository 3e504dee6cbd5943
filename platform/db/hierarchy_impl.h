// Implementations of configurations, paths, occurrences and flat nets.
//
// Row fields by kind:
//   configuration parent snapshot, ref top block, num flattening mode,
//                 container
//   path          parent configuration, ref block reached, name the key of
//                 its chain of instances, container
//   occurrence    parent path (a component) or occurrence component (a pin),
//                 ref the instance or instance pin, name the key of the ref
//   flat net      parent path, ref net, name the key of the net
// Keys are "#" and the decimal Indexes, comma-separated, so that a name
// search finds a path, occurrence or flat net of a parent at once.
#pragma once

#include <string>
#include <vector>

#include "platform/db/objects_impl.h"
#include "platform/db/pellan_path.h"

namespace Pellan::detail {

std::string HierarchyKey(const std::vector<Index>& indexes);
bool ParseHierarchyKey(const std::string& key, std::vector<Index>& indexes);

class ConfigImpl final : public ObjectImpl<IConfig, ConfigImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetTopBlock(ContainerT<IBlock const>& block) const override;
  Result GetPathByHierarchyIndexes(ContainerT<IPath const>& path, const ListT<Index>& indexes) const override;
  Result GetIterPaths(IteratorT<IPath const>& paths) const override;
  Result GetFlatteningMode(int32_t& mode) const override;
  Result SetFlatteningMode(int32_t mode) override;
  Result Flatten() override;
};

class PathImpl final : public ObjectImpl<IPath, PathImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetHierarchicalName(char separator, String& name) const override;
  Result GetListHierarchyIndexes(ListT<Index>& indexes) const override;
  Result GetConfig(ContainerT<IConfig const>& config) const override;
  Result GetBlock(ContainerT<IBlock const>& block) const override;
  Result GetCompInPath(ContainerT<IComp const>& occurrence, const Index& comp) const override;
  Result GetPinInPath(ContainerT<IPin const>& occurrence, const Index& pin) const override;
  Result GetIterComps(IteratorT<IComp const>& occurrences) const override;
};

// An instance in a path: reads come from the instance, level-3 attributes
// are its own.
class OccCompImpl final : public ObjectImpl<IComp, OccCompImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetType(BitContainerT<ECompType>& types) const override;
  Result GetLabel(String& label) const override;
  Result GetViewName(String& view) const override;
  Result GetPartitionName(std::string& name) const override;
  Result GetDefinitionIndex(Index& definition) const override;
  Result GetParentBlock(ContainerT<IBlock const>& block) const override;
  Result GetChildBlock(ContainerT<IBlock const>& block) const override;
  Result GetInstanceForwardPCBFlag(EForwardPCBFlag& flag) const override;
  Result GetArray(ListT<String>& members) const override;
  Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const override;
  Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type) override;
  // The instance's list followed by the occurrence's own level-3 entries.
  Result GetAttributes(ListAttribute& attributes) const override;
  // Replaces the own level-3 entries (other levels are the instance's).
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name, EAttributeType type) override;
  Result RemoveAttributes(EAttributeType type) override;
  Result GetIterPins(IteratorT<IPin const>& pins) const override;

 private:
  // The instance, opened read-only (a whole read call).
  Result Base(ContainerT<IComp const>& base) const;
};

class OccPinImpl final : public ObjectImpl<IPin, OccPinImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetType(BitContainerT<EPinType>& types) const override;
  Result GetDefinitionIndex(Index& definition) const override;
  Result GetParent(ContainerT<IComp const>& comp) const override;
  Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const override;
  Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type) override;
  Result GetAttributes(ListAttribute& attributes) const override;
  Result SetAttributes(const ListAttribute& attributes) override;
  Result RemoveAttribute(const String& name, EAttributeType type) override;
  Result RemoveAttributes(EAttributeType type) override;
  Result GetIterNetsConnected(IteratorT<INet const>& nets) const override;

 private:
  Result Base(ContainerT<IPin const>& base) const;
};

class FlatNetImpl final : public ObjectImpl<IFlatNet, FlatNetImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetNet(ContainerT<INet const>& net) const override;
  Result GetPath(ContainerT<IPath const>& path) const override;
};

// The child of a parent with a key, made when there is none (inside a call
// that may write).
Result FindOrMakeChild(const ObjectCore& core, const ObjectRow& parent, EObjectType kind, const Index& ref,
                       bool ownContainer, Index& child);

}  // namespace Pellan::detail
