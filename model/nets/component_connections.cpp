// Pin connections of components: the connection list follows the symbol's
// pins, pins are connected and disconnected, and the queries over the
// records. Invariants: a component has at most one record per symbol pin
// after q_add_comp_cnts; a joint never keeps a connection or component slot
// pointing at a record that was freed (the joint is made an end joint first).
// The pin marks used by q_add_comp_cnts are all 0 between calls.
#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "model/core/object_reference.h"
#include "model/core/text.h"
#include "model/nets/component.h"
#include "model/nets/connection_internal.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"
#include "model/nets/pin.h"
#include "model/nets/segment.h"
#include "model/rippers/ripper.h"

namespace {

block* Or(block* b) { return b != nullptr ? b : q_get_block(); }

component* AsComponent(object* o) {
  return o != nullptr && o->GetType() == OBJ_COMPONENT ? dynamic_cast<component*>(o) : nullptr;
}

void ClearPeerLinks(connection* c) {
  if (c == nullptr || c->link == nullptr) return;
  if (c->link->link == c) c->link->link = nullptr;
  c->link = nullptr;
}

// The symbol's pins in list order.
std::vector<pin*> SymbolPins(const block* symbol) {
  std::vector<pin*> pins;
  if (symbol == nullptr) return pins;
  for (object* o : symbol->GetObjects()) {
    if (o == nullptr) break;
    if (o->GetType() != OBJ_PIN) continue;
    if (auto* p = dynamic_cast<pin*>(o)) pins.push_back(p);
  }
  return pins;
}

// The name of a pin as the naming rules give it with the current block.
std::string PinName(const pin* p) {
  if (p == nullptr) return std::string();
  for (const text* t = p->GetFirstText(); t != nullptr; t = t->GetNext()) {
    if (t->GetType() == OBJ_LABEL) return LabelDisplayString(t);
  }
  return ObjectReference(p, q_get_block());
}

}  // namespace

// ---- Matching the list to the symbol ----

int q_add_comp_cnts(component* c) {
  if (c == nullptr) return 0;
  const std::vector<pin*> pins = SymbolPins(c->GetSymbol());
  const std::unordered_set<const pin*> symbolPins(pins.begin(), pins.end());
  connection* old = c->GetConnections();
  std::unordered_set<const pin*> covered;
  for (const connection* r = old; r != nullptr; r = r->next) covered.insert(r->p);

  bool changed = false;
  connection* head = nullptr;
  connection* tail = nullptr;
  for (pin* p : pins) {
    if (!covered.insert(p).second) continue;
    connection* r = q_alloc_cnt();
    r->p = p;
    r->next = head;
    head = r;
    if (tail == nullptr) tail = r;
    changed = true;
  }
  if (tail != nullptr) {
    tail->next = old;
  } else {
    head = old;
  }

  for (pin* p : pins) p->SetReservedByte(0);
  connection** link = &head;
  while (*link != nullptr) {
    connection* r = *link;
    const bool isSymbolPin = symbolPins.count(r->p) != 0;
    if (isSymbolPin && r->p->GetReservedByte() == 0) {
      r->p->SetReservedByte(1);
      link = &r->next;
      continue;
    }
    changed = true;
    if (isSymbolPin) r->p->SetReservedByte(2);
    *link = r->next;
    r->next = nullptr;
    q_free_cnts(r);
  }
  if (head != nullptr && symbolPins.count(head->p) != 0 && head->p->GetReservedByte() == 2) {
    // The joints of the dropped entries keep no slot pointing at the record.
    for (multi_net_connection* m = head->multi; m != nullptr; m = m->next) {
      if (m->j != nullptr) m->j->ReleaseRecord(head);
    }
    cbl_remove_connections(head);
  }
  for (pin* p : pins) p->SetReservedByte(0);
  c->SetConnections(head);
  return changed ? 1 : 0;
}

// ---- Connecting and disconnecting ----

int q_add_connection(component* c, net* n, joint* j, pin* p) {
  if (c == nullptr) return 0;
  int created = 0;
  connection* r = c->GetConnection(p);
  if (r == nullptr) {
    r = q_alloc_cnt();
    r->p = p;
    c->PushConnection(r);
    created = 1;
  }
  cbl_add_multinet_connection(r, n, j, 1);
  if (j != nullptr) j->SetRipper(c->IsRipper());
  return created;
}

int q_rem_connection(connection* c, component*, multi_net_connection* entry) {
  cbl_remove_multinet_connection(c, entry);
  ClearPeerLinks(c);
  return 1;
}

int q_rem_comp_connection(component* c) {
  if (c == nullptr) return 1;
  for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
    for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      if (m->j != nullptr) {
        m->j->SetType(JOINT_NONE);
        m->j->SetRipper(false);
      }
      m->j = nullptr;
      cbl_set_entry_net(r, m, nullptr);
    }
  }
  return 1;
}

connection* q_find_pin_connection(const pin* p, connection* from) {
  for (connection* r = from; r != nullptr; r = r->next) {
    if (r->p == p) return r;
  }
  return nullptr;
}

int q_pin_connected(const pin* p, connection* from) {
  const connection* r = q_find_pin_connection(p, from);
  return r != nullptr && r->multi != nullptr && r->multi->j != nullptr ? 1 : 0;
}

int q_rem_pin_connections(const pin* p, block* b) {
  b = Or(b);
  if (b == nullptr || p == nullptr) return 0;
  bool removed = false;
  for (object* o : b->GetObjects()) {
    component* c = AsComponent(o);
    if (c == nullptr) continue;
    connection* r = c->GetConnection(p);
    if (r == nullptr) continue;
    for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      if (m->j == nullptr) continue;
      q_make_single_joint(m->j);
    }
    connection* head = c->GetConnections();
    c->SetConnections(q_rem_cnt_from_list(head, r));
    removed = true;
  }
  if (!removed) return 0;
  q_set_changed_flag(b);
  return 1;
}

namespace {

// Frees the entry of the record that names the joint; false when none does.
bool RemoveJointEntry(connection* r, const joint* j) {
  for (multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
    if (m->j != j) continue;
    cbl_remove_multinet_connection(r, m);
    ClearPeerLinks(r);
    return true;
  }
  return false;
}

}  // namespace

int q_rem_jnt_connection(joint* j) {
  block* b = q_get_block();
  if (b == nullptr || j == nullptr) return 1;
  // The joint's own record is the one that names it; the walk over the block
  // is needed only when the joint's slots do not lead to it.
  if (j->IsConnected() || j->Count() <= 2) {
    auto* comp = static_cast<component*>(j->slot[3]);
    auto* r = static_cast<connection*>(j->slot[2]);
    if (comp != nullptr && r != nullptr && b->IsContained(comp) && comp->GetConnection(r->p) == r &&
        RemoveJointEntry(r, j)) {
      return 0;
    }
  }
  for (object* o : b->GetObjects()) {
    component* c = AsComponent(o);
    if (c == nullptr) continue;
    for (connection* r = c->GetConnections(); r != nullptr; r = r->next) {
      if (RemoveJointEntry(r, j)) return 0;
    }
  }
  return 1;
}

cell* q_net_cnt_list(const net* n, block* b) {
  b = Or(b);
  cell* list = nullptr;
  if (b == nullptr || n == nullptr) return list;
  // The records come from the net's own entries, put in the order a walk of
  // the block's components would find them.
  struct Found {
    long at;     // the component's place in the block list
    long order;  // the record's place in the component's list
    connection* r;
  };
  std::vector<Found> found;
  for (const multi_net_connection* m = n->GetFirstEntry(); m != nullptr; m = m->netNext) {
    connection* r = m->record;
    if (r == nullptr || r->owner == nullptr || r->owner->GetType() != OBJ_COMPONENT) continue;
    const long at = b->GetObjects().PositionOf(r->owner);  // -1: not in the block
    if (at >= 0) found.push_back({at, 0, r});
  }
  // A record listed once, however many of its entries name the net.
  std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
    return x.at != y.at ? x.at < y.at : std::less<const connection*>()(x.r, y.r);
  });
  found.erase(std::unique(found.begin(), found.end(), [](const Found& x, const Found& y) { return x.r == y.r; }),
              found.end());
  for (size_t i = 0; i < found.size();) {
    size_t end = i + 1;
    while (end < found.size() && found[end].at == found[i].at) ++end;
    if (end - i > 1) {
      // Several records of one component: ranked by one walk of its list.
      std::unordered_map<const connection*, long> rank;
      long k = 0;
      for (const connection* r = found[i].r->owner->GetConnections(); r != nullptr; r = r->next) rank.emplace(r, k++);
      for (size_t x = i; x < end; ++x) found[x].order = rank.count(found[x].r) != 0 ? rank[found[x].r] : k;
      std::sort(found.begin() + static_cast<long>(i), found.begin() + static_cast<long>(end),
                [](const Found& x, const Found& y) { return x.order < y.order; });
    }
    i = end;
  }
  for (const Found& f : found) list = q_add_cell(f.r, list);
  return list;
}

int q_build_route_list(component*, void**, cell**) { return 1; }
int q_build_connections(cell*) { return 1; }

connection* q_rem_cnt_from_list(connection* head, connection* record) {
  if (record == nullptr) return head;
  connection** link = &head;
  while (*link != nullptr && *link != record) link = &(*link)->next;
  if (*link == nullptr) return head;  // not in the list: nothing changes
  *link = record->next;
  record->next = nullptr;
  q_free_cnts(record);
  return head;
}

// ---- Members ----

void component::ClearComponentRelations() {
  std::vector<connection*> records;
  for (connection* r = connections_; r != nullptr; r = r->next) records.push_back(r);
  for (connection* r : records) {
    while (r->multi != nullptr) {
      multi_net_connection* first = r->multi;
      if (joint* j = first->j) {
        j->Disconnect();
        // A joint that led elsewhere left the entry in place: drop it here.
        if (r->multi == first) cbl_remove_multinet_connection(r, first);
      } else {
        cbl_remove_multinet_connection(r, first);
      }
    }
  }
}

void component::GetConnectedNets(std::list<net*>& out) const {
  std::set<net*> nets;
  for (const connection* r = connections_; r != nullptr; r = r->next) {
    for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      if (m->n != nullptr) nets.insert(m->n);
    }
  }
  out.insert(out.end(), nets.begin(), nets.end());
}

void component::GetConnectedNetsToPinName(const char* pinName, std::list<net*>& out) const {
  const std::string wanted = pinName != nullptr ? pinName : "";
  std::set<net*> nets;
  for (const connection* r = connections_; r != nullptr; r = r->next) {
    if (PinName(r->p) != wanted) continue;
    for (const multi_net_connection* m = r->multi; m != nullptr; m = m->next) {
      if (m->n != nullptr) nets.insert(m->n);
    }
  }
  out.insert(out.end(), nets.begin(), nets.end());
}
