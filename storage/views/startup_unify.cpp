// Conversion of a settings file into this platform's unified form.
//
// This system is the PC build, so "|UNIFIED PC" lines hold this platform's
// directory lines and plain "dir" lines are the other platform's.
#include "storage/views/startup_unify.h"

#include "os/os.h"
#include "platform/locmap/location_map.h"
#include "runtime/kzstr.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "storage/views/startup_rewrite.h"

namespace {

// Rewrites settings and library files so that the directory lines marked for this platform become
// plain ones. Each converter splits its file into lines and lets ozmiUnifyLine sort them into an
// ozmiUnifiedText, then applies its own rule to the "|UNIFIED" lines handed back. Only when a "PC"
// line has set marked is the text put together again and given to ozmiReplaceFile.
bool IsWordDelimiter(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Empty lines are kept, but an LF at the very end adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> ozmiSplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// For "  dir x" the word is "dir" and *end is 5; a blank line gives an empty word with *end at the
// line's length.
std::string ozmiUnifyWord(const std::string& line, size_t* end) {
  size_t p = 0;
  while (p < line.size() && IsWordDelimiter(line[p])) ++p;
  const size_t start = p;
  while (p < line.size() && !IsWordDelimiter(line[p])) ++p;
  if (end != nullptr) *end = p;
  return line.substr(start, p - start);
}

bool ozmiUnifyLine(const std::string& line, ozmiUnifiedText& text, std::string* platform,
                   std::string* rest) {
  size_t end = 0;
  const std::string first = ozmiUnifyWord(line, &end);
  if (kzStrCaseCmp(first.c_str(), "|UNIFIED") == 0) {
    // "|UNIFIED PC  dir c:\lib" gives platform "PC" and rest "dir c:\lib"; nothing is stored in
    // text for such a line.
    const std::string after = line.substr(end);
    size_t second_end = 0;
    *platform = ozmiUnifyWord(after, &second_end);
    size_t p = second_end;
    while (p < after.size() && IsBlank(after[p])) ++p;
    *rest = after.substr(p);
    return false;
  }
  if (kzStrCaseCmp(first.c_str(), "dir") == 0) {
    text.commented.push_back("|UNIFIED UNIX " + line);
  } else {
    text.kept += line;
    text.kept += '\n';
  }
  return true;
}

// Within each group the file's order is kept, but directory lines move behind all kept lines.
std::string ozmiUnifiedContents(const ozmiUnifiedText& text) {
  std::string out = text.kept;
  for (const std::string& line : text.commented) out += line + '\n';
  for (const std::string& line : text.converted) out += line + '\n';
  return out;
}

int zvIniUnifyDirs(const char* path) {
  char found[ZV_PATH_MAX] = "";
  if (path == nullptr) {
    if (zvFdirFindFile("lintara.ini", found) != 0) return 2;
    // found lives as long as the function, so path may point at it up to the rewrite.
    path = found;
  }
  std::string contents;
  if (!os::ReadFile(path, contents)) return 2;
  ozmiUnifiedText text;
  for (const std::string& line : ozmiSplitLines(contents)) {
    std::string platform, rest;
    if (ozmiUnifyLine(line, text, &platform, &rest)) continue;
    // The other platform's lines stay comments: made plain they would give
    // this platform directories it cannot read.
    if (kzStrCaseCmp(platform.c_str(), "UNIX") == 0) {
      text.kept += line + '\n';
      continue;
    }
    // A line for a third platform is converted too, but does not by itself cause a rewrite.
    if (kzStrCaseCmp(platform.c_str(), "PC") == 0) text.marked = true;
    text.converted.push_back(rest);
  }
  // A file without a line of this platform is already in its form.
  if (text.marked) ozmiReplaceFile(path, ozmiUnifiedContents(text));
  return 0;
}

int zvIniUnifyLibDirs(const char* path) {
  char cwd[ZV_PATH_MAX] = "";
  zvGetCwd(cwd);
  // The location map is set up before HardName is asked further down.
  InitLocationMap(cwd, 0);
  std::string contents;
  if (path == nullptr || !os::ReadFile(path, contents)) return 2;
  std::string name, flag;
  for (const std::string& line : ozmiSplitLines(contents)) {
    size_t end = 0;
    if (kzStrCaseCmp(ozmiUnifyWord(line, &end).c_str(), "libsrw") != 0) continue;
    const std::string after = line.substr(end);
    size_t nameEnd = 0;
    name = ozmiUnifyWord(after, &nameEnd);
    size_t p = nameEnd;
    while (p < after.size() && IsBlank(after[p])) ++p;
    flag = after.substr(p);
    break;  // the line the project's reader takes
  }
  // Covers both a file without a "libsrw" line and such a line without a name.
  if (name.empty()) return 2;
  std::string file = name;
  if (kzStrCaseCmp(flag.c_str(), "FDIR") == 0) {
    char found[ZV_PATH_MAX] = "";
    if (zvFdirFindFile(name.c_str(), found) != 0) return 2;
    file = found;
  } else {
    const std::string hard = Qrl::LocationMap::HardName(name);
    if (!hard.empty()) file = hard;
  }
  // With settings "c:\p\lintara.ini" the name "sub\lib.ini" becomes "c:\p\sub\lib.ini". If the
  // settings path has no separator, the name stays as it is.
  if (!file.empty() && file[0] != '\\' && file.find(':') == std::string::npos) {
    // Relative: beside the settings file.
    const std::string settings = path;
    const size_t cut = settings.find_last_of("\\/");
    if (cut != std::string::npos) file = settings.substr(0, cut + 1) + file;
  }
  std::string library;
  if (!os::ReadFile(file, library)) return 2;
  ozmiUnifiedText text;
  for (const std::string& line : ozmiSplitLines(library)) {
    std::string platform, rest;
    if (ozmiUnifyLine(line, text, &platform, &rest)) continue;
    if (kzStrCaseCmp(platform.c_str(), "PC") == 0) {
      text.marked = true;
      text.converted.push_back(rest);
    } else if (kzStrCaseCmp(platform.c_str(), "UNIX") == 0) {
      text.kept += line + '\n';
    }
  }
  if (text.marked) ozmiReplaceFile(file, ozmiUnifiedContents(text));
  return 0;
}
