// The differential test of storing again: a generated hierarchical design is
// stored, then edited at random step by step (every kind of edit of
// design_generator.h, reverts of edits, damaged, empty and cut-short files)
// and stored after each step into the same file. After each step that file
// must equal a clean store of the same files into a fresh one (every row,
// each Index replaced by what it names), and every sheet loaded back from it
// must hold the records of its file. A damaged file is never stored: the
// step changes nothing in the file. A failure prints its seed and the
// shortest list of steps that still shows it.
//
// CI runs a fixed set of seeds. LINTARA_STORE_DIFF_SECONDS=N runs fresh
// seeds for N seconds instead (bench/store_differential.sh); with
// LINTARA_STORE_DIFF_SEED and LINTARA_STORE_DIFF_STEPS one seed replays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbload/yg_database.h"
#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "runtime/zvfdir.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/load/block_loader.h"
#include "tools/lintara/check_job.h"
#include "tools/lintara/sample_project.h"
#include "tools/lintara/store_job.h"
#include "dbload/design_generator.h"
#include "support/canonical_design.h"
#include "support/temp_dir.h"

namespace {

using design_gen::Design;
using design_gen::Edit;
using design_gen::Files;
using design_gen::Random;

// ---- Quiet standard output (the store's notes) ----

class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// ---- A sheet's records, canonical ----

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// The name of an attribute record's text ("A x y size orientation origin
// visibility NAME=VALUE"), in capitals.
std::string AttributeName(const std::string& record) {
  std::istringstream in(record);
  std::string field;
  for (int k = 0; k < 7 && in >> field; ++k) {
  }
  std::string text;
  std::getline(in, text);
  const size_t start = text.find_first_not_of(' ');
  text = start == std::string::npos ? "" : text.substr(start, text.find('=') - start);
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The records a writer gives of a block, as a sorted list that does not
// depend on the order of objects, joints and segments: a segment names its
// two joints by place and type, a pin connection the place of its joint;
// a text after a segment or a pin names what it stands on.
std::vector<std::string> CanonicalRecords(const std::string& written) {
  struct NetJoints {
    std::vector<std::string> places;
  };
  std::map<std::string, NetJoints> nets;
  std::vector<std::string> out;
  std::vector<std::pair<std::string, std::string>> connections;  // owner, "net joint pin"
  std::string owner;     // "N12", "I7", or "" for the block
  std::string standsOn;  // the segment or pin the next texts stand on
  size_t styled = std::string::npos;  // the record a Q or style record applies to
  std::map<std::string, int> ranks;   // attributes of a name so far, by owner
  std::istringstream in(written);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // A continuation line goes on the line before it.
    if (line.rfind("+ ", 0) == 0 && !lines.empty()) {
      lines.back() += line.substr(2);
      continue;
    }
    if (!line.empty() && line[0] == ' ' && !lines.empty()) {
      lines.back() += line;
      continue;
    }
    lines.push_back(line);
  }
  // Joints first, so that connections can name places.
  std::string net;
  for (const std::string& line : lines) {
    if (line.rfind("N ", 0) == 0) net = "N" + Fields(line)[1];
    if (line.rfind("I ", 0) == 0) net.clear();
    if (line.rfind("J ", 0) == 0 && !net.empty()) {
      const std::vector<std::string> f = Fields(line);
      nets[net].places.push_back("(" + f[1] + "," + f[2] + " t" + f[3] + ")");
    }
  }
  auto place = [&](const std::string& n, const std::string& number) -> std::string {
    const auto found = nets.find(n);
    const size_t k = size_t(std::atoi(number.c_str()));
    if (found == nets.end() || k < 1 || k > found->second.places.size()) return "?" + number;
    return found->second.places[k - 1];
  };
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const std::vector<std::string> f = Fields(line);
    const std::string kind = f[0];
    if (kind == "V" || kind == "F" || kind == "i" || kind == "|I" || kind == "E" || kind == "|A") continue;
    if (kind == "N") {
      owner = "N" + f[1];
      standsOn.clear();
      styled = out.size();
      out.push_back(owner);
      continue;
    }
    if (kind == "I") {
      owner = "I" + f[1];
      standsOn.clear();
      // A library's name compares without case.
      std::string record = line;
      const size_t colon = record.find(':');
      for (size_t k = 2 + f[1].size(); colon != std::string::npos && k < colon; ++k)
        record[k] = char(std::toupper(static_cast<unsigned char>(record[k])));
      styled = out.size();
      out.push_back(record);
      continue;
    }
    if (kind == "J") continue;  // in the segments and connections
    if (kind == "S" || kind == "B") {
      std::string a = place(owner, f[1]), b = place(owner, f[2]);
      if (b < a) std::swap(a, b);
      standsOn = kind + " " + a + "-" + b;
      styled = std::string::npos;
      out.push_back(owner + " " + standsOn);
      continue;
    }
    if (kind == "C") {
      standsOn = "pin " + f[3];
      styled = std::string::npos;
      out.push_back(owner + " C pin " + f[3] + " to N" + f[1] + " at " + place("N" + f[1], f[2]));
      continue;
    }
    if (kind == "X") {
      standsOn = "pin " + f[1];
      styled = std::string::npos;
      out.push_back(owner + " X pin " + f[1]);
      continue;
    }
    if (kind == "Q" || kind == "|R" || kind == "R" || kind == "|GRPHSTL" || kind == "|FNTSTL") {
      if (styled != std::string::npos) out[styled] += " | " + line;
      continue;
    }
    if (kind == "A" || kind == "L" || kind == "U") {
      // Attributes of one name keep their order on their owner: the k-th of
      // a name is numbered k.
      std::string rank;
      if (kind == "U") owner.clear(), standsOn.clear();  // the block's own
      if (kind != "L") {
        const std::string key = owner + "|" + standsOn + "|" + AttributeName(line);
        rank = " #" + std::to_string(ranks[key]++);
      }
      styled = out.size();
      out.push_back(kind == "U" ? line + rank : owner + " " + standsOn + ": " + line + rank);
      continue;
    }
    // Block attributes, graphics and header records (D, Z, Y) stand alone.
    const bool header = kind == "D" || kind == "Z" || kind == "Y";
    if (!header) owner.clear();
    styled = header ? std::string::npos : out.size();
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The records the writer gives of the block (one of a read-only library's
// too: the flag goes for the write).
std::string Written(block* b) {
  b->SetFlags(b->GetFlags() & ~block::kReadOnly);
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = ::open_memstream(&text, &size);
  if (stream == nullptr) return "";
  qjWriteBlockRecords(b, stream);
  std::fclose(stream);
  std::string out(text != nullptr ? text : "", size);
  std::free(text);
  return out;
}

// The symbols loaded since leave the process's list, so that later reads
// read the files as they are then.
class SymbolsLoadedScope {
 public:
  SymbolsLoadedScope() : before_(q_dtypes[KIND_SYMBOL].blocks.begin(), q_dtypes[KIND_SYMBOL].blocks.end()) {}
  ~SymbolsLoadedScope() {
    std::vector<block*> added;
    for (block* b : q_dtypes[KIND_SYMBOL].blocks)
      if (before_.count(b) == 0) added.push_back(b);
    for (block* b : added) qjBlockRemoveFromDTBlockList(b);
  }
  SymbolsLoadedScope(const SymbolsLoadedScope&) = delete;
  SymbolsLoadedScope& operator=(const SymbolsLoadedScope&) = delete;

 private:
  std::set<block*> before_;
};

// Every sheet of the open project, read from its file and loaded back from
// the database, as written records; a sheet that does not load is "".
struct SheetRecords {
  std::map<std::string, std::string> fromFile, fromDatabase;
};

SheetRecords ReadSheets(const std::string& database) {
  SheetRecords records;
  const std::vector<lintara_host::LibraryFile> sheets = lintara_host::ProjectFiles(KIND_SCHEMATIC);
  {
    const SymbolsLoadedScope symbols;
    ygOpenPELLAN(database.c_str(), "main", "lintara", false);
    for (const lintara_host::LibraryFile& f : sheets) {
      block* b = ygBlockLoadPELLAN(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, 0, nullptr);
      if (b == nullptr) b = ygBlockLoadPELLAN(KIND_SCHEMATIC, "", f.name.c_str(), f.sheet, 0, nullptr);
      std::string& text = records.fromDatabase[lintara_host::SheetTitle(f)];
      if (b == nullptr) continue;
      text = Written(b);
      q_set_block(nullptr);
      q_free_block(b);
    }
    ygClosePELLAN();
  }
  const SymbolsLoadedScope symbols;
  for (const lintara_host::LibraryFile& f : sheets) {
    int status = 0;
    qjReadResetCounts();
    block* b = qjBlockLoad(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
    std::string& text = records.fromFile[lintara_host::SheetTitle(f)];
    if (b == nullptr) {
      text = "(not read: status " + std::to_string(status) + ")";
      continue;
    }
    // A line thickness of 0 loads back from a database as 1, its least.
    for (object* o : b->GetObjects())
      if (o != nullptr && o->GetThickness() < 1) o->SetThickness(1);
    text = Written(b);
    q_set_block(nullptr);
    q_free_block(b);
  }
  return records;
}

std::string RecordDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::vector<std::string> extra, missing;
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::ostringstream out;
  for (const std::string& r : extra) out << "    loaded back only: " << r << "\n";
  for (const std::string& r : missing) out << "    in the file only: " << r << "\n";
  return out.str();
}

// ---- A run ----

// One step: an edit of the design, a revert of the last edit, or a damaged
// file (stored, then put right again).
enum class StepKind { kEdit, kRevert, kDamage };
struct Step {
  StepKind kind = StepKind::kEdit;
  Edit edit = Edit::kNetRename;
  uint64_t seed = 0;
  int number = 0;  // its place in the seed's list (from 1)
};

std::vector<Step> RandomSteps(uint64_t seed, int count) {
  Random r(seed ^ 0x5bd1e995u);
  std::vector<Step> steps;
  for (int k = 0; k < count; ++k) {
    Step s;
    s.seed = r.Next();
    const int roll = r.Below(100);
    s.kind = roll < 8 ? StepKind::kRevert : roll < 16 ? StepKind::kDamage : StepKind::kEdit;
    s.edit = Edit(r.Below(int(Edit::kCount)));
    // A net given another net's name is often given its own back next.
    if (!steps.empty() && steps.back().kind == StepKind::kEdit && steps.back().edit == Edit::kNetTakesAnotherName &&
        r.Chance(50))
      s.kind = StepKind::kRevert;
    s.number = k + 1;
    steps.push_back(s);
  }
  return steps;
}

struct Outcome {
  bool failed = false;
  size_t step = 0;                   // the failing step (1-based; 0 the first store)
  std::string failure;               // what differed
  std::vector<std::string> applied;  // what each step did
  int stores = 0;
};

class DiffRun {
 public:
  DiffRun(uint64_t seed, const std::string& dir) : seed_(seed), dir_(dir) {}

  Outcome Play(const std::vector<Step>& steps) {
    Outcome outcome;
    design_ = design_gen::Generate(seed_);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    again_ = dir_ + "/again.db";
    const Files files = design_gen::Render(design_);
    design_gen::WriteProject(dir_ + "/work", files, Settings());
    std::string failure = StoreAgain(files, nullptr);
    if (!failure.empty()) return Fail(outcome, 0, "the first store: " + failure);
    if (std::getenv("LINTARA_STORE_DIFF_KEEP") != nullptr)
      std::filesystem::copy_file(again_, again_ + ".0", std::filesystem::copy_options::overwrite_existing);
    std::vector<Design> history;
    for (size_t k = 0; k < steps.size(); ++k) {
      const Step& step = steps[k];
      Random r(step.seed);
      std::string what;
      const std::string number = "[" + std::to_string(step.number) + "] ";
      if (step.kind == StepKind::kDamage) {
        what = Damage(r, failure);
        outcome.applied.push_back(number + what);
        outcome.stores = stores_;
        if (!failure.empty()) return Fail(outcome, k + 1, failure);
        continue;
      }
      if (step.kind == StepKind::kRevert) {
        if (history.empty()) {
          outcome.applied.push_back(number + "(nothing to revert)");
          continue;
        }
        if (MovesFrozenPins(history.back())) {
          outcome.applied.push_back(number + "(no revert: it would move pins a sheet no longer there places)");
          continue;
        }
        design_ = history.back();
        history.pop_back();
        what = "the last edit reverted";
      } else {
        Design before = design_;
        what = design_gen::ApplyEdit(r, design_, step.edit, FrozenSymbols());
        if (what.empty()) {
          outcome.applied.push_back(number + "(" + design_gen::EditName(step.edit) + ": nothing to edit)");
          continue;
        }
        history.push_back(std::move(before));
      }
      outcome.applied.push_back(number + what);
      const Files now = design_gen::Render(design_);
      design_gen::WriteProject(dir_ + "/work", now, Settings());
      failure = StoreAgain(now, &failure);
      outcome.stores = stores_;
      if (std::getenv("LINTARA_STORE_DIFF_KEEP") != nullptr)
        std::filesystem::copy_file(again_, again_ + "." + std::to_string(k + 1),
                                   std::filesystem::copy_options::overwrite_existing);
      if (!failure.empty()) return Fail(outcome, k + 1, failure);
    }
    outcome.stores = stores_;
    return outcome;
  }

 private:
  static Outcome& Fail(Outcome& o, size_t step, const std::string& why) {
    o.failed = true;
    o.step = step;
    o.failure = why;
    return o;
  }

  static std::string Settings() { return LINTARA_TEST_DATA "/../../examples/sample/lintara-settings.xml"; }

  // Stores the project at `dir` into `file`; the summary.
  lintara_host::RoundTripSummary Store(const std::string& dir, const std::string& file) {
    ++stores_;
    const lintara_host::ProjectScope scope(dir);
    if (scope.Status() != 0) {
      lintara_host::RoundTripSummary s;
      s.failure = "the project does not open: " + std::to_string(scope.Status());
      return s;
    }
    const QuietStdout quiet;
    return lintara_host::StoreIntoDatabase(file);
  }

  static std::string NotAllStored(const lintara_host::RoundTripSummary& s) {
    std::string why = s.failure + s.notStored;
    for (const lintara_host::SheetRoundTrip& sheet : s.sheets)
      if (!sheet.refused.empty()) why += sheet.title + " refused: " + sheet.refused + "\n";
    if (why.empty() && !s.stored) why = "not every sheet stored";
    return why;
  }

  // The symbols whose pins stay where they are: those that sheets the design
  // no longer has, still stored, place.
  std::set<std::string> FrozenSymbols() const {
    std::set<std::string> frozen;
    std::set<std::string> current;
    for (const design_gen::Sheet& s : design_.sheets) current.insert(design_gen::SheetPath(design_, s));
    for (const auto& [path, sheet] : retiredSheets_)
      if (current.count(path) == 0)
        for (const design_gen::Gate& g : sheet.gates) frozen.insert(g.symbolKey);
    return frozen;
  }

  // Whether going back to `earlier` moves a pin of a symbol that sheets the
  // design no longer has place (what the file keeps of them has its joints
  // where the pins were when they were stored).
  bool MovesFrozenPins(const Design& earlier) const {
    for (const std::string& key : FrozenSymbols()) {
      const design_gen::Symbol* now = design_gen::FindSymbol(design_, key);
      const design_gen::Symbol* then = design_gen::FindSymbol(earlier, key);
      if (now == nullptr || then == nullptr || now->pins.size() != then->pins.size()) return true;
      for (size_t k = 0; k < now->pins.size(); ++k)
        if (now->pins[k].x1 != then->pins[k].x1 || now->pins[k].y1 != then->pins[k].y1) return true;
    }
    return false;
  }

  // The store into the file used before, then the checks; "" when all hold.
  std::string StoreAgain(const Files& files, const std::string*) {
    const lintara_host::RoundTripSummary again = Store(dir_ + "/work", again_);
    if (std::string why = NotAllStored(again); !why.empty()) return "the store into the same file: " + why;
    // What the file must hold: the files as they are, and the sheets stored
    // before that are no longer there as last stored.
    for (const design_gen::Sheet& s : design_.sheets) {
      const std::string path = design_gen::SheetPath(design_, s);
      lastStored_[s.library + "|" + s.name + "|" + std::to_string(s.number)] = files.at(path);
      retiredSheets_[path] = s;
    }
    Files expected = files;
    std::set<std::string> current;
    for (const design_gen::Sheet& s : design_.sheets)
      current.insert(s.library + "|" + s.name + "|" + std::to_string(s.number));
    for (const auto& [key, text] : lastStored_) {
      if (current.count(key) != 0) continue;
      const size_t a = key.find('|'), b = key.rfind('|');
      const std::string library = key.substr(0, a), name = key.substr(a + 1, b - a - 1), number = key.substr(b + 1);
      expected["libs/" + design_gen::LibraryOf(design_, library).folder + "/sch/" + name + "." + number] = text;
    }
    if (stores_ == 1) return "";  // the first store is a clean store itself
    const std::string cleanDir = dir_ + "/clean", clean = dir_ + "/clean.db";
    std::filesystem::remove_all(cleanDir);
    std::filesystem::remove(clean);
    design_gen::WriteProject(cleanDir, expected, Settings());
    const lintara_host::RoundTripSummary fresh = Store(cleanDir, clean);
    if (std::string why = NotAllStored(fresh); !why.empty()) return "the clean store: " + why;
    if (std::getenv("LINTARA_STORE_DIFF_RECORDS_FIRST") != nullptr)
      if (std::string why = CompareRecords(); !why.empty()) return why;
    test_support::CanonicalFile storedAgain(again_), storedClean(clean);
    const std::vector<std::string> got = storedAgain.Rows(), want = storedClean.Rows();
    if (got != want) return "the file differs from a clean store:\n" + test_support::RowDifference(got, want);
    return CompareRecords();
  }

  // Every sheet loaded back holds the records of its file.
  std::string CompareRecords() {
    const lintara_host::ProjectScope scope(dir_ + "/work");
    SheetRecords records;
    {
      const QuietStdout quiet;
      records = ReadSheets(again_);
    }
    std::string out;
    for (const auto& [title, file] : records.fromFile) {
      const std::string& loaded = records.fromDatabase[title];
      if (std::getenv("LINTARA_STORE_DIFF_KEEP") != nullptr) {
        std::ofstream(dir_ + "/" + title + ".file") << file;
        std::ofstream(dir_ + "/" + title + ".loaded") << loaded;
      }
      if (loaded.empty()) {
        out += "  " + title + " does not load back\n";
        continue;
      }
      const std::vector<std::string> got = CanonicalRecords(loaded), want = CanonicalRecords(file);
      if (got != want) out += "  " + title + " loads back with other records:\n" + RecordDifference(got, want);
    }
    return out.empty() ? "" : "sheets loaded back differ from their files:\n" + out;
  }

  // Damages one file, stores, and puts the file right again: the store must
  // leave the sheet out (a symbol: store nothing) and the file unchanged.
  std::string Damage(Random& r, std::string& failure) {
    failure.clear();
    const Files files = design_gen::Render(design_);
    std::vector<std::string> candidates;
    for (const auto& [path, text] : files)
      if (path.find("/sch/") != std::string::npos || path.find("/sym/") != std::string::npos)
        if (path.size() < 4 || path.substr(path.size() - 4) != ".oat") candidates.push_back(path);
    const std::string path = r.Pick(candidates);
    const std::string& text = files.at(path);
    std::string damaged;
    std::string what;
    switch (r.Below(3)) {
      case 0:
        what = "emptied";
        break;
      case 1: {
        // A record of no known kind in the middle of the file.
        size_t at = text.find('\n', text.find('\n') + 1) + 1;
        for (int k = r.Below(8); k > 0 && text.find('\n', at) + 1 < text.size(); --k) at = text.find('\n', at) + 1;
        damaged = text.substr(0, at) + "W damaged record\n" + text.substr(at);
        what = "damaged";
        break;
      }
      default: {
        // Cut before its end record, anywhere from its second byte on.
        const size_t end = text.rfind("\nE\n") + 1;
        const size_t cut = 1 + size_t(r.Below(int(end - 1)));
        damaged = text.substr(0, cut);
        what = "cut short after " + std::to_string(cut) + " of " + std::to_string(text.size()) + " bytes";
        break;
      }
    }
    const std::string full = dir_ + "/work/" + path;
    const std::vector<std::string> before = test_support::CanonicalFile(again_).Rows();
    { std::ofstream(full, std::ios::binary | std::ios::trunc) << damaged; }
    const lintara_host::RoundTripSummary s = Store(dir_ + "/work", again_);
    { std::ofstream(full, std::ios::binary | std::ios::trunc) << text; }
    q_bad_data = 0;  // a record cut in two sets it, for the process
    const std::string description = path + " " + what;
    const bool symbol = path.find("/sym/") != std::string::npos;
    if (symbol) {
      if (s.failure.find("could not be read") == std::string::npos)
        failure = "the store of a damaged symbol file did not stop: " + s.failure;
    } else {
      int refused = 0;
      for (const lintara_host::SheetRoundTrip& sheet : s.sheets) refused += sheet.refused.empty() ? 0 : 1;
      if (refused != 1 || !s.failure.empty() || !s.notStored.empty())
        failure = "the damaged sheet file was not left out alone (" + std::to_string(refused) + " refused): " +
                  NotAllStored(s);
    }
    if (failure.empty()) {
      const std::vector<std::string> after = test_support::CanonicalFile(again_).Rows();
      if (after != before) failure = "the store with a damaged file changed the file:\n" +
                                     test_support::RowDifference(after, before);
    }
    return description;
  }

  uint64_t seed_;
  std::string dir_;
  std::string again_;
  Design design_;
  int stores_ = 0;
  std::map<std::string, std::string> lastStored_;         // sheet key -> text last stored
  std::map<std::string, design_gen::Sheet> retiredSheets_;  // sheet path -> the sheet last stored
};

std::string Describe(const std::vector<std::string>& applied) {
  std::string out;
  for (size_t k = 0; k < applied.size(); ++k) out += "  " + std::to_string(k + 1) + ". " + applied[k] + "\n";
  return out;
}

// The shortest list of steps (removing one at a time, while time allows)
// that still fails.
std::vector<Step> Shrink(uint64_t seed, const std::string& dir, std::vector<Step> steps, Outcome& outcome,
                         double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(seconds));
  steps.resize(outcome.step);
  bool smaller = true;
  while (smaller && Clock::now() < end) {
    smaller = false;
    for (size_t k = steps.size(); k-- > 0 && Clock::now() < end;) {
      if (k >= steps.size()) continue;  // cut shorter by an earlier try
      std::vector<Step> fewer = steps;
      fewer.erase(fewer.begin() + long(k));
      Outcome o = DiffRun(seed, dir).Play(fewer);
      if (std::getenv("LINTARA_STORE_DIFF_TRACE") != nullptr)
        std::printf("shrink: without step %zu of %zu: %s at %zu\n", k + 1, steps.size(), o.failed ? "fails" : "holds",
                    o.step);
      if (!o.failed) continue;
      fewer.resize(o.step);
      steps = fewer;
      outcome = o;
      smaller = true;
    }
  }
  return steps;
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

class StoreDifferential : public testing::TestWithParam<uint64_t> {
 protected:
  void SetUp() override {
    ::unsetenv("FDIR");
    ::unsetenv("OZMASCII");
    ::setenv("ZRB_HOME", LINTARA_TEST_DATA "/../../examples/install", 1);
    zvFdirReset();
  }
  void TearDown() override {
    for (const char* name : {"FDIR", "OZMASCII", "ZRB_HOME"}) ::unsetenv(name);
    zvFdirReset();
  }

  // Plays the seed; on a failure, reports it with its shortest steps.
  // The number of stores made, or -1 on a failure.
  // `only`: those steps of the seed's list alone (numbers from 1), as
  // LINTARA_STORE_DIFF_ONLY="3,7,9" gives them.
  int Check(uint64_t seed, int count, double shrinkSeconds, std::vector<long> only = {}) {
    std::vector<Step> steps = RandomSteps(seed, count);
    if (const char* listed = std::getenv("LINTARA_STORE_DIFF_ONLY")) {
      only.clear();
      for (const char* p = listed; *p != '\0';) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) break;
        only.push_back(n);
        p = *end == ',' ? end + 1 : end;
      }
    }
    if (!only.empty()) {
      std::vector<Step> chosen;
      for (long n : only)
        if (n >= 1 && n <= long(steps.size())) chosen.push_back(steps[size_t(n - 1)]);
      steps = chosen;
    }
    // LINTARA_STORE_DIFF_KEEP names a folder that keeps the run's files.
    const char* keep = std::getenv("LINTARA_STORE_DIFF_KEEP");
    Outcome outcome = DiffRun(seed, keep != nullptr ? std::string(keep) : temp_.Path("run")).Play(steps);
    if (std::getenv("LINTARA_STORE_DIFF_TRACE") != nullptr) std::printf("%s", Describe(outcome.applied).c_str());
    if (!outcome.failed) return outcome.stores;
    const std::string first = "at step " + std::to_string(outcome.step) + ": " + outcome.failure;
    if (keep != nullptr) {  // the files of the run as it failed, not shrunk
      ADD_FAILURE() << "seed " << seed << " fails " << first << "\n" << Describe(outcome.applied);
      return -1;
    }
    const std::vector<Step> shortest = Shrink(seed, temp_.Path("shrink"), steps, outcome, shrinkSeconds);
    std::string numbers;
    for (const Step& s : shortest) numbers += (numbers.empty() ? "" : ",") + std::to_string(s.number);
    ADD_FAILURE() << "seed " << seed << " fails " << first << "\nthe shortest steps that fail (" << shortest.size()
                  << " of " << count << "; LINTARA_STORE_DIFF_SEED=" << seed << " LINTARA_STORE_DIFF_STEPS=" << count
                  << " LINTARA_STORE_DIFF_ONLY=" << numbers << "):\n" << Describe(outcome.applied)
                  << "failing at step " << outcome.step << ": " << outcome.failure;
    return -1;
  }

  test_support::TempDir temp_;
};

// Steps per seed in CI: enough to combine edits, few enough for CI's time.
constexpr int kStepsPerSeed = 12;

TEST_P(StoreDifferential, StoringAgainEqualsACleanStore) {
  Check(GetParam(), EnvInt("LINTARA_STORE_DIFF_STEPS", kStepsPerSeed), 60);
}

INSTANTIATE_TEST_SUITE_P(Seeds, StoreDifferential, testing::Values(1u, 2u, 3u));

// Series that the long runs with fresh seeds found, replayed.
TEST_F(StoreDifferential, SeriesTheLongRunsFound) {
  struct Found {
    uint64_t seed;
    std::vector<long> steps;  // of the seed's 40
    const char* what;
  };
  const Found found[] = {
      {1797504403950888297u, {8, 19},
       "an instance gets one attribute twice at one place (the reader keeps one), then once: the sheet numbers its "
       "texts otherwise, unlike anything else"},
      {1797504403941807423u, {4, 20}, "the same for a net's attribute"},
      {1797504917786867205u, {2, 25}, "a net with three attributes of one name loses the first"},
      {1797509034305223319u, {1, 5},
       "an instance deleted leaves a net's two wires in one line through a corner joint: the file says straight, as "
       "the loaded net does"},
      {1797515060140381024u, {3, 16, 27, 30, 33, 34, 35, 36},
       "a net with two attributes of one name has the second changed: the old value's display record goes"},
  };
  for (const Found& f : found) {
    SCOPED_TRACE(f.what);
    Check(f.seed, 40, 10, f.steps);
  }
}

// Fresh seeds for LINTARA_STORE_DIFF_SECONDS seconds (a long run, not CI);
// or one seed given by LINTARA_STORE_DIFF_SEED.
TEST_F(StoreDifferential, FreshSeeds) {
  const int seconds = EnvInt("LINTARA_STORE_DIFF_SECONDS", 0);
  const char* one = std::getenv("LINTARA_STORE_DIFF_SEED");
  if (seconds <= 0 && one == nullptr) GTEST_SKIP() << "a long run: set LINTARA_STORE_DIFF_SECONDS";
  const int count = EnvInt("LINTARA_STORE_DIFF_STEPS", 40);
  if (one != nullptr) {
    Check(std::strtoull(one, nullptr, 10), count, 600);
    return;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  uint64_t seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
  int seeds = 0, failures = 0;
  long steps = 0, stores = 0;
  while (Clock::now() < end) {
    const int made = Check(++seed, count, 900);
    ++seeds;
    if (made < 0) {
      ++failures;
    } else {
      steps += count;
      stores += made;
    }
    std::printf("seed %llu: %s\n", static_cast<unsigned long long>(seed), made < 0 ? "FAILED" : "ok");
    std::fflush(stdout);
  }
  std::printf("store differential: %d seeds, %ld steps, %ld stores, %d seeds with differences\n", seeds, steps,
              stores, failures);
}

}  // namespace
