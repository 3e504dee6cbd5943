// Hierarchy paths of the design database: the chain of component instances
// from a top-level block down to one sheet.
#pragma once

#include "platform/db/pellan_objects.h"
#include "runtime/export.h"

namespace Pellan {

class LINTARA_API IPath : public IObject {
 public:
  // The instance names of the path joined by the separator.
  virtual Result GetHierarchicalName(char separator, String& name) const;
};

}  // namespace Pellan
