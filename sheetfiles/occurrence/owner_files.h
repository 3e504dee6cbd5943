// Owner files (".oto"): per design, in the "sch" folder of every library
// directory, the instance numbers other tools claimed ("ID") and the highest
// number each top design took over ("ON"). Read, counted and extended; never
// created and never shortened.
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

// Reads the owner file of the name in the first library directory that has
// one: the highest claimed id when it exceeds what the top design recorded,
// else -1. Both outputs are set (-1 when unknown). -1 with HATS off (outputs
// untouched) or with OATSTOOLS_FILE_BYPASS on.
LINTARA_API int qjHatCountBlocks(const char* top, const char* alias, const char* name, int* highestId,
                                 int* highestOwn);
// Adds an "ON" line for the top design and number before every ".BA" line of
// the name's owner file in every library directory (rewritten through a
// temporary file and a rename); 1, -1 with HATS off.
LINTARA_API int qjHatRewriteOTO(const char* top, const char* alias, const char* name, int number);
// For every set, the top design itself and every symbol with paths: owner
// files that claim more than was taken over are extended. 1, 0 with HATS off.
LINTARA_API int qjHatWriteOTO(void);

LINTARA_C_END

#ifdef __cplusplus
#include <string>
#include <vector>

namespace Qrl::SheetFiles::Occurrence {

// The library directories owner files are looked for in ("\" grammar), in
// order: those of the current project's view (none without a project), or
// what a replacement set here answers (null restores the project's).
using LibraryDirsFn = std::vector<std::string> (*)();
LINTARA_API void SetLibraryDirectories(LibraryDirsFn dirs);

// The owner file of a name in a library directory.
LINTARA_API std::string OwnerFilePath(const std::string& libraryDir, const std::string& name);
// The "ON" line (without line end) for the top design and number, stamped
// with the local time and the user: USERNAME "\" COMPUTERNAME when set, else
// the login and host names.
LINTARA_API std::string OwnerLine(const std::string& top, int number);

}  // namespace Qrl::SheetFiles::Occurrence
#endif
