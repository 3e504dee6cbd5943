// Blocks are shared by reference counting: the loaded-block list of a kind
// holds one reference, q_copy_block adds one, q_free_block gives one up and
// ends the block at the last. Also the functional-block state of symbols.
#pragma once

#include "runtime/export.h"

class block;
class text;

LINTARA_C_BEGIN

// One more reference; null stays null.
LINTARA_API block* q_copy_block(block* b);
// One reference less unless the count is 0; never frees.
LINTARA_API block* q_free_ref(block* b);
// Gives up one reference: 2 when the block ended, else 1 (also for null). A
// block whose remaining reference is its loaded-block list's leaves the list
// and ends; at 0 it ends after its occurrence data is released and the host
// was told.
LINTARA_API int q_free_block(block* b);
// Out of its kind's loaded-block list (when there), then q_free_block.
LINTARA_API int qjBlockRemoveFromDTBlockList(block* b);
// The block stands in the loaded-block list of its kind.
LINTARA_API int qjBlockInKindList(const block* b);
// Enters the block at the front of its kind's list with one more reference;
// 0 when it is already there or the kind is out of range.
LINTARA_API int qjBlockAddToDTBlockList(block* b);

// ---- Functional blocks ("FUB") ----
LINTARA_API int qjBlockMakeFub(block* b);
LINTARA_API int qjBlockMakeNonFub(block* b);
LINTARA_API int qjBlockIsFub(const block* b);
// Symbols: functional exactly when the attribute SYMTYPE has the value FUB.
LINTARA_API void qjBlockUpdateFubStatus(block* b);
// Whether the occurrence-attribute mode is on; the block is not touched.
LINTARA_API int qjBlockUnLockOatFile(block* b);

// The first attribute of the list whose name equals exactly; null for none.
LINTARA_API text* q_get_block_attribute(const block* b, const char* name);

// The checker's label cache: while locked, nets and components keep their
// cached labels; the last unlock frees them in every loaded block.
LINTARA_API void lock_get_lab(void);
LINTARA_API void unlock_get_lab(void);
LINTARA_API int get_lab_lock_count(void);

LINTARA_C_END
