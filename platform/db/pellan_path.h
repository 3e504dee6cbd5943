// Hierarchy paths of the design database and the text type the database
// library hands back (hierarchical names of paths).
#pragma once

#include <string>

#include "platform/db/pellan_objects.h"

namespace Pellan {

// Text filled by the database library.
using String = std::string;

// A hierarchy path: the chain of component instances from a top sheet down to
// one sheet.
class IPath : public IObject {
 public:
  // The instance names of the path joined by the separator.
  virtual Result GetHierarchicalName(char separator, String& name) const = 0;
};

}  // namespace Pellan
