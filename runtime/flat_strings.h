// Strings handed across the flat interface, and the text comparisons the
// library exports for its host.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// q_alloc_string(n): n bytes tagged "kzString" (the caller counts the
// terminator); released with qStringFree. qStringFree ignores null.
LINTARA_API char* q_alloc_string(int n);
LINTARA_API void qStringFree(void* s);

LINTARA_API char* qjLINTARA_kzStrUpc(char* s);                           // ASCII upper-case in place
LINTARA_API int qjLINTARA_kzStrEqu(const char* a, const char* b);        // exact, 1/0
LINTARA_API int qjLINTARA_kzStrEqu_value(const char* a, const char* b);  // folds to lower
LINTARA_API int qjLINTARA_strcmp(const char* a, const char* b);          // -1, 0 or 1
// Case-insensitive order folding ASCII letters to lower case, bytes unsigned.
LINTARA_API int qjLINTARA_strcmp_value(const char* a, const char* b);

// Prints the text and a line break on standard output; returns 1.
LINTARA_API int LintaraMessageBox(const char* text);
LINTARA_API int qjLintaraCaseModeOn(void);

LINTARA_C_END
