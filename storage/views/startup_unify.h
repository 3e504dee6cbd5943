// The unified form of a project settings file. A settings file may carry the
// directory lines of two platforms: the other platform's are comments
// "|UNIFIED <platform> <line>". Converting a file written on the other
// platform comments its plain "dir" lines out and makes the "|UNIFIED" lines
// plain; start-up converts the default settings file this way, and every
// settings file is converted before its DIR lines are read.
#pragma once

#include <string>
#include <vector>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Converts the settings file (null: "lintara.ini" found along FDIR). 2 when
// it cannot be read; otherwise 0, also when it is left unchanged: only a file
// holding a "|UNIFIED PC" line is rewritten (through a temporary file beside
// it, so a failed rewrite leaves it as it was).
int zvIniUnifyDirs(const char* path);
// Converts the library file that the settings file's first "libsrw" line
// names (flag "FDIR": found along FDIR; a "$" name through the location map;
// a relative name beside the settings file, as the project's reader takes
// it). Its "|UNIFIED PC" lines become plain, "|UNIFIED UNIX" lines stay, other
// "|UNIFIED" lines go, plain "dir" lines become "|UNIFIED UNIX" comments. 2
// when a file cannot be read or no library file is named; otherwise 0.
int zvIniUnifyLibDirs(const char* path);

LINTARA_C_END

// The steps of the conversion, for the library-file conversion to share.
struct ozmiUnifiedText {
  std::string kept;                     // lines that keep their place
  std::vector<std::string> commented;   // "|UNIFIED UNIX " and a plain dir line
  std::vector<std::string> converted;   // the rest of each "|UNIFIED" line
  bool marked = false;                  // a "|UNIFIED PC" line was seen
};

// The lines of a file split at LF (a CR before it dropped); a last line
// without line end counts.
std::vector<std::string> ozmiSplitLines(const std::string& text);
// The first word of a line and where it ends; words end at blank, tab or LF.
std::string ozmiUnifyWord(const std::string& line, size_t* end);
// Sorts one line into the conversion. Returns false when it is a "|UNIFIED"
// line, whose second word goes to *platform, so that a caller with its own
// rule for those can apply it; true when the line was taken.
bool ozmiUnifyLine(const std::string& line, ozmiUnifiedText& text, std::string* platform,
                   std::string* rest);
// The converted file: kept lines, then the commented, then the converted.
std::string ozmiUnifiedContents(const ozmiUnifiedText& text);
