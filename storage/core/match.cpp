// Wildcard matching with case modes, without backtracking blow-up: a whole
// match retries only the last star seen, which decides the same matches as
// trying every split; the counted form follows all placements at once.
#include "storage/core/match.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/ascii.h"
#include "storage/core/records.h"

namespace {

bool SameChar(char p, char t, int mode) {
  if (p == '?') return true;
  if (mode & ozmFlagNOCASE) return ascii::ToUpper(p) == ascii::ToUpper(t);
  if (mode & ozmFlagUPCASE) return ascii::ToUpper(p) == t;
  if (mode & ozmFlagDNCASE) return ascii::ToLower(p) == t;
  return p == t;
}

// Matches the pattern against the whole text.
bool Match(const char* p, const char* t, size_t length, int mode) {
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
      continue;
    }
    if (star == nullptr) return false;
    p = star;
    i = ++starText;
  }
}

// The counted form: every way of placing the pattern is followed at once (the
// set of pattern positions reached after each text character), so that any
// placement that matches a character at position count - 1 or later is seen.
bool MatchCounted(const char* p, const char* t, size_t length, size_t count, int mode) {
  const size_t m = std::strlen(p);
  std::vector<char> at(m + 1, 0), next(m + 1, 0);
  const auto close = [&](std::vector<char>& set) {
    for (size_t k = 0; k < m; ++k)
      if (set[k] && p[k] == '*') set[k + 1] = 1;
  };
  at[0] = 1;
  close(at);
  for (size_t i = 0; i < length; ++i) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t k = 0; k < m; ++k) {
      if (!at[k]) continue;
      if (p[k] == '*') {
        next[k] = any = true;
      } else if (SameChar(p[k], t[i], mode)) {
        if (i + 1 >= count) return true;
        next[k + 1] = any = true;
      }
    }
    if (!any) return false;
    close(next);
    at.swap(next);
  }
  return at[m] != 0;
}

int Run(const char* pattern, const char* text, int count, int mode) {
  if (text == nullptr)
    return pattern == nullptr || pattern[0] == '\0' || std::strcmp(pattern, "*") == 0;
  if (pattern == nullptr) return text[0] == '\0';
  const size_t length = std::strlen(text);
  if (count > 0) return MatchCounted(pattern, text, length, static_cast<size_t>(count), mode);
  return Match(pattern, text, length, mode);
}

}  // namespace

int ozmMatch(const char* pattern, const char* text, int caseMode) {
  return Run(pattern, text, 0, caseMode);
}

int ozmMatchN(const char* pattern, const char* text, int count, int caseMode) {
  return Run(pattern, text, count, caseMode);
}
