// The object list and its side indexes.
//
// Invariants:
// - slots_ holds every listed object with its first entry and entry count.
// - An object whose list_ is this list reports id and type changes here and
//   stands once in ids_, under Slot::indexedId, which is always current.
//   Every other listed object (one put into this list while another list
//   tracked it) is in untracked_ instead: searched by its current id, and it
//   makes each insertion by kind rescan the leading runs.
// - While boundsValid_, annoEnd_ is the first entry of the list that is not
//   an annotation and connEnd_ the first that is neither an annotation nor a
//   connectable (end() when there is none). Changes adjust them in place;
//   the few raw changes whose effect is not known locally clear boundsValid_
//   and the next insertion by kind rescans the leading runs.
#include "model/core/object_list.h"

#include <algorithm>
#include <unordered_set>

#include "model/core/object.h"

ObjectList::~ObjectList() {
  for (object* o : list_) {
    if (o->list_ == this) o->list_ = nullptr;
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
  if (id >= 0) ids_.emplace(id, o);
}

void ObjectList::UnindexId(object* o, int32_t id) {
  if (id < 0) return;
  auto [first, last] = ids_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (it->second == o) {
      ids_.erase(it);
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

ObjectList::iterator ObjectList::insert(const_iterator pos, object* o) {
  if (o == nullptr) return list_.end();
  auto mpos = list_.erase(pos, pos);  // the mutable form of pos
  const bool atFront = mpos == list_.begin();
  auto it = list_.insert(mpos, o);
  auto slot = slots_.find(o);
  if (slot == slots_.end()) {
    int32_t id = o->GetId().Value();
    slots_.emplace(o, Slot{it, 1, id});
    if (o->list_ == nullptr) o->list_ = this;
    if (o->list_ == this) {
      IndexId(o, id);
    } else {
      untracked_.insert(o);
    }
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
        if (untracked_.erase(o) == 0) UnindexId(o, slot->second.indexedId);
        slots_.erase(slot);
        if (o->list_ == this) o->list_ = nullptr;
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
  for (object* o : list_) {
    if (o->list_ == this) o->list_ = nullptr;
  }
  slots_.clear();
  ids_.clear();
  untracked_.clear();
  list_.clear();
  annoEnd_ = connEnd_ = list_.end();
  boundsValid_ = true;
}

void ObjectList::OnDestroyed(object* o) {
  while (remove_first(o)) {
  }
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
  if (!untracked_.empty()) boundsValid_ = false;  // their type changes are not reported here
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
