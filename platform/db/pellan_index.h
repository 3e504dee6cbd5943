// Identity of a design-database block, group or object: a 64-bit value where
// 0 is the empty index.
#pragma once

#include <compare>
#include <cstdint>

namespace Pellan {

class Index {
 public:
  constexpr Index() noexcept = default;
  constexpr explicit Index(uint64_t value) noexcept : value_(value) {}

  constexpr bool IsEmpty() const noexcept { return value_ == 0; }
  constexpr uint64_t ToUInt64() const noexcept { return value_; }
  constexpr explicit operator uint64_t() const noexcept { return value_; }

  constexpr auto operator<=>(const Index&) const noexcept = default;

 private:
  uint64_t value_ = 0;
};

}  // namespace Pellan
