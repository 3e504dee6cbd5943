// Pins the checker marks and checks: pass-through pins (two pins of one
// name on a symbol) and their joints, ripper pins, and the pin check of a
// sheet against its own symbol.
#pragma once

#include "model/core/cell.h"
#include "runtime/export.h"

class block;
class component;

LINTARA_C_BEGIN

// Marks (pin flag 2) every pin of the symbol that shares its label name with
// another pin of it, after clearing the mark on all; the first and last
// arguments are not used.
LINTARA_API void q_set_passthru_pins(block* unused, block* symbol, int unused2);
// Copies the pass-through mark of each pin of the component to the joints
// that reach it (joint flag 0x1000); the other arguments are not used.
LINTARA_API void q_set_passthru_joints(component* c, int* unused, block* unused2);
// The pin check of a sheet against the pin-order list of its own symbol:
// names reached by net labels and by power and port symbols leave the list;
// in checking mode (write 0) what stays unreached is reported, in writing
// mode (write 1) each label match is written to the wirelist. The list is
// consumed: its texts and cells are freed and *list becomes null.
LINTARA_API void qjcCheckPins(block* b, cell** list, int write);

LINTARA_C_END
