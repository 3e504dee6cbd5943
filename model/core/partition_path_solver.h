// The host's answer to where a library (partition) lives on disk, used by the
// date check of symbols against their sheet-file copies.
#pragma once

#include <string>

#include "runtime/export.h"

namespace Qrl {

class LINTARA_API IPartitionPathSolver {
 public:
  virtual ~IPartitionPathSolver();
  // The directory that holds the library; empty when it has none.
  virtual std::string GetPartitionPath(const std::string& library) const = 0;
};

}  // namespace Qrl
