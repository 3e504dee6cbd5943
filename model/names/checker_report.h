// Checker messages and name resolution that the naming code relies on: the
// numbered checker report on standard output and the project name map.
#pragma once

#include "runtime/export.h"

class block;

LINTARA_C_BEGIN

// Builds message `number` with the arguments after the two location texts
// (either may be null), with the block's name and sheet number in front when
// a block is given; counts it as an error or a warning by its severity letter
// and prints it followed by a line break on standard output.
LINTARA_API void qReportCheckerMsg(int number, const block* b, const char* where, const char* what, ...);
// Errors and warnings counted by qReportCheckerMsg; reset sets both to 0.
LINTARA_API int qCheckerErrorCount(void);
LINTARA_API int qCheckerWarningCount(void);
LINTARA_API void qCheckerResetCounts(void);

// A name's replacement: for a name beginning with "&", the current value of
// the unowned attribute of the rest of the name in the block when that block
// is a symbol; else the name itself; null for null. (The project name map of
// the host is not consulted: the host interface offers none yet.)
LINTARA_API const char* resolve_it(const block* b, const char* name);

LINTARA_C_END
