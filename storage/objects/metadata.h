// Meta data of objects: an object whose class lists a meta class among its
// child classes keeps its meta data in a child object of that class, an
// object-list file read when the object is found or opened and written when a
// changed object is closed; reserving it keeps that file locked.
#pragma once

#include <stdint.h>

#include "storage/core/records.h"

LINTARA_C_BEGIN

// Reads the object's meta data when its file changed since it was last read.
// mode: the open mode the meta-data file is left in afterwards (0 closed;
// bit 0x8 creates a missing file first). 0; 67 error in meta data; 18 locked
// by someone else; 85 this object already holds the lock; 82 / 83 the list's
// name or version; a handle status.
int ozmReadMeta(ozmiObject* obj, uint32_t mode);
// Writes a changed (ozmFlagDIRTY) object's meta data and leaves the file in
// the open mode of flags (0: closed; bit 0x8 creates a missing file). The
// file is replaced through a temporary file beside it, so a failed write
// keeps the old meta data. 0, 67, 18 or a handle status.
int ozmWriteMeta(ozmiObject* obj, uint32_t flags);
// Reads the meta data and keeps the file open and locked (created when
// missing) until ozmUnreserveMeta or a write with flags 0.
int ozmReserveMeta(ozmiObject* obj);
// Closes a reserved meta-data file and drops the object's changes mark: the
// close status, or 67 when the object has no meta-data file.
int ozmUnreserveMeta(ozmiObject* obj);
// Reads and writes the meta data, leaving the file closed.
int ozmUpdateMeta(ozmiObject* obj);

// Installs the reader and writer above where finding, opening and closing
// objects ask for them (start-up does).
void ozmiInstallMetaHooks(void);

LINTARA_C_END
