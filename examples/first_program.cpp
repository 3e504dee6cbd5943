// A first program against the installed library: it opens the project in
// the current directory, loads the sheet MAIN:top.1, checks it (the check
// writes the sheet's wirelist into the library's "wir" folder), frees it and
// closes the project. The library's own messages ([I], [W], [E] lines) go to
// the standard error here, the program's result to the standard output.
// The README quotes its main part; the test install_downstream builds it
// against the installed library and runs it on a copy of examples/sample.
//
//   c++ first_program.cpp -o first_program $(pkg-config --cflags --libs lintara)
//   cd examples/sample && ZRB_HOME=/opt/lintara/share/lintara ../../first_program
#include <unistd.h>

#include <cstdio>

#include "model/core/block.h"             // block, KIND_SCHEMATIC
#include "model/core/block_refs.h"        // q_free_block
#include "model/core/globals.h"           // q_lintara_init, q_set_block
#include "model/names/checker_report.h"   // qCheckerResetCounts, qCheckerErrorCount
#include "sheetfiles/checker/checker.h"   // q_check_schematic, qjcWirelistWritten
#include "sheetfiles/load/block_loader.h" // qjBlockLoad, Q_LOAD_*, qjFreeLoadedSymbols
#include "storage/library/libinit.h"      // qjProjInit, qjProjExit, q_get_version

int main() {
  // The library prints its messages on descriptor 1: keep a copy of it for
  // the program's own output, and send the library's lines to standard error.
  std::fflush(stdout);
  std::FILE* results = fdopen(dup(STDOUT_FILENO), "w");
  dup2(STDERR_FILENO, STDOUT_FILENO);

  q_lintara_init(true);                            // tables and settings: 531
  if (qjProjInit(q_get_version(), false) != 0) {  // the project here: its tarn.ini
    std::fprintf(stderr, "first_program: no project in this folder\n");
    return 2;
  }
  int status = 0;
  block* sheet = qjBlockLoad(KIND_SCHEMATIC, "MAIN", "top", 1, Q_LOAD_EXISTING, &status);
  // Loading takes no lock: an editor takes it when editing starts, qjBlockReopen(sheet, 3).
  if (sheet == nullptr || status != Q_LOAD_OK) {
    std::fprintf(stderr, "first_program: MAIN:top.1 could not be loaded\n");
    qjProjExit();
    return 1;
  }
  qCheckerResetCounts();
  q_check_schematic(sheet);  // the check, and its wirelist wir/top.1
  const int errors = qCheckerErrorCount();
  const bool written = qjcWirelistWritten() != 0;
  std::fprintf(results, "MAIN:top.1: %d errors, %d warnings, wirelist %s%s\n", errors, qCheckerWarningCount(),
               written ? "written" : "not written: ", written ? "" : qjcWirelistFailure());
  q_set_block(nullptr);   // the check made it the current block
  q_free_block(sheet);    // the loader's reference: the sheet ends
  qjFreeLoadedSymbols();  // symbols nothing holds any more
  qjProjExit();
  std::fclose(results);
  return errors == 0 && written ? 0 : 1;
}
