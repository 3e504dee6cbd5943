// The loaded blocks of one kind with their indexes by block and by name.
#include "model/core/loaded_blocks.h"

#include <algorithm>
#include <utility>

#include "model/core/block.h"
#include "runtime/ascii.h"

// Keeps entries in a linked list, with two indexes that store iterators into it; these stay valid
// while other entries come and go. An entry is linked first and indexed second, and leaves the
// indexes before its node is erased, or they would hold dangling iterators. Its order number lets
// iterators be compared by list position without a walk. Its folded key is kept so that its bucket
// can be found after the block's name has changed.
std::string LoadedBlockList::Fold(const char* name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(ascii::ToLower(static_cast<unsigned char>(c)));
  return key;
}

LoadedBlockList::Entries::iterator LoadedBlockList::Insert(Entries::iterator pos, block* b, int64_t order) {
  auto it = entries_.insert(pos, Entry{b, order, false, std::string()});
  slots_[b].push_back(it);
  IndexName(it);
  return it;
}

void LoadedBlockList::push_back(block* b) {
  if (b == nullptr) return;
  // An empty list restarts at 0; pushing A back, B back and C front gives 0, 1 and -1. Removals
  // leave the counters alone, so numbers may have gaps but still rise.
  Insert(entries_.end(), b, entries_.empty() ? first_ = last_ = 0 : ++last_);
}

void LoadedBlockList::push_front(block* b) {
  if (b == nullptr) return;
  Insert(entries_.begin(), b, entries_.empty() ? first_ = last_ = 0 : --first_);
}

void LoadedBlockList::IndexName(Entries::iterator it) {
  const char* name = it->b->GetName();
  it->named = name != nullptr;
  if (!it->named) return;
  it->key = Fold(name);
  Bucket& bucket = names_[it->key];
  // Most entries join at the back; one that comes from the front or moves
  // between buckets goes to its place in list order.
  auto at = std::upper_bound(bucket.begin(), bucket.end(), it->order,
                             [](int64_t order, Entries::iterator e) { return order < e->order; });
  bucket.insert(at, it);
}

// Searches by the stored key, since GetName may already return the new name.
void LoadedBlockList::UnindexName(Entries::iterator it) {
  if (!it->named) return;
  auto found = names_.find(it->key);
  if (found != names_.end()) {
    Bucket& bucket = found->second;
    bucket.erase(std::find(bucket.begin(), bucket.end(), it));
    if (bucket.empty()) names_.erase(found);
  }
  it->named = false;
  it->key.clear();
}

void LoadedBlockList::Unindex(Entries::iterator it) {
  UnindexName(it);
  auto slot = slots_.find(it->b);
  if (slot == slots_.end()) return;
  std::vector<Entries::iterator>& entries = slot->second;
  entries.erase(std::find(entries.begin(), entries.end(), it));
  if (entries.empty()) slots_.erase(slot);
}

void LoadedBlockList::remove(const block* b) {
  auto slot = slots_.find(b);
  if (slot == slots_.end()) return;
  // Moved out first because erasing the slot destroys its vector.
  const std::vector<Entries::iterator> entries = std::move(slot->second);
  slots_.erase(slot);
  for (Entries::iterator it : entries) {
    UnindexName(it);
    entries_.erase(it);
  }
}

bool LoadedBlockList::remove_first(const block* b) {
  auto slot = slots_.find(b);
  if (slot == slots_.end()) return false;
  // The slot is in order of insertion, not list order: a block pushed back and then front into an
  // empty list has 0, -1, and -1 comes first.
  auto first = std::min_element(slot->second.begin(), slot->second.end(),
                                [](Entries::iterator x, Entries::iterator y) { return x->order < y->order; });
  Entries::iterator it = *first;
  Unindex(it);
  entries_.erase(it);
  return true;
}

LoadedBlockList::const_iterator LoadedBlockList::erase(const_iterator pos) {
  if (pos == end()) return pos;
  Entries::iterator it = entries_.erase(pos.it_, pos.it_);  // the same position, changeable
  Unindex(it);
  return const_iterator(entries_.erase(it));
}

void LoadedBlockList::clear() {
  entries_.clear();
  slots_.clear();
  names_.clear();
  first_ = last_ = 0;
}

// List iterators survive a swap and follow their nodes, so both indexes must change sides too.
void LoadedBlockList::swap(LoadedBlockList& other) noexcept {
  entries_.swap(other.entries_);
  std::swap(first_, other.first_);
  std::swap(last_, other.last_);
  slots_.swap(other.slots_);
  names_.swap(other.names_);
}

// Call after GetName returns the new name. Order numbers stay, so each entry keeps its list
// position.
void LoadedBlockList::NameChanged(const block* b) {
  auto slot = slots_.find(b);
  if (slot == slots_.end()) return;
  for (Entries::iterator it : slot->second) {
    UnindexName(it);
    IndexName(it);
  }
}
