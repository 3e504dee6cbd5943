// The flat ripper functions of the checker, the sheet reader and the name
// code: ripper symbols by their "SYMTYPE" attribute, bits through rippers,
// checker alias pairs and picking bus members by position.
#pragma once

#include "runtime/export.h"

class block;
class component;
class net;
class pin;
class text;
struct joint;

// What the checker lends these functions: the project's name resolution and
// its numbered messages, installed by the checker's reporting code when the
// library is loaded. A null entry: names stay as they are, and the message is
// not reported.
struct RipperCheckerHooks {
  // resolve_it: the name's replacement for the block (the name itself else).
  const char* (*resolve)(block* b, const char* name) = nullptr;
  // Checker message 5263 with the two names (second name first).
  void (*reportAlias)(const char* second, const char* first) = nullptr;
  // Checker message 5209: a bus label "?".
  void (*reportUnknownLabel)() = nullptr;
  // Checker message 5229: a bus label that is no bus name, at (x, y) in the
  // current display unit.
  void (*reportBadBusLabel)(const char* label, double x, double y) = nullptr;
};

LINTARA_API void SetRipperCheckerHooks(const RipperCheckerHooks& hooks);
LINTARA_API const RipperCheckerHooks& GetRipperCheckerHooks();

// One alias pair reported by the checker (tag "qjAI"); newest first.
struct alias_info {
  alias_info* next;
  char* first;
  char* second;
};

LINTARA_C_BEGIN

// 1 when the block's "SYMTYPE" attribute has the value RIPPER (any case).
LINTARA_API unsigned qIsBlockRipperAttrFound(block* b);
// qIsBlockRipperAttrFound while rippers are enabled, else 0.
LINTARA_API int q_ripper_symbol(block* b);
// 1 when a component of the block has a ripper symbol (enabled or not);
// 0 for a null block.
LINTARA_API unsigned qjRippersExist(block* b);
// Schematic: rippers enabled and some component is a ripper; any other kind:
// rippers enabled and the block itself is a ripper symbol. Null: current block.
LINTARA_API int q_any_rippers(block* b);
// Message 1244 for a ripper component while rippers are disabled.
LINTARA_API void qjWarnRipperIfNotEnabled(component* c);
// The "BIT" attribute (instance first, then symbol) of the first pin of a
// ripper component that the joint connects; null otherwise.
LINTARA_API text* q_thru_bit(joint* j, component* c);
// 1 when the ripper symbol names through "WHICHRIPPED" a label of the pin
// that has an owner; 0 otherwise.
LINTARA_API int q_thru_ripper(pin* p, component* c);

// Alias pairs: recorded as copies, newest first; freed all at once.
LINTARA_API void q_alloc_alias(const char* first, const char* second);
LINTARA_API void q_free_aliases(void);
// With the mode setting "XTRAERRS" on, message 5263 for each pair, newest first.
LINTARA_API void q_print_aliases(void);
LINTARA_API const alias_info* q_get_aliases(void);

// The members of the bus name at the 0-based positions listed in the
// positions name, joined and compacted; the positions themselves when they
// are all members already; "" when a position is not a number or beyond
// the bus, or the bus is narrower. Valid until the next call.
LINTARA_API const char* q_find_name_bits(const char* positions, const char* busName);

// The widest bus label (by member count after name resolution) on a bus
// segment of the net or of a bus its rippers sit on; the first on ties;
// null when none. Labels "?" and labels that are no bus names are reported.
LINTARA_API text* q_get_largest_bus_label(net* n);

LINTARA_C_END
