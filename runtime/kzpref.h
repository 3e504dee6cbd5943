// Preference databases of the older layer: named sets of typed options whose
// values come from ini files, the command line and the program, in that rising order.
#pragma once

#include <stdint.h>

#include "runtime/export.h"
#include "runtime/kzvalue.h"

LINTARA_C_BEGIN

typedef struct kzMsgFile kzMsgFile;      // a message catalogue (runtime/kzmsg.h)
typedef struct kzHashTable kzHashTable;  // runtime/kzhash.h

// ---- Where a value came from (option flags) ----
#define KZ_PREF_SET 0x1          // the current value is not the default
#define KZ_PREF_PROGRAM 0x2      // set by the program (kzPrefSet)
#define KZ_PREF_CMDLINE 0x4      // set from the command line
#define KZ_PREF_INI_ALL 0x8      // set from an ini entry for all databases
#define KZ_PREF_INI_DB 0x10      // set from an ini entry for this database
#define KZ_PREF_NO_MARKER 0x20   // written without the "|5.0" marker (set at creation)

// One option (allocation tag "kzPrefOption").
typedef struct kzPrefOption {
  kzValueType* type;          // a reference is held
  char* key;                  // lower case; the table key
  char* declaredKey;          // as declared
  kzMsgFile* helpCatalogue;   // catalogue of the help text, or null
  char* iniFile;              // ini file name that last set the value, or null
  char* help;                 // own copy of the help text (null with a catalogue)
  int helpNumber;             // help message number with a catalogue
  int iniLine;                // line in that ini file
  int order;                  // creation sequence number
  kzValue defaultValue;       // copied by the type when its values are allocated
  kzValue currentValue;       // shares the default's storage until first set
  uint32_t flags;             // KZ_PREF_*
} kzPrefOption;

// A database (allocation tag "kzPrefDB").
typedef struct kzPrefDB {
  char* name;           // lower case; the registry key
  char* displayName;    // as written at creation
  int references;
  kzHashTable* options; // lower-case key -> kzPrefOption
} kzPrefDB;

// Values are kzPrefDB records, printed by display name.
LINTARA_API extern kzValueType kzPrefVT;

// ---- Databases ----
// The database of that name (letter case ignored), created if new; one
// reference added.
LINTARA_API kzPrefDB* kzPrefDBGet(const char* name);
// Drops a reference; the last one removes the database and frees its options.
LINTARA_API void kzPrefDBRelease(kzPrefDB* db);

// ---- Declaring options ----
// Declares an option; the default is copied by the type. A key already present
// raises 1502 ("kzlib", class 2). Result 0.
LINTARA_API int kzPrefAdd(kzPrefDB* db, const char* key, kzValueType* type, const char* help,
                          kzValue defaultValue);
// The same with the help text taken from message helpNumber of the catalogue.
LINTARA_API int kzPrefAddMsg(kzPrefDB* db, const char* key, kzValueType* type,
                             kzMsgFile* helpCatalogue, int helpNumber, kzValue defaultValue);
// Add or replace without the duplicate check: 1 when an option was replaced.
LINTARA_API int kzPrefReplace(kzPrefDB* db, const char* key, kzValueType* type, const char* help,
                              kzValue defaultValue);
LINTARA_API int kzPrefReplaceMsg(kzPrefDB* db, const char* key, kzValueType* type,
                                 kzMsgFile* helpCatalogue, int helpNumber, kzValue defaultValue);
// Adds or replaces an option without help that records an ini file and line.
LINTARA_API kzPrefOption* kzPrefAddNoHelp(kzPrefDB* db, const char* key, kzValueType* type,
                                          const char* iniFile, int line, kzValue defaultValue);
// Routines run on the default and current value slots of every option of the
// named type when it is made and when it is freed.
typedef void (*kzPrefTypeHookFn)(kzValue* defaultSlot, kzValue* currentSlot);
LINTARA_API void kzPrefTypeHookSet(const char* typeName, kzPrefTypeHookFn onCreate,
                                   kzPrefTypeHookFn onFree);

// ---- Reading and setting ----
// A key the database does not have raises 1500 ("kzlib", class 2) with
// "<database>.<key>".
LINTARA_API kzPrefOption* kzPrefOptionFind(kzPrefDB* db, const char* key);
LINTARA_API kzValue kzPrefGet(kzPrefDB* db, const char* key);
LINTARA_API kzValueType* kzPrefGetType(kzPrefDB* db, const char* key);
LINTARA_API kzValue kzPrefGetDefault(kzPrefDB* db, const char* key);
LINTARA_API int kzPrefIsSet(kzPrefDB* db, const char* key);
// Sets the value from the program (a copy when values are allocated); it then
// beats the command line and the ini files.
LINTARA_API void kzPrefSet(kzPrefDB* db, const char* key, kzValue value);
// Back to the default: the value set is freed and every source flag cleared.
LINTARA_API void kzPrefReset(kzPrefDB* db, const char* key);
// Sets or clears KZ_PREF_NO_MARKER.
LINTARA_API void kzPrefSetNoMarker(kzPrefDB* db, const char* key, int on);

// ---- Ini files ----
// Entry lines: ["|5.0 "][database.]key value ["| comment"]; the value is plain
// text up to "|" or a double-quoted text (\" and \\ escapes). Entries without a
// database apply to every database that has the key; entries for one database
// beat them. Names without directory are found on the design search path (the
// extension "ini" added when missing).

// Reads the file into the pending entries: 1 when read (or read before), 0 when
// not found. A bad line raises 1501 at "<file>, line <n>" with the cause (1503,
// 1504) chained.
LINTARA_API int kzPrefReadIni(const char* name);
// Applies the pending entries to the registered databases. A bad value of an
// entry for one database raises the type's parse error; bad values of entries
// for all databases are skipped.
LINTARA_API void kzPrefApply(void);
// The command line (when argc is given), then the ini file (when named), then
// kzPrefApply, whose errors raise 1501 at the file and line of the entry. The
// result of the ini reading, 1 without an ini name.
LINTARA_API int kzPrefInit(const char* iniName, int* argc, char** argv);
// Reads a file straight into one database: its own and global entries are
// parsed into its options at once (own entries raise 1501 on a bad value);
// entries of keys it does not have go to the callback, which may add them
// (kzPrefAddNoHelp) and answers 0 to stop reading; without a callback they
// are added as kzStringVT options. 1 when read, 0 when not found.
typedef int (*kzPrefIniEntryFn)(void* user, kzPrefDB* db, const char* key, const char* value,
                                const char* iniFile, int line);
LINTARA_API int kzPrefReadIniFor(kzPrefDB* db, const char* iniName, kzPrefIniEntryFn callback,
                                 void* user);
// Rewrites the ini file (db null: every database) through a temporary file
// renamed over it: lines of other databases and comments are kept, entries of
// the database's options get their current values, and set options not yet in
// the file are appended (with "<database>." when withPrefix). Rewrites of one
// file by several processes follow each other, each reading the last one's
// whole file. 1 once the new file is on the disk, or 0 when the file cannot
// be written (it then stays as it was).
LINTARA_API int kzPrefWriteIni(kzPrefDB* db, const char* path, int withPrefix);

// ---- Walks and listings ----
// Arguments: user data, database, display name, declared key, help text, type,
// current value, default value, set flag. Answer 0 stops the walk.
typedef int (*kzPrefWalkFn)(void* user, kzPrefDB* db, const char* dbName, const char* key,
                            const char* help, kzValueType* type, kzValue current,
                            kzValue defaultValue, int set);
// Options in order; with hide, those whose help begins "~~" are skipped. 0 when
// the callback stopped the walk, else 1.
LINTARA_API int kzPrefWalk(kzPrefDB* db, kzPrefWalkFn callback, void* user, int hide);
// One database, or every database (null) in registry order.
LINTARA_API int kzPrefWalkAll(kzPrefDB* db, kzPrefWalkFn callback, void* user);
LINTARA_API int kzPrefWalkAllVisible(kzPrefDB* db, kzPrefWalkFn callback, void* user);
// Order numbers 0, 1, ... in key order.
LINTARA_API void kzPrefRenumber(kzPrefDB* db);
// 1 after listing every visible option on standard output when an argument
// is "-usage", "-?" or "-help"; else 0.
LINTARA_API int kzPrefUsage(int* argc, char** argv);

// ---- Command line ----
// The default database of options written without "<database>.": the base
// name of the program (at most 80 characters), or the name given; null gives
// no default.
LINTARA_API void kzPrefSetProgram(const char* programPath);
LINTARA_API void kzPrefSetDefaultDB(const char* name);
// Callback of kzArgScan: 1 the argument was used, 2 it and its value were used,
// 3 not used, anything else stops the scan. next is null for the last one.
typedef int (*kzArgFn)(void* user, const char* arg, const char* next);
// Offers every argument after the program name that begins with "-" or "+";
// used arguments move behind the remaining ones (argv is permuted, nothing is
// lost) and *argc drops by their number.
LINTARA_API void kzArgScan(int* argc, char** argv, kzArgFn callback, void* user);
// The option callback of kzPrefInit: "+db.key" / "-db.key" set a boolean
// option, "-db.key value" any other; unknown databases and keys are left.
LINTARA_API int kzPrefArgOption(void* user, const char* arg, const char* next);
// Leading "-" arguments looked up by exact name or unique prefix, first among
// value names (the next argument is the value) then among flag names (the flag
// becomes 1); the scan ends at any other argument. Used arguments move behind
// the rest; returns how many were used.
LINTARA_API int kzArgScanAbbrev(int* argc, char** argv, const char* const* valueNames,
                                int valueCount, char** values, const char* const* flagNames,
                                int flagCount, int* flags);
// Removes the first argument equal to name (case ignored) and returns it
// (flag 1), or removes it with the next argument and returns that (flag 0);
// the vector is closed up and ended with null. Null when absent.
LINTARA_API char* kzArgTake(int* argc, char** argv, const char* name, int flag);

// ---- The "err" database ----
// Declares the ten options of the error reporting in db, in this order, with
// help texts 1144 to 1153 of "kzlib": action_status (kzErrActionVT,
// statusLine), action_note, action_warning, action_error (alertBox),
// style_stderr (kzErrStyleVT, verbose), style_statusLine, style_alertBox
// (terse), stdout (kzOnOffVT, On), logging (On), keep_logfiles
// (kzUnsignedIntVT, 0).
LINTARA_API void kzErrPrefAdd(kzPrefDB* db);

LINTARA_C_END
