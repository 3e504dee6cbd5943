// The flat interface over blocks: ids, changed state, extents, the object
// list (adding, removing, finding), the selection list and text association.
// A null block means the current block where a function says so.
#pragma once

#include <cstdint>

#include "model/core/cell.h"
#include "model/core/object.h"
#include "runtime/export.h"

class block;
class text;
class ObjectList;

// ---- Ids ----
// Raises the block's last object id and returns it; at the step from
// 0xFFFFFFFE it prints "ERROR:  Out of ID Numbers.\n" on standard error. 0
// for no block. Without argument: the current block.
LINTARA_API object::Id q_get_next_id(block* b);
LINTARA_API object::Id q_get_next_id();

LINTARA_C_BEGIN

// Joint and segment ids of the block (null: the current block); 0 without one.
LINTARA_API unsigned long q_get_next_joint_id(block* b);
LINTARA_API unsigned long q_get_next_segment_id(block* b);

// ---- Changed state (null: the current block; 0 or false without one) ----
LINTARA_API int q_set_changed_flag(block* b);
LINTARA_API int qjBlockSetChangedFlag(block* b);
LINTARA_API int q_data_has_changed(block* b);
LINTARA_API int q_clear_changed_flag(block* b);
LINTARA_API int32_t qjBlockGetChangeCounter(block* b);

// Extents of the current block; all 0 without one.
LINTARA_API void q_block_mbb(int* x1, int* y1, int* x2, int* y2);

// ---- Object list ----
// Inserts by the kind rule; an unknown type prints "ERROR!  Unknown object
// type in qjObjectListAddObject" on standard error and inserts nothing
// (answer 0; else 1).
LINTARA_API int qjObjectListAddObject(ObjectList* list, object* o);
// On the current block: 0 when already listed, else AddObject with update
// registration and 1.
LINTARA_API int q_add_object(object* o);
// On the current block: RegisterRemove, then the first entry leaves; 1.
LINTARA_API int q_rem_object(object* o);
LINTARA_API int qjBlockRemoveObject(block* b, object* o);  // 0
// The first net, wire, component or pin with the id (null for id 0).
LINTARA_API object* qjObjectFindByUID(block* b, uint32_t id);
LINTARA_API object* qjBlockFindObjectByUID(block* b, uint32_t id);
// The same with the type code (wire read as net) equal to type.
LINTARA_API object* qjObjectFindByUIDAndType(block* b, uint32_t id, char type);
LINTARA_API object* qjBlockFindObjectByUIDAndType(block* b, uint32_t id, char type);
// The object when listed and of the type (any for a negative type).
LINTARA_API object* qjObjectFindByReference(block* b, object* o, int type);

// ---- Selection ----
LINTARA_API int qjBlockSetSelectedList(block* b, cell* list);
LINTARA_API cell* qjBlockGetSelectedList(block* b);
LINTARA_API cell* q_get_selected_list(void);
// 0 without a current block.
LINTARA_API int q_set_selected_list(cell* list);
// Releases the cells whose value is null, keeping the order; 0 for null.
LINTARA_API int qjCleanupSelectionList(block* b);

// ---- Association ----
// Owner a net, component or wire: the text goes in front of its chain with
// the sub-object; a pin: the same with no sub-object; other owners: nothing.
// The text is not added to any block list; it first leaves the chain it was
// in. A text that is neither attribute nor label is reported and not linked. 1.
LINTARA_API int q_associate(text* t, object* owner, void* sub);

LINTARA_C_END
