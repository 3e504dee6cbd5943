// Error reporting of the older layer: error chains laid out as text, shown on
// the console (or without one), appended to the per-program error log.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "runtime/export.h"
#include "runtime/kzerr.h"

LINTARA_C_BEGIN

// ---- Text layout ----
// Styles (kzErrStyleVT), output contexts (kzErrCntxVT) and actions (kzErrActionVT).
enum { kzErrStyleTerse = 0, kzErrStyleVerbose = 1 };
enum { kzErrCntxStderr = 0, kzErrCntxStatusLine = 1, kzErrCntxAlertBox = 2, kzErrCntxLogFile = 3 };
enum { kzErrActionStatusLine = 0, kzErrActionAlertBox = 1, kzErrActionDisabled = 2 };

// The chain as text, newest first, each later error after "\n+". Verbose:
// "source: Severity[ number]: [location: ]text"; terse "source-L[-number]: ...";
// a "USER_FORMATTED" error gives its text alone. The text lies in the static
// buffer of kzStrConcatStatic (valid until its next call).
LINTARA_API const char* kzErrFormat(const errorObject* chain, int style);
// In the style of the context (0 console, 1 status line, 2 alert box, 3 log
// file, which is always verbose; others as 0); Dup gives a q_alloc_string copy.
LINTARA_API const char* kzErrFormatFor(const errorObject* chain, int context);
LINTARA_API char* kzErrFormatForDup(const errorObject* chain, int context);
LINTARA_API const char* kzErrConsoleText(const errorObject* chain);
// Style of contexts 0-2 (the log's is fixed; other contexts are ignored).
LINTARA_API void kzErrSetContextStyle(int context, int style);
LINTARA_API int kzErrGetContextStyle(int context);

// ---- Output ----
// 1 when the process has a console (its error stream is open).
LINTARA_API int kzHasConsole(void);
// Formatted (kzFormat) output. With a console it goes to the console stream
// (the error stream, or standard output after kzErrSetConsoleStdout(1) or the
// "stdout" preference). Without one the text (cut to 8,095 characters) goes to
// a new console when KZ_ERROR_CONSOLE is set, else to the window "I/O Window"
// when KZ_ERROR_IO is set (dropped when there is none), else to a message box.
LINTARA_API void kzErrOutput(const char* format, ...);
// A finished text: with a console on the error stream, with a line break
// added when it lacks one; without one as kzErrOutput (the box in front).
LINTARA_API void kzErrOutputText(const char* text);
LINTARA_API void kzErrSetConsoleStdout(int useStdout);
LINTARA_API int kzErrGetConsoleStdout(void);

// ---- Reporting ----
// A reporter takes the error's chain over (and the current chain with it),
// shows it and releases it.
typedef void (*kzErrReporterFn)(int context, errorObject* error);
// Hands the error to the installed reporter (kzErrReportDefault unless set).
LINTARA_API void kzErrReport(int context, errorObject* error);
// Installs a reporter (null: the default); returns the one it replaces.
LINTARA_API kzErrReporterFn kzErrSetReporter(kzErrReporterFn reporter);
// The default reporter: takes the current chain over (appended behind the
// error unless it holds it), logs it, ends the process for Fatal and Internal
// Error (kzErrFatalReport), shows nothing for Disabled, hands any other to the
// user callback or writes its console text; releases the chain.
LINTARA_API void kzErrReportDefault(int context, errorObject* error);
// As the default reporter for every severity, Fatal and Internal Error
// included, without ending the process.
LINTARA_API void kzErrReportQuiet(int context, errorObject* error);
// "\n*** Fatal error encountered ***\n<console text>\n", then kzFatal.
[[noreturn]] LINTARA_API void kzErrFatalReport(errorObject* error);

// The log writer called for every reported error (null: kzErrLog), and the
// user callback that replaces the console output of shown errors; it gets the
// context value (null: none).
typedef void (*kzErrLogFn)(errorObject* error);
typedef int (*kzErrUserCallbackFn)(int context, errorObject* error);
LINTARA_API void kzErrSetLogHook(kzErrLogFn log);
LINTARA_API void kzErrSetUserCallback(kzErrUserCallbackFn callback);
// The installed user callback, or null.
LINTARA_API kzErrUserCallbackFn kzErrGetUserCallback(void);

// Builders that report at once: kzErrNew (no location / with location, number
// 0) reported with context 0; catalogue messages (kzErrBuildVa) reported with
// the context. The Default forms go straight to kzErrReportDefault.
LINTARA_API void kzErrReportText(const char* source, kzErrSev severity, const char* text);
LINTARA_API void kzErrReportTextLoc(const char* location, const char* source, kzErrSev severity,
                                    const char* text);
LINTARA_API void kzErrReportMsgVa(int context, const char* location, kzMsgFile* catalogue,
                                  int number, va_list args);
LINTARA_API void kzErrReportMsg(int context, const char* location, kzMsgFile* catalogue, int number,
                                ...);
LINTARA_API void kzErrReportDefaultText(const char* source, kzErrSev severity, const char* text);
LINTARA_API void kzErrReportDefaultMsgVa(int context, const char* location, kzMsgFile* catalogue,
                                         int number, va_list args);
LINTARA_API void kzErrReportDefaultMsg(int context, const char* location, kzMsgFile* catalogue,
                                       int number, ...);

// ---- Error log ----
// "<program base name>.err" in KZ_LOGDIR (else the current directory). The
// first open of a process removes the previous log; every logged error then
// appends its verbose text and a line break. Status errors and the log's own
// warnings (number 1120) are never logged.
LINTARA_API void kzErrLog(errorObject* error);
LINTARA_API void kzErrLogOpen(void);
LINTARA_API void kzErrLogClose(void);
LINTARA_API void kzErrLogSetLogging(int on);
LINTARA_API int kzErrLogGetLogging(void);
// The log's full path once it was opened, else null.
LINTARA_API const char* kzErrLogFilename(void);
// Program name that names the log (initially "unknown").
LINTARA_API void kzErrSetProgram(const char* name);
LINTARA_API void kzErrSetKeepLogfiles(int value);
LINTARA_API int kzErrGetKeepLogfiles(void);
// Stored action of a severity (Status, Note, Warning, Error; others give -1
// and are not stored). Actions change no output.
LINTARA_API void kzErrSetAction(int severity, int action);
LINTARA_API int kzErrGetAction(int severity);

// Reads a log back: each chain goes to the routine, which takes it over and
// answers 0 to stop. Result 0 when stopped, else 1.
typedef int (*kzErrLogReadFn)(errorObject* chain, void* user);
LINTARA_API int kzErrLogRead(FILE* stream, kzErrLogReadFn routine, void* user);
// One log line ("[+]source: Severity[ number]: [location: ]text") as a new
// error, or null when it is not one.
LINTARA_API errorObject* kzErrLogParseLine(const char* line);

// ---- Preferences ----
// Sets the output up from the "err" preference database (runtime/kzreport_pref.cpp):
// the first call names the program after argv[0], declares the options, reads
// the command line, applies pending ini entries and copies the values; later
// calls only make the console stream follow the stored "stdout" value again.
LINTARA_API void kzErrPrefInit(int* argc, char** argv);

// ---- Error tracking and external commands ----
// Installs kzErrTrackCallback as the user callback.
LINTARA_API void kzErrSetTrackCallback(void);
// Context 0: the alert-box text on the error output. Otherwise the text goes to
// the tracking library's xjOfficeTrackErrors (library "nvo70", loaded once);
// its answer, or 0 without the library or entry.
LINTARA_API int kzErrTrackCallback(int flag, errorObject* error);
// Runs the command and waits: its status, or -1 when it cannot be run.
LINTARA_API int kzExecWait(const char* command);
// The same through the command library's TimedExecWait with the two integers.
LINTARA_API int kzTimedExecWait(const char* command, int a, int b);

LINTARA_C_END
