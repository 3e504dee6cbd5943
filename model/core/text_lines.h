// Small text helpers of the legacy code: reading one line from a stream and
// trimming blanks from both ends of a name.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Reads one line of at most size - 1 characters (the rest of a longer line
// stays for the next call) and strips its line feed and carriage return; the
// buffer, or null at the end of the stream (or for size < 1).
LINTARA_API char* q_getline(char* buffer, int size, FILE* stream);

LINTARA_C_END

// Removes leading and trailing blanks, tabs and carriage returns in place and
// answers true; an empty text, an all-blank text and a text with nothing to
// trim stay unchanged and answer false.
LINTARA_API bool TrimBlanks(std::string& s);
