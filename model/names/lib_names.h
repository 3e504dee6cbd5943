// Library-qualified names ("LIB:NAME") and file names composed from a
// directory, a name and an extension.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// A new q_alloc_string: the name itself when it holds ":", else library, ":"
// and the name when the library is not empty, else the name alone.
LINTARA_API char* q_merge_lib_comp(const char* library, const char* name);
// Splits "LIB:NAME" in place: returns the library part (leading white space
// skipped) in a buffer replaced at every call, and moves the name part to the
// start of text. Without ":" it returns "" and leaves text unchanged.
LINTARA_API char* q_split_lib_comp(char* text);
// Composes [drive:]directory\name.extension into out (at least 255 bytes),
// each part trimmed of white space; the dot and extension only with both a
// name and an extension. 0, or 2 (out untouched) past 254 characters.
LINTARA_API int qjMakeFileName(char* out, const char* drive, const char* directory, const char* name,
                               const char* extension);

LINTARA_C_END
