// Slots of open-addressing tables keyed by object address (linear probing,
// tables of any size, so that a large table stays close to its load).
//
// The home slot is a multiplicative hash of the address scaled to the size:
// objects allocated side by side still land far apart. Keeping neighbours in
// neighbouring slots would read a large table in order during a pass, but
// heap addresses are too regular for it: the slots of whole heap regions
// pile up and linear probing then runs long.
#pragma once

#include <cstddef>
#include <cstdint>

namespace address_slots {

// The home slot of an address in a table of `slots` slots (slots > 0).
inline size_t Home(const void* address, size_t slots) noexcept {
  const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)) >> 3) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>((static_cast<unsigned __int128>(h) * slots) >> 64);
}

inline size_t Next(size_t slot, size_t slots) noexcept { return slot + 1 == slots ? 0 : slot + 1; }

}  // namespace address_slots
