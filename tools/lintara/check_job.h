// The example host's main job: every sheet of the project's libraries is
// loaded, checked and given its wirelist, the way an editor's "check all"
// does it.
#pragma once

#include <string>
#include <vector>

namespace lintara_host {

struct CheckSummary {
  int sheets = 0;        // sheets loaded and checked
  int wirelists = 0;     // checks that wrote their whole wirelist
  int unwritten = 0;     // checks whose wirelist could not be written
  int errors = 0;        // checker messages of severity Error
  int warnings = 0;      // checker messages of severity Warning
  int readErrors = 0;    // reading errors of the loads (a sheet and the symbols it read)
  int readWarnings = 0;  // reading warnings of the loads
  int unreadable = 0;    // sheet files that gave no sheet: unreadable, empty, or a folder
  std::vector<std::string> lines;  // one per sheet: "MAIN:TOP.1: 0 errors, 1 warning"
};

// The exit status of a check: 2 when no sheet could be checked; 1 when a
// reader, the checker or a wirelist write reported an error (or a sheet file
// gave no sheet); else 0.
int CheckExitStatus(const CheckSummary& summary);

// A sheet or symbol file of a library: "name.N".
struct LibraryFile {
  std::string library;
  std::string name;
  int sheet;
};

// The files of that kind (0 sheets, 1 symbols) of every library of the open
// project, in search order and, within a library, by name.
std::vector<LibraryFile> ProjectFiles(int kind);

// Checks every sheet file of every library of the open project, in search
// order and, within a library, by name. The checker's own messages go to
// standard output as it reports them.
CheckSummary CheckAllSheets();

}  // namespace lintara_host
