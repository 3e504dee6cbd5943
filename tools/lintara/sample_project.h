// The example host's project of libraries: started the way an editor starts
// one, through the legacy library's project start-up.
#pragma once

#include <string>
#include <vector>

namespace lintara_host {

// Starts the storage manager on the project in the directory (made the
// current directory while it opens, then restored): the start-up status.
int OpenProject(const std::string& directory);

// A path the library gives ("\" separators) as this system writes it.
std::string SystemPath(std::string path);

// One line per library directory of the open project, in search order: its
// library name and mode ("MAIN pw", "PARTS r").
std::vector<std::string> LibraryLines();

// Ends the storage manager.
void CloseProject();

// The project open for a job: the project directory stays the current
// directory (library paths in "tarn.ini" are relative to it) until the scope
// ends, which closes the project and restores the directory.
class ProjectScope {
 public:
  explicit ProjectScope(const std::string& directory);
  ~ProjectScope();
  ProjectScope(const ProjectScope&) = delete;
  ProjectScope& operator=(const ProjectScope&) = delete;
  // The start-up status (0 when open); -1 when the directory cannot be entered.
  int Status() const { return status_; }

 private:
  std::string before_;
  int status_ = -1;
};

}  // namespace lintara_host
