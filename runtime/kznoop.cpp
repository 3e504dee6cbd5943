// The do-nothing callback; its address is the marker callers test for.
#include "runtime/kznoop.h"

void kzNoOp(void) {}
