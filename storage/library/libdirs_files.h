// The library layer's services for the host: opening a library directory from
// its specification text, the wildcard match, the current project's library
// names, the files of a library or directory, and the description files
// ("data.des") of libraries.
#pragma once

#include "runtime/export.h"
#include "storage/library/libdirs.h"

typedef struct kzHashTable kzHashTable;
struct qdbox_name_struct;
class block;

LINTARA_C_BEGIN

// Reads the text after its first word as a library-directory specification,
// creating a missing directory; a writable one gets its subdirectories. 1 or 0
// (failures logged).
LINTARA_API int qjOpenLibFromSpec(const char* text);

// "*" any run (also empty), "?" any one character, letters in any case; the
// whole name must match. 1 or 0.
LINTARA_API int qjWildMatch(const char* pattern, const char* name);

// Reads a description file: "name description" lines, the name lower-cased;
// name -> description and description -> name, case ignored; an entry whose
// name or (non-empty) description is a key already is skipped. Null when the
// file cannot be read. The caller owns the table (qjFreeDescriptions).
LINTARA_API kzHashTable* qjReadDescriptions(const char* path);
LINTARA_API void qjFreeDescriptions(kzHashTable* table);
// Releases a null-ended array of texts and the array.
LINTARA_API void qjFreeTextArray(char** texts);

typedef int (*qjTextFn)(const char* text, void* data);
// The library name list of the current project: each library as "(name)"
// with its first directory, each unnamed directory as its path, in view
// order. An entry's first text is owned, its second word is the directory
// object (not owned): free the list with qjFreeLibNameList.
LINTARA_API qdbox_name_struct* qjLibNameList(void);
LINTARA_API void qjFreeLibNameList(qdbox_name_struct* first);
// Each library of the current project as "(name)" (once, with its first
// directory), each unnamed directory as its path; the function's first
// non-zero answer, else 0. The second form passes each entry's directory path.
LINTARA_API int qjForEachLibName(qjTextFn fn, void* data);
LINTARA_API int qjForEachLibPath(qjTextFn fn, void* data);
// The files of the type (0 sheet, 1 symbol, 3 wirelist, 4 pin order, 5
// occurrence attributes, -2 description, -3/-4 sheet saved/backup, -5/-6
// symbol saved/backup) in the library's directories (or the project
// directory of that path) whose "name.ext" is a valid symbol name matching
// the pattern, sorted without regard to case; the function's first non-zero
// answer, 0, or -1 when the text names neither a library nor a directory. The
// members of a megafile library count as its files.
LINTARA_API int qjListFiles(int fileType, const char* libOrDir, const char* pattern, qjTextFn fn,
                            void* data);
// The files of the block's kind in the directory of its file whose names
// match the block's name, ".*" and the pattern, as qjListFiles; -1 when the
// block has no file in a directory.
LINTARA_API int qjListBlockFiles(block* b, const char* pattern, qjTextFn fn, void* data);
// The same names as a null-ended array (qjFreeTextArray); the library's
// description table into *descriptions when it is given.
LINTARA_API char** qjFileListArray(int fileType, const char* libOrDir, const char* pattern,
                                   kzHashTable** descriptions);
// The description table of the library's first directory ("data.des"), read
// once per path and kept for the process (not to be freed); null when there
// is none.
LINTARA_API kzHashTable* qjLibDescriptions(const char* library);
// Removes enclosing parentheses in place; 1 a library of the project, 2 a
// project directory path or "!", -1 neither.
LINTARA_API int qjLibTextKind(char* text);

LINTARA_C_END
