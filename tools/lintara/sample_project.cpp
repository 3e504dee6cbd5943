/*
 * Starts the storage manager inside a project's directory and ends it again, through a pair of
 * free calls or a scope object. OpenProject goes back to the caller's directory before it returns,
 * while ProjectScope stays in the project until its destructor runs. LibraryLines walks the open
 * project's directories, so it belongs between start and end.
 */
#include "sample_project.h"

#include <filesystem>
#include <string>

#include "storage/library/libinit.h"

namespace lintara_host {

namespace {

// Starts the project in the current directory.
int StartHere() { return qjProjInit(q_get_version(), false); }

// Ends the storage manager.
void EndHere() { qjProjExit(); }

}  // namespace

std::string SystemPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = std::filesystem::path::preferred_separator;
  return path;
}

int OpenProject(const std::string& directory) {
  std::error_code ec;
  const std::filesystem::path before = std::filesystem::current_path(ec);
  std::filesystem::current_path(directory, ec);
  if (ec) return -1;
  const int status = StartHere();
  std::filesystem::current_path(before, ec);
  return status;
}

std::vector<std::string> LibraryLines() {
  std::vector<std::string> lines;
  int st = 0;
  for (ozmiObject* d = qjpDirNextDir(nullptr, &st); d != nullptr; d = qjpDirNextDir(d, &st)) {
    char library[Q_DIR_LIB_SIZE] = "", mode[Q_DIR_MODE_SIZE] = "";
    // A directory whose query does not return 1 gets no line.
    if (qjpDirIDGetInfo(d, nullptr, library, mode) == 1) lines.push_back(std::string(library) + " " + mode);
  }
  return lines;
}

void CloseProject() { EndHere(); }

ProjectScope::ProjectScope(const std::string& directory) {
  std::error_code ec;
  before_ = std::filesystem::current_path(ec).string();
  std::filesystem::current_path(directory, ec);
  if (ec) return;
  status_ = StartHere();
}

ProjectScope::~ProjectScope() {
  // Ended before the directory is restored, and only after a start that returned 0.
  if (status_ == 0) EndHere();
  std::error_code ec;
  if (!before_.empty()) std::filesystem::current_path(before_, ec);
}

}  // namespace lintara_host
