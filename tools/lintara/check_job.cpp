#include "tools/lintara/check_job.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/names/checker_report.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "storage/fileid.h"
#include "storage/libdirs_files.h"
#include "storage/libinit.h"

namespace lintara_host {

namespace {

// "name.N" into the name and the sheet number; false for anything else.
bool SplitSheetFile(const std::string& file, std::string* name, int* sheet) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == file.size()) return false;
  char* end = nullptr;
  const long number = std::strtol(file.c_str() + dot + 1, &end, 10);
  if (*end != '\0' || number < 1 || number > 9999) return false;
  *name = file.substr(0, dot);
  *sheet = static_cast<int>(number);
  return true;
}

std::string Plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

std::vector<LibraryFile> ProjectFiles(int kind) {
  std::vector<std::string> libraries;
  int st = 0;
  for (ozmiObject* d = qjpDirNextDir(nullptr, &st); d != nullptr; d = qjpDirNextDir(d, &st)) {
    const char* library = qjpDirIDGetLibrary(d);
    if (library == nullptr || *library == '\0') continue;
    bool seen = false;
    for (const std::string& l : libraries) seen = seen || l == library;
    if (!seen) libraries.emplace_back(library);
  }
  std::vector<LibraryFile> sheets;
  for (const std::string& library : libraries) {
    struct Collect {
      const std::string* library;
      std::vector<LibraryFile>* sheets;
    } collect{&library, &sheets};
    qjListFiles(kind, library.c_str(), "*",
                [](const char* file, void* data) {
                  auto* c = static_cast<Collect*>(data);
                  LibraryFile f{*c->library, "", 0};
                  if (SplitSheetFile(file, &f.name, &f.sheet)) c->sheets->push_back(f);
                  return 0;
                },
                &collect);
  }
  return sheets;
}

CheckSummary CheckAllSheets() {
  CheckSummary summary;
  for (const LibraryFile& f : ProjectFiles(KIND_SCHEMATIC)) {
    const std::string title = f.library + ":" + f.name + "." + std::to_string(f.sheet);
    int status = 0;
    block* b = qjBlockLoad(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
    if (b == nullptr || status != Q_LOAD_OK) {
      ++summary.unreadable;
      summary.lines.push_back(title + " could not be loaded (status " + std::to_string(status) + ")");
      if (b != nullptr) q_free_block(b);
      continue;
    }
    ++summary.sheets;
    // The sheet's occurrence file, when it has one, with the sheet as its
    // own top design.
    const bool occurrences = qjHatSetTheHats(b) == 1 && qjHatApplyTheHats(b, 0) == 1;
    qCheckerResetCounts();
    q_check_schematic(b);
    const int errors = qCheckerErrorCount(), warnings = qCheckerWarningCount();
    const bool written = qjcAborted() == 0 &&
                         qjpFileAuxExists(b->GetFileObject(), Q_FILE_WIRELIST, b->GetName(), f.sheet) != 0;
    summary.errors += errors;
    summary.warnings += warnings;
    summary.wirelists += written ? 1 : 0;
    summary.lines.push_back(title + ": " + Plural(errors, "error") + ", " + Plural(warnings, "warning") +
                            (written ? "" : ", no wirelist") + (occurrences ? ", occurrence attributes applied" : ""));
    q_set_block(nullptr);
    q_free_block(b);
  }
  return summary;
}

}  // namespace lintara_host
