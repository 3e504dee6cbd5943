// Inside the sheet writer: the continuation writer on a counted text and the
// long-text test of the F record.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class block;

namespace Qrl::SheetFiles {

// qjWriteCont on a text of n characters.
int WriteContinued(FILE* stream, const char* text, size_t n);

// Whether a text of the block (a free text by its string, an attribute or
// label as shown) is longer than the setting LONG_LINE_ERRORS.
bool HoldsLongText(const block* b);

}  // namespace Qrl::SheetFiles
