// Component definitions and instances, and their pins. An instance reads its
// name, partition, view, types, child block and level-1 attributes from its
// definition at every call, so a changed definition shows in every instance;
// adding or removing a definition pin adds or removes the pin of every
// instance.
#include <algorithm>

#include "platform/db/objects_impl.h"
#include "platform/db/record_codec.h"

namespace Pellan::detail {

namespace {

// These helpers give every caller the wrong-kind failure before it touches the store, so a refused
// call changes nothing.
Result DefinitionsOnly() { return WrongKind("the operation applies to component definitions only"); }
Result InstancesOnly() { return WrongKind("the operation applies to component instances only"); }
Result DefinitionPinsOnly() { return WrongKind("the operation applies to pins of component definitions only"); }

}  // namespace

// ---- Components ----

Result CompImpl::GetName(String& name) const {
  // Only the second row, the definition's, is used, so a name in an instance's own row would not
  // show here.
  return ReadWithDefinition(IsDefinition(), [&](const ObjectRow&, const ObjectRow& def) { name = def.name; });
}

Result CompImpl::GetType(BitContainerT<ECompType>& types) const {
  return ReadWithDefinition(IsDefinition(), [&](const ObjectRow& row, const ObjectRow& def) {
    // The answer is the union of both rows' bits: an instance with own bits 4 below a definition
    // with bits 1 answers 5. This is how the array flag that SetArray puts on one instance shows
    // without touching its definition.
    types = BitContainerT<ECompType>::FromBits(row.types | def.types);
  });
}

Result CompImpl::SetType(const BitContainerT<ECompType>& types) {
  if (!IsDefinition()) return DefinitionsOnly();
  // The stored set is replaced, not merged: a bit missing from `types` is gone afterwards, here
  // and in the union that instances answer.
  return Change([&](ObjectRow& row) { row.types = types.GetBits(); });
}

Result CompImpl::GetLabel(String& label) const {
  // Unlike the name, the label belongs to the row itself, so two instances of one definition can
  // differ in it. PathImpl::GetHierarchicalName builds its text from these labels.
  return Read([&](const ObjectRow& row) { label = row.label; });
}

Result CompImpl::SetLabel(const String& label) {
  return Change([&](ObjectRow& row) { row.label = label; });
}

// A definition's (partition, name, view) must stay unique in its snapshot.
Result CompImpl::CheckDefinitionName(const ObjectRow& changed) const {
  // `changed` is the row as it would become, with the new name or view already set, so both
  // setters can share this check.
  if (changed.name.empty()) return InvalidArgument("a component definition needs a name");
  std::vector<Index> same;
  Result r = Rows().ByName(changed.parent, eObjCompDef, changed.name.str(), false, same);
  for (size_t i = 0; r && i < same.size(); ++i) {
    // The definition can find itself. Setting the view "v1" on a definition that already has it
    // leaves name, partition and view as stored, and without this line the call would fail as a
    // clash with its own row.
    if (same[i] == index_) continue;
    const ObjectRow* other = nullptr;
    r = Rows().Read(same[i], other);
    // The lookup matched only parent and name, so partition and view are compared here. ("A", "R",
    // "v1") and ("A", "R", "v2") may both exist; a second ("A", "R", "v1") may not.
    if (r && other->partition == changed.partition && other->view == changed.view)
      return Fail(eCategoryModel, eCodeNameExists, "the component definition '" + changed.name + "' exists");
  }
  // A failed lookup or read ends the loop and comes out here, so a name that could not be checked
  // does not pass as unique.
  return r;
}

Result CompImpl::SetName(const String& name) {
  if (!IsDefinition()) return DefinitionsOnly();
  return Change([&](ObjectRow& row) {
    // The name goes onto the row before the check, because the check reads all three parts of the
    // identity from that row.
    row.name = name;
    return CheckDefinitionName(row);
  });
}

Result CompImpl::GetViewName(String& view) const {
  return ReadWithDefinition(IsDefinition(), [&](const ObjectRow&, const ObjectRow& def) { view = def.view; });
}

Result CompImpl::SetViewName(const String& view) {
  if (!IsDefinition()) return DefinitionsOnly();
  return Change([&](ObjectRow& row) {
    // A new view can clash as a new name can: the same name and partition may already exist under
    // the wanted view, so this setter runs the same check.
    row.view = view;
    return CheckDefinitionName(row);
  });
}

Result CompImpl::GetPartitionName(std::string& name) const {
  return ReadWithDefinition(IsDefinition(), [&](const ObjectRow&, const ObjectRow& def) { name = def.partition; });
}

Result CompImpl::GetDefinitionIndex(Index& definition) const {
  // A definition answers its own index, so a caller can ask any component for its definition
  // without first finding out which kind it holds.
  return Read([&](const ObjectRow& row) { definition = IsDefinition() ? index_ : row.ref; });
}

Result CompImpl::GetParentBlock(ContainerT<IBlock const>& block) const {
  if (IsDefinition()) return InstancesOnly();
  // An instance's parent is the block it is placed in. The handle is built from the stored index
  // without a separate read of the block.
  return Read([&](const ObjectRow& row) { block = ContainerT<IBlock const>(Make<BlockImpl>(row.parent)); });
}

Result CompImpl::GetListInstances(ListT<Index>& instances) const {
  if (!IsDefinition()) return DefinitionsOnly();
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  // The loaded row is not used further; the load counts for its result, which must succeed before
  // the referrers are looked up.
  Result r = Load(row);
  if (r) r = Rows().Referrers(index_, eObjComp, list);
  // The output is assigned only after both steps succeed, so a failed call leaves the caller's
  // list as it was. The other list getters here follow the same rule.
  if (r) instances = ListT<Index>(std::move(list));
  return r;
}

// ---- Component attributes ----

Result CompImpl::GetAttribute(const std::string& name, std::string& value, EAttributeType type) const {
  // The last argument is true for an instance, which has a definition behind it to supply level-1
  // attributes, and false for a definition, which is its own source.
  return GetLevelAttribute(name, value, type, !IsDefinition());
}

Result CompImpl::SetAttribute(const std::string& name, const std::string& value, EAttributeType type) {
  return SetLevelAttribute(name, value, type, !IsDefinition());
}

Result CompImpl::GetAttributes(ListAttribute& attributes) const {
  return GetAttributeList(attributes, !IsDefinition());
}

Result CompImpl::SetAttributes(const ListAttribute& attributes) {
  return SetAttributeList(attributes, !IsDefinition());
}

Result CompImpl::RemoveAttribute(const String& name, EAttributeType type) { return RemoveLevelAttribute(name, type); }

Result CompImpl::RemoveAttributes(EAttributeType type) { return RemoveLevel(type); }

// ---- Pins ----

Result CompImpl::GetIterPins(IteratorT<IPin const>& pins) const {
  const ObjectRow* row = nullptr;
  std::vector<Index> list;
  Result r = Load(row);
  // The pins of a definition and of an instance are different kinds of row, so the kind to list
  // follows from what this component is.
  if (r) r = Rows().Children(index_, IsDefinition() ? eObjCompDefPin : eObjPin, list);
  if (r) pins = MakeIterator<IPin, PinImpl>(scope_, std::move(list));
  return r;
}

Result CompImpl::GetPin(ContainerT<IPin const>& pin, const Index& index) const {
  const ObjectRow *row = nullptr, *pinRow = nullptr;
  Result r = Load(row);
  // The kind check refuses a definition's pin asked of an instance, and the reverse. The parent
  // check that follows refuses a pin of the right kind that belongs to another component.
  if (r) r = ReadOf(index, {IsDefinition() ? eObjCompDefPin : eObjPin}, pinRow);
  if (r && pinRow->parent != index_) return Fail(eCategoryModel, eCodeNoObject, "the pin is not of this component");
  if (r) pin = ContainerT<IPin const>(Make<PinImpl>(index));
  return r;
}

Result CompImpl::AddPin(MutableContainerT<IPin>& pin, const String& name, const BitContainerT<EPinType>& types) {
  if (!IsDefinition()) return DefinitionsOnly();
  Index added;
  // The definition's pin and its mirrors go into a single write. For a definition with three
  // instances that makes four new rows: one eObjCompDefPin and three eObjPin.
  Result r = Write([&]() -> Result {
    const ObjectRow* def = nullptr;
    std::vector<Index> instances;
    Result w = Rows().Read(index_, def);
    if (w) w = Rows().Referrers(index_, eObjComp, instances);
    ObjectRow row;
    row.name = name;
    row.types = types.GetBits();
    if (w) w = InsertChild(*def, eObjCompDefPin, false, row);
    // InsertChild fills in the index of the new row, so it can be taken only after the call. The
    // mirrors below need it as their ref.
    added = row.index;
    for (size_t i = 0; w && i < instances.size(); ++i) {
      const ObjectRow* instance = nullptr;
      ObjectRow mirror;
      // A mirror carries just the ref. Name, types and capacity are read through it from the
      // definition's pin, so copying them here would gain nothing.
      mirror.ref = added;
      w = Rows().Read(instances[i], instance);
      if (w) w = InsertChild(*instance, eObjPin, false, mirror);
    }
    return w;
  });
  // The handle is made after the write has returned, and only when it succeeded; otherwise `added`
  // may be empty and is not used.
  return r ? Created<IPin, PinImpl>(added, pin) : r;
}

Result CompImpl::RemovePin(const Index& pin) {
  if (!IsDefinition()) return DefinitionsOnly();
  return Write([&]() -> Result {
    const ObjectRow* row = nullptr;
    std::vector<Index> mirrors;
    // The pin has to be a definition pin and a child of this definition. Both tests come before
    // the first delete, so a wrong index removes nothing.
    Result w = ReadOf(pin, {eObjCompDefPin}, row);
    if (w && row->parent != index_) return Fail(eCategoryModel, eCodeNoObject, "the pin is not of this component");
    if (w) w = Rows().Referrers(pin, eObjPin, mirrors);
    // Mirrors go before the pin they refer to, so at no step does an instance pin hold a ref to a
    // row that has been deleted.
    for (size_t i = 0; w && i < mirrors.size(); ++i) w = Rows().Delete(mirrors[i]);
    return w ? Rows().Delete(pin) : w;
  });
}

// ---- Child block ----

Result CompImpl::GetChildBlock(ContainerT<IBlock const>& block) const {
  Index child;
  Result r = ReadWithDefinition(IsDefinition(), [&](const ObjectRow&, const ObjectRow& def) { child = def.child; });
  // An empty index means that no block is attached. It gets its own not-found code, so a caller
  // can tell this ordinary state from a failed read.
  if (r && child.IsEmpty()) return Fail(eCategoryModel, eCodeNotFound, "the component has no child block");
  return r ? OpenObject<IBlock, BlockImpl>(scope_, child, {eObjBlock}, block) : r;
}

Result CompImpl::SetChildBlock(const ContainerT<IBlock const>& block) {
  if (!IsDefinition()) return DefinitionsOnly();
  Index child;
  // The order matters: IsEmpty is tested first, and the handle is dereferenced only when it holds
  // something.
  if (block.IsEmpty() || !block->GetIndex(child)) return InvalidArgument("a child block needs a block handle");
  return Change([&](ObjectRow& row) -> Result {
    const ObjectRow* target = nullptr;
    // The target row is read only to prove that the index names an existing block. If it does not,
    // `row.child` keeps its value and the failure is returned.
    Result r = ReadOf(child, {eObjBlock}, target);
    if (r) row.child = child;
    return r;
  });
}

Result CompImpl::DetachChildBlock() {
  if (!IsDefinition()) return DefinitionsOnly();
  // The empty index is the mark that GetChildBlock, ResolveChain and the walk in Flatten test for.
  // Detaching a definition that has no child block just stores the same value again.
  return Change([](ObjectRow& row) { row.child = Index(); });
}

// ---- Instance state ----

Result CompImpl::GetInstanceForwardPCBFlag(EForwardPCBFlag& flag) const {
  if (IsDefinition()) return InstancesOnly();
  // The `num` column means different things by kind of row: the forward flag on an instance, the
  // connection capacity on a definition pin.
  return Read([&](const ObjectRow& row) { flag = EForwardPCBFlag(row.num); });
}

Result CompImpl::SetInstanceForwardPCBFlag(EForwardPCBFlag flag) {
  if (IsDefinition()) return InstancesOnly();
  // An enum parameter can carry a value outside its named ones through a cast, so the range is
  // checked before the value is stored as a plain number.
  if (flag < eForwardPCBDefault || flag > eForwardPCBFlag2) return InvalidArgument("forward flags are 0, 1 and 2");
  return Change([&](ObjectRow& row) { row.num = flag; });
}

Result CompImpl::GetArray(ListT<String>& members) const {
  if (IsDefinition()) return InstancesOnly();
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  std::vector<std::string> list;
  // A list that does not decode is reported as damage instead of being answered as an empty array,
  // and `members` stays untouched.
  if (r && !DecodeTextList(row->extra, list))
    return Fail(eCategoryIo, eCodeDamaged, "the array of a component is damaged in the database file");
  if (r) members = ListT<String>(std::move(list));
  return r;
}

Result CompImpl::SetArray(const ListT<String>& members) {
  if (IsDefinition()) return InstancesOnly();
  // The member list and the array bit change together in one row change, so the type an instance
  // reports agrees with its list. Storing {"R1", "R2"} sets the bit and storing an empty list
  // clears it.
  return Change([&](ObjectRow& row) {
    row.extra = EncodeTextList(members.Items());
    // Only the instance's own bits are edited, and its other bits survive. If the definition has
    // the array bit too, clearing it here does not hide it, since GetType joins both rows.
    BitContainerT<ECompType> own = BitContainerT<ECompType>::FromBits(row.types);
    if (members.IsEmpty())
      own.Remove(eCompTypeArray);
    else
      own.Add(eCompTypeArray);
    row.types = own.GetBits();
  });
}

// ---- Pins of definitions and instances ----

Result PinImpl::GetName(String& name) const {
  return ReadWithDefinition(IsDefinitionPin(), [&](const ObjectRow&, const ObjectRow& def) { name = def.name; });
}

Result PinImpl::GetType(BitContainerT<EPinType>& types) const {
  return ReadWithDefinition(IsDefinitionPin(), [&](const ObjectRow& row, const ObjectRow& def) {
    // As for components, the instance pin's own bits are added to those of its definition pin, so
    // an own bit can add a type but not take one away.
    types = BitContainerT<EPinType>::FromBits(row.types | def.types);
  });
}

Result PinImpl::SetType(const BitContainerT<EPinType>& types) {
  if (!IsDefinitionPin()) return DefinitionPinsOnly();
  return Change([&](ObjectRow& row) { row.types = types.GetBits(); });
}

Result PinImpl::SetName(const String& name) {
  if (!IsDefinitionPin()) return DefinitionPinsOnly();
  // The name is stored once, on the definition's pin. Mirrors hold no copy that would need an
  // update.
  return Change([&](ObjectRow& row) { row.name = name; });
}

Result PinImpl::GetDefinitionIndex(Index& definition) const {
  return Read([&](const ObjectRow& row) { definition = IsDefinitionPin() ? index_ : row.ref; });
}

Result PinImpl::GetParent(ContainerT<IComp const>& comp) const {
  // The parent is a definition for a definition pin and an instance for a mirror. CompImpl serves
  // both kinds, so one handle type is enough.
  return Read([&](const ObjectRow& row) { comp = ContainerT<IComp const>(Make<CompImpl>(row.parent)); });
}

Result PinImpl::GetAttribute(const std::string& name, std::string& value, EAttributeType type) const {
  return GetLevelAttribute(name, value, type, !IsDefinitionPin());
}

Result PinImpl::SetAttribute(const std::string& name, const std::string& value, EAttributeType type) {
  return SetLevelAttribute(name, value, type, !IsDefinitionPin());
}

Result PinImpl::GetAttributes(ListAttribute& attributes) const {
  return GetAttributeList(attributes, !IsDefinitionPin());
}

Result PinImpl::SetAttributes(const ListAttribute& attributes) {
  return SetAttributeList(attributes, !IsDefinitionPin());
}

Result PinImpl::RemoveAttribute(const String& name, EAttributeType type) { return RemoveLevelAttribute(name, type); }

Result PinImpl::RemoveAttributes(EAttributeType type) { return RemoveLevel(type); }

Result PinImpl::GetArrayConnectionCapacity(int32_t& capacity) const {
  // The capacity is kept on the definition's pin, so the mirrors of one pin all answer the same
  // number. The setter takes an int32_t, so narrowing a value it stored loses nothing.
  return ReadWithDefinition(IsDefinitionPin(),
                            [&](const ObjectRow&, const ObjectRow& def) { capacity = int32_t(def.num); });
}

Result PinImpl::SetArrayConnectionCapacity(int32_t capacity) {
  if (!IsDefinitionPin()) return DefinitionPinsOnly();
  // Zero is accepted; only values below it are refused.
  if (capacity < 0) return InvalidArgument("a connection capacity cannot be negative");
  return Change([&](ObjectRow& row) { row.num = capacity; });
}

}  // namespace Pellan::detail
