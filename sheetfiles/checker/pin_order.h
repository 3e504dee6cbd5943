// Pin order of a symbol: from its pin-order attribute, its pin-order file
// or its pin labels, in list form (cells holding names) and text form
// (names joined by single blanks).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/core/cell.h"
#include "runtime/export.h"

class block;

LINTARA_C_BEGIN

// The symbol's pin order and where it came from (*source: 0 attribute,
// 1 file, 2 pin labels); null when there is none. Keeps the text form on
// the symbol for the run when the order came from the file or the labels.
LINTARA_API cell* q_get_pin_order(block* symbol, int* source);
// The names of the symbol's pin-order file, upper-cased, or null;
// *found := 1 when the file was opened, else 0.
LINTARA_API cell* qjReadPOFile(block* symbol, int* found);
// The names of a text split at blanks (new texts in new cells): null for
// null; a text ending in a blank gives a last, empty name, an empty text
// one empty name.
LINTARA_API cell* make_pin_str(const char* text);
// The names of the list joined by single blanks (qStringFree); null for an
// empty list.
LINTARA_API char* qjMakePOFromList(const cell* list);

LINTARA_C_END

namespace Qrl::Checker {

// The pin names of a pin-order file's text, upper-cased, in order: lines
// continued by a following line that begins with "+" (from its third
// character), the file ending at a line that begins with byte 26, names
// separated by blanks, tabs and line ends.
LINTARA_API std::vector<std::string> PinOrderNames(std::string_view contents);

}  // namespace Qrl::Checker
