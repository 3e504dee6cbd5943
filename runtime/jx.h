// Reports of the application's messages: numbered texts of the application
// catalogue ("lintara") built and handed straight to the default reporter.
#pragma once

#include "runtime/export.h"
#include "runtime/kzerr.h"
#include "runtime/kzmsg.h"

LINTARA_C_BEGIN

// Opens the catalogue (no checks) and makes it the application catalogue; the
// previous one is released. Null (after the "Unable to open message file"
// text on the error stream) when it cannot be opened.
LINTARA_API kzMsgFile* jxOpenMsgFile(const char* name);

// Build message `number` of the application catalogue with the arguments and
// report it with the context value (0 unless given) and location (none unless
// given). Without an application catalogue they print "Unable to open message
// file <name>" on the error stream instead.
LINTARA_API void jxErrReport(int number, ...);
LINTARA_API void jxErrReportLoc(int number, const char* location, ...);
LINTARA_API void jxErrReportStream(int number, int context, ...);
LINTARA_API void jxErrReportStreamLoc(int number, int context, const char* location, ...);
// Report an error object with context 0 / the context value.
LINTARA_API void jxErrReportErr(errorObject* error);
LINTARA_API void jxErrReportWith(errorObject* error, int context);
// The application message formatted (kzMsgFormatVa), valid until the next
// call; the internal-error text when it cannot be produced.
LINTARA_API const char* jxMsgBuild(int number, ...);

LINTARA_C_END
