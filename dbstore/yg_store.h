// The design store of the block-list interface: every block of the yg block
// list goes into the open database's locked snapshot (symbols as component
// definitions, then the sheets in one transaction, each into its database
// block in a part of it undone alone), then the sheets no stored sheet uses
// as a child become top-level and the design is flattened, in the same
// transaction. Progress notes go to standard output.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// True when every sheet stored. A sheet whose store failed (its block,
// sheet or view held by another client past the store's time-out included)
// is rolled back and does not stop the others: a note "Error: Not stored,
// sheet S of B: <why>" follows its "Writting" note, and ygStoreErrors gives
// the same. A failure outside the sheets (a symbol's conversion, a closed
// database) leaves as a thrown ::Pellan::Result, with the symbols converted
// before it kept; the sheets commit together or not at all. A top-level
// mark or a flattening that fails is undone alone and thrown after the
// sheets commit. A sheet stored before is found by its library, name and
// sheet and matched with its stored copy: the store writes the design as it is now
// (dbstore/sheet_match.cpp says what it matches, writes and removes). The
// same in-memory design stores again after the file was closed and opened,
// and into another file. The built-in "IProjectData" it may register is gone
// again on every way out.
LINTARA_API bool ygStore(void);
// One line "sheet S of B: <why>" per sheet the last ygStore did not store;
// empty when all were stored. Valid until the next ygStore.
LINTARA_API const char* ygStoreErrors(void);
// Makes the "IProjectData" registration (registering the built-in project
// data only when the host has none); false when it exists already.
LINTARA_API bool ygRegisterInterface(void);
// Ends the registration, unregistering only what it registered; false when
// there is none.
LINTARA_API bool ygUnregisterInterface(void);

LINTARA_C_END
