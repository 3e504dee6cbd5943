// Names of components, pins and nets: generated references, the text a label
// shows, the net-name walk over labels and pass-through pins, hierarchy cuts.
#pragma once

#include <string>

#include "model/core/cell.h"
#include "runtime/export.h"

class block;
class net;
class object;
class segment;
class text;
struct joint;

// ---- Names for C++ callers (no static result storage touched) ----

// What one net-name look-up found.
struct NetNameResult {
  std::string name;
  text* found = nullptr;      // the text that gave the name; null when generated
  bool unnamed = false;       // the name is a generated reference
  bool keepHierarchy = false; // a "\" in a label name while HIER_NAMES_ALLOWED
};

// The name of a net seen from a segment (null: no walk) with the walk's
// first and second joints.
LINTARA_API NetNameResult NetNameJoint(net* n, segment* s, joint* j1, joint* j2);
// The same with the joints ordered as the flat qjGetNetName orders them.
LINTARA_API NetNameResult NetName(net* n, segment* s);
// A component's or pin's label display text, else its reference in the
// block (null: the current block).
LINTARA_API std::string CompOrPinName(const object* o, const block* b);
// The display text of a name source (see q_text_display_string).
LINTARA_API std::string TextDisplayString(const text* t);

LINTARA_C_BEGIN

// ---- Switches ----
// While on (1, the default) a net without a name text takes the widest bus
// label of the nets joined to it.
LINTARA_API void q_set_bus_check_enabled(int on);

// ---- Components and pins ----
// Label display text, else the reference in the block (null: the current
// block). The result lives in a buffer kept until the next call; *flags := 1.
LINTARA_API const char* qjGetCompOrPinName(const object* o, int* flags, const block* b);
// The same in its own result string (current block).
LINTARA_API const char* qjGetCompOrPinNameNH(const object* o, int* flags);
// Copies qjGetCompOrPinName into dst (kzStrNCpy); 1.
LINTARA_API int q_get_name(const object* o, char* dst, int size);

// ---- Texts ----
// The part after the last "\" outside square brackets; the whole name when
// the last net-name look-up kept its hierarchy (that flag is consumed).
LINTARA_API const char* q_remove_hierarchy(const char* name);

// ---- Nets ----
// The list with the net and every net joined to it through same-named
// pass-through pins of components prepended, each once; returns the list.
LINTARA_API cell* q_get_all_nets(net* n, cell* list);
// Of the nets of the list, the label with the most bus members (resolved
// names; ties: the first); labels of width 0 never win; null when none.
LINTARA_API text* get_largest_label(cell* nets);
// A name text found through the pass-through pins at a pin joint, or null.
LINTARA_API text* q_pass_thru_pins(joint* q, net* n);
// The net's name from the segment walked from j1 then from j2; results are
// kept until the next call of the same function; *unnamed := 1 for a
// generated reference, else 0.
LINTARA_API const char* qjGetNetNameJoint(net* n, segment* s, joint* j1, joint* j2, int* unnamed);
LINTARA_API const char* qjGetNetName(net* n, segment* s, int* unnamed, int mode);
// Also the label the name came from (null when it came from no label).
LINTARA_API const char* qjGetNetNameAndLabel(net* n, segment* s, text** label, int* unnamed, int mode);
// Copies of the names above (kzStrNCpy); return the unnamed flag.
LINTARA_API int q_get_netname(net* n, segment* s, char* dst, int size);
LINTARA_API int q_get_netname2(net* n, segment* s, char* dst, int size, text** label);
LINTARA_API int q_get_netname_joint(net* n, segment* s, char* dst, int size, joint* j1, joint* j2);

LINTARA_C_END
