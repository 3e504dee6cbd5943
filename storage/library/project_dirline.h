// DIR lines of project settings files: one search path a line, as
//   DIR [mode] path (library name) {workspace}
// where the mode is letters in square brackets or a number, the path a word
// or a text in double quotes, and name and workspace optional. The same
// fields without the keyword describe a library directory on its own.
#pragma once

#include <string>

#include "runtime/export.h"

LINTARA_C_BEGIN

// Reads a mode (without brackets) into a search type: digits 0 primary (1),
// 1-5 read-write (0), 6-10 read-only (2), 11-20 read-only megafile (6), above
// 20 12; letters (the first two, any case) OR of p 1, r 2, m 6, u 0x12,
// f 0x22, w 0, needing one of p r w m, refusing r with w or p, m with w or p,
// u and f with w: 32. The type is preset to 8. 0, 12 or 32.
int ozmParseDirMode(const char* text, int* searchType);

// Parses a DIR line (the keyword may be left out). Outputs are cleared first
// and the type preset to 8; path: 256 bytes, name and workspace: 33 bytes
// (each may be null). 0, or the first failure: 29 no or a bracketed path,
// 30 no fields or surplus words, 32 a bad mode, 37 a bad library name, 105 a
// bad workspace. A failure later in the line keeps the fields before it. A
// path longer than 255 characters is refused (29) rather than cut.
int ozmParseDirLine(const char* line, char* path, char* name, int* searchType,
                    char* workspace);
// The same with the mode answered as its text ("p", "r" or "w", "m"; 4 bytes)
// in place of the type.
int ozmParseDirLineText(const char* line, char* path, char* name, char* modeText,
                        char* workspace);

// Writes the DIR line (no line end) into buffer (size bytes; a line that does
// not fit is cut): "DIR [mode] path", the path in double quotes when it holds
// a blank, then " (name)" and " {workspace}" when not empty. The length of
// the whole line.
int ozmFormatDirLine(char* buffer, int size, const char* path, const char* libName,
                     const char* modeText, const char* workspace);

LINTARA_C_END

// The fields of a DIR line, without length limits (the C entries above cut
// them to their buffers).
struct ozmiDirFields {
  std::string path;
  std::string name;
  std::string workspace;
  int searchType = 8;
};

// Parses a DIR line into fields; the status as ozmParseDirLine.
int ozmiParseDirFields(const char* line, ozmiDirFields& fields);
// The mode text a DIR line is written with: that of the type, except that a
// primary type with u or f drops their read-only bit ("pr" would not read
// back); u and f themselves are not written.
std::string ozmiDirModeText(int searchType);
// The written form of a DIR line, without line end. The path is quoted when
// it holds a blank, or when a double quote elsewhere would be taken for it.
std::string ozmiFormatDirLine(const std::string& path, const std::string& libName,
                              const std::string& modeText, const std::string& workspace);
