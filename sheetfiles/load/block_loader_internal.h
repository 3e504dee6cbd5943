// The steps the loaders share: the lock-aware open and the reading of an
// opened (or missing) file into a new block.
#pragma once

class block;
struct ozmiObject;

namespace Qrl {
class SheetName;
}

// The first loaded block of that identity (see find_block_in_memory), with
// the sheet given as a sheet name.
block* qjFindLoadedBlock(int kind, const char* path, const char* library, const char* name,
                         const Qrl::SheetName& sheet);

// Opens the file of kind, library, name and sheet number for the load mode;
// *result gets a Q_OPEN_* code. The file id, or null.
ozmiObject* qjBlockOpenLocked(int kind, const char* name, const char* library, int sheet, int mode, int* result);
// The same for a file of a directory id; a file id got at once is always
// Q_OPEN_WRITABLE.
ozmiObject* qjBlockOpenLockedD(int kind, const char* name, ozmiObject* dir, int sheet, int mode, int* result);
// The block made from the open's answer by the load-mode rules; *status gets
// a Q_LOAD_* code. `reportMissing` prints the message of a missing file of a
// non-empty library.
block* qjMakeLoadedBlock(ozmiObject* file, int openResult, const char* library, const char* name, int mode,
                         int sheet, int kind, int* status, bool reportMissing);
// Reads the open file into the block with the cancel flags cleared, then
// closes the file (the record stays): 1 when read, 0 when it could not be.
int qjReadOpenFile(block* b, ozmiObject* file);
