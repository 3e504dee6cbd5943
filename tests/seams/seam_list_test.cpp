// Every seam of the library with who installs it: an interface, hook or
// Set.../Install... function that one layer declares with a built-in answer
// and another layer (or the host, or a test) replaces. The table below is
// the list; the tests hold the code to it:
// - SeamList.EverySeamInTheCodeIsListed finds the seams the library's headers
//   declare (a Set.../Install... function that takes a function, hook record,
//   factory, sink, allocator, services, backend or interface pointer; an
//   extern hook variable; a member of a *Seams record) and fails for one
//   missing here: a new seam is added to this list with its installer. The
//   list also holds the registries the library's own code or a host fills
//   (Add.../Register...), which the search does not look for;
// - SeamList.OnlyTheListedInstallersSetASeam finds every library source that
//   sets each seam: exactly the installers listed (besides the source that
//   defines it); a seam whose built-in answer is the production one is set
//   by no library source at all;
// - SeamList.EachSeamNamesTheTestsThatShowItsAnswer: the suites of tests/api
//   whose exported calls go through the seam (or why the sample reaches it
//   not);
// - SeamAnswers.AnOpenProjectHoldsEveryProductionAnswer starts the library and
//   opens a copy of examples/sample as a program does, and asserts that each
//   seam holds its production answer, before anything else was used.
// What each exported call answers through these seams, on a real project
// and through liblintara.so with no stand-in, is shown by tests/api.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "dbload/load_seams.h"
#include "model/buses/bus_rippers.h"
#include "model/core/application_host.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/library_services.h"
#include "model/core/storage_hooks.h"
#include "model/nets/net_signal_services.h"
#include "model/rippers/ripper_functions.h"
#include "model/texts/labels.h"
#include "model/texts/occurrence.h"
#include "model/texts/special_attributes.h"
#include "runtime/kzreport.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/io/read_seam.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/load/data_source.h"
#include "storage/console/console.h"
#include "storage/library/fileid.h"
#include "storage/library/libinit.h"
#include "storage/library/project_settings.h"
#include "storage/locks/lock_hook.h"
#include "storage/locks/locks.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/objects.h"
#include "storage/views/startup.h"
#include "storage/views/views.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// When a seam gets its production answer.
enum class When {
  // OnlyTheListedInstallersSetASeam demands at least one installer for a seam with this value, and
  // the open-project test demands that such an answer outlives qjProjExit, as it shows with the
  // occurrence hooks.
  kLibraryLoad,  // a static initialiser of the installing source: before any call
  // The only value for which the installer count is left open: SetApplicationHost lists none
  // because the source that defines it also installs the answer, while SetNetSignalServices lists
  // one.
  kStartUp,      // q_lintara_init
  // Such answers can be asked for only between qjProjInit and qjProjExit, so their holds functions
  // run in that span and nowhere else.
  kProjectOpen,  // qjProjInit (and taken back by qjProjExit)
  kDuringCall,   // while a call runs (the checker writing a wirelist, a store)
  kPerBlock,     // each block its own, from the code that builds it
  // A seam with this value must have an empty installer list. The first library source that sets
  // it makes OnlyTheListedInstallersSetASeam fail, and the row then needs another value as well as
  // the installer.
  kBuiltIn,      // the built-in answer is the production one: only tests replace it
  // Checked like kBuiltIn: no library source may set the seam, so the installer list stays empty.
  kHost,         // the built-in answer stays, as the Parts keep it: a host program may install its own
};

// How the code sets a seam: by calling its setter, by assigning its hook
// variable, or by assigning a member of a seams record.
enum class Form { kSetter, kHook, kMember };

// One row of the list. Rows are written as brace lists without field names, so the order of the
// fields is part of every row: a new field belongs at the end, or all rows must change with it.
struct Seam {
  // Decides what Sets looks for in a source: the name followed by an opening parenthesis, or the
  // name followed by an assignment. A wrong form makes the installer search find nothing or the
  // wrong files.
  Form form;
  // The key of the row. It must be unique, must be spelled as SeamsDeclaredIn spells it, and must
  // appear again as a key in ShownBy.
  const char* name;  // setter or hook variable; "Record.member" for a member
  // A path from the source root with forward slashes, compared letter for letter with the keys of
  // Sources. A header that moves to another folder therefore fails the first test until the row
  // follows.
  const char* header;
  // The installer search skips this source, since the definition of a setter looks like a call of
  // it. Naming the same source among the installers would thus make the comparison fail.
  const char* defined;  // the source that defines it (may give it its first value)
  // Compared as a set, so order does not matter, but it must be complete in both directions: every
  // source found setting the seam is here, and every source here is found setting it.
  std::vector<const char*> installers;
  When when;
  // Only text for the reader: it is printed when holds answers false and is not compared with
  // anything.
  const char* answer;  // the production answer
  // Asked by AnOpenProjectHoldsEveryProductionAnswer after the project is opened. An empty
  // function is skipped there, so a row with nullptr is checked by the source searches alone.
  std::function<bool()> holds;  // it holds that answer now (null: nothing to ask at run time)
};

template <class Fn>
bool Loaded(const Fn& f) {
  // The cast is needed because std::function converts to bool only explicitly. It tells that some
  // target is installed, not which one, so a wrong target would still pass.
  return static_cast<bool>(f);
}

// A sheet of the open project, loaded for a question and freed again.
template <class Fn>
bool WithTopSheet(Fn fn) {
  // Filled by the loader but not looked at: a null block alone counts as failure here.
  int status = 0;
  block* b = qjBlockLoad(KIND_SCHEMATIC, "MAIN", "top", 1, Q_LOAD_EXISTING, &status);
  if (b == nullptr) return false;
  // The answer is taken before the block is freed, because fn may use the block and its file
  // object. fn must return a plain value and keep no pointer into the sheet.
  const bool answer = fn(b);
  q_free_block(b);
  // Called after the block is gone, so that the symbols loaded along with the sheet do not stay
  // behind and influence the questions of later rows.
  qjFreeLoadedSymbols();
  return answer;
}

// The single source for all three list tests and the open-project test. It hands out a reference
// to one vector, so the address of a row stays valid for the whole process, and
// EverySeamInTheCodeIsListed stores such addresses.
const std::vector<Seam>& Seams() {
  using Qrl::Pellan::GetLoadSeams;
  // Built on the first call, not at program start. The lambdas are merely stored at that moment
  // and read a seam when they are called, so it does not matter that the project may not be open
  // yet.
  static const std::vector<Seam> seams = {
      // ---- The object model's seams ----
      {Form::kSetter, "SetApplicationHost", "model/core/application_host.h", "model/core/application_host.cpp", {},
       When::kStartUp, "q_lintara_init(true) installs the built-in DefaultApplicationHost (it does nothing, as "
       "the Parts keep it); a host program installs its own instead",
       [] { return dynamic_cast<DefaultApplicationHost*>(GetApplicationHost()) != nullptr; }},
      {Form::kSetter, "SetApplicationHostOnly", "model/core/application_host.h", "model/core/application_host.cpp",
       {}, When::kHost, "the host program's own host, without the start-up", nullptr},
      {Form::kSetter, "SetHost", "model/core/application_host.h", "model/core/application_host.cpp", {},
       When::kStartUp, "the holder keeps the host the two calls above install", nullptr},
      {Form::kSetter, "SetLibraryServices", "model/core/library_services.h", "model/core/library_services.cpp",
       {"storage/library/libinit_services.cpp"}, When::kProjectOpen,
       "the project's libraries, file paths, object information (ozmGetObjInfo), reopening (ozmReopenObj) and "
       "lock information (ozmGetLockFullInfo, ozmTimeText)",
       [] {
         // Fetched inside the lambda, at the moment of the question. The inner lambda captures
         // this reference, which is sound because WithTopSheet runs it before returning.
         Qrl::Model::ILibraryServices& services = Qrl::Model::GetLibraryServices();
         // A false here ends the question before any sheet is loaded. The end of
         // AnOpenProjectHoldsEveryProductionAnswer asks for the same library after qjProjExit and
         // then expects false.
         if (!services.LibraryExists("MAIN") || services.PrimaryDirectory().empty()) return false;
         return WithTopSheet([&](block* b) {
           // Taken from the loaded block and used only while WithTopSheet still holds it. The
           // three questions below go to this one file in a fixed order: closed information,
           // opened for writing, closed again.
           ozmiObject* file = b->GetFileObject();
           // Its path must end in a backslash and top.1, which are six characters. Asking for more
           // than six first keeps size() - 6 from wrapping below zero and also demands something
           // in front of the file name.
           Qrl::Model::StorageObjectInfo info;
           // Two records, so that the question after the file is closed cannot overwrite the
           // process id read while it was locked.
           Qrl::Model::StorageLockInfo lock, none;
           const bool found = services.GetObjectInfo(file, info) && info.physicalPath.size() > 6 &&
                              info.physicalPath.compare(info.physicalPath.size() - 6, 6, "\\top.1") == 0 &&
                              services.FileSpec(file) == info.physicalPath;
           // Opened for editing it is locked by this process; closed it is not.
           const bool locked = qjpFileReopen(file, ozmModeREAD_WRITE) == 1 && services.GetLockInfo(file, lock) &&
                               lock.processId == ::getpid();
           // A statement of its own rather than part of one long condition: the file is put back
           // to mode 0 even when the checks above were false, and so does not stay open for
           // writing for the rows that follow.
           const bool unlocked = services.ReopenObject(file, 0) == 0 && !services.GetLockInfo(file, none);
           return found && locked && unlocked;
         });
       }},
      {Form::kSetter, "SetStorageServices", "model/core/storage_hooks.h", "model/core/globals.cpp",
       {"storage/library/libinit_services.cpp"}, When::kProjectOpen,
       "closing and deleting a block's file through the file ids, the primary library's name",
       [] { return Qrl::Model::GetStorageServices() != nullptr; }},
      {Form::kSetter, "SetTraceSink", "model/core/globals.h", "model/core/globals.cpp", {}, When::kHost,
       "the built-in sink, which discards the database loader's trace texts",
       [] { return typeid(*GetTraceSink()) == typeid(TraceSink); }},
      {Form::kSetter, "SetOccurrenceHooks", "model/texts/occurrence.h", "model/texts/occurrence.cpp",
       {"sheetfiles/occurrence/project.cpp"}, When::kLibraryLoad,
       "the occurrence code: undoing and releasing a block's occurrence data as it ends, loading its "
       "occurrence file, the current context",
       [] { return Qrl::Model::GetOccurrenceHooks() != nullptr; }},
      {Form::kSetter, "SetHierarchyPathSource", "model/texts/special_attributes.h",
       "model/texts/special_attributes.cpp", {"dbload/hierarchy_path.cpp"}, When::kLibraryLoad,
       "the hierarchy path of a sheet loaded from the design database (\"@PATH\")",
       [] { return Qrl::Model::GetHierarchyPathSource() != nullptr; }},
      {Form::kSetter, "SetSegmentLabelFinder", "model/texts/labels.h", "model/texts/labels.cpp",
       {"model/names/names.cpp"}, When::kLibraryLoad, "the net naming's label of a segment",
       [] { return Qrl::Model::GetSegmentLabelFinder() != nullptr; }},
      {Form::kSetter, "SetNetSignalServices", "model/nets/net_signal_services.h", "model/nets/net_links.cpp",
       {"model/names/global_signals.cpp"}, When::kStartUp, "the ripper and global-signal code",
       [] { return Qrl::Model::GetNetSignalServices() != nullptr; }},
      {Form::kSetter, "SetBusRipperHooks", "model/buses/bus_rippers.h", "model/buses/bus_rippers.cpp",
       {"model/rippers/ripper_trace.cpp"}, When::kLibraryLoad, "the ripper code",
       [] {
         // Held by reference, since only a look at the record is needed.
         const BusRipperHooks& h = GetBusRipperHooks();
         // All five members are asked for, so a record installed with one function left null
         // counts as not holding the answer.
         return h.newRipper && h.traceSignal && h.connect && h.disconnectInvalid && h.busSignal2NetSignal;
       }},
      {Form::kSetter, "SetRipperCheckerHooks", "model/rippers/ripper_functions.h", "model/rippers/ripper_functions.cpp",
       {"model/names/checker_report.cpp"}, When::kLibraryLoad, "the checker's name resolution and messages",
       [] {
         // The checker's counterpart of the ripper hooks above, filled by a different source and
         // therefore asked for separately.
         const RipperCheckerHooks& h = GetRipperCheckerHooks();
         // Any null member among the four makes the answer false, so an incomplete record does not
         // pass for an installed one.
         return h.resolve && h.reportAlias && h.reportUnknownLabel && h.reportBadBusLabel;
       }},
      {Form::kSetter, "SetCommentSink", "model/names/checker_report.h", "model/names/checker_report.cpp",
       {"sheetfiles/checker/checker.cpp"}, When::kDuringCall,
       "the wirelist being written takes the checker's messages as comment lines (none outside a run)", nullptr},
      {Form::kSetter, "AddRipperObserver", "model/rippers/ripped_signals.h", "model/rippers/ripped_signals.cpp", {},
       When::kHost, "none: the host's observers of rippers", nullptr},
      {Form::kSetter, "SetUpdateQueue", "model/core/block.h", "model/core/block.cpp",
       {"dbload/pellan_block.cpp", "dbload/symbol_loader.cpp", "dbstore/component_jobs.cpp"}, When::kPerBlock,
       "a database sheet's and symbol's own queue; every other block keeps the queue that records nothing",
       nullptr},

      // ---- The database loader's seams, set by the stages after it ----
      {Form::kMember, "LoadSeams.buildSheet", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"sheetfiles/load/db_blocks.cpp"}, When::kLibraryLoad, "qjBlockLoadPELLAN",
       [] { return Loaded(GetLoadSeams().buildSheet); }},
      {Form::kMember, "LoadSeams.buildPellanBlock", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbload/pellan_block.cpp"}, When::kLibraryLoad, "a PellanBlock",
       [] { return Loaded(GetLoadSeams().buildPellanBlock); }},
      {Form::kMember, "LoadSeams.loadComponentBlock", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbload/symbol_loader.cpp"}, When::kLibraryLoad, "LoadComponentBlock",
       [] { return Loaded(GetLoadSeams().loadComponentBlock); }},
      {Form::kMember, "LoadSeams.makeCompUpdateQueue", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbstore/component_queue.cpp"}, When::kLibraryLoad, "a CompUpdateQueue",
       [] { return Loaded(GetLoadSeams().makeCompUpdateQueue); }},
      {Form::kMember, "LoadSeams.computeBlockExtents", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbload/pellan_block.cpp"}, When::kLibraryLoad, "extents from the objects' boxes",
       [] { return Loaded(GetLoadSeams().computeBlockExtents); }},
      {Form::kMember, "LoadSeams.resolvePath", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbload/hierarchy_path.cpp"}, When::kLibraryLoad, "PathResolver::getHierarchyIndexes",
       [] { return Loaded(GetLoadSeams().resolvePath); }},
      {Form::kMember, "LoadSeams.findLoadedSheet", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbload/pellan_block.cpp"}, When::kLibraryLoad, "FindLoadedSheet: the loaded sheet list",
       [] { return Loaded(GetLoadSeams().findLoadedSheet); }},
      {Form::kMember, "LoadSeams.newBlock", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"sheetfiles/load/db_blocks.cpp"}, When::kLibraryLoad, "new_block",
       [] { return Loaded(GetLoadSeams().newBlock); }},
      {Form::kMember, "LoadSeams.loadSheetFile", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"sheetfiles/load/db_blocks.cpp"}, When::kLibraryLoad, "qjBlockLoad",
       [] { return Loaded(GetLoadSeams().loadSheetFile); }},
      {Form::kMember, "LoadSeams.markPassThroughPins", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"sheetfiles/load/db_blocks.cpp"}, When::kLibraryLoad, "q_set_passthru_pins",
       [] { return Loaded(GetLoadSeams().markPassThroughPins); }},
      {Form::kMember, "LoadSeams.store", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbstore/yg_store.cpp"}, When::kLibraryLoad, "ygStore",
       [] { return Loaded(GetLoadSeams().store); }},
      {Form::kMember, "LoadSeams.makeSheetUpdateQueue", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbstore/load_wiring.cpp"}, When::kLibraryLoad, "a SheetUpdateQueue",
       [] { return Loaded(GetLoadSeams().makeSheetUpdateQueue); }},
      {Form::kMember, "LoadSeams.checkBusSignals", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbstore/load_wiring.cpp"}, When::kLibraryLoad, "the store's bus-signal check",
       [] { return Loaded(GetLoadSeams().checkBusSignals); }},
      {Form::kMember, "LoadSeams.checkBlockGroup", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbload/sheet_queries.cpp"}, When::kLibraryLoad, "the block-group check of the sheet queries",
       [] { return Loaded(GetLoadSeams().checkBlockGroup); }},
      {Form::kMember, "LoadSeams.storeSheetBlock", "dbload/load_seams.h", "dbload/yg_database.cpp",
       {"dbstore/component_jobs.cpp"}, When::kLibraryLoad, "the store of a whole in-memory sheet",
       [] { return Loaded(GetLoadSeams().storeSheetBlock); }},

      // ---- The store's ----
      {Form::kSetter, "SetStoreCachesFactory", "dbstore/update_queue.h", "dbstore/update_queue.cpp", {},
       When::kBuiltIn, "the snapshot's BlockCache and the sheet block's CachedBlock", nullptr},

      // ---- The storage manager's, between its own folders ----
      {Form::kHook, "ozmiLocks", "storage/locks/lock_hook.h", "storage/locks/lock_hook.cpp",
       {"storage/locks/locks.cpp"}, When::kProjectOpen,
       "the lock files, from the first master bound (ozmiInstallLockHooks)",
       [] { return ozmiLocks.lockOnOpen == ozmiLockOnOpen && ozmiLocks.releaseLock == ozmiReleaseLock; }},
      {Form::kHook, "ozmiReadMetaHook", "storage/objects/object_find.h", "storage/objects/object_find.cpp",
       {"storage/objects/metadata.cpp"}, When::kProjectOpen, "the meta data of objects (ozmiInstallMetaHooks)",
       [] { return ozmiReadMetaHook != nullptr; }},
      {Form::kHook, "ozmiWriteMetaHook", "storage/objects/object_open.h", "storage/objects/object_open.cpp",
       {"storage/objects/metadata.cpp"}, When::kProjectOpen, "the meta data of objects (ozmiInstallMetaHooks)",
       [] { return ozmiWriteMetaHook != nullptr; }},
      {Form::kHook, "ozmiMegaIndexRelease", "storage/objects/objects.h", "storage/objects/objects.cpp",
       {"storage/megafiles/megafile.cpp"}, When::kLibraryLoad, "the release of a megafile's index",
       [] { return ozmiMegaIndexRelease != nullptr; }},
      {Form::kHook, "ozmiSmLockRecord", "storage/locks/locks.h", "storage/locks/locks.cpp",
       {"storage/megafiles/versioned_sm.cpp"}, When::kLibraryLoad,
       "the lock record of an object's storage manager (none for an object without one)",
       [] { return ozmiSmLockRecord != nullptr; }},
      {Form::kHook, "ozmiReadDirLinesHook", "storage/views/views.h", "storage/views/views_file.cpp",
       {"storage/library/project_settings.cpp"}, When::kLibraryLoad, "ozmiReadDirLines",
       [] { return ozmiReadDirLinesHook == ozmiReadDirLines; }},
      {Form::kHook, "ozmiWriteDirLinesHook", "storage/views/views.h", "storage/views/views_file.cpp",
       {"storage/library/project_settings.cpp"}, When::kLibraryLoad, "ozmWriteDirLines",
       [] { return ozmiWriteDirLinesHook != nullptr; }},
      {Form::kHook, "ozmiDebugConsoleHook", "storage/views/startup.h", "storage/views/startup.cpp",
       {"storage/console/console.cpp"}, When::kLibraryLoad, "ozmDebugger (started under OZMDEBUG INTER)",
       [] { return ozmiDebugConsoleHook == ozmDebugger; }},
      {Form::kHook, "ozmiDriverReadProjectList", "storage/console/console.h", "storage/console/console.cpp",
       {"storage/library/project_settings.cpp"}, When::kLibraryLoad, "ozmReadProjectList",
       [] { return ozmiDriverReadProjectList == ozmReadProjectList; }},
      {Form::kHook, "ozmiDriverOpenProject", "storage/console/console.h", "storage/console/console.cpp",
       {"storage/library/project_settings.cpp"}, When::kLibraryLoad, "ozmOpenProject",
       [] { return ozmiDriverOpenProject != nullptr; }},
      {Form::kSetter, "ozmSetTraceSink", "storage/core/globals.h", "storage/core/globals.cpp", {}, When::kBuiltIn,
       "the trace on standard output", nullptr},
      {Form::kSetter, "bnfSetReportHook", "storage/deflang/bnf.h", "storage/deflang/bnf_parser.cpp", {},
       When::kBuiltIn, "the parser's messages on standard output", nullptr},
      {Form::kSetter, "bnfSetTextHook", "storage/deflang/bnf.h", "storage/deflang/bnf_parser.cpp", {},
       When::kBuiltIn, "the parser's texts on standard output", nullptr},

      // ---- Sheet files, occurrences and the checker ----
      {Form::kSetter, "SetReadServices", "sheetfiles/io/read_seam.h", "sheetfiles/io/read_seam.cpp", {},
       When::kBuiltIn, "the object's file through the library services, symbols through qjBlockLoad",
       [] { return typeid(Qrl::SheetFiles::GetReadServices()) == typeid(Qrl::SheetFiles::IReadServices); }},
      {Form::kSetter, "SetReadStep", "sheetfiles/io/read_seam.h", "sheetfiles/io/read_seam.cpp",
       {"sheetfiles/checker/pass_through.cpp", "sheetfiles/occurrence/project.cpp", "sheetfiles/migrate/migrate.cpp"},
       When::kLibraryLoad, "a symbol's pass-through pins, a sheet's occurrence attributes, the 2005 migration",
       [] {
         using Qrl::SheetFiles::ReadStep;
         // One row stands for three slots. Sets sees only the name of the setter and cannot tell
         // which step a source installs, so this loop asks for each step and the first null one
         // makes the answer false.
         for (ReadStep step : {ReadStep::kSymbolPassThroughPins, ReadStep::kApplyOccurrences, ReadStep::kMigrate})
           if (Qrl::SheetFiles::GetReadStep(step) == nullptr) return false;
         // Reached only when all three steps are present. Which function sits in a slot is not
         // compared.
         return true;
       }},
      {Form::kSetter, "SetWriteServices", "sheetfiles/io/sheet_writer.h", "sheetfiles/io/sheet_writer_save.cpp", {},
       When::kBuiltIn, "the block's file through the file ids, rewritten whole",
       [] { return typeid(Qrl::SheetFiles::GetWriteServices()) == typeid(Qrl::SheetFiles::IWriteServices); }},
      {Form::kSetter, "SetCheckerFiles", "sheetfiles/checker/checker.h", "sheetfiles/checker/checker.cpp", {},
       When::kBuiltIn, "the wirelist, pin-order and sheet files through the file ids",
       [] { return typeid(Qrl::Checker::GetCheckerFiles()) == typeid(Qrl::Checker::ICheckerFiles); }},
      {Form::kSetter, "q_set_data_source", "sheetfiles/load/data_source.h", "sheetfiles/load/data_source.cpp", {},
       When::kHost, "the built-in source: symbols as the block loader loads them; a host may give its own",
       [] { return dynamic_cast<const Qrl::Core::BuiltInDataSource*>(Qrl::Core::q_get_data_source()) != nullptr; }},
      {Form::kSetter, "SetOatPathFinder", "sheetfiles/occurrence/oat_file.h", "sheetfiles/occurrence/oat_file.cpp",
       {}, When::kBuiltIn, "the occurrence file of a project's block through its file id", nullptr},
      {Form::kSetter, "SetLibraryDirectories", "sheetfiles/occurrence/owner_files.h",
       "sheetfiles/occurrence/owner_files.cpp", {}, When::kBuiltIn,
       "the library directories of the current project's view", nullptr},

      {Form::kSetter, "AddStoreJobMaker", "dbstore/update_queue.h", "dbstore/update_queue.cpp",
       {"dbstore/object_jobs.cpp", "dbstore/net_store.cpp", "dbstore/component_jobs.cpp", "dbstore/removal_jobs.cpp",
        "dbstore/bus_store.cpp"},
       When::kLibraryLoad, "the store's job makers of objects, nets, components, removals and buses", nullptr},
      {Form::kSetter, "RegisterTraceListener", "dbstore/store_diagnostics.h", "dbstore/store_diagnostics.cpp", {},
       When::kHost, "none: a host's listeners of the store's trace", nullptr},

      // ---- Platform stand-ins ----
      {Form::kSetter, "RegisterFactory", "platform/registry/interface_manager.h",
       "platform/registry/interface_manager.cpp", {"dbstore/yg_store.cpp"}, When::kDuringCall,
       "the host's named interfaces, each optional; during a store the built-in \"IProjectData\" when the host "
       "registers none",
       nullptr},
      {Form::kSetter, "SetBackend", "platform/constraints/tamsin.h", "platform/constraints/tamsin.cpp", {},
       When::kBuiltIn, "the stand-in's own: it keeps no constraints", nullptr},
      {Form::kSetter, "SetInstance", "platform/config/configuration.h", "platform/config/xml_level.cpp", {},
       When::kBuiltIn, "the XML settings levels", nullptr},
      {Form::kSetter, "SetStepHook", "platform/db/lock_table.h", "platform/db/lock_table.cpp", {}, When::kBuiltIn,
       "none: the steps of a lock-table change are not observed", nullptr},

      // ---- The runtime ----
      {Form::kSetter, "kzErrSetMsgHooks", "runtime/kzerr.h", "runtime/kzerr.cpp", {}, When::kBuiltIn,
       "the message catalogues", nullptr},
      {Form::kSetter, "kzErrSetReporter", "runtime/kzreport.h", "runtime/kzreport.cpp", {}, When::kHost,
       "the built-in reporter", nullptr},
      {Form::kSetter, "kzErrSetLogHook", "runtime/kzreport.h", "runtime/kzreport.cpp", {}, When::kHost,
       "the error log", nullptr},
      {Form::kSetter, "kzErrSetUserCallback", "runtime/kzreport.h", "runtime/kzreport.cpp", {}, When::kHost,
       "none: the host's optional error callback", [] { return kzErrGetUserCallback() == nullptr; }},
      {Form::kSetter, "kzPrefTypeHookSet", "runtime/kzpref.h", "runtime/kzpref.cpp", {}, When::kHost,
       "none: a host's hooks of a preference value type", nullptr},
      {Form::kSetter, "SetSystemAllocator", "runtime/kzmem_internal.h", "runtime/kzmem.cpp", {}, When::kBuiltIn,
       "the C library's allocator", nullptr},

      // ---- The operating-system layer: the system's answers ----
      {Form::kSetter, "SetClock", "os/os.h", "os/os.cpp", {}, When::kBuiltIn, "the system's clocks", nullptr},
      {Form::kSetter, "SetProcessHooks", "os/os.h", "os/os_process.cpp", {}, When::kBuiltIn,
       "the system's process ids", nullptr},
      {Form::kSetter, "SetIdentity", "os/os.h", "os/os_identity.cpp", {}, When::kBuiltIn,
       "the system's login and host names", nullptr},
      {Form::kSetter, "SetUiHooks", "os/os.h", "os/os_ui.cpp", {}, When::kBuiltIn, "the system's console", nullptr},
      {Form::kSetter, "SetStreamOpen", "os/os.h", "os/os_stream.cpp", {}, When::kBuiltIn, "fopen", nullptr},
      {Form::kSetter, "SetSync", "os/os.h", "os/os_stream.cpp", {}, When::kBuiltIn, "fsync", nullptr},
      {Form::kSetter, "SetStandardInput", "os/os.h", "os/os_files.cpp", {}, When::kBuiltIn,
       "the process's standard input", nullptr},
  };
  // The same vector on every call; callers must not copy it if they keep pointers to rows.
  return seams;
}

// The suites of tests/api (test_api: liblintara.so on copies of the sample,
// nothing replaced) whose exported calls go through each seam and show its
// answer; "-" and why for a seam the sample cannot reach.
const std::map<std::string, const char*>& ShownBy() {
  // Each value is read word by word in EachSeamNamesTheTestsThatShowItsAnswer: suite names parted
  // by blanks, or a dash as the first word followed by a reason. The dash needs a blank behind it,
  // otherwise it is read as the start of a suite name. The keys must be exactly the names in
  // Seams.
  static const std::map<std::string, const char*> suites = {
      {"SetApplicationHost", "StorageAnswers"},  // every start-up: q_lintara_init(true)
      {"SetApplicationHostOnly", "- a host program's own host: the sample's programs install none"},
      {"SetHost", "StorageAnswers"},
      {"SetLibraryServices", "StorageAnswers TeamCheck ComponentDates"},
      {"SetStorageServices", "StorageAnswers TeamCheck"},  // blocks freed close and unlock their files
      {"SetTraceSink", "DatabaseAnswers"},
      {"SetOccurrenceHooks", "OccurrenceAnswers"},
      {"SetHierarchyPathSource", "DatabaseAnswers"},
      {"SetSegmentLabelFinder", "SheetAnswers"},
      {"SetNetSignalServices", "SheetAnswers"},
      {"SetBusRipperHooks", "SheetAnswers"},
      {"SetRipperCheckerHooks", "SheetAnswers"},
      {"SetCommentSink", "SheetAnswers"},
      {"AddRipperObserver", "- a host's observers: the sample's programs register none"},
      {"SetUpdateQueue", "DatabaseAnswers"},
      {"LoadSeams.buildSheet", "DatabaseAnswers"},
      {"LoadSeams.buildPellanBlock", "DatabaseAnswers"},
      {"LoadSeams.loadComponentBlock", "DatabaseAnswers"},
      {"LoadSeams.makeCompUpdateQueue", "DatabaseAnswers"},
      {"LoadSeams.computeBlockExtents", "- a symbol whose view holds no extents (test_dbload's SymbolLoader)"},
      {"LoadSeams.resolvePath", "- ygHierBlockLoadPELLAN below a top block (test_dbload's HierarchyPath)"},
      {"LoadSeams.findLoadedSheet", "DatabaseAnswers"},
      {"LoadSeams.newBlock", "DatabaseAnswers"},
      {"LoadSeams.loadSheetFile", "- a composite imported from files (test_dbload's CompositeImport)"},
      {"LoadSeams.markPassThroughPins", "DatabaseAnswers"},
      {"LoadSeams.store", "- IYgInterface::Store (test_dbload's YgDatabase)"},
      {"LoadSeams.makeSheetUpdateQueue", "DatabaseAnswers"},
      {"LoadSeams.checkBusSignals", "DatabaseAnswers"},
      {"LoadSeams.checkBlockGroup", "- IYgInterface::CheckBlockGroup (test_dbload's SheetQueries)"},
      {"LoadSeams.storeSheetBlock", "- a composite imported from files (test_dbload's CompositeImport)"},
      {"SetStoreCachesFactory", "DatabaseAnswers"},
      {"AddStoreJobMaker", "DatabaseAnswers"},
      {"RegisterTraceListener", "- a host's listeners: the sample's programs register none"},
      {"ozmiLocks", "StorageAnswers TeamCheck"},
      {"ozmiReadMetaHook", "- objects of classes with meta data (test_storage's metadata tests)"},
      {"ozmiWriteMetaHook", "- objects of classes with meta data (test_storage's metadata tests)"},
      {"ozmiMegaIndexRelease", "- the sample has no megafile library (test_storage's megafile tests)"},
      {"ozmiSmLockRecord", "StorageAnswers"},
      {"ozmiReadDirLinesHook", "StorageAnswers"},  // the project's DIR lines
      {"ozmiWriteDirLinesHook", "- a view written back (test_storage's views tests)"},
      {"ozmiDebugConsoleHook", "ConsoleDriver"},
      {"ozmiDriverReadProjectList", "ConsoleDriver"},
      {"ozmiDriverOpenProject", "ConsoleDriver"},
      {"ozmSetTraceSink", "ConsoleDriver"},  // the debug mode announced on the trace
      {"bnfSetReportHook", "- the master's text form (OZMASCII) is parsed: the build's binary one is read"},
      {"bnfSetTextHook", "- the master's text form (OZMASCII) is parsed: the build's binary one is read"},
      {"SetReadServices", "SheetAnswers OccurrenceAnswers ComponentDates"},
      {"SetReadStep", "SheetAnswers OccurrenceAnswers"},
      {"SetWriteServices", "OccurrenceAnswers"},  // the occurrence file's path beside the sheet's
      {"SetCheckerFiles", "SheetAnswers TeamCheck"},
      {"q_set_data_source", "SheetAnswers ComponentDates"},
      {"SetOatPathFinder", "OccurrenceAnswers"},
      {"SetLibraryDirectories", "OccurrenceAnswers"},
      {"RegisterFactory", "DatabaseAnswers"},
      {"SetBackend", "DatabaseAnswers"},
      {"SetInstance", "TeamCheck"},  // the settings levels of ZRB_HOME
      {"SetStepHook", "DatabaseAnswers"},
      {"kzErrSetMsgHooks", "SheetAnswers"},  // the checker's catalogue texts
      {"kzErrSetReporter", "- errors raised to the reporter (test_runtime's kzreport tests)"},
      {"kzErrSetLogHook", "- errors raised to the reporter (test_runtime's kzreport tests)"},
      {"kzErrSetUserCallback", "- errors raised to the reporter (test_runtime's kzreport tests)"},
      {"kzPrefTypeHookSet", "- a host's hooks of a preference type: the sample's programs set none"},
      {"SetSystemAllocator", "StorageAnswers"},
      {"SetClock", "StorageAnswers"},  // the lock's time
      {"SetProcessHooks", "StorageAnswers"},  // the lock's process
      {"SetIdentity", "StorageAnswers"},  // the lock's owner and host
      {"SetUiHooks", "- message boxes and consoles (test_runtime's kzreport tests)"},
      {"SetStreamOpen", "StorageAnswers"},
      {"SetSync", "SheetAnswers"},  // the wirelist flushed to the disk
      {"SetStandardInput", "ConsoleDriver"},
  };
  return suites;
}

// Names the discovery rule finds that are no seams.
const std::map<std::string, const char*>& NotSeams() {
  // These names contain "Set" and have a parameter that TakesASeam accepts, so the search reports
  // them. An entry must stay true: EverySeamInTheCodeIsListed also fails when a name given here is
  // no longer found, so that old exceptions do not pile up.
  static const std::map<std::string, const char*> names = {
      {"kzOnExitSetOrder", "orders an exit clean-up the caller registered"},
      {"bnfSetRowData", "fills a row of a parse table the caller made"},
      {"bnfSetRowIndexed", "fills a row of a parse table the caller made"},
  };
  return names;
}

// ---- Reading the library's sources ----

const char* const kFolders[] = {"os", "runtime", "geometry", "model", "settings", "dbload",
                                "dbstore", "storage", "sheetfiles", "platform"};

// Two levels above the test data directory, with the dots and symbolic links resolved. The result
// is absolute, so it stays usable after a test changes the working directory. fs::canonical throws
// when the directory does not exist.
std::string SourceRoot() { return fs::canonical(LINTARA_TEST_DATA "/../..").string(); }

// The text without comments (string literals kept).
std::string WithoutComments(const std::string& text) {
  // Built beside the input rather than cut out of it, so positions in text stay valid during the
  // scan.
  std::string out;
  out.reserve(text.size());
  // Each branch leaves i on the last character it used up, because the loop itself steps one
  // further. A branch that stepped past its end on its own would lose a character.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {  // a literal, to its end
      // start keeps the opening quote. The scan that follows steps over a backslash together with
      // the character behind it, so an escaped quote does not end the literal, and it stops at a
      // line feed, so an unmatched quote reaches no further than its own line.
      const size_t start = i++;
      while (i < text.size() && text[i] != '"' && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
      // The step of two can carry i past the end of the text, hence the limit to the last index.
      // For the six characters "a\"b" at the start of a text, start is 0 and i stops at 5, so 5 -
      // 0 + 1 = 6 characters are copied, both quotes included.
      out.append(text, start, std::min(i, text.size() - 1) - start + 1);
    } else if (text.compare(i, 2, "//") == 0) {
      while (i < text.size() && text[i] != '\n') ++i;
      // The line feed is put back because the scan has used it up. Without it the last word before
      // the comment could join the first word of the next line.
      out += '\n';
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      // end + 1 is the closing slash, and the loop steps past it. A comment that is not closed
      // runs to the end of the text.
      i = end == std::string::npos ? text.size() : end + 1;
      // A blank in place of the comment, so that the words on both sides of it stay two words.
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every source and header of the library, by path from the root, without comments.
const std::map<std::string, std::string>& Sources() {
  // Read once per process and shared by the tests. All of them see the same state of the files,
  // and the cost of reading the whole library is paid a single time.
  static const std::map<std::string, std::string> sources = [] {
    std::map<std::string, std::string> all;
    const std::string root = SourceRoot();
    // A folder named in kFolders must exist, since recursive_directory_iterator throws on a path
    // that does not. A new top folder of the library is searched only once it is added to
    // kFolders.
    for (const char* folder : kFolders) {
      for (const auto& entry : fs::recursive_directory_iterator(root + "/" + folder)) {
        const std::string ext = entry.path().extension().string();
        // Only files ending in .h or .cpp count. An installer in a file with another ending would
        // not be found.
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        // Opened without a check: a file that cannot be read enters the map with an empty text.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The key is the path from the root, for example "storage/locks/locks.h", which is the
        // spelling used in the header, defined and installers fields.
        all[fs::relative(entry.path(), root).string()] = WithoutComments(text.str());
      }
    }
    return all;
  }();
  return sources;
}

// The cast matters for bytes above 127, as in UTF-8 text inside a literal: as a plain char they
// can be negative, and std::isalnum is undefined for such values.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Line feeds count as blanks, so a name and its parenthesis or equals sign may stand on different
// lines. The result can be s.size(), which callers have to allow for before they read a character.
size_t SkipBlanks(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Whether the text sets the seam: calls the setter, or assigns the hook
// variable (or a member of it), or assigns the member of a seams record.
bool Sets(const std::string& text, const Seam& seam) {
  // Start of a purely textual search. String literals are still in the text, so a source that
  // spells the name with a parenthesis inside a message counts as setting the seam.
  std::string word = seam.name;
  // "LoadSeams.buildSheet" becomes "buildSheet": the code assigns the member through whatever
  // expression yields the record, so the record's name need not be near.
  if (seam.form == Form::kMember) word = word.substr(word.find('.') + 1);
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    // Only whole words count. Without this a call of SetApplicationHostOnly would also count as
    // one of SetApplicationHost, whose name it begins with.
    if ((at > 0 && IsWordChar(text[at - 1])) || (end < text.size() && IsWordChar(text[end]))) continue;
    // A member must come directly after a dot. This leaves out its declaration in the record and
    // local variables or functions that happen to have the same name.
    if (seam.form == Form::kMember && (at == 0 || text[at - 1] != '.')) continue;
    size_t i = SkipBlanks(text, end);
    if (seam.form == Form::kSetter) {
      // A declaration or definition matches just like a call, which is why the caller leaves out
      // the header and the defining source of the seam.
      if (i < text.size() && text[i] == '(') return true;
      // A setter has no other form, so the assignment test below must not see it; the search goes
      // on with the next occurrence.
      continue;
    }
    // For "ozmiLocks.lockOnOpen = f", i stands on the dot here, moves over lockOnOpen and the
    // blank, and ends on the equals sign. A hook assigned as a whole skips this step. One level of
    // members is followed, no more.
    if (seam.form == Form::kHook && i < text.size() && text[i] == '.') {  // a member of a hook record
      i = SkipBlanks(text, i + 1);
      while (i < text.size() && IsWordChar(text[i])) ++i;
      i = SkipBlanks(text, i);
    }
    // The second character tells an assignment from a comparison: "hook == nullptr" is only a
    // question. "hook != nullptr" fails already at its first character. The length check comes
    // first because both characters are read.
    if (i + 1 < text.size() && text[i] == '=' && text[i + 1] != '=') return true;
  }
  return false;
}

// Whether a parameter list takes a seam: a function type, hook record,
// factory, sink, allocator, services or backend, or a pointer to an
// interface.
bool TakesASeam(const std::string& params) {
  // Compared with the end of each word, capitals included. "Hook" and "Hooks" are both needed,
  // because a name ending in s does not end in "Hook".
  static const char* const kEndings[] = {"Fn",   "Hook",     "Hooks",     "Factory",
                                         "Sink", "Services", "Allocator", "Backend"};
  // No step in the loop head: each pass either moves over one separator or over one whole word, so
  // the loop always advances.
  for (size_t i = 0; i < params.size();) {
    if (!IsWordChar(params[i])) {
      ++i;
      continue;
    }
    // Separators such as :: part words, so in a type with a namespace each piece is tested by
    // itself and the last one, the type's name, decides. Parameter names are words too and can
    // match as well.
    const size_t start = i;
    while (i < params.size() && IsWordChar(params[i])) ++i;
    const std::string word = params.substr(start, i - start);
    for (const char* ending : kEndings) {
      const size_t n = std::strlen(ending);
      // The length is tested first so that word.size() - n cannot wrap for words shorter than the
      // ending.
      if (word.size() >= n && word.compare(word.size() - n, n, ending) == 0) return true;
    }
    const bool interface = word.size() > 1 && word[0] == 'I' && std::isupper(static_cast<unsigned char>(word[1]));
    // Only a pointer counts: a star must follow, with blanks between allowed. An interface taken
    // by reference is no replaceable seam under this rule.
    if (interface && SkipBlanks(params, i) < params.size() && params[SkipBlanks(params, i)] == '*') return true;
  }
  return false;
}

// The seams a header declares (see the head of this file).
std::set<std::string> SeamsDeclaredIn(const std::string& text) {
  // A set, because a header may name the same setter more than once. Three separate passes over
  // the text fill it, one for each form a seam can have.
  std::set<std::string> found;
  // Setters and installers that take a seam.
  for (size_t i = 0; i < text.size();) {
    // A word is taken from its first character only, so the tail of a longer name is not looked at
    // as a name of its own.
    if (!IsWordChar(text[i]) || (i > 0 && IsWordChar(text[i - 1]))) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && IsWordChar(text[i])) ++i;
    const std::string word = text.substr(start, i - start);
    // Capitals matter: "Reset" does not contain "Set". The rule on names is wide on purpose of the
    // search's order, since the parameter list still has to pass TakesASeam; rfind with position 0
    // is a test for the beginning of the word.
    const bool setter = word.find("Set") != std::string::npos || word.rfind("q_set_", 0) == 0 ||
                        word.find("Install") != std::string::npos;
    const size_t open = SkipBlanks(text, i);
    // Reading goes on directly behind the word, so the words inside a parameter list are later
    // looked at as possible setters too.
    if (!setter || open >= text.size() || text[open] != '(') continue;
    // The first closing parenthesis ends the text given to TakesASeam. Without one the name is
    // passed over.
    const size_t close = text.find(')', open);
    if (close != std::string::npos && TakesASeam(text.substr(open + 1, close - open - 1))) found.insert(word);
  }
  // Hook variables: "extern ... (*name)(...)" and "extern ...Hooks name;".
  for (size_t at = text.find("extern "); at != std::string::npos; at = text.find("extern ", at + 1)) {
    // The 7 is the length of "extern " with its blank. A linkage block has no hook of its own to
    // report; the declarations inside it are found by their own extern.
    if (text.compare(SkipBlanks(text, at + 7), 1, "\"") == 0) continue;  // extern "C"
    // From extern up to, but without, the semicolon. If none follows, the length is so large that
    // substr takes the rest of the text.
    const std::string statement = text.substr(at, text.find(';', at) - at);
    // The opening parenthesis and star mark a function pointer. This form is tried first, because
    // its name stands in the middle of the statement and not at its end.
    const size_t star = statement.find("(*");
    if (star != std::string::npos) {
      size_t i = SkipBlanks(statement, star + 2);
      const size_t start = i;
      while (i < statement.size() && IsWordChar(statement[i])) ++i;
      found.insert(statement.substr(start, i - start));
    } else if (statement.find("Hooks ") != std::string::npos) {
      // A hook record ends with its name, so the last word is found by walking back from the end:
      // first over anything that is no word character, then over the word. For a statement ending
      // in "Hooks ozmiLocks" this gives ozmiLocks.
      size_t end = statement.size();
      while (end > 0 && !IsWordChar(statement[end - 1])) --end;
      size_t start = end;
      while (start > 0 && IsWordChar(statement[start - 1])) --start;
      found.insert(statement.substr(start, end - start));
    }
  }
  // Members of a seams record ("struct ...Seams {"), each a std::function.
  for (size_t at = text.find("struct "); at != std::string::npos; at = text.find("struct ", at + 1)) {
    // The 7 is the length of "struct ". What follows is read as the name of the record.
    size_t i = SkipBlanks(text, at + 7);
    const size_t start = i;
    while (i < text.size() && IsWordChar(text[i])) ++i;
    const std::string record = text.substr(start, i - start);
    const size_t brace = SkipBlanks(text, i);
    // Wants a name ending in "Seams" and then an opening brace, so a forward declaration, which
    // has a semicolon there, is passed over. At the very end of the text, text[brace] is the null
    // character that std::string guarantees, and it fails the test.
    if (record.size() < 5 || record.compare(record.size() - 5, 5, "Seams") != 0 || text[brace] != '{') continue;
    // Starts at one for the brace already found, so the loop stops at the brace that closes the
    // record, not at one that closes something inside it.
    int depth = 1;
    size_t end = brace + 1;
    for (; end < text.size() && depth > 0; ++end) depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
    // After the loop, end is one past the closing brace, so the inside is end - brace - 2
    // characters long. For "{a;}" with brace at 0, end is 4, and two characters from index 1 give
    // "a;".
    std::istringstream body(text.substr(brace + 1, end - brace - 2));
    std::string statement;
    while (std::getline(body, statement, ';')) {
      // Other members and the white space behind the last semicolon are not seams.
      if (statement.find("std::function<") == std::string::npos) continue;
      // The last word of the statement is taken as the member's name, so the rule expects the name
      // directly before the semicolon.
      size_t e = statement.size();
      while (e > 0 && !IsWordChar(statement[e - 1])) --e;
      size_t s = e;
      while (s > 0 && IsWordChar(statement[s - 1])) --s;
      // Joined with a dot, which is how Seams writes a member, for example "LoadSeams.store"; the
      // two spellings have to agree for the lookup to work.
      found.insert(record + "." + statement.substr(s, e - s));
    }
  }
  return found;
}

// ---- The list against the code ----

TEST(SeamList, EverySeamInTheCodeIsListed) {
  // Points into the static vector behind Seams and owns nothing.
  std::map<std::string, const Seam*> listed;
  for (const Seam& seam : Seams()) {
    // emplace leaves the first row in place and reports false for a second one with the same name.
    // The check also supports EachSeamNamesTheTestsThatShowItsAnswer, where comparing two sizes
    // means something only if names are unique.
    EXPECT_TRUE(listed.emplace(seam.name, &seam).second) << seam.name << " is listed twice";
  }
  std::set<std::string> declared;
  for (const auto& [path, text] : Sources()) {
    // Only headers count as declaring a seam. A setter that exists in a .cpp file alone is not
    // asked for in the list.
    if (path.size() < 2 || path.compare(path.size() - 2, 2, ".h") != 0) continue;
    for (const std::string& name : SeamsDeclaredIn(text)) {
      // Entered before the exceptions are sorted out, because the last loop of this test looks for
      // the names of NotSeams in this same set.
      declared.insert(name);
      if (NotSeams().count(name) != 0) continue;
      const auto it = listed.find(name);
      if (it == listed.end()) {
        // Reported without stopping, so that one run names all the seams that have to be added.
        ADD_FAILURE() << name << " (" << path << ") is a seam missing from the list at the head of this file: "
                      << "add it with its installer";
      } else {
        // A seam found in two headers fails here for one of them, since a row can name only one.
        EXPECT_EQ(path, it->second->header) << name;
      }
    }
  }
  // The opposite direction: every row must still have a declaration in the code, so a removed or
  // renamed seam cannot stay in the list.
  for (const Seam& seam : Seams()) {
    // A registry is not looked for: its header declares it all the same.
    const auto header = Sources().find(seam.header);
    std::string word = seam.name;
    if (seam.form == Form::kMember) word = word.substr(word.find('.') + 1);
    // The second half is for names the search does not report, such as AddRipperObserver, which
    // contains neither "Set" nor "Install". For those it is enough that the listed header has the
    // name directly followed by an opening parenthesis.
    EXPECT_TRUE(declared.count(seam.name) == 1 ||
                (header != Sources().end() && header->second.find(word + "(") != std::string::npos))
        << seam.name << " is no longer declared in " << seam.header;
  }
  // Keeps the exceptions honest in the same way as the rows; the reason is printed with the name.
  for (const auto& [name, why] : NotSeams()) EXPECT_EQ(declared.count(name), 1u) << name << ": " << why;
}

// Compares every row with every source text, so each new row costs one more pass over the whole
// library.
TEST(SeamList, OnlyTheListedInstallersSetASeam) {
  for (const Seam& seam : Seams()) {
    // Puts the name of the seam into each failure of this pass, since the comparisons below print
    // only paths.
    SCOPED_TRACE(seam.name);
    std::set<std::string> setters;
    for (const auto& [path, text] : Sources()) {
      if (path != seam.defined && path != seam.header && Sets(text, seam)) setters.insert(path);
    }
    // Equality works both ways: a source that starts to set the seam and a listed source that
    // stopped doing so both fail. For SetReadStep exactly three paths must come out.
    EXPECT_EQ(setters, std::set<std::string>(seam.installers.begin(), seam.installers.end()));
    // A seam the library installs names its installer (at start-up it may be
    // its own source); a built-in one has none.
    if (seam.when == When::kBuiltIn || seam.when == When::kHost) {
      // Given the equality above, this also says that no library source sets the seam.
      EXPECT_TRUE(seam.installers.empty());
    } else if (seam.when != When::kStartUp) {
      // A row that promises an answer from the library must name who gives it; otherwise it would
      // say that something is installed while no source does so.
      EXPECT_FALSE(seam.installers.empty());
    }
  }
}

// Checks names only: that the suites exist in tests/api, not what they do. What they show is left
// to those tests themselves.
TEST(SeamList, EachSeamNamesTheTestsThatShowItsAnswer) {
  // The texts of all files joined into one string, comments included, because it is enough to know
  // that a suite exists somewhere among them.
  std::string api;
  // Only the folder itself is read, not folders below it.
  for (const auto& entry : fs::directory_iterator(SourceRoot() + "/tests/api")) {
    std::ifstream in(entry.path(), std::ios::binary);
    api.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const Seam& seam : Seams()) {
    const auto shown = ShownBy().find(seam.name);
    if (shown == ShownBy().end()) {
      ADD_FAILURE() << seam.name << " names no test of tests/api that shows its answer";
      // Leaves the row here, as the end iterator must not be read below.
      continue;
    }
    std::istringstream suites(shown->second);
    std::string suite;
    // Stops at the dash, so the words of a reason are not looked up as suites. The comma in the
    // text searched for makes the match exact: "TEST_F(SheetAnswers," is not satisfied by a suite
    // whose name merely begins the same way.
    while (suites >> suite && suite != "-")
      EXPECT_NE(api.find("TEST_F(" + suite + ","), std::string::npos) << seam.name << ": no suite " << suite;
  }
  // Each row was looked up in ShownBy above. With unique names, equal sizes therefore mean that
  // both hold the same names; a larger ShownBy has an entry whose seam is gone.
  EXPECT_EQ(ShownBy().size(), Seams().size()) << "a seam named here is not listed";
}

// ---- The production answers ----

class SeamAnswers : public ::testing::Test {
 protected:
  // The environment is prepared here because q_lintara_init and qjProjInit run in the test body,
  // after this method.
  void SetUp() override {
    ::setenv("FDIR", LINTARA_BUILD_DIR "/data;" LINTARA_TEST_DATA "/../../data", 1);
    ::unsetenv("ZRB_HOME");
    // The test works on a copy, since the question about the library services opens a sheet file
    // for writing and locks it. The source tree stays as it was.
    fs::copy(SourceRoot() + "/examples/sample", dir_.Path("sample"), fs::copy_options::recursive);
    // Remembered before the change of directory, for TearDown.
    cwd_ = fs::current_path().string();
    // The project is opened from the working directory: qjProjInit in the test gets no path to it.
    fs::current_path(dir_.Path("sample"));
  }
  void TearDown() override {
    // Also runs when an ASSERT has ended the test early, so a project left open is closed in that
    // case. After a complete run it is the second call and finds the project closed already.
    qjProjExit();
    // The process has to leave the copy before dir_ is destroyed, which happens after TearDown,
    // and the next test must not start in a directory that no longer exists.
    fs::current_path(cwd_);
    ::unsetenv("FDIR");
  }

  // Lives as long as the fixture object, so the copy of the sample is there during the whole test
  // and while TearDown closes the project.
  test_support::TempDir dir_;
  std::string cwd_;
};

// Asks for the answers as start-up and opening leave them. Nothing may be installed or replaced
// before the loop, or a seam could hold an answer that a real program would not have.
TEST_F(SeamAnswers, AnOpenProjectHoldsEveryProductionAnswer) {
  // Start-up comes before the project is opened, as in a program. Both calls are asserted, because
  // without them the questions below would fail one by one and hide the real cause.
  ASSERT_EQ(q_lintara_init(true), 531);
  ASSERT_EQ(qjProjInit(q_get_version(), false), 0);
  for (const Seam& seam : Seams()) {
    // Calling an empty std::function throws, so rows with nullptr have to be left out here.
    if (seam.holds) {
      // A wrong answer does not end the loop; the remaining seams are still asked, and each
      // failure prints what was expected.
      EXPECT_TRUE(seam.holds()) << seam.name << ": " << seam.answer;
    }
  }
  // The project's answers end with it; the others stay for the next one.
  qjProjExit();
  // The services are fetched anew, since closing the project may have put another object behind
  // the seam.
  EXPECT_FALSE(Qrl::Model::GetLibraryServices().LibraryExists("MAIN"));
  // The built-in answer of this seam is null, so null shows that the project's answer was taken
  // back.
  EXPECT_EQ(Qrl::Model::GetStorageServices(), nullptr);
  // Installed by a static initialiser, which runs once per process. If closing a project removed
  // it, nothing would bring it back for the next one.
  EXPECT_NE(Qrl::Model::GetOccurrenceHooks(), nullptr);
}

}  // namespace
