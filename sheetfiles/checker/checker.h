// The schematic checker: one check run over a sheet or symbol in memory,
// the wirelist it writes, the traversal helpers its rules share, and the
// working names it gives to nets, components and pins during the run.
#pragma once

#include <memory>
#include <string>

#include "runtime/export.h"

class block;
class component;
class object;

LINTARA_C_BEGIN

// ---- The run ----
// Checks the block and writes its wirelist beside its file: 1 when no error
// was reported, else 0 (also when the sheet is newer than the clock test or
// the wirelist cannot be opened). Not re-entrant.
LINTARA_API int q_check_schematic(block* b);
// The wirelist statements of the run into its open wirelist: the answer of
// the disk-full test of the last write (1 when the run is aborted), else 0.
LINTARA_API int qjcPrintStatements(block* b, block* sheetSymbol);
// The disk-full test of a wirelist write result: 1 when the run is aborted
// (now or before; after a failed write nothing more is written), else 0.
LINTARA_API int qjcDiskFull(int result);
// Writes formatted text into the run's wirelist (the engine's printf): the
// write result, negative on failure and always after an abort; -1 without
// an open wirelist. The caller passes it through qjcDiskFull.
LINTARA_API int qjcPrintf(const char* format, ...);
// A comment line "| TEXT" into the open wirelist (none: nothing, 0); the
// disk-full test's answer.
LINTARA_API int qjcComment(const char* text);
// The continuation writer's column, shared with the sheet writer.
LINTARA_API int q_get_cur_pos(void);
// 1 while the run is aborted by a failed write.
LINTARA_API int qjcAborted(void);
// 1 when the last run wrote its whole wirelist (every write, the flush to
// disk and the close succeeded); 0 when it wrote none or the old one stays.
LINTARA_API int qjcWirelistWritten(void);
// Why the last run's wirelist could not be opened or written, as the system
// (or the storage manager) said it: "No space left on device"; "" when it
// was written or gave no reason. Valid until the next run.
LINTARA_API const char* qjcWirelistFailure(void);
// 1 once q_set_passthru_pins found two pins of one name in this run.
LINTARA_API int qjcPassthroughFound(void);

// ---- Traversal (not nested over one block: each clears the visit marks) ----
typedef void (*qjcObjFn)(object* o, int* user, block* b, int unused);
typedef void (*qjcSymFn)(block* b, block* symbol, int user);
// fn(object, &user, b, 0) for each object of the type in list order (the
// net type includes wires); with legalOnly nothing for a block of type 3 or
// with a power net name.
LINTARA_API void qjcForAllObjs(qjcObjFn fn, int type, block* b, int legalOnly, int user);
// fn(b, symbol, user) once per distinct symbol of the components in their
// order; with legalOnly a component is skipped when it or its symbol is not
// legal (qjcLegalBlock).
LINTARA_API void qjcForAllSyms(qjcSymFn fn, block* b, int legalOnly, int user);
// qjcForAllObjs over the objects of the type of each distinct symbol.
LINTARA_API void qjcForAllSO(qjcObjFn fn, int type, block* b, int legalOnly, int user);
// 0 for a symbol of type 3 or one with a power net name, or a component with
// one; else 1.
LINTARA_API int qjcLegalBlock(component* c, block* symbol);
// The component's power net name, else the symbol's, else null.
LINTARA_API const char* qjGetCompBlkPwr(component* c, block* symbol);

// ---- Names ----
// The working name of a net, wire, component or pin during a run; null
// when it has none.
LINTARA_API const char* qjcWorkingName(const object* o);
// The name an object's labels give it (through the label-name cache while
// label look-ups are locked): a new text (qStringFree), or null.
LINTARA_API char* qjcLabelName(object* o);

LINTARA_C_END

namespace Qrl::Checker {

// Fields of the run that the rules set on components and symbols; they
// exist from the setup pass to the cleanup pass of a run.
LINTARA_API void SetComponentPowerName(const component* c, const char* name);
LINTARA_API void SetSymbolPowerName(const block* symbol, const char* name);
LINTARA_API const char* SymbolPinOrderText(const block* symbol);

// One open wirelist: Write takes a whole piece of text and answers the
// write result (negative on failure); Close ends the file: true when the
// wirelist now holds what was written, false when it could not be completed
// (the old wirelist then stays as it was). A failing Write or Close leaves
// the system's error number (errno) that says why: the checker reports it.
class LINTARA_API IWirelistOut {
 public:
  virtual ~IWirelistOut();
  virtual int Write(const char* text) = 0;
  virtual bool Close() = 0;
};

// What the checker asks of the files beside a block. The built-in answers
// go through the file ids of the blocks (storage/library/fileid.h).
class LINTARA_API ICheckerFiles {
 public:
  virtual ~ICheckerFiles();
  // The block's wirelist opened for writing, its lines continued at 80
  // columns when asked; null when it cannot be opened, with the system's
  // error number (errno) saying why (the built-in one also says the storage
  // manager's status). The checker reports the reason with message 5266.
  virtual std::unique_ptr<IWirelistOut> OpenWirelist(block* b, bool continued);
  // The symbol's pin-order file: false when it cannot be opened.
  virtual bool ReadPinOrderFile(block* symbol, std::string& contents);
  // Whether sheet `number` of the block's schematic exists beside its file.
  virtual bool SheetExists(block* b, int number);
  // Whether both blocks' files lie in different directories (false when
  // either has no file).
  virtual bool DifferentDirectories(block* sheet, block* symbol);
  // The sheet's own symbol (same library and name, sheet 1) with one
  // reference for the caller, or null when it has none.
  virtual block* LoadSheetSymbol(block* sheet);
};

// Installs the file services (null restores the built-in ones); the caller
// keeps ownership.
LINTARA_API void SetCheckerFiles(ICheckerFiles* files);
LINTARA_API ICheckerFiles& GetCheckerFiles();

}  // namespace Qrl::Checker
