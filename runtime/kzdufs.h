// Portable binary files: a 2-byte header telling byte order and element sizes,
// then data that readers convert to the engine's layout (little-endian, 32-bit).
#pragma once

#include <cstddef>
#include <cstdio>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Header: version 1, then the layout byte. Bit 0 most significant byte first;
// bit 1 int of 8 (else 4); bits 2-3 long of 2, 4, 8 or 16; bit 4 short of 4
// (else 2); bit 5 pointer of 8 (else 4); bit 6 double of 16 (else 8); bit 7
// always set. Writers write 0x84: LSB first, int 4, long 4, short 2, pointer
// 4, double 8. Data positions count from the first byte after the header.
#define KZ_DUFS_VERSION 1
#define KZ_DUFS_LAYOUT 0x84
#define KZ_DUFS_TAG 0x1234567

// Element types of kzDufsBRead, with their size in memory.
enum kzDufsBType : int {
  kzDufsByte = 0,     // 1, never converted
  kzDufsShort = 1,    // 2
  kzDufsLong = 2,     // 4 (3 and any other type up to 7 not named here too)
  kzDufsEnum = 3,     // 4, read as a long
  kzDufsInt = 4,      // 4
  kzDufsPointer = 5,  // 4
  kzDufsDouble = 6,   // 8
  kzDufsString = 7,   // length byte L, L characters; L + 1 bytes with a NUL
};

// An open portable binary file (allocation tag "kzdufsb"); fields in the order
// of the original record.
typedef struct kzDufsBID {
  FILE* stream;
  char* path;            // own copy, null for a stream handed in
  int tag;               // KZ_DUFS_TAG while the handle is valid
  int convert;           // reversing or any size differs
  int reverse;           // the file is most significant byte first
  int intSize, intDiffers;
  int longSize, longDiffers;
  int shortSize, shortDiffers;
  int pointerSize, pointerDiffers;
  int doubleSize, doubleDiffers;
  int bit7;
  int mode;              // 1 "r", 2 "w", 3 "w+"
} kzDufsBID;

// Opens path with mode ("r", "w" or "w+"; "b" is added) through zvFopen and
// reads or writes the header. Null when the file cannot be opened or the
// header not read (too short) or written (the file is then removed); the
// system error number is kept. A bad header or mode raises (see below) after
// closing the file (and removing it for "w" modes). Null path or mode: 1311.
LINTARA_API kzDufsBID* kzDufsBFopen(const char* path, const char* mode);
// The same for a stream already open (positioned anywhere; reading rewinds).
// On failure the stream stays open and the caller's; once a handle is made,
// kzDufsBClose closes it.
LINTARA_API kzDufsBID* kzDufsBOpenStream(FILE* stream, const char* mode);
// Checks a header and builds the handle: 1300 version not 1, 1301 bit 7
// clear, 1302 pointer not 4 or double not 8 (class 2); 1306 bad mode (class 1).
LINTARA_API kzDufsBID* kzDufsBSetup(int version, int layout, FILE* stream, const char* mode,
                                    const char* path);

// Reads count elements of the type into dest, converted to the memory layout;
// sign set widens with the sign and checks narrowing as signed. Returns the
// whole elements read (type 7 reads one string: 1 or 0; types above 7 read
// nothing). A value that does not fit the memory size raises 1320 (class 2).
LINTARA_API int kzDufsBRead(kzDufsBID* file, void* dest, int count, int type, int sign);
// Writes count elements of size bytes unchanged; the elements written.
LINTARA_API int kzDufsBWrite(kzDufsBID* file, const void* data, int count, int size);
// One length byte and the characters (null: length 0). 1, or 0 when the write
// failed; 256 characters or more raise 1312 (class 1).
LINTARA_API int kzDufsBWriteString(kzDufsBID* file, const char* text);

// Data position (stream position minus the header).
LINTARA_API long kzDufsBTell(kzDufsBID* file);
// Seeks; from the start (origin 0) the offset counts from the data. The
// stream's result.
LINTARA_API int kzDufsBSeek(kzDufsBID* file, long offset, int origin);
LINTARA_API int kzDufsBRewind(kzDufsBID* file);
LINTARA_API FILE* kzDufsBStream(kzDufsBID* file);
// Closes the stream and frees path and handle; the close's result.
LINTARA_API int kzDufsBClose(kzDufsBID* file);
// 1 for a valid handle; raises 1310 (class 1) for null or an untagged one.
LINTARA_API int kzDufsBIDIsValid(const kzDufsBID* file);

LINTARA_C_END
