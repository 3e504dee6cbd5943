// The object list and its side indexes.
//
// Invariants:
// - The entries form a ring through head_. An object's first list (its
//   list_) holds it through the object's own link while that link is free;
//   entries of further lists, and repeated entries, are allocated apart.
// - slots_ holds, with its first entry and entry count, every listed object
//   whose entries here are not exactly its own link: objects first listed
//   elsewhere and objects standing here more than once. Any other object
//   whose list_ is this list stands here once, through its own link.
// - Every listed object reports id and type changes here and stands once in
//   the id index (idTable_ or ids_) under its current id. The further lists
//   of an object that two blocks hold (added to one before it left the other)
//   are kept in a process-wide table, so that every list hears of its
//   changes and of its end.
// - While boundsValid_, annoEnd_ is the first entry of the list that is not
//   an annotation and connEnd_ the first that is neither an annotation nor a
//   connectable (the head when there is none). Changes adjust them in place;
//   the few raw changes whose effect is not known locally clear boundsValid_
//   and the next insertion by kind rescans the leading runs.
#include "model/core/object_list.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "model/core/address_slots.h"
#include "model/core/object.h"

namespace {

// The further lists of objects that more than one list holds.
std::unordered_multimap<const object*, ObjectList*>& MoreLists() {
  static auto* table = new std::unordered_multimap<const object*, ObjectList*>();  // deliberately leaked
  return *table;
}

}  // namespace

// Each list counts its changes from a base of its own, 2^32 apart.
ObjectList::ObjectList() noexcept {
  static std::atomic<uint64_t> lists{0};
  changes_ = (lists.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
  head_.prev = head_.next = &head_;
}

ObjectList::~ObjectList() { Drop(); }

// ---- Members ----

namespace {
const object* const kGone = reinterpret_cast<const object*>(alignof(object));
}

size_t ObjectList::Members::Home(const object* o) const noexcept { return address_slots::Home(o, table_.size()); }

bool ObjectList::Members::contains(const object* o) const noexcept {
  if (live_ == 0 || o == nullptr) return false;
  for (size_t i = Home(o);; i = address_slots::Next(i, table_.size())) {
    if (table_[i] == o) return true;
    if (table_[i] == nullptr) return false;
  }
}

void ObjectList::Members::insert(const object* o) {
  if (4 * (used_ + 1) > 3 * table_.size()) Rehash(2 * (live_ + 1));
  size_t i = Home(o);
  while (table_[i] != nullptr && table_[i] != kGone) i = address_slots::Next(i, table_.size());
  if (table_[i] == nullptr) ++used_;
  table_[i] = o;
  ++live_;
}

void ObjectList::Members::erase(const object* o) noexcept {
  if (live_ == 0) return;
  for (size_t i = Home(o);; i = address_slots::Next(i, table_.size())) {
    if (table_[i] == nullptr) return;
    if (table_[i] == o) {
      table_[i] = kGone;
      --live_;
      return;
    }
  }
}

void ObjectList::Members::clear() noexcept {
  std::vector<const object*>().swap(table_);
  live_ = used_ = 0;
}

void ObjectList::Members::Rehash(size_t capacity) {
  const size_t size = capacity < 16 ? 16 : capacity;
  std::vector<const object*> old(size, nullptr);
  old.swap(table_);
  live_ = used_ = 0;
  for (const object* o : old) {
    if (o != nullptr && o != kGone) insert(o);
  }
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

void ObjectList::TypeChanged(object* o, int oldType) {
  for (ObjectList* l : ListsOf(o)) {
    l->boundsValid_ = false;
    ++l->changes_;
    auto slot = l->slots_.find(o);
    const size_t entries = slot != l->slots_.end() ? slot->second.count : 1;
    l->CountType(oldType, entries, false);
    l->CountType(o->GetType(), entries, true);
  }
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

// ---- Links ----

void ObjectList::Link(ObjectLink* e, ObjectLink* before) noexcept {
  e->next = before;
  e->prev = before->prev;
  before->prev->next = e;
  before->prev = e;
}

void ObjectList::Unlink(ObjectLink* e) noexcept {
  e->prev->next = e->next;
  e->next->prev = e->prev;
  e->prev = e->next = nullptr;
}

void ObjectList::Release(ObjectLink* e) noexcept {
  Unlink(e);
  if (e != &e->obj->link_) delete e;
}

ObjectLink* ObjectList::FirstEntry(const object* o) const {
  if (!members_.contains(o)) return nullptr;  // o may be gone: not read before
  if (o->list_ == this && o->link_.next != nullptr && slots_.empty()) return const_cast<ObjectLink*>(&o->link_);
  auto it = slots_.find(o);
  if (it != slots_.end()) return it->second.first;
  return o->list_ == this && o->link_.next != nullptr ? const_cast<ObjectLink*>(&o->link_) : nullptr;
}

ObjectLink* ObjectList::NewEntry(object* o) {
  if (o->link_.next == nullptr && (o->list_ == nullptr || o->list_ == this)) return &o->link_;
  return new ObjectLink{nullptr, nullptr, o};
}

void ObjectList::Drop() noexcept {
  for (ObjectLink* e = head_.next; e != &head_;) {
    ObjectLink* next = e->next;
    object* o = e->obj;
    Release(e);
    Unlisted(o);  // once per object is enough; a second call finds nothing
    e = next;
  }
  head_.prev = head_.next = &head_;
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
  for (object* o : *this) {
    if (wanted.count(o) != 0) return o;
  }
  return nullptr;
}

void ObjectList::OnIdChanged(object* o, int32_t oldId, int32_t newId) {
  if (oldId == newId || !contains(o)) return;
  UnindexId(o, oldId);
  IndexId(o, newId);
}

// ---- Entries ----

ObjectLink* ObjectList::NextEntryOf(ObjectLink* from, const object* o) const {
  for (ObjectLink* e = from->next; e != &head_; e = e->next) {
    if (e->obj == o) return e;
  }
  return Head();
}

ObjectList::const_iterator ObjectList::find(const object* o) const {
  ObjectLink* e = FirstEntry(o);
  return e == nullptr ? end() : const_iterator(e);
}

long ObjectList::PositionOf(const object* o) const {
  if (positionsAt_ != changes_) {
    positions_.clear();
    long k = 0;
    for (const object* e : *this) positions_.emplace(e, k++);  // the first entry's place stays
    positionsAt_ = changes_;
  }
  auto it = positions_.find(o);
  return it == positions_.end() ? -1 : it->second;
}

ObjectList::iterator ObjectList::insert(const_iterator pos, object* o) {
  if (o == nullptr) return end();
  ObjectLink* at = pos.node_;
  const bool atFront = at == head_.next;
  ObjectLink* first = FirstEntry(o);
  ObjectLink* e = NewEntry(o);
  Link(e, at);
  ++size_;
  ++changes_;
  CountType(o->GetType(), 1, true);
  if (first == nullptr) {
    ++distinct_;
    members_.insert(o);
    if (o->list_ == nullptr) {
      o->list_ = this;
    } else if (o->list_ != this) {
      MoreLists().emplace(o, this);
      o->moreLists_ = true;
    }
    if (e != &o->link_) slots_.emplace(o, Slot{e, 1});
    IndexId(o, o->GetId().Value());
  } else {
    auto slot = slots_.try_emplace(o, Slot{first, 1}).first;
    ++slot->second.count;
    if (atFront || at == slot->second.first) {
      slot->second.first = e;
    } else if (at != &head_) {
      // A duplicate placed in the middle: find which entry now comes first.
      for (ObjectLink* x = head_.next; x != &head_; x = x->next) {
        if (x->obj == o) {
          slot->second.first = x;
          break;
        }
      }
    }
  }
  AfterInsert(e, at);
  return const_iterator(e);
}

void ObjectList::AfterInsert(ObjectLink* it, ObjectLink* pos) {
  if (!boundsValid_) return;
  const int group = Group(it->obj);
  // Whether the new entry stands at or before the boundary b of a leading run
  // whose members satisfy inRun; -1 when that is not known locally.
  auto atOrBefore = [&](ObjectLink* b, auto inRun) -> int {
    if (pos == b || it == head_.next || b == &head_) return 1;
    if (b == head_.next) return 0;
    // pos lies strictly inside the list: the entry before the new one decides.
    return inRun(it->prev->obj) ? -1 : 0;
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
  ObjectLink* e = pos.node_;
  if (e == nullptr || e == &head_) return end();
  object* o = e->obj;
  auto slot = slots_.find(o);
  bool last = slot == slots_.end();  // the object's last entry here leaves
  if (!last && --slot->second.count == 0) {
    slots_.erase(slot);
    last = true;
  } else if (!last && slot->second.first == e) {
    slot->second.first = NextEntryOf(e, o);
  }
  ObjectLink* next = e->next;
  const bool wasAnno = e == annoEnd_;
  const bool wasConn = e == connEnd_;
  Release(e);
  --size_;
  ++changes_;
  CountType(o->GetType(), 1, false);
  if (last) {
    members_.erase(o);
    UnindexId(o, o->GetId().Value());
    --distinct_;
    Unlisted(o);
  } else if (slot->second.count == 1 && slot->second.first == &o->link_ && o->list_ == this) {
    slots_.erase(slot);  // its own link alone again
  }
  StepBoundsPast(wasAnno, wasConn, next);
  return const_iterator(next);
}

void ObjectList::StepBoundsPast(bool wasAnno, bool wasConn, ObjectLink* next) noexcept {
  if (!boundsValid_) return;
  if (wasAnno) {
    annoEnd_ = next;
    while (annoEnd_ != &head_ && Group(annoEnd_->obj) == 0) annoEnd_ = annoEnd_->next;
  }
  if (wasConn) {
    connEnd_ = next;
    while (connEnd_ != &head_ && Group(connEnd_->obj) != 2) connEnd_ = connEnd_->next;
  }
}

bool ObjectList::move_to_back(const object* o) {
  ObjectLink* e = FirstEntry(o);
  if (e == nullptr) return false;
  if (e->next == &head_) return true;
  if (slots_.count(o) != 0) {  // several entries, or listed first elsewhere
    object* listed = e->obj;
    erase(const_iterator(e));
    push_back(listed);
    return true;
  }
  StepBoundsPast(e == annoEnd_, e == connEnd_, e->next);
  Unlink(e);
  Link(e, &head_);
  ++changes_;
  AfterInsert(e, &head_);
  return true;
}

bool ObjectList::remove_first(const object* o) {
  ObjectLink* e = FirstEntry(o);
  if (e == nullptr) return false;
  erase(const_iterator(e));
  return true;
}

void ObjectList::clear() {
  Drop();
  members_.clear();
  slots_.clear();
  ids_.clear();
  idTable_.clear();
  idTable_.shrink_to_fit();
  indexedIds_ = 0;
  size_ = distinct_ = 0;
  ++changes_;
  for (size_t& n : typeCounts_) n = 0;
  annoEnd_ = connEnd_ = &head_;
  boundsValid_ = true;
}

// ---- Insertion by kind ----

void ObjectList::EnsureBounds() {
  if (boundsValid_) return;
  annoEnd_ = head_.next;
  while (annoEnd_ != &head_ && Group(annoEnd_->obj) == 0) annoEnd_ = annoEnd_->next;
  connEnd_ = annoEnd_;
  while (connEnd_ != &head_ && Group(connEnd_->obj) != 2) connEnd_ = connEnd_->next;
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
      insert(const_iterator(annoEnd_ != head_.next ? annoEnd_ : &head_), o);
      break;
    default:
      insert(const_iterator(connEnd_ != head_.next ? connEnd_ : &head_), o);
      break;
  }
  return true;
}
