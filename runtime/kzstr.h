// NUL-terminated byte strings of the older layer, as the library uses them
// inside: null-safe copies, compares, searches, trimming, wildcards,
// abbreviations, tokenizers, string-buffer operations and number texts. What
// the library exports of them is in runtime/flat_strings.h and
// runtime/kzstrbuf.h.
#pragma once

#include "runtime/export.h"
#include "runtime/flat_strings.h"
#include "runtime/kzstrbuf.h"

LINTARA_C_BEGIN

// Pool start-up (exit orders of the string clean-ups) and shutdown (called by
// kzExit). The pool itself is never switched on.
void kzStrPoolInit(void);
void kzStrPoolShutdown(void);

// ---- Copies, duplication, case ----
// Bounded copy: fills dst up to size bytes (NUL padded) and forces dst[size-1]
// to NUL; a null source gives an empty text; size <= 0 writes nothing.
char* kzStrNCpy(char* dst, const char* src, int size);
char* kzStrCpy(const char* s);                       // kzMemAlloc copy, tag "kzStrCpy"
char* kzStringDup(const char* s);                    // q_alloc_string copy; null -> null
char* kzStringCat(const char* a, const char* b);     // q_alloc_string of a + b
char* kzStringTrimDup(const char* s);                // copy without surrounding space
// a + b in a static buffer valid until the next call; either may be null or the
// previous result.
char* kzStrConcatStatic(const char* a, const char* b);
char* kzStrLwr(char* s);                             // ASCII lower-case in place
char* kzStrReverse(char* s);                         // reverses in place

// ---- Comparison ----
int kzStrCaseEqu(const char* a, const char* b);                          // folds to lower
// Case-insensitive order folding ASCII letters to LOWER case, bytes unsigned;
// same pointer 0, first null -1, second null 1.
int kzStrCaseCmp(const char* a, const char* b);
// At most n characters, folding ASCII letters to UPPER case, bytes signed; at
// the end of either text 1 / -1 / 0 by which text goes on.
int kzStrNCaseCmp(const char* a, const char* b, int n);

// ---- Search and tests ----
char* kzStrChr(const char* s, int c);
char* kzStrRChr(const char* s, int c);
char* kzStrRChrN(const char* s, int c, int n);       // last c among the first n chars
char* kzStrPbrk(const char* s, const char* set);
char* kzStrStr(const char* s, const char* part);
char* kzStrCaseStr(const char* s, const char* part);
char* kzStrSkipSpace(const char* s);
// Cuts trailing white space in place (never the first character) and returns
// the position after leading white space.
char* kzStrTrim(char* s);
int kzStrIsNumber(const char* s);
// Wildcards "*" (any run) and "?" (one character); two nulls match.
int kzStrMatch(const char* text, const char* pattern);
int kzStrCaseMatch(const char* text, const char* pattern);
// Index of the name the word abbreviates uniquely: exact match first, else the
// one name it is a prefix of; -1 none, -2 ambiguous. The walk stops at count or
// at a null entry.
int kzStrAbbrevIndex(const char* word, const char* const* names, int count);
int kzStrCaseAbbrevIndex(const char* word, const char* const* names, int count);

// ---- Tokens ----
// Next token after skipping delimiters, at most size - 1 characters stored (the
// rest passed over). Plain: returns where the token ended (its delimiter or the
// terminator). Quoted: a leading double quote groups up to the closing one,
// backslash escapes \\ and \" (NoEscape: none); returns the start of the next
// token or the terminator. Null when no token remains.
char* kzStrToken(const char* text, char* out, int size, const char* delims);
char* kzStrQuotedToken(const char* text, char* out, int size, const char* delims);
char* kzStrQuotedTokenNoEscape(const char* text, char* out, int size, const char* delims);
// Stateful lexer over one process-wide position: a non-null text restarts, null
// continues. Skips characters of skip; a run of non-delimiters, or a single
// delimiter, is the token. Returns out, or null at the end (or size < 2).
char* kzStrTok(const char* text, char* out, int size, const char* delims, const char* skip);
// Moves the lexer position back onto c over characters of skip; 1 when it did.
int kzStrTokUnget(const char* start, int c, const char* skip);

// ---- String buffers ----
int kzStrBufLength(const kzStrBuf* buf);
kzStrBuf* kzStrBufClear(kzStrBuf* buf);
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

// ---- Number texts ----
// kzCvtItoa, kzCvtLtoa and kzCvtFtoa share 8 static buffers used in turn: a
// result stays valid for the next 7 calls of any of the three.
char* kzCvtItoa(int value);
char* kzCvtLtoa(long value);
// "%f" text with trailing zeros and then a trailing point removed (10.5, 3).
char* kzCvtFtoa(double value);
// Decimal text of value in buf (at least 12 bytes); returns buf.
char* kzCvtItoaBuf(int value, char* buf);

LINTARA_C_END
