// The flat functions of the sheet reader's state: the fields of the current
// read, its messages and counts, the exported flags of reading and small line
// utilities (read_state_internal.h holds the line reader behind them).
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/export.h"

class block;

LINTARA_C_BEGIN

// Reading of the current block file was cancelled; the loader clears it.
LINTARA_API extern int q_rcancelled;
// Cancel requested by the user; stops reading and checking while set.
LINTARA_API extern int q_canc;

// ---- Lines and fields of the current read ----
// The next logical line of the stream (the current reader takes the stream).
LINTARA_API const char* qjReadLine(FILE* stream);
LINTARA_API const char* qjReadToken(void);
LINTARA_API int qjReadInt(void);
LINTARA_API int32_t qjReadLong(void);
LINTARA_API int q_rd_getint(void);
LINTARA_API double qjReadReal(void);
// As qjReadInt, reading the stream's next line first (without a message) when
// the current line has no field left.
LINTARA_API int qjReadIntNextLine(FILE* stream);
// The rest of the line as a new string (qStringFree).
LINTARA_API char* qjReadText(void);
// One trailing line feed, then one trailing carriage return, removed in place.
LINTARA_API char* qjRemoveCR(char* text);
// Trailing spaces (only) removed in place; null stays null.
LINTARA_API char* qjTrimTrail(char* text);
// "(Line number N)" of the current line while line numbers are printed, else "".
LINTARA_API const char* qjLineNumberText(void);

// ---- Messages and counts ----
// Counts severity 2 as a warning and 3 as an error; with DB_ERR_VERBOSE on
// prints the application message with the arguments on standard output.
// The characters printed, or 0.
LINTARA_API int qjReadMsg(int number, int severity, ...);
LINTARA_API void qjReadPrintLineNumber(void);
LINTARA_API void qjReadPrintHiddenMsgs(void);
// 1 (and both counts cleared) when either count is not 0, else 0.
LINTARA_API int qjReadRecoveryDone(void);
LINTARA_API int qjReadResetCounts(void);  // 0
LINTARA_API int qjReadWarningCount(void);
LINTARA_API int qjReadErrorCount(void);
LINTARA_API void qjReadAddWarning(void);
LINTARA_API void qjReadAddError(void);
// Builds the message as an error located at "<block>.<sheet> <a> <b>" (no
// location without a block or a text) and drops it.
LINTARA_API void qjReadBuildError(int number, block* b, const char* a, const char* c, ...);

// What the last read of the block had to cut, when it cut a text (its texts
// cut flag set, as without UNLIMITED_TEXT a text past 1,024 characters is):
// "<what holds it> holds a text of <length> characters (line <n>)" for its
// first such text; "" otherwise.
LINTARA_API const char* qjReadCutTextNote(const block* b);

// ---- Small helpers ----
// 1 when the text is not null and holds only white space (trimmed in place).
LINTARA_API int qjIsBlank(char* text);
// The box that any point widens.
LINTARA_API void qjEmptyBox(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);

LINTARA_C_END
