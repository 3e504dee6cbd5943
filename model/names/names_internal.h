// Name helpers kept inside the library.
#pragma once

#include "model/names/names.h"

LINTARA_C_BEGIN

// A label not shown inverted: its string. Otherwise the own combined text,
// with "~" in front of every comma-separated element when shown inverted; an
// attribute named by message 9 gives its own value. Kept until the next call.
const char* q_text_display_string(const text* t);

LINTARA_C_END
