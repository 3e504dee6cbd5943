// A bus name expanded into its members once, for membership tests between
// pin and label names: the members in expansion order, a set to look them
// up, and the ranges of their hashes and lengths, which reject most pairs
// of names before any member is compared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Qrl::Checker {

// The member hash: the sum of position times a per-character weight; equal
// texts give equal values within a process.
int32_t MemberHash(std::string_view text);

class ExpandedBusName {
 public:
  explicit ExpandedBusName(std::string name);
  ExpandedBusName(const ExpandedBusName&) = delete;
  ExpandedBusName& operator=(const ExpandedBusName&) = delete;
  ExpandedBusName(ExpandedBusName&&) = default;

  const std::string& Name() const noexcept { return name_; }
  // q_bus_width of the name (0 for an invalid one).
  int Width() const noexcept { return width_; }
  const std::vector<std::string>& Members() const noexcept { return members_; }
  bool Holds(std::string_view member) const { return set_.contains(member); }
  // The hash and length ranges of both names meet (false when either is empty).
  bool RangesMeet(const ExpandedBusName& other) const noexcept;
  // The two names share a member.
  bool Overlaps(const ExpandedBusName& other) const;

 private:
  std::string name_;
  int width_ = 0;
  std::vector<std::string> members_;
  std::unordered_set<std::string_view> set_;
  int32_t minHash_ = -1, maxHash_ = -1;
  int32_t minLength_ = -1, maxLength_ = -1;
};

}  // namespace Qrl::Checker
