// Multi-net entries of component pin connections. Entries come from
// kzMemAlloc (tag "qjMultiNetConnection"); a connection owns its entries.
#include "model/nets/connection.h"

#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/nets/component.h"
#include "model/nets/joint.h"
#include "model/nets/net.h"

void cbl_add_multinet_connection(connection* c, net* n, joint* j, int) {
  if (c == nullptr) return;
  for (multi_net_connection* m = c->multi; m != nullptr; m = m->next) {
    if (m->n == n) return;
  }
  multi_net_connection* m = alloc_multinet_connection();
  m->n = n;
  m->j = j;
  m->next = c->multi;
  c->multi = m;
}

void cbl_remove_multinet_connection(connection* c, multi_net_connection* entry) {
  if (c == nullptr || entry == nullptr) return;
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

int q_rem_net_connections(net* n, block* b) {
  if (b == nullptr) return 1;
  for (object* o : b->GetObjects()) {
    if (o->GetType() != OBJ_COMPONENT) continue;
    auto* comp = dynamic_cast<component*>(o);
    if (comp == nullptr) continue;
    for (connection* c = comp->GetConnections(); c != nullptr; c = c->next) {
      bool removed = false;
      for (multi_net_connection** link = &c->multi; *link != nullptr;) {
        multi_net_connection* entry = *link;
        if (entry->n != n) {
          link = &entry->next;
          continue;
        }
        if (entry->j != nullptr) {
          entry->j->SetType(0);
          entry->j->ripper = 0;
        }
        *link = entry->next;
        free_multinet_connection(entry);
        removed = true;
      }
      if (removed && c->link != nullptr) {
        if (c->link->link == c) c->link->link = nullptr;
        c->link = nullptr;
      }
    }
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
  if (c == nullptr || (n != nullptr && n->GetType() == OBJ_WIRE)) return 1;
  return cbl_find_net(c) != nullptr ? 0 : 1;
}
