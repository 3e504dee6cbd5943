// Parsing and writing DIR lines.
#include "storage/library/project_dirline.h"

#include <cstring>

#include "runtime/ascii.h"
#include "storage/views/views.h"

namespace {

// Both limits count characters without the terminator, so ozmParseDirLine writes up to 256 bytes
// of path and 33 each of name and workspace.
constexpr size_t kPathMax = 255;
constexpr size_t kNameMax = 32;

bool IsDelimiter(char c) {
  return c == ' ' || c == '\t' || c == '\b' || c == '\r' || c == '\n' || c == '\v';
}

// The next word from *p (delimiters skipped first); *p moves past it. False
// when no word is left.
bool NextWord(const char*& p, std::string& word) {
  while (*p != '\0' && IsDelimiter(*p)) ++p;
  if (*p == '\0') return false;
  const char* start = p;
  while (*p != '\0' && !IsDelimiter(*p)) ++p;
  word.assign(start, p);
  return true;
}

bool SameText(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) return false;
  return i == a.size() && b[i] == '\0';
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!ascii::IsDigit(c)) return false;
  return true;
}

// A word in open/close marks: the inner text; balanced tells whether both
// marks are there.
std::string Unwrap(const std::string& word, char open, char close, bool& balanced) {
  const bool opens = !word.empty() && word.front() == open;
  // A word that is only the opening mark must not count as closed too when both marks are tested:
  // the size check needs a second character, so "(" yields empty text and balanced false.
  const bool closes = word.size() > (opens ? 1u : 0u) && word.back() == close;
  balanced = opens && closes;
  return word.substr(opens ? 1 : 0, word.size() - (opens ? 1 : 0) - (closes ? 1 : 0));
}

// Cuts the text to fit and terminates it; a null out is skipped. The size must be at least 1,
// since size - 1 would wrap at 0.
void Copy(char* out, size_t size, const std::string& text) {
  if (out == nullptr) return;
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// Returns 0, 12 for a number above 20, or 32 for text that is no mode. The output is set to
// ozmSearchNONE first, so a failure leaves that value behind.
int ozmParseDirMode(const char* text, int* searchType) {
  if (searchType != nullptr) *searchType = ozmSearchNONE;
  if (text == nullptr || *text == '\0') return 32;
  const std::string mode = text;
  int type = 0;
  if (AllDigits(mode)) {
    long value = 0;
    for (char c : mode) {
      value = value * 10 + (c - '0');
      // Leaving at the first value above 20 also keeps a long run of digits from overflowing.
      if (value > 20) return 12;
    }
    // Numbers fall into bands: 0 is primary, 1 to 5 give 0, 6 to 10 give 2 and 11 to 20 give 6.
    type = value == 0 ? ozmSearchPRIMARY : value <= 5 ? 0 : value <= 10 ? 2 : 6;
  } else {
    bool p = false, r = false, w = false, m = false, uf = false;
    // Characters after the second are ignored, so "pwx" reads as "pw".
    for (size_t i = 0; i < mode.size() && i < 2; ++i) {
      switch (ascii::ToLower(mode[i])) {
        case 'p': p = true; type |= 0x1; break;
        case 'r': r = true; type |= 0x2; break;
        // Writing adds no bit of its own: "w" alone gives 0 and "pw" gives 1. The flag serves the
        // check of combinations below.
        case 'w': w = true; break;
        case 'm': m = true; type |= 0x6; break;
        case 'u': uf = true; type |= 0x12; break;
        case 'f': uf = true; type |= 0x22; break;
        default: return 32;
      }
    }
    // One of p, r, w or m is required; r and m exclude w and p, and u or f exclude w. So "pu"
    // passes with 0x13, while "u" alone and "rw" are refused.
    if (!(p || r || w || m) || (r && (w || p)) || (m && (w || p)) || (uf && w)) return 32;
  }
  if (searchType != nullptr) *searchType = type;
  return 0;
}

// Resets f, then reads mode, path, name and workspace in that order. Many errors do not stop the
// reading, so f can hold usable fields beside a nonzero status.
int ozmiParseDirFields(const char* line, ozmiDirFields& f) {
  f = ozmiDirFields();
  if (line == nullptr) return 30;
  const char* p = line;
  std::string word;
  if (!NextWord(p, word)) return 30;
  // Only the first four characters of the keyword and the mode count.
  std::string mode = word.substr(0, 4);
  // The keyword is optional: without it the first word is itself the mode.
  if (SameText(mode, "dir")) {
    mode.clear();
    if (NextWord(p, word)) mode = word.substr(0, 4);
  }
  int status = 0;
  auto fail = [&status](int st) {
    // The first error wins; later ones do not replace it.
    if (status == 0) status = st;
  };
  std::string modeText;
  if (mode.size() >= 2 && mode.front() == '[' && mode.back() == ']') {
    modeText = mode.substr(1, mode.size() - 2);
  } else if (AllDigits(mode)) {
    modeText = mode;
  } else {
    fail(32);
  }
  // Every mode failure becomes 32 here, including the 12 for a number above 20.
  if (status == 0 && ozmParseDirMode(modeText.c_str(), &f.searchType) != 0) fail(32);

  // The path: quoted when a quote follows anywhere, else the next word.
  std::string path;
  // The search covers the whole rest of the line, so a quote inside a later name would be taken as
  // the start of the path. ozmiFormatDirLine quotes the path in that case.
  if (const char* quote = std::strchr(p, '"'); quote != nullptr) {
    const char* end = quote + 1;
    while (*end != '\0' && *end != '"' && *end != '\t' && *end != '\b' && *end != '\r' &&
           *end != '\n' && *end != '\v')
      ++end;
    path.assign(quote + 1, end);
    p = *end != '\0' ? end + 1 : end;
  } else if (NextWord(p, path)) {
    if (*p != '\0') ++p;
  }
  if (path.empty()) return status != 0 ? status : 29;
  const char first = path.front(), last = path.back();
  // The marks are tested before the trailing backslash is removed, so a path written as "ab)\"
  // passes and is stored as "ab)".
  if (first == '(' || first == '[' || first == '{' || last == ')' || last == ']' ||
      last == '}' || path.size() > kPathMax) {
    fail(29);
  } else {
    if (path.size() > 1 && path.back() == '\\') path.pop_back();
    f.path = path;
  }
  if (*p == '\0') return status;

  if (!NextWord(p, word) || word[0] == '|') return status;
  bool balanced = false;
  if (word.front() == '(' || word.back() == ')') {
    const std::string name = Unwrap(word, '(', ')', balanced);
    if (!balanced) {
      fail(37);
    } else if (name.size() > kNameMax) {
      return status != 0 ? status : 37;
    }
    // A name missing one mark is still stored, with status 37: "(std" gives "std". One that is too
    // long returns above and leaves the field empty.
    f.name = name;
    if (!NextWord(p, word) || word[0] == '|') return status;
  }
  if (word.front() == '{' || word.back() == '}') {
    const std::string workspace = Unwrap(word, '{', '}', balanced);
    if (!balanced) {
      fail(105);
    } else if (workspace.size() > kNameMax) {
      return status != 0 ? status : 105;
    }
    f.workspace = workspace;
    return status;
  }
  // The word in hand is neither name nor workspace. Alone it is tolerated; a further word gives 30
  // unless it starts with '|'.
  if (NextWord(p, word) && word[0] != '|') fail(30);
  return status;
}

int ozmParseDirLine(const char* line, char* path, char* name, int* searchType,
                    char* workspace) {
  ozmiDirFields f;
  const int status = ozmiParseDirFields(line, f);
  Copy(path, kPathMax + 1, f.path);
  Copy(name, kNameMax + 1, f.name);
  Copy(workspace, kNameMax + 1, f.workspace);
  if (searchType != nullptr) *searchType = f.searchType;
  return status;
}

int ozmParseDirLineText(const char* line, char* path, char* name, char* modeText,
                        char* workspace) {
  int type = ozmSearchNONE;
  const int status = ozmParseDirLine(line, path, name, &type, workspace);
  if (modeText != nullptr) ozmiSearchModeText(type, modeText);
  return status;
}

std::string ozmiDirModeText(int searchType) {
  // The parser's u and f set 0x2 along with their own bit, so for a primary that is no megafile
  // both are cleared together before the text is made.
  if ((searchType & 0x30) && (searchType & ozmSearchPRIMARY) && !(searchType & ozmSearchMEGAFILE))
    searchType &= ~(0x30 | ozmSearchREADONLY);
  char text[4] = "";
  ozmiSearchModeText(searchType, text);
  return text;
}

std::string ozmiFormatDirLine(const std::string& path, const std::string& libName,
                              const std::string& modeText, const std::string& workspace) {
  std::string line = "DIR [" + modeText + "] ";
  // A path ending in a closing bracket would read as a name or workspace:
  // the reader takes one trailing backslash off again.
  const char last = path.empty() ? '\0' : path.back();
  const std::string written = last == ')' || last == ']' || last == '}' ? path + '\\' : path;
  // A space would end an unquoted path early, and a quote in the name or workspace would be
  // mistaken for the path's opening one.
  if (path.find(' ') != std::string::npos || libName.find('"') != std::string::npos ||
      workspace.find('"') != std::string::npos) {
    line += '"' + written + '"';
  } else {
    line += written;
  }
  if (!libName.empty()) line += " (" + libName + ")";
  if (!workspace.empty()) line += " {" + workspace + "}";
  return line;
}

// Returns the length of the full line even when the buffer cut it, so a result of size or more
// means truncation. A null buffer or a size of 0 only measures.
int ozmFormatDirLine(char* buffer, int size, const char* path, const char* libName,
                     const char* modeText, const char* workspace) {
  auto text = [](const char* s) { return std::string(s != nullptr ? s : ""); };
  const std::string line =
      ozmiFormatDirLine(text(path), text(libName), text(modeText), text(workspace));
  if (buffer != nullptr && size > 0) Copy(buffer, static_cast<size_t>(size), line);
  return static_cast<int>(line.size());
}
