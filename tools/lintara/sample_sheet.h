// The sheet the example host builds in memory through the flat interface, the
// way an editor draws one: a symbol, placed components, nets and a wire.
#pragma once

#include <string>
#include <vector>

class block;

namespace lintara_host {

// Builds the sample sheet and makes it the current block. The caller frees it
// with q_free_block (the symbol goes with the last reference).
block* BuildSampleSheet();

// One line per net and wire of the sheet, sorted: its kind, derived name,
// whether the name is generated, and the pins it reaches
// ("net CLK: U1.Y U2.A", "wire $1W7 (generated): U2.Y").
std::vector<std::string> NetLines(block* sheet);

// Prints NetLines, indented.
void PrintNets(block* sheet);

}  // namespace lintara_host
