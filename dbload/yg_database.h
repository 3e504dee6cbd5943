// The design database of the block-list interface: one access object and one
// named snapshot, locked from open to close, and the entries that load
// sheets and symbols from it. Failed database calls reach the caller as a
// thrown ::Pellan::Result except where an entry answers null.
#pragma once

#include <string>

#include "runtime/export.h"

class block;
class object;

LINTARA_C_BEGIN

// Opens the database file (text 1) as client text 3, creating it with the
// flag, and locks the named snapshot (added when missing), waiting for
// another client that holds it up to the lock time-out
// (QRL_PELLAN_STORE_RETRIES), as a store waits for its locks. A database
// still open is closed first. True; failures are thrown (the lock's names
// its holder).
LINTARA_API bool ygOpenPELLAN(const char* database, const char* snapshot, const char* client, bool create);
// Unlocks the snapshot and closes the database; the access object is gone
// afterwards even when a step failed, whose first failure is then thrown.
// True, also when nothing is open.
LINTARA_API bool ygClosePELLAN(void);
// A sheet (kind other than 1) or symbol (kind 1) of the open database; null
// when the sheet build fails or no symbol matches. The last two arguments
// are not used. One load is one read: the sheet and every symbol it reads
// come from one commit of the file (another process's commit waits for it);
// a load whose own write (a new sheet group) met another process's commit
// starts again, and after a few such tries the change is thrown (category 3
// eCodeChanged).
LINTARA_API block* ygBlockLoadPELLAN(int kind, const char* library, const char* name, int sheet, int unused,
                                     int* unusedOut);
// The same, with the sheet as text and reached by a hierarchy path below the
// top block (the path read only when not empty).
LINTARA_API block* ygHierBlockLoadPELLAN(int kind, const char* library, const char* name, const char* sheet,
                                         const char* path, const char* topName, int unused, int* unusedOut);
// Fills the display table yg_q_objects; false.
LINTARA_API bool ygInitOldGlobals(void);
LINTARA_API void ygAddObject(block* b, object* o);
LINTARA_API void ygEnableOwnBlockAllocation(void);
LINTARA_API void ygDisableOwnBlockAllocation(void);
LINTARA_API bool ygOwnBlockAllocation(void);
// The net id of a "$...N<digits>" label: 0 without "$" or "N" or digits
// after it, -1 for anything but digits after the "N" or a value past int.
LINTARA_API int ParseNetIdFromLabel(const char* label);
// Called after a label position is computed; changes nothing.
LINTARA_API void q_point_hook(int* x, int* y);

LINTARA_C_END

// "1.0"; true.
LINTARA_API bool ygGetVersion(std::string& version);

// The block-list interface's database entries as a table of operations.
class LINTARA_API IYgInterface {
 public:
  virtual ~IYgInterface();
  virtual bool Open(const char* database, const char* snapshot, const char* client, bool create) = 0;
  virtual bool Close() = 0;
  virtual bool Store() = 0;
  virtual block* BlockLoad(int kind, const char* library, const char* name, int sheet, int unused,
                           int* unusedOut) = 0;
  virtual bool CheckBlockGroup(const char* name, int number) = 0;
};

// The process-wide table: made on the first Get, null before for Peek,
// destroyed by Release.
LINTARA_API IYgInterface* GetYgInterface();
LINTARA_API IYgInterface* PeekYgInterface();
LINTARA_API void ReleaseYgInterface();
