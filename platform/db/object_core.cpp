// What every object implementation shares: loading its row, lock
// acquisitions, and the attribute lists (own entries, and the level-1 entries
// an instance or instance pin inherits from its definition).
#include <algorithm>

#include "platform/db/objects_impl.h"

namespace Pellan::detail {

Result Fail(int32_t category, int32_t code, std::string description) {
  return Result::Failure(category, code, std::move(description));
}

Result WrongKind(const char* description) { return Fail(eCategoryModel, eCodeWrongKind, description); }

Result InvalidArgument(const char* description) { return Fail(eCategoryModel, eCodeInvalidArgument, description); }

namespace {

bool ValidType(EAttributeType type) { return type >= eAttrType1 && type <= eAttrType3; }

Result CheckAttribute(const std::string& name, EAttributeType type) {
  if (name.empty()) return InvalidArgument("an attribute needs a name");
  if (!ValidType(type)) return InvalidArgument("attribute levels are 1, 2 and 3");
  return Result::Success();
}

}  // namespace

ObjectCore::~ObjectCore() {
  if (locked_) S().ReleaseLock(index_);
}

Result ObjectCore::Load(const ObjectRow*& row) const {
  Result r = S().BeginRead();
  return r ? Rows().Read(index_, row) : r;
}

Result ObjectCore::ReadOf(const Index& index, std::initializer_list<EObjectType> kinds, const ObjectRow*& row) const {
  if (std::find(kinds.begin(), kinds.end(), index.GetType()) == kinds.end())
    return Fail(eCategoryModel, eCodeNoObject, "the Index names no object of the kind asked for");
  Result r = Rows().Read(index, row);
  if (r && row->snapshot != scope_->GetSnapshot())
    return Fail(eCategoryModel, eCodeNoObject, "the Index names an object of another snapshot");
  return r;
}

bool ObjectCore::Live() const {
  const ObjectRow* row = nullptr;
  return Load(row).IsSuccess();
}

Result ObjectCore::AcquireForCopy() const {
  const ObjectRow* row = nullptr;
  Result r = Load(row);
  return r ? S().AcquireLock(index_) : r;
}

Result ObjectCore::GiveUpLock() {
  if (!locked_) return Fail(eCategoryLock, eCodeNotLocked, "the object is not locked");
  S().ReleaseLock(index_);
  locked_ = false;
  return Result::Success();
}

// ---- Attributes ----

Result ObjectCore::ListAttributes(ListAttribute& out, const Index& from) const {
  ListAttribute list;
  const StoredAttributes* stored = nullptr;
  Result r;
  if (!from.IsEmpty()) {
    r = Rows().Attributes(from, stored);
    if (!r) return r;
    for (const StoredAttribute& a : *stored)
      if (a.attribute.type == eAttrType1) list.Add(a.attribute);
  }
  r = Rows().Attributes(index_, stored);
  if (!r) return r;
  for (const StoredAttribute& a : *stored) list.Add(a.attribute);
  out = std::move(list);
  return r;
}

Result ObjectCore::FindAttribute(const Index& owner, const std::string& name, const EAttributeType* type,
                                 std::string& value) const {
  const StoredAttributes* stored = nullptr;
  Result r = Rows().Attributes(owner, stored);
  if (!r) return r;
  for (const StoredAttribute& a : *stored) {
    if (a.attribute.name == name && (type == nullptr || a.attribute.type == *type)) {
      value = a.attribute.value;
      return r;
    }
  }
  return Fail(eCategoryModel, eCodeNotFound, "no attribute '" + name + "'");
}

Result ObjectCore::PutAttribute(const std::string& name, const std::string& value, EAttributeType type,
                                bool anyType) const {
  Result r = CheckAttribute(name, type);
  if (!r) return r;
  const StoredAttributes* stored = nullptr;
  r = Rows().Attributes(index_, stored);
  if (!r) return r;
  for (const StoredAttribute& a : *stored) {
    if (a.attribute.name == name && (anyType || a.attribute.type == type)) {
      if (a.attribute.value == value) return r;
      return Rows().UpdateAttribute(index_, a.pos, value);
    }
  }
  return Rows().AppendAttribute(index_, Attribute(name, value, type));
}

Result ObjectCore::DropAttributes(const std::string* name, const EAttributeType* type) const {
  const StoredAttributes* stored = nullptr;
  Result r = Rows().Attributes(index_, stored);
  if (!r) return r;
  std::vector<int64_t> doomed;
  for (const StoredAttribute& a : *stored)
    if ((name == nullptr || a.attribute.name == *name) && (type == nullptr || a.attribute.type == *type))
      doomed.push_back(a.pos);
  if (doomed.empty() && name != nullptr) return Fail(eCategoryModel, eCodeNotFound, "no attribute '" + *name + "'");
  for (int64_t pos : doomed) {
    r = Rows().DeleteAttribute(index_, pos);
    if (!r) return r;
  }
  return r;
}

Result ObjectCore::ReplaceAttributes(const ListAttribute& list, bool skipLevel1) const {
  std::vector<Attribute> kept;
  kept.reserve(list.size());
  for (const Attribute& a : list) {
    Result r = CheckAttribute(a.name, a.type);
    if (!r) return r;
    if (!(skipLevel1 && a.type == eAttrType1)) kept.push_back(a);
  }
  return Rows().WriteAttributes(index_, kept);
}

Result RemoveInstance(RowStore& rows, const Index& instance) {
  std::vector<Index> pins;
  Result r = rows.Children(instance, eObjPin, pins);
  for (size_t i = 0; r && i < pins.size(); ++i) r = rows.Delete(pins[i]);
  return r ? rows.Delete(instance) : r;
}

}  // namespace Pellan::detail
