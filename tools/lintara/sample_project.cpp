#include "tools/lintara/sample_project.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/os.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "storage/globals.h"
#include "storage/libinit.h"

namespace lintara_host {

namespace {

// Points the design search path at the installation level when nothing else
// is set, and reads the text master when the level holds no binary one.
void UseInstallationLevel() {
  const char* home = os::GetEnv("ZRB_HOME");
  if (os::GetEnv("FDIR") == nullptr && home != nullptr && *home != '\0') {
    os::SetEnv("FDIR", home);
    zvFdirReset();
  }
  if (os::GetEnv("OZMASCII") != nullptr) return;
  char found[ZV_PATH_MAX] = "";
  if (zvFdirFind("wq520.bdb", 3, found) != 0 && zvFdirFind("wq520.mdb", 3, found) == 0)
    os::SetEnv("OZMASCII", "1");
}

// Starts the project in the current directory. The storage manager's traces
// go to the error stream, not into the report.
int StartHere() {
  ozmSetTraceSink([](const char* text) { std::fputs(text, stderr); });
  UseInstallationLevel();
  return qjProjInit(q_get_version(), false);
}

}  // namespace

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
    if (qjpDirIDGetInfo(d, nullptr, library, mode) == 1) lines.push_back(std::string(library) + " " + mode);
  }
  return lines;
}

void CloseProject() { qjProjExit(); }

ProjectScope::ProjectScope(const std::string& directory) {
  std::error_code ec;
  before_ = std::filesystem::current_path(ec).string();
  std::filesystem::current_path(directory, ec);
  if (ec) return;
  status_ = StartHere();
}

ProjectScope::~ProjectScope() {
  if (status_ == 0) qjProjExit();
  std::error_code ec;
  if (!before_.empty()) std::filesystem::current_path(before_, ec);
}

}  // namespace lintara_host
