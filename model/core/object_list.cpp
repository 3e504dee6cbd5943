// The object list and its side indexes.
//
// Invariants:
// - slots_ holds every listed object with its first entry and entry count.
// - Every listed object reports id and type changes here and stands once in
//   the id index (idTable_ or ids_), under Slot::indexedId, which is always
//   current. An object knows its
//   first list (object::list_); the further lists of an object that two
//   blocks hold (added to one before it left the other) are kept in a
//   process-wide table, so that every list hears of its changes and of its
//   end.
// - While boundsValid_, annoEnd_ is the first entry of the list that is not
//   an annotation and connEnd_ the first that is neither an annotation nor a
//   connectable (end() when there is none). Changes adjust them in place;
//   the few raw changes whose effect is not known locally clear boundsValid_
//   and the next insertion by kind rescans the leading runs.
#include "model/core/object_list.h"

#include <algorithm>
#include <unordered_set>

#include "model/core/object.h"

namespace {

// The further lists of objects that more than one list holds.
std::unordered_multimap<const object*, ObjectList*>& MoreLists() {
  static auto* table = new std::unordered_multimap<const object*, ObjectList*>();  // deliberately leaked
  return *table;
}

}  // namespace

ObjectList::~ObjectList() {
  for (auto& [o, slot] : slots_) Unlisted(const_cast<object*>(o));
}

std::vector<ObjectList*> ObjectList::ListsOf(const object* o) {
  std::vector<ObjectList*> lists;
  if (o->list_ == nullptr) return lists;
  lists.push_back(o->list_);
  if (o->moreLists_) {
    auto [first, last] = MoreLists().equal_range(o);
    for (auto it = first; it != last; ++it) lists.push_back(it->second);
  }
  return lists;
}

void ObjectList::Unlisted(object* o) {
  if (o->list_ == this) {
    o->list_ = nullptr;
    if (!o->moreLists_) return;
    auto it = MoreLists().find(o);  // another list becomes the first
    o->list_ = it->second;
    MoreLists().erase(it);
  } else if (o->moreLists_) {
    auto [first, last] = MoreLists().equal_range(o);
    for (auto it = first; it != last; ++it) {
      if (it->second == this) {
        MoreLists().erase(it);
        break;
      }
    }
  }
  o->moreLists_ = o->moreLists_ && MoreLists().count(o) != 0;
}

void ObjectList::IdChanged(object* o, int32_t oldId, int32_t newId) {
  for (ObjectList* l : ListsOf(o)) l->OnIdChanged(o, oldId, newId);
}

void ObjectList::TypeChanged(object* o) {
  for (ObjectList* l : ListsOf(o)) l->boundsValid_ = false;
}

void ObjectList::Destroyed(object* o) {
  for (ObjectList* l : ListsOf(o)) {
    while (l->remove_first(o)) {
    }
  }
}

int ObjectList::Group(const object* o) noexcept {
  switch (NetReadType(o->GetType())) {
    case OBJ_ATTRIBUTE:
    case OBJ_LABEL:
      return 0;
    case OBJ_NET:
    case OBJ_COMPONENT:
    case OBJ_PIN:
      return 1;
    default:
      return 2;
  }
}

// ---- Id index ----

// Negative ids (texts, objects not yet numbered) are never looked up, and
// thousands of them would share one bucket: they are not indexed.
void ObjectList::IndexId(object* o, int32_t id) {
  if (id < 0) return;
  ++indexedIds_;
  const auto slot = static_cast<size_t>(id);
  if (slot >= idTable_.size() && slot < 4 * indexedIds_ + 1024) idTable_.resize(std::max(slot + 1, 2 * idTable_.size()));
  if (slot < idTable_.size() && idTable_[slot] == nullptr) {
    idTable_[slot] = o;
  } else {
    ids_.emplace(id, o);
  }
}

void ObjectList::UnindexId(object* o, int32_t id) {
  if (id < 0) return;
  const auto slot = static_cast<size_t>(id);
  if (slot < idTable_.size() && idTable_[slot] == o) {
    idTable_[slot] = nullptr;
    --indexedIds_;
    return;
  }
  auto [first, last] = ids_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second == o) {
      ids_.erase(it);
      --indexedIds_;
      return;
    }
  }
}

object* ObjectList::FirstListed(const std::vector<object*>& candidates) const {
  std::unordered_set<const object*> wanted(candidates.begin(), candidates.end());
  for (object* o : list_) {
    if (wanted.count(o) != 0) return o;
  }
  return nullptr;
}

void ObjectList::OnIdChanged(object* o, int32_t oldId, int32_t newId) {
  auto it = slots_.find(o);
  if (it == slots_.end() || oldId == newId) return;
  UnindexId(o, it->second.indexedId);
  IndexId(o, newId);
  it->second.indexedId = newId;
}

// ---- Entries ----

ObjectList::List::iterator ObjectList::NextEntryOf(List::iterator from, const object* o) {
  for (auto it = std::next(from); it != list_.end(); ++it) {
    if (*it == o) return it;
  }
  return list_.end();
}

ObjectList::const_iterator ObjectList::find(const object* o) const {
  auto it = slots_.find(o);
  return it == slots_.end() ? list_.end() : const_iterator(it->second.first);
}

long ObjectList::PositionOf(const object* o) const {
  if (positionsAt_ != changes_) {
    positions_.clear();
    long k = 0;
    for (const object* e : list_) positions_.emplace(e, k++);  // the first entry's place stays
    positionsAt_ = changes_;
  }
  auto it = positions_.find(o);
  return it == positions_.end() ? -1 : it->second;
}

ObjectList::iterator ObjectList::insert(const_iterator pos, object* o) {
  if (o == nullptr) return list_.end();
  auto mpos = list_.erase(pos, pos);  // the mutable form of pos
  const bool atFront = mpos == list_.begin();
  auto it = list_.insert(mpos, o);
  ++changes_;
  auto slot = slots_.find(o);
  if (slot == slots_.end()) {
    int32_t id = o->GetId().Value();
    slots_.emplace(o, Slot{it, 1, id});
    if (o->list_ == nullptr) {
      o->list_ = this;
    } else {
      MoreLists().emplace(o, this);
      o->moreLists_ = true;
    }
    IndexId(o, id);
  } else {
    ++slot->second.count;
    if (atFront || mpos == slot->second.first) {
      slot->second.first = it;
    } else if (mpos != list_.end()) {
      // A duplicate placed in the middle: find which entry now comes first.
      for (auto e = list_.begin(); e != list_.end(); ++e) {
        if (*e == o) {
          slot->second.first = e;
          break;
        }
      }
    }
  }
  AfterInsert(it, mpos);
  return it;
}

void ObjectList::AfterInsert(List::iterator it, List::iterator pos) {
  if (!boundsValid_) return;
  const int group = Group(*it);
  // Whether the new entry stands at or before the boundary b of a leading run
  // whose members satisfy inRun; -1 when that is not known locally.
  auto atOrBefore = [&](List::iterator b, auto inRun) -> int {
    if (pos == b || it == list_.begin() || b == list_.end()) return 1;
    if (b == list_.begin()) return 0;
    // pos lies strictly inside the list: the entry before the new one decides.
    return inRun(*std::prev(it)) ? -1 : 0;
  };
  if (group != 0) {
    int r = atOrBefore(annoEnd_, [](const object* o) { return Group(o) == 0; });
    if (r < 0) {
      boundsValid_ = false;
      return;
    }
    if (r > 0) annoEnd_ = it;
  }
  if (group == 2) {
    int r = atOrBefore(connEnd_, [](const object* o) { return Group(o) != 2; });
    if (r < 0) {
      boundsValid_ = false;
      return;
    }
    if (r > 0) connEnd_ = it;
  }
}

ObjectList::iterator ObjectList::erase(const_iterator pos) {
  if (pos == list_.end()) return list_.end();
  auto mpos = list_.erase(pos, pos);
  object* o = *mpos;
  auto slot = slots_.find(o);
  if (slot != slots_.end()) {
    if (slot->second.first == mpos) {
      if (slot->second.count <= 1) {
        UnindexId(o, slot->second.indexedId);
        slots_.erase(slot);
        Unlisted(o);
      } else {
        slot->second.first = NextEntryOf(mpos, o);
        --slot->second.count;
      }
    } else {
      --slot->second.count;
    }
  }
  const bool wasAnno = mpos == annoEnd_;
  const bool wasConn = mpos == connEnd_;
  auto next = list_.erase(mpos);
  ++changes_;
  if (boundsValid_) {
    if (wasAnno) {
      annoEnd_ = next;
      while (annoEnd_ != list_.end() && Group(*annoEnd_) == 0) ++annoEnd_;
    }
    if (wasConn) {
      connEnd_ = next;
      while (connEnd_ != list_.end() && Group(*connEnd_) != 2) ++connEnd_;
    }
  }
  return next;
}

bool ObjectList::remove_first(const object* o) {
  auto it = slots_.find(o);
  if (it == slots_.end()) return false;
  erase(it->second.first);
  return true;
}

void ObjectList::clear() {
  for (auto& [o, slot] : slots_) Unlisted(const_cast<object*>(o));
  slots_.clear();
  ids_.clear();
  idTable_.clear();
  idTable_.shrink_to_fit();
  indexedIds_ = 0;
  list_.clear();
  ++changes_;
  annoEnd_ = connEnd_ = list_.end();
  boundsValid_ = true;
}

// ---- Insertion by kind ----

void ObjectList::EnsureBounds() {
  if (boundsValid_) return;
  annoEnd_ = list_.begin();
  while (annoEnd_ != list_.end() && Group(*annoEnd_) == 0) ++annoEnd_;
  connEnd_ = annoEnd_;
  while (connEnd_ != list_.end() && Group(*connEnd_) != 2) ++connEnd_;
  boundsValid_ = true;
}

bool ObjectList::AddByKind(object* o) {
  if (o == nullptr) return false;
  const int t = NetReadType(o->GetType());
  if (t < OBJ_LINE || t > OBJ_WIRE) return false;
  EnsureBounds();
  switch (Group(o)) {
    case 0:
      push_back(o);
      break;
    case 1:
      insert(annoEnd_ != list_.begin() ? const_iterator(annoEnd_) : end(), o);
      break;
    default:
      insert(connEnd_ != list_.begin() ? const_iterator(connEnd_) : end(), o);
      break;
  }
  return true;
}
