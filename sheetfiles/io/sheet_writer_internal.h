// Inside the sheet writer: the continuation writer on a counted text.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class block;

namespace Qrl::SheetFiles {

// qjWriteCont on a text of n characters.
int WriteContinued(FILE* stream, const char* text, size_t n);

}  // namespace Qrl::SheetFiles
