// Library subdirectories, file listings, description files and the word
// scanners of the library layer.
#pragma once

#include "storage/libdirs.h"

typedef struct kzHashTable kzHashTable;

LINTARA_C_BEGIN

// Makes one subdirectory (blank-separated levels) of a library directory:
// 1 made (logged) or already there, 0 when it cannot be made (logged).
int qjMakeLibSubdir(lib_dir* dir, const char* subdir);
// Makes SCH, SYM, WIR, SCH\SAV, SCH\BAC, SYM\SAV, SYM\BAC in that order: the
// result of the last.
int qjMakeLibSubdirs(lib_dir* dir);
// Reads the text after its first word as a library-directory specification,
// creating a missing directory; a writable one gets its subdirectories. 1 or 0
// (failures logged).
int qjOpenLibFromSpec(const char* text);

// "*" any run (also empty), "?" any one character, letters in any case; the
// whole name must match. 1 or 0.
int qjWildMatch(const char* pattern, const char* name);
// The next word (blank, tab, backspace, CR, LF, VT delimit) into buffer (size
// bytes, cut to fit): the rest of the text after it, or null when none.
const char* qjNextWord(const char* text, char* buffer, int size);
// The first delimiter after the first word, or null when the word runs to the
// end of the text.
const char* qjSkipWord(const char* text);
// The next word as a decimal number into *value: the rest of the text; 0 (a
// null text) when the word is no number; null when there is no word.
const char* qjNextNumber(const char* text, int* value);

// Reads a description file: "name description" lines, the name lower-cased;
// name -> description and description -> name, case ignored; an entry whose
// name or (non-empty) description is a key already is skipped. Null when the
// file cannot be read. The caller owns the table (qjFreeDescriptions).
kzHashTable* qjReadDescriptions(const char* path);
void qjFreeDescriptions(kzHashTable* table);
// Releases a null-ended array of texts and the array.
void qjFreeTextArray(char** texts);

LINTARA_C_END
