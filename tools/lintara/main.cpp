// lintara: the example host. It stands in for the schematic editor: starts the
// library, loads the settings levels of a project, opens the project's
// libraries and lists them in search order, builds a small sheet in memory
// and lists its named nets.
//
// Usage: lintara [project-directory]
//   The project directory is the working settings level; ZRB_HOME names the
//   installation level below it (FDIR may add levels between them).
#include <cstdio>
#include <filesystem>
#include <string>

#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "runtime/version.h"
#include "settings/app_configuration.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/sample_sheet.h"

namespace {

// Prints every setting whose value came from a level, with that level.
void ReportSettings(const std::string& project) {
  Qrl::iAppConfiguration& settings = Qrl::iAppConfiguration::Instance();
  if (!settings.Load(project)) {
    std::printf("settings: built-in defaults only (the project needs ZRB_HOME and at least two levels)\n");
    return;
  }
  std::printf("settings loaded from %s:\n", project.c_str());
  int fromLevels = 0;
  for (auto it = settings.Begin(); !(it == settings.End()); ++it) {
    const std::string name = settings.GetPropertyName(it);
    const std::string level = settings.GetPropertyLevel(name);
    if (level.empty()) continue;
    Qrl::QrlProperty p(name);
    settings.GetProperty(p);
    std::string value;
    for (size_t i = 0; i < p.values.size(); ++i) value += (i ? ", " : "") + p.values[i];
    const bool readOnly = !p.readOnly.empty() && p.readOnly[0] == 1;
    std::printf("  %-20s = %-12s from %s%s\n", name.c_str(), value.c_str(), level.c_str(),
                readOnly ? " (read-only)" : "");
    ++fromLevels;
  }
  std::printf("  (%d from levels, the rest built in)\n", fromLevels);
}

// Opens the project's libraries and prints them in search order.
void ReportLibraries(const std::string& project) {
  const int status = lintara_host::OpenProject(project);
  if (status != 0) {
    std::printf("libraries: the project could not be opened (status %d)\n", status);
  } else {
    std::printf("libraries in search order (mode p primary, w writable, r read-only):\n");
    for (const std::string& line : lintara_host::LibraryLines()) std::printf("  %s\n", line.c_str());
  }
  lintara_host::CloseProject();
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("lintara %s\n", lintara_version());
  std::printf("built with %s\n", lintara_build_info());
  std::printf("legacy interface version %d\n", q_lintara_init(true));
  if (argc > 1) {
    std::error_code ec;
    const std::filesystem::path project = std::filesystem::absolute(argv[1], ec);
    const std::string directory = ec ? std::string(argv[1]) : project.lexically_normal().string();
    ReportSettings(directory);
    ReportLibraries(directory);
  }
  std::printf("sample sheet built in memory, its nets:\n");
  block* sheet = lintara_host::BuildSampleSheet();
  lintara_host::PrintNets(sheet);
  q_set_block(nullptr);
  q_free_block(sheet);
  return 0;
}
