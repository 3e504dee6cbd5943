// lintara: the example host. It stands in for the schematic editor: starts the
// library on a project, loads its settings levels and opens its libraries,
// then loads every sheet of the libraries, checks it and writes its wirelist,
// and prints a summary. With a database file it stores the sheets and symbols
// into it instead and loads them back. Without a project it builds a small
// sheet in memory and lists its nets.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "runtime/kzexit.h"
#include "runtime/version.h"
#include "runtime/zvpath.h"
#include "settings/app_configuration.h"
#include "storage/library/fileid.h"
#include "check_job.h"
#include "output.h"
#include "sample_project.h"
#include "sample_sheet.h"
#include "store_job.h"

namespace {

// Exit statuses.
constexpr int kOk = 0;
constexpr int kBadUsage = 2;

const char kUsage[] =
    "Usage: lintara [OPTION]... [--] [PROJECT-DIRECTORY]\n"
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
    "  -d, --database=FILE  store into the design database FILE and load back\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Results go to standard output; the library's messages and every failure,\n"
    "with its reason, to standard error.\n"
    "\n"
    "Exit status: 0 success; 1 an error of a sheet: it could not be read whole (a\n"
    "symbol or library it needs is missing), its occurrence-attribute file could\n"
    "not be read, the check found errors, its wirelist could not be written, or\n"
    "(with --database) it was not stored or came back with other nets; 2 bad\n"
    "usage, a project that cannot be opened, no sheet to check, or (with\n"
    "--database) a database that cannot be used or a file that cannot be read.\n";

void PrintVersion(std::FILE* out) {
  std::fprintf(out, "lintara %s\n", lintara_version());
  std::fprintf(out, "built with %s\n", lintara_build_info());
}

// Prints every setting whose value came from a level, with that level.
void ReportSettings(const std::string& project) {
  std::FILE* out = lintara_host::Results();
  Qrl::iAppConfiguration& settings = Qrl::iAppConfiguration::Instance();
  if (!settings.Load(project)) {
    std::fprintf(out, "settings: built-in defaults only\n");
    // What the level check missed: the installation level, or a search
    // path of at least two folders that ends inside it.
    const char* home = std::getenv("ZRB_HOME");
    lintara_host::Diagnose(std::string("no settings level read: ") +
                           (home == nullptr || *home == '\0'
                                ? "ZRB_HOME, the installation level, is not set"
                                : "the project's search path does not end in ZRB_HOME (" + std::string(home) + ")") +
                           "; every setting keeps its built-in value");
    return;
  }
  std::fprintf(out, "settings loaded from %s:\n", project.c_str());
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
    std::fprintf(out, "  %-20s = %-12s from %s%s\n", name.c_str(), value.c_str(),
                 lintara_host::SystemPath(level).c_str(), readOnly ? " (read-only)" : "");
    ++fromLevels;
  }
  std::fprintf(out, "  (%d from levels, the rest built in)\n", fromLevels);
}

using lintara_host::Plural;

// The main job on an open project: the libraries, then every sheet checked.
int CheckProject() {
  std::FILE* out = lintara_host::Results();
  std::fprintf(out, "libraries in search order (mode p primary, w writable, r read-only):\n");
  for (const std::string& line : lintara_host::LibraryLines()) std::fprintf(out, "  %s\n", line.c_str());
  std::fflush(out);
  const lintara_host::CheckSummary summary = lintara_host::CheckAllSheets();
  for (const std::string& problem : summary.problems) lintara_host::Diagnose(problem);
  std::fprintf(out, "summary:\n");
  for (const std::string& line : summary.lines) std::fprintf(out, "  %s\n", line.c_str());
  // Every error counts in the total: a sheet that gave no sheet, reading
  // errors, unreadable occurrence files, the checker's (which count a
  // wirelist that could not be written) and unwritten wirelists it did not
  // count.
  const int errors = summary.unreadable + summary.readErrors + summary.occurrenceErrors + summary.errors +
                     summary.unwrittenUnreported;
  std::string total = Plural(summary.sheets, "sheet") + " checked, " + Plural(summary.wirelists, "wirelist") +
                      " written, " + Plural(errors, "error") + ", " +
                      Plural(summary.readWarnings + summary.warnings, "warning") + " (check: " +
                      Plural(summary.errors, "error") + ", " + Plural(summary.warnings, "warning");
  if (summary.readErrors + summary.readWarnings > 0)
    total += "; reading: " + Plural(summary.readErrors, "error") + ", " + Plural(summary.readWarnings, "warning");
  if (summary.occurrenceErrors > 0)
    total += "; " + Plural(summary.occurrenceErrors, "occurrence file") + " unreadable";
  if (summary.unwritten > 0) total += "; " + Plural(summary.unwritten, "wirelist") + " not written";
  if (summary.unreadable > 0) total += "; " + std::to_string(summary.unreadable) + " unreadable";
  total += ")";
  std::fprintf(out, "  %s\n", total.c_str());
  return lintara_host::CheckExitStatus(summary);
}

// The database job on an open project.
int StoreProject(const std::string& database) {
  std::FILE* out = lintara_host::Results();
  std::fprintf(out, "storing the project's sheets and symbols into %s\n", database.c_str());
  std::fflush(out);
  const lintara_host::RoundTripSummary summary = lintara_host::StoreAndLoadBack(database);
  std::fprintf(out, "loading them back from the database:\n");
  return lintara_host::ReportRoundTrip(summary);
}

// Why the library cannot work in the directory; empty when it can. Its
// paths are at most ZV_PATH_LONGEST bytes and use "\" as a separator.
std::string UnusableDirectory(const std::string& directory) {
  if (directory.find('\\') != std::string::npos)
    return "the project directory " + directory +
           " has a \"\\\" in its path, which the library takes as a path separator";
  // The project's own files lie below it: "tarn.ini" at least. The limit
  // counts bytes (an accented letter takes two).
  const size_t longest = directory.size() + std::strlen("/tarn.ini");
  if (longest > ZV_PATH_LONGEST)
    return "the project directory " + directory + " has " + std::to_string(directory.size()) +
           " bytes: the library's paths, " + std::to_string(ZV_PATH_LONGEST) +
           " bytes at most, cannot reach its files";
  return "";
}

// Why the project's settings file, when it is there, cannot be read ("" when
// it can, or is not there): the library says only that no library opened.
std::string UnreadableSettings(const std::string& directory) {
  const std::string ini = directory + "/tarn.ini";
  if (::access(ini.c_str(), F_OK) != 0 || ::access(ini.c_str(), R_OK) == 0) return "";
  return "its settings file " + ini + " cannot be read: " + std::strerror(errno) + "; ";
}

struct Options {
  std::string project, database;
  bool help = false, version = false;
};

// getopt_long over the arguments: false (with a diagnostic) on bad usage.
bool ParseOptions(int argc, char** argv, Options& o) {
  static const option kLong[] = {{"database", required_argument, nullptr, 'd'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  optind = 1;
  for (int c; (c = getopt_long(argc, argv, "d:hV", kLong, nullptr)) != -1;) {
    switch (c) {
      case 'd':
        if (!o.database.empty() || *optarg == '\0') {
          lintara_host::Diagnose(*optarg == '\0' ? "--database needs a file name" : "--database given twice");
          return false;
        }
        o.database = optarg;
        break;
      case 'h':
        o.help = true;
        break;
      case 'V':
        o.version = true;
        break;
      default:
        return false;  // getopt_long said why
    }
  }
  if (optind < argc) o.project = argv[optind++];
  if (optind < argc) {
    lintara_host::Diagnose(std::string("unexpected argument '") + argv[optind] + "'");
    return false;
  }
  return true;
}

int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "Try 'lintara --help' for more information.\n");
    return kBadUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kOk;
  }
  if (options.version) {
    PrintVersion(stdout);
    return kOk;
  }
  if (!options.database.empty() && options.project.empty()) {
    lintara_host::Diagnose("--database needs a project directory");
    std::fprintf(stderr, "Try 'lintara --help' for more information.\n");
    return kBadUsage;
  }
  lintara_host::SeparateResults();
  std::FILE* out = lintara_host::Results();
  PrintVersion(out);
  std::fprintf(out, "legacy interface version %d\n", q_lintara_init(true));
  if (options.project.empty()) {
    lintara_host::ShowResults();
    out = lintara_host::Results();
    std::fprintf(out, "sample sheet built in memory, its nets:\n");
    block* sheet = lintara_host::BuildSampleSheet();
    lintara_host::PrintNets(sheet);
    q_set_block(nullptr);
    q_free_block(sheet);
    return kOk;
  }
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(options.project, ec);
  const std::string directory = ec ? options.project : absolute.lexically_normal().string();
  if (!std::filesystem::is_directory(directory, ec)) {
    lintara_host::Diagnose("'" + options.project + "' is not a directory");
    return kBadUsage;
  }
  if (const std::string why = UnusableDirectory(directory); !why.empty()) {
    lintara_host::Diagnose(why);
    return kBadUsage;
  }
  std::string databasePath;
  if (!options.database.empty()) {
    // Made absolute: the job runs in the project directory.
    const std::filesystem::path file = std::filesystem::absolute(options.database, ec);
    databasePath = ec ? options.database : file.lexically_normal().string();
    if (std::filesystem::is_directory(databasePath, ec)) {
      lintara_host::Diagnose("--database names the folder " + databasePath + ", not a database file");
      return kBadUsage;
    }
  }
  ReportSettings(directory);
  const lintara_host::ProjectScope scope(directory);
  if (scope.Status() != 0) {
    const char* text = scope.Status() > 0 ? ozmStatusMessage(scope.Status()) : "";
    lintara_host::Diagnose("the project in " + directory + " could not be opened: " + UnreadableSettings(directory) +
                           (text != nullptr && *text != '\0' ? std::string(text) : "the directory cannot be entered") +
                           " (status " + std::to_string(scope.Status()) + ")");
    return kBadUsage;
  }
  lintara_host::ShowResults();  // the project is open: the job has results
  return databasePath.empty() ? CheckProject() : StoreProject(databasePath);
}

}  // namespace

// Ends through kzExit, which runs the library's clean-ups (and, with
// KZ_MEMDBG, its leak report) after every project and block is closed.
int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  lintara_host::EndResults();
  std::fflush(lintara_host::Results());
  kzExit(status);
}
