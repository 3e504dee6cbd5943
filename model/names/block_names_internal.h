// Block-name helpers kept inside the library.
#pragma once

#include "model/names/block_names.h"

LINTARA_C_BEGIN

// The directory of the block's file; null without block or file.
char* qjBlockFilePath(const block* b);
// 1 for a block without a library of its own (none, empty, local symbol).
int qjBlockHasNoLibrary(const block* b);

LINTARA_C_END
