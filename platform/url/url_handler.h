// The contract of a URL handler library (nqhttp, nqftp): the eleven entry
// points the stream layer looks up, and the stream record they hand out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/export.h"

// A stream handed out by a handler begins with the library's 32-bit tag
// (0xE4E41644 http, 0xE4E41645 ftp). The stream layer knows its streams by
// the registry of what URL_Fopen returned; the tag lets a handler refuse a
// foreign pointer.
//
// Statuses of the information entries: 0 found, 4 missing or unreachable.
// Kinds: 2 directory, 3 file, 4 either (a URL ending in "/" is a directory).
LINTARA_C_BEGIN

typedef int (*URL_LoopFn)(const char* url, void* data);

// Opens the URL for reading (modes "r", "rb", "rt"; any other gives null with
// errno EROFS). The whole resource is fetched at once; null with errno ENOENT
// when the server does not have it, EACCES when it refuses, EFBIG when it is
// larger than the cap (LINTARA_URL_MAX_SIZE bytes, default 256 MB), ETIMEDOUT
// when the request outlasts LINTARA_URL_TIMEOUT_MS (default 300000; every
// request of the information entries too, which then answer 4), ENOMEM when
// memory runs out, EIO otherwise. One leading double quote (and its closing
// one) is ignored.
LINTARA_MODULE_API void* URL_Fopen(const char* url, const char* mode);
// Frees the stream: 0, or EOF for a pointer that is not a stream of ours.
LINTARA_MODULE_API int URL_Fclose(void* stream);
// As fread, fseek, fgets, fgetc, ungetc and ftell over the fetched bytes.
LINTARA_MODULE_API size_t URL_Fread(void* buffer, size_t size, size_t count, void* stream);
LINTARA_MODULE_API int URL_Fseek(void* stream, long offset, int whence);
LINTARA_MODULE_API char* URL_Fgets(char* buffer, int size, void* stream);
LINTARA_MODULE_API int URL_Fgetc(void* stream);
LINTARA_MODULE_API int URL_Ungetc(int c, void* stream);
LINTARA_MODULE_API long URL_Ftell(void* stream);
// Modification time (local seconds since 1970 as the file layer reckons them:
// UTC less the standard zone's offset west, daylight saving never applied; 0
// when the server does not tell), size (low 32 bits; 0 when unknown) and
// kind; outputs may be null.
LINTARA_MODULE_API int URL_Info(const char* url, int32_t* time, uint32_t* size, int* kind);
// a1: char buffer for the URL reached after redirections (may be null);
// a2: int* holding that buffer's size; a3: long* for the server's response
// code (may be null). 0 when the server answered with success, else 4.
LINTARA_MODULE_API int URL_InfoURL(const char* url, void* a1, void* a2, void* a3);
// Without wildcards: the URL itself when it exists with the kind. With "*" or
// "?" in its last part: each entry of the directory listing whose name matches
// (ASCII case ignored) and has the kind; the callback (may be null) gets each
// full URL, and an answer other than 1 stops the walk. 0 when any matched.
LINTARA_MODULE_API int URL_Loop2(const char* url, int kind, URL_LoopFn callback, void* data);

LINTARA_C_END
