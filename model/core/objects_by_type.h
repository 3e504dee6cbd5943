// The objects of a block's list by type code, in list order, gathered in one
// walk. The passes over a large sheet (reading, migration, the check) each
// want the objects of a type or two; walking the whole list for each of them
// touches every object of the sheet again and again. A gathering is kept
// while the list is unchanged (its change count), so the passes share it.
#pragma once

#include <cstdint>
#include <vector>

#include "model/core/object_list.h"

class object;

class ObjectsByType {
 public:
  // The objects of the type (a wire apart from a net) in list order.
  const std::vector<object*>& Of(const ObjectList& list, int type);
  // The nets and wires together, in list order.
  const std::vector<object*>& NetsAndWires(const ObjectList& list);
  // Lets go of what was gathered.
  void Clear() noexcept;

 private:
  static constexpr int kTypes = ObjectList::kCountedTypes;
  // Gathers every type anew when the list changed since.
  void Refresh(const ObjectList& list);

  uint64_t changes_ = 0;  // the list's change count at the gathering; 0 none
  std::vector<object*> byType_[kTypes];
  std::vector<object*> netsAndWires_;  // only when the list holds wires
  std::vector<object*> other_;         // the last type outside the codes asked for
};
