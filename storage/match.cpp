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

// Matches the pattern against text[0, length). With prefix set, consuming the
// whole of that span is success whatever pattern is left.
bool Match(const char* p, const char* t, size_t length, bool prefix, int mode) {
  size_t i = 0;                    // text position
  const char* star = nullptr;      // pattern after the last star
  size_t starText = 0;             // text position that star is retried from
  for (;;) {
    if (i == length) {
      if (prefix) return true;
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
  const size_t length = std::strlen(text);
  if (count > 0 && static_cast<size_t>(count) <= length)
    return Match(pattern, text, static_cast<size_t>(count), true, mode);
  return Match(pattern, text, length, false, mode);
}

}  // namespace

int ozmMatch(const char* pattern, const char* text, int caseMode) {
  return Run(pattern, text, 0, caseMode);
}

int ozmMatchN(const char* pattern, const char* text, int count, int caseMode) {
  return Run(pattern, text, count, caseMode);
}
