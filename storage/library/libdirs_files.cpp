// Library subdirectories, description files and word scanners.
#include "storage/library/libdirs_files.h"
#include "storage/library/libdirs_internal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/texts/legacy_settings.h"
#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/jx.h"
#include "runtime/kzhash.h"
#include "runtime/zvfile.h"

namespace {

// Opens library directories from specification text, makes their subdirectories, cuts text into
// words and numbers, and loads description files into a hash table. Opening skips the leading
// word, hands the rest to qlm_read, and creates the directory only when the status says it is
// missing. The scanners share one delimiter set and hand back a position in the caller's text from
// which the next call goes on. Values in a description table come from malloc, so the table has to
// be released through qjFreeDescriptions.
constexpr const char* kDelimiters = " \t\b\r\n\v";

// strchr also finds the terminating NUL, so without the first test the end of the text would count
// as a delimiter and the skipping loops would run past it.
bool IsDelimiter(char c) { return c != '\0' && std::strchr(kDelimiters, c) != nullptr; }

void Log(int message, const char* text) { jxLogText(jxMsgBuild(message, text), 0); }

// The path of a subdirectory for the log.
std::string SubdirPath(lib_dir* dir, const char* subdir) {
  char* built = qlm_id_build_path(dir, subdir);
  std::string path = built != nullptr ? built : "";
  qlm_mfree(built);
  return path;
}

// After a mismatch the last "*" takes one more character of the name and matching starts again
// behind it. For "*ab" against "aab", "b" fails on the second "a", the star takes the first "a",
// and "ab" then fits.
bool Matches(const char* p, const char* n) {
  // Iterative "*" matching with one backtrack point: linear in practice.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p != '\0' && ascii::ToLower(*p) == ascii::ToLower(*n))) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  // The name is used up here, so only stars may be left in the pattern: "ab*" matches "ab", "ab?"
  // does not.
  return *p == '\0';
}

void FreeValue(void* value) { std::free(value); }

char* Dup(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

int qjMakeLibSubdir(lib_dir* dir, const char* subdir) {
  const int made = qlm_id_create_subdir(dir, subdir);
  // A subdirectory that is already there counts as success and leaves before any log entry.
  if (made == QLM_ST_EXISTS) return 1;
  const std::string path = SubdirPath(dir, subdir);
  if (made != 0) {
    Log(2004, os::ShownPath(path).c_str());
    return 0;
  }
  Log(1161, os::ShownPath(path).c_str());
  return 1;
}

int qjMakeLibSubdirs(lib_dir* dir) {
  static const char* const kSubdirs[] = {"SCH",     "SYM",     "WIR",    "SCH SAV",
                                         "SCH BAC", "SYM SAV", "SYM BAC"};
  int result = 0;
  // A failure does not stop the later subdirectories; if SCH fails and SYM BAC succeeds, the
  // answer is 1 and only the log shows the failure.
  for (const char* subdir : kSubdirs) result = qjMakeLibSubdir(dir, subdir);
  return result;
}

int qjOpenLibFromSpec(const char* text) {
  const char* rest = qjSkipWord(text);
  // qjSkipWord answers null when nothing follows the first word; qlm_read then gets an empty
  // specification instead of null.
  if (rest == nullptr) rest = "";
  lib_dir* dir = qlm_read(rest);
  if (dir == nullptr) {
    const int status = qlm_get_status();
    if (status == QLM_ST_NO_DIR) {
      Log(2009, rest);
      dir = qlm_read_and_create(rest, 1);
      if (dir == nullptr) {
        Log(2024, rest);
        return 0;
      }
      Log(1161, os::ShownPath(qlm_id_get_path(dir) != nullptr ? qlm_id_get_path(dir) : "").c_str());
    } else {
      // Message for a status without a case of its own below.
      int message = 2008;
      switch (status) {
        case QLM_ST_RANGE: message = 2007; break;
        case QLM_ST_BAD_NAME: message = 2028; break;
        case QLM_ST_SECOND_PRIMARY: message = 2026; break;
        case QLM_ST_CONFLICT: message = 2022; break;
        case QLM_ST_NUMBER_USED: message = 2015; break;
        case QLM_ST_BAD_LETTER: message = 2023; break;
        case QLM_ST_MIXED: message = 2017; break;
        default: break;
      }
      Log(message, rest);
      return 0;
    }
  }
  // Runs for a directory that was found as well as for one just created; a subdirectory that
  // cannot be made does not change the answer 1.
  if (qlm_id_writable(dir) == 1) qjMakeLibSubdirs(dir);
  return 1;
}

int qjWildMatch(const char* pattern, const char* name) {
  if (pattern == nullptr || name == nullptr) return 0;
  return Matches(pattern, name) ? 1 : 0;
}

const char* qjNextWord(const char* text, char* buffer, int size) {
  if (text == nullptr || buffer == nullptr || size <= 0) return nullptr;
  const char* p = text;
  while (IsDelimiter(*p)) ++p;
  if (*p == '\0') {
    buffer[0] = '\0';
    return nullptr;
  }
  int n = 0;
  // The scan goes on after the buffer is full, so the cut tail is not read as the next word: "abcd
  // e" with size 3 gives "ab" and returns the position before "e".
  for (; *p != '\0' && !IsDelimiter(*p); ++p)
    if (n < size - 1) buffer[n++] = *p;
  buffer[n] = '\0';
  return p;
}

const char* qjSkipWord(const char* text) {
  if (text == nullptr) return nullptr;
  const char* p = text;
  while (IsDelimiter(*p)) ++p;
  while (*p != '\0' && !IsDelimiter(*p)) ++p;
  // Unlike qjNextWord, which returns a pointer to the NUL after a last word, this gives null
  // there.
  return *p != '\0' ? p : nullptr;
}

const char* qjNextNumber(const char* text, int* value) {
  // Eleven characters and the NUL: just enough for "-2147483648".
  char word[12];
  const char* rest = qjNextWord(text, word, sizeof word);
  if (rest == nullptr) return nullptr;
  // from_chars does not accept a leading plus sign, so it is stepped over.
  const char* start = word[0] == '+' ? word + 1 : word;
  int number = 0;
  const auto [end, error] = std::from_chars(start, word + std::strlen(word), number);
  if (error != std::errc() || end == start) return 0;
  // A fraction or exponent is dropped, so "12.5" gives 12, while "12ab" is refused. A refusal
  // returns a null pointer and leaves *value as it was.
  if (*end != '\0' && !(*end == '.' || *end == 'e' || *end == 'E')) return 0;
  if (value != nullptr) *value = number;
  return rest;
}

kzHashTable* qjReadDescriptions(const char* path) {
  std::string text;
  if (path == nullptr || !os::ReadFile(path, text)) return nullptr;
  // Case-blind hashing: equal keys in another case must land in one bucket.
  kzHashTable* table =
      kzHashCreate(29, kzSymCaseHash, kzHashStrCaseEqu, kzHashStrCopy, kzHashStrFree);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then passes the size and
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    line.resize(std::strlen(line.c_str()));  // a NUL ends the line's text
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    const size_t nameStart = p;
    while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
    if (p == nameStart) continue;
    std::string name = line.substr(nameStart, p - nameStart);
    // The lower-cased name is also the value stored under the description: "R1 Resistor" gives
    // "r1" -> "Resistor" and "Resistor" -> "r1".
    for (char& c : name) c = ascii::ToLower(c);
    while (p < line.size() && line[p] == ' ') ++p;
    const std::string description = line.substr(p);
    // Both keys are tested before either insert, so a line enters as a pair or not at all. After
    // "r1 Resistor", the line "r2 resistor" is dropped whole and "r2" is not found.
    if (kzHashLookupRef(table, name.c_str()) != nullptr) continue;
    if (!description.empty() && kzHashLookupRef(table, description.c_str()) != nullptr) continue;
    std::free(kzHashInsert(table, name.c_str(), Dup(description)));
    // A name alone has no description to look it up by; a name that is its
    // own description keeps one entry.
    if (!description.empty()) std::free(kzHashInsert(table, description.c_str(), Dup(name)));
  }
  return table;
}

void qjFreeDescriptions(kzHashTable* table) {
  if (table == nullptr) return;
  kzHashFree(table, FreeValue);
}

void qjFreeTextArray(char** texts) {
  if (texts == nullptr) return;
  // The null entry is the only end mark; the texts and the array must come from malloc or calloc,
  // as qjFileListArray makes them.
  for (char** p = texts; *p != nullptr; ++p) std::free(*p);
  std::free(texts);
}
