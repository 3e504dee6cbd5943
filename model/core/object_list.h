// The ordered object list of a block: a doubly linked list whose entries
// mostly live inside the objects themselves, with side indexes by id, so that
// finding, inserting and removing neither walk the list nor allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "model/core/object.h"
#include "runtime/export.h"

class LINTARA_API ObjectList {
 public:
  // A position in the list: entries stay where they are while others come and
  // go, as in a std::list.
  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = object*;
    using difference_type = std::ptrdiff_t;
    using pointer = object* const*;
    using reference = object* const&;

    const_iterator() = default;
    reference operator*() const noexcept { return node_->obj; }
    pointer operator->() const noexcept { return &node_->obj; }
    const_iterator& operator++() noexcept {
      node_ = node_->next;
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator was = *this;
      node_ = node_->next;
      return was;
    }
    const_iterator& operator--() noexcept {
      node_ = node_->prev;
      return *this;
    }
    const_iterator operator--(int) noexcept {
      const_iterator was = *this;
      node_ = node_->prev;
      return was;
    }
    bool operator==(const const_iterator& other) const noexcept { return node_ == other.node_; }

   private:
    friend class ObjectList;
    explicit const_iterator(ObjectLink* node) noexcept : node_(node) {}
    ObjectLink* node_ = nullptr;
  };
  using iterator = const_iterator;  // entries are changed through the members only
  using value_type = object*;
  using size_type = size_t;

  ObjectList() noexcept;
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
  // Entries never own their objects: destroying the list leaves them alive.
  ~ObjectList();

  // ---- Reading ----
  const_iterator begin() const noexcept { return const_iterator(head_.next); }
  const_iterator end() const noexcept { return const_iterator(Head()); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  object* front() const noexcept { return head_.next->obj; }  // null when empty
  object* back() const noexcept { return head_.prev->obj; }

  // ---- Raw changes (no check for an object already listed; null refused) ----
  // The position of the new entry, or end() for a null object.
  iterator insert(const_iterator pos, object* o);
  void push_front(object* o) { insert(begin(), o); }
  void push_back(object* o) { insert(end(), o); }
  iterator erase(const_iterator pos);
  void pop_front() {
    if (!empty()) erase(begin());
  }
  // Removes the first entry of the object; false when it has none.
  bool remove_first(const object* o);
  // The first entry of the object goes to the end, as remove_first and
  // push_back would put it, without the object leaving the list's indexes;
  // false when it has no entry.
  bool move_to_back(const object* o);
  void clear();

  // ---- Insertion by kind ----
  // Annotations (6, 8) go to the end; connectables (5, 10, 7, 9) right behind
  // the leading annotations; graphics (0-4) right behind the leading
  // annotations and connectables; either goes to the end when the list does
  // not begin with such entries. False (nothing inserted) for other codes.
  bool AddByKind(object* o);

  // ---- Finding ----
  bool contains(const object* o) const { return FirstEntry(o) != nullptr; }
  // Some object stands in the list more than once.
  bool has_duplicates() const noexcept { return distinct_ != size_; }
  // Rises with every insertion and removal and every change of a listed
  // object's type: a side index that knows the count knows the list. The
  // counts of different lists never meet, so a count also tells a list from
  // one made later at the same address.
  uint64_t ChangeCount() const noexcept { return changes_; }
  // Type codes counted below: 0 to kCountedTypes - 1.
  static constexpr int kCountedTypes = 16;
  // The entries of objects of the type (a wire apart from a net), kept as
  // the list changes: a caller sizes what it gathers without a walk. 0 for a
  // type code outside 0-15.
  size_type CountOfType(int type) const noexcept {
    return type >= 0 && type < kCountedTypes ? typeCounts_[type] : 0;
  }
  // The first entry of the object, or end().
  const_iterator find(const object* o) const;
  // The place of the object's first entry (0 for the first entry), or -1.
  // Places are numbered in one walk after each change of the list.
  long PositionOf(const object* o) const;
  // The first object in list order whose id equals id (negative: none).
  object* FindById(int32_t id) const { return FindById(id, [](const object*) { return true; }); }
  // The same among the objects the predicate accepts.
  template <class Pred>
  object* FindById(int32_t id, Pred accept) const;

 private:
  friend class object;

  // Objects whose entries here are not just their own link: listed first in
  // another list, or standing here more than once.
  struct Slot {
    ObjectLink* first;  // the first entry of the object
    uint32_t count;     // number of its entries
  };

  // The listed objects by address, in one flat table (open addressing): a
  // pointer is looked up without being read, so a freed object's address
  // asks safely whether it is still listed.
  class Members {
   public:
    bool contains(const object* o) const noexcept;
    void insert(const object* o);
    void erase(const object* o) noexcept;
    void clear() noexcept;

   private:
    size_t Home(const object* o) const noexcept;
    void Rehash(size_t capacity);
    std::vector<const object*> table_;  // null free, kGone a removed entry
    size_t live_ = 0, used_ = 0;        // entries, and entries with the removed
  };

  ObjectLink* Head() const noexcept { return const_cast<ObjectLink*>(&head_); }
  // The first entry of the object here, or null.
  ObjectLink* FirstEntry(const object* o) const;
  // A free entry for the object: its own link when this is (or becomes) its
  // first list and the link is free, else a new one.
  ObjectLink* NewEntry(object* o);
  static void Link(ObjectLink* e, ObjectLink* before) noexcept;
  static void Unlink(ObjectLink* e) noexcept;
  // Unlinks the entry and frees it (an object's own link is only reset).
  static void Release(ObjectLink* e) noexcept;

  // Notifications from a listed object, passed to every list that holds it.
  static void IdChanged(object* o, int32_t oldId, int32_t newId);
  static void TypeChanged(object* o, int oldType);
  static void Destroyed(object* o);
  // The lists that hold the object: its first list, then the others.
  static std::vector<ObjectList*> ListsOf(const object* o);
  void OnIdChanged(object* o, int32_t oldId, int32_t newId);
  // The object was listed here and no entry is left: the lists it belongs to
  // forget this one.
  void Unlisted(object* o);
  // Every entry leaves; the objects forget this list.
  void Drop() noexcept;

  // ---- Index upkeep ----
  // Objects stand in the id index under their current id (every id change
  // of a listed object comes through OnIdChanged).
  void IndexId(object* o, int32_t id);
  void UnindexId(object* o, int32_t id);
  // Ids are mostly small and dense: a table by id holds one object per id
  // while it stays within a few slots per indexed object; ids past it and
  // further objects of an id go to a multimap.
  using IdIndex = std::unordered_multimap<int32_t, object*>;
  // The first listed object among the candidates (a walk: only for duplicates).
  object* FirstListed(const std::vector<object*>& candidates) const;
  ObjectLink* NextEntryOf(ObjectLink* from, const object* o) const;

  // ---- Leading runs of annotations, and of annotations and connectables ----
  void EnsureBounds();
  void AfterInsert(ObjectLink* it, ObjectLink* pos);
  // The entry that held a boundary (annotations' wasAnno, connectables'
  // wasConn) leaves: the boundary moves on from next.
  void StepBoundsPast(bool wasAnno, bool wasConn, ObjectLink* next) noexcept;
  static int Group(const object* o) noexcept;  // 0 annotation, 1 connectable, 2 other

  void CountType(int type, size_t entries, bool added) noexcept {
    if (type < 0 || type >= kCountedTypes) return;
    typeCounts_[type] = added ? typeCounts_[type] + entries : typeCounts_[type] - entries;
  }

  ObjectLink head_;        // the sentinel: end(), and the ends of the ring
  size_t size_ = 0;        // entries
  size_t distinct_ = 0;    // objects
  uint64_t changes_;  // counts insertions, removals and type changes from the list's own base
  mutable uint64_t positionsAt_ = ~uint64_t{0};
  mutable std::unordered_map<const object*, long> positions_;
  Members members_;
  std::unordered_map<const object*, Slot> slots_;  // the objects described at Slot
  std::vector<object*> idTable_;  // idTable_[id]: an object of that id, or null
  IdIndex ids_;                   // the other indexed objects
  size_t indexedIds_ = 0;         // objects indexed by id
  ObjectLink* annoEnd_ = &head_;  // first entry that is not an annotation
  ObjectLink* connEnd_ = &head_;  // first entry that is neither
  bool boundsValid_ = true;
  size_t typeCounts_[kCountedTypes] = {};  // entries by type code
};

template <class Pred>
object* ObjectList::FindById(int32_t id, Pred accept) const {
  if (id < 0) return nullptr;
  object* found = nullptr;
  std::vector<object*> matches;
  auto consider = [&](object* o) {
    if (o->GetId().Value() != id || !accept(static_cast<const object*>(o))) return;
    if (found == nullptr) {
      found = o;
    } else {
      if (matches.empty()) matches.push_back(found);
      matches.push_back(o);
    }
  };
  if (static_cast<size_t>(id) < idTable_.size() && idTable_[static_cast<size_t>(id)] != nullptr)
    consider(idTable_[static_cast<size_t>(id)]);
  if (!ids_.empty()) {
    auto [first, last] = ids_.equal_range(id);
    for (auto it = first; it != last; ++it) consider(it->second);
  }
  return matches.empty() ? found : FirstListed(matches);
}
