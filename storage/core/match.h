// The storage manager's wildcard matcher: "*" any run of characters (also
// none), "?" any one character, letters compared by a case mode.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// Case modes are class flag words: 0x400 (NOCASE) both sides folded to upper
// case; else 0x1000 (UPCASE) the pattern letter upper-cased against the text
// as it is; else 0x800 (DNCASE) the pattern letter lower-cased; else exact.
// A null text matches a null, empty or "*" pattern; a null pattern matches a
// null or empty text. Time is linear in the product of the lengths.
int ozmMatch(const char* pattern, const char* text, int caseMode);
// Whether the first count characters of the text match: succeeds as soon as
// a pattern character matches at text position count - 1 or later (text a
// star passes over counts once the character after it matches); 0: no
// limit, as ozmMatch.
int ozmMatchN(const char* pattern, const char* text, int count, int caseMode);

LINTARA_C_END
