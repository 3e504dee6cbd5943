// Attribute reset rules: the name/value list of the legacy settings, each a
// name and an optional rule word ("symbol_value": reset to the symbol's value).
#pragma once

#include "model/core/object_alloc.h"
#include "runtime/export.h"

LINTARA_C_BEGIN

// Upper-cases the line in place and takes its first word; 0 when the list
// holds that word already (ignoring case), else appends a rule of the word
// and, when the trimmed rest is not empty and does not begin with "|", the
// rest as its word; 1.
LINTARA_API int qjAddNameValue(char* line);

LINTARA_C_END
