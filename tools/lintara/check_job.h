// The example host's main job: every sheet of the project's libraries is
// loaded, checked and given its wirelist, the way an editor's "check all"
// does it.
#pragma once

#include <string>
#include <vector>

struct ozmiObject;
class block;

namespace lintara_host {

struct CheckSummary {
  int sheets = 0;        // sheets loaded and checked
  int wirelists = 0;     // checks that wrote their whole wirelist
  int unwritten = 0;     // checks whose wirelist could not be written
  int unwrittenUnreported = 0;  // of those, checks that reported no error
  int errors = 0;        // checker messages of severity Error
  int warnings = 0;      // checker messages of severity Warning
  int readErrors = 0;    // reading errors of the loads (a sheet and the symbols it read)
  int readWarnings = 0;  // reading warnings of the loads
  int unreadable = 0;    // sheet files that gave no sheet: unreadable, empty, or a folder
  int occurrenceErrors = 0;  // occurrence-attribute files there but unreadable
  std::vector<std::string> lines;  // one per sheet: "MAIN:TOP.1: 0 errors, 1 warning"
  // One per failure, with its reason and the path it concerns:
  // "MAIN:top.1 could not be loaded: Object does not exist (status 13): <path>".
  std::vector<std::string> problems;
};

// The exit status of a check: 2 when no sheet could be checked; 1 when a
// reader (a missing symbol or library counts), the occurrence step, the
// checker or a wirelist write reported an error, or a sheet file gave no
// sheet; else 0.
int CheckExitStatus(const CheckSummary& summary);

// A sheet or symbol file of a library: "name.N".
struct LibraryFile {
  std::string library;
  std::string name;
  int sheet;
  std::string file;  // the file's name as the folder holds it ("x.02"), when listed
};

// "MAIN:top.1".
std::string SheetTitle(const LibraryFile& f);

// "1 error", "2 errors".
std::string Plural(int n, const char* word);

// The diagnostic of a sheet read with errors, and what it says of them.
std::string ReadingProblem(const std::string& title, int errors);
std::string ReadingErrors(int errors);

// Whether the opened file holds no byte; and what is said of such a file of
// that kind: "the file <path> is empty".
bool IsEmptyFile(ozmiObject* file);
std::string EmptyFileProblem(int kind, const LibraryFile& f);

// What is said of a file of that kind (0 sheet, 1 symbol) that ends without
// its end record: "the file <path> is incomplete: ...", and of one that
// holds zero bytes: "the file <path> is damaged: ...".
std::string IncompleteFileProblem(int kind, const LibraryFile& f);
std::string ZeroBytesProblem(int kind, const LibraryFile& f);
// The files a block read from its file was cut short or damaged in: its own,
// then those of the symbols it places, each once.
std::vector<std::string> DamagedFiles(block* b);

// The path of the file of that kind (0 sheet, 1 symbol, 3 wirelist, 5
// occurrence attributes) as this system writes it, from its library's folder.
std::string FilePath(int kind, const LibraryFile& f);

// Why the file of that kind (0 sheet, 1 symbol) cannot be loaded, with its
// path: the storage manager's status text of the open (80 "Object name too
// long" for a path past the library's limit, which the loader has reported),
// or a file that opens but cannot be read.
std::string LoadFailure(int kind, const LibraryFile& f);

// The files of that kind (0 sheets, 1 symbols) of every library of the open
// project, in search order and, within a library, by name.
std::vector<LibraryFile> ProjectFiles(int kind);

// Whether another of the sheets has the file's library, name and sheet
// number but for letter case: the library names both alike, so neither is
// checked nor stored, and kLetterCaseTwin says why.
bool HasLetterCaseTwin(const std::vector<LibraryFile>& sheets, const LibraryFile& f);
extern const char kLetterCaseTwin[];

// A file of a library's sheet folder that the library cannot list or name
// as a sheet (a name with a blank, a character outside ASCII, a tab or a
// ';'; a sheet number written "02" or past 999), as the folder holds it,
// with the reason.
struct UnnamedSheetFile {
  std::string library;
  std::string file;
  std::string why;
};
// Every such file of every library of the open project, in search order.
std::vector<UnnamedSheetFile> UnnamedSheetFiles();

// Checks every sheet file of every library of the open project, in search
// order and, within a library, by name; a file that looks like a sheet but
// cannot be named by the library is not checked and is reported with its
// name and why (never skipped in silence). The library's and the checker's
// own messages are printed as they come.
CheckSummary CheckAllSheets();

}  // namespace lintara_host
