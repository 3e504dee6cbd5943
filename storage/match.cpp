// Wildcard matching with case modes, without backtracking blow-up: a star is
// only ever retried from the last one seen, which decides the same matches as
// trying every split.
#include "storage/match.h"

#include <cstring>

#include "runtime/ascii.h"
#include "storage/records.h"

namespace {

bool SameChar(char p, char t, int mode) {
  if (p == '?') return true;
  if (mode & ozmFlagNOCASE) return ascii::ToUpper(p) == ascii::ToUpper(t);
  if (mode & ozmFlagUPCASE) return ascii::ToUpper(p) == t;
  if (mode & ozmFlagDNCASE) return ascii::ToLower(p) == t;
  return p == t;
}

// Matches the pattern against the text. With a count, matching a character
// at or past that text position is success whatever is left.
bool Match(const char* p, const char* t, size_t length, size_t count, int mode) {
  size_t i = 0;                // text position
  const char* star = nullptr;  // pattern after the last star
  size_t starText = 0;         // text position that star is retried from
  for (;;) {
    if (i == length) {
      while (*p == '*') ++p;
      return *p == '\0';
    }
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return true;
      star = p;
      starText = i;
      continue;
    }
    if (*p != '\0' && SameChar(*p, t[i], mode)) {
      ++p;
      ++i;
      if (count > 0 && i >= count) return true;
      continue;
    }
    if (star == nullptr) return false;
    p = star;
    i = ++starText;
  }
}

int Run(const char* pattern, const char* text, int count, int mode) {
  if (text == nullptr)
    return pattern == nullptr || pattern[0] == '\0' || std::strcmp(pattern, "*") == 0;
  if (pattern == nullptr) return text[0] == '\0';
  return Match(pattern, text, std::strlen(text), count > 0 ? static_cast<size_t>(count) : 0, mode);
}

}  // namespace

int ozmMatch(const char* pattern, const char* text, int caseMode) {
  return Run(pattern, text, 0, caseMode);
}

int ozmMatchN(const char* pattern, const char* text, int count, int caseMode) {
  return Run(pattern, text, count, caseMode);
}
