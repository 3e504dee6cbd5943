// Blocks with their instances, nets and buses; sheet groups; nets; buses.
#include <algorithm>

#include "platform/db/objects_impl.h"

namespace Pellan::detail {

// ---- Blocks ----

Result BlockImpl::GetName(String& name) const {
  // Objects here are views of a stored row, found by index_. Getters copy out of the row that Read
  // passes to the callback, setters edit the row that Change passes, and operations on several
  // rows run inside Write. Errors travel back as the Result of these helpers.
  return Read([&](const ObjectRow& row) { name = row.name; });
}

Result BlockImpl::GetType(BitContainerT<EBlockType>& types) const {
  return Read([&](const ObjectRow& row) { types = BitContainerT<EBlockType>::FromBits(row.types); });
}

Result BlockImpl::SetType(const BitContainerT<EBlockType>& types) {
  return Change([&](ObjectRow& row) { row.types = types.GetBits(); });
}

Result BlockImpl::IsTopLevel(bool& top) const {
  // Bit 0 of a block's flags marks it as top level.
  return Read([&](const ObjectRow& row) { top = (row.flags & 1) != 0; });
}

Result BlockImpl::SetAsTopLevel(bool top) {
  // Only bit 0 changes: flags of 4 become 5 when set, and 5 become 4 when cleared.
  return Change([&](ObjectRow& row) { row.flags = top ? (row.flags | 1) : (row.flags & ~int64_t(1)); });
}

Result BlockImpl::SetName(const String& name) {
  if (name.empty()) return InvalidArgument("a block needs a name");
  return Change([&](ObjectRow& row) -> Result {
    std::vector<Index> same;
    // Names are compared among blocks with the same parent, so blocks under different parents may
    // share one.
    Result r = Rows().ByName(row.parent, eObjBlock, name, false, same);
    // The block itself can be among the matches, so setting its present name again is no conflict.
    for (const Index& other : same)
      if (r && other != index_) return Fail(eCategoryModel, eCodeNameExists, "a block named '" + name + "' exists");
    row.name = name;
    return r;
  });
}

Result BlockImpl::GetParentSnapshot(ContainerT<ISnapshot const>& snapshot) const {
  // The row records its snapshot directly, so no walk up through the parents is needed.
  return Read([&](const ObjectRow& row) { snapshot = ContainerT<ISnapshot const>(Make<SnapshotImpl>(row.snapshot)); });
}

Result BlockImpl::GetAttribute(const String& name, String& value) const { return GetNamedAttribute(name, value); }

Result BlockImpl::SetAttribute(const String& name, const String& value) {
  return SetNamedAttribute(name, value, eAttrType1);
}

Result BlockImpl::GetAttributes(ListAttribute& attributes) const { return GetAttributeList(attributes, false); }

Result BlockImpl::SetAttributes(const ListAttribute& attributes) { return SetAttributeList(attributes, false); }

Result BlockImpl::RemoveAttribute(const String& name) { return RemoveNamedAttribute(name); }

Result BlockImpl::GetIterComps(IteratorT<IComp const>& comps, const BitContainerT<ECompType>& filter) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  // The row's contents are not used; loading it makes a failed load the answer instead of an empty
  // iterator. The other iterator getters do the same.
  Result r = Load(row);
  // The "any" filter goes to the query as a mask of 0 instead of as its own bits.
  if (r) r = Rows().CompsOfBlock(index_, filter.Contains(eCompTypeAny) ? 0 : filter.GetBits(), list);
  if (r) comps = MakeIterator<IComp, CompImpl>(scope_, std::move(list));
  return r;
}

Result BlockImpl::GetIterNets(IteratorT<INet const>& nets) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  if (r) r = Rows().Children(index_, eObjNet, list);
  if (r) nets = MakeIterator<INet, NetImpl>(scope_, std::move(list));
  return r;
}

Result BlockImpl::GetIterBuses(IteratorT<IBus const>& buses) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  if (r) r = Rows().Children(index_, eObjBus, list);
  if (r) buses = MakeIterator<IBus, BusImpl>(scope_, std::move(list));
  return r;
}

Result BlockImpl::FindComp(ListT<CompInfo>& found, const String& name,
                           const BitContainerT<ESearchParams>& params) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> matches;
  Result r = Load(row);
  if (r) r = Rows().ByLabel(index_, name, params.Contains(eSearchIgnoreCase), matches);
  ListT<CompInfo> list;
  // Each matching instance gives one entry with a single view, so two instances with the same
  // label give two entries. The loop stops at the first failed read.
  for (size_t i = 0; r && i < matches.size(); ++i) {
    const ObjectRow* instance = nullptr;
    const ObjectRow* definition = nullptr;
    r = Rows().Read(matches[i], instance);
    // The instance's ref leads to its definition, which supplies partition and view, while label
    // and index come from the instance. The instance row is still used after this second read, so
    // its pointer must stay valid across it.
    if (r) r = Rows().Read(instance->ref, definition);
    if (r) list.Add(CompInfo{definition->partition.str(), instance->label.str(), {CompViewInfo{definition->view.str(), matches[i]}}});
  }
  // Assigned only when every match was read, so a failure leaves the caller's list as it was.
  if (r) found = std::move(list);
  return r;
}

Result BlockImpl::GetListOwnedGroups(ListT<GroupInfo>& groups, EGroupType type) const {
  ContainerT<ISnapshot const> snapshot;
  Result r = GetParentSnapshot(snapshot);
  // The groups are looked up by the snapshot, with this block's index as the owner.
  return r ? snapshot->GetListOwnedGroupsForObject(groups, index_, type) : r;
}

Result BlockImpl::AddComp(MutableContainerT<IComp>& comp, const ContainerT<IComp const>& definition,
                          const String& label) {
  Index definitionIndex;
  // Checked before the write starts, so an unusable handle touches no rows.
  if (definition.IsEmpty() || !definition->GetIndex(definitionIndex))
    return InvalidArgument("an instance needs a component definition");
  Index added;
  Result r = Write([&]() -> Result {
    const ObjectRow* block = nullptr;
    const ObjectRow* def = nullptr;
    std::vector<Index> pins;
    // The index must belong to a component definition; an object of another kind ends the write
    // here.
    Result w = ReadOf(definitionIndex, {eObjCompDef}, def);
    if (w) w = Rows().Read(index_, block);
    if (w) w = Rows().Children(definitionIndex, eObjCompDefPin, pins);
    ObjectRow row;
    row.ref = definitionIndex;
    row.label = label;
    // InsertChild completes the row, including the index that is read below and the data the pins
    // need from their parent.
    if (w) w = InsertChild(*block, eObjComp, false, row);
    added = row.index;
    // Gives the instance one pin per definition pin, each referring to its counterpart: a
    // definition with three pins leads to four inserted rows, the instance and its pins. The first
    // failure ends the loop and is returned from the write.
    for (size_t i = 0; w && i < pins.size(); ++i) {
      ObjectRow pin;
      pin.ref = pins[i];
      w = InsertChild(row, eObjPin, false, pin);
    }
    return w;
  });
  // The handle is made only after the whole write has succeeded.
  return r ? Created<IComp, CompImpl>(added, comp) : r;
}

Result BlockImpl::RemoveComp(const Index& comp) { return RemoveChild(eObjComp, comp); }

// Shared by nets and buses. It is const because it changes stored rows and no member of this
// object; added has meaning only when the result is a success.
Result BlockImpl::AddChild(EObjectType kind, const String& label, uint64_t types, Index& added) const {
  return Write([&]() -> Result {
    const ObjectRow* block = nullptr;
    ObjectRow row;
    row.label = label;
    row.types = types;
    Result w = Rows().Read(index_, block);
    if (w) w = InsertChild(*block, kind, false, row);
    added = row.index;
    return w;
  });
}

Result BlockImpl::RemoveChild(EObjectType kind, const Index& child) const {
  return Write([&]() -> Result {
    const ObjectRow* row = nullptr;
    // The kind is checked along with the index, so RemoveNet cannot delete a bus.
    Result w = ReadOf(child, {kind}, row);
    // An object of the right kind is still refused when its parent is another block.
    if (w && row->parent != index_) return Fail(eCategoryModel, eCodeNoObject, "the object is not of this block");
    if (!w) return w;
    // An instance has pin rows of its own, made by AddComp, so it goes through RemoveInstance;
    // nets and buses are deleted directly.
    return kind == eObjComp ? RemoveInstance(Rows(), child) : Rows().Delete(child);
  });
}

Result BlockImpl::AddNet(MutableContainerT<INet>& net, const String& label, const BitContainerT<ENetType>& types) {
  Index added;
  Result r = AddChild(eObjNet, label, types.GetBits(), added);
  return r ? Created<INet, NetImpl>(added, net) : r;
}

Result BlockImpl::RemoveNet(const Index& net) { return RemoveChild(eObjNet, net); }

Result BlockImpl::AddBus(MutableContainerT<IBus>& bus, const String& label) {
  Index added;
  // Buses carry no type bits, hence the 0.
  Result r = AddChild(eObjBus, label, 0, added);
  return r ? Created<IBus, BusImpl>(added, bus) : r;
}

Result BlockImpl::RemoveBus(const Index& bus) { return RemoveChild(eObjBus, bus); }

// ---- Groups ----

Result GroupImpl::GetName(String& name) const {
  return Read([&](const ObjectRow& row) { name = row.name; });
}

Result GroupImpl::GetAttribute(const std::string& name, std::string& value) const {
  return GetNamedAttribute(name, value);
}

Result GroupImpl::SetAttribute(const std::string& name, const std::string& value) {
  return SetNamedAttribute(name, value, eAttrType1);
}

Result GroupImpl::SetOrderAttribute(const std::string& name, const std::string& value) {
  // Differs from SetAttribute only in passing eChangeOrder, which marks the kind of change.
  return SetNamedAttribute(name, value, eAttrType1, eChangeOrder);
}

Result GroupImpl::GetAttributes(ListAttribute& attributes) const { return GetAttributeList(attributes, false); }

Result GroupImpl::SetAttributes(const ListAttribute& attributes) { return SetAttributeList(attributes, false); }

Result GroupImpl::RemoveAttribute(const String& name) { return RemoveNamedAttribute(name); }

Result GroupImpl::SetName(const String& name) {
  if (name.empty()) return InvalidArgument("a group needs a name");
  // Unlike a block's name, a group's name is not compared with others here.
  return Change([&](ObjectRow& row) { row.name = name; });
}

Result GroupImpl::GetType(EGroupType& type) const {
  // A group keeps its type in num and its owner in ref, fields that other kinds of object use
  // differently.
  return Read([&](const ObjectRow& row) { type = EGroupType(row.num); });
}

Result GroupImpl::GetOwner(Index& owner) const {
  return Read([&](const ObjectRow& row) { owner = row.ref; });
}

Result GroupImpl::SetOwner(const Index& owner) {
  return Change([&](ObjectRow& row) -> Result {
    // The new owner is checked against the group's own snapshot first; on failure ref keeps the
    // old owner and the error is returned.
    Result r = CheckOwner(owner, row.snapshot);
    if (r) row.ref = owner;
    return r;
  });
}

// ---- Nets ----

Result NetImpl::GetName(String& name) const { return GetLabel(name); }

Result NetImpl::GetType(BitContainerT<ENetType>& types) const {
  return Read([&](const ObjectRow& row) { types = BitContainerT<ENetType>::FromBits(row.types); });
}

// A net's name is its label, so GetName gives the same text and SetLabel changes both.
Result NetImpl::GetLabel(String& label) const {
  return Read([&](const ObjectRow& row) { label = row.label; });
}

Result NetImpl::SetLabel(const String& label) {
  return Change([&](ObjectRow& row) { row.label = label; });
}

Result NetImpl::IsGlobal(bool& global) const {
  // Bit 0 means global for a net, whereas for a block it means top level; flags can only be read
  // together with the object's kind.
  return Read([&](const ObjectRow& row) { global = (row.flags & 1) != 0; });
}

Result NetImpl::SetGlobal(bool global) {
  return Change([&](ObjectRow& row) { row.flags = global ? (row.flags | 1) : (row.flags & ~int64_t(1)); });
}

Result NetImpl::GetParentBlock(ContainerT<IBlock const>& block) const {
  return Read([&](const ObjectRow& row) { block = ContainerT<IBlock const>(Make<BlockImpl>(row.parent)); });
}

// Net attributes are addressed by type as well as by name, so callers pass the same type for
// reading, writing and removing.
Result NetImpl::GetAttribute(const std::string& name, std::string& value, EAttributeType type) const {
  return GetLevelAttribute(name, value, type, false);
}

Result NetImpl::SetAttribute(const std::string& name, const std::string& value, EAttributeType type) {
  return SetLevelAttribute(name, value, type, false);
}

Result NetImpl::GetAttributes(ListAttribute& attributes) const { return GetAttributeList(attributes, false); }

Result NetImpl::SetAttributes(const ListAttribute& attributes) { return SetAttributeList(attributes, false); }

Result NetImpl::RemoveAttribute(const String& name, EAttributeType type) { return RemoveLevelAttribute(name, type); }

Result NetImpl::GetIterBusesConnected(IteratorT<IBus const>& buses) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  // The connections come from their own query, since a bus is a sibling of the net and not its
  // child.
  if (r) r = Rows().NetBuses(index_, list);
  if (r) buses = MakeIterator<IBus, BusImpl>(scope_, std::move(list));
  return r;
}

// ---- Buses ----

Result BusImpl::GetName(String& name) const { return GetLabel(name); }

Result BusImpl::GetLabel(String& label) const {
  return Read([&](const ObjectRow& row) { label = row.label; });
}

Result BusImpl::SetLabel(const String& label) {
  return Change([&](ObjectRow& row) { row.label = label; });
}

Result BusImpl::GetParentBlock(ContainerT<IBlock const>& block) const {
  return Read([&](const ObjectRow& row) { block = ContainerT<IBlock const>(Make<BlockImpl>(row.parent)); });
}

Result BusImpl::GetAttribute(const std::string& name, std::string& value) const {
  return GetNamedAttribute(name, value);
}

Result BusImpl::SetAttribute(const std::string& name, const std::string& value) {
  // Bus attributes are stored under eAttrType2, where blocks and groups use eAttrType1.
  return SetNamedAttribute(name, value, eAttrType2);
}

Result BusImpl::GetAttributes(ListAttribute& attributes) const { return GetAttributeList(attributes, false); }

Result BusImpl::SetAttributes(const ListAttribute& attributes) { return SetAttributeList(attributes, false); }

Result BusImpl::RemoveAttribute(const String& name) { return RemoveNamedAttribute(name); }

Result BusImpl::GetIterNetsConnected(IteratorT<INet const>& nets) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  if (r) r = Rows().BusNets(index_, list);
  if (r) nets = MakeIterator<INet, NetImpl>(scope_, std::move(list));
  return r;
}

Result BusImpl::ReplaceNets(const ListT<ContainerT<INet const>>& nets) {
  std::vector<Index> indexes;
  for (const ContainerT<INet const>& net : nets) {
    Index index;
    // All handles are resolved before the write starts, so one empty handle refuses the whole call
    // and leaves the bus as it was.
    if (net.IsEmpty() || !net->GetIndex(index)) return InvalidArgument("a bus net needs a net handle");
    // Repeats are dropped and the first occurrence keeps its place: a, b, a becomes a, b.
    if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) indexes.push_back(index);
  }
  return Write([&]() -> Result {
    const ObjectRow* bus = nullptr;
    Result r = Rows().Read(index_, bus);
    // Copied out of the row, so the checks below do not depend on the bus pointer while further
    // rows are read.
    const Index block = r ? bus->parent : Index();
    for (size_t i = 0; r && i < indexes.size(); ++i) {
      const ObjectRow* row = nullptr;
      // Each index must be a net, and one of the bus's own block. The whole list is checked before
      // anything is replaced, so one foreign net leaves the old connections in place.
      r = ReadOf(indexes[i], {eObjNet}, row);
      if (r && row->parent != block) return Fail(eCategoryModel, eCodeNoObject, "a bus's nets are of its block");
    }
    // The new list takes the place of the old one as a whole; an empty list skips the checks and
    // is passed on as it is.
    return r ? Rows().ReplaceBusNets(index_, indexes) : r;
  });
}

}  // namespace Pellan::detail
