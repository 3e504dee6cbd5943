// Package-file reading kept inside the library (reached by tests and fuzzing).
#pragma once

#include <string>

#include "model/nets/component_dates.h"

// The version a line of a package file declares: "packagefile", then
// "version", "=" and a double-quoted text (the words in any letter case);
// false when the line declares none.
bool PackageFileVersionOfLine(const std::string& line, std::string& version);
