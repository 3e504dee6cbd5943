// The sheet the example host builds in memory through the flat interface, the
// way an editor draws one: a symbol, placed components, nets and a wire.
#pragma once

class block;

namespace lintara_host {

// Builds the sample sheet and makes it the current block. The caller frees it
// with q_free_block (the symbol goes with the last reference).
block* BuildSampleSheet();

// Prints every net of the sheet with its derived name and the pins it reaches.
void PrintNets(block* sheet);

}  // namespace lintara_host
