#include "store_job.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "dbstore/yg_store.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/texts/occurrence.h"
#include "platform/db/pellan_result.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/block_loader.h"
#include "storage/library/fileid.h"
#include "check_job.h"
#include "output.h"
#include "sample_sheet.h"

namespace lintara_host {

namespace {

constexpr const char kSnapshot[] = "main";
constexpr const char kClient[] = "lintara";

// Reads the file into a block the host allocated; why it gives nothing a
// store may write over a design, when it does not: it cannot be read, is
// empty, is cut short (no end record), holds zero bytes, was read with
// errors (a missing symbol of a sheet counts), or had a text cut to the
// reader's limit (without UNLIMITED_TEXT).
std::string ReadInto(block* b, int kind, const LibraryFile& f) {
  int status = 0;
  ozmiObject* file = qjpFileOpen(kind, f.library.c_str(), f.name.c_str(), f.sheet, ozmModeREAD, &status);
  if (file == nullptr) return "could not be read: " + LoadFailure(kind, f);
  // A read that an earlier one stopped must not stop this one too (the
  // loader resets the same before each of its reads).
  q_rcancelled = 0;
  q_canc = 0;
  qjReadResetCounts();
  const int read = qjBlockReadFile(b, file);
  const bool empty = IsEmptyFile(file);
  qjpFileClose(file, 0);
  if (read == 0) return "could not be read: " + LoadFailure(kind, f);
  if (empty) return EmptyFileProblem(kind, f);
  if (b->GetFlag(Qrl::SheetFiles::kBlockEndMissing)) return IncompleteFileProblem(kind, f);
  if (b->GetFlag(Qrl::SheetFiles::kBlockZeroBytes)) return ZeroBytesProblem(kind, f);
  if (const int errors = qjReadErrorCount(); errors > 0)
    return kind == KIND_SCHEMATIC ? ReadingErrors(errors) : Plural(errors, "reading error");
  if (q_rcancelled != 0) return "could not be read whole: its reading stopped early";
  if (const std::string cut = qjReadCutTextNote(b); !cut.empty())
    return cut + ", which reading cut to 1024: a store would keep it cut; a host that keeps whole texts "
                 "(UNLIMITED_TEXT) stores it";
  return std::string();
}

// While one lives, a sheet read takes no occurrence attributes: the store
// writes the sheets as their files hold them (occurrence files belong to a
// top design), whatever an earlier read or load of the process set up.
class SheetFilesAsTheyAre {
 public:
  SheetFilesAsTheyAre() : project_(qjHatState().project) { qjHatState().project = 0; }
  ~SheetFilesAsTheyAre() { qjHatState().project = project_; }
  SheetFilesAsTheyAre(const SheetFilesAsTheyAre&) = delete;
  SheetFilesAsTheyAre& operator=(const SheetFilesAsTheyAre&) = delete;

 private:
  int32_t project_;
};

// The host's own blocks: every symbol, then every sheet, read from its file
// into the block the block list makes for it (a sheet's symbols come from
// that list too). The list keeps the one reference of each. A symbol that
// cannot be read whole stops the job (false, the reason in `failure`); a
// sheet that cannot is left out of the list, so that the store leaves what
// the database holds of it, and its reason goes to its round trip.
bool ReadIntoOwnBlocks(const std::vector<LibraryFile>& symbols, const std::vector<LibraryFile>& sheets,
                       RoundTripSummary& summary) {
  const SheetFilesAsTheyAre asTheyAre;
  ygEnableOwnBlockAllocation();
  bool ok = true;
  std::vector<block*> refused, symbolBlocks;
  for (int kind : {KIND_SYMBOL, KIND_SCHEMATIC}) {
    const std::vector<LibraryFile>& files = kind == KIND_SYMBOL ? symbols : sheets;
    for (size_t i = 0; ok && i < files.size(); ++i) {
      const LibraryFile& f = files[i];
      // Two sheets the library names alike: neither is read, both are left
      // out. Two symbols: which one a sheet places is unknown, so nothing is
      // stored.
      if (HasLetterCaseTwin(files, f)) {
        if (kind == KIND_SCHEMATIC) {
          summary.sheets[i].refused = LetterCaseTwin(kind);
        } else {
          summary.failure = SheetTitle(f) + " could not be read: " + LetterCaseTwin(kind);
          ok = false;
        }
        continue;
      }
      int status = 0;
      block* b = qjBlockLoad(kind, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
      q_free_ref(b);
      const std::string problem = b == nullptr ? "could not be read: " + LoadFailure(kind, f) : ReadInto(b, kind, f);
      if (kind == KIND_SYMBOL && b != nullptr) symbolBlocks.push_back(b);
      if (problem.empty()) continue;
      if (kind == KIND_SYMBOL) {
        summary.failure = SheetTitle(f) + " " + (problem.rfind("could not", 0) == 0 ? "" : "could not be read: ") +
                          problem;
        ok = false;
        continue;
      }
      summary.sheets[i].refused = problem;
      if (b != nullptr) refused.push_back(b);
    }
  }
  // Out of the store's list once every sheet is read: a symbol that only a
  // refused sheet places ends with it, never one that a later sheet places.
  for (block* b : refused) qjBlockRemoveFromDTBlockList(b);
  ygDisableOwnBlockAllocation();
  // The symbols the store is given: those read that did not end with a
  // refused sheet (only compared, never read: an ended one is freed).
  const auto& listed = q_dtypes[KIND_SYMBOL].blocks;
  summary.symbols = static_cast<int>(std::count_if(symbolBlocks.begin(), symbolBlocks.end(), [&](block* b) {
    return std::find(listed.begin(), listed.end(), b) != listed.end();
  }));
  return ok;
}

// A stored sheet from the database: a top-level sheet took its plain name.
block* LoadBack(const LibraryFile& f) {
  if (block* b = ygBlockLoadPELLAN(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, 0, nullptr))
    return b;
  return ygBlockLoadPELLAN(KIND_SCHEMATIC, "", f.name.c_str(), f.sheet, 0, nullptr);
}

}  // namespace

bool RoundTripSummary::Equal() const {
  if (!failure.empty() || sheets.empty() || !readProblems.empty()) return false;
  for (const SheetRoundTrip& s : sheets)
    if (!s.refused.empty() || !s.loaded || s.fileNets != s.loadedNets) return false;
  return true;
}

RoundTripSummary StoreIntoDatabase(const std::string& database) {
  RoundTripSummary summary;
  const std::vector<LibraryFile> symbols = ProjectFiles(KIND_SYMBOL);
  const std::vector<LibraryFile> sheets = ProjectFiles(KIND_SCHEMATIC);
  for (const LibraryFile& f : sheets) summary.sheets.push_back(SheetRoundTrip{SheetTitle(f), {}, {}, false});
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point read = start;
  try {
    const bool readAll = ReadIntoOwnBlocks(symbols, sheets, summary);
    read = Clock::now();
    if (readAll) {
      ygOpenPELLAN(database.c_str(), kSnapshot, kClient, true);
      summary.stored = ygStore();
      summary.notStored = ygStoreErrors();
      ygClosePELLAN();
    }
  } catch (const ::Pellan::Result& r) {
    summary.failure = r.GetDescription();
    ygDisableOwnBlockAllocation();
    try {
      ygClosePELLAN();
    } catch (const ::Pellan::Result&) {
    }
  }
  summary.readSeconds = std::chrono::duration<double>(read - start).count();
  summary.storeSeconds = std::chrono::duration<double>(Clock::now() - read).count();
  // Nothing of the host's blocks stays in memory: what loads back comes
  // from the database.
  ygFreeBlocks();
  return summary;
}

// The symbols the database's sheets brought into memory leave with them, so
// that later loads from files read their own.
void ReleaseSymbolsLoadedSince(const std::vector<block*>& before) {
  std::vector<block*> added;
  for (block* b : q_dtypes[KIND_SYMBOL].blocks)
    if (std::find(before.begin(), before.end(), b) == before.end()) added.push_back(b);
  for (block* b : added) qjBlockRemoveFromDTBlockList(b);
}

void LoadBackFromDatabase(const std::string& database, RoundTripSummary& summary) {
  const std::vector<LibraryFile> sheets = ProjectFiles(KIND_SCHEMATIC);
  if (sheets.size() != summary.sheets.size()) return;
  const std::vector<block*> symbolsBefore(q_dtypes[KIND_SYMBOL].blocks.begin(), q_dtypes[KIND_SYMBOL].blocks.end());
  try {
    ygOpenPELLAN(database.c_str(), kSnapshot, kClient, false);
    for (size_t i = 0; i < sheets.size(); ++i) {
      if (!summary.sheets[i].refused.empty()) continue;  // not stored: nothing to compare
      block* b = LoadBack(sheets[i]);
      if (b == nullptr) continue;
      summary.sheets[i].loaded = true;
      summary.sheets[i].loadedNets = NetLines(b);
      q_set_block(nullptr);
      q_free_block(b);
    }
    ygClosePELLAN();
  } catch (const ::Pellan::Result& r) {
    // After the commit: the design is stored whatever its load back meets.
    summary.loadBackFailure = r.GetDescription();
    try {
      ygClosePELLAN();
    } catch (const ::Pellan::Result&) {
    }
  }
  ReleaseSymbolsLoadedSince(symbolsBefore);
}

void LoadFromFiles(RoundTripSummary& summary) {
  const std::vector<LibraryFile> sheets = ProjectFiles(KIND_SCHEMATIC);
  if (sheets.size() != summary.sheets.size()) return;
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (!summary.sheets[i].refused.empty()) continue;
    int status = 0;
    const LibraryFile& f = sheets[i];
    qjReadResetCounts();
    block* b = qjBlockLoad(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
    // The store left out a sheet read with errors; one read with errors now
    // (a file changed since) fails the job.
    if (const int errors = qjReadErrorCount(); errors > 0)
      summary.readProblems.push_back(ReadingProblem(summary.sheets[i].title, errors));
    if (b == nullptr) continue;
    summary.sheets[i].fileNets = NetLines(b);
    q_set_block(nullptr);
    q_free_block(b);
  }
}

RoundTripSummary StoreAndLoadBack(const std::string& database) {
  RoundTripSummary summary = StoreIntoDatabase(database);
  if (!summary.failure.empty()) return summary;
  // Each step frees what it built (the store its blocks and the database's
  // pages and caches, the load back its sheets): what the next one builds
  // then takes the pages given back, and the job holds at most one step's.
  ::malloc_trim(0);
  LoadBackFromDatabase(database, summary);
  ::malloc_trim(0);
  // Last, so that no block read from a file is in memory while the
  // database's sheets load.
  LoadFromFiles(summary);
  return summary;
}

int ReportRoundTrip(const RoundTripSummary& summary) {
  std::FILE* out = Results();
  for (const std::string& p : summary.readProblems) Diagnose(p);
  int same = 0, refused = 0;
  for (const SheetRoundTrip& s : summary.sheets) {
    if (!s.refused.empty()) {
      ++refused;
      std::fprintf(out, "  %s: not stored: %s\n", s.title.c_str(), s.refused.c_str());
      Diagnose(s.title + ": " + s.refused + "; not stored (the database keeps what it held of it)");
      continue;
    }
    if (!s.loaded) {
      std::fprintf(out, "  %s: not loaded back\n", s.title.c_str());
      if (summary.failure.empty() && summary.loadBackFailure.empty())
        Diagnose(s.title + ": not loaded back from the database");
      continue;
    }
    if (s.fileNets == s.loadedNets) {
      ++same;
      std::fprintf(out, "  %s: the same %zu nets as from its file\n", s.title.c_str(), s.fileNets.size());
      for (const std::string& l : s.loadedNets) std::fprintf(out, "    %s\n", l.c_str());
      continue;
    }
    Diagnose(s.title + ": loaded back from the database with nets other than its file's");
    std::fprintf(out, "  %s: the nets differ\n    from its file:\n", s.title.c_str());
    for (const std::string& l : s.fileNets) std::fprintf(out, "      %s\n", l.c_str());
    std::fprintf(out, "    from the database:\n");
    for (const std::string& l : s.loadedNets) std::fprintf(out, "      %s\n", l.c_str());
  }
  // ygStoreErrors: one line per sheet not stored, each ended by a line break.
  int failed = 0;
  size_t start = 0;
  while (start < summary.notStored.size()) {
    size_t end = summary.notStored.find('\n', start);
    if (end == std::string::npos) end = summary.notStored.size();
    if (end > start) {
      ++failed;
      Diagnose("not stored: " + summary.notStored.substr(start, end - start));
    }
    start = end + 1;
  }
  if (!summary.stored && summary.notStored.empty() && summary.failure.empty())
    Diagnose("the store did not store every sheet");
  if (!summary.failure.empty()) Diagnose("failed: " + summary.failure);
  if (!summary.loadBackFailure.empty())
    Diagnose("the design was stored; loading it back failed: " + summary.loadBackFailure);
  if (summary.failure.empty()) {
    // What was stored: the sheets neither refused nor failed.
    const int stored = static_cast<int>(summary.sheets.size()) - refused - failed;
    const std::string left = refused + failed > 0 ? ", " + std::to_string(refused + failed) + " not stored" : "";
    std::fprintf(out, "summary: %s and %s stored%s, %s loaded back with the nets of its file\n",
                 Plural(stored, "sheet").c_str(), Plural(summary.symbols, "symbol").c_str(), left.c_str(),
                 Plural(same, "sheet").c_str());
  } else {
    // A store that failed wrote nothing: it rolls back whole.
    std::fprintf(out, "summary: not every sheet stored, %s loaded back with the nets of its file\n",
                 Plural(same, "sheet").c_str());
  }
  if (!summary.failure.empty()) return 2;
  return summary.Equal() && summary.stored ? 0 : 1;
}

}  // namespace lintara_host
