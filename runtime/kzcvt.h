// Text conversions of the older layer: numbers to and from text (engineering
// prefixes and units), logic values, calendar fields and backslash escapes.
// Independent of the process locale; stateless apart from the static buffers.
#pragma once

#include <stdint.h>

#include "runtime/export.h"
#include "runtime/kzstrbuf.h"

LINTARA_C_BEGIN

// ---- Engineering numbers ----
// Prefix indexes 0-10: "a" "f" "p" "n" "u" "m" "" "k" "M" "G" "T", for the
// exponents -18 to 12 in steps of 3; index 6 is no prefix.
#define KZ_ENG_NONE 6

// Reads a decimal number (leading white space, sign, digits, point, exponent;
// no hexadecimal, infinity or NaN forms), then an optional prefix letter or
// word ("k", "kilo", "meg", "m"/"milli", "u", ... letter case ignored; "m"
// before "e" is mega) and an optional unit word ("amps", "farads", "hz",
// "henries", "ohms", "seconds", "volts", abbreviated). *end (may be null)
// points behind what was read, at the text when no number was read (value 0).
// A number beyond the double range reads as plus or minus infinity.
LINTARA_API double kzStrToDoubleEng(const char* text, const char** end);
// Reads a number; when a unit word is given and the whole rest of the text
// abbreviates it, the number is returned as it is; when the text ends after
// the number, it is scaled by the default prefix (an index outside 0-10 counts
// as none); otherwise an optional prefix letter (case ignored, "m" is milli)
// and then an abbreviation of the unit word are read. end may be null.
LINTARA_API double kzStrToDoubleUnit(const char* text, const char** end, int defaultPrefix,
                                     const char* unit);
// Number of leading characters of text equal to those of word, case ignored.
LINTARA_API int kzStrMatchLen(const char* word, const char* text);
// Index of the prefix letter beginning the text (case significant); an empty
// (or null) text gives 6; any other text raises message 1201 of "kzlib".
LINTARA_API int kzEngPrefixIndex(const char* text);
// The letter of an exponent that is a multiple of 3 from -18 to 12 ("" for
// 0), else null.
LINTARA_API const char* kzEngPrefixLetter(int exponent);

// ---- Formatting floating-point numbers ----
// Modes: 0 the shorter of fixed and exponent text, 1 scientific, 2 engineering
// (exponent a multiple of 3), 3 engineering with prefix letters. digits: the
// significant digits (1 to 40; others are brought into that range); values
// within [-threshold, threshold] print as "0" (modes 0, 3) or "0e0". Infinity
// and NaN print as "inf", "-inf" and "nan". Another mode raises message 1200
// (class 1). The text lies in a static 128-character buffer valid until the
// next call.
LINTARA_API const char* kzCvtDtostr(double value, int mode, int digits, double threshold);

// Flags of kzCvtDtostrBuf.
#define KZ_DTOSTR_EXPONENT 1   // write the exponent: prefix letter, else "e<n>"
#define KZ_DTOSTR_AUTO 2       // engineering exponent of the number (implied by index -1)
#define KZ_DTOSTR_TRIM 4       // drop trailing zeros of the digits
#define KZ_DTOSTR_FIXED 8      // value / 10^exponent printed as "%.*f" with the precision
// Clears buf and writes the number scaled to the exponent of the prefix index
// (-1: automatic): precision significant digits, or with KZ_DTOSTR_FIXED
// precision decimals (0 to 340).
LINTARA_API void kzCvtDtostrBuf(kzStrBuf* buf, double value, int precision, int prefix,
                                int flags);
// The same in a static string buffer; valid until the next call.
LINTARA_API const char* kzCvtDtostrStatic(double value, int precision, int prefix, int flags);

// ---- Logic values ----
// Logic digits: 0, 1, X/x (undefined), Z/z (high impedance). A radix mark is
// "\" and B, D, H or O (case ignored) at the end of a text. Every output must
// hold 4 x the input length + 36 bytes (decimal output: see kzBitsToDec).

// Value with an optional radix mark to logic digits: 1 (binary, no mark or
// "\B"), 10, 16 or 8; 0 when the text is not a logic value (output then holds
// what the conversion made of it).
LINTARA_API int kzRadixToBits(const char* text, char* out);
// Four (three) logic digits per hexadecimal (octal) digit; X, x, Z, z repeat;
// anything else gives XXXX (XXX) and the result 0, else 1.
LINTARA_API int kzHexToBits(const char* digits, char* out);
LINTARA_API int kzOctToBits(const char* digits, char* out);
// A run of one letter X, x, Z or z is copied; an integer from -2147483648 to
// 4294967295 becomes its 32-bit two's-complement digits, leading zeros cut to
// a width set by its digit count (all 32 for a negative number). 1, or 0 with
// an empty output.
LINTARA_API int kzDecToBits(const char* text, char* out);
// Groups from the right: a group of only Z/z gives "Z", one with any other
// non-binary digit "X", else its digit (hexadecimal in capitals). mark 1
// appends "\O" / "\H". Result: kzLogicValid of the input.
LINTARA_API int kzBitsToOct(const char* bits, char* out, int mark);
LINTARA_API int kzBitsToHex(const char* bits, char* out, int mark);
// Decimal text of exactly ceil(n x log10 2) characters for n digits: the
// value with leading zeros, or all "X" ("Z" when every digit is Z/z) for
// non-binary input. mark 1 appends "\D". The output must hold n / 3 + 4
// bytes. Result: kzLogicValid of the input.
LINTARA_API int kzBitsToDec(const char* bits, char* out, int mark);
// 1 when the text is not empty and holds only logic digits.
LINTARA_API int kzLogicValid(const char* text);
// Value of a hexadecimal digit, or -1.
LINTARA_API int kzHexDigit(int c);
// Value of up to 8 leading hexadecimal digits; *end (may be null) behind them.
LINTARA_API uint32_t kzHexToInt(const char* text, const char** end);

// ---- Time ----
// Splits seconds since 1970 (UTC calendar) into month 1-12, day 1-31, year,
// hour, minute and second; each output may be null. Returns 1.
LINTARA_API int kzCvtTime(int64_t seconds, int* month, int* day, int* year, int* hour,
                          int* minute, int* second);
// "hh:mm:ss.cc" of hundredths of a second (hours not wrapped; a negative
// time gets a "-"), in a static buffer valid until the next call.
LINTARA_API const char* kzCvtHundredths(long hundredths);

// ---- Backslash escapes ----
// Reads an escaped text into out (at most size - 1 characters, always ended
// when size > 0). startDelim: the text up to and including its first
// occurrence is skipped and it closes the text; quote: that character closes
// the text; neither: a leading ' or " opens and closes it, else the text runs
// to its end. Escapes: \<line feed> nothing, 1-3 octal digits, \b \f \n
// \r \t \v, any other character itself. Returns the position behind the
// closing character (or the end of an unquoted text); null when the text is
// not closed or the start delimiter is missing.
LINTARA_API const char* kzEscParse(const char* text, char* out, int size, int startDelim,
                                   int quote);
// The escapes of the whole text resolved, as a new buffer.
LINTARA_API kzStrBuf* kzEscParseBuf(const char* text);
// Writes \b \t \n \v \f \r \" \\ and \ooo (other control characters,
// 127, bytes above 127) into out; stops, ending the text, when the next item
// does not fit into size - 1 characters. Returns out.
LINTARA_API char* kzEscPrint(const char* text, char* out, int size);
LINTARA_API kzStrBuf* kzEscPrintBuf(const char* text);
// Sets the escape mode word (1 or 2; initially 1) and returns 1; another value
// changes nothing and returns 0. No routine here reads the mode.
LINTARA_API int kzEscSetMode(int mode);
LINTARA_API int kzEscGetMode(void);

LINTARA_C_END
