// Dates of component instances (per occurrence when occurrence attributes
// are on) and the version of the package file a symbol may be bound to.
#pragma once

#include "runtime/export.h"

class block;
class component;

LINTARA_C_BEGIN

// The instance's date text (null when none).
LINTARA_API const char* qjGetCompDate(const component* c);
// Stores the date (with "*" and the package-file version when the symbol has
// one): in the component, or in its "DATE" item of the current occurrence
// context while occurrence attributes are on.
LINTARA_API void qjSetCompDate(component* c, const char* date);
// The out-of-date mark: 0 while CHECK_COMP_DATES is off; the component's
// mark, or its current occurrence "DATE" item's with occurrence attributes.
LINTARA_API int qjGetCompOod(const component* c);
LINTARA_API void qjSetCompOod(component* c, int ood);
// date "*" version in the static concatenation buffer when the symbol has a
// package file with a version; else null.
LINTARA_API const char* qjGetDateIfPktUsed(block* symbol, const char* date);
// Both board-file attributes and a pin number with "_".
LINTARA_API int q_symbol_uses_package_file(block* symbol);
// A new string (qStringFree) with the version of the symbol's package file;
// null when there is none (message 1019 when the file cannot be opened).
LINTARA_API char* q_get_package_file_version(block* symbol);

LINTARA_C_END
