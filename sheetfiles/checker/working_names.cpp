// Open addressing with linear probing over a table of any size, so that it
// stays close to its load (slots by address: model/core/address_slots.h);
// erased names leave markers that the next growth drops. Name text is
// appended to blocks and never moves.
#include "sheetfiles/checker/working_names.h"

#include <cstring>

#include "model/core/address_slots.h"

namespace Qrl::Checker {

namespace {
constexpr size_t kFirstSlots = 64;
// Blocks of name text start small (a sheet of a few gates names little) and
// double up to their largest size.
constexpr size_t kFirstBlockBytes = 4 * 1024;
constexpr size_t kBlockBytes = 64 * 1024;
}  // namespace

size_t WorkingNames::Home(const object* o) const noexcept { return address_slots::Home(o, slots_.size()); }

const WorkingNames::Slot* WorkingNames::Lookup(const object* o) const noexcept {
  if (slots_.empty() || o == nullptr || o == Gone()) return nullptr;
  for (size_t i = Home(o);; i = address_slots::Next(i, slots_.size())) {
    const Slot& s = slots_[i];
    if (s.key == o) return &s;
    if (s.key == nullptr) return nullptr;
  }
}

const char* WorkingNames::Find(const object* o) const noexcept {
  const Slot* s = Lookup(o);
  return s != nullptr ? s->name : nullptr;
}

const char* WorkingNames::Store(std::string_view name) {
  const size_t need = name.size() + 1;
  if (need > blockFree_) {
    const size_t doubled = blocks_.size() < 4 ? kFirstBlockBytes << blocks_.size() : kBlockBytes;
    const size_t size = need > kBlockBytes / 4 ? need : need > doubled ? kBlockBytes : doubled;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));  // written before it is read
    char* block = blocks_.back().get();
    if (size == need) {
      // A long name takes a block of its own; the current block stays open.
      std::memcpy(block, name.data(), name.size());
      block[name.size()] = '\0';
      return block;
    }
    blockNext_ = block;
    blockFree_ = size;
  }
  char* at = blockNext_;
  std::memcpy(at, name.data(), name.size());
  at[name.size()] = '\0';
  blockNext_ += need;
  blockFree_ -= need;
  return at;
}

void WorkingNames::Grow(size_t names) {
  std::vector<Slot> old;
  old.swap(slots_);
  const size_t want = names * 5 / 4 + 1;
  slots_.assign(want < kFirstSlots ? kFirstSlots : want, Slot{nullptr, nullptr});
  used_ = live_;
  for (const Slot& s : old) {
    if (s.key == nullptr || s.key == Gone()) continue;
    size_t i = Home(s.key);
    while (slots_[i].key != nullptr) i = address_slots::Next(i, slots_.size());
    slots_[i] = s;
  }
}

void WorkingNames::Set(const object* o, std::string_view name) {
  if (o == nullptr || o == Gone()) return;
  if (const Slot* found = Lookup(o)) {
    if (name == found->name) return;
    const_cast<Slot*>(found)->name = Store(name);
    return;
  }
  if ((used_ + 1) * 5 > slots_.size() * 4) Grow(live_ + live_ / 2 + 1);  // half as many again
  size_t i = Home(o);
  while (slots_[i].key != nullptr && slots_[i].key != Gone()) i = address_slots::Next(i, slots_.size());
  if (slots_[i].key == nullptr) ++used_;
  slots_[i] = Slot{o, Store(name)};
  ++live_;
}

void WorkingNames::Reserve(size_t more) {
  if ((used_ + more) * 5 > slots_.size() * 4) Grow(live_ + more);
}

void WorkingNames::Erase(const object* o) noexcept {
  if (const Slot* found = Lookup(o)) {
    const_cast<Slot*>(found)->key = Gone();
    --live_;
  }
}

void WorkingNames::Clear() noexcept {
  std::vector<Slot>().swap(slots_);
  live_ = used_ = 0;
  blocks_.clear();
  blocks_.shrink_to_fit();
  blockFree_ = 0;
  blockNext_ = nullptr;
}

}  // namespace Qrl::Checker
