// Internal seams of the file layer shared by its modules.
// Not part of the public API.
#pragma once

#include <cstddef>
#include <cstdio>

// Forgets what the status and information caches hold for the path, after the
// file layer itself created, removed or renamed it.
void zvFileCacheForget(const char* path);

// 1 when splitting the path and composing its parts again drops the dot that
// ends its name (the one before an empty extension: "a." composes as "a").
int zvPathSplitLosesDot(const char* path);

// As zvReadLine, also telling the line's length in bytes (zero bytes in it
// included, where the stream's reader keeps them: a platform stream does).
char* zvReadLineSized(FILE* stream, size_t* length);
