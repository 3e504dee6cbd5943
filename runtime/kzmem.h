// Tagged memory of the older layer: every block carries a static tag text.
// Raw layer with purge retries, tagged allocation, and small size classes.
#pragma once

#include <stddef.h>

#include "runtime/export.h"

LINTARA_C_BEGIN

// ---- Raw layer ----
// As the system's, but never null: a failed request runs kzMemOutOfMemory with
// the attempt number (0, 1, ...) and is asked again. Size 0 counts as 1;
// kzMemRawRealloc(null, n) allocates; kzMemRawFree ignores null.
LINTARA_API void* kzMemRawAlloc(size_t size);
LINTARA_API void* kzMemRawCalloc(size_t count, size_t size);
LINTARA_API void* kzMemRawRealloc(void* block, size_t size);
LINTARA_API void kzMemRawFree(void* block);

// The out-of-memory handler: attempts 0 and 1 run the purge routines; attempt
// 2 (or a failure while purging) prints "Out of memory.\n" and ends the process.
LINTARA_API void kzMemOutOfMemory(int attempt);

// Purge routines free caches when memory runs out; they run newest first.
typedef void (*kzMemPurgeFn)(void);
LINTARA_API void kzMemAddPurge(kzMemPurgeFn routine);
LINTARA_API void kzMemRunPurges(void);

// ---- Tagged allocation ----
// The tag is a text that lives for the whole process ("qjJOINT", "Xform"). It
// costs nothing unless KZ_MEMDBG is set (and KZ_PURIFY is not), which guards
// every block and counts live bytes per tag. Allocation never returns null; a
// negative size cannot be satisfied and ends the process as out of memory.
LINTARA_API void* kzMemAlloc(int size, const char* tag);
LINTARA_API void* kzMemCalloc(int count, int size, const char* tag);
LINTARA_API void* kzMemRealloc(void* block, int size, const char* tag);  // null block: kzMemAlloc
LINTARA_API void kzMemFree(void* block);                                 // null is ignored

// ---- Size classes: 20 classes of 8 .. 160 bytes carved from large blocks ----
// kzMemFlFree must be given the size the piece was allocated with. Off when any
// of KZ_MEMDBG, KZ_MEMFLDISABLE, KZ_PURIFY is set: then they are kzMemAlloc and
// kzMemFree. KZ_BLOCKSIZE sets the carved block size (default 32000).
LINTARA_API void* kzMemFlAlloc(int size, const char* tag);
LINTARA_API void kzMemFlFree(void* piece, int size);

// A free list of pieces of one fixed size. The head comes first, so the record
// itself serves as a list head.
typedef struct kzMemFlList {
  void* head;  // first free piece; each holds the next in its first word
  int size;    // piece size as given
  char* tag;   // own copy of the tag text
} kzMemFlList;

// Pieces of up to 160 bytes are carved raised to a multiple of 8. A null list
// gives null (alloc) or is ignored, as are null pieces.
LINTARA_API kzMemFlList* kzMemFlListNew(int size, const char* tag);
LINTARA_API void* kzMemFlListAlloc(kzMemFlList* list);
LINTARA_API void kzMemFlListFree(kzMemFlList* list, void* piece);
// Hands every free piece back to its size class and releases the list.
LINTARA_API void kzMemFlListDestroy(kzMemFlList* list);

// ---- Debug reports (do nothing unless memory debugging is on) ----
// One line of a report, without its line break.
typedef void (*kzMemLineFn)(const char* line);
// Routine block visitor: (user data, caller's address of a live block).
typedef void (*kzMemBlockFn)(void* user, void* block);

// Maximum and current usage, live bytes per tag with a bar, and the running
// numbers of the live blocks of the watched tag (KZ_MEMWATCH). The do-nothing
// routine kzNoOp (cast to kzMemLineFn), or null, sends the report to standard
// output with a line break after each line.
LINTARA_API void kzMemDbgStats(kzMemLineFn out);
LINTARA_API void kzMemDbgStatsPrint(void);
// Prints the texts of the live blocks tagged "kzString" on standard output.
LINTARA_API void kzMemDbgUnfreedStrings(void);
// Checks the guards of every live block; the first broken one ends the process
// with the violation dump.
LINTARA_API void kzMemDbgCheckAll(void);
// Calls routine(user, block) for every live block of the tag (null tag:
// "(unknown)"). The routine may free blocks.
LINTARA_API void kzMemDbgForEachTag(const char* tag, kzMemBlockFn routine, void* user);

LINTARA_C_END
