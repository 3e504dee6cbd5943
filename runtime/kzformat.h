// Formatted printing of the older layer: the kzSprintf engine (positional
// arguments, 64-bit conversions) and its everyday entry points.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "runtime/export.h"

LINTARA_C_BEGIN

// ---- Engine ----
// Formats into buf (len bytes, terminator included). Conversions: d i o u x X
// (with h, l or L for 64-bit), e E f g G (l allowed), c, s, p, and the counts
// hn and ln (a plain %n is malformed); flags "-+ #0"; width and precision as
// digits, "*" or "*n$"; "%n$" takes argument n.
// %ld/%lx print the 32-bit value of their long argument; exponents have at
// least three digits ("2.54e+006"); numbers never depend on the locale.
// Returns 0 when all fit, -1 when the output was cut (it is still terminated)
// or for bad arguments (null buf, len < 1, null format). *needed (when given)
// receives the size that would have fitted: characters + 1 (0 for bad
// arguments). A malformed format raises message 1600 of "kzlib" (class 2).
LINTARA_API int kzSprintf(char* buf, int len, int* needed, const char* format, va_list args);
LINTARA_API int kzSnprintfNeed(char* buf, int len, int* needed, const char* format, ...);
LINTARA_API int kzSnprintf(char* buf, int len, const char* format, ...);
LINTARA_API int kzVsnprintf(char* buf, int len, const char* format, va_list args);

// Text in a growing static result buffer, valid until the next kzFormat,
// kzFormatVa, kzFormatDup or kzFormatDupVa; a null format gives null.
// Arguments may point into the previous result.
LINTARA_API const char* kzFormat(const char* format, ...);
LINTARA_API const char* kzFormatVa(const char* format, va_list args);
// The same as a new q_alloc_string string (released with qStringFree).
LINTARA_API char* kzFormatDup(const char* format, ...);
LINTARA_API char* kzFormatDupVa(const char* format, va_list args);

// ---- Format parsing ----
// Piece kinds (kind & 3) and the bits telling that the width / precision is an
// argument.
#define KZ_FMT_BAD 1
#define KZ_FMT_TEXT 2
#define KZ_FMT_CONV 3
#define KZ_FMT_ARG_WIDTH 0x4000
#define KZ_FMT_ARG_PREC 0x8000

// One piece of a format, handed to the routine of kzFmtParse; its texts stay
// valid during the call only.
typedef struct kzFmtPiece {
  const char* format;      // the whole format
  const char* text;        // literal run ("%%" as "%") or the conversion specification
  const char* flags;       // flag characters of a conversion
  const char* conversion;  // length letter and conversion letter ("ld", "s")
  int kind;                // KZ_FMT_* plus KZ_FMT_ARG_WIDTH / KZ_FMT_ARG_PREC
  int position;            // n of a %n$ conversion, or -1
  int width;               // the width, the n of "*n$", or -1
  int precision;           // the precision, the n of "*n$", 0 for a lone ".", or -1
} kzFmtPiece;

// Returns 0 to stop the walk, anything else to go on.
typedef int (*kzFmtRoutine)(kzFmtPiece* piece, void* user);

// Walks the pieces of the format in order: literal runs (kind 2), conversions
// (kind 3), and a bad specification (kind 1) which ends the walk. Returns the
// routine's last result (1 when it was never called), 0 when it stopped the
// walk or for a null format or routine.
LINTARA_API int kzFmtParse(const char* format, kzFmtRoutine routine, void* user);

// Argument type codes of a conversion (plus the kind's 0x4000 / 0x8000 bits).
enum {
  kzFmtArgInt = 1,      // d i o u x X
  kzFmtArgShort = 2,    // h with d i o u x X (passed as int)
  kzFmtArgLong = 3,     // l with d i o u x X
  kzFmtArgDouble = 4,   // e E f g G, also with l
  kzFmtArgChar = 6,     // c
  kzFmtArgString = 7,   // s
  kzFmtArgPointer = 8,  // p
  kzFmtArgInt64 = 9,    // L with d i o u x X
  kzFmtArgIntPtr = 16,  // n
  kzFmtArgShortPtr = 32,  // hn
  kzFmtArgLongPtr = 48,   // ln
};

LINTARA_API int kzFmtPieceKind(const kzFmtPiece* piece);  // kind & 3
LINTARA_API int kzFmtArgType(const kzFmtPiece* piece);    // 0 unless a conversion
LINTARA_API const char* kzFmtPieceFormat(const kzFmtPiece* piece);
LINTARA_API const char* kzFmtPieceText(const kzFmtPiece* piece);   // null for kind 0
LINTARA_API const char* kzFmtPieceFlags(const kzFmtPiece* piece);  // null unless kind 3
LINTARA_API const char* kzFmtPieceConv(const kzFmtPiece* piece);   // null unless kind 3
// -1 unless kind 3; a precision of 0 reads as 1 for g and G.
LINTARA_API int kzFmtPiecePos(const kzFmtPiece* piece);
LINTARA_API int kzFmtPieceWidth(const kzFmtPiece* piece);
LINTARA_API int kzFmtPiecePrec(const kzFmtPiece* piece);

// ---- 64-bit integers ----
// Flags of kzCvtInt64.
#define KZ_CVT_LEFT 0x10       // "-": blanks on the right
#define KZ_CVT_ZERO 0x20       // "0": zeros up to the width (ignored with LEFT)
#define KZ_CVT_PLUS 0x100      // "+" before a non-negative signed value
#define KZ_CVT_BLANK 0x200     // " " before a non-negative signed value
#define KZ_CVT_ALT 0x800       // "#": "0" before octal, "0x" before hexadecimal
#define KZ_CVT_UNSIGNED 0x1000 // the value is unsigned (o u x X)
#define KZ_CVT_UPPER 0x2000    // upper-case digits and "0X"

// The value in the base (2 to 36) with at least minDigits digits (0: none for
// the value 0), filled to the width; in a static buffer valid until the next
// call. Signed unless KZ_CVT_UNSIGNED.
LINTARA_API const char* kzCvtInt64(int64_t value, int base, int width, int minDigits, int flags);
LINTARA_API const char* kzCvtInt64Base(int64_t value, int base);
// Reads an optional "-" and digits of the base after white space (base 0:
// "0x" hexadecimal, leading "0" octal, else decimal; base 16 also takes "0x").
// No overflow check; "+" is not accepted. *end (when given) gets the position
// after the digits.
LINTARA_API int64_t kzStrToInt64(const char* text, const char** end, int base);
// base raised to exp (1 for a negative exp), wrapping on overflow.
LINTARA_API int64_t kzInt64Pow(int64_t base, int exp);

LINTARA_C_END
