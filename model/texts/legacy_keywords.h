// The legacy keyword table of the settings files and the state of the legacy
// settings routines (kept in the library; tests and fuzzing reach it here).
#pragma once

#include <string>
#include <vector>

struct cell;  // list node {next, value} of the object model

// The legacy keyword table: 136 keywords in their fixed order, each with a
// value text and a state (0 at start; 2 seen in a scanned file; 3 given the
// default; 1 left unchanged).
namespace Qrl::LegacyKeywords {

int Count();
const char* Name(int index);
const std::string& Value(int index);
int State(int index);
// The word list of qjAddWord (a cell list of q_alloc_string texts).
cell* Words();
// The user-preferences path chosen by qjFindUserPrefsDir (empty until then).
const std::string& ChosenUserPrefsPath();
// The project-preferences file name ("$USERNAME_prefs.ini" once added).
const std::string& ProjectPrefsName();

// The log context of jxLogText (file name, context text, context argument),
// which nothing in the system sets; empty texts unset it. For tests.
void SetLogContext(const std::string& file, const std::string& context, const std::string& argument);
// The header flag of the file messages back to "not printed". For tests.
void ResetHeaderFlag();
void Reset();  // every state 0, every value empty

// Scans one logical line of a legacy settings file: tokens are separated by
// blanks, tabs and carriage returns; a token beginning with "|", or a line
// feed, ends the line;
// every other token names a keyword exactly or by a unique prefix, which then
// gets the tag as its value and state 2. Tokens that name no keyword, or more
// than one, are added to `rejected` (to be logged).
void ScanLine(const char* line, const char* tag, std::vector<std::string>& rejected);

}  // namespace Qrl::LegacyKeywords
