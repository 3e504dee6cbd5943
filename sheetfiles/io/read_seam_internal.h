// The reader's side of its seam: running the installed steps, and the loaded
// or new empty blocks the built-in answers give.
#pragma once

#include "sheetfiles/io/read_seam.h"

class block;

namespace Qrl::SheetFiles {

void RunReadStep(ReadStep step, block* b);

// A loaded block of the kind, library (empty matches an empty library),
// name (letter case ignored) and sheet number; null when none.
block* FindLoadedBlock(int kind, const char* library, const char* name, int sheet);
// A new empty block of the kind (flags 0x1a: read-only, without a file)
// entered in the loaded-block list, with one more reference for the caller.
block* NewEmptyBlock(int kind, const char* library, const char* name, int sheet);

}  // namespace Qrl::SheetFiles
