// Growable string buffer of the older layer: an always-terminated text that
// doubles past the needed length, with token readers and shell-style quoting.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// Invariant: 0 <= length <= capacity; text holds capacity + 1 bytes from
// q_alloc_string and is NUL-terminated at length.
typedef struct kzStrBuf {
  int capacity;
  int length;
  char* text;
} kzStrBuf;

kzStrBuf* kzStrBufNew(int capacity);
char* kzStrBufText(const kzStrBuf* buf);
int kzStrBufLength(const kzStrBuf* buf);
kzStrBuf* kzStrBufClear(kzStrBuf* buf);
void kzStrBufFree(kzStrBuf* buf);                          // ignores null
void kzStrBufTruncate(kzStrBuf* buf, int n);              // drops the last n characters
void kzStrBufAppend(kzStrBuf* buf, const char* text);     // null appends nothing
void kzStrBufAppendN(kzStrBuf* buf, const char* text, int n);
void kzStrBufAppendChar(kzStrBuf* buf, int c);
// Appends every text of a null-terminated list, growing at most once.
void kzStrBufAppendList(kzStrBuf* buf, const char* text, ...);
// Appends text quoted by flags: 2 wraps it in double quotes when it is empty or
// holds a character of specials, and escapes " and \ with a backslash; 1
// doubles every "$".
void kzStrBufQuote(const char* text, kzStrBuf* buf, int flags, const char* specials);

// Token readers into a buffer (cleared first), without a size limit; results as
// kzStrToken and kzStrQuotedToken.
char* kzStrBufToken(const char* text, kzStrBuf* buf, const char* delims);
char* kzStrBufQuotedToken(const char* text, kzStrBuf* buf, const char* delims);

LINTARA_C_END
