// Allocation and release of objects and records of the flat interface. An
// allocator returns a constructed, empty object of no block (null when memory
// runs out); the release functions detach what neighbours still point at.
#pragma once

#include <cstdint>
#include <list>

#include "model/core/cell.h"
#include "runtime/export.h"

class object;
class simple_object;
class circle;
class arc;
class text;
class pin;
class net;
class bus;
class component;
class block;
class segment;
class ObjectList;
struct joint;
struct connection;
struct multi_net_connection;

// A cell of a two-value list (tag "qjDCELL").
struct dclist {
  dclist* next;
  void* value1;
  void* value2;
};

// A name record of the directory listing (tag "qjQDBOX_NAME").
struct qdbox_name_struct {
  qdbox_name_struct* next;
  char* text1;
  char* text2;
  int32_t word;
};

LINTARA_C_BEGIN

// ---- Objects ----
LINTARA_API simple_object* q_alloc_line(void);
LINTARA_API simple_object* q_alloc_box(void);
LINTARA_API circle* q_alloc_circle(void);
LINTARA_API arc* q_alloc_arc(void);
// A plain simple_object carrying any type code.
LINTARA_API simple_object* q_alloc_generic(int type);
LINTARA_API text* q_alloc_text(void);
LINTARA_API text* q_alloc_attribute(int32_t textId);
LINTARA_API text* q_alloc_attribute_def(void);
LINTARA_API text* q_alloc_label(void);
LINTARA_API pin* q_alloc_pin(void);
LINTARA_API net* q_alloc_net(void);
LINTARA_API net* q_alloc_wire(void);
LINTARA_API bus* q_alloc_bus(void);
LINTARA_API component* q_alloc_comp(void);
LINTARA_API block* q_alloc_block(int kind);

// ---- Records ----
LINTARA_API joint* q_alloc_joint(void);
LINTARA_API segment* q_alloc_segment(void);
LINTARA_API connection* q_alloc_cnt(void);
LINTARA_API multi_net_connection* alloc_multinet_connection(void);
LINTARA_API void free_multinet_connection(multi_net_connection* m);
LINTARA_API dclist* q_alloc_dcell(void);
LINTARA_API qdbox_name_struct* q_alloc_qdbox_namelist(void);

// ---- Release of objects (null ignored) ----
LINTARA_API void q_free_circle(circle* c);
LINTARA_API void q_free_arc(arc* a);
LINTARA_API void q_free_generic(object* o);
// The text leaves its owner's chain first.
LINTARA_API void q_free_text(text* t);
LINTARA_API void q_free_label(text* t);
LINTARA_API void q_free_attribute(text* t);
// Every attached text gets a null owner and sub-object first.
LINTARA_API void q_free_pin(pin* p);
LINTARA_API void q_free_comp(component* c);
// A bus first lets go of its rippers; then as q_free_pin.
LINTARA_API void q_free_net_data(net* n);
// With a block, the net's component connections there are removed first.
LINTARA_API void q_free_net(net* n, block* b);

// ---- Release of record lists (a null head is an empty list) ----
// Connection records: the joints of their entries become end joints and a
// back-linked record forgets them before they are freed.
LINTARA_API int qJointFree(joint* first);
LINTARA_API int q_free_joints(joint* first);
LINTARA_API int qCntFree(connection* first);
LINTARA_API int q_free_cnts(connection* first);
LINTARA_API int qSegmentFree(segment* first);
LINTARA_API int q_free_segments(segment* first);
LINTARA_API void qjDcellFree(dclist* first);
LINTARA_API void q_free_dcell_list(dclist* first);
LINTARA_API void q_free_dbox_name(qdbox_name_struct* record);
LINTARA_API void q_free_dbox_namelist(qdbox_name_struct* first);

// ---- Whole contents ----
// Releases a block's content and resets its counters (nothing for null).
LINTARA_API void q_free_data(block* b);

LINTARA_C_END

// Releases every object of the list (each once): graphics destroyed, nets
// through q_free_net_data, components through q_free_comp, pins and texts
// detached and destroyed, rippers last. A block's list is emptied on the way;
// the nodes of a plain list are left to the caller.
LINTARA_API void q_free_olist(ObjectList& list);
LINTARA_API void q_free_olist(std::list<object*>& list);
