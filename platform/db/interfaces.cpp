// What the database interfaces answer on their own: the object behind an
// empty handle, which fails every call with eCodeEmptyHandle; and the value
// operations of attribute lists.
#include <algorithm>

#include "platform/db/pellan_path.h"
#include "platform/db/pellan_snapshot.h"

namespace Pellan {

// The bodies below that return a Result get it from here, so category, code and text stay the same
// whichever interface was called. The bodies are ordinary virtual defaults: a derived class that
// leaves one out inherits this answer even for a real object. A new interface method needs a body
// in this file too, since a pure virtual one would make its interface abstract and no plain object
// of it could stand behind an empty handle.
Result IObject::NoObject() { return Result::Failure(eCategoryModel, eCodeEmptyHandle, "the handle holds no object"); }

// ---- IObject ----
Result IObject::GetIndex(Index&) const { return NoObject(); }
// The output parameters here are unnamed, so no body can write to them. After a failure the
// caller's variable still holds what it held before the call, not an empty or zero value.
Result IObject::GetName(String&) const { return NoObject(); }
// A bool return has no room for an error code, so false is the whole answer. This makes it the one
// check in this group that a caller can make without looking at a Result.
bool IObject::IsValid() const { return false; }
// No lock is taken and the shared pointer stays as passed in. If it still held an object from an
// earlier call, it goes on holding it, so test the Result and not the pointer.
Result IObject::LockObject(std::shared_ptr<IObject>&) const { return NoObject(); }
// Unlocking is not a silent no-op here: cleanup code that unlocks unconditionally gets a failure
// back and has to expect it.
Result IObject::UnLockObject() { return NoObject(); }
// The question itself fails instead of answering "not locked". The bool is left untouched, so
// reading it without checking the Result may read an uninitialised variable.
Result IObject::IsLocked(bool&, LockInfo&) const { return NoObject(); }

// ---- IBlock ----
Result IBlock::GetType(BitContainerT<EBlockType>&) const { return NoObject(); }
Result IBlock::SetType(const BitContainerT<EBlockType>&) { return NoObject(); }
// A failure differs from an answer of false: the flag is not set, so the caller can't conclude
// that the block sits below the top.
Result IBlock::IsTopLevel(bool&) const { return NoObject(); }
Result IBlock::SetAsTopLevel(bool) { return NoObject(); }
Result IBlock::SetName(const String&) { return NoObject(); }
// The container is not cleared. One reused from an earlier call still refers to the earlier
// object, which a caller could mistake for this block's snapshot.
Result IBlock::GetParentSnapshot(ContainerT<ISnapshot const>&) const { return NoObject(); }
Result IBlock::GetAttribute(const String&, String&) const { return NoObject(); }
Result IBlock::SetAttribute(const String&, const String&) { return NoObject(); }
Result IBlock::GetAttributes(ListAttribute&) const { return NoObject(); }
Result IBlock::SetAttributes(const ListAttribute&) { return NoObject(); }
Result IBlock::RemoveAttribute(const String&) { return NoObject(); }
// The iterator is neither reset nor made empty, so a loop over it must depend on the Result. A
// reused iterator would otherwise carry on with the objects of its earlier call.
Result IBlock::GetIterComps(IteratorT<IComp const>&, const BitContainerT<ECompType>&) const { return NoObject(); }
Result IBlock::GetIterNets(IteratorT<INet const>&) const { return NoObject(); }
Result IBlock::GetIterBuses(IteratorT<IBus const>&) const { return NoObject(); }
// The list keeps its old entries, so neither its size nor its emptiness says anything about a
// search having been made.
Result IBlock::FindComp(ListT<CompInfo>&, const String&, const BitContainerT<ESearchParams>&) const {
  return NoObject();
}
Result IBlock::GetListOwnedGroups(ListT<GroupInfo>&, EGroupType) const { return NoObject(); }
// The arguments are not examined, so this failure concerns the handle the call was made on and not
// the definition or name passed in.
Result IBlock::AddComp(MutableContainerT<IComp>&, const ContainerT<IComp const>&, const String&) { return NoObject(); }
// Removing through an empty handle counts as an error, not as "already gone". Code that wants
// removal to be repeatable has to tell this code apart itself.
Result IBlock::RemoveComp(const Index&) { return NoObject(); }
Result IBlock::AddNet(MutableContainerT<INet>&, const String&, const BitContainerT<ENetType>&) { return NoObject(); }
Result IBlock::RemoveNet(const Index&) { return NoObject(); }
Result IBlock::AddBus(MutableContainerT<IBus>&, const String&) { return NoObject(); }
Result IBlock::RemoveBus(const Index&) { return NoObject(); }

// ---- IGroup ----
Result IGroup::GetAttribute(const std::string&, std::string&) const { return NoObject(); }
// Nothing is stored for later: an attribute set before the handle is filled is lost, and the
// returned Result is the sole sign of it.
Result IGroup::SetAttribute(const std::string&, const std::string&) { return NoObject(); }
Result IGroup::SetOrderAttribute(const std::string&, const std::string&) { return NoObject(); }
Result IGroup::GetAttributes(ListAttribute&) const { return NoObject(); }
Result IGroup::SetAttributes(const ListAttribute&) { return NoObject(); }
Result IGroup::RemoveAttribute(const String&) { return NoObject(); }
Result IGroup::SetName(const String&) { return NoObject(); }
Result IGroup::GetType(EGroupType&) const { return NoObject(); }
// The Index keeps the caller's value, so it must not be passed on as an owner unless the call
// succeeded.
Result IGroup::GetOwner(Index&) const { return NoObject(); }
Result IGroup::SetOwner(const Index&) { return NoObject(); }
Result IGroup::GetListObjects(ListT<Index>&) const { return NoObject(); }
// Containment is left undecided: the bool is not set to false, so "not contained" can be read from
// it only after a success.
Result IGroup::IsObjectContained(const Index&, bool&) const { return NoObject(); }

// ---- IComp ----
Result IComp::GetType(BitContainerT<ECompType>&) const { return NoObject(); }
Result IComp::SetType(const BitContainerT<ECompType>&) { return NoObject(); }
// OccCompImpl passes &IComp::GetLabel and similar member pointers to Forward, whose parameter type
// is deduced. A second overload of such a name would make that deduction ambiguous and break those
// calls.
Result IComp::GetLabel(String&) const { return NoObject(); }
Result IComp::SetLabel(const String&) { return NoObject(); }
Result IComp::SetName(const String&) { return NoObject(); }
Result IComp::GetViewName(String&) const { return NoObject(); }
Result IComp::SetViewName(const String&) { return NoObject(); }
Result IComp::GetPartitionName(std::string&) const { return NoObject(); }
// OccurrenceImpl is one template over both IComp and IPin and forwards this method by name, so the
// two interfaces must keep it with the same signature. The same goes for the attribute methods
// that take a type.
Result IComp::GetDefinitionIndex(Index&) const { return NoObject(); }
Result IComp::GetParentBlock(ContainerT<IBlock const>&) const { return NoObject(); }
Result IComp::GetListInstances(ListT<Index>&) const { return NoObject(); }
// OccurrenceImpl redefines this method with the override keyword, so parameter types and constness
// have to change in both places together. It answers eAttrType3 from the occurrence itself and
// forwards the other types to the base object.
Result IComp::GetAttribute(const std::string&, std::string&, EAttributeType) const { return NoObject(); }
Result IComp::SetAttribute(const std::string&, const std::string&, EAttributeType) { return NoObject(); }
Result IComp::GetAttributes(ListAttribute&) const { return NoObject(); }
Result IComp::SetAttributes(const ListAttribute&) { return NoObject(); }
Result IComp::RemoveAttribute(const String&, EAttributeType) { return NoObject(); }
// Occurrences replace this with a version that accepts eAttrType3 and answers other types with
// OccurrencesOnly(), so a caller can tell a refused level from an empty handle if it looks at the
// Result.
Result IComp::RemoveAttributes(EAttributeType) { return NoObject(); }
Result IComp::GetIterPins(IteratorT<IPin const>&) const { return NoObject(); }
Result IComp::GetPin(ContainerT<IPin const>&, const Index&) const { return NoObject(); }
Result IComp::AddPin(MutableContainerT<IPin>&, const String&, const BitContainerT<EPinType>&) { return NoObject(); }
Result IComp::RemovePin(const Index&) { return NoObject(); }
// A failure here does not mean that the component has no child block; it means that there was no
// component to ask.
Result IComp::GetChildBlock(ContainerT<IBlock const>&) const { return NoObject(); }
Result IComp::SetChildBlock(const ContainerT<IBlock const>&) { return NoObject(); }
Result IComp::DetachChildBlock() { return NoObject(); }
Result IComp::GetInstanceForwardPCBFlag(EForwardPCBFlag&) const { return NoObject(); }
Result IComp::SetInstanceForwardPCBFlag(EForwardPCBFlag) { return NoObject(); }
Result IComp::GetArray(ListT<String>&) const { return NoObject(); }
Result IComp::SetArray(const ListT<String>&) { return NoObject(); }

// ---- IPin ----
Result IPin::GetType(BitContainerT<EPinType>&) const { return NoObject(); }
Result IPin::SetType(const BitContainerT<EPinType>&) { return NoObject(); }
Result IPin::SetName(const String&) { return NoObject(); }
Result IPin::GetDefinitionIndex(Index&) const { return NoObject(); }
// OccPinImpl declares its own version of this instead of forwarding as it does for GetType. The
// row of a pin occurrence has the component occurrence as its parent, while the base pin knows
// nothing of the path.
Result IPin::GetParent(ContainerT<IComp const>&) const { return NoObject(); }
Result IPin::GetAttribute(const std::string&, std::string&, EAttributeType) const { return NoObject(); }
Result IPin::SetAttribute(const std::string&, const std::string&, EAttributeType) { return NoObject(); }
Result IPin::GetAttributes(ListAttribute&) const { return NoObject(); }
Result IPin::SetAttributes(const ListAttribute&) { return NoObject(); }
Result IPin::RemoveAttribute(const String&, EAttributeType) { return NoObject(); }
Result IPin::RemoveAttributes(EAttributeType) { return NoObject(); }
Result IPin::GetArrayConnectionCapacity(int32_t&) const { return NoObject(); }
Result IPin::SetArrayConnectionCapacity(int32_t) { return NoObject(); }
// Neither the net handle nor the number is checked, so valid arguments do not help when the pin
// handle itself is empty.
Result IPin::Connect(const ContainerT<INet const>&, int32_t) { return NoObject(); }
Result IPin::Disconnect(const ContainerT<INet const>&) { return NoObject(); }
Result IPin::GetIterNetsConnected(IteratorT<INet const>&) const { return NoObject(); }

// ---- INet ----
Result INet::GetType(BitContainerT<ENetType>&) const { return NoObject(); }
Result INet::GetLabel(String&) const { return NoObject(); }
Result INet::SetLabel(const String&) { return NoObject(); }
Result INet::IsGlobal(bool&) const { return NoObject(); }
Result INet::SetGlobal(bool) { return NoObject(); }
Result INet::GetParentBlock(ContainerT<IBlock const>&) const { return NoObject(); }
Result INet::GetAttribute(const std::string&, std::string&, EAttributeType) const { return NoObject(); }
Result INet::SetAttribute(const std::string&, const std::string&, EAttributeType) { return NoObject(); }
Result INet::GetAttributes(ListAttribute&) const { return NoObject(); }
Result INet::SetAttributes(const ListAttribute&) { return NoObject(); }
Result INet::RemoveAttribute(const String&, EAttributeType) { return NoObject(); }
Result INet::GetIterBusesConnected(IteratorT<IBus const>&) const { return NoObject(); }
Result INet::GetIterPinsConnected(IteratorT<IPin const>&) const { return NoObject(); }
// The list is not walked, so the call fails as a whole even for an empty list. It can't be used as
// a harmless no-op.
Result INet::ConnectPins(const ListT<Index>&) { return NoObject(); }

// ---- IBus ----
Result IBus::GetLabel(String&) const { return NoObject(); }
Result IBus::SetLabel(const String&) { return NoObject(); }
Result IBus::GetParentBlock(ContainerT<IBlock const>&) const { return NoObject(); }
Result IBus::GetAttribute(const std::string&, std::string&) const { return NoObject(); }
Result IBus::SetAttribute(const std::string&, const std::string&) { return NoObject(); }
Result IBus::GetAttributes(ListAttribute&) const { return NoObject(); }
Result IBus::SetAttributes(const ListAttribute&) { return NoObject(); }
Result IBus::RemoveAttribute(const String&) { return NoObject(); }
Result IBus::GetIterNetsConnected(IteratorT<INet const>&) const { return NoObject(); }
// Since nothing is replaced, the caller's list of net handles stays as it was and can be used
// again on a bus that exists.
Result IBus::ReplaceNets(const ListT<ContainerT<INet const>>&) { return NoObject(); }
Result IBus::GetListGroups(ListT<GroupInfo>&, EGroupType) const { return NoObject(); }

// ---- Graphical nets and views ----
Result INetQrl::GetData(NetDataQrl&) const { return NoObject(); }
// The data is not kept, so a drawing built through an empty handle leaves no trace but the failed
// Results.
Result INetQrl::SetData(const NetDataQrl&) { return NoObject(); }
Result INetQrl::GetNet(ContainerT<INet const>&) const { return NoObject(); }
Result INetQrl::SetNet(const ContainerT<INet const>&) { return NoObject(); }

Result IViewQrl::GetIterLines(IteratorT<ILineQrl const>&) const { return NoObject(); }
Result IViewQrl::GetIterRectangles(IteratorT<IRectQrl const>&) const { return NoObject(); }
Result IViewQrl::GetIterCircles(IteratorT<ICircleQrl const>&) const { return NoObject(); }
Result IViewQrl::GetIterArcs(IteratorT<IArcQrl const>&) const { return NoObject(); }
Result IViewQrl::GetIterTexts(IteratorT<ITextQrl const>&) const { return NoObject(); }
// The mutable container is not filled. Check the Result before using it to set up the new line, or
// the next call may reach an empty handle or an object from an earlier call.
Result IViewQrl::AddLine(MutableContainerT<ILineQrl>&, const LineDataQrl&) { return NoObject(); }
Result IViewQrl::AddRectangle(MutableContainerT<IRectQrl>&, const RectDataQrl&) { return NoObject(); }
Result IViewQrl::AddCircle(MutableContainerT<ICircleQrl>&, const CircleDataQrl&) { return NoObject(); }
Result IViewQrl::AddArc(MutableContainerT<IArcQrl>&, const ArcDataQrl&) { return NoObject(); }
Result IViewQrl::AddText(MutableContainerT<ITextQrl>&, const TextDataQrl&) { return NoObject(); }
Result IViewQrl::RemoveByIndex(const Index&) { return NoObject(); }

Result IBlockViewQrl::GetData(BlockDataQrl&) const { return NoObject(); }
Result IBlockViewQrl::SetData(const BlockDataQrl&) { return NoObject(); }
Result IBlockViewQrl::GetBlock(ContainerT<IBlock const>&) const { return NoObject(); }
Result IBlockViewQrl::GetGroup(ContainerT<IGroup const>&) const { return NoObject(); }
Result IBlockViewQrl::GetIterNetsQrl(IteratorT<INetQrl const>&) const { return NoObject(); }
// This overload differs from the one above by the extra net argument. Taking a member pointer to
// the name therefore needs a cast or a target type to choose between them.
Result IBlockViewQrl::GetIterNetsQrl(IteratorT<INetQrl const>&, const ContainerT<INet const>&) const {
  return NoObject();
}
Result IBlockViewQrl::AddNetQrl(MutableContainerT<INetQrl>&, const ContainerT<INet const>&, const NetDataQrl&) {
  return NoObject();
}
// Two handles are involved, but the failure speaks for the view alone: the component handle goes
// unchecked, so it may be empty as well.
Result IBlockViewQrl::GetCompData(const ContainerT<IComp const>&, CompDataQrl&) const { return NoObject(); }
Result IBlockViewQrl::SetCompData(const ContainerT<IComp const>&, const CompDataQrl&) { return NoObject(); }
Result IBlockViewQrl::GetCompLabel(const ContainerT<IComp const>&, LabelDataQrl&) const { return NoObject(); }
Result IBlockViewQrl::SetCompLabel(const ContainerT<IComp const>&, const LabelDataQrl&) { return NoObject(); }
Result IBlockViewQrl::GetCompAttr(const ContainerT<IComp const>&, const String&, const String&, AttrDataQrl&) const {
  return NoObject();
}
Result IBlockViewQrl::SetCompAttr(const ContainerT<IComp const>&, const String&, const String&, const AttrDataQrl&) {
  return NoObject();
}
Result IBlockViewQrl::GetPinAttr(const ContainerT<IPin const>&, const String&, const String&, AttrDataQrl&) const {
  return NoObject();
}
Result IBlockViewQrl::SetPinAttr(const ContainerT<IPin const>&, const String&, const String&, const AttrDataQrl&) {
  return NoObject();
}
Result IBlockViewQrl::GetNetAttr(const ContainerT<INet const>&, const String&, const String&, AttrDataQrl&) const {
  return NoObject();
}
Result IBlockViewQrl::SetNetAttr(const ContainerT<INet const>&, const String&, const String&, const AttrDataQrl&) {
  return NoObject();
}
Result IBlockViewQrl::GetBusData(const ContainerT<IBus const>&, BusDataQrl&) const { return NoObject(); }
Result IBlockViewQrl::SetBusData(const ContainerT<IBus const>&, const BusDataQrl&) { return NoObject(); }
Result IBlockViewQrl::GetBusLabel(const ContainerT<IBus const>&, LabelDataQrl&) const { return NoObject(); }
Result IBlockViewQrl::SetBusLabel(const ContainerT<IBus const>&, const LabelDataQrl&) { return NoObject(); }
Result IBlockViewQrl::GetBusAttr(const ContainerT<IBus const>&, const String&, const String&, AttrDataQrl&) const {
  return NoObject();
}
Result IBlockViewQrl::SetBusAttr(const ContainerT<IBus const>&, const String&, const String&, const AttrDataQrl&) {
  return NoObject();
}
Result IBlockViewQrl::GetGroupAttr(const ContainerT<IGroup const>&, const String&, const String&,
                                   AttrDataQrl&) const {
  return NoObject();
}
Result IBlockViewQrl::SetGroupAttr(const ContainerT<IGroup const>&, const String&, const String&,
                                   const AttrDataQrl&) {
  return NoObject();
}
// The object is named by Index here, not by a handle as in the setters above. That Index is not
// looked up, so a failure says nothing about whether the object exists.
Result IBlockViewQrl::RemoveAttrDisplay(const Index&, const String&, const String&) { return NoObject(); }

Result ICompViewQrl::GetData(CompDefDataQrl&) const { return NoObject(); }
Result ICompViewQrl::SetData(const CompDefDataQrl&) { return NoObject(); }
Result ICompViewQrl::GetPinData(const ContainerT<IPin const>&, PinDataQrl&) const { return NoObject(); }
Result ICompViewQrl::SetPinData(const ContainerT<IPin const>&, const PinDataQrl&) { return NoObject(); }
Result ICompViewQrl::GetPinLabel(const ContainerT<IPin const>&, LabelDataQrl&) const { return NoObject(); }
Result ICompViewQrl::SetPinLabel(const ContainerT<IPin const>&, const LabelDataQrl&) { return NoObject(); }
Result ICompViewQrl::GetPinAttr(const ContainerT<IPin const>&, const String&, const String&, AttrDataQrl&) const {
  return NoObject();
}
Result ICompViewQrl::SetPinAttr(const ContainerT<IPin const>&, const String&, const String&, const AttrDataQrl&) {
  return NoObject();
}
Result ICompViewQrl::GetAttr(const String&, const String&, AttrDataQrl&) const { return NoObject(); }
Result ICompViewQrl::SetAttr(const String&, const String&, const AttrDataQrl&) { return NoObject(); }
Result ICompViewQrl::RemoveAttr(const String&, const String&) { return NoObject(); }
Result ICompViewQrl::RemovePinAttr(const ContainerT<IPin const>&, const String&, const String&) { return NoObject(); }

// ---- IUIDManager ----

// ---- ISnapshot ----
Result ISnapshot::GetInfo(SnapshotInfo&) const { return NoObject(); }
// The caller's manager object is left as it is. It must not be used to hand out identifiers unless
// this call succeeded.
Result ISnapshot::GetUIDManager(IUIDManager&) const { return NoObject(); }
Result ISnapshot::AddBlock(MutableContainerT<IBlock>&, const String&, bool, const BitContainerT<EBlockType>&) {
  return NoObject();
}
Result ISnapshot::GetBlock(ContainerT<IBlock const>&, const Index&) const { return NoObject(); }
Result ISnapshot::FindBlock(ListT<BlockInfo>&, const String&, const BitContainerT<ESearchParams>&) const {
  return NoObject();
}
Result ISnapshot::GetIterBlocks(IteratorT<IBlock const>&) const { return NoObject(); }
Result ISnapshot::GetListBlocks(ListT<BlockInfo>&) const { return NoObject(); }
Result ISnapshot::GetListTopLevelBlocks(ListT<BlockInfo>&) const { return NoObject(); }
Result ISnapshot::AddGroup(MutableContainerT<IGroup>&, const String&, EGroupType, const Index&) { return NoObject(); }
Result ISnapshot::GetListOwnedGroupsForObject(ListT<GroupInfo>&, const Index&, EGroupType) const { return NoObject(); }
Result ISnapshot::AddCompDefinition(MutableContainerT<IComp>&, const String&, const String&, const String&,
                                    const BitContainerT<ECompType>&) {
  return NoObject();
}
Result ISnapshot::GetCompDefinition(ContainerT<IComp const>&, const Index&) const { return NoObject(); }
Result ISnapshot::FindCompDefinition(ListT<CompInfo>&, const String&, const String&, const String&,
                                     const BitContainerT<ESearchParams>&) const {
  return NoObject();
}
Result ISnapshot::GetIterComps(IteratorT<IComp const>&, const BitContainerT<ECompType>&) const { return NoObject(); }
Result ISnapshot::RemoveCompDefinition(const Index&) { return NoObject(); }
Result ISnapshot::GetContentVersion(int64_t&) const { return NoObject(); }
// The number keeps its earlier value: a variable set to 5 before the call is still 5 after it,
// which looks like a mark that was read.
Result ISnapshot::GetMark(const String&, int64_t&) const { return NoObject(); }
Result ISnapshot::SetMark(const String&, int64_t) { return NoObject(); }
// No transaction starts, and the commit and rollback below fail too. A caller that overlooks this
// Result thus gets another failure at the end, not a commit that seems to have worked.
Result ISnapshot::BeginTransaction() const { return NoObject(); }
Result ISnapshot::BeginWholeTransaction() const { return NoObject(); }
Result ISnapshot::CommitTransaction() const { return NoObject(); }
Result ISnapshot::RollbackTransaction() const { return NoObject(); }
// All three queries answer false, so they are not opposites here: a transaction that is not active
// is not reported as ended either. Code waiting for IsTransactionEnded() to turn true would wait
// forever on an empty handle.
bool ISnapshot::IsTransactionActive() const { return false; }
bool ISnapshot::IsTransactionChanged() const { return false; }
bool ISnapshot::IsTransactionEnded() const { return false; }
// The pointer is neither stored nor dereferenced. The observer will get no events through this
// handle, and its lifetime remains wholly the caller's concern.
Result ISnapshot::AddEventObserver(EventObserver*) const { return NoObject(); }
Result ISnapshot::RemoveEventObserver(EventObserver*) const { return NoObject(); }
Result ISnapshot::GetMultiLocker(IMultiLocker&) const { return NoObject(); }
Result ISnapshot::GetReleaseBatch(LockReleaseBatch&) const { return NoObject(); }
Result ISnapshot::AddDefaultConfig(MutableContainerT<IConfig>&, const String&) { return NoObject(); }
Result ISnapshot::GetDefaultConfig(ContainerT<IConfig const>&, const String&) const { return NoObject(); }
Result ISnapshot::GetListGlobalNetsAliases(ListT<ListT<String>>&) const { return NoObject(); }
Result ISnapshot::SetListGlobalNetsAliases(const ListT<ListT<String>>&) { return NoObject(); }
// Two lists are not reported as different here; the comparison is not made and the bool is not
// written. Treating the unset flag as "changed" could lead to a needless update.
Result ISnapshot::IsListGlobalNetsAliasesEqual(const ListT<ListT<String>>&, bool&) const { return NoObject(); }
// ---- Configurations, paths, flat nets ----
Result IPath::GetHierarchicalName(char, String&) const { return NoObject(); }
Result IPath::GetListHierarchyIndexes(ListT<Index>&) const { return NoObject(); }
Result IPath::GetConfig(ContainerT<IConfig const>&) const { return NoObject(); }
Result IPath::GetBlock(ContainerT<IBlock const>&) const { return NoObject(); }
// A found occurrence would come back in the container, which is left alone here, so an old
// occurrence from another path can still be in it.
Result IPath::GetCompInPath(ContainerT<IComp const>&, const Index&) const { return NoObject(); }
Result IPath::GetPinInPath(ContainerT<IPin const>&, const Index&) const { return NoObject(); }
Result IPath::GetIterComps(IteratorT<IComp const>&) const { return NoObject(); }
Result IConfig::GetTopBlock(ContainerT<IBlock const>&) const { return NoObject(); }
Result IConfig::GetPathByHierarchyIndexes(ContainerT<IPath const>&, const ListT<Index>&) const { return NoObject(); }
Result IConfig::GetIterPaths(IteratorT<IPath const>&) const { return NoObject(); }
// The mode is not reset: with mode = 7 before the call, it is still 7 afterwards, so a default
// chosen by the caller survives the failure.
Result IConfig::GetFlatteningMode(int32_t&) const { return NoObject(); }
Result IConfig::SetFlatteningMode(int32_t) { return NoObject(); }
// Nothing is computed, so paths must not be read on the assumption that flattening has run unless
// this Result was a success.
Result IConfig::Flatten() { return NoObject(); }
Result IFlatNet::GetNet(ContainerT<INet const>&) const { return NoObject(); }
Result IPartition::GetCompDefinition(ContainerT<IComp const>&, const Index&) const { return NoObject(); }
Result IPartition::GetIterComps(IteratorT<IComp const>&) const { return NoObject(); }
Result ISnapshot::GetPartition(ContainerT<IPartition const>&, const String&) const { return NoObject(); }
Result ISnapshot::GetListPartitions(ListT<String>&) const { return NoObject(); }
Result IFlatNet::GetPath(ContainerT<IPath const>&) const { return NoObject(); }
Result INet::GetFlatNetInPath(ContainerT<IFlatNet const>&, const Index&) const { return NoObject(); }

// ---- Attribute lists ----

namespace {

// Folds just the ASCII letters A to Z, independent of the locale. Bytes outside that range, such
// as those of UTF-8 sequences, must match exactly, so accented letters that differ in case count
// as different names.
bool SameName(const std::string& a, const std::string& b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  // Besides rejecting quickly, this keeps b[i] in range below, as the loop runs to the length of
  // a. Two empty names pass it and, with no character to compare, count as the same.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Shifts a capital by the distance between the two alphabets: 'R' is 82, and 82 - 65 + 97 =
    // 114, which is 'r'. The sum is an int, hence the cast back to char.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// In place: the first of each name moves up to its place, the others' values
// move into it (a load makes this list for every instance and pin).
void ListAttribute::Unique(bool ignoreCase, bool keepLast) {
  // A reference, so the pass edits the vector that Items() returns. Example with ignoreCase and
  // keepLast: A=1, B=2, a=3, C=4 becomes A=3, B=2, C=4. Without keepLast, A stays 1. Each entry is
  // compared with the names kept so far, so the cost grows with the square of the number of
  // distinct names.
  std::vector<Attribute>& items = Items();
  // The slots before kept hold distinct names in order of first appearance, and kept is at most i
  // at the start of each round. Slots from kept up to i are leftovers, duplicates or moved-from
  // entries, and are not searched again.
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // The reference and the iterators below stay valid through the round because the vector is not
    // resized until after the loop.
    Attribute& a = items[i];
    const auto end = items.begin() + ptrdiff_t(kept);
    // At most one entry can match, since the searched part has no repeated names. The type is not
    // compared: entries of one name at different levels merge into one. Mind this for a list such
    // as that of OccurrenceImpl::GetAttributes, which joins the base object's entries with the
    // occurrence's level-3 ones.
    auto same =
        std::find_if(items.begin(), end, [&](const Attribute& k) { return SameName(k.name, a.name, ignoreCase); });
    if (same == end) {
      // Until the first duplicate, i equals kept and the entry already stands in its place. Moving
      // it onto itself could leave its strings in an unspecified state. In the example, C is at i
      // = 3 and moves to slot 2.
      if (i != kept) items[kept] = std::move(a);
      ++kept;
    } else if (keepLast) {
      // The kept entry retains its position and the spelling of its name, here "A" and not "a".
      // Value and type are taken over together, so the later value does not end up under the
      // earlier entry's level.
      same->value = std::move(a.value);
      same->type = a.type;
    }
  }
  // Cuts off the leftovers in one step, which is why the loop itself needs no erasing. With no
  // duplicates, or with an empty list, kept equals the size and the range is empty, so nothing is
  // removed.
  items.erase(items.begin() + ptrdiff_t(kept), items.end());
}

}  // namespace Pellan
