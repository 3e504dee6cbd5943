// The check run: the sheet-date test, the wirelist with its comment lines,
// the passes in their order, the summary, and the traversal helpers.
//
// Invariant: whatever a run gives objects (working names, power net names,
// pin orders, flags of the setup pass) is taken back before the run returns,
// also when a failed write cut it short, so nothing of a run outlives it.
#include "sheetfiles/checker/checker.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_files.h"
#include "model/core/block_flat.h"
#include "model/core/block_refs.h"
#include "model/core/err_report.h"
#include "model/core/globals.h"
#include "model/core/library_services.h"
#include "model/names/block_names.h"
#include "model/names/checker_report.h"
#include "model/nets/component.h"
#include "model/nets/pin.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/attribute.h"
#include "model/texts/occurrence.h"
#include "os/os.h"
#include "runtime/flat_strings.h"
#include "runtime/kzerr.h"
#include "runtime/kzformat.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration_utils.h"
#include "settings/resolutions.h"
#include "sheetfiles/checker/checker_internal.h"
#include "sheetfiles/checker/checker_rules.h"
#include "sheetfiles/checker/pin_order.h"
#include "sheetfiles/checker/pass_through.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/io/sheet_writer_internal.h"
#include "sheetfiles/load/block_loader.h"
#include "storage/library/fileid.h"
#include "storage/locks/locks.h"
#include "storage/objects/object_files.h"
#include "storage/core/records.h"

namespace Qrl::Checker {

namespace {

constexpr int kMsgWirelistBusy = 1214;  // the rewrite lock was not freed in time

bool Mode(const char* name) { return iAppConfigurationUtils::Instance().GetMode(name) != 0; }

// Informational messages (5201, 5203 to 5205): no location, not counted.
void PrintInfo(bool always, int number, ...) {
  if (!always && q_quiet != 0) return;
  va_list args;
  va_start(args, number);
  errorObject* error = kzErrBuildVa(nullptr, get_msg_file(), number, args);
  va_end(args);
  std::printf("%s\n", kzErrText(error) != nullptr ? kzErrText(error) : "");
  std::fflush(stdout);
  kzErrRelease(error);
}

// Reported messages of these severities become comment lines.
void WriteCommentLine(int severity, const char* text) {
  const int word = severity == kzSevError ? 4001 : severity == kzSevWarning ? 4002 : 4003;
  kzMsgFile* catalogue = get_msg_file();
  const char* built = catalogue != nullptr ? kzMsgFormat(catalogue, word, text) : nullptr;
  const std::string head = built != nullptr ? built : "";
  qjcDiskFull(qjcPrintf("| %s %s\n", head.c_str(), text));
}

// A test file written now in "wir" must not be older than the sheet's file:
// a sheet stamped in the future means the clocks disagree. The test file
// has a name of its own, so no file is overwritten and runs do not race.
bool SheetDateTestPasses(block* b) {
  std::string probe = "wir\\12345678XXXXXX";
  if (!os::CreateUniqueFile(probe)) return true;
  os::FileStat mine{};
  const bool written = os::WriteFile(probe, "time test file");
  const bool timed = written && os::Stat(probe, mine) == os::FsError::kOk;
  os::DeleteFile(probe);
  if (!timed) return true;
  const std::string sheet = std::string("sch\\") + (b->GetName() != nullptr ? b->GetName() : "") + "." +
                            std::to_string(b->GetSheetId());
  os::FileStat theirs{};
  if (os::Stat(sheet, theirs) != os::FsError::kOk) return true;
  return theirs.mtime <= mine.mtime;
}

// Keeps the first reason of the run's wirelist failure.
void NoteFailure(const std::string& why) {
  std::string& failure = Run().failure;
  if (failure.empty()) failure = why;
}

// The reason of messages 5266 and 5208.
std::string FailureReason() {
  const std::string& failure = Run().failure;
  return failure.empty() ? "no reason was given" : failure;
}

// The system's text of an error number, empty for none.
std::string SystemReason(int code) { return code != 0 ? std::strerror(code) : std::string(); }

// Why the files of a read-only block may not be written (its library's
// folder on a read-only mount, or one the user may only read), once the
// answer of whether its wirelist may be written left none.
std::string WhyNotWritable(block* b) {
  int why = os::ErrorNumber();
  if (why == 0 && b->GetFileObject() != nullptr) {
    const std::string folder = Qrl::Model::GetLibraryServices().FileDirectory(b->GetFileObject());
    if (!folder.empty() && !os::CanWrite(folder)) why = os::ErrorNumber();
  }
  return SystemReason(why != 0 ? why : EACCES);
}

// Why a file id could not be opened: the system's reason when the failure
// was the system's (its lock file could not be made or written, the file
// could not be opened), then the storage manager's status.
std::string OpenFailure(int status, int code) {
  const char* text = ozmStatusMessage(status);
  std::string why = text != nullptr && *text != '\0' ? text : "the storage manager refused it";
  why += " (status " + std::to_string(status) + ")";
  const int lock = ozmiLastLockError();
  // A lock file another process kept locked past the wait: it is held.
  if (lock == EWOULDBLOCK && ozmiCurrentLockRecord()->found)
    return std::string("it is locked by ") + ozmiLockHolderText() + "; " + why;
  if (lock != 0) return SystemReason(lock) + " (its lock file); " + why;
  // A lock held by another user is no failure of the system's: its holder is
  // named (the lock the open read last).
  if (status == ozmStLOCKED && ozmiCurrentLockRecord()->found)
    return std::string("it is locked by ") + ozmiLockHolderText() + "; " + why;
  if (status == ozmStLOCKED || code == 0) return why;
  return SystemReason(code) + "; " + why;
}

// The wirelist beside the block's file. It is written into a temporary file
// that replaces it at Close only when every write, the flush to disk and the
// rename succeeded, so a failed run keeps the old wirelist. The file id,
// opened without emptying the file, holds the wirelist's lock meanwhile; a
// wirelist it had to create is removed again when none could be written.
class FileIdWirelist final : public IWirelistOut {
 public:
  FileIdWirelist(ozmiObject* file, bool created, bool continued)
      : file_(file), path_(qjpFileIDGetSpec(file)), created_(created), continued_(continued) {}
  ~FileIdWirelist() override { Close(); }
  bool Begin() {
    const os::ReplaceResult begun = replacement_.Begin(path_);
    if (begun == os::ReplaceResult::kBusy) {
      const std::string shown = os::ShownPath(path_);
      qErrReport(kMsgWirelistBusy, shown.c_str(), static_cast<int>(os::RewriteWaitMillis()));
      NoteFailure("another process is rewriting " + shown);
    } else if (begun != os::ReplaceResult::kOk) {
      NoteFailure(SystemReason(replacement_.Error()));
    }
    return begun == os::ReplaceResult::kOk;
  }
  int Write(const char* text) override {
    std::FILE* stream = replacement_.Stream();
    if (stream == nullptr) return -1;
    if (*text == '\0') return 0;
    const size_t n = std::strlen(text);
    const int written = continued_ ? qjWriteCont(stream, text)
                                   : os::StreamWrite(text, 1, n, stream) == n ? static_cast<int>(n) : -1;
    if (written < 0) NoteFailure(SystemReason(os::ErrorNumber()));
    return written;
  }
  bool Close() override {
    if (file_ == nullptr) return false;
    const bool written = replacement_.Stream() != nullptr && replacement_.Commit() == os::ReplaceResult::kOk;
    if (!written) NoteFailure(SystemReason(replacement_.Error()));
    replacement_.Abandon();
    // Removed while its lock is held still: once it is given back, the file
    // may be another member's wirelist.
    if (!written && created_) os::RemoveFile(path_);
    qjpFileClose(file_, 0);
    file_ = nullptr;
    return written;
  }

 private:
  ozmiObject* file_;
  std::string path_;
  bool created_;
  bool continued_;
  os::FileReplacement replacement_;
};

ICheckerFiles g_builtInFiles;
ICheckerFiles* g_files = &g_builtInFiles;

int SheetNumber(const block* b) { return b->GetSheetId(); }

// Opens the run's wirelist; false (reported) when it cannot be written.
bool OpenWirelist(block* b) {
  RunState& run = Run();
  run.wirelist.reset();
  run.failure.clear();
  os::SetErrorNumber(0);
  if (b->isReadOnly() && qjBlockWirIsWritable(b) == 0) {
    NoteFailure(WhyNotWritable(b));
    qReportCheckerMsg(5254, nullptr, nullptr, nullptr, LibCompName(b).c_str());
    return false;
  }
  // Two sheets the library names alike would write one wirelist.
  if (const std::string twin = Qrl::SheetFiles::LetterCaseTwin(b); !twin.empty()) {
    NoteFailure(twin);
    qReportCheckerMsg(5266, nullptr, nullptr, nullptr, LibCompExtName(b).c_str(), twin.c_str());
    return false;
  }
  if (q_data_has_changed(b) != 0) update_size_comps(b);
  qjUpdateFubPinLabels(b);
  qjcForAllSyms(
      [](block*, block* symbol, int) {
        if (SymbolFields* fields = FindSymbol(symbol)) {
          qStringFree(fields->pinOrderText);
          q_StrCellFree(fields->pinOrderList);
          Run().symbols.erase(symbol);
        }
      },
      b, 0, 0);
  qCheckerResetCounts();
  const bool continued = Mode("WIR_CONT_CHAR") || LongStrings(b, false) != 0;
  os::SetErrorNumber(0);
  run.wirelist = GetCheckerFiles().OpenWirelist(b, continued);
  if (run.wirelist == nullptr) {
    NoteFailure(SystemReason(os::ErrorNumber()));  // file services of a host's own
    qReportCheckerMsg(5266, nullptr, nullptr, nullptr, LibCompExtName(b).c_str(), FailureReason().c_str());
    return false;
  }
  run.aborted = false;
  SetCommentSink(&WriteCommentLine);
  run.version = 5.4;
  PrintInfo(false, 5201, LibCompName(b).c_str(), static_cast<const char*>(b->GetSheetName()));
  const std::string version = kzCvtFtoa(run.version);
  PrintInfo(false, 5205, version.c_str());
  errorObject* built = kzErrBuild(nullptr, get_msg_file(), 5205, version.c_str());
  qjcComment(kzErrText(built) != nullptr ? kzErrText(built) : version.c_str());
  kzErrRelease(built);
  return true;
}

// Closes the run's wirelist; false when it could not be completed.
bool CloseWirelist() {
  RunState& run = Run();
  SetCommentSink(nullptr);
  const bool closed = run.wirelist != nullptr && run.wirelist->Close();
  if (!closed) NoteFailure(SystemReason(os::ErrorNumber()));  // a writer of a host's own
  run.wirelist.reset();
  return closed;
}

}  // namespace

void SetupPass(block* b, block* sheetSymbol, int mode) {
  if (mode == 1) {
    qjcForAllSyms([](block* owner, block* symbol, int u) { q_set_passthru_pins(owner, symbol, u); }, b, 0, mode);
    qjcForAllObjs([](object* o, int* u, block* owner, int) { q_set_passthru_joints(static_cast<component*>(o), u, owner); },
                  OBJ_COMPONENT, b, 0, mode);
    qjcForAllSyms(&CheckPassThroughAttributes, b, 0, mode);
  }
  qjcForAllSyms([](block* owner, block* symbol, int u) { NamePinsOfSymbol(owner, symbol, u); }, b, 0, mode);
  PowerNames(b, mode);
  PldFlags(b, mode);
  qjcForAllSyms(
      [](block*, block* symbol, int u) {
        SingleWidthFlags(symbol, u);
        PinOrderStep(symbol, u);
      },
      b, 1, mode);
  NameNetsAndComponents(b, mode);
  if (sheetSymbol != nullptr) {
    NamePinsOfSymbol(b, sheetSymbol, mode);
    if (sheetSymbol->GetBlockType() != 3 && qjGetCompBlkPwr(nullptr, sheetSymbol) == nullptr) {
      SingleWidthFlags(sheetSymbol, mode);
      PinOrderStep(sheetSymbol, mode);
    }
  }
  if (mode == 0) {
    // Whatever a rule left behind goes with the run.
    RunState& run = Run();
    run.names.Clear();
    run.powerNames.clear();
    for (auto& [symbol, fields] : run.symbols) {
      qStringFree(fields.pinOrderText);
      q_StrCellFree(fields.pinOrderList);
    }
    run.symbols.clear();
    run.listed.clear();
  }
}

namespace {

// The pin check over the sheet's legal symbol: its list is consumed, so it
// is kept as text and rebuilt afterwards.
void CheckSheetPins(block* b, block* sheetSymbol) {
  if (sheetSymbol == nullptr || qjcLegalBlock(nullptr, sheetSymbol) == 0) return;
  SymbolFields& fields = Symbol(sheetSymbol);
  char* text = qjMakePOFromList(fields.pinOrderList);
  qjcCheckPins(b, &fields.pinOrderList, 0);
  fields.pinOrderList = make_pin_str(text);
  qStringFree(text);
}

}  // namespace

RunState& Run() {
  static RunState* state = new RunState();  // process-wide, never destroyed
  return *state;
}

const std::vector<object*>& ObjectsOfTypeInPlace(const block* b, int type, bool netsWithWires) {
  const ObjectList& list = b->GetObjects();
  auto& byList = Run().listed;
  if (byList.size() > 64) byList.clear();  // lists of blocks long gone
  ObjectsByType& listed = byList[&list];
  return netsWithWires && type == OBJ_NET ? listed.NetsAndWires(list) : listed.Of(list, type);
}

std::vector<object*> ObjectsOfType(const block* b, int type, bool netsWithWires) {
  return ObjectsOfTypeInPlace(b, type, netsWithWires);
}

SymbolFields& Symbol(const block* b) { return Run().symbols[b]; }

SymbolFields* FindSymbol(const block* b) {
  auto& symbols = Run().symbols;
  auto it = symbols.find(b);
  return it == symbols.end() ? nullptr : &it->second;
}

void SetWorkingName(const object* o, const std::string& name) { Run().names.Set(o, name); }
void ClearWorkingName(const object* o) { Run().names.Erase(o); }
void ReserveWorkingNames(size_t more) { Run().names.Reserve(more); }

std::vector<pin*> PinsOf(block* symbol) {
  std::vector<pin*> out;
  for (object* o : symbol->GetObjects()) {
    if (o != nullptr && o->GetType() == OBJ_PIN) out.push_back(static_cast<pin*>(o));
  }
  return out;
}

void SetPinFlag(pin* p, uint32_t flag, bool on) {
  const uint32_t flags = p->GetPinFlags();
  const uint32_t wanted = on ? (flags | flag) : (flags & ~flag);
  if (wanted != flags) p->SetPinFlags(wanted);
}

double PinX(const pin* p) { return Qrl::Metrics::Resolutions::Env2CurrUnit(p->GetX1()); }
double PinY(const pin* p) { return Qrl::Metrics::Resolutions::Env2CurrUnit(p->GetY1()); }

std::string LibCompName(const block* b) {
  const char* name = q_libcomp_name(b);
  return name != nullptr ? name : "";
}

std::string LibCompExtName(const block* b) {
  const char* name = q_libcompext_name(b);
  return name != nullptr ? name : "";
}

void SetComponentPowerName(const component* c, const char* name) {
  if (name == nullptr) {
    Run().powerNames.erase(c);
  } else {
    Run().powerNames[c] = name;
  }
}

void SetSymbolPowerName(const block* symbol, const char* name) {
  SymbolFields& fields = Symbol(symbol);
  fields.hasPowerName = name != nullptr;
  fields.powerName = name != nullptr ? name : "";
}

const char* SymbolPinOrderText(const block* symbol) {
  const SymbolFields* fields = FindSymbol(symbol);
  return fields != nullptr ? fields->pinOrderText : nullptr;
}

IWirelistOut::~IWirelistOut() = default;
ICheckerFiles::~ICheckerFiles() = default;

namespace {

// Whether the sheet's wirelist is there: opened for reading, or refused by
// the file itself (one this user may not read, which the folder may still let
// him replace).
bool WirelistThere(block* b) {
  int status = 0;
  ozmiObject* file =
      qjpFileAuxOpen(b->GetFileObject(), Q_FILE_WIRELIST, b->GetName(), SheetNumber(b), ozmModeREAD, &status);
  if (file == nullptr) return status == ozmStFILE_OPEN;
  if (status != ozmStALREADY_OPEN) qjpFileClose(file, 0);
  return true;
}

// Opens the sheet's wirelist for writing without emptying it (this takes
// its lock), made when it is not there yet (a missing one is created
// straight away, so that a library without its wir folder gets it made
// before the lock is taken in it). While another process holds its lock
// (another member's check writing or making it) the open is tried again,
// as rewrites of one file wait for each other: at most the rewrite wait in
// all. *created when this open made the file.
ozmiObject* OpenWirelistWaiting(block* b, int* status, bool* created) {
  const int64_t start = os::MonotonicMillis(), budget = os::RewriteWaitMillis();
  int64_t slept = 0;
  for (int64_t pause = 10;;) {
    os::SetErrorNumber(0);
    ozmiClearLockError();
    const bool exists = WirelistThere(b);
    os::SetErrorNumber(0);
    ozmiObject* file = exists ? qjpFileAuxOpen(b->GetFileObject(), Q_FILE_WIRELIST, b->GetName(), SheetNumber(b),
                                               ozmModeREAD_WRITE, status)
                              : nullptr;
    if (file == nullptr && (!exists || *status == ozmStNO_OBJECT)) {
      // Made only where none is: one another member made meanwhile is
      // opened as it is, on the next round.
      file = qjpFileAuxOpen(b->GetFileObject(), Q_FILE_WIRELIST, b->GetName(), SheetNumber(b),
                            ozmModeAPPEND | ozmModeEXCL, status);
      *created = file != nullptr;
    }
    // A lock file that cannot be made is no holder to wait for.
    const bool again = *status == ozmStLOCKED || *status == ozmStALREADY_EXISTS;
    if (file != nullptr || !again || ozmiLastLockError() != 0) return file;
    const int64_t left = budget - std::max(os::MonotonicMillis() - start, slept);
    if (left <= 0) return nullptr;
    const int64_t nap = std::min(pause, left);
    os::SleepMillis(nap);
    slept += nap;
    pause = std::min<int64_t>(pause * 2, 250);
  }
}

}  // namespace

std::unique_ptr<IWirelistOut> ICheckerFiles::OpenWirelist(block* b, bool continued) {
  int status = 0;
  bool created = false;
  ozmiObject* file = OpenWirelistWaiting(b, &status, &created);
  if (file == nullptr) {
    NoteFailure(OpenFailure(status, os::ErrorNumber()));
    return nullptr;
  }
  auto wirelist = std::make_unique<FileIdWirelist>(file, created, continued);
  if (!wirelist->Begin()) return nullptr;  // closed (and a made file removed) on the way out
  return wirelist;
}

bool ICheckerFiles::ReadPinOrderFile(block* symbol, std::string& contents) {
  int status = 0;
  ozmiObject* file = qjpFileAuxOpen(symbol->GetFileObject(), Q_FILE_PIN, symbol->GetName(),
                                    SheetNumber(symbol), ozmModeREAD, &status);
  if (file == nullptr) return false;
  contents.clear();
  if (FILE* stream = ozmObjGetStream(file)) {
    char buffer[4096];
    size_t n;
    while ((n = os::StreamRead(buffer, 1, sizeof buffer, stream)) > 0) contents.append(buffer, n);
  }
  qjpFileClose(file, 0);
  return true;
}

bool ICheckerFiles::SheetExists(block* b, int number) {
  return qjpFileAuxExists(b->GetFileObject(), Q_FILE_SCHEMATIC, b->GetName(), number) != 0;
}

bool ICheckerFiles::DifferentDirectories(block* sheet, block* symbol) {
  if (sheet->GetFileObject() == nullptr || symbol->GetFileObject() == nullptr) return false;
  return qjpFileIDGetDirID(sheet->GetFileObject()) != qjpFileIDGetDirID(symbol->GetFileObject());
}

block* ICheckerFiles::LoadSheetSymbol(block* sheet) {
  int status = 0;
  return qjBlockLoad(KIND_SYMBOL, sheet->GetLibrary(), sheet->GetName(), 1, 2, &status);
}

void SetCheckerFiles(ICheckerFiles* files) { g_files = files != nullptr ? files : &g_builtInFiles; }
ICheckerFiles& GetCheckerFiles() { return *g_files; }

}  // namespace Qrl::Checker

using namespace Qrl::Checker;

int q_check_schematic(block* b) {
  if (b == nullptr) return 0;
  lock_get_lab();
  HoldBundleDefinitions(true);
  struct RunEnd {
    ~RunEnd() {
      HoldBundleDefinitions(false);
      unlock_get_lab();
    }
  } runEnd;

  RunState& run = Run();
  run.written = false;
  if (b->GetKind() == KIND_SCHEMATIC && !SheetDateTestPasses(b)) {
    qReportCheckerMsg(5113, b, nullptr, nullptr);
    return 0;
  }
  gl_blockptr = nullptr;
  run.runBlock = b;
  run.passthroughFound = false;
  outputColumn = 0;
  if (q_quiet != 0) PrintInfo(true, 5201, LibCompName(b).c_str(), static_cast<const char*>(b->GetSheetName()));

  block* sheetSymbol = nullptr;
  if (b->GetKind() == KIND_SCHEMATIC) sheetSymbol = GetCheckerFiles().LoadSheetSymbol(b);
  gl_blockptr = sheetSymbol;
  struct SymbolRelease {
    block*& symbol;
    ~SymbolRelease() {
      if (symbol != nullptr) q_free_block(symbol);
      gl_blockptr = nullptr;
      Run().runBlock = nullptr;
    }
  } symbolRelease{sheetSymbol};

  if (!OpenWirelist(b)) return 0;

  if (Mode("XTRAERRS") && sheetSymbol != nullptr && sheetSymbol->GetFileObject() != nullptr &&
      GetCheckerFiles().DifferentDirectories(b, sheetSymbol)) {
    qReportCheckerMsg(5240, nullptr, nullptr, nullptr, LibCompExtName(b).c_str());
  }
  if (!Mode("UNLIMITED_TEXT")) LongStrings(b, true);
  qjcForAllSyms(&MarkRipperPins, b, 0, 0);
  qjcForAllObjs(&SetRipperJoints, OBJ_COMPONENT, b, 0, 0);

  if (!run.aborted) SetupPass(b, sheetSymbol, 1);
  if (!run.aborted) ObjectRules(b);
  if (!run.aborted) SymbolRules(b);
  if (!run.aborted) AliasRule(b, sheetSymbol);
  if (!run.aborted) CheckSheetPins(b, sheetSymbol);

  check_c();
  if (Mode("UNLIMITED_TEXT") && qjNetnameListHolds("DISABLE_UTL_MESSAGE") == 0) {
    if (LongStrings(b, false) != 0) qReportCheckerMsg(2263, nullptr, nullptr, nullptr, LibCompExtName(b).c_str());
    for (WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
      if (q_long_oats(set, b) != 0) qReportCheckerMsg(2265, nullptr, nullptr, nullptr, set->name);
    }
  }
  if (!run.aborted) qjcPrintStatements(b, sheetSymbol);
  if (run.aborted) qReportCheckerMsg(5208, nullptr, nullptr, nullptr, LibCompExtName(b).c_str(), FailureReason().c_str());
  // Also after an abort: names, power net names and pin orders never stay.
  SetupPass(b, sheetSymbol, 0);

  q_print_aliases();
  // A wirelist that cannot be completed at its close (its last writes, the
  // flush to disk) fails the run as a failed write does.
  const bool complete = CloseWirelist();
  if (!complete && !run.aborted) {
    run.aborted = true;
    qReportCheckerMsg(5208, nullptr, nullptr, nullptr, LibCompExtName(b).c_str(), FailureReason().c_str());
  }
  run.written = complete && !run.aborted;
  if (!run.aborted) {
    const int errors = qCheckerErrorCount();
    const int warnings = qCheckerWarningCount();
    PrintInfo(true, 5204, errors, errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s",
              LibCompExtName(b).c_str());
    PrintInfo(false, 5203);
  }
  q_free_aliases();
  return qCheckerErrorCount() < 1 ? 1 : 0;
}

int qjcDiskFull(int result) {
  RunState& run = Run();
  if (run.aborted) return 1;
  if (q_dfull(result) == 0) return 0;
  NoteFailure(SystemReason(os::ErrorNumber()));  // a writer of a host's own
  run.aborted = true;
  return 1;
}

int qjcPrintf(const char* format, ...) {
  RunState& run = Run();
  if (format == nullptr || run.wirelist == nullptr || run.aborted) return -1;
  va_list args;
  va_start(args, format);
  char* text = kzFormatDupVa(format, args);
  va_end(args);
  if (text == nullptr) return -1;
  const int result = run.wirelist->Write(text);
  qStringFree(text);
  return result;
}

int qjcComment(const char* text) {
  if (Run().wirelist == nullptr) return 0;
  return qjcDiskFull(qjcPrintf("| %s\n", text != nullptr ? text : ""));
}

int q_get_cur_pos(void) { return outputColumn; }
int qjcAborted(void) { return Run().aborted ? 1 : 0; }
int qjcWirelistWritten(void) { return Run().written ? 1 : 0; }

const char* qjcWirelistFailure(void) { return Run().written ? "" : Run().failure.c_str(); }
int qjcPassthroughFound(void) { return Run().passthroughFound ? 1 : 0; }

// ---- Traversal ----

namespace {

bool HasPowerName(const block* symbol) {
  const SymbolFields* fields = FindSymbol(symbol);
  return fields != nullptr && fields->hasPowerName;
}

// The distinct symbols of the components, in component order, marked.
std::vector<block*> SymbolsOf(block* b, int legalOnly) {
  const std::vector<object*>& components = ObjectsOfTypeInPlace(b, OBJ_COMPONENT);  // only read here
  for (object* o : components) {
    if (block* s = static_cast<component*>(o)->GetSymbol()) s->SetFlag(kVisitMark, false);
  }
  std::vector<block*> out;
  for (object* o : components) {
    auto* c = static_cast<component*>(o);
    block* s = c->GetSymbol();
    if (s == nullptr || s->GetFlag(kVisitMark)) continue;
    if (legalOnly != 0 && qjcLegalBlock(c, s) == 0) continue;
    s->SetFlag(kVisitMark, true);
    out.push_back(s);
  }
  return out;
}

}  // namespace

void qjcForAllObjs(qjcObjFn fn, int type, block* b, int legalOnly, int user) {
  if (fn == nullptr || b == nullptr) return;
  if (legalOnly != 0 && (b->GetBlockType() == 3 || HasPowerName(b))) return;
  for (object* o : ObjectsOfType(b, type, true)) fn(o, &user, b, 0);
}

void qjcForAllSyms(qjcSymFn fn, block* b, int legalOnly, int user) {
  if (fn == nullptr || b == nullptr) return;
  for (block* s : SymbolsOf(b, legalOnly)) fn(b, s, user);
}

void qjcForAllSO(qjcObjFn fn, int type, block* b, int legalOnly, int user) {
  if (fn == nullptr || b == nullptr) return;
  for (block* s : SymbolsOf(b, 0)) qjcForAllObjs(fn, type, s, legalOnly, user);
}

int qjcLegalBlock(component* c, block* symbol) {
  if (symbol == nullptr) return 0;
  if (symbol->GetBlockType() == 3 || HasPowerName(symbol)) return 0;
  if (c != nullptr && Run().powerNames.contains(c)) return 0;
  return 1;
}

const char* qjGetCompBlkPwr(component* c, block* symbol) {
  if (c != nullptr) {
    auto it = Run().powerNames.find(c);
    if (it != Run().powerNames.end()) return it->second.c_str();
  }
  if (symbol != nullptr) {
    const SymbolFields* fields = FindSymbol(symbol);
    if (fields != nullptr && fields->hasPowerName) return fields->powerName.c_str();
  }
  return nullptr;
}

const char* qjcWorkingName(const object* o) {
  return Run().names.Find(o);
}
