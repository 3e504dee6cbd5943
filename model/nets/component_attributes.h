// Flat functions over components: array sizes from "$ARRAY", cabling codes,
// board-file attributes, symbol names, port nets, pin-number attributes and
// the error reports of the component code.
#pragma once

#include "runtime/export.h"

class block;
class component;
class pin;
class text;

namespace Pellan {
class IComp;
}

LINTARA_C_BEGIN

// Splits the attribute's value at the first ":" (the second part defaults to
// "1"); 1 and both numbers stored when both parts are numbers, else 0.
LINTARA_API int q_extract_sizes(const text* t, int* a, int* b);
// Rows and columns of the instance attribute "$ARRAY" (0 and 0 first); 1 only
// when both are non-zero.
LINTARA_API int q_get_comp_array_size(const component* c, int* rows, int* columns);
// Array count := rows times columns of the first attached "$ARRAY", else 0;
// returns it.
LINTARA_API int q_set_comp_array_count(component* c);
// Cabling object type and cable type from the symbol's CBL_OBJECT_TYPE and
// CBL_CABLE_TYPE (255 when absent or unknown); 1.
LINTARA_API int q_update_cabling_type(component* c);
// The value part of the block attribute "QVBX_FILE" / "QVBX_BIND" (the static
// buffer of q_attr_value); null when absent.
LINTARA_API const char* q_get_qvbx_file(block* b);
LINTARA_API const char* q_get_qvbx_bind(block* b);
// Library and name of the symbol (each at most 255 characters and the
// terminator) and the number of its sheet name, through non-null outputs; 0.
LINTARA_API int q_get_comp_symbol_names(const component* c, char* library, char* name, int* sheet);
// qjBlockFullName of the symbol block; null without one.
LINTARA_API char* q_comp_symbol_full_name(const component* c, int mode);
// A new pin-number attribute of the component placed at the pin; null for a
// null pin. The value string is handed over (qStringFree).
LINTARA_API text* qjCreateNewPinNumber(component* c, pin* p, char* value);
// For a port-like symbol (block type 4): the net at its first pin takes the
// component's global signal name as label when it has none; the net's label.
LINTARA_API text* update_port_nets(component* c);
// The message (at most 510 characters) handed to the user error callback as
// a Fatal error 44 of "lintara"; nothing without a callback.
LINTARA_API void report_error(const char* message);
// The same with the severity and number; the callback's answer (0 without).
LINTARA_API int report_error_with_kind(const char* message, int severity, int number);

LINTARA_C_END

// Whether a database component's symbol is local to the design.
LINTARA_API bool q_comp_symbol_is_local(const Pellan::IComp& comp);
