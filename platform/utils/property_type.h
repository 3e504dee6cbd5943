// Property types of attribute names: they decide how a name is stored in the
// design database (see NQrlUtils::CPropertyMangler).
#pragma once

#include <cstdint>

namespace Qrl::DataModel {

enum PropertyType : int32_t {
  ptCommon = 0,      // a common property known to the host
  ptUser = 1,        // a plain user attribute: stored under its own name
  ptSystem = 4,      // a property the system keeps for itself ("__...")
  ptConstraint = 5,  // a constraint property known to the host
};

}  // namespace Qrl::DataModel
