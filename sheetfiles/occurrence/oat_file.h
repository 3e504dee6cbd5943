// Occurrence-attribute files (".oat"): reading one into the occurrence
// records of a top design, loading a schematic's own file, and where a
// sheet's file is found.
#pragma once

#include <cstdio>

#include "runtime/export.h"

class block;
struct WhichHats;
struct WhichHatHashItems;
struct WhichPaths;

LINTARA_C_BEGIN

// Reads the occurrence file of the block (the block's open occurrence file
// when one is set with qjHatSetOatStream, else the file found for it) into
// the set of the top name; the set, or null when nothing was read. The set
// is kept as the block's occurrence cache and served from it while the file
// is in sync. The file name serves messages only.
LINTARA_API WhichHats* qjHatNoLevelBlockLoadHats(const char* fileName, block* b, const char* top);
// The same with the block's name or the given top name; mode 1 asks for a
// schematic, other modes read any kind.
LINTARA_API WhichHats* qjHatNoLevelLoadDaHats(block* b, int mode, const char* top);
// Loads a schematic's occurrence file with the block as its own top design:
// 1 when a set was read; 0 with HATS off, no block, another kind, or no file
// (a read-only block is read whatever the test of the file says).
LINTARA_API int qjHatSetTheHats(block* b);
// An open occurrence file for the block (read and left open by the reader);
// null forgets it. The caller keeps ownership.
LINTARA_API void qjHatSetOatStream(block* b, FILE* stream);

// The ".oat" lines of one attribute item (its context line, "|S" lines of a
// net's contexts when a sheet number is given, its "A" line) or one date item
// (context line, "|R" line for a DATE), under the path record's path; the
// key is the item's table key. 0 written, -1 when a write failed or the key
// does not read.
LINTARA_API int qjHatWriteOatLine(const WhichHatHashItems* item, const char* key, FILE* out, const WhichPaths* path,
                                  int sheet);
LINTARA_API int qjHatWriteHopLine(const WhichHatHashItems* item, const char* key, FILE* out, const WhichPaths* path,
                                  int sheet);

LINTARA_C_END

#ifdef __cplusplus
#include <string>

namespace Qrl::SheetFiles::Occurrence {

// Where a block's ".oat" file is ("\" grammar): "<name>.oat" in the directory
// of the block's own file (the write services' target path), else
// "sch\<name>.oat" under the working directory. A block of a project's files
// is read through the file-id layer (the occurrence-attribute file of its
// name beside its file id, opened for reading and closed keeping its lock
// state); a finder set here replaces both (null restores them).
using OatPathFn = std::string (*)(const block* b);
LINTARA_API void SetOatPathFinder(OatPathFn finder);
LINTARA_API std::string OatPathOf(const block* b);

}  // namespace Qrl::SheetFiles::Occurrence
#endif
