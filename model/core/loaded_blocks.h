// The loaded blocks of one kind: a list in load order (the order callers
// walk) with side indexes by block and by name, so that finding a block by
// its identity, testing whether it is listed and taking it out do not walk
// the list however many blocks are loaded.
//
// Invariants: every entry stands in the name bucket of its block's name
// (ASCII letter case folded; blocks without a name in none), each bucket in
// list order. A listed block whose name changes tells every list that holds
// it (`NameChanged`, which the block calls for the kind lists); the block's
// other fields are compared by the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/export.h"

class block;

class LINTARA_API LoadedBlockList {
  struct Entry {
    block* b;
    int64_t order;    // rises along the list
    bool named;       // stands in a name bucket
    std::string key;  // the folded name of that bucket
  };
  using Entries = std::list<Entry>;

 public:
  // Walks the blocks in list order; entries are changed through the members only.
  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = block*;
    using difference_type = std::ptrdiff_t;
    using pointer = block* const*;
    using reference = block* const&;

    const_iterator() = default;
    reference operator*() const { return it_->b; }
    pointer operator->() const { return &it_->b; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++it_;
      return before;
    }
    const_iterator& operator--() {
      --it_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --it_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return it_ == other.it_; }

   private:
    friend class LoadedBlockList;
    explicit const_iterator(Entries::const_iterator it) : it_(it) {}
    Entries::const_iterator it_{};
  };
  using iterator = const_iterator;
  using value_type = block*;
  using size_type = size_t;

  // ---- Construction ----
  LoadedBlockList() = default;
  LoadedBlockList(const LoadedBlockList&) = delete;
  LoadedBlockList& operator=(const LoadedBlockList&) = delete;
  ~LoadedBlockList() = default;

  // ---- Reading ----
  const_iterator begin() const noexcept { return const_iterator(entries_.begin()); }
  const_iterator end() const noexcept { return const_iterator(entries_.end()); }
  size_type size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  block* front() const noexcept { return entries_.empty() ? nullptr : entries_.front().b; }
  block* back() const noexcept { return entries_.empty() ? nullptr : entries_.back().b; }
  // Whether the block has an entry; the block itself is not read.
  bool contains(const block* b) const { return slots_.count(b) != 0; }

  // ---- Changes (no check for a block already listed; null refused) ----
  void push_back(block* b);
  void push_front(block* b);
  // Takes out every entry of the block; the block itself is not read.
  void remove(const block* b);
  // Takes out the block's first entry; false when it has none.
  bool remove_first(const block* b);
  const_iterator erase(const_iterator pos);
  void clear();
  void swap(LoadedBlockList& other) noexcept;

  // ---- Finding ----
  // The first block in list order whose name equals the given one, ASCII
  // letter case ignored, and that the predicate accepts; null for none.
  template <class Pred>
  block* FindNamed(const char* name, Pred accept) const;

  // ---- Upkeep ----
  // The block's name changed: its entries move to the bucket of the new
  // name (nothing happens when it is not listed here).
  void NameChanged(const block* b);

 private:
  using Bucket = std::vector<Entries::iterator>;  // in list order

  Entries::iterator Insert(Entries::iterator pos, block* b, int64_t order);
  void Unindex(Entries::iterator it);
  void IndexName(Entries::iterator it);
  void UnindexName(Entries::iterator it);
  static std::string Fold(const char* name);

  Entries entries_;
  int64_t first_ = 0;  // order of the front entry
  int64_t last_ = 0;   // order of the back entry
  std::unordered_map<const block*, std::vector<Entries::iterator>> slots_;
  std::unordered_map<std::string, Bucket> names_;
};

template <class Pred>
block* LoadedBlockList::FindNamed(const char* name, Pred accept) const {
  if (name == nullptr) return nullptr;
  auto it = names_.find(Fold(name));
  if (it == names_.end()) return nullptr;
  for (Entries::iterator e : it->second) {
    if (accept(static_cast<const block*>(e->b))) return e->b;
  }
  return nullptr;
}
