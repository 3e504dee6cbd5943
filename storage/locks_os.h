// Small operating-system services of the storage manager beside its locks:
// the process-alive test and sleeping, reading a token from a stream,
// matching an abbreviated keyword, and splitting off a path's last part.
#pragma once

#include <stdio.h>

#include "runtime/export.h"

// A keyword a word may abbreviate down to minLength characters.
typedef struct zvKeyword {
  const char* keyword;
  int minLength;
  int value;
} zvKeyword;

LINTARA_C_BEGIN

// 1 when the process exists (always for this process), else 0.
int zvProcessAlive(int pid);
// Sleep through the OS layer's replaceable sleep.
void zvSleep(int seconds);
void zvSleepMs(int milliseconds);

// Skips characters of `skip`; -1 at the end of the stream. A delimiter right
// there is the token by itself; otherwise the characters up to the next
// delimiter (pushed back) or the end of the stream, of which at most
// length - 1 are kept (the rest are read and dropped). 0.
int zvReadToken(int length, const char* skip, const char* delimiters, FILE* stream,
                char* buffer);
// The position of the character in the set; -3 when it is not there.
int zvCharIndex(int c, const char* set);
// The row's value when the word is a prefix of its keyword at least
// minLength long (letter case counts); else 0, also for no row.
int zvKeywordMatch(const zvKeyword* row, const char* word);
// Cuts the last part off a "\" path in place (a final "\" is dropped first):
// the part goes into buffer (ZV_PATH_MAX bytes, cut to fit), the path keeps
// its "\"; without one the whole path is the part and the path becomes
// empty. 0; 4 for an empty path (buffer emptied).
int zvPathSplitLast(char* path, char* buffer);

LINTARA_C_END
