// Process-wide state of the model kept inside the library.
#pragma once

#include "model/core/globals.h"

namespace Qrl::Model {

// Clears every tracked slot that points at b; run by the block destructor.
void ClearBlockPointers(const block* b);

}  // namespace Qrl::Model
