// The working names a check run gives objects (nets, components, pins): a
// flat table by object address over blocks of name text, so that a sheet of
// many thousand objects holds no node or string per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class object;

namespace Qrl::Checker {

class WorkingNames {
 public:
  // The object's name, or null. The text stays valid until Clear, whatever
  // names are set or erased meanwhile.
  const char* Find(const object* o) const noexcept;
  void Set(const object* o, std::string_view name);
  // Room for that many more names without growing (one table instead of a
  // chain of doublings, each briefly held with the one before).
  void Reserve(size_t more);
  void Erase(const object* o) noexcept;
  // Forgets every name and frees the text.
  void Clear() noexcept;
  size_t size() const noexcept { return live_; }

 private:
  struct Slot {
    const object* key;  // null free, Gone() an erased name
    const char* name;
  };
  static const object* Gone() noexcept { return reinterpret_cast<const object*>(uintptr_t{1}); }
  size_t Home(const object* o) const noexcept;
  // The slot holding o, or null.
  const Slot* Lookup(const object* o) const noexcept;
  // Rebuilds the table with room for `names` at most four fifths full.
  void Grow(size_t names);
  const char* Store(std::string_view name);

  std::vector<Slot> slots_;
  size_t live_ = 0, used_ = 0;  // names, and slots taken with the erased
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockFree_ = 0;  // bytes left in the last block
  char* blockNext_ = nullptr;
};

}  // namespace Qrl::Checker
