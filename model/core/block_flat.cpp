// Flat functions over blocks. Those taking a null block use the current one.
#include "model/core/block_flat.h"

#include <cstdio>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/core/net_comp_or_pin.h"
#include "model/core/text.h"
#include "model/texts/labels.h"

namespace {

// Callers test the result again, because it is still null when there is no current block either.
block* Or(block* b) { return b != nullptr ? b : q_get_block(); }

// Raises a 32-bit counter counted as unsigned; the message marks the step
// from 0xFFFFFFFE to 0xFFFFFFFF.
uint32_t NextCounter(int32_t& counter, const char* message) {
  // The sum is done unsigned, since signed overflow is undefined. A stored 2147483647 becomes
  // 0x80000000 and is kept as a negative int32_t.
  const uint32_t old = static_cast<uint32_t>(counter);
  const uint32_t next = old + 1u;
  counter = static_cast<int32_t>(next);
  if (old == 0xFFFFFFFEu) {
    std::fputs(message, stderr);
    std::fflush(stderr);
  }
  return next;
}

bool UidType(const object* o) {
  switch (o->GetType()) {
    case OBJ_NET:
    case OBJ_WIRE:
    case OBJ_COMPONENT:
    case OBJ_PIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Unlike the joint and segment versions, this one does not replace a null block by the current
// one; the overload without argument passes the current block in.
object::Id q_get_next_id(block* b) {
  if (b == nullptr) return 0;
  int32_t counter = b->GetLastObjectId();
  const uint32_t id = NextCounter(counter, "ERROR:  Out of ID Numbers.\n");
  // NextCounter raised only the local copy. Without this store the next call would give out the
  // same id again.
  b->SetLastObjectId(counter);
  // The id passes through int32_t before it becomes an object::Id, so 0x80000000 arrives as
  // -2147483648. Joint and segment ids are returned unsigned instead.
  return static_cast<int32_t>(id);
}

object::Id q_get_next_id() { return q_get_next_id(q_get_block()); }

unsigned long q_get_next_joint_id(block* b) {
  b = Or(b);
  if (b == nullptr) return 0;
  int32_t counter = b->GetLastJointId();
  const uint32_t id = NextCounter(counter, "Out of joint ids\n");
  b->SetLastJointId(counter);
  return id;
}

unsigned long q_get_next_segment_id(block* b) {
  b = Or(b);
  if (b == nullptr) return 0;
  int32_t counter = b->GetLastSegmentId();
  const uint32_t id = NextCounter(counter, "Out of segment ids\n");
  b->SetLastSegmentId(counter);
  return id;
}

int q_set_changed_flag(block* b) {
  b = Or(b);
  if (b == nullptr) return 0;
  b->SetFlag(block::kChanged, true);
  // Two separate counts are raised: q_clear_changed_flag sets the change count back to 0 but
  // leaves the change counter alone, so a caller can compare two counter readings across a clear.
  b->SetChangeCount(b->GetChangeCount() + 1);
  b->SetChangeCounter(b->GetChangeCounter() + 1);
  return 1;
}

int qjBlockSetChangedFlag(block* b) { return q_set_changed_flag(b); }

int q_data_has_changed(block* b) {
  b = Or(b);
  return b != nullptr && (b->GetFlag(block::kChanged) || b->GetChangeCount() != 0) ? 1 : 0;
}

int q_clear_changed_flag(block* b) {
  b = Or(b);
  if (b == nullptr) return 0;
  if (b->GetFlag(block::kChanged)) {
    b->SetFlag(block::kChanged, false);
    b->SetChangeCount(0);
  }
  return 1;
}

// Null gives 0 here; the current block is not consulted, unlike in the changed-flag functions
// above.
int32_t qjBlockGetChangeCounter(block* b) { return b != nullptr ? b->GetChangeCounter() : 0; }

void q_block_mbb(int* x1, int* y1, int* x2, int* y2) {
  // The values go through zeroed locals, so the outputs are defined without a current block, and a
  // caller may pass null for a corner value it does not need.
  int32_t a = 0, b = 0, c = 0, d = 0;
  if (block* cur = q_get_block()) cur->GetExtents(a, b, c, d);
  if (x1 != nullptr) *x1 = a;
  if (y1 != nullptr) *y1 = b;
  if (x2 != nullptr) *x2 = c;
  if (y2 != nullptr) *y2 = d;
}

int qjObjectListAddObject(ObjectList* list, object* o) {
  if (list == nullptr || o == nullptr) return 0;
  if (!list->AddByKind(o)) {
    std::fputs("ERROR!  Unknown object type in qjObjectListAddObject", stderr);
    std::fflush(stderr);
    return 0;
  }
  return 1;
}

int q_add_object(object* o) {
  block* b = q_get_block();
  if (b == nullptr || o == nullptr || b->IsContained(o)) return 0;
  b->AddObject(o, true);
  return 1;
}

int q_rem_object(object* o) {
  block* b = q_get_block();
  if (b == nullptr || o == nullptr) return 1;
  // The removal is registered while the object still stands in the list. This function does not
  // delete the object itself.
  b->RegisterRemove(o);
  b->GetObjects().remove_first(o);
  return 1;
}

// Takes the block explicitly and answers 0 on each path, so the result does not tell whether
// something was removed.
int qjBlockRemoveObject(block* b, object* o) {
  if (b == nullptr || o == nullptr) return 0;
  b->RegisterRemove(o);
  b->GetObjects().remove_first(o);
  return 0;
}

object* qjObjectFindByUID(block* b, uint32_t id) {
  if (b == nullptr || id == 0) return nullptr;
  // The cast matches the signed form in which q_get_next_id hands ids out: 0xFFFFFFFF is looked up
  // as -1.
  return b->GetObjects().FindById(static_cast<int32_t>(id), UidType);
}

object* qjBlockFindObjectByUID(block* b, uint32_t id) { return qjObjectFindByUID(b, id); }

object* qjObjectFindByUIDAndType(block* b, uint32_t id, char type) {
  if (b == nullptr || id == 0) return nullptr;
  // The type test belongs inside the predicate: an object with the right id but another type is
  // passed over instead of ending the search.
  return b->GetObjects().FindById(static_cast<int32_t>(id), [type](const object* o) {
    return UidType(o) && NetReadType(o->GetType()) == type;
  });
}

object* qjBlockFindObjectByUIDAndType(block* b, uint32_t id, char type) { return qjObjectFindByUIDAndType(b, id, type); }

object* qjObjectFindByReference(block* b, object* o, int type) {
  // The containment test comes before the type is read, so this function does not look into an
  // object that the block does not list.
  if (b == nullptr || o == nullptr || !b->IsContained(o)) return nullptr;
  return type < 0 || NetReadType(o->GetType()) == type ? o : nullptr;
}

int qjBlockSetSelectedList(block* b, cell* list) {
  if (b == nullptr) return 0;
  b->SetSelectedList(list);
  return 1;
}

cell* qjBlockGetSelectedList(block* b) { return b != nullptr ? b->GetSelectedList() : nullptr; }

cell* q_get_selected_list(void) { return qjBlockGetSelectedList(q_get_block()); }

int q_set_selected_list(cell* list) { return qjBlockSetSelectedList(q_get_block(), list); }

int qjCleanupSelectionList(block* b) {
  if (b == nullptr) return 0;
  cell* head = b->GetSelectedList();
  // link points at the pointer leading to the current cell, either head or some next field, so the
  // first cell needs no special case. With values A, null, B the next field of A is set to B's
  // cell and link stays where it is.
  for (cell** link = &head; *link != nullptr;) {
    cell* c = *link;
    if (c->value == nullptr) {
      *link = c->next;
      // The cell must be unlinked before this call, because releasing overwrites its next link and
      // the list would then run into the free list.
      q_release_cell(c);
    } else {
      link = &c->next;
    }
  }
  // The head is stored back because leading cells may have been released.
  b->SetSelectedList(head);
  return 1;
}

// Answers 1 on each path, also when nothing was linked, so callers cannot read success from it.
int q_associate(text* t, object* owner, void* sub) {
  if (t == nullptr || owner == nullptr) return 1;
  switch (owner->GetType()) {
    case OBJ_NET:
    case OBJ_WIRE:
    case OBJ_COMPONENT:
    case OBJ_PIN:
      break;
    default:
      return 1;
  }
  auto* ncp = dynamic_cast<net_comp_or_pin*>(owner);
  if (ncp == nullptr) return 1;
  if (t->GetType() != OBJ_ATTRIBUTE && t->GetType() != OBJ_LABEL) {
    q_ins_associate(t, nullptr);  // reports the bad text; no chain takes it
    return 1;
  }
  // A text stands in one chain once: linking it again would cut its old chain
  // or close a loop.
  t->ClearRelations();
  ncp->LinkText(t);
  t->SetSubObject(owner->GetType() == OBJ_PIN ? nullptr : sub);
  return 1;
}
