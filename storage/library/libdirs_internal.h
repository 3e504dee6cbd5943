// Internal access to the library directory list, and the library layer's own
// services: subdirectories of a library, the word scanners, and registering a
// library directory on the current project's view.
#pragma once

#include "storage/library/libdirs.h"

typedef struct SrchPath SrchPath;

// The mode flags of a record; -1 (status -1) for null.
int qlm_id_get_flags(lib_dir* dir);
// Takes the record out of the list and releases it; false when it is not
// listed (then nothing happens).
bool qlmiDestroyListed(lib_dir* dir);
// Sets the status word (tests).
void qlmiSetStatus(int status);

LINTARA_C_BEGIN

// Makes one subdirectory (blank-separated levels) of a library directory:
// 1 made (logged) or already there, 0 when it cannot be made (logged).
int qjMakeLibSubdir(lib_dir* dir, const char* subdir);
// Makes SCH, SYM, WIR, SCH\SAV, SCH\BAC, SYM\SAV, SYM\BAC in that order: the
// result of the last.
int qjMakeLibSubdirs(lib_dir* dir);

// The next word (blank, tab, backspace, CR, LF, VT delimit) into buffer (size
// bytes, cut to fit): the rest of the text after it, or null when none.
const char* qjNextWord(const char* text, char* buffer, int size);
// The first delimiter after the first word, or null when the word runs to the
// end of the text.
const char* qjSkipWord(const char* text);
// The next word as a decimal number into *value: the rest of the text; 0 (a
// null text) when the word is no number; null when there is no word.
const char* qjNextNumber(const char* text, int* value);

// Adds the directory to the current project's view "Lintara" and checks it
// through the library list (made when create is set or the type is primary
// or read-write; a writable non-megafile one created gets its standard
// subdirectories). A folder the registration may create is made before the
// view takes it, and removed again when the registration fails. Only the
// record read for the check is released again. 1, or 0 with *status set by a
// failed add.
int qjRegisterLibDir(const char* path, const char* libName, int searchType, SrchPath* before,
                     int* status, int create);
int qjRegisterLibDirMarked(const char* path, const char* libName, int searchType,
                           SrchPath* before, int* status, int source);

LINTARA_C_END
