// Reading a loaded block again from its file. A symbol's users keep their
// instances: their pin connections and pin-bound texts are held by the pins'
// ids while the symbol is re-read, then bound to the new pins; a connection
// whose pin is gone is dropped and its joints become end joints.
#include <cstdint>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection.h"
#include "model/nets/pin.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/block_loader_internal.h"
#include "sheetfiles/occurrence/apply.h"
#include "storage/library/fileid.h"

namespace {

// A user's link to a symbol pin, kept by the pin's id.
struct PinLink {
  component* user;
  connection* record;  // null for a text
  text* label;
  int32_t id;
};

// Every link of the loaded schematics' instances of the symbol, each
// unbound from the pin it names.
std::vector<PinLink> UnbindUsers(const block* symbol) {
  std::vector<PinLink> links;
  for (block* sheet : q_dtypes[KIND_SCHEMATIC].blocks) {
    for (object* o : sheet->GetObjects()) {
      if (o->GetType() != OBJ_COMPONENT) continue;
      auto* c = static_cast<component*>(o);
      if (c->GetSymbol() != symbol) continue;
      for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
        links.push_back({c, r, nullptr, r->p != nullptr ? r->p->GetId().Value() : -1});
        r->p = nullptr;
      }
      for (text* t = c->GetFirstText(); t != nullptr; t = t->GetNext()) {
        if (t->GetSubObject() == nullptr) continue;
        links.push_back({c, nullptr, t, t->GetPin()->GetId().Value()});
        t->SetSubObject(nullptr);
      }
      c->InvalidateConnectionIndex();
    }
  }
  return links;
}

// Binds the links to the re-read symbol's pins; records of pins that are
// gone leave their components.
void RebindUsers(block* symbol, const std::vector<PinLink>& links) {
  for (const PinLink& link : links) {
    object* found = link.id >= 0 ? qjObjectFindByUID(symbol, static_cast<uint32_t>(link.id)) : nullptr;
    pin* p = found != nullptr && found->GetType() == OBJ_PIN ? static_cast<pin*>(found) : nullptr;
    if (link.label != nullptr) {
      link.label->SetSubObject(p);
      continue;
    }
    if (p != nullptr) {
      link.record->p = p;
      continue;
    }
    connection* head = link.user->GetConnections();
    if (head == link.record) {
      link.user->SetConnections(head->next);
    } else {
      for (connection* r = head; r != nullptr; r = r->next) {
        if (r->next == link.record) {
          r->next = link.record->next;
          break;
        }
      }
    }
    link.record->next = nullptr;
    q_free_cnts(link.record);  // its joints become end joints
  }
  for (const PinLink& link : links) link.user->InvalidateConnectionIndex();
}

}  // namespace

int qjReloadBlock(block* b, ozmiObject* file) {
  if (b == nullptr || qjBlockReopen(b, 1) != 1) return 0;
  std::vector<PinLink> links;
  if (b->GetKind() == KIND_SYMBOL) {
    links = UnbindUsers(b);
  } else if (b->GetKind() == KIND_SCHEMATIC && b->GetReferencedBlock() != nullptr) {
    block* other = b->GetReferencedBlock();
    b->SetReferencedBlock(nullptr);
    q_free_block(other);
  }
  if (file == nullptr) file = b->GetFileObject();
  b->SetFlag(block::kChanged, false);
  q_free_data(b);
  qjReadOpenFile(b, file);
  qjpSetReadonly(b);
  if (b->GetKind() == KIND_SYMBOL) RebindUsers(b, links);
  return 1;
}

int qjReloadCurrentBlock(void) {
  block* b = q_get_block();
  if (b == nullptr) return 0;
  qjHatUnApplyTheHats(b);
  return qjReloadBlock(b, nullptr);
}
