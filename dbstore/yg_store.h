// The design store of the block-list interface (whose other entries are
// dbload's): every block of the yg block list goes into the open database's
// locked snapshot (symbols as component definitions, then the sheets in one
// transaction, each into its database block in a part of it undone alone),
// then the sheets no stored sheet uses as a child become top-level and the
// design is flattened, in the same transaction. Progress notes go to
// standard output.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// True when every sheet stored. A sheet whose store failed (its block,
// sheet, view or objects held by another client past the store's time-out
// included) is rolled back, gives its locks back at once and does not stop
// the others: a note "Error: Not stored, sheet S of B: <why>" follows its
// "Writting" note, and ygStoreErrors gives the same (a lock not had:
// "LOCKING_ERROR (<what stays locked, by whom>)", the text the store failed
// with and its holder beside it).
// A failure outside the sheets (a symbol's conversion, a closed database)
// leaves as a thrown ::Pellan::Result, and nothing of the store is kept; the
// sheets commit together or not at all. A top-level mark or a flattening
// that fails is undone alone and thrown after the sheets commit (a
// flattening that fails after it began writing by storing again without
// it). Every
// object lock the store takes is held until that commit (or the rollback);
// its waits for locks other clients hold last no longer than the lock
// time-out, all together. A sheet stored before is found by its library
// (spelt in any letter case), name and sheet and matched with its stored
// copy, and a symbol's definition is written again only when it no longer
// holds the symbol: the store writes the design as it is now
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
