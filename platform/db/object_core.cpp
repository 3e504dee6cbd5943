// What every object implementation shares: loading its row, lock
// acquisitions, and the attribute lists (own entries, and the level-1 entries
// an instance or instance pin inherits from its definition).
#include <algorithm>

#include "platform/db/objects_impl.h"

namespace Pellan::detail {

// The text is taken by value and moved on, so a message built for the call, as in NoAttribute, is
// not copied again here.
Result Fail(int32_t category, int32_t code, std::string description) {
  return Result::Failure(category, code, std::move(description));
}

Result WrongKind(const char* description) { return Fail(eCategoryModel, eCodeWrongKind, description); }

Result InvalidArgument(const char* description) { return Fail(eCategoryModel, eCodeInvalidArgument, description); }

namespace {

// A range test, so it holds only while the three levels stay consecutive enumerators; it catches a
// number cast to the enum from outside them.
bool ValidType(EAttributeType type) { return type >= eAttrType1 && type <= eAttrType3; }

Result CheckAttribute(const std::string& name, EAttributeType type) {
  if (name.empty()) return InvalidArgument("an attribute needs a name");
  if (!ValidType(type)) return InvalidArgument("attribute levels are 1, 2 and 3");
  return Result::Success();
}

}  // namespace

// The flag is tested first because GiveUpLock answers a failure for an object that is not locked;
// a destructor has nobody to hand a result to, so the result is dropped.
ObjectCore::~ObjectCore() {
  if (locked_) GiveUpLock();
}

// The read must have begun before the row store is asked. When it cannot begin, `row` stays as the
// caller set it, so callers look at the result before they use the pointer.
Result ObjectCore::Load(const ObjectRow*& row) const {
  Result r = S().BeginRead();
  return r ? Rows().Read(index_, row) : r;
}

// The kind is judged from the Index alone, before the store is touched. Unlike Load, this does not
// begin a read itself.
Result ReadInScope(const Scope& scope, const Index& index, std::initializer_list<EObjectType> kinds,
                   const ObjectRow*& row) {
  if (std::find(kinds.begin(), kinds.end(), index.GetType()) == kinds.end())
    return Fail(eCategoryModel, eCodeNoObject, "the Index names no object of the kind asked for");
  Result r = scope.GetSession().Rows().Read(index, row);
  // The row is looked at only after a successful read. An object of another snapshot is answered
  // with the same code as a missing one, eCodeNoObject.
  if (r && row->snapshot != scope.GetSnapshot())
    return Fail(eCategoryModel, eCodeNoObject, "the Index names an object of another snapshot");
  return r;
}

// Any failure of Load counts as not live, one of beginning the read included.
bool ObjectCore::Live() const {
  const ObjectRow* row = nullptr;
  return Load(row).IsSuccess();
}

int32_t AddKind(EObjectType type) {
  switch (type) {
    case eObjQrlNet: return eAddQrlNet;
    case eObjBlock: return eAddBlock;
    case eObjComp:
    case eObjCompDef: return eAddComp;
    case eObjPin:
    case eObjCompDefPin: return eAddPin;
    case eObjBus: return eAddBus;
    case eObjGroup: return eAddGroup;
    case eObjBlockView:
    case eObjCompView: return eAddView;
    case eObjNet: return eAddNet;
    case eObjQrlLine:
    case eObjQrlRect:
    case eObjQrlArc:
    case eObjQrlCircle:
    case eObjQrlText: return eAddGraphic;
    case eObjConfig:
    case eObjPath:
    case eObjOccComp:
    case eObjOccPin:
    case eObjFlatNet: return eAddHierarchy;
    default: return eAddOther;
  }
}

// Fills in the index, container, snapshot and parent of `row`, overwriting what the caller had
// there; the other fields must be set before the call, as the row is inserted as it stands.
Result ObjectCore::InsertChild(const ObjectRow& parent, EObjectType kind, bool ownContainer, ObjectRow& row) const {
  // The new Index is drawn from the parent's container even when the child then gets a container
  // of its own.
  Result r = S().NewIndex(kind, parent.container, row.index);
  if (r && ownContainer) r = S().NewContainer(row.container);
  if (r && !ownContainer) row.container = parent.container;
  row.snapshot = parent.snapshot;
  row.parent = parent.index;
  const int32_t event = AddKind(kind);
  // A failure from the observers' first round stops the insertion, while the second round runs
  // only once the row is in. The row's Index must exist by now because both rounds pass it on.
  if (r) r = S().Events().Before(row.snapshot, [&](EventObserver* o) { o->OnBeforeAdd(parent.index, row.index, event, false); });
  if (r) r = Rows().Insert(row);
  if (r) S().Events().After(row.snapshot, [&](EventObserver* o) { o->OnAfterAdd(parent.index, row.index, event, false); });
  return r;
}

// An empty owner is accepted: nothing is read, `target` stays null and the snapshot test is
// skipped.
Result ObjectCore::CheckOwner(const Index& owner, const Index& snapshot) const {
  const ObjectRow* target = nullptr;
  Result r;
  if (!owner.IsEmpty()) r = Rows().Read(owner, target);
  if (r && target != nullptr && target->snapshot != snapshot)
    return Fail(eCategoryModel, eCodeNoObject, "the owner is of another snapshot");
  return r;
}

// Loading the row first keeps a lock from being asked for an object that can no longer be read.
// The ticket goes to the caller and this object's own locked_ and ticket_ stay unchanged, so the
// destructor here will not give that lock up.
Result ObjectCore::AcquireForCopy(uint64_t& ticket) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  if (r) r = S().AcquireLock(index_, ticket);
  if (r) S().Events().Lock(scope_->GetSnapshot(), index_, S().Owner(), true);
  return r;
}

Result ObjectCore::GiveUpLock() {
  if (!locked_) return Fail(eCategoryLock, eCodeNotLocked, "the object is not locked");
  // Cleared before anything else, so that a second call, or the destructor after this one, does
  // not release the same ticket twice.
  locked_ = false;
  // With the session closed, neither the release nor the event is attempted, and giving up still
  // succeeds.
  if (!S().IsOpen()) return Result::Success();
  S().ReleaseLock(index_, ticket_);
  S().Events().Lock(scope_->GetSnapshot(), index_, S().Owner(), false);
  return Result::Success();
}

Result ObjectCore::GetLockState(bool& locked, LockInfo& info) const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? S().GetLockInfo(index_, locked, info) : r;
}

// What a change of a row changed, for its events; -1 for nothing.
int32_t ChangeKind(const ObjectRow& before, const ObjectRow& after) {
  // The first difference found names the whole change, so the order of these tests matters: a row
  // whose name and ref both changed reports eChangeName, but a eObjQrlNet row reports
  // eChangeQrlNetNet.
  if (before.Kind() == eObjQrlNet && before.ref != after.ref) return eChangeQrlNetNet;
  // Flags of a net count as its label; for other kinds a change of flags falls through to
  // eChangeType below.
  if (before.label != after.label || (before.Kind() == eObjNet && before.flags != after.flags)) return eChangeLabel;
  if (before.name != after.name) return eChangeName;
  if (before.extra != after.extra) return eChangeData;
  if (before.types != after.types || before.flags != after.flags || before.num != after.num) return eChangeType;
  if (before.ref != after.ref || before.child != after.child || before.partition != after.partition ||
      before.view != after.view)
    return eChangeRelation;
  return -1;
}

// Both rows must be of this object, since the events carry index_. A difference in a field
// ChangeKind does not compare, such as the parent, does not by itself cause a write.
Result ObjectCore::WriteChanged(const ObjectRow& before, const ObjectRow& after) const {
  const int32_t kind = ChangeKind(before, after);
  if (kind < 0) return Result::Success();  // the same row: nothing to write
  const Index snapshot = scope_->GetSnapshot();
  Result r = S().Events().Before(snapshot, [&](EventObserver* o) { o->OnBeforeChange(index_, kind, false); });
  if (r) r = Rows().Update(after);
  if (r) S().Events().After(snapshot, [&](EventObserver* o) { o->OnAfterChange(index_, kind, false); });
  return r;
}

// ---- Attributes ----

namespace {

// The first entry of a list with the name (and the type, when given).
const StoredAttribute* Find(const StoredAttributes& list, const std::string& name, const EAttributeType* type) {
  // List order decides among entries of one name. The pointer returned points into `list` and is
  // good only as long as that list is.
  for (const StoredAttribute& a : list)
    if (a.attribute.name == name && (type == nullptr || a.attribute.type == *type)) return &a;
  return nullptr;
}

Result NoAttribute(const std::string& name) {
  return Fail(eCategoryModel, eCodeNotFound, "no attribute '" + name + "'");
}

// Changes the first own entry of the name (and of the type unless it is
// null), or appends one of type `added`; inside a write.
Result Put(RowStore& rows, const Index& owner, const std::string& name, const std::string& value,
           const EAttributeType* type, EAttributeType added) {
  // The name and `added` are checked even when an existing entry will be changed and `added` goes
  // unused.
  Result r = CheckAttribute(name, added);
  const StoredAttributes* stored = nullptr;
  if (r) r = rows.Attributes(owner, stored);
  if (!r) return r;
  // With a null `type` an existing entry keeps its level: if the name exists at level 3 and
  // `added` is level 1, the level-3 value changes and nothing is appended.
  const StoredAttribute* found = Find(*stored, name, type);
  if (found == nullptr) return rows.AppendAttribute(owner, Attribute(name, value, added));
  // An equal value is a success without a write.
  return found->attribute.value == value ? r : rows.UpdateAttribute(owner, found->pos, value);
}

// Removes the own entries of the name (when given) and type (when given);
// with a name, none is a failure.
Result Drop(RowStore& rows, const Index& owner, const std::string* name, const EAttributeType* type) {
  const StoredAttributes* stored = nullptr;
  Result r = rows.Attributes(owner, stored);
  if (!r) return r;
  // Positions are gathered before the first deletion, so the stored list is not walked while its
  // entries are being removed.
  std::vector<int64_t> doomed;
  for (const StoredAttribute& a : *stored)
    if ((name == nullptr || a.attribute.name == *name) && (type == nullptr || a.attribute.type == *type))
      doomed.push_back(a.pos);
  // Without a name, as RemoveLevel calls it, finding nothing to remove is a success.
  if (doomed.empty() && name != nullptr) return NoAttribute(*name);
  for (size_t i = 0; r && i < doomed.size(); ++i) r = rows.DeleteAttribute(owner, doomed[i]);
  return r;
}

}  // namespace

// Inherited level-1 entries come first, then all own entries. The list is built aside, so `out` is
// untouched when either read fails.
Result ObjectCore::GetAttributeList(ListAttribute& out, bool inherits) const {
  const ObjectRow* row = nullptr;
  const StoredAttributes* stored = nullptr;
  Result r = Load(row);
  ListAttribute list;
  if (r && inherits) {
    // For an inheriting object the row's ref is the definition whose entries are read; `stored` is
    // then reused for the own list, so these must be copied out before the second read.
    r = Rows().Attributes(row->ref, stored);
    if (r)
      for (const StoredAttribute& a : *stored)
        if (a.attribute.type == eAttrType1) list.Add(a.attribute);
  }
  if (r) r = Rows().Attributes(index_, stored);
  if (!r) return r;
  for (const StoredAttribute& a : *stored) list.Add(a.attribute);
  out = std::move(list);
  return r;
}

// Every entry is checked before anything is written, so one bad entry refuses the whole list.
// Level-1 entries of an inheriting object are skipped without an error: of levels 1, 2 and 3, only
// 2 and 3 are written. A list from GetAttributeList can thus be handed back without copying the
// definition's entries.
Result ObjectCore::SetAttributeList(const ListAttribute& list, bool inherits) const {
  std::vector<Attribute> kept;
  kept.reserve(list.size());
  for (const Attribute& a : list) {
    Result r = CheckAttribute(a.name, a.type);
    if (!r) return r;
    if (!(inherits && a.type == eAttrType1)) kept.push_back(a);
  }
  return Notified(
      [&](EventObserver* o) { o->OnBeforeSetAttributes(index_); }, [&] { return Rows().WriteAttributes(index_, kept); },
      [&](EventObserver* o) { o->OnAfterSetAttributes(index_); });
}

Result ObjectCore::GetLevelAttribute(const std::string& name, std::string& value, EAttributeType type,
                                     bool inherits) const {
  const ObjectRow* row = nullptr;
  const StoredAttributes* stored = nullptr;
  Result r = Load(row);
  // A level-1 request on an inheriting object looks in the definition alone; own entries are not a
  // fallback.
  if (r) r = Rows().Attributes(inherits && type == eAttrType1 ? row->ref : index_, stored);
  if (!r) return r;
  const StoredAttribute* found = Find(*stored, name, &type);
  if (found == nullptr) return NoAttribute(name);
  value = found->attribute.value;
  return r;
}

Result ObjectCore::SetLevelAttribute(const std::string& name, const std::string& value, EAttributeType type,
                                     bool inherits) const {
  // Refused before Notified is reached, so observers hear nothing of it.
  if (inherits && type == eAttrType1) return WrongKind("level-1 attributes belong to the definition");
  return Notified([&](EventObserver* o) { o->OnBeforeSetAttribute(index_, name, type); },
                  [&] { return Put(Rows(), index_, name, value, &type, type); },
                  [&](EventObserver* o) { o->OnAfterSetAttribute(index_, name, type); });
}

Result ObjectCore::RemoveLevelAttribute(const std::string& name, EAttributeType type) const {
  return Notified([&](EventObserver* o) { o->OnBeforeRemoveAttribute(index_, name, type); },
                  [&] { return Drop(Rows(), index_, &name, &type); },
                  [&](EventObserver* o) { o->OnAfterRemoveAttribute(index_, name, type); });
}

Result ObjectCore::RemoveLevel(EAttributeType type) const {
  return Notified([&](EventObserver* o) { o->OnBeforeRemoveAttributes(index_, type); },
                  [&] { return Drop(Rows(), index_, nullptr, &type); },
                  [&](EventObserver* o) { o->OnAfterRemoveAttributes(index_, type); });
}

// Answers the first own entry of the name whatever its level, and does not look in the definition.
Result ObjectCore::GetNamedAttribute(const std::string& name, std::string& value) const {
  const ObjectRow* row = nullptr;
  const StoredAttributes* stored = nullptr;
  Result r = Load(row);
  if (r) r = Rows().Attributes(index_, stored);
  if (!r) return r;
  const StoredAttribute* found = Find(*stored, name, nullptr);
  if (found == nullptr) return NoAttribute(name);
  value = found->attribute.value;
  return r;
}

Result ObjectCore::SetNamedAttribute(const std::string& name, const std::string& value, EAttributeType added,
                                     int32_t changeKind) const {
  return Notified(
      [&](EventObserver* o) {
        // Zero means that no change event is wanted. The change event encloses the attribute
        // event: sent first before the write and last after it.
        if (changeKind != 0) o->OnBeforeChange(index_, changeKind, false);
        o->OnBeforeSetAttribute(index_, name, added);
      },
      [&] { return Put(Rows(), index_, name, value, nullptr, added); },
      [&](EventObserver* o) {
        o->OnAfterSetAttribute(index_, name, added);
        if (changeKind != 0) o->OnAfterChange(index_, changeKind, false);
      });
}

// Removes the name at every level, since Drop gets no type; the events carry eAttrType1 whichever
// levels the removed entries had.
Result ObjectCore::RemoveNamedAttribute(const std::string& name) const {
  return Notified([&](EventObserver* o) { o->OnBeforeRemoveAttribute(index_, name, eAttrType1); },
                  [&] { return Drop(Rows(), index_, &name, nullptr); },
                  [&](EventObserver* o) { o->OnAfterRemoveAttribute(index_, name, eAttrType1); });
}

// Pins go before their instance, and the first failure ends the work with the instance still in
// place. No events are sent from here, so a caller that wants them must send them itself.
Result RemoveInstance(RowStore& rows, const Index& instance) {
  std::vector<Index> pins;
  Result r = rows.Children(instance, eObjPin, pins);
  for (size_t i = 0; r && i < pins.size(); ++i) r = rows.Delete(pins[i]);
  return r ? rows.Delete(instance) : r;
}

}  // namespace Pellan::detail
