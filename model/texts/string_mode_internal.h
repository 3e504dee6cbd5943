// String access and occurrence contexts: what the library keeps to itself.
#pragma once

#include "model/texts/string_mode.h"

// The occurrence combined text while HATS is 1, the occurrence project flag
// is 1 and an occurrence path is set ("" when the occurrence value is not
// defined); else null. One static string, valid until the next call.
const char* qjHatOccurrenceText(const text* t);

LINTARA_C_BEGIN

// With HATS on, the occurrence value (NAME=VALUE parsed).
void qjSetOccurrenceValue(text* t, const char* s);
// A q_alloc_string copy, upper-cased under the rule of qjSetString.
char* qjUpperOldDbCopy(const block* b, const char* s);
// Stores the cached current context.
void qjHatSetCurrentPath(HatCtxt* context);
// The top name of the current context ("" without one).
const char* qjHatCurrentContextTopName(void);
// 1 when there is no current block or a current context exists.
int qjHatCurrentContextValid(void);
// Each loaded schematic whose occurrence-reference flag is set gets it cleared
// and one reference less (never freed here).
void qjHatReleaseSheetReferences(void);
// The current block's occurrence status word (0 without a current block).
int32_t qjBlockGetOatStatus(void);
void qjBlockSetOatStatus(int32_t status);

LINTARA_C_END
