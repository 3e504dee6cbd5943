// The 32-bit id of an object, attribute text or core item within its block:
// -1 while unassigned; an unassigned (negative) id never equals anything.
#pragma once

#include <cstdint>

namespace Qrl::Core {

class Id {
 public:
  constexpr Id() noexcept = default;
  constexpr Id(int32_t value) noexcept : value_(value) {}  // NOLINT: ids convert freely

  constexpr operator int32_t() const noexcept { return value_; }
  constexpr int32_t Value() const noexcept { return value_; }
  constexpr bool IsAssigned() const noexcept { return value_ != -1; }

  constexpr Id& operator=(int32_t value) noexcept {
    value_ = value;
    return *this;
  }
  // The counters behind ids count as unsigned 32-bit values: 0xFFFFFFFF + 1 is 0.
  constexpr Id& operator++() noexcept {
    value_ = static_cast<int32_t>(static_cast<uint32_t>(value_) + 1u);
    return *this;
  }

  // False whenever the value compared with is negative.
  friend constexpr bool operator==(Id a, int32_t value) noexcept { return value >= 0 && a.value_ == value; }
  friend constexpr bool operator==(Id a, Id b) noexcept { return b.value_ >= 0 && a.value_ == b.value_; }

 private:
  int32_t value_ = -1;
};

}  // namespace Qrl::Core
