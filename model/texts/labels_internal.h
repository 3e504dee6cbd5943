// Label helpers kept inside the library.
#pragma once

#include "model/texts/labels.h"

LINTARA_C_BEGIN

// Whether labels are allowed on the segment (bus byte 0 unless
// MNETLABELSDISALLOWED; bus byte 1 only with MBUSLABELSALLOWED).
int qjSegmentLabelsAllowed(const segment* s);
// The wire flag of every segment of the net.
void q_set_wire_segments(net* n, int value);
// The block being written by the sheet writer, else the current block.
block* qjWriteOrCurrentBlock(void);
// The standard orientation of applying a first and b second.
int qjOrientationCompose(int a, int b);

LINTARA_C_END
