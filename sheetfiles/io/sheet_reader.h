// The sheet-file reader: one sheet or symbol file into a block, with the
// component date check that follows every read of a file.
#pragma once

#include <cstdio>

#include "runtime/export.h"

class block;
struct ozmiObject;

LINTARA_C_BEGIN

// Reads the text stream of an open object file into the block, then checks
// the component dates and migrates 2005 data. 0 when the object is not open
// as a text stream, else the reader's result (below).
LINTARA_API int qjBlockReadFile(block* b, ozmiObject* file);
// The same for a stream the caller opened.
LINTARA_API int qjBlockReadStream(block* b, FILE* stream);

// Reads one file into the block: 1 when it was read (also when it was empty
// or reading stopped early for another reason than its first line), 0 when
// the first line is not a version record or its version is refused; the
// block is then read-only (flags 2 and 8). A block whose read stopped before
// its end record is read-only too, so that no save writes part of a file.
LINTARA_API int q_read_data(FILE* stream, block* b);

// Component date check (setting CHECK_COMP_DATES): every instance whose date
// differs from its symbol's is marked out of date; message 5112 gives the
// count. 1 when such an instance's symbol has a PARTS value above 1, else 0.
LINTARA_API int q_chk_comps_dts(block* b);

// The cancellation poll asked after each record and between checker passes;
// nothing cancels here, so it answers 0.
LINTARA_API int check_c(void);

LINTARA_C_END
