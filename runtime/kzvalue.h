// Typed values of the older layer: value types that parse, print, copy and free
// the one-word values of preference options, ini entries and arguments.
#pragma once

#include <stdint.h>

#include "runtime/export.h"
#include "runtime/kzstrbuf.h"

LINTARA_C_BEGIN

// ---- Values and types ----
// A value is one machine word: a number (kind 0) or a pointer to memory the
// value owns (kind 2: copied when stored, freed when replaced).
typedef void* kzValue;

// Receives the printed text of a value, in one or more pieces.
typedef void (*kzValueOutFn)(void* context, const char* text);

typedef struct kzValueType kzValueType;

#define KZ_VALUE_WORD 0
#define KZ_VALUE_ALLOCATED 2

// The operations of a kind of type, in their fixed order. Parse reads a text
// with the type data, raises a numbered error of "kzlib" (class 2) when it is
// not acceptable, and leaves the value in kzValueParsed as well as returning it.
typedef struct kzValueOps {
  int kind;  // KZ_VALUE_WORD or KZ_VALUE_ALLOCATED
  kzValue (*parse)(const char* text, void* typeData);
  void (*print)(kzValue value, void* typeData, kzValueOutFn out, void* context);
  void (*freeValue)(kzValue value, void* typeData);
  kzValue (*copy)(kzValue value, void* typeData);
  void (*freeTypeData)(kzValueType* type);  // types made at run time
} kzValueOps;

// A value type. Static types live for the process; types made at run time
// (reference count 1) are freed with their name when the count reaches 0.
struct kzValueType {
  const char* name;        // built-in names end in "VT"
  const kzValueOps* ops;   // null: plain words, never parsed or printed
  void* data;              // meaning set by the operations
  int references;
};

// The value of the last parse (every parse overwrites it).
LINTARA_API extern kzValue kzValueParsed;

// ---- Type data of the operation sets ----
typedef struct kzIntRange {  // integer set: 32-bit inclusive range
  int32_t min, max;
} kzIntRange;
typedef struct kzInt64Range {  // 64-bit integer set
  int64_t min, max;
} kzInt64Range;
typedef struct kzFloatRange {  // floating-point set
  double min, max;
} kzFloatRange;
// String set: the check routine (null accepts all) answers non-zero to accept.
typedef struct kzStringCheck {
  int (*check)(const char* text);
  const char* typeName;
} kzStringCheck;
// File set: the check routine gets the full path; a refusal raises `message`
// with the text (-1: message 1408 with the type name and the text).
typedef struct kzFileCheck {
  int (*check)(const char* fullPath);
  const char* typeName;
  int message;
} kzFileCheck;
// Enumeration and bit-set sets: value names by index (bit).
typedef struct kzEnumData {
  int count;
  const char* const* names;
} kzEnumData;
// Object set: the routines of the values' own kind.
typedef struct kzObjectRoutines {
  void (*print)(const void* value, kzValueOutFn out, void* context);
  void* (*copy)(void* value);
  void (*free)(void* value);
  void* (*parse)(const char* text);
} kzObjectRoutines;
// Type, reference and preference-database sets: the value's name, and (not the
// database set) taking and dropping a reference.
typedef struct kzRefRoutines {
  const char* (*name)(const void* value);
  void* (*addRef)(void* value);
  void (*release)(void* value);
} kzRefRoutines;

// ---- Operation sets ----
LINTARA_API extern const kzValueOps kzValueOpsInt;
LINTARA_API extern const kzValueOps kzValueOpsInt64;
LINTARA_API extern const kzValueOps kzValueOpsFloat;
LINTARA_API extern const kzValueOps kzValueOpsString;
LINTARA_API extern const kzValueOps kzValueOpsFile;
LINTARA_API extern const kzValueOps kzValueOpsEnum;
LINTARA_API extern const kzValueOps kzValueOpsBitSet;
LINTARA_API extern const kzValueOps kzValueOpsObject;
LINTARA_API extern const kzValueOps kzValueOpsType;
LINTARA_API extern const kzValueOps kzValueOpsRef;
LINTARA_API extern const kzValueOps kzValueOpsPref;

// The parse routine of sets without parsing: raises message 1408.
LINTARA_API kzValue kzValueNoParse(const char* text, void* typeData);

// ---- Built-in types ----
LINTARA_API extern kzValueType kzPositiveIntVT;   // 1 .. 2147483647
LINTARA_API extern kzValueType kzUnsignedIntVT;   // 0 .. 2147483647
LINTARA_API extern kzValueType kzIntVT;           // -2147483647 .. 2147483647
LINTARA_API extern kzValueType kzCharVT;          // 0 .. 1023
LINTARA_API extern kzValueType kzInt64VT;         // value: int64_t*
LINTARA_API extern kzValueType kzPositiveFloatVT; // value: double*, 0 .. DBL_MAX
LINTARA_API extern kzValueType kzFloatVT;         // value: double*
LINTARA_API extern kzValueType kzStringVT;        // value: char* (q_alloc_string)
LINTARA_API extern kzValueType kzStringUpperVT;   // stored upper-cased
LINTARA_API extern kzValueType kzStringLowerVT;   // stored lower-cased
LINTARA_API extern kzValueType kzStringRestOfLineVT;
LINTARA_API extern kzValueType kzStringRestOfLine1VT;
LINTARA_API extern kzValueType kzStringConstVT;
LINTARA_API extern kzValueType kzStringNotEmptyVT;
LINTARA_API extern kzValueType kzFileNameVT;      // value: full path
LINTARA_API extern kzValueType kzFileReadVT;
LINTARA_API extern kzValueType kzFileWriteVT;
LINTARA_API extern kzValueType kzFileReadWriteVT;
LINTARA_API extern kzValueType kzDirVT;
LINTARA_API extern kzValueType kzDirWriteVT;
LINTARA_API extern kzValueType kzYesNoVT;         // "No" 0, "Yes" 1
LINTARA_API extern kzValueType kzOnOffVT;         // "Off" 0, "On" 1
LINTARA_API extern kzValueType kzTrueFalseVT;     // "False" 0, "True" 1
LINTARA_API extern kzValueType kzErrSevVT;
LINTARA_API extern kzValueType kzErrCntxVT;
LINTARA_API extern kzValueType kzErrActionVT;     // "statusLine", "alertBox", "disabled"
LINTARA_API extern kzValueType kzErrStyleVT;      // "terse", "verbose"
LINTARA_API extern kzValueType qvStkVT;           // the eleven stroke fonts
LINTARA_API extern kzValueType qvFontVT;          // the 32 text sizes
LINTARA_API extern kzValueType kzStrArrayVT;      // value: char** ended by null
LINTARA_API extern kzValueType kzByteBlockVT;     // value: kzByteBlock*
LINTARA_API extern kzValueType kzTypespecVT;      // value: kzValueType*
LINTARA_API extern kzValueType kzErrVT;           // value: errorObject*
LINTARA_API extern kzValueType zvDlcVT;           // value: zvDlc*
LINTARA_API extern kzValueType kzVoidVT;          // options without a value
LINTARA_API extern kzValueType kzCallbackVT;
LINTARA_API extern kzValueType kzAnyVT;

// ---- Types ----
LINTARA_API kzValueType* kzTypeAddRef(kzValueType* type);
// At 0 the type data is freed (sixth operation), then the name and the record.
LINTARA_API void kzTypeRelease(kzValueType* type);
// A new enumeration (tag "kzTsEnum", reference count 1) with copies of the
// name and of `count` value names.
LINTARA_API kzValueType* kzTypeEnumNew(const char* name, const char* const* names, int count);
// 1 for kzYesNoVT, kzOnOffVT and kzTrueFalseVT.
LINTARA_API int kzTypeIsBoolean(const kzValueType* type);

// Operations through the type; a type without the operation: parse raises
// 1408, print prints nothing, copy returns the value, free does nothing.
LINTARA_API kzValue kzTypeParse(const kzValueType* type, const char* text);
LINTARA_API void kzTypePrint(const kzValueType* type, kzValue value, kzValueOutFn out,
                             void* context);
// Appends the printed value to buf.
LINTARA_API void kzTypePrintBuf(const kzValueType* type, kzValue value, kzStrBuf* buf);
LINTARA_API kzValue kzTypeCopy(const kzValueType* type, kzValue value);
LINTARA_API void kzTypeFreeValue(const kzValueType* type, kzValue value);
// 1 when the type's values own memory (kind 2).
LINTARA_API int kzTypeAllocated(const kzValueType* type);

// ---- Values ----
LINTARA_API kzValue kzValueStr(const char* text);
LINTARA_API kzValue kzValueInt(long value);
LINTARA_API long kzValueToInt(kzValue value);
LINTARA_API const char* kzValueToStr(kzValue value);
// New allocated values of the floating-point (tag "Double") and 64-bit sets
// (tag "kzInt64T"); freed by the type's free operation.
LINTARA_API kzValue kzDoubleNew(double value);
LINTARA_API kzValue kzInt64New(uint32_t low, int32_t high);

// ---- Conversion ----
// Converts a value of one type to another; the result is left in kzValueParsed
// (and returned). Raises 1401 for a direct conversion out of range, the target's
// parse error, or 1409 when no conversion exists. A kzVoidVT target does nothing.
LINTARA_API kzValue kzTypeConvert(kzValueType* from, kzValueType* to, kzValue value);
typedef kzValue (*kzTypeConverterFn)(kzValueType* from, kzValueType* to, kzValue value);
// Registers (or replaces) the routine for the pair of types.
LINTARA_API void kzTypeConverterAdd(kzValueType* from, kzValueType* to,
                                    kzTypeConverterFn routine);
// 1 when the printed value parses again with the type (always 1 for the
// object, type, reference and database sets); 0 when that parse raises.
LINTARA_API int kzTypeRoundTrip(kzValueType* type, kzValue* value);

// ---- Byte blocks ----
typedef struct kzByteBlock {
  void* data;
  int size;
  int references;
} kzByteBlock;
LINTARA_API kzByteBlock* kzByteBlockNew(const void* memory, int size);
LINTARA_API kzByteBlock* kzByteBlockAddRef(kzByteBlock* block);
LINTARA_API void kzByteBlockRelease(kzByteBlock* block);
LINTARA_API int kzByteBlockSize(const kzByteBlock* block);
LINTARA_API void* kzByteBlockData(const kzByteBlock* block);

// ---- File checks ----
// 1 when a temporary file can be made in the path's directory and opened for
// writing (it is removed again).
LINTARA_API int kzDirWritable(const char* path);
// 1 when the path (of a file that does not exist) can be opened for writing;
// the file is removed again.
LINTARA_API int kzFileCreatable(const char* path);

LINTARA_C_END
