// The example host's project of libraries: started the way an editor starts
// one, through the legacy library's project start-up.
#pragma once

#include <string>
#include <vector>

namespace lintara_host {

// Starts the storage manager on the project in the directory (made the
// current directory while it opens, then restored): the start-up status.
// Without FDIR the installation level (ZRB_HOME) is searched for the master
// definition file, the text one when no binary one is there.
int OpenProject(const std::string& directory);

// One line per library directory of the open project, in search order: its
// library name and mode ("MAIN pw", "PARTS r").
std::vector<std::string> LibraryLines();

// Ends the storage manager.
void CloseProject();

}  // namespace lintara_host
