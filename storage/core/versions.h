// Version texts of the storage layer and the time texts of its stamps.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

LINTARA_C_BEGIN

// "5.0", "5.1", "5.1.1", "5.1dm", "5.2.0", then an empty text that ends the
// list: oldest first.
extern const char* const ozmVersionList[];
// "5.2.0", the current version text.
const char* ozmCurrentVersion(void);
// Position of a version text in the list (exact), -1 when it is not there.
int ozmVersionIndex(const char* text);

// "Jan" to "Dec" for the months 1 to 12; null outside.
const char* ozmMonthName(int month);
// "%s %d %d %d:%02d:%02d": month name, day, year, hour, minute, second of a
// time in local seconds since 1970 (the clock already local: no offset is
// applied), in a static buffer.
const char* ozmTimeText(int64_t seconds);

LINTARA_C_END
