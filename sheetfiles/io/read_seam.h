// What the sheet reader asks of the layers around it: the text stream of an
// open storage object file, the loading of a symbol block for the built-in
// symbol source, and the steps other subsystems run on a block after its
// records are read. Each has a replaceable answer.
#pragma once

#include <cstdio>

#include "runtime/export.h"

class block;
struct ozmiObject;

namespace Qrl::SheetFiles {

class LINTARA_API IReadServices {
 public:
  virtual ~IReadServices();
  // The text stream of an open object file, or null when the object is not
  // open as a text stream. Built in: the file named by the library services'
  // path of the object, opened through the runtime's file layer on first use
  // and kept until released.
  virtual FILE* ObjectStream(ozmiObject* file);
  // The reader is done with the object's stream. Built in: a stream opened
  // above is closed.
  virtual void ReleaseObjectStream(ozmiObject* file);
  // A loaded block of the kind with one more reference for the caller, as the
  // block loader gives it (load mode 1: an empty new block when there is no
  // file); the status is set. Built in: qjBlockLoad while a project is open;
  // else the block of that kind, library, name and sheet already loaded, or a
  // new empty block of that kind (flags 0x1a) entered in the loaded-block
  // list.
  virtual block* LoadBlock(int kind, const char* library, const char* name, int sheet, int mode, int* status);
};

// Installs the services (null restores the built-in ones); the caller keeps
// ownership.
LINTARA_API void SetReadServices(IReadServices* services);
LINTARA_API IReadServices& GetReadServices();

// Steps that run on a block around the end of every read, each installed by
// its subsystem when the library is loaded (the pass-through pins by the
// checker's pin code, which a save that renames a symbol's pins also runs;
// occurrences by the occurrence code; migration by the migration code).
enum class ReadStep : int {
  kSymbolPassThroughPins = 0,  // a symbol's pass-through pins (after the after-read pass)
  kApplyOccurrences = 1,       // occurrence attributes of a read block
  kMigrate = 2,                // 2005 data of a read block (after the date check)
};
using ReadStepFn = void (*)(block* b);
LINTARA_API void SetReadStep(ReadStep step, ReadStepFn fn);
LINTARA_API ReadStepFn GetReadStep(ReadStep step);

}  // namespace Qrl::SheetFiles
