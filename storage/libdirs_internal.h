// Internal access to the library directory list.
#pragma once

#include "storage/libdirs.h"

// The mode flags of a record; -1 (status -1) for null.
int qlm_id_get_flags(lib_dir* dir);
// Takes the record out of the list and releases it; false when it is not
// listed (then nothing happens).
bool qlmiDestroyListed(lib_dir* dir);
// Sets the status word (tests).
void qlmiSetStatus(int status);
