// Deleting and copying objects and the files behind them: removing files and
// directory trees, copying files, trees and wildcard matches, record copies
// into another tree. The file steps count their successes and failures for
// the copy interface.
#pragma once

#include "storage/core/records.h"

// Copy flags.
#define ozmCopyCHILDREN 0x2      // record copy: the children too; trees: subdirectories
#define ozmCopyRECORD 0x4        // copy the record, not the files
#define ozmCopyPATH 0x40         // record copy: keep the path for the look-up
#define ozmCopyFLAGS 0x40000     // record copy: the object flags
#define ozmCopyPROPS 0x80000     // record copy: the properties
#define ozmCopyVIEWS 0x800000    // record copy: the views with their search paths

// Counters of the file steps since the copy interface last reset them.
typedef struct ozmiCopyCounters {
  int copies;    // files and records copied
  int errors;    // steps that failed
  int diskFull;  // a copy failed for lack of space
} ozmiCopyCounters;

LINTARA_C_BEGIN

extern ozmiCopyCounters ozmiCopies;
void ozmiResetCopyCounters(void);

// Removes the object's file or directory tree and closes the object: 7 a
// protected class (outside the force mode) or a parent not open for writing;
// the close, removal or lock failure otherwise.
int ozmiDeleteObj(ozmiObject* obj);
// 12 no path or the file could not be removed; 18 its lock file could not be
// removed.
int ozmiRemoveFile(const char* path);
// Removes the files, then the subdirectories, then the directory itself; a
// symbolic link is removed as a link, never followed. 12 on any failure.
int ozmiRemoveTree(const char* directory);
// Removes the directories (kind 1) or files (kind 2) the pattern names: 0,
// or 12 when any removal failed or the kind is another.
int ozmiRemoveMatching(const char* pattern, int kind);

// Copies the object's files under the destination parent (class, name and
// modifier default to the object's), or with ozmCopyRECORD makes a linked
// record copy there, which it returns. 39 no object, 36 no destination, 35
// the object itself, 50 another database, 12 no path for the copy.
ozmiObject* ozmiCopyObj(ozmiObject* obj, ozmiObject* destinationParent, ClassTable* cls,
                        const char* name, const char* modifier, int flags, int* status);
// Copies the files a source record names (wildcards allowed) to a
// destination record: 36 for a destination that cannot take them; else 0,
// the counters telling the outcome.
int ozmiCopyRef(ozmiObject* source, ozmiObject* destination, int flags);
// 12 a missing argument or failed copy, 35 the same path.
int ozmiCopyFile(const char* source, const char* destination);
// Copies the files of a directory (with ozmCopyCHILDREN its subdirectories,
// never through a symbolic link) into the destination, made when missing:
// 12, 35 the same path, 18 the destination's lock cannot be removed, 38 the
// destination cannot be made.
int ozmiCopyDir(const char* source, const char* destination, int flags);
// Copies what the pattern matches (kind 1 directories, 2 files): with a
// wildcard in the file name each match into the destination directory under
// its own name, else onto the destination path. 0, or 12.
int ozmiCopyMatching(const char* sourcePattern, const char* destination, int kind, int flags);

LINTARA_C_END
