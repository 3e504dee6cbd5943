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
std::string HierarchyKey(const Index* indexes, size_t count);
bool ParseHierarchyKey(std::string_view key, std::vector<Index>& indexes);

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

 private:
  Result MakeOccurrences(const Index& block) const;
};

Result OccurrencesOnly();

// An instance or instance pin in a path: reads come from the base object (the
// row's ref), level-3 attributes are the occurrence's own.
template <class Iface, class Self, class BaseImpl, EObjectType kBaseKind>
class OccurrenceImpl : public ObjectImpl<Iface, Self> {
  using Base = ObjectImpl<Iface, Self>;

 public:
  using Base::Base;

  Result GetName(String& name) const override { return Forward(&Iface::GetName, name); }
  Result GetDefinitionIndex(Index& definition) const override {
    return Forward(&Iface::GetDefinitionIndex, definition);
  }
  Result GetAttribute(const std::string& name, std::string& value, EAttributeType type) const override {
    if (type == eAttrType3) return this->GetLevelAttribute(name, value, type, false);
    return Forward(&Iface::GetAttribute, name, value, type);
  }
  Result SetAttribute(const std::string& name, const std::string& value, EAttributeType type) override {
    return type == eAttrType3 ? this->SetLevelAttribute(name, value, type, false) : OccurrencesOnly();
  }
  // The base object's list followed by the occurrence's own level-3 entries.
  Result GetAttributes(ListAttribute& attributes) const override {
    ListAttribute list, own;
    Result r = Forward(&Iface::GetAttributes, list);
    if (r) r = this->GetAttributeList(own, false);
    if (!r) return r;
    for (const Attribute& a : own) list.Add(a);
    attributes = std::move(list);
    return r;
  }
  // Replaces the own level-3 entries (other levels are the base object's).
  Result SetAttributes(const ListAttribute& attributes) override {
    ListAttribute own;
    for (const Attribute& a : attributes)
      if (a.type == eAttrType3) own.Add(a);
    return this->SetAttributeList(own, false);
  }
  Result RemoveAttribute(const String& name, EAttributeType type) override {
    return type == eAttrType3 ? this->RemoveLevelAttribute(name, type) : OccurrencesOnly();
  }
  Result RemoveAttributes(EAttributeType type) override {
    return type == eAttrType3 ? this->RemoveLevel(type) : OccurrencesOnly();
  }

 protected:
  // The base object, opened read-only (a whole read call).
  Result GetBase(ContainerT<Iface const>& base) const {
    const ObjectRow* row = nullptr;
    Result r = this->Load(row);
    return r ? OpenObject<Iface, BaseImpl>(this->scope_, row->ref, {kBaseKind}, base) : r;
  }
  // A read of the base object.
  template <class F, class... A>
  Result Forward(F read, A&&... args) const {
    ContainerT<Iface const> base;
    Result r = GetBase(base);
    return r ? ((*base).*read)(std::forward<A>(args)...) : r;
  }
};

class OccCompImpl final : public OccurrenceImpl<IComp, OccCompImpl, CompImpl, eObjComp> {
 public:
  using OccurrenceImpl::OccurrenceImpl;
  Result GetType(BitContainerT<ECompType>& types) const override { return Forward(&IComp::GetType, types); }
  Result GetLabel(String& label) const override { return Forward(&IComp::GetLabel, label); }
  Result GetViewName(String& view) const override { return Forward(&IComp::GetViewName, view); }
  Result GetPartitionName(std::string& name) const override { return Forward(&IComp::GetPartitionName, name); }
  Result GetParentBlock(ContainerT<IBlock const>& block) const override {
    return Forward(&IComp::GetParentBlock, block);
  }
  Result GetChildBlock(ContainerT<IBlock const>& block) const override { return Forward(&IComp::GetChildBlock, block); }
  Result GetInstanceForwardPCBFlag(EForwardPCBFlag& flag) const override {
    return Forward(&IComp::GetInstanceForwardPCBFlag, flag);
  }
  Result GetArray(ListT<String>& members) const override { return Forward(&IComp::GetArray, members); }
  Result GetIterPins(IteratorT<IPin const>& pins) const override;
};

class OccPinImpl final : public OccurrenceImpl<IPin, OccPinImpl, PinImpl, eObjPin> {
 public:
  using OccurrenceImpl::OccurrenceImpl;
  Result GetType(BitContainerT<EPinType>& types) const override { return Forward(&IPin::GetType, types); }
  Result GetParent(ContainerT<IComp const>& comp) const override;
  Result GetIterNetsConnected(IteratorT<INet const>& nets) const override {
    return Forward(&IPin::GetIterNetsConnected, nets);
  }
};

class FlatNetImpl final : public ObjectImpl<IFlatNet, FlatNetImpl> {
 public:
  using ObjectImpl::ObjectImpl;
  Result GetName(String& name) const override;
  Result GetNet(ContainerT<INet const>& net) const override;
  Result GetPath(ContainerT<IPath const>& path) const override;
};

}  // namespace Pellan::detail
