// Inside the storage manager's operating-system services: how a command line
// is split into the program and its arguments.
#pragma once

#include <string>
#include <vector>

namespace ozmi {

// The words of a command line as the original platform's C runtime splits
// them: blanks and tabs separate words; double quotes group blanks into a
// word and are dropped; 2n backslashes before a quote give n backslashes and
// the quote groups, 2n+1 give n backslashes and a literal quote; other
// backslashes are kept as they are (they separate paths).
std::vector<std::string> SplitCommandLine(const char* line);

}  // namespace ozmi
