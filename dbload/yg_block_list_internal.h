// The live blocks of the block-list interface's list, for the design store.
#pragma once

#include <vector>

class block;

namespace Qrl::Pellan {

// The listed blocks in list order (newest first), skipping entries whose
// block has ended. Leaves the list's cursor alone.
std::vector<block*> ListedBlocks();

}  // namespace Qrl::Pellan
