// The long-text tests of the checker, which the sheet writer and the
// wirelist writer share: texts of a block and occurrence values longer than
// the limit that older versions can read.
#pragma once

#include "runtime/export.h"

class block;
struct WhichHats;

LINTARA_C_BEGIN

// With report 0: 1 when a text of the block (a free text by its string, an
// attribute or label as shown) is long, else 0. With report set: every long
// text is reported (2264) and the answer is 0.
LINTARA_API int q_long_strings(block* b, int report);
// 1 when, with HATS on and a schematic sheet, a per-context value of an
// attribute of the block, or an item of the set (its attribute name followed
// by its value), is long; else 0.
LINTARA_API int q_long_oats(WhichHats* set, block* b);
LINTARA_C_END
