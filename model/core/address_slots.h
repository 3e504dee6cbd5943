// Slots of open-addressing tables keyed by object address (linear probing,
// any table size).
//
// A table of a large sheet's objects is far larger than the caches, and the
// passes over a sheet look up its objects in list order, which is mostly
// the order they were allocated in. Addresses of one 64 KB region therefore
// take neighbouring slots in address order, the regions being spread over
// the table at random: a pass then reads the table in a few forward runs
// instead of one random slot per object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace address_slots {

// Tables smaller than this are hashed at random (they stay in cache).
constexpr size_t kRegionSlots = size_t{1} << 12;

// The home slot of an address in a table of `slots` slots (slots > 0).
inline size_t Home(const void* address, size_t slots) noexcept {
  const uint64_t a = reinterpret_cast<uintptr_t>(address);
  const auto scaled = [slots](uint64_t h) {
    return static_cast<size_t>((static_cast<unsigned __int128>(h * 0x9E3779B97F4A7C15ull) * slots) >> 64);
  };
  if (slots < 2 * kRegionSlots) return scaled(a >> 4);
  // 16-byte steps within the region (the heap's alignment), from a random
  // start, wrapping at the end of the table.
  const size_t slot = scaled(a >> 16) + static_cast<size_t>((a >> 4) & (kRegionSlots - 1));
  return slot < slots ? slot : slot - slots;
}

inline size_t Next(size_t slot, size_t slots) noexcept { return slot + 1 == slots ? 0 : slot + 1; }

}  // namespace address_slots
