// Library subdirectories, file listings, description files and the word
// scanners of the library layer.
#pragma once

#include "storage/libdirs.h"

typedef struct kzHashTable kzHashTable;
typedef struct SrchPath SrchPath;
struct qdbox_name_struct;
class block;

LINTARA_C_BEGIN

// Makes one subdirectory (blank-separated levels) of a library directory:
// 1 made (logged) or already there, 0 when it cannot be made (logged).
int qjMakeLibSubdir(lib_dir* dir, const char* subdir);
// Makes SCH, SYM, WIR, SCH\SAV, SCH\BAC, SYM\SAV, SYM\BAC in that order: the
// result of the last.
int qjMakeLibSubdirs(lib_dir* dir);
// Reads the text after its first word as a library-directory specification,
// creating a missing directory; a writable one gets its subdirectories. 1 or 0
// (failures logged).
int qjOpenLibFromSpec(const char* text);

// "*" any run (also empty), "?" any one character, letters in any case; the
// whole name must match. 1 or 0.
int qjWildMatch(const char* pattern, const char* name);
// The next word (blank, tab, backspace, CR, LF, VT delimit) into buffer (size
// bytes, cut to fit): the rest of the text after it, or null when none.
const char* qjNextWord(const char* text, char* buffer, int size);
// The first delimiter after the first word, or null when the word runs to the
// end of the text.
const char* qjSkipWord(const char* text);
// The next word as a decimal number into *value: the rest of the text; 0 (a
// null text) when the word is no number; null when there is no word.
const char* qjNextNumber(const char* text, int* value);

// Reads a description file: "name description" lines, the name lower-cased;
// name -> description and description -> name, case ignored; an entry whose
// name or (non-empty) description is a key already is skipped. Null when the
// file cannot be read. The caller owns the table (qjFreeDescriptions).
kzHashTable* qjReadDescriptions(const char* path);
void qjFreeDescriptions(kzHashTable* table);
// Releases a null-ended array of texts and the array.
void qjFreeTextArray(char** texts);

LINTARA_C_END

// ---- The current project's libraries (services for the host) ----
LINTARA_C_BEGIN

// Adds the directory to the current project's view "Lintara" and checks it
// through the library list (made when create is set or the type is primary
// or read-write; a writable non-megafile one created gets its standard
// subdirectories). Only the record read for the check is released again.
// 1, or 0 with *status set by a failed add.
int qjRegisterLibDir(const char* path, const char* libName, int searchType, SrchPath* before,
                     int* status, int create);
int qjRegisterLibDirMarked(const char* path, const char* libName, int searchType,
                           SrchPath* before, int* status, int source);

typedef int (*qjTextFn)(const char* text, void* data);
// The library name list of the current project: each library as "(name)"
// with its first directory, each unnamed directory as its path, in view
// order. An entry's first text is owned, its second word is the directory
// object (not owned): free the list with qjFreeLibNameList.
qdbox_name_struct* qjLibNameList(void);
void qjFreeLibNameList(qdbox_name_struct* first);
// Each library of the current project as "(name)" (once, with its first
// directory), each unnamed directory as its path; the function's first
// non-zero answer, else 0. The second form passes each entry's directory path.
int qjForEachLibName(qjTextFn fn, void* data);
int qjForEachLibPath(qjTextFn fn, void* data);
// The files of the type (0 sheet, 1 symbol, 3 wirelist, 4 pin order, 5
// occurrence attributes, -2 description, -3/-4 sheet saved/backup, -5/-6
// symbol saved/backup) in the library's directories (or the project
// directory of that path) whose "name.ext" is a valid symbol name matching
// the pattern, sorted without regard to case; the function's first non-zero
// answer, 0, or -1 when the text names neither a library nor a directory.
int qjListFiles(int fileType, const char* libOrDir, const char* pattern, qjTextFn fn, void* data);
// The files of the block's kind in the directory of its file whose names
// match the block's name, ".*" and the pattern, as qjListFiles; -1 when the
// block has no file in a directory.
int qjListBlockFiles(block* b, const char* pattern, qjTextFn fn, void* data);
// The same names as a null-ended array (qjFreeTextArray); the library's
// description table into *descriptions when it is given.
char** qjFileListArray(int fileType, const char* libOrDir, const char* pattern,
                       kzHashTable** descriptions);
// The description table of the library's first directory ("data.des"), read
// once per path and kept for the process; null when there is none.
kzHashTable* qjLibDescriptions(const char* library);
// Removes enclosing parentheses in place; 1 a library of the project, 2 a
// project directory path or "!", -1 neither.
int qjLibTextKind(char* text);

LINTARA_C_END
