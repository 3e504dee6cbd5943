// The link of one component pin to the nets that reach it: a connection per
// symbol pin, each with multi-net entries (a net and its joint at the pin).
#pragma once

#include "platform/db/pellan_index.h"
#include "runtime/export.h"

class block;
class component;
class net;
class pin;
struct cell;
struct connection;
struct joint;

// One net reaching a pin (tag "qjMultiNetConnection", size class). Every net
// keeps an index of the entries that name it, so n is written only through
// cbl_set_entry_net; an entry leaves the index when it is freed.
struct multi_net_connection {
  multi_net_connection* next;
  net* n;
  joint* j;
  connection* record;             // the record the entry was last set in
  multi_net_connection* netPrev;  // the neighbours in n's index
  multi_net_connection* netNext;
};

// One pin of a placed component (tag "qjCNT", size class).
struct connection {
  connection* next;
  pin* p;
  connection* link;  // a back-linked record, cleared both ways on removal
  multi_net_connection* multi;
  Pellan::Index index;
  component* owner;  // the component whose list holds the record (set by its list setters)

  const Pellan::Index& GetIndex() const noexcept { return index; }
  void SetIndex(const Pellan::Index& i) noexcept { index = i; }
};

LINTARA_C_BEGIN

// The one writer of an entry's net: the entry, standing in record c, leaves
// its old net's index and joins the new net's (none for null).
LINTARA_API void cbl_set_entry_net(connection* c, multi_net_connection* entry, net* n);
// Pushes an entry (net, joint) unless an entry already names the net.
LINTARA_API void cbl_add_multinet_connection(connection* c, net* n, joint* j, int ignored);
// Unlinks and releases that entry; nothing when it is not in the list.
LINTARA_API void cbl_remove_multinet_connection(connection* c, multi_net_connection* entry);
// Releases every entry; the list becomes empty.
LINTARA_API void cbl_remove_connections(connection* c);
// Unlinks and releases the first entry whose joint is the given one.
LINTARA_API void cbl_remove_joint_connection(connection* c, joint* j);
// Every entry of the block's components that names the net: its joint's type
// bits and ripper flag cleared, the entry removed and freed, and the peer
// links of its connection cleared; 1. Found through the net's own entries.
LINTARA_API int q_rem_net_connections(net* n, block* b);

// The first entry whose net is set and not a wire; null for null or none.
LINTARA_API multi_net_connection* cbl_find_net(const connection* c);
// Whether the net may reach the pin: any number of wires, at most one other
// net (a bus included). 1 for a wire or a null connection; 0 when an entry
// already names a net that is not a wire (the same net too).
LINTARA_API int cbl_can_connect(const connection* c, const net* n);

// ---- Pin connections of components ----
// Makes the component's connection records match its symbol's pins: a new
// record (with no entries) for every pin without one, a record whose pin is
// gone or that repeats a pin dropped (its joints become end joints); 1 when a
// record was added or dropped, else 0.
LINTARA_API int q_add_comp_cnts(component* c);
// Adds (net, joint) to the component's record of the pin, 0; or creates the
// record at the head of the list, 1. The joint's ripper flag follows the
// component (0 and nothing done for a null component).
LINTARA_API int q_add_connection(component* c, net* n, joint* j, pin* p);
// Frees the entry and clears the record's peer links both ways; 1.
LINTARA_API int q_rem_connection(connection* c, component* unused, multi_net_connection* entry);
// Every entry's joint loses its type bits and ripper flag, every entry its
// joint and net (the entries stay); 1.
LINTARA_API int q_rem_comp_connection(component* c);
// From the given record on, the first record of the pin, or null.
LINTARA_API connection* q_find_pin_connection(const pin* p, connection* from);
// 1 when that record's first entry has a joint.
LINTARA_API int q_pin_connected(const pin* p, connection* from);
// Drops the pin's record from every component of the block (null: the
// current block) that has one (the first such record of each); its joints
// become single joints. 1 (block marked changed) when a record went, else 0.
LINTARA_API int q_rem_pin_connections(const pin* p, block* b);
// In the current block, frees the first entry that names the joint and clears
// its record's peer links: 0; 1 when no entry names it.
LINTARA_API int q_rem_jnt_connection(joint* j);
// A new cell list of the records of the block's components (null: the
// current block) that have an entry for the net; the last found first (in
// the order of the block list, then of each component's list). Found
// through the net's own entries.
LINTARA_API cell* q_net_cnt_list(const net* n, block* b);
// Kept for callers of the flat interface: 1, nothing done.
LINTARA_API int q_build_route_list(component* c, void** route, cell** list);
LINTARA_API int q_build_connections(cell* objects);
// Unlinks the record from the list and frees it; returns the new head. A
// record that is not in the list leaves the list unchanged (nothing freed).
// A component's list edited this way is handed back with SetConnections.
LINTARA_API connection* q_rem_cnt_from_list(connection* head, connection* record);

LINTARA_C_END
