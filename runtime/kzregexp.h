// The runtime's small regular-expression engine: patterns compiled into a
// byte program, matched against zero-terminated texts with up to nine groups.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// Number of match positions: entry 0 is the whole match, 1 to 9 the groups.
#define KZ_REGEXP_NSUB 10

// A compiled expression (tag "kzRegexpT"). The program starts with the magic
// byte 156, then nodes: opcode, 16-bit next offset (high byte first), operand.
typedef struct kzRegexp {
  char regstart;        // when not 0, every match begins with this character
  char reganch;         // the pattern begins with "^"
  const char* regmust;  // a literal every match contains (into program), or null
  int regmlen;          // its length
  // When regfirst is 1, regset is a bitmap (bit c & 7 of byte c >> 3) of every
  // character a match can begin with (patterns that begin with a class or an
  // alternation), so that an unanchored search tries those positions only.
  char regfirst;
  unsigned char regset[32];
  unsigned char program[1];  // the byte program; the record is allocated to fit
} kzRegexp;

// Where the last match lies: pointers into the text, null when unset.
typedef struct kzRegmatch {
  const char* startp[KZ_REGEXP_NSUB];
  const char* endp[KZ_REGEXP_NSUB];
} kzRegmatch;

// Compiles a pattern. Syntax errors raise (class 2, source "kzRegexp").
LINTARA_API kzRegexp* kzRegexpCompile(const char* pattern);

// 1 when the text contains a match (the record filled, when given), else 0.
// The leftmost match wins; among matches at one position the engine's
// preference order (greedy, first alternative first) decides.
LINTARA_API int kzRegexpExec(kzRegexp* expr, kzRegmatch* match, const char* text);

// Copies group n and a zero into buf: 1 when whole, -1 when cut to size - 1
// characters, 0 (buf made empty) when the group is unset or empty.
LINTARA_API int kzRegexpSub(const kzRegmatch* match, int n, char* buf, int size);

// Group n as a new q_alloc_string string, or null when unset or empty.
LINTARA_API char* kzRegexpSubDup(const kzRegmatch* match, int n);

// Writes the template into out (size bytes, terminator included) with "&"
// replaced by the whole match and "\n" by group n; "\\" and "\&" give "\" and
// "&". Never writes past out[size - 1]: 1 when whole, -1 when cut.
LINTARA_API int kzRegexpReplace(kzRegexp* expr, const kzRegmatch* match, const char* tmpl,
                                char* out, int size);

LINTARA_API void kzRegexpFree(kzRegexp* expr);

LINTARA_C_END
