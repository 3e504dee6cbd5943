#include "store_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "dbload/sheet_queries.h"
#include "dbload/yg_database.h"
#include "dbload/yg_store.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "platform/db/pellan_result.h"
#include "sheetfiles/io/read_state.h"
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

// Reads the file into a block the host allocated.
bool ReadInto(block* b, int kind, const LibraryFile& f) {
  int status = 0;
  ozmiObject* file = qjpFileOpen(kind, f.library.c_str(), f.name.c_str(), f.sheet, ozmModeREAD, &status);
  if (file == nullptr) return false;
  const int read = qjBlockReadFile(b, file);
  qjpFileClose(file, 0);
  return read != 0;
}

// The host's own blocks: every symbol, then every sheet, read from its file
// into the block the block list makes for it (a sheet's symbols come from
// that list too). The list keeps the one reference of each.
bool ReadIntoOwnBlocks(const std::vector<LibraryFile>& symbols, const std::vector<LibraryFile>& sheets,
                       std::string& failure) {
  ygEnableOwnBlockAllocation();
  bool ok = true;
  for (int kind : {KIND_SYMBOL, KIND_SCHEMATIC}) {
    for (const LibraryFile& f : kind == KIND_SYMBOL ? symbols : sheets) {
      int status = 0;
      block* b = qjBlockLoad(kind, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
      q_free_ref(b);
      if (b == nullptr || !ReadInto(b, kind, f)) {
        failure = SheetTitle(f) + " could not be read: " + LoadFailure(kind, f);
        ok = false;
        break;
      }
    }
    if (!ok) break;
  }
  ygDisableOwnBlockAllocation();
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
    if (!s.loaded || s.fileNets != s.loadedNets) return false;
  return true;
}

RoundTripSummary StoreIntoDatabase(const std::string& database) {
  RoundTripSummary summary;
  const std::vector<LibraryFile> symbols = ProjectFiles(KIND_SYMBOL);
  const std::vector<LibraryFile> sheets = ProjectFiles(KIND_SCHEMATIC);
  summary.symbols = static_cast<int>(symbols.size());
  for (const LibraryFile& f : sheets) summary.sheets.push_back(SheetRoundTrip{SheetTitle(f), {}, {}, false});
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point read = start;
  try {
    const bool readAll = ReadIntoOwnBlocks(symbols, sheets, summary.failure);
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
      block* b = LoadBack(sheets[i]);
      if (b == nullptr) continue;
      summary.sheets[i].loaded = true;
      summary.sheets[i].loadedNets = NetLines(b);
      q_set_block(nullptr);
      q_free_block(b);
    }
    ygClosePELLAN();
  } catch (const ::Pellan::Result& r) {
    summary.failure = r.GetDescription();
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
    int status = 0;
    const LibraryFile& f = sheets[i];
    qjReadResetCounts();
    block* b = qjBlockLoad(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
    // A sheet read with errors (a symbol it places that is missing) was
    // stored as read, but the job fails.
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
  LoadBackFromDatabase(database, summary);
  // Last, so that no block read from a file is in memory while the
  // database's sheets load.
  LoadFromFiles(summary);
  return summary;
}

int ReportRoundTrip(const RoundTripSummary& summary) {
  std::FILE* out = Results();
  for (const std::string& p : summary.readProblems) Diagnose(p);
  int same = 0;
  for (const SheetRoundTrip& s : summary.sheets) {
    if (!s.loaded) {
      std::fprintf(out, "  %s: not loaded back\n", s.title.c_str());
      if (summary.failure.empty()) Diagnose(s.title + ": not loaded back from the database");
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
  size_t start = 0;
  while (start < summary.notStored.size()) {
    size_t end = summary.notStored.find('\n', start);
    if (end == std::string::npos) end = summary.notStored.size();
    if (end > start) Diagnose("not stored: " + summary.notStored.substr(start, end - start));
    start = end + 1;
  }
  if (!summary.stored && summary.notStored.empty() && summary.failure.empty())
    Diagnose("the store did not store every sheet");
  if (!summary.failure.empty()) Diagnose("failed: " + summary.failure);
  if (summary.stored) {
    std::fprintf(out, "summary: %zu sheet%s and %d symbol%s stored, %d sheet%s loaded back with the nets of its file\n",
                 summary.sheets.size(), summary.sheets.size() == 1 ? "" : "s", summary.symbols,
                 summary.symbols == 1 ? "" : "s", same, same == 1 ? "" : "s");
  } else {
    // A store that failed wrote nothing of the sheet: it rolls back whole.
    std::fprintf(out, "summary: not every sheet stored, %d sheet%s loaded back with the nets of its file\n", same,
                 same == 1 ? "" : "s");
  }
  if (!summary.failure.empty()) return 2;
  return summary.Equal() && summary.stored ? 0 : 1;
}

}  // namespace lintara_host
