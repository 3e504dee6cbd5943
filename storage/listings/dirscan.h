// Files of a class in a library directory (scanned with a callback or
// collected into a buffer) and the object information of a file named by
// its path.
#pragma once

#include "runtime/zvfile.h"
#include "storage/core/records.h"
#include "storage/objects/wq_api.h"

LINTARA_C_BEGIN

// Information about the file at the path, in a static record valid until the
// next call: the record of its object in the application database when the
// file exists there (an ozmClassXJFILE reference with empty project and
// library names); else, when the FDIR search finds the file, one filled from
// the file itself (path, name, modifier, primitive file, exists, time); else
// an emptied record.
ozmObjInfo* ozmFileInfoByPath(const char* path);

// Calls callback(path, user) for every file of the class in the library
// directory object (physical path, the class's default subdirectory, "*"):
// 0; 63 the object is not a library directory; 49 the class's objects may
// not be children of a library. A megafile directory answers 0 without
// files (its members are scanned by the megafile code).
int ozmDirScanFiles(ozmiObject* dir, ClassTable* cls, zvPathScanFn callback, void* user);
// The same with name and modifier patterns (null: the class's default name
// and modifier) in place of "*".
int ozmDirScanClassFiles(ozmiObject* dir, ClassTable* cls, const char* namePattern,
                         const char* modifierPattern, int version, zvPathScanFn callback,
                         void* user);
// The same, collecting the full paths into buffer (size bytes): each path
// ends with a zero byte and the list with one more (an empty list is a
// single zero). 0; the scan's statuses; 12 when the paths do not fit (the
// buffer then holds those that did, whole).
int ozmDirCollectFiles(ozmiObject* dir, ClassTable* cls, const char* namePattern,
                       const char* modifierPattern, int version, char* buffer, int size);

LINTARA_C_END
