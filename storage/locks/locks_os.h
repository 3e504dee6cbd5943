// Small operating-system services of the storage manager beside its locks:
// the process-alive test and sleeping, reading a token from a stream,
// matching an abbreviated keyword, splitting off a path's last part, running
// a program to its end and copying a text.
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
LINTARA_API int zvProcessAlive(int pid);
// Sleep through the OS layer's replaceable sleep.
LINTARA_API void zvSleep(int seconds);
LINTARA_API void zvSleepMs(int milliseconds);

// Skips characters of `skip`; -1 at the end of the stream. A delimiter right
// there is the token by itself; otherwise the characters up to the next
// delimiter (pushed back) or the end of the stream, of which at most
// length - 1 are kept (the rest are read and dropped). 0.
LINTARA_API int zvReadToken(int length, const char* skip, const char* delimiters,
                            FILE* stream, char* buffer);
// The position of the character in the set; -3 when it is not there.
LINTARA_API int zvCharIndex(int c, const char* set);
// The row's value when the word is a prefix of its keyword at least
// minLength long (letter case counts); else 0, also for no row.
LINTARA_API int zvKeywordMatch(const zvKeyword* row, const char* word);
// Cuts the last part off a "\" path in place (a final "\" is dropped first):
// the part goes into buffer (ZV_PATH_MAX bytes, cut to fit), the path keeps
// its "\"; without one the whole path is the part and the path becomes
// empty. 0; 4 for an empty path (buffer emptied).
LINTARA_API int zvPathSplitLast(char* path, char* buffer);

// Starts the command line's program (the first word: a path, or a name found
// on PATH) with the other words as its arguments, split as the original
// platform splits command lines and never handed to a command interpreter,
// in a new process that inherits the standard streams, and waits for it to
// end. 1 when it ran (whatever its exit status), 0 when it could not be
// started. There is no window, so the show mode is not used.
LINTARA_API int zvRunAndWait(const char* commandLine, int showMode);
// Copies the text (null: an empty one) into the buffer, which must hold it
// and its end mark, when a buffer is given. 1.
LINTARA_API int zvCopyText(const char* text, char* buffer);

LINTARA_C_END
