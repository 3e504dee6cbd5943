// Binary message catalogues: numbered printf-style texts found on the design
// search path, shared by name, cached and formatted with arguments.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "runtime/export.h"
#include "runtime/kzdufs.h"

LINTARA_C_BEGIN

typedef struct kzMsgFile kzMsgFile;  // an open catalogue

// Extension of catalogue files.
#define KZ_MSG_EXTENSION "kmb"
// Byte-order word that starts every catalogue.
#define KZ_MSG_MAGIC 0x00010203
// Most index entries a reader accepts.
#define KZ_MSG_MAX_ENTRIES 200000

// ---- Opening ----
// The shared catalogue "<name>.kmb" from the design search path (then the
// installation's catalogue folder). A catalogue already open under the same
// name is checked with this call's arguments and gets one more reference. The
// optional library name, version text and x.y.z minimum and maximum are
// checked against the file (versions compared as a whole). Raises on failure
// (messages 1001-1007 of "kzlib"; Fatal texts when "kzlib" itself fails).
LINTARA_API kzMsgFile* kzMsgFileOpen(const char* name, const char* libName, const char* versionText,
                                     const char* minVersion, const char* maxVersion);
// Drops a reference; the last one closes the file and drops its cached texts.
LINTARA_API void kzMsgFileClose(kzMsgFile* catalogue);
// Closes every catalogue whatever its count and frees the cache (at exit).
LINTARA_API void kzMsgCloseAll(void);
// Reference count of an open catalogue (0 for a handle that is not open).
LINTARA_API int kzMsgFileRefs(const kzMsgFile* catalogue);
// Full path of the catalogue's file.
LINTARA_API const char* kzMsgFilePath(kzMsgFile* catalogue);

// The runtime's own catalogue "kzlib" (library "kzlib", version text "5.0",
// at least 5.0.0), opened on first use.
LINTARA_API kzMsgFile* kzMsgLib(void);
// The system services' catalogue "zvlib", opened on first use.
LINTARA_API kzMsgFile* zvMsgLib(void);
// The name the catalogue was opened with (the source of its errors).
LINTARA_API const char* kzMsgGetFilename(kzMsgFile* catalogue);

// ---- Texts ----
// Receives a message text (valid during the call) and the caller's data.
typedef void* (*kzMsgTextFn)(void* user, const char* text);
// The routine's result on the raw text of message `number`.
LINTARA_API void* kzMsgText(kzMsgFile* catalogue, int number, kzMsgTextFn routine, void* user);
// The routine's result on the text formatted with the arguments.
LINTARA_API void* kzMsgGenerateVa(kzMsgFile* catalogue, int number, kzMsgTextFn routine, void* user,
                                  va_list args);
LINTARA_API void* kzMsgGenerate(kzMsgFile* catalogue, int number, kzMsgTextFn routine, void* user,
                                ...);
// Message `number` formatted with the arguments, in a growing static buffer
// valid until the next call; "*** internal message file error; message #<n>"
// when the message cannot be produced.
LINTARA_API const char* kzMsgFormatVa(kzMsgFile* catalogue, int number, va_list args);
LINTARA_API const char* kzMsgFormat(kzMsgFile* catalogue, int number, ...);
// The same as a new q_alloc_string string (released with qStringFree).
LINTARA_API char* kzMsgString(kzMsgFile* catalogue, int number, ...);
// Formats into buf (size bytes); 1 when the text was cut to fit, else 0.
LINTARA_API int kzMsgGenerateBuf(kzMsgFile* catalogue, int number, char* buf, int size, ...);

// Text routines: a new q_alloc_string copy; a bounded copy into the
// kzMsgBounded record (answers non-null when the text did not fit).
typedef struct kzMsgBounded {
  char* buf;
  int size;
  int needed;  // set to the text's length + 1
} kzMsgBounded;
LINTARA_API void* kzMsgCopyDup(void* user, const char* text);
LINTARA_API void* kzMsgCopyBounded(void* user, const char* text);

// ---- Versions ----
// The x.y.z numbers of a text or of a definition line ('#define X_M_VERSION 0
// /* "x.y.z" */'); a missing number is -1. 1 when the text matched.
LINTARA_API int kzMsgParseVersion(const char* text, int* major, int* minor, int* patch);
// '#define <name>_M_VERSION 0 /* "0.0.0" */' in a static buffer.
LINTARA_API const char* kzMsgMakeVersionLine(const char* name, int a, int b, int c);
// The line (static buffer) with its quoted text replaced by "a.b.c".
LINTARA_API const char* kzMsgSetVersionLine(const char* line, int a, int b, int c);
// Reads one continued line into a growing static buffer and parses its
// version; the line, or null at the end of the stream.
LINTARA_API const char* kzMsgReadVersionLine(FILE* stream, int* major, int* minor, int* patch);

// ---- Compiler ----
// Report routine of the compiler: code (0 message written, 1 line skipped,
// negative problems), line number, message number, the line, user data. For
// -1, -4, -6, -7, -8 and -9 a non-zero answer stops the compiler with the code.
typedef int (*kzMsgReportFn)(int code, int line, int number, const char* text, void* user);
// Compiles definition lines ('#define NAME <number> /* "[L]text" */') into the
// catalogue format. 0, or a negative code: -2 null argument, -3 write failure,
// -5 a definition without its comment end, or the code a report stopped at:
// -1 bad format, -4 bad quoted text, -6 bad version, -7 argument gap,
// -8 duplicate number, -9 bad severity letter.
LINTARA_API int kzMsgCompile(FILE* source, kzDufsBID* output, kzMsgReportFn report, void* user);

// ---- The application catalogue ----
// The application catalogue, opening "lintara" on first use; null (after the
// "Unable to open message file" text) when it cannot be opened.
LINTARA_API kzMsgFile* get_msg_file(void);

LINTARA_C_END
