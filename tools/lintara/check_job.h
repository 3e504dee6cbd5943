// The example host's main job: every sheet of the project's libraries is
// loaded, checked and given its wirelist, the way an editor's "check all"
// does it.
#pragma once

#include <string>
#include <vector>

namespace lintara_host {

struct CheckSummary {
  int sheets = 0;      // sheets loaded and checked
  int wirelists = 0;   // checks that ran to their end and wrote a wirelist
  int errors = 0;      // checker messages of severity Error
  int warnings = 0;    // checker messages of severity Warning
  int unreadable = 0;  // sheets that could not be loaded
  std::vector<std::string> lines;  // one per sheet: "MAIN:TOP.1 0 errors, 1 warning"
};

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
