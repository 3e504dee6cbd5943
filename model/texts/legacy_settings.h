// What remains of the legacy editor's settings files: the start-up call that
// loads the settings, attribute-name lists, message printing and the file routines.
#pragma once

#include <cstdio>

#include "runtime/export.h"
#include "runtime/kzstrbuf.h"

struct cell;  // list node {next, value} of the object model

LINTARA_C_BEGIN

// Loads the settings (Load without a path on the store); always -1, which the
// start-up of the legacy interface takes as success.
LINTARA_API int q_load_config(void);

// Heads of the attribute-name lists (upper-cased names): values forced to
// upper case, values allowed in mixed case, names shown in tooltips. Nothing
// in the running system fills them, so they are null.
LINTARA_API cell* GetForceUpperAttrList(void);
LINTARA_API cell* GetAllowMixedAttrList(void);
LINTARA_API cell* GetTooltipAttrList(void);

// Keeps the text; when a log file and a context text are set, prints it as a
// file message (after message 1213 with the context when withHeader is set).
// Nothing in the system sets the context, so nothing is printed. Always 1.
LINTARA_API int jxLogText(const char* text, int withHeader);
// jxLogText of the application message `number`.
LINTARA_API int jxLogMsg(int number, int withHeader);

// Prints a file message on standard output ("%s\n" per line): the path line
// (when not null) before the first message of the process, then the message.
// Below level 2 nothing is printed while q_quiet is set, and q_quiet is
// answered; otherwise 0.
LINTARA_API int qjPrintFileMessage(const char* path, const char* message, int level);

// Shows the question through jxLogText and reads one line (at most 79
// characters) from the prompt input; the answer is cut at the first blank,
// tab, carriage return or line feed and kept until the next call (empty at
// the end of the input).
LINTARA_API char* qjPrompt(const char* question);

// The next white-space-separated word of text into buf; the rest of the text,
// or null when no word is left (and for a null text).
LINTARA_API char* qjNextWordBuf(const char* text, kzStrBuf* buf);

// Upper-case the name in place; 0 when the list holds it already, else a copy
// is appended (1). Nothing in the system calls them.
LINTARA_API int qjAddForceUpperAttr(char* name);
LINTARA_API int qjAddAllowMixedAttr(char* name);
LINTARA_API int qjAddTooltipAttr(char* name);
// The tooltip list, which is left empty (the caller owns the cells).
LINTARA_API cell* qjTakeTooltipAttrList(void);
// Upper-cases the line in place and adds its first word to the word list
// unless it holds it (ignoring case); 0.
LINTARA_API int qjAddWord(char* line);
// When "#" may keep mixed-case values (IsMixed), adds "NC" and "SIGNAL" to
// the allow-mixed list.
LINTARA_API void qjAddMixedSignalNames(void);
// 0 until the legacy settings files were read (q_legacy_ini_loaded); then
// whether q_netname_list holds "XTHICK_LINES", decided on the first such call
// and kept.
LINTARA_API int qjXthickLinesOn(void);

// 1 when "tarn.ini" opens for reading, else 0.
LINTARA_API int qjTarnIniExists(void);
// Scans a legacy settings file: every keyword named on a logical line
// (exactly or by a unique prefix) gets the tag as its value and state 2;
// other tokens are logged as message 2036. A file that cannot be opened is
// reported with message 1019.
LINTARA_API void qjScanLegacyIni(const char* path, const char* tag);
// Every legacy keyword not seen and not given a value gets state 3 (default).
LINTARA_API void qjMarkUnsetKeywords(void);
// Writes the line with "%s" unless its first three words are "dir", "[p]"
// and "." (ignoring case).
LINTARA_API void qjCopyProjectLine(FILE* stream, const char* line);
// USERNAME, trimmed, followed by "_prefs.ini", in a static buffer valid until
// the next call; null when USERNAME is unset.
LINTARA_API const char* qjUserPrefsName(void);
// Search-path walk callback for one directory: when the user preferences file
// there opens for reading, or can be created (it is removed again), it becomes
// the chosen user-preferences path and the walk stops (0); otherwise 1.
LINTARA_API int qjFindUserPrefsDir(const char* dir);
// When the project file ("tarn.ini") cannot be read, creates it from the
// template "lintara.ini" found on the search path, leaving out the line
// "dir [p] ."; -1 when it cannot be created, else 0.
LINTARA_API int qjCreateProjectIni(void);
// Chooses the user preferences path on the search path and, when that file
// cannot be read, creates it as a copy of "lintara.ini"; -1 when it cannot be
// created, else 0 (also when no directory was usable).
LINTARA_API int qjCreateUserPrefs(void);
// Makes sure of the user preferences file and adds the line
// "default $USERNAME_prefs.ini" to the project file; 0, or -1 with a message.
LINTARA_API int qjAddDefaultPrefsConstruct(const char* projectPath);

LINTARA_C_END
