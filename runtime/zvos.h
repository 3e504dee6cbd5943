// Wall-clock timer and probes of the operating system (version family and
// processor count).
#pragma once

#include <cstdint>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Mode 0: local time in seconds since 1970 (UTC plus the local offset, whose
// weekday and hour may be overridden by ZV_TIMER_GMDAY, ZV_TIMER_GMHOUR,
// ZV_TIMER_LOCALDAY and ZV_TIMER_LOCALHOUR). Mode 1: hundredths of a second
// since the start of the month, local time. Returns 0, or 2 for another mode
// (out untouched).
LINTARA_API int zvTimer(int mode, int32_t* out);

// 1 on the NT family (this platform answers as one), else 0.
LINTARA_API int zvOsIsNt(void);
// 1 when the system reports the platform identifier 1 (old consumer family).
LINTARA_API int zvOsIsWin9x(void);
// 1 when the system lacks the extended version query.
LINTARA_API int zvOsNoVersionEx(void);
// Number of processors.
LINTARA_API int zvOsCpuCount(void);

LINTARA_C_END
