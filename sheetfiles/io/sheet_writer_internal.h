// Inside the sheet writer: the continuation writer on a counted text, and
// what keeps a save and a check from writing one sheet's files over
// another's.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class block;

namespace Qrl::SheetFiles {

// qjWriteCont on a text of n characters.
int WriteContinued(FILE* stream, const char* text, size_t n);

// Why the block's files may not be written: its file's folder holds another
// file whose name differs from its own only in letter case (the library
// names both alike, so their backups and wirelists would be one file);
// empty when there is none.
std::string LetterCaseTwin(block* b);

}  // namespace Qrl::SheetFiles
