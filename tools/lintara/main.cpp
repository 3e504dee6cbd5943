// lintara: the example host. It stands in for the schematic editor: starts the
// library on a project, loads its settings levels and opens its libraries,
// then loads every sheet of the libraries, checks it and writes its wirelist,
// and prints a summary. With a database file it stores the sheets and symbols
// into it instead and loads them back. Without a project it builds a small
// sheet in memory and lists its nets.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "runtime/version.h"
#include "settings/app_configuration.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/sample_sheet.h"
#include "tools/lintara/store_job.h"

namespace {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kBadUsage = 2;

const char kUsage[] =
    "Usage: lintara [--help] [--database FILE] [PROJECT-DIRECTORY]\n"
    "\n"
    "Starts the schematic-data library on the project in PROJECT-DIRECTORY (its\n"
    "settings level and its \"tarn.ini\" of libraries; ZRB_HOME names the\n"
    "installation level below it), checks every sheet of the project's libraries,\n"
    "writes each sheet's wirelist beside it and prints a summary: messages by\n"
    "severity and wirelists written.\n"
    "With --database it stores the project's sheets and symbols into the design\n"
    "database FILE (made when missing; a design stored there before is updated)\n"
    "instead, loads every sheet back from it and compares its nets with the nets\n"
    "read from its file.\n"
    "Without a project it builds a small sheet in memory and lists its nets.\n"
    "\n"
    "Exit status: 0 success; 1 a sheet that could not be read whole, errors of the\n"
    "check, a wirelist that could not be written (or nets that differ after the\n"
    "database); 2 bad usage, a project that cannot be opened or no sheet to check.\n";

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
    std::printf("  %-20s = %-12s from %s%s\n", name.c_str(), value.c_str(),
                lintara_host::SystemPath(level).c_str(), readOnly ? " (read-only)" : "");
    ++fromLevels;
  }
  std::printf("  (%d from levels, the rest built in)\n", fromLevels);
}

// The main job on an open project: the libraries, then every sheet checked.
int CheckProject() {
  std::printf("libraries in search order (mode p primary, w writable, r read-only):\n");
  for (const std::string& line : lintara_host::LibraryLines()) std::printf("  %s\n", line.c_str());
  std::printf("checking the project's sheets:\n");
  std::fflush(stdout);
  const lintara_host::CheckSummary summary = lintara_host::CheckAllSheets();
  std::printf("summary:\n");
  for (const std::string& line : summary.lines) std::printf("  %s\n", line.c_str());
  std::printf("  %d sheet%s checked, %d wirelist%s written, %d error%s, %d warning%s", summary.sheets,
              summary.sheets == 1 ? "" : "s", summary.wirelists, summary.wirelists == 1 ? "" : "s", summary.errors,
              summary.errors == 1 ? "" : "s", summary.warnings, summary.warnings == 1 ? "" : "s");
  if (summary.readErrors + summary.readWarnings > 0)
    std::printf(", read with %d error%s and %d warning%s", summary.readErrors, summary.readErrors == 1 ? "" : "s",
                summary.readWarnings, summary.readWarnings == 1 ? "" : "s");
  if (summary.unwritten > 0)
    std::printf(", %d wirelist%s not written", summary.unwritten, summary.unwritten == 1 ? "" : "s");
  if (summary.unreadable > 0) std::printf(", %d unreadable", summary.unreadable);
  std::printf("\n");
  return lintara_host::CheckExitStatus(summary);
}

// The database job on an open project.
int StoreProject(const std::string& database) {
  std::printf("storing the project's sheets and symbols into %s:", database.c_str());
  std::fflush(stdout);
  const lintara_host::RoundTripSummary summary = lintara_host::StoreAndLoadBack(database);
  std::printf("loading them back from the database:\n");
  return lintara_host::ReportRoundTrip(summary);
}

}  // namespace

int main(int argc, char** argv) {
  std::string project, database;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return kOk;
    }
    if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc && database.empty()) {
      database = argv[++i];
      continue;
    }
    if (argv[i][0] == '-' || !project.empty()) {
      std::fprintf(stderr, "lintara: unexpected argument '%s'\n%s", argv[i], kUsage);
      return kBadUsage;
    }
    project = argv[i];
  }
  std::printf("lintara %s\n", lintara_version());
  std::printf("built with %s\n", lintara_build_info());
  std::printf("legacy interface version %d\n", q_lintara_init(true));
  if (project.empty()) {
    std::printf("sample sheet built in memory, its nets:\n");
    block* sheet = lintara_host::BuildSampleSheet();
    lintara_host::PrintNets(sheet);
    q_set_block(nullptr);
    q_free_block(sheet);
    return kOk;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(project, ec);
  const std::string directory = ec ? project : absolute.lexically_normal().string();
  if (!std::filesystem::is_directory(directory, ec)) {
    std::fprintf(stderr, "lintara: '%s' is not a directory\n", project.c_str());
    return kBadUsage;
  }
  std::string databasePath;
  if (!database.empty()) {
    // Made absolute: the job runs in the project directory.
    const std::filesystem::path file = std::filesystem::absolute(database, ec);
    databasePath = ec ? database : file.lexically_normal().string();
  }
  ReportSettings(directory);
  const lintara_host::ProjectScope scope(directory);
  if (scope.Status() != 0) {
    std::printf("the project could not be opened (status %d)\n", scope.Status());
    return kBadUsage;
  }
  return databasePath.empty() ? CheckProject() : StoreProject(databasePath);
}
