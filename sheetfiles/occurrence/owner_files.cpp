// Owner files: counting the claimed and taken-over instance numbers of a
// design, and extending every copy with an "ON" line for a top design.
//
// An owner file is read line by line with bounded splitting (a word keeps at
// most 31 characters); numbers are parsed without sscanf, clamped to 32 bits.
// A rewrite goes through a temporary file beside the owner file and a rename,
// so that a failure leaves the old file whole.
#include "sheetfiles/occurrence/owner_files.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model/texts/occurrence.h"
#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/zvstream.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/io/read_state_internal.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheetfiles/occurrence/oat_records_internal.h"
#include "storage/library/libinit.h"

namespace Qrl::SheetFiles::Occurrence {

namespace {

// Words are cut to this many characters by Upper before being compared, so an overlong word is
// compared by its first 31 characters only.
constexpr size_t kWordLimit = 31;

// Null means the project's own directories. LibraryDirectories reads this on each call, so a
// replacement takes effect from the next count or rewrite.
LibraryDirsFn g_dirs = nullptr;

// The library directories of the current project's view, in order.
std::vector<std::string> ProjectLibraryDirectories() {
  // Passing null starts the walk and passing the previous directory continues it. Directories
  // whose information cannot be read, or whose path is empty, are left out, because an empty path
  // would make OwnerFilePath build a relative name.
  std::vector<std::string> dirs;
  int status = 0;
  for (ozmiObject* dir = qjpDirNextDir(nullptr, &status); dir != nullptr; dir = qjpDirNextDir(dir, &status)) {
    char path[Q_DIR_PATH_SIZE];
    if (qjpDirIDGetInfo(dir, path, nullptr, nullptr) != 0 && path[0] != '\0') dirs.emplace_back(path);
  }
  return dirs;
}

std::vector<std::string> LibraryDirectories() { return g_dirs != nullptr ? g_dirs() : ProjectLibraryDirectories(); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\b' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The rewriter's words end only at blanks, tabs and line ends.
bool IsWordEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The returned fields are views into the line, not copies, so they must not outlive the buffer
// behind it. Runs of blanks yield no empty fields, and a line of blanks alone gives an empty
// vector, which callers test before reading fields[0].
std::vector<std::string_view> Fields(std::string_view line, bool (*blank)(char) = IsBlank) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // Trailing blanks leave start at the end of the line; this test keeps them from adding an
    // empty field.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string Upper(std::string_view word) {
  std::string out(word.substr(0, kWordLimit));
  for (char& c : out) c = ascii::ToUpper(c);
  return out;
}

// A leading decimal number ("%d"): sign and digits, clamped; false without.
bool ParseNumber(std::string_view text, int& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Digits stop being added once v passes INT32_MAX, which keeps v far inside 64 bits however
    // long the number is. "99999999999" stops at 9999999999 and is then clamped to 2147483647.
    if (v <= INT32_MAX) v = v * 10 + (text[i] - '0');
    ++i;
  }
  if (i == digits) return false;
  if (negative) v = -v;
  value = static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return true;
}

// The login name is asked for only without USERNAME, and the host name only when both variables
// are unset. With USERNAME but no COMPUTERNAME the host stays empty and the name stands alone,
// without a backslash.
std::string UserStamp() {
  const char* user = os::GetEnv("USERNAME");
  const char* computer = os::GetEnv("COMPUTERNAME");
  std::string name, host;
  if (user != nullptr) {
    name = user;
  } else {
    os::LoginName(name);
  }
  if (user != nullptr) {
    if (computer != nullptr) host = computer;
  } else if (computer != nullptr) {
    host = computer;
  } else {
    os::HostName(host);
  }
  return host.empty() ? name : name + "\\" + host;
}

}  // namespace

void SetLibraryDirectories(LibraryDirsFn dirs) { g_dirs = dirs; }

std::string OwnerFilePath(const std::string& libraryDir, const std::string& name) {
  // The separator is added only when missing: "C:\lib" and "C:\lib\" with the name "amp" both give
  // "C:\lib\sch\oto_amp.oto".
  std::string dir = libraryDir;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + "sch\\oto_" + name + ".oto";
}

std::string OwnerLine(const std::string& top, int number) {
  const os::Calendar c = os::LocalCalendar(os::Now());
  char stamp[64];
  // The calendar month counts from 0, hence the 1 added. Minutes are padded to two digits, so five
  // past nine reads "9:05".
  std::snprintf(stamp, sizeof stamp, "%d-%d-%d %d:%02d", c.month + 1, c.day, c.year, c.hour, c.minute);
  return "ON " + top + " " + std::to_string(number) + " " + stamp + " " + UserStamp() + " 1";
}

}  // namespace Qrl::SheetFiles::Occurrence

using namespace Qrl::SheetFiles::Occurrence;

int qjHatCountBlocks(const char* top, const char*, const char* name, int* highestId, int* highestOwn) {
  if (qjHatModeOn() == 0) return -1;
  int id = -1, own = -1;
  if (highestId != nullptr) *highestId = -1;
  if (highestOwn != nullptr) *highestOwn = -1;
  if (Qrl::iAppConfigurationUtils::Instance().GetMode("OATSTOOLS_FILE_BYPASS") == 1 || name == nullptr) return -1;
  FILE* stream = nullptr;
  // The first file that opens ends the search; one that exists but cannot be opened lets the next
  // directory have its turn.
  for (const std::string& dir : LibraryDirectories()) {
    const std::string path = OwnerFilePath(dir, name);
    if (!os::IsFile(path)) continue;
    stream = zvFopen(path.c_str(), "r");
    if (stream != nullptr) break;
  }
  if (stream == nullptr) return -1;
  std::string line;
  while (Qrl::SheetFiles::ReadLogicalLine(stream, line)) {
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty() || (fields[0].size() > 1 && fields[0][0] == '|' && fields[0][1] != '|')) continue;
    const std::string word = Upper(fields[0]);
    int number = 0;
    if (word == "ID" && fields.size() > 1 && ParseNumber(fields[1], number)) {
      id = std::max(id, number);
    } else if (word == "ON" && fields.size() > 2 && ParseNumber(fields[2], number) &&
               EqualNoCase(std::string(fields[1]).c_str(), top)) {
      own = std::max(own, number);
    }
  }
  zvFclose(stream);
  // Claimed ids below 1 count as no claim at all.
  if (id < 1) id = -1;
  if (highestId != nullptr) *highestId = id;
  if (highestOwn != nullptr) *highestOwn = own;
  // With "ID 5", "ID 9" and "ON TOP 7", the answer for TOP is 9, since 7 is below 9. Once "ON TOP
  // 9" is there too, the answer is -1 and nothing is left to take over.
  return own < id && id != -1 ? id : -1;
}

int qjHatRewriteOTO(const char* top, const char*, const char* name, int number) {
  if (qjHatModeOn() == 0) return -1;
  if (name == nullptr) return 1;
  const std::string owner = OwnerLine(top != nullptr ? top : "", number);
  for (const std::string& dir : LibraryDirectories()) {
    const std::string path = OwnerFilePath(dir, name);
    if (!os::IsFile(path)) continue;
    std::string contents;
    if (!os::ReadFile(path, contents)) continue;
    std::string out;
    out.reserve(contents.size() + owner.size() + 8);
    size_t at = 0;
    // Each pass takes one line with its line end, so untouched lines are copied byte for byte; a
    // last line without a line end runs to the end of the contents.
    while (at < contents.size()) {
      size_t end = contents.find('\n', at);
      end = end == std::string::npos ? contents.size() : end + 1;
      const std::string_view line(contents.data() + at, end - at);
      const std::vector<std::string_view> fields =
          Fields(line.substr(0, std::min<size_t>(line.size(), 127)), IsWordEnd);
      if (!fields.empty() && Upper(fields[0]) == ".BA") {
        // The owner line must come ahead of the marker, which is matched in either case and
        // written back as plain ".BA".
        out += owner + "\n.BA\n";
      } else {
        out += line;
      }
      at = end;
    }
    os::ReplaceFile(path, out);  // a failure leaves the file as it was
  }
  return 1;
}

int qjHatWriteOTO(void) {
  if (qjHatModeOn() == 0) return 0;
  for (WhichHats* set = qjHatState().sets; set != nullptr; set = set->next) {
    int id = -1, own = -1;
    // The number written is the highest claimed id, so the next count of this file finds nothing
    // outstanding and adds no second line.
    if (qjHatCountBlocks(set->name, "", set->name, &id, &own) != -1 && id != -1)
      qjHatRewriteOTO(set->name, "", set->name, id);
    for (WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = static_cast<WhichSymbols*>(s->next)) {
      // A symbol without paths has no instance under this top design, so its owner file is left
      // alone.
      if (s->paths == nullptr) continue;
      if (qjHatCountBlocks(set->name, s->alias, s->name, &id, &own) != -1 && id != -1)
        qjHatRewriteOTO(set->name, s->alias, s->name, id);
    }
  }
  return 1;
}
