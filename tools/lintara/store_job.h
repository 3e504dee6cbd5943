// The example host's database job: the project's sheets and symbols are
// read into the host's own blocks, stored into a design database file in
// one call, and every sheet is loaded back from it and its nets compared with
// the nets read from its file.
#pragma once

#include <string>
#include <vector>

namespace lintara_host {

struct SheetRoundTrip {
  std::string title;                    // "MAIN:top.1"
  std::vector<std::string> fileNets;    // NetLines of the sheet read from its file
  std::vector<std::string> loadedNets;  // the same of the sheet loaded back
  bool loaded = false;                  // the database gave the sheet back
  // Why the sheet was left out of the store (its file cannot be read, is
  // empty or was read with errors); empty when it was given to the store.
  std::string refused = {};
};

struct RoundTripSummary {
  int symbols = 0;       // symbols read into the host's blocks
  bool stored = false;   // the store wrote every sheet (a failed one writes nothing)
  std::string notStored;  // why sheets were not stored, one line each (ygStoreErrors)
  std::string failure;   // the store's failure, when one ended the job (nothing stored)
  // Why the sheets could not be loaded back after the store committed (the
  // design is stored all the same); empty when they were.
  std::string loadBackFailure;
  std::vector<std::string> readProblems;  // files read with errors, one line each
  std::vector<SheetRoundTrip> sheets;
  // Wall time of the store's two parts: reading the files into the host's
  // blocks, and the database's part (open, ygStore, close).
  double readSeconds = 0;
  double storeSeconds = 0;
  // Every file read without errors, no sheet refused and every sheet loaded
  // back with the nets of its file.
  bool Equal() const;
};

// Runs the job on the open project into the database file (made when
// missing, updated when it holds the design already; snapshot "main"). The
// store's notes are printed as they come.
RoundTripSummary StoreAndLoadBack(const std::string& database);

// The three steps of the job: the store (the summary's sheets listed, not
// loaded), the sheets loaded back from the database, and read from their
// files.
RoundTripSummary StoreIntoDatabase(const std::string& database);
void LoadBackFromDatabase(const std::string& database, RoundTripSummary& summary);
void LoadFromFiles(RoundTripSummary& summary);

// Prints the outcome (the results, and a diagnostic per failure with its
// reason); the exit status: 0 every sheet stored and loaded back equal; 1 a
// sheet refused (its file cannot be read, is empty or was read with errors:
// the database keeps what it held of it), not stored, not loaded back (a
// load back that failed after the commit says the design was stored) or
// with other nets; 2 a failure that ended the job before anything was
// stored (the database cannot be opened, a symbol file cannot be read
// whole).
int ReportRoundTrip(const RoundTripSummary& summary);

}  // namespace lintara_host
