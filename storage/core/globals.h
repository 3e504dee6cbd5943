// Process-wide state of the storage manager: the chain of masters, the main
// and the current master, the system bindings, the force switch, the trace
// and debug masks, and the trace output.
#pragma once

#include "storage/core/records.h"

typedef struct ozmiGlobalState {
  MasterTable* firstMaster;
  MasterTable* lastMaster;
  MasterTable* mainMaster;  // the first master opened; null: not initialised
  MasterTable* curMaster;   // the master of look-ups that name none
  SchemaTable* schemaNull;  // the schema ozmSchemaNULL, when defined
  DatabaseTable* systemDb;  // the database "System"
  SchemaTable* systemSchema;
  ClassTable* classMasterDb;  // ozmClassMASTERDB
  ClassTable* classDatabase;  // ozmClassDATABASE
  ClassTable* classWild;      // ozmClassWILD
  ClassTable* classClass;     // ozmClassCLASS
  int force;  // protected classes may be instantiated, objects always released
} ozmiGlobalState;

LINTARA_C_BEGIN

extern ozmiGlobalState ozmiGlobals;
// Trace and debug masks, set once from OZMVERBOSE and OZMDEBUG.
extern int ozmTraceMask;
extern int ozmDebugMask;

// Sets both masks from OZMVERBOSE and OZMDEBUG (keywords found anywhere in
// the value; printing the setting when it is on). Returns 0.
int ozmReadTraceSettings(void);

// Forgets the masters, the main and current master and the system bindings at
// once, without releasing anything.
void ozmiResetGlobals(void);

// Prints to the trace sink (standard output unless replaced); every trace
// text of the storage manager goes through it. Returns 0.
int ozmTrace(const char* format, ...);
// Where trace texts go; null puts standard output back. Answers the sink
// that was in force (null for standard output).
typedef void (*ozmTraceSinkFn)(const char* text);
ozmTraceSinkFn ozmSetTraceSink(ozmTraceSinkFn sink);

LINTARA_C_END

#ifdef __cplusplus
// Turns the force switch on for a scope and back to what it was after.
class ozmiForceScope {
 public:
  ozmiForceScope() noexcept : saved_(ozmiGlobals.force) { ozmiGlobals.force = 1; }
  ~ozmiForceScope() { ozmiGlobals.force = saved_; }
  ozmiForceScope(const ozmiForceScope&) = delete;
  ozmiForceScope& operator=(const ozmiForceScope&) = delete;

 private:
  int saved_;
};
#endif
