// Multi-net entries of component pin connections. Entries come from
// a size class (tag "qjMultiNetConnection"); a connection owns its entries.
#include "model/nets/connection_internal.h"

#include <vector>

#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"

void cbl_set_entry_net(connection* c, multi_net_connection* m, net* n) {
  if (m == nullptr) return;
  if (net* old = m->n) {
    // An entry without a predecessor is the head of its net's index, so the net's own pointer has
    // to move on. The neighbours are joined here without walking the index.
    if (m->netPrev != nullptr) {
      m->netPrev->netNext = m->netNext;
    } else if (old->GetFirstEntry() == m) {
      old->SetFirstEntry(m->netNext);
    }
    if (m->netNext != nullptr) m->netNext->netPrev = m->netPrev;
  }
  // Cleared even when n is null, so an entry without a net keeps no stale neighbours.
  m->netPrev = m->netNext = nullptr;
  m->n = n;
  m->record = c;
  if (n == nullptr) return;
  m->netNext = n->GetFirstEntry();
  if (m->netNext != nullptr) m->netNext->netPrev = m;
  n->SetFirstEntry(m);
}

void cbl_add_multinet_connection(connection* c, net* n, joint* j, int) {
  if (c == nullptr) return;
  for (multi_net_connection* m = c->multi; m != nullptr; m = m->next) {
    // An entry that already names the net stays as it is, with its old joint; j is not stored.
    if (m->n == n) return;
  }
  multi_net_connection* m = alloc_multinet_connection();
  m->j = j;
  m->next = c->multi;
  c->multi = m;
  cbl_set_entry_net(c, m, n);
}

void cbl_remove_multinet_connection(connection* c, multi_net_connection* entry) {
  if (c == nullptr || entry == nullptr) return;
  // Walking the address of each link lets the head be removed like any other entry. An entry from
  // another list is never reached and so is not freed.
  for (multi_net_connection** link = &c->multi; *link != nullptr; link = &(*link)->next) {
    if (*link == entry) {
      *link = entry->next;
      free_multinet_connection(entry);
      return;
    }
  }
}

void cbl_remove_connections(connection* c) {
  if (c == nullptr) return;
  while (c->multi != nullptr) {
    multi_net_connection* next = c->multi->next;
    free_multinet_connection(c->multi);
    c->multi = next;
  }
}

void cbl_remove_joint_connection(connection* c, joint* j) {
  if (c == nullptr) return;
  for (multi_net_connection** link = &c->multi; *link != nullptr; link = &(*link)->next) {
    if ((*link)->j == j) {
      multi_net_connection* entry = *link;
      *link = entry->next;
      free_multinet_connection(entry);
      return;
    }
  }
}

// The block must not be null, as it is dereferenced once the record has a component as owner.
bool RecordInBlock(const connection* c, const block* b) {
  return c != nullptr && c->owner != nullptr && c->owner->GetType() == OBJ_COMPONENT && b->IsContained(c->owner);
}

int q_rem_net_connections(net* n, block* b) {
  if (b == nullptr || n == nullptr) return 1;
  std::vector<connection*> cleared;
  for (multi_net_connection* entry = n->GetFirstEntry(); entry != nullptr;) {
    multi_net_connection* next = entry->netNext;  // the entry may be freed below
    connection* c = entry->record;
    if (RecordInBlock(c, b)) {
      // The joint is reached through the entry, so it has to be reset before the entry is freed.
      if (entry->j != nullptr) {
        entry->j->SetType(0);
        entry->j->SetRipper(false);
      }
      cbl_remove_multinet_connection(c, entry);
      cleared.push_back(c);
    }
    entry = next;
  }
  // Peer links are cleared after the walk. A record listed twice is skipped the second time, and a
  // peer that points back to some other record keeps its link.
  for (connection* c : cleared) {
    if (c->link == nullptr) continue;
    if (c->link->link == c) c->link->link = nullptr;
    c->link = nullptr;
  }
  return 1;
}

multi_net_connection* cbl_find_net(const connection* c) {
  if (c == nullptr) return nullptr;
  for (multi_net_connection* m = c->multi; m != nullptr; m = m->next) {
    if (m->n != nullptr && m->n->GetType() != OBJ_WIRE) return m;
  }
  return nullptr;
}

int cbl_can_connect(const connection* c, const net* n) {
  // With only wires at the pin a net may still join, but once a net or bus is there the next one
  // gets 0. A null net is judged like a net that is not a wire.
  if (c == nullptr || (n != nullptr && n->GetType() == OBJ_WIRE)) return 1;
  return cbl_find_net(c) != nullptr ? 0 : 1;
}
