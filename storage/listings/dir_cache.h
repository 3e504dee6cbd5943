// Directory caches of directory objects: per subdirectory, the upper-case
// names of the files found there, listed on first use and kept in the
// object's open-file record until it is released or the cache dropped.
#pragma once

#include "storage/core/records.h"

LINTARA_C_BEGIN

// The listing table of the subdirectory ("." for null) of the directory
// object; keys are upper-case file names. Null for an invalid object.
kzHashTable* ozmiDirCacheGet(ozmiObject* dir, const char* subdir);
// 1 when the file name (any case) is in the listing of the class's default
// subdirectory of the directory, else 0. The texts given are not changed.
int ozmiDirCacheHas(ozmiObject* dir, const ClassTable* cls, const char* fileName);
// The cache value for the object's file name in its parent directory's
// listing of its class's default subdirectory; null when absent.
void* ozmiDirCacheLookupObj(ozmiObject* obj);
// Drops the object's directory cache.
void ozmiFreeDirCache(ozmiObject* dir);

LINTARA_C_END
