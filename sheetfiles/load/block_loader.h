// Loading blocks from their files in the project's libraries: the lock-aware
// open, the load modes, reuse of loaded blocks, read-only rules, reloads,
// reopening and suspending a block's file, and the loaded-block look-ups.
//
// A loaded block sits in the list of its kind (q_dtypes), which holds one
// reference; every loader adds one more for its caller. After loading, the
// block's file id stays linked but closed; writing reopens it.
#pragma once

#include <stdint.h>

#include "runtime/export.h"

class block;
struct ozmiObject;

namespace Pellan {
class Index;
}

// Load modes.
#define Q_LOAD_CREATE 0   // a missing file is created
#define Q_LOAD_EMPTY 1    // a missing file gives a new empty block (flags 0x1a)
#define Q_LOAD_EXISTING 2 // a missing or unreadable file gives no block
// Any other mode links the file without opening it (the read then fails).

// Loader statuses.
#define Q_LOAD_OK 0
#define Q_LOAD_UNREADABLE 1
#define Q_LOAD_NOT_CREATED 7

// Block flags set by loading.
#define Q_BLOCK_CREATED 0x1u
#define Q_BLOCK_READONLY 0x2u
#define Q_BLOCK_LOCKED_BY_OTHER 0x4u
#define Q_BLOCK_NEW_EMPTY 0x1au
#define Q_BLOCK_LIBRARY_FROM_DIR 0x20u

// Results of the lock-aware open.
#define Q_OPEN_WRITABLE 0
#define Q_OPEN_MISSING 1
#define Q_OPEN_ALREADY 2
#define Q_OPEN_LOCKED 3
#define Q_OPEN_READONLY 4
#define Q_OPEN_FAILED 1000  // plus the storage status of the read-only open

LINTARA_C_BEGIN

// ---- Loaders (block with one more reference, or null; status may be null) ----
// Kind, library (null: empty), name, sheet number, load mode. When the file
// was open already the status is left as the caller set it.
LINTARA_API block* qjBlockLoad(int kind, const char* library, const char* name, int sheet, int mode,
                               int* status);
// The same with the name lower-cased in place first; never through the
// design database and never reports a missing file.
LINTARA_API block* qjBlockLoad2(int kind, const char* library, char* name, int sheet, int mode, int* status);
// A file of the directory id; the block takes the directory's library.
LINTARA_API block* qjBlockLoadFromDir(int kind, ozmiObject* dir, const char* name, int sheet, int mode,
                                      int* status);
// A new block read from a plain file "DIR\NAME.SHEET" without a file id or
// lock and without looking among loaded blocks.
LINTARA_API block* qjBlockLoadDirect(int kind, const char* library, const char* path, int mode, int* status);
// A symbol "NAME[.VERSION]" (version 1 when missing, unreadable or 0) with
// load mode 2.
LINTARA_API block* qjBlockLoadSymbolVersion(const char* text);

// "[LIB:]NAME[.SHEET]" of kind 0 (schematic) or 1 (symbol) with load mode 2:
// 0 when a block was found or loaded, 1 otherwise. The block stays in its
// kind's list; no reference is added.
LINTARA_API int q_load_block(int kind, const char* text);
// Reads the file of an empty block into it: 1 when its file could be opened
// (the read's failure is reported as for any load), else 0.
LINTARA_API int q_reload_block(block* b);

// Reads a loaded block again from its file (the given file id, or its own):
// 1, or 0 when the file cannot be reopened. The loaded schematics' instances
// of a re-read symbol stay bound to its pins by their ids; a connection of a
// pin that is gone is dropped and its joints become end joints.
LINTARA_API int qjReloadBlock(block* b, ozmiObject* file);
// The same for the current block, its occurrence values taken off first.
LINTARA_API int qjReloadCurrentBlock(void);

// ---- The block's file ----
// Mode 1 read, 2 write, 3 write unless read-only (then read): 1/0 of the
// reopen; -1 for mode 2 on a read-only block. Writing never truncates: the
// file is reopened for reading and writing, which takes its lock.
LINTARA_API int qjBlockReopen(block* b, int mode);
// Closes the block's file, keeping its lock only for a writable block.
LINTARA_API void qjBlockSuspend(block* b);
// While set, every load opens for reading only.
LINTARA_API void qjSetBlockReadOnly(unsigned int on);
LINTARA_API unsigned int qjGetBlockReadOnly(void);

// ---- Making and finding blocks ----
// A new block in its kind's list (one reference, the list's). Without a
// library (null or empty) and with a file id it takes the library of the
// file's directory and flag 0x20 when that is not empty.
LINTARA_API block* new_block(ozmiObject* file, int kind, const char* library, const char* name, int sheet);
// The loaded block of the kind whose file id is the one given; null for none.
LINTARA_API block* qjBlockFindByFile(int kind, ozmiObject* file);

// ---- Releasing loaded symbols ----
// Ends loaded symbols that nothing else uses, to free memory between designs:
// every one (the number ended), or the one of a name (letter case ignored),
// library and sheet number (1 when it ended, else 0). A symbol still placed
// on a loaded sheet, or held by another reference, stays loaded.
LINTARA_API int qjFreeLoadedSymbols(void);
LINTARA_API int qjFreeLoadedSymbol(const char* name, const char* library, int sheet);

// ---- Numbers for new names ----
// The smallest n from 1 up whose text in the format (one integer conversion
// such as "N$%d"; flags and width allowed) is not in use: no splice's REFDES
// value, or no label text of the block. -1 for a null block or a format that
// is not one integer conversion.
LINTARA_API int q_find_next_splice_nr(block* b, const char* format);
LINTARA_API int q_find_next_wire_nr(block* b, const char* format);

// ---- Kept for callers of the flat interface ----
LINTARA_API int q_restore_block(void);  // 0
LINTARA_API void qjBlockReportError(int, int, int, int, int, int);

LINTARA_C_END

// The first loaded block of the kind matching library (letter case ignored;
// an empty one also matches a block with flag 0x20), name (letter case
// ignored), sheet number and path (exact; the file loaders use the empty
// path); null for none.
LINTARA_API block* find_block_in_memory(int kind, const char* path, const char* library, const char* name,
                                        int sheet);
LINTARA_API block* find_block_in_memory(int kind, const char* library, const char* name, int sheet);
// The loaded block whose database Index equals the one given.
LINTARA_API block* find_block_in_memory(int kind, const ::Pellan::Index& index);

// Nothing to load by default: 1.
LINTARA_API int load_default_sheet(block* b);
