// The runtime's do-nothing callback. Walks that take a callback recognise it by
// address and skip the call (table order in kzHashToArray, counting-only scans).
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN
// Does nothing. Handed over where another routine type is expected, it is cast
// to that type (void (*)(void) converts to any without a warning) and compared,
// never called through it.
void kzNoOp(void);
LINTARA_C_END
