// URL-aware file streams: stdio-like operations that send "http:" and "ftp:"
// paths to loadable handler libraries, plus line readers that fold CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/export.h"

LINTARA_C_BEGIN

// ---- URL handler table ----
// Callback of the URL loop: a full path found and the caller's data; an answer
// other than 1 stops the walk (same shape as the path scan's callback).
typedef int (*zvUrlLoopFn)(const char* path, void* data);

// Entry points of a handler library (every library exports all eleven; see
// platform/url/url_handler.h for what each does).
typedef void* (*zvUrlFopenFn)(const char* url, const char* mode);
typedef int (*zvUrlFcloseFn)(void* stream);
typedef size_t (*zvUrlFreadFn)(void* buffer, size_t size, size_t count, void* stream);
typedef int (*zvUrlFseekFn)(void* stream, long offset, int whence);
typedef char* (*zvUrlFgetsFn)(char* buffer, int size, void* stream);
typedef int (*zvUrlFgetcFn)(void* stream);
typedef int (*zvUrlUngetcFn)(int c, void* stream);
typedef long (*zvUrlFtellFn)(void* stream);
typedef int (*zvUrlInfoFn)(const char* url, int32_t* time, uint32_t* size, int* kind);
typedef int (*zvUrlInfoUrlFn)(const char* url, void* a1, void* a2, void* a3);
typedef int (*zvUrlLoop2Fn)(const char* url, int kind, zvUrlLoopFn callback, void* data);

typedef struct zvDlc zvDlc;

// One row per URL scheme. Entries are set together with the handle, and only
// when the library exports all of them.
typedef struct zvUrlHandler {
  const char* prefix;   // "http:" / "ftp:", letter case significant
  const char* library;  // "nqhttp.dll" / "nqftp.dll" (extension replaced on load)
  uint32_t tag;         // first word of every stream the library hands out
  zvDlc* handle;        // null until loaded
  zvUrlFopenFn fopen;
  zvUrlFcloseFn fclose;
  zvUrlFreadFn fread;
  zvUrlFseekFn fseek;
  zvUrlFgetsFn fgets;
  zvUrlFgetcFn fgetc;
  zvUrlUngetcFn ungetc;
  zvUrlFtellFn ftell;
  zvUrlInfoFn info;
  zvUrlInfoUrlFn infoUrl;
  zvUrlLoop2Fn loop2;
} zvUrlHandler;

#define ZV_URL_ROWS 2
#define ZV_URL_TAG_HTTP 0xE4E41644u
#define ZV_URL_TAG_FTP 0xE4E41645u

// The row of a path (one leading double quote skipped), or -1.
LINTARA_API int zvUrlRow(const char* path);
// Non-zero when the path belongs to a URL row.
LINTARA_API int zvIsUrl(const char* path);
// Loads the row's library (zvDlcOpen, which raises 1005 of "zvlib" when it
// cannot be loaded) and its eleven entry points. 1 when loaded; 0 when an entry
// point is missing (library closed again, row left unloaded) or the row is bad.
// Where the library is looked for: the directory named by LINTARA_URL_MODULES,
// else the installed (or the build's) module directory, else the bare name
// (program directory, then the system's loader).
LINTARA_API int zvUrlLoad(int row);
// Index of the first row whose library is not loaded; 0 when all are loaded.
LINTARA_API int zvUrlFirstUnloaded(void);
// Turns every "\" into "/" in place; returns the text.
LINTARA_API char* zvUrlSlashes(char* text);

// ---- Streams ----
// A stream is a FILE* of the platform runtime or one handed out by a handler
// library. Handler streams are known by the registry of streams the handlers
// opened (never by peeking at memory), so any other FILE* (stdin included)
// goes to the platform runtime. Not thread-safe, like the rest of the layer.

// Opens the path with the mode. A URL path has its "\" turned into "/" in
// place and is opened by its handler (null when the handler fails or lacks an
// entry point); a handler library that cannot be loaded raises 1005 of "zvlib".
LINTARA_API FILE* zvFopen(char* path, const char* mode);
// As the platform runtime's close (EOF on failure); null gives EOF.
LINTARA_API int zvFclose(FILE* stream);
LINTARA_API size_t zvFread(void* buffer, size_t size, size_t count, FILE* stream);
LINTARA_API int zvFseek(FILE* stream, long offset, int whence);
LINTARA_API char* zvFgetsRaw(char* buffer, int size, FILE* stream);
LINTARA_API int zvFgetc(FILE* stream);
LINTARA_API int zvUngetc(int c, FILE* stream);
LINTARA_API long zvFtell(FILE* stream);

// Writing and state (handler streams are read-only: writes give 0 / EOF).
LINTARA_API size_t zvFwrite(const void* data, size_t size, size_t count, FILE* stream);
LINTARA_API int zvFputs(const char* text, FILE* stream);
LINTARA_API int zvFflush(FILE* stream);
// Non-zero when a read or write on the stream failed (handler streams: 0).
LINTARA_API int zvFerror(FILE* stream);

// ---- Information and scans reaching the handlers ----
// URL: URL_Info (status 0 found, 4 missing; time local seconds since 1970,
// size, kind 2 directory / 3 file; outputs may be null). Other paths:
// zvFileInfo. A URL never reaches zvFileInfo, so that may call this.
LINTARA_API int zvUrlInfo(char* path, int32_t* time, uint32_t* size, int* kind);
// URL: URL_InfoURL with the three arguments passed through; other paths: 4.
LINTARA_API int zvUrlInfoUrl(char* path, void* a1, void* a2, void* a3);
LINTARA_API int zvFileInfoUrl(char* path, void* a1, void* a2, void* a3);
// URL: URL_Loop2 (callback with each full URL found; 0 found, 4 missing).
// Other paths: zvPathScan.
LINTARA_API int zvUrlLoop(char* path, int kind, zvUrlLoopFn callback, void* data);

// ---- Text readers: a CR LF is read as one LF, a bare CR is kept ----
LINTARA_API int zvGetc(FILE* stream);
// As zvFgetsRaw, with a final CR LF folded into one LF (also when the CR was
// the last character that fitted).
LINTARA_API char* zvFgets(char* buffer, int size, FILE* stream);
// The next whole line (with its LF when it had one, a final CR LF folded),
// of any length, in one shared buffer valid until the next call; null at end
// of file or on a read error (zvFerror tells which).
LINTARA_API char* zvReadLine(FILE* stream);
// Seeks counting characters as zvGetc reads them (whence 0 start, 1 current,
// 2 end). 0; 2 for another whence or a read error.
LINTARA_API int zvTextSeek(FILE* stream, long offset, int whence);
// Reads the stream to its end, then rewinds it; the seek's result.
LINTARA_API int zvDrainRewind(FILE* stream);

LINTARA_C_END

#ifdef __cplusplus
// Forms taking a constant path: a URL is converted in a private copy.
LINTARA_API FILE* zvFopen(const char* path, const char* mode);
LINTARA_API int zvUrlInfo(const char* path, int32_t* time, uint32_t* size, int* kind);
LINTARA_API int zvUrlLoop(const char* path, int kind, zvUrlLoopFn callback, void* data);
#endif
