// The library directory list of the host: a process-wide ordered list of
// library directories (library name, directory, mode), read from short
// specifications "[mode] path (name)" or "number path (name)". Failures set
// one status word (negative codes; qlm_get_status) and answer null, -1 or 0.
//
// Records are owned by the list; a record the caller holds is checked before
// use, so a released or foreign pointer is treated as null (-1).
#pragma once

#include "runtime/export.h"

LINTARA_C_BEGIN

typedef struct lib_dir lib_dir;

// Mode flags of a record.
#define QLM_PRIMARY 0x1
#define QLM_READONLY 0x2
#define QLM_MEGAFILE 0x4  // set with QLM_READONLY
#define QLM_L 0x8

// Status values.
#define QLM_ST_NULL -1            // null record; library exists; record still listed
#define QLM_ST_NO_DIR -2          // the directory does not exist
#define QLM_ST_MIXED -3           // numbered and lettered records mixed
#define QLM_ST_BAD_LETTER -4      // an unknown mode letter
#define QLM_ST_PATH -5            // another path error; the record has a name
#define QLM_ST_SYNTAX -6          // unparsable specification
#define QLM_ST_NUMBER_USED -7     // number already in the list
#define QLM_ST_CONFLICT -8        // conflicting mode letters
#define QLM_ST_NO_MODE -9         // none of p, r, w, m
#define QLM_ST_CREATE -10         // the directory cannot be created
#define QLM_ST_NO_PATH -11        // the record has no path
#define QLM_ST_SECOND_PRIMARY -12 // a second primary directory
#define QLM_ST_BAD_NAME -13       // the library name is not valid
#define QLM_ST_NO_LIBRARY -14     // no library of that name
#define QLM_ST_RANGE -15          // number outside 0 to 20
#define QLM_ST_EXISTS -101        // the subdirectory exists already

LINTARA_API lib_dir* qlm_read(const char* spec);
// With create set, a missing directory is made first (then read as qlm_read).
LINTARA_API lib_dir* qlm_read_and_create(const char* spec, int create);
// A record in no list: read-write, no name, the directory's full path.
LINTARA_API lib_dir* qlm_create_dir_id(const char* path);
LINTARA_API lib_dir* qlm_add_lib_placeholder(const char* name);
LINTARA_API int qlm_destroy_dir_id(lib_dir* dir);
LINTARA_API void qlm_free_all_dir(void);
LINTARA_API int qlm_id_remove_dir(lib_dir* dir);
LINTARA_API const char* qlm_id_get_name(lib_dir* dir);
LINTARA_API int qlm_id_set_name(lib_dir* dir, const char* name);
LINTARA_API const char* qlm_id_get_path(lib_dir* dir);
LINTARA_API const char* qlm_id_get_rpath(lib_dir* dir);
LINTARA_API int qlm_id_get_number(lib_dir* dir);
LINTARA_API int qlm_id_writable(lib_dir* dir);
LINTARA_API int qlm_id_readonly(lib_dir* dir);
LINTARA_API int qlm_id_megafile(lib_dir* dir);
// Each text argument given: pointing to a buffer, the text is copied into it
// (the buffer must hold it); pointing to null, it receives the record's own.
LINTARA_API int qlm_id_dirinfo(lib_dir* dir, int* number, char** name, char** path,
                               char** rpath);
LINTARA_API lib_dir* qlm_id_next_dir(lib_dir* dir);
LINTARA_API lib_dir* qlm_id_next_libdir(lib_dir* dir, const char* name);
LINTARA_API const char* qlm_next_library(const char* name);
LINTARA_API int qlm_library_exists(const char* name);
LINTARA_API lib_dir* qlm_library_first_writable(const char* name);
LINTARA_API lib_dir* qlm_get_primary_dir(void);
LINTARA_API int qlm_chk_library_name(const char* name);
// The record's path with each blank-separated word appended as a
// subdirectory ("dir\SCH\SAV\"); release with qlm_mfree.
LINTARA_API char* qlm_id_build_path(lib_dir* dir, const char* subdirs);
// 0 made; -101 there already; -10 cannot be made; or the build status.
LINTARA_API int qlm_id_create_subdir(lib_dir* dir, const char* subdirs);
// "[pwml] rpath (name)" or "%2d rpath (name)"; release with qlm_mfree.
LINTARA_API char* qlm_id_write(lib_dir* dir);
LINTARA_API void qlm_mfree(char* text);
LINTARA_API int qlm_get_status(void);
LINTARA_API int qlm_enable_vfile_search_order(void);
LINTARA_API int qlm_disable_vfile_search_order(void);

// The mode text of a search type ("p", "r" or "w", "m"; no brackets) into
// buffer (4 bytes): 0, or 12 without a buffer.
LINTARA_API int ozmSearchModeText(int searchType, char* buffer);

LINTARA_C_END
