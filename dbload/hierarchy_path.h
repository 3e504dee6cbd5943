// Hierarchy paths: a text naming, level by level, the component instances
// from a top block down to a sheet ("U1\U7" or by instance ids "$2I7"),
// resolved into the database Indexes of those instances, or rewritten with
// the instances' labels.
#pragma once

#include <string>

#include "platform/db/pellan_access.h"
#include "runtime/export.h"

namespace Qrl {

class LINTARA_API PathResolver {
 public:
  using Snapshot = ::Pellan::ContainerT<::Pellan::ISnapshot const>;
  using DbBlock = ::Pellan::ContainerT<::Pellan::IBlock const>;

  PathResolver& operator=(const PathResolver&) { return *this; }

  // Appends the Index of each item's instance, walking from the top block
  // through the instances' child blocks; never throws. A failure says at
  // which item the walk ended; the Indexes found before it stay in `out`.
  static ::Pellan::Result getHierarchyIndexes(const Snapshot& snapshot, const std::string& path,
                                              const std::string& topName, const std::string& separators,
                                              ::Pellan::ECompType compType, ::Pellan::ListT<::Pellan::Index>& out);
  // The path with every id item that names an instance replaced by the
  // instance's label, joined by "\"; `count` gets the number of items (not
  // set when the top block is unknown, which gives the path unchanged).
  // `out`, when given, gets the Indexes found. Failures of the top block's
  // look-up are thrown; those of single items leave the item as it was.
  static std::string convertHierarchyPath(const Snapshot& snapshot, const std::string& path,
                                          const std::string& topName, const std::string& separators,
                                          ::Pellan::ECompType compType, int& count,
                                          ::Pellan::ListT<::Pellan::Index>* out);
  // One item within a block: the instance's label for a matched id item,
  // else the item unchanged; the instance's Index and child block go to the
  // outputs (empty when nothing matched). Database failures are thrown.
  static std::string convertHierarchyPathItem(const Snapshot& snapshot, const std::string& item,
                                              const DbBlock& current, ::Pellan::ECompType compType,
                                              DbBlock& child, ::Pellan::Index& index);
};

}  // namespace Qrl
