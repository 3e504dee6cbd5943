// Read-only library megafiles: one library file (modifier "lib") holding the
// members one after another, each ending at a Ctrl-Z or the end of the file,
// and an index file (modifier "tbl") of fixed 30-byte text records, each the
// member's file name and its offset in the library.
//
// Member names are compared in lower case. The index is kept in memory on
// the index object while directory caching is on; with caching off the
// records are read from the index file itself, with the same answers.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "storage/core/records.h"

// Width of one index record; a trailing partial record is ignored.
#define OZM_MEGA_RECORD 30
// A member name buffer: the longest name a record can hold and the end mark.
#define OZM_MEGA_NAME_SIZE (OZM_MEGA_RECORD + 1)
// Size of the chunks a member is copied in.
#define OZM_MEGA_CHUNK 1024

// Flags of ozmiOpenLibrary and ozmiOpenIndex.
#define ozmMegaREWIND 0x1   // start from the top
#define ozmMegaSEEK 0x2     // library: go to the member offset last positioned
#define ozmMegaRELEASE 0x4  // close the file (the index keeps its entries)

// One index record. Offsets that are negative or cannot be read are -1.
typedef struct ozmiMegaRecord {
  char name[OZM_MEGA_NAME_SIZE];  // lower case; empty for a padding record
  int32_t offset;
} ozmiMegaRecord;

typedef int (*ozmMemberFn)(const char* memberName, void* argument);

LINTARA_C_BEGIN

// Parses one record of OZM_MEGA_RECORD bytes (no terminator needed): 1 when
// it names a member, 0 for a blank one.
int ozmiParseMegaRecord(const char* bytes, ozmiMegaRecord* record);
// Reads the next whole record of an index stream into the record: 1, or 0
// at the end (a partial record ends the file).
int ozmiReadMegaRecord(FILE* stream, ozmiMegaRecord* record);

// The first class of the database's schema that has ozmFlagMEGAFILE and
// lists the member class among its children; null when there is none.
ClassTable* ozmiMegaClass(DatabaseTable* database, ClassTable* memberClass);

// The library object of the directory for the member class, opened for
// binary reading: 13 no megafile class, 12 it cannot be opened.
ozmiObject* ozmiOpenLibrary(ClassTable* memberClass, int* status, ozmiObject* directory,
                            int flags);
// The index object, open, with its entries loaded unless caching is off: 13
// no megafile class, 12 it cannot be opened or rewound.
ozmiObject* ozmiOpenIndex(ozmiObject* directory, ClassTable* memberClass, int flags,
                          int* status);
// (Re)reads the index file into the object unless the entries held are up to
// date: 0, 12 the file cannot be read.
int ozmiLoadIndex(ozmiObject* indexObject);
void ozmiFreeIndex(ozmiObject* indexObject);
// Number of entries held in memory (0 without).
int ozmiIndexCount(ozmiObject* indexObject);

// The offset of the next member matching the patterns after the last one
// found (from the top when fromStart), or -1. The member's file name goes to
// memberName (OZM_MEGA_NAME_SIZE bytes) and the library path to libraryPath
// (ZV_PATH_MAX bytes); either may be null.
int32_t ozmiNextMember(ozmiObject* directory, ClassTable* memberClass, const char* namePattern,
                       const char* modifierPattern, int version, char* memberName,
                       char* libraryPath, int fromStart);
// The offset of the first member matching the name and modifier, or -1; the
// library path to libraryPath (ZV_PATH_MAX bytes, may be null). The index
// file is closed again (its entries stay cached).
int32_t ozmiLocateMember(ozmiObject* directory, ClassTable* memberClass, const char* name,
                         const char* modifier, int version, char* libraryPath);
// Calls the callback with each matching member's file name while it answers
// 1; answers its last result (0 when nothing matched).
int ozmForEachMember(ozmiObject* directory, ClassTable* memberClass, const char* namePattern,
                     const char* modifierPattern, int version, ozmMemberFn callback,
                     void* argument);

// Copies a member from the source's position to its end: 0; 34 a short write.
int ozmiCopyMember(FILE* source, FILE* destination);
// Writes the member's data to the path: 35 the member's own path, 12 any
// failure.
int ozmiExtractMember(ozmiObject* member, const char* path);
// Copies the members the source names (the first only unless wild) to the
// destination's path, or into a composite destination under their names: 0.
int ozmiExtractMatching(ozmiObject* source, ozmiObject* destination, int wild);
// The same onto a path, or into a directory under the members' names.
int ozmiExtractMatchingTo(ozmiObject* source, const char* target, int intoDirectory, int wild);
// Copies every matching member into the directory under its name: 0.
int ozmExtractMembers(ozmiObject* directory, ClassTable* memberClass, const char* namePattern,
                      const char* modifierPattern, int version, const char* targetDirectory);

LINTARA_C_END

// The path a member is extracted to inside the directory: directory "\"
// name. A member name comes from outside (the index file): false, and no
// path, when it is empty or would lead out of the directory, being absolute
// (a leading separator or a drive) or holding a ".." part. The extractions
// refuse such members, and any whose path is the library or index file
// itself, with a trace message and an error counted.
bool ozmiMemberPath(const char* directory, const char* memberName, std::string* path);
