// Names of blocks (library:name.sheet), names typed by the user split into
// library and rest, and the checks of block, file and sheet names.
#pragma once

#include "runtime/export.h"

class block;

LINTARA_C_BEGIN

// ---- Block names ----
// Results are q_alloc_string texts each function keeps until its next call
// (never freed by the caller); null for a null block unless said otherwise.

// The full path of the block's file, else the primary library directory's
// path composed with the name and the sheet text.
LINTARA_API char* q_file_name(const block* b);
// library:name, or the name alone without a library.
LINTARA_API char* q_libcomp_name(const block* b);
// library:name.sheet; name.sheet alone for a null or empty library (the
// sheet only when not empty). Never null.
LINTARA_API char* qjBuildBlockName(const char* library, const char* name, const char* sheet);
// qjBuildBlockName of the block's library, name and sheet (its result).
LINTARA_API char* q_libcompext_name(const block* b);
// qjBuildBlockName when the block has a library, else q_file_name.
LINTARA_API char* q_lib_block_name(const block* b);
// Form 1 name.sheet (a buffer replaced at the next form-1 call, any length);
// 3 qjBuildBlockName; 5 q_file_name; 7 q_lib_block_name; else q_libcomp_name.
LINTARA_API char* qjBlockFullName(const block* b, int form);
// The library name, else the directory of the block's file, else the primary
// library directory.
LINTARA_API char* qjBlockDirName(const block* b);
// "PIN" for a pin block, else the sheet number in decimal; a static buffer.
LINTARA_API char* q_file_extension(const block* b);
// name.extension in the static buffer of kzStrConcatStatic ("" past 254
// characters).
LINTARA_API char* q_blk_node_name(const char* name, const char* extension);
LINTARA_API char* q_blk_full_name(const char* name, int number);

// ---- Names typed by the user ----
// The input is trimmed and rewritten in place to the part after the library;
// the library goes to `library` (at least 33 bytes, at most 32 characters).
// Library from "LIB:", "(LIB):" or, for ":NAME" and for paths beginning with
// "\", "/" or ".", the default; "!" and a part holding a separator give none.
// The rewritten input; null for an empty one.
LINTARA_API char* q_input_get_library(char* input, const char* defaultLibrary, char* library);
// The part before the last ":" as library (none for a leading ":"); the rest
// is moved to the start. The library buffer, or null for an input without
// ":", an empty input or the library "!".
LINTARA_API char* q_input_get_sel_library(char* input, char* library);

// ---- Checks (numbered messages through qErrReport; 0 refused, 1 accepted) ----
// 1194 for a number of 1000 or more; 1202 (still accepted) for a text that is
// not a legal file extension.
LINTARA_API int q_valid_sheet_num(const char* sheet);
// name.extension: a legal name and a number below 1000 as extension; no
// message.
LINTARA_API int q_valid_symbol_name(const char* name);
// [library:]name[.extension] for a block kind (4: pin). Messages 1236 (library
// not in the project), 1153 (device name), 1086 (empty name or an illegal
// character), 1200 (not a legal file name). Outputs may be null: library 33
// bytes, name and extension 256 bytes.
LINTARA_API int qjValidFileName(const char* input, int kind, char* library, char* name, char* extension);
// An empty name is valid while no symbol is loaded; else qjValidFileName.
LINTARA_API int q_valid_block_name(const char* name);
// [library:]name[.sheet] against the current library, name and sheet (the
// in/out buffers: library 33 bytes, name and sheet 256 bytes). Messages 2005
// (library not in the project) and 1104 (not a sheet number, or for symbols
// not one of the kind letters C, D, A, P = 1, 2, 3, 101).
LINTARA_API int q_lib_sch_parse(const char* input, char* library, char* name, char* sheet);
LINTARA_API int q_lib_sym_parse(const char* input, char* library, char* name, char* sheet,
                                const char* defaultSuffix);
LINTARA_API int qjBlockNameIsValid(int symbol, const char* input);
LINTARA_API int qjSymbolNameIsValid(const char* input);

LINTARA_C_END
