// The symbol blocks of rippers, built by the library at run time: the net
// ripper, the plain bus ripper and its identity- and reversed-map variants.
#pragma once

#include "runtime/export.h"

class block;

// Each is built on first use, cached in a static slot that the block's
// destruction clears, and handed out with one reference added per call.
LINTARA_API block* GetRipperSymbolBlock();
LINTARA_API block* GetBusRipperSymbolBlock();
LINTARA_API block* GetIdentityBusRipperSymbolBlock();
LINTARA_API block* GetReversedBusRipperSymbolBlock();

// A new, uncached plain bus ripper symbol block (one reference for the
// caller besides the loaded-symbol list's). Rippers use the cached block.
LINTARA_API block* BuildBusRipperSymbol();
