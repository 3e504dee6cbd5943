/*
 * Sorts an object list into one vector per type code, plus a merged vector of nets and wires, and
 * keeps them until the list's change count moves. Both queries for counted types go through
 * Refresh, so the first one after a change pays for the walk. Other codes bypass this and are
 * gathered anew on every call.
 */
#include "model/core/objects_by_type.h"

#include "model/core/object.h"
#include "model/core/object_list.h"

void ObjectsByType::Refresh(const ObjectList& list) {
  // Only the count is compared, not the list's identity, so call Clear before turning to another
  // list.
  if (changes_ == list.ChangeCount() && changes_ != 0) return;
  // Made at their sizes, so that a large sheet's lists hold no doubling's slack.
  for (int type = 0; type < kTypes; ++type) {
    std::vector<object*>().swap(byType_[type]);
    byType_[type].reserve(list.CountOfType(type));
  }
  std::vector<object*>().swap(netsAndWires_);
  const bool wires = list.CountOfType(OBJ_WIRE) != 0;
  if (wires) netsAndWires_.reserve(list.CountOfType(OBJ_NET) + list.CountOfType(OBJ_WIRE));
  for (object* o : list) {
    const int type = o->GetType();
    if (type >= 0 && type < kTypes) byType_[type].push_back(o);
    if (wires && NetReadType(type) == OBJ_NET) netsAndWires_.push_back(o);
  }
  changes_ = list.ChangeCount();
}

const std::vector<object*>& ObjectsByType::Of(const ObjectList& list, int type) {
  if (type < 0 || type >= kTypes) {
    other_.clear();
    for (object* o : list) {
      if (o->GetType() == type) other_.push_back(o);
    }
    return other_;
  }
  Refresh(list);
  return byType_[type];
}

const std::vector<object*>& ObjectsByType::NetsAndWires(const ObjectList& list) {
  Refresh(list);
  // Without wires the merged vector stays empty and the net vector answers for it.
  return list.CountOfType(OBJ_WIRE) != 0 ? netsAndWires_ : byType_[OBJ_NET];
}

void ObjectsByType::Clear() noexcept {
  for (auto& objects : byType_) std::vector<object*>().swap(objects);
  std::vector<object*>().swap(netsAndWires_);
  std::vector<object*>().swap(other_);
  changes_ = 0;
}
