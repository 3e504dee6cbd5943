// The files of a block: lock information, writability of its sheet, symbol
// and wirelist files, and the saved occurrence values of reference designators.
#pragma once

#include <cstdint>

#include "runtime/export.h"

class block;
class component;
struct HatString;

// The lock-information record a block keeps (tag "qjLockInfo"): a text
// (q_alloc_string), two words and the modification stamp (-1: a changed file
// on disk is to be ignored).
struct qjLockInfo {
  char* text;
  int32_t word1;
  int32_t word2;
  int32_t stamp;
};

LINTARA_C_BEGIN

// The block's read-only flag; nothing is locked.
LINTARA_API int qjBlockLockFile(block* b);
// With a lock-information record: closes the block's file object, releases
// the record and clears it; 1, or 0 without a record.
LINTARA_API int qjBlockUnlockFile(block* b);
// Owner, creation time, process id and host of the lock of the block's file,
// then null (tag "qjLockInfoStrs"); null when the file has no lock.
LINTARA_API char** qjBlockGetLockInfo(block* b);
LINTARA_API char** qjBlockGetOatLockInfo(block* b);  // null
// Releases every string up to the null end, then the array.
LINTARA_API void qjBlockFreeLockInfo(char** info);
// Makes the lock-information record when missing and sets its stamp to -1; 0.
LINTARA_API int qjBlockIgnoreModifiedFile(block* b);
LINTARA_API int qjBlockFileIsLockable(block* b);  // 0
LINTARA_API int qjBlockLockOatFile(block* b);     // 0
LINTARA_API block* GetTopBlockForOats(block* b);  // null
// Whether the block's file moved into the sheet (sch), symbol (sym) or
// wirelist (wir) directory could be written: the class segment nearest the
// file is replaced. 0 without a file or for a megafile member.
LINTARA_API int qjBlockSchIsWritable(block* b);
LINTARA_API int qjBlockSymIsWritable(block* b);
LINTARA_API int qjBlockWirIsWritable(block* b);
LINTARA_API int qjBlockOatIsWritable(block* b);  // 1
// An existing file: a rewrite may put a new file in its place (its owner-write
// bit and its folder, os::CanReplace); another existing item: the system
// grants write access; a missing file: its folder exists and lets the user
// make it. Nothing is made or removed to find out.
LINTARA_API int qjPathIsWritable(const char* path);

// A copy (items in reverse order) of the occurrence items of the component's
// "Ref Designator" or "REFDES" attribute; null without attribute or items.
LINTARA_API HatString* qjHatSaveREFDES(const component* c);
// Puts the saved items (handed over) in front of the items of that attribute;
// 1, or 0 (the list stays the caller's) without the attribute.
LINTARA_API int qjHatRestoreREFDES(HatString* saved, component* c);

LINTARA_C_END
