/*
 * Finds the sheet files of the open project's libraries, loads and checks them one at a time, and
 * turns the results into counts, summary lines and problem texts, from which the exit status
 * follows. ProjectFiles supplies the candidates, and CheckAllSheets takes each through load,
 * occurrence attributes and check, then frees it before the next. The reader and the checker keep
 * their counts inside the library, so each count is reset just before its step and read just after
 * it. Two further scans of the sheet folders report folders and files that look like sheets but
 * cannot be used as such. The remaining functions build paths and reasons for the messages.
 */
#include "check_job.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/names/block_names.h"
#include "model/names/checker_report.h"
#include "model/nets/component.h"
#include "model/texts/occurrence.h"
#include "runtime/zvfile.h"
#include "runtime/zvpath.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/load/block_loader.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "storage/library/fileid.h"
#include "storage/library/libdirs_files.h"
#include "storage/library/libinit.h"
#include "sample_project.h"

namespace lintara_host {

namespace {

// "name.N" into the name and the sheet number; false for anything else.
bool SplitSheetFile(const std::string& file, std::string* name, int* sheet) {
  // The last dot splits the name, so "a.b.3" gives "a.b" and 3. A dot at either end would leave
  // the name or the number empty.
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == file.size()) return false;
  char* end = nullptr;
  // The end pointer must reach the terminator, which refuses "top.1x". A leading zero is lost
  // here: "x.02" gives 2, so callers that care about the spelling need the file name itself. The
  // outputs are written only once every test has passed.
  const long number = std::strtol(file.c_str() + dot + 1, &end, 10);
  if (*end != '\0' || number < 1 || number > 9999) return false;
  *name = file.substr(0, dot);
  *sheet = static_cast<int>(number);
  return true;
}

}  // namespace

std::string Plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Works in two passes: first the distinct library names in the order of the directory walk, then
// the files of each library.
std::vector<LibraryFile> ProjectFiles(int kind) {
  std::vector<std::string> libraries;
  int st = 0;
  // A null argument starts the walk, each entry is handed back to get the next one, and null ends
  // it. The other walks in these functions work the same way.
  for (ozmiObject* d = qjpDirNextDir(nullptr, &st); d != nullptr; d = qjpDirNextDir(d, &st)) {
    const char* library = qjpDirIDGetLibrary(d);
    if (library == nullptr || *library == '\0') continue;
    bool seen = false;
    // Several directories may carry one library name. Listing that library once for each of them
    // would put its files in the result repeatedly, and its sheets would be checked again.
    for (const std::string& l : libraries) seen = seen || l == library;
    if (!seen) libraries.emplace_back(library);
  }
  std::vector<LibraryFile> sheets;
  for (const std::string& library : libraries) {
    // The callback is a lambda without captures, so that it can be passed as a plain function;
    // what it needs travels through the data pointer.
    struct Collect {
      const std::string* library;
      std::vector<LibraryFile>* sheets;
    } collect{&library, &sheets};
    qjListFiles(kind, library.c_str(), "*",
                [](const char* file, void* data) {
                  auto* c = static_cast<Collect*>(data);
                  LibraryFile f{*c->library, "", 0, file};
                  // A file that does not split into name and number is left out without a message.
                  if (SplitSheetFile(file, &f.name, &f.sheet)) c->sheets->push_back(f);
                  return 0;
                },
                &collect);
  }
  return sheets;
}

namespace {

// Folders of the libraries' sheet folders named like sheet files: "name.N".
std::vector<LibraryFile> SheetNamedFolders() {
  std::vector<LibraryFile> folders;
  int st = 0;
  for (ozmiObject* d = qjpDirNextDir(nullptr, &st); d != nullptr; d = qjpDirNextDir(d, &st)) {
    const char* library = qjpDirIDGetLibrary(d);
    const char* path = qjpDirIDGetPath(d);
    if (library == nullptr || *library == '\0' || path == nullptr) continue;
    struct Collect {
      std::string library;
      std::vector<LibraryFile>* folders;
    } collect{library, &folders};
    const std::string pattern = std::string(path) + "\\sch\\*";
    zvPathScan(pattern.c_str(), ZV_KIND_DIR,
               [](const char* found, void* data) {
                 auto* c = static_cast<Collect*>(data);
                 // Only the last part of the found path is split, since a dot in a folder above
                 // would otherwise be taken into account.
                 const char* slash = std::strrchr(found, '\\');
                 LibraryFile f{c->library, "", 0, ""};
                 if (SplitSheetFile(slash != nullptr ? slash + 1 : found, &f.name, &f.sheet))
                   c->folders->push_back(f);
                 return 1;  // on to the next one
               },
               &collect);
  }
  return folders;
}

// Also used for sheet names. The lengths are compared first, which keeps the index within both
// strings; the casts matter because toupper is undefined for negative char values. The second
// argument must not be null.
bool SameLibrary(const std::string& a, const char* b) {
  const std::string other = b;
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(other[i])))
      return false;
  return true;
}

// A block without a file object does not count as empty.
bool IsEmptySheetFile(block* b) { return b->GetFileObject() != nullptr && IsEmptyFile(b->GetFileObject()); }

// Stricter than strtol, which would accept a sign or leading blanks. Empty text is refused, so
// "x." is not taken for a sheet.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// What a character of a name is called in a reason.
std::string CharacterName(const std::string& name, size_t at) {
  const unsigned char c = static_cast<unsigned char>(name[at]);
  if (c == ' ') return "a blank";
  if (c == '\t') return "a tab";
  if (c >= 0x80) {
    // In UTF-8 the bytes after the first have the top bits 10. Taking them along quotes the
    // character whole: an accented letter stored as C3 A9 is shown as both bytes, not as half a
    // character.
    size_t end = at + 1;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    return "a character outside ASCII ('" + name.substr(at, end - at) + "')";
  }
  if (c < 0x20 || c == 0x7f) return "a control character (code " + std::to_string(c) + ")";
  return std::string("'") + static_cast<char>(c) + "'";
}

// Why the library cannot name a file "base.ext" of a sheet folder as a sheet;
// empty when it can, or when the file is no sheet's (its extension is not a
// number: an occurrence file, a note).
std::string WhyNotASheet(const std::string& file) {
  // The number is tested before the name, and the first reason found is the one returned.
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || !AllDigits(file.substr(dot + 1))) return std::string();
  const std::string base = file.substr(0, dot), ext = file.substr(dot + 1);
  // An extension of more than four digits is not converted: 10000 fails the range test below, and
  // a very long number cannot overflow.
  const long number = ext.size() > 4 ? 10000 : std::strtol(ext.c_str(), nullptr, 10);
  if (base.empty()) return "it has no name before its sheet number";
  if (number < 1 || number > 999) return "sheet numbers run from 1 to 999, and this file's is " + ext;
  // Writing the number back and comparing exposes leading zeros: "02" becomes 2, then "2", which
  // differs.
  if (std::to_string(number) != ext)
    return "its sheet number is written \"" + ext + "\"; the library names sheet " + std::to_string(number) +
           " \"" + base + "." + std::to_string(number) + "\"";
  // The number has already passed, so a plain ".1" is appended to have the name alone judged.
  if (q_valid_symbol_name((base + ".1").c_str()) != 0) return std::string();
  for (size_t i = 0; i < base.size(); ++i) {
    // Each byte is tried by itself behind an "a", so that neither its place at the start nor the
    // length of the name can cause the refusal. The first byte refused is the one named.
    if (q_valid_symbol_name((std::string("a") + base[i] + ".1").c_str()) == 0)
      return "its name holds " + CharacterName(base, i) + ", which a sheet name may not hold";
  }
  // Reached when every byte passes by itself but the whole name does not.
  return "the library cannot name it (a device's name, or a name too long)";
}

}  // namespace

std::vector<UnnamedSheetFile> UnnamedSheetFiles() {
  std::vector<UnnamedSheetFile> unnamed;
  std::vector<std::string> seen;  // library folders already looked at
  int st = 0;
  for (ozmiObject* d = qjpDirNextDir(nullptr, &st); d != nullptr; d = qjpDirNextDir(d, &st)) {
    const char* library = qjpDirIDGetLibrary(d);
    const char* path = qjpDirIDGetPath(d);
    if (library == nullptr || *library == '\0' || path == nullptr) continue;
    const std::string pattern = std::string(path) + "\\sch\\*";
    bool again = false;
    // Folders are compared, not library names: a folder reached through two entries is scanned
    // once and its files are reported under the first library.
    for (const std::string& p : seen) again = again || p == pattern;
    if (again) continue;
    seen.push_back(pattern);
    struct Collect {
      std::string library;
      std::vector<UnnamedSheetFile>* unnamed;
    } collect{library, &unnamed};
    zvPathScan(pattern.c_str(), ZV_KIND_FILE,
               [](const char* found, void* data) {
                 auto* c = static_cast<Collect*>(data);
                 const char* slash = std::strrchr(found, '\\');
                 const std::string file = slash != nullptr ? slash + 1 : found;
                 std::string why = WhyNotASheet(file);
                 if (!why.empty()) c->unnamed->push_back(UnnamedSheetFile{c->library, file, why});
                 return 1;  // on to the next one
               },
               &collect);
  }
  return unnamed;
}

namespace {

// "library:name.N: <reason>": the sheet's line of the summary and its
// diagnostic.
void Fail(CheckSummary& summary, const std::string& title, const std::string& reason) {
  // The text goes into both lists because they are printed separately, the problems as diagnostics
  // and the lines in the summary. Raising the matching counter is left to the caller.
  summary.lines.push_back(title + ": " + reason);
  summary.problems.push_back(title + ": " + reason);
}

}  // namespace

// True only when a size was actually obtained and is zero; a missing path or a failed query gives
// false.
bool IsEmptyFile(ozmiObject* file) {
  const char* path = qjpFileIDGetSpec(file);
  uint32_t size = 0;
  return path != nullptr && zvFileInfo(path, nullptr, &size, nullptr) == ZV_OK && size == 0;
}

std::string EmptyFileProblem(int kind, const LibraryFile& f) { return "the file " + FilePath(kind, f) + " is empty"; }

std::string IncompleteFileProblem(int kind, const LibraryFile& f) {
  return "the file " + FilePath(kind, f) + " is incomplete: it ends without its end record (E), cut short";
}

std::string ZeroBytesProblem(int kind, const LibraryFile& f) {
  return "the file " + FilePath(kind, f) +
         " is damaged: it holds zero bytes (a crash or a file system's hole leaves them), and what they replaced is "
         "lost";
}

std::vector<std::string> DamagedFiles(block* b) {
  std::vector<std::string> found;
  // A component may have no symbol, hence the null test. Missing library or name texts become
  // empty strings, as a std::string cannot be built from null.
  auto add = [&](block* read) {
    if (read == nullptr) return;
    const char* library = read->GetLibrary();
    const LibraryFile f{library != nullptr ? library : "", read->GetName() != nullptr ? read->GetName() : "",
                        std::atoi(static_cast<const char*>(read->GetSheetName())), std::string()};
    // Each flag is paired with the function that words it, so a file with both kinds of damage
    // gives two entries.
    for (const auto& [flag, problem] : {std::pair{Qrl::SheetFiles::kBlockEndMissing, &IncompleteFileProblem},
                                        std::pair{Qrl::SheetFiles::kBlockZeroBytes, &ZeroBytesProblem}}) {
      if (!read->GetFlag(flag)) continue;
      // The kind comes from the block being looked at, so that a symbol's path leads to the symbol
      // folder even though a sheet is being examined.
      const std::string text = problem(read->GetKind(), f);
      // A symbol placed many times yields the same text each time and is kept once.
      if (std::find(found.begin(), found.end(), text) == found.end()) found.push_back(text);
    }
  };
  add(b);
  for (object* o : b->GetObjects()) {
    if (o == nullptr) break;
    if (o->GetType() == OBJ_COMPONENT) add(static_cast<component*>(o)->GetSymbol());
  }
  return found;
}

std::string ReadingErrors(int errors) {
  return Plural(errors, "reading error") + " (the sheet or a symbol it places is missing or damaged)";
}

std::string ReadingProblem(const std::string& title, int errors) { return title + ": " + ReadingErrors(errors); }

std::string SheetTitle(const LibraryFile& f) { return f.library + ":" + f.name + "." + std::to_string(f.sheet); }

// The first directory whose library matches decides the path; whether the file exists is not
// tested. When no library matches, the bare "name.N" is returned, so a message still names the
// file.
std::string FilePath(int kind, const LibraryFile& f) {
  int st = 0;
  for (ozmiObject* d = qjpDirNextDir(nullptr, &st); d != nullptr; d = qjpDirNextDir(d, &st)) {
    const char* library = qjpDirIDGetLibrary(d);
    const char* path = qjpDirIDGetPath(d);
    // Library names compare without case: a block names its library as the
    // record that placed it spelt it.
    if (library == nullptr || path == nullptr || !SameLibrary(f.library, library)) continue;
    const char* folder = kind == KIND_SYMBOL ? "\\sym\\" : kind == Q_FILE_WIRELIST ? "\\wir\\" : "\\sch\\";
    // An occurrence file carries no sheet number: "top" sheet 1 gives "top.oat" in the sheet
    // folder, while its wirelist is "top.1" in the wirelist folder.
    const std::string extension = kind == Q_FILE_OAT ? "oat" : std::to_string(f.sheet);
    return SystemPath(std::string(path) + folder + f.name + "." + extension);
  }
  return f.name + "." + std::to_string(f.sheet);
}

// The storage manager's "File open error": a file that is there but would not open.
constexpr int kFileOpenError = 15;

// Meant for use after a failed load: it opens the file again to learn the status. If that open
// succeeds, the trouble lies in the reading and the text says so.
std::string LoadFailure(int kind, const LibraryFile& f) {
  const std::string path = FilePath(kind, f);
  int status = 0;
  // Cleared so that an error left by an earlier call is not quoted as the reason for this open.
  errno = 0;
  if (ozmiObject* file = qjpFileOpen(kind, f.library.c_str(), f.name.c_str(), f.sheet, ozmModeREAD, &status)) {
    qjpFileClose(file, 0);
    return "the file " + path + " could not be read";
  }
  // The system's reason of a file that is there but would not open.
  const int why = errno;
  // errno was copied before this call, which might change it. The system's reason is added only
  // for the open-error status, as with other statuses it need not belong to the failure.
  const char* text = ozmStatusMessage(status);
  return std::string(text != nullptr && *text != '\0' ? text : "the file could not be opened") + " (status " +
         std::to_string(status) + ")" + (status == kFileOpenError && why != 0 ? std::string(": ") + std::strerror(why) : "") +
         ": " + path;
}

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be local to this source file.
const char kLetterCaseTwin[] = "another sheet of this library differs from it only in letter case";

bool HasLetterCaseTwin(const std::vector<LibraryFile>& sheets, const LibraryFile& f) {
  return std::any_of(sheets.begin(), sheets.end(), [&](const LibraryFile& other) {
    // The exact comparison of names keeps a sheet from being its own twin, since it is in the list
    // too. "Top.1" and "top.1" of one library each find the other.
    return other.sheet == f.sheet && other.name != f.name && SameLibrary(f.library, other.library.c_str()) &&
           SameLibrary(f.name, other.name.c_str());
  });
}

CheckSummary CheckAllSheets() {
  CheckSummary summary;
  const std::vector<LibraryFile> sheets = ProjectFiles(KIND_SCHEMATIC);
  for (const LibraryFile& f : sheets) {
    // A listed name the library would look for under another spelling
    // ("x.02" as "x.2") is reported below, with the files it does not list.
    if (!f.file.empty() && !WhyNotASheet(f.file).empty()) continue;
    const std::string title = SheetTitle(f);
    // Tested before the load, because a load by name could not tell the two files apart.
    if (HasLetterCaseTwin(sheets, f)) {
      ++summary.unreadable;
      Fail(summary, title, std::string("not checked: ") + kLetterCaseTwin);
      continue;
    }
    int status = 0;
    // Must come directly before the load, or the errors of the previous sheet would be counted
    // again for this one.
    qjReadResetCounts();
    block* b = qjBlockLoad(KIND_SCHEMATIC, f.library.c_str(), f.name.c_str(), f.sheet, Q_LOAD_EXISTING, &status);
    // The reader's counts of this load: the sheet and the symbols it read
    // (a symbol that is missing, or whose library is, is one of its errors).
    const int readErrors = qjReadErrorCount(), readWarnings = qjReadWarningCount();
    // An empty file can load with a good status, so it is tested separately and gets its own
    // message. A block may exist even on failure and is freed on this path too.
    if (b == nullptr || status != Q_LOAD_OK || IsEmptySheetFile(b)) {
      ++summary.unreadable;
      Fail(summary, title,
           b != nullptr && status == Q_LOAD_OK ? EmptyFileProblem(KIND_SCHEMATIC, f)
                                               : "could not be loaded: " + LoadFailure(KIND_SCHEMATIC, f));
      if (b != nullptr) q_free_block(b);
      continue;
    }
    // Reading counts are added only from here on, so a sheet that failed to load counts once, as
    // unreadable, and not again through its reading errors.
    ++summary.sheets;
    summary.readErrors += readErrors;
    summary.readWarnings += readWarnings;
    if (readErrors > 0)
      summary.problems.push_back(ReadingProblem(title, readErrors));
    // A file cut short or zeroed is named: records of it may be gone.
    for (const std::string& damaged : DamagedFiles(b)) summary.problems.push_back(title + ": " + damaged);
    // The sheet's occurrence file, when it has one, with the sheet as its
    // own top design; one that is there but cannot be read is an error.
    const bool hasOccurrences =
        qjHatModeOn() != 0 && qjpFileExists(Q_FILE_OAT, f.library.c_str(), f.name.c_str(), f.sheet) == 1;
    const bool occurrencesRead = qjHatSetTheHats(b) == 1;
    // Applied only when the read succeeded, and before the check, so that the check works on the
    // block with its attributes in place.
    const bool occurrences = occurrencesRead && qjHatApplyTheHats(b, 0) == 1;
    // Most sheets may have no such file, so a read that yields nothing is an error only when the
    // file exists.
    if (hasOccurrences && !occurrencesRead) {
      ++summary.occurrenceErrors;
      summary.problems.push_back(title + ": its occurrence-attribute file " + FilePath(Q_FILE_OAT, f) +
                                 " could not be read");
    }
    // Reset for each sheet, so that the counts read after the check are its own and can be added
    // to the totals.
    qCheckerResetCounts();
    q_check_schematic(b);
    const int errors = qCheckerErrorCount(), warnings = qCheckerWarningCount();
    const bool written = qjcWirelistWritten() != 0;
    summary.errors += errors;
    summary.warnings += warnings;
    summary.wirelists += written ? 1 : 0;
    summary.unwritten += written ? 0 : 1;
    // Lets a caller total the errors without counting a failure twice: a check with 2 errors and
    // no wirelist adds 2 through the errors, one with 0 errors and no wirelist adds 1 here.
    summary.unwrittenUnreported += !written && errors == 0 ? 1 : 0;
    if (errors > 0) summary.problems.push_back(title + ": " + Plural(errors, "error") + " of the check");
    if (!written) {
      const std::string why = qjcWirelistFailure();
      summary.problems.push_back(title + ": its wirelist " + FilePath(Q_FILE_WIRELIST, f) + " could not be written" +
                                 (why.empty() ? "" : ": " + why));
    }
    const std::string read = readErrors + readWarnings > 0 ? "read with " + Plural(readErrors, "error") + ", " +
                                                                 Plural(readWarnings, "warning") + "; "
                                                           : "";
    // With 1 reading error and a clean check this gives "MAIN:top.1: read with 1 error, 0
    // warnings; 0 errors, 0 warnings". Attributes that were read but not applied leave no note.
    summary.lines.push_back(title + ": " + read + Plural(errors, "error") + ", " + Plural(warnings, "warning") +
                            (written ? "" : ", no wirelist") +
                            (occurrences ? ", occurrence attributes applied"
                                         : hasOccurrences && !occurrencesRead ? ", occurrence file unreadable" : ""));
    // Comes before the free so that the library is not left holding a pointer to a block that is
    // gone.
    q_set_block(nullptr);
    q_free_block(b);
  }
  for (const LibraryFile& f : SheetNamedFolders()) {
    ++summary.unreadable;
    Fail(summary, SheetTitle(f), "a folder, not a sheet file");
  }
  // Picks up the listed files that the loop above passed over because of their spelling, so they
  // are reported once.
  for (const UnnamedSheetFile& u : UnnamedSheetFiles()) {
    ++summary.unreadable;
    Fail(summary, u.library + ":" + u.file, "not checked: " + u.why);
  }
  // Unreadable files have already left their own problems, so this is said only when there was
  // nothing at all.
  if (summary.sheets == 0 && summary.unreadable == 0) summary.problems.push_back("the project has no sheet to check");
  return summary;
}

int CheckExitStatus(const CheckSummary& summary) {
  // Tested first: one unreadable file and no checked sheet gives 2, while the same file beside
  // three checked sheets gives 1. Warnings alone leave the status at 0.
  if (summary.sheets == 0) return 2;
  const bool failed = summary.errors > 0 || summary.readErrors > 0 || summary.unreadable > 0 || summary.unwritten > 0 ||
                      summary.occurrenceErrors > 0;
  return failed ? 1 : 0;
}

}  // namespace lintara_host
