// A map from 64-bit keys to values that keep their address until erased or
// cleared: a flat open-addressing index over values held in chunks, so that
// adding one allocates nothing most of the time and a look-up reads one slot
// array instead of chasing nodes. Values are default-initialised, so T's
// default constructor must give every member its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "os/os.h"

namespace Pellan::detail {

template <class T>
class StableMap {
 public:
  StableMap() = default;
  StableMap(const StableMap&) = delete;
  StableMap& operator=(const StableMap&) = delete;
  ~StableMap() { FreeChunks(); }

  T* Find(uint64_t key) noexcept {
    if (table_.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      const Slot& s = table_[i];
      if (s.at == kFree) return nullptr;
      if (s.at != kGone && s.Key() == key) return &At(s.at);
    }
  }
  const T* Find(uint64_t key) const noexcept { return const_cast<StableMap*>(this)->Find(key); }

  // The value of the key, made with T() when missing.
  T& operator[](uint64_t key) {
    if ((used_ + 1) * 2 > table_.size()) Rehash();
    size_t gone = table_.size();
    size_t i = Home(key);
    for (;; i = (i + 1) & mask_) {
      Slot& s = table_[i];
      if (s.at == kFree) break;
      if (s.at == kGone) {
        if (gone == table_.size()) gone = i;
      } else if (s.Key() == key) {
        return At(s.at);
      }
    }
    if (gone != table_.size()) {
      i = gone;  // reuse a removed slot
    } else {
      ++used_;
    }
    const uint32_t at = Place();
    table_[i] = Slot{key, at};
    ++live_;
    return At(at);
  }

  void Erase(uint64_t key) noexcept {
    if (table_.empty()) return;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& s = table_[i];
      if (s.at == kFree) return;
      if (s.at != kGone && s.Key() == key) {
        At(s.at) = T();  // gives back what the value holds
        freed_.push_back(s.at);
        s.at = kGone;
        --live_;
        return;
      }
    }
  }

  // Erases every value `drop` answers true for, in one pass over the table.
  // Throws only bad_alloc, before anything is erased.
  template <class Drop>
  void EraseIf(Drop drop) {
    freed_.reserve(freed_.size() + live_);
    for (Slot& s : table_) {
      if (s.at == kFree || s.at == kGone || !drop(At(s.at))) continue;
      At(s.at) = T();
      freed_.push_back(s.at);
      s.at = kGone;
      --live_;
    }
  }

  void Clear() noexcept {
    table_.clear();
    table_.shrink_to_fit();
    FreeChunks();
    freed_.clear();
    freed_.shrink_to_fit();
    made_ = 0;
    live_ = used_ = 0;
    mask_ = 0;
  }

  size_t Size() const noexcept { return live_; }

 private:
  static constexpr uint32_t kFree = 0xFFFFFFFFu;
  static constexpr uint32_t kGone = 0xFFFFFFFEu;
  static constexpr uint32_t kChunkBits = 10;  // values per chunk: 1,024
  static constexpr size_t kChunkValues = size_t(1) << kChunkBits;
  static constexpr size_t kChunkBytes = kChunkValues * sizeof(T);
  // Chunks come from the heap until the map holds this much, then from
  // large blocks, several chunks a block: the system may back those with
  // huge pages, and a row cache of a million values would otherwise take a
  // page fault per 4 KB as it fills. Small maps stay on the heap.
  static constexpr size_t kHeapBytes = size_t(1) << 20;
  static constexpr size_t kChunksPerBlock = os::kLargeBlockSize / kChunkBytes;
  static_assert(kChunksPerBlock >= 1, "a chunk fits a large block");

  // 12 bytes: the key in two halves keeps the slot 4-byte aligned, so a
  // table of a million slots takes 12 MB, not 16.
  struct Slot {
    uint32_t low = 0, high = 0;  // the key
    uint32_t at = kFree;         // the value's place, or kFree / kGone
    Slot() noexcept = default;
    Slot(uint64_t key, uint32_t place) noexcept : low(uint32_t(key)), high(uint32_t(key >> 32)), at(place) {}
    uint64_t Key() const noexcept { return uint64_t(high) << 32 | low; }
  };
  static_assert(sizeof(Slot) == 12);

  size_t Home(uint64_t key) const noexcept {
    // The key's remaining bits mixed into the slot: Indexes of many
    // containers with the same serials must not fall on runs of neighbouring
    // slots. The low three bits of an Index's serial (bits 32-34) pick a
    // slot in a group of eight, so that objects made one after another share
    // a cache line or two rather than missing once each in a large table.
    const uint64_t low = (key >> 32) & 7;
    key &= ~(uint64_t(7) << 32);
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return size_t((key << 3) | low) & mask_;
  }
  T& At(uint32_t at) noexcept { return chunks_[at >> kChunkBits].values[at & (kChunkValues - 1)]; }

  uint32_t Place() {
    if (!freed_.empty()) {
      const uint32_t at = freed_.back();
      freed_.pop_back();
      return at;
    }
    if ((made_ >> kChunkBits) == chunks_.size()) {
      Room(chunks_);  // a chunk made is never lost to a failed push
      chunks_.push_back(NewChunk());
    }
    return made_++;
  }

  // Room for one more entry, growing by doubling.
  template <class V>
  static void Room(std::vector<V>& list) {
    if (list.size() == list.capacity()) list.reserve(list.empty() ? 16 : 2 * list.size());
  }
  // A chunk of default-initialised values: no zeroing pass over it before
  // its values are built (the row cache's are large and many).
  struct Chunk {
    T* values;
    bool inBlock;  // carved from a large block, else the heap's
  };
  Chunk NewChunk() {
    void* memory = nullptr;
    bool inBlock = false;
    if (chunks_.size() * kChunkBytes >= kHeapBytes) {
      if (blockLeft_ == 0) {
        Room(blocks_);
        if (void* block = os::AllocateLargeBlock(); block != nullptr) {
          blocks_.push_back(block);
          blockLeft_ = kChunksPerBlock;
        }
      }
      if (blockLeft_ > 0) {
        memory = static_cast<char*>(blocks_.back()) + (kChunksPerBlock - blockLeft_) * kChunkBytes;
        --blockLeft_;
        inBlock = true;
      }
    }
    if (memory == nullptr) memory = ::operator new(kChunkBytes, std::align_val_t(alignof(T)));
    T* values = static_cast<T*>(memory);
    try {
      std::uninitialized_default_construct_n(values, kChunkValues);
    } catch (...) {
      if (inBlock) {
        ++blockLeft_;
      } else {
        ::operator delete(memory, std::align_val_t(alignof(T)));
      }
      throw;
    }
    return Chunk{values, inBlock};
  }
  void FreeChunks() noexcept {
    for (const Chunk& chunk : chunks_) {
      std::destroy_n(chunk.values, kChunkValues);
      if (!chunk.inBlock) ::operator delete(chunk.values, std::align_val_t(alignof(T)));
    }
    chunks_.clear();
    for (void* block : blocks_) os::FreeLargeBlock(block);
    blocks_.clear();
    blockLeft_ = 0;
  }

  // Doubles the table when it is half live, else only sweeps out removed slots.
  void Rehash() {
    size_t capacity = table_.empty() ? 64 : table_.size();
    if ((live_ + 1) * 4 > capacity) capacity *= 2;
    std::vector<Slot> old;
    old.swap(table_);
    table_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& s : old) {
      if (s.at == kFree || s.at == kGone) continue;
      size_t i = Home(s.Key());
      while (table_[i].at != kFree) i = (i + 1) & mask_;
      table_[i] = s;
    }
    used_ = live_;
  }

  std::vector<Slot> table_;
  std::vector<Chunk> chunks_;
  std::vector<void*> blocks_;  // large blocks, the newest last
  size_t blockLeft_ = 0;       // chunks the newest block still has room for
  std::vector<uint32_t> freed_;  // places of erased values, for reuse
  uint32_t made_ = 0;            // places handed out so far
  size_t live_ = 0, used_ = 0;   // slots holding a value, and those plus removed ones
  size_t mask_ = 0;
};

}  // namespace Pellan::detail
