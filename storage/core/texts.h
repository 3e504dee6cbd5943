// Null-safe text helpers of the storage manager, behind every exact and every
// case-insensitive look-up of its records.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// Length; 0 for null.
int ozmStrLen(const char* text);
// Byte-wise (unsigned) / ASCII case-blind order. Two nulls are equal; a null
// text orders after every text.
int ozmStrCmp(const char* a, const char* b);
int ozmStrCaseCmp(const char* a, const char* b);
// The buffer holding the text (empty for null); null for a null buffer. The
// caller's buffer must hold the text.
char* ozmStrCopy(char* buffer, const char* text);
// At most n characters of the text, without an added terminator (strncpy);
// empty for a null text; null for a null buffer.
char* ozmStrNCopy(char* buffer, const char* text, int n);

LINTARA_C_END

#ifdef __cplusplus
// Equality as the look-ups use it.
inline bool ozmiSameText(const char* a, const char* b) { return ozmStrCmp(a, b) == 0; }
inline bool ozmiSameTextNoCase(const char* a, const char* b) { return ozmStrCaseCmp(a, b) == 0; }
#endif
