// Turning reference texts into object records: the object found in the tree,
// or a new record that describes where the object is (or would be).
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

LINTARA_C_BEGIN

// Directory indexes answer whether a file exists under a caching parent;
// start-up switches them off when asked to.
extern int ozmiDirCaching;

// The record for a reference, resolved from the context object's database
// (the reference's own without context), not opened. Status 0 also for a
// missing object: its existence shows in the ozmFlagWQEXISTS and
// ozmFlagSMEXISTS bits. 20 before start-up, 42 an unresolvable reference, 7
// no writable directory for a new object, 80 an object that is not there and
// whose file path would be longer than ZV_PATH_LONGEST (254) characters (the
// runtime can neither test nor open it; no record). With ozmModeKEEP_INDEX a record
// that names no single object is detached (no parent).
ozmiObject* ozmOpenRef(ozmiObject* context, const char* reference, uint32_t mode, int* status);
// ozmOpenRef without context, the record marked ozmiFlagFREE_ME (the lock
// test that is handed it frees it).
ozmiObject* ozmiOpenTempRef(const char* reference, uint32_t mode);
// The whole path that made ozmOpenRef answer 80 for the reference, as a new
// string (qStringFree); null for any other answer.
char* ozmiRefTooLongPath(const char* reference);

LINTARA_C_END
