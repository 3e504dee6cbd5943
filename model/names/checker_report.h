// Checker messages and name resolution that the naming code relies on: the
// numbered checker report with its counts, and the project name map.
#pragma once

#include "runtime/export.h"

class block;

LINTARA_C_BEGIN

// Builds message `number` of the application catalogue with the arguments
// after the location: "NAME.SHEET KIND NAME" with a block and a kind,
// "NAME.SHEET" with a block alone, none without a block. The catalogue text
// decides the severity: Warning counts a warning, Error and Internal Error
// an error. While a comment sink is set (the checker's open wirelist),
// Error, Warning and Note also go there. The text is printed with a line
// break on standard output, except a Fatal one while q_quiet is set.
LINTARA_API void qReportCheckerMsg(int number, const block* b, const char* kind, const char* name, ...);
// Errors and warnings counted by qReportCheckerMsg; reset sets both to 0.
LINTARA_API int qCheckerErrorCount(void);
LINTARA_API int qCheckerWarningCount(void);
LINTARA_API void qCheckerResetCounts(void);

// The symbol of the sheet being checked; null outside a check run and
// during a run over a symbol.
LINTARA_API extern block* gl_blockptr;

// A name's replacement: the project's bundle definition of the name when
// the host's "IProjectData" holds one; else, for a name beginning with "&",
// the value of the unowned attribute of that whole name on gl_blockptr (or,
// when that is null, on the given block) when that block is a symbol; else
// the name itself; null for null. A bundle text stays valid until the next
// call.
LINTARA_API const char* resolve_it(const block* b, const char* name);

LINTARA_C_END

namespace Qrl::Checker {

// Where reported messages of severity Error, Warning and Note are also
// written: the severity (kzErrSev) and the message text. Null stops it.
using CommentSink = void (*)(int severity, const char* text);
LINTARA_API void SetCommentSink(CommentSink sink);

// While on, resolve_it reads the project's bundle definitions from one copy
// taken now instead of asking the host at every call (a check run asks once).
LINTARA_API void HoldBundleDefinitions(bool on);

}  // namespace Qrl::Checker
