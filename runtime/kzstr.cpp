// Strings of the older layer. Texts are NUL-terminated bytes; functions marked
// null-safe in kzstr.h accept null, the rest tolerate it without crashing.
// Letter case is folded for ASCII only; the case-insensitive order of
// kzStrCaseCmp folds to lower case and that of kzStrNCaseCmp to upper case, so
// the six signs between 'Z' and 'a' sort differently under the two.
// State: the lexer position of kzStrTok and the two concatenation buffers are
// process-wide and unlocked (single-threaded by contract).
#include "runtime/kzstr.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "os/os.h"
#include "runtime/ascii.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr_internal.h"
#include "runtime/kzstrbuf.h"

namespace kzstr_internal {

int SizeWithNul(std::size_t len) {
  if (len >= static_cast<std::size_t>(INT_MAX)) {
    kzMemOutOfMemory(2);  // ends the process
    os::ExitProcess(1);   // not reached
  }
  return static_cast<int>(len) + 1;
}

}  // namespace kzstr_internal

using kzstr_internal::InSet;
using kzstr_internal::SizeWithNul;

namespace {

char* Mutable(const char* p) { return const_cast<char*>(p); }

// Copy of len bytes of s into a new q_alloc_string string.
char* DupN(const char* s, std::size_t len) {
  char* copy = q_alloc_string(SizeWithNul(len));
  std::memcpy(copy, s, len);
  copy[len] = '\0';
  return copy;
}

// ---- Wildcards ----
// Glob matching with one backtrack point: "*" takes the shortest run that lets
// the rest match, retried one character longer on a mismatch. This gives the
// same answers as trying every occurrence recursively, in O(text x pattern).
template <class Fold>
int Match(const char* text, const char* pattern, Fold fold) {
  if (text == nullptr || pattern == nullptr) return text == nullptr && pattern == nullptr;
  const char* t = text;
  const char* p = pattern;
  const char* star = nullptr;  // pattern position after the last "*"
  const char* resume = nullptr;  // text position that "*" will swallow next
  while (*t != '\0') {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == '\0') return 1;
      star = p;
      resume = t;
    } else if (*p != '\0' && (*p == '?' || fold(*p) == fold(*t))) {
      ++p;
      ++t;
    } else if (star != nullptr) {
      p = star;
      t = ++resume;
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

char Same(char c) { return c; }
char Upper(char c) { return ascii::ToUpper(c); }

// ---- Abbreviations ----
// Whether name begins with the lower-cased word (the name is taken as it is).
bool StartsWithLowered(const char* name, const char* word) {
  for (; *word != '\0'; ++word, ++name)
    if (*name != ascii::ToLower(*word)) return false;
  return true;
}

bool EqualsLowered(const char* name, const char* word) {
  return StartsWithLowered(name, word) && name[std::strlen(word)] == '\0';
}

template <class Exact, class Prefix>
int AbbrevIndex(const char* word, const char* const* names, int count, Exact exact, Prefix prefix) {
  if (word == nullptr || names == nullptr) return -1;
  int found = -1;
  int candidates = 0;
  for (int i = 0; i < count && names[i] != nullptr; ++i) {
    if (exact(names[i], word)) return i;
    if (prefix(names[i], word)) {
      found = i;
      ++candidates;
    }
  }
  if (candidates > 1) return -2;
  return found;
}

// ---- Lexer ----
const char* g_tok_position = nullptr;

// ---- Static concatenation ----
kzStrBuf* g_concat_work = nullptr;
kzStrBuf* g_concat_result = nullptr;

void FreeConcatBuffers(void*) {
  kzStrBufFree(g_concat_work);
  kzStrBufFree(g_concat_result);
  g_concat_work = nullptr;
  g_concat_result = nullptr;
}

bool g_pool_initialised = false;

}  // namespace

// ---- Strings of the flat interface ----

void kzStrPoolInit(void) {
  if (g_pool_initialised) return;
  g_pool_initialised = true;
  // Clean-ups that release plain strings and buffers run last, with memory.
  kzOnExitSetOrder(qStringFree, 90);
  kzOnExitSetOrder(reinterpret_cast<kzExitFn>(kzStrBufFree), 90);
  kzOnExitSetOrder(FreeConcatBuffers, 90);
}

// The pool is never switched on, so there is nothing to release.
void kzStrPoolShutdown(void) {}

char* q_alloc_string(int n) {
  kzStrPoolInit();
  return static_cast<char*>(kzMemAlloc(n < 0 ? 0 : n, "kzString"));
}

void qStringFree(void* s) {
  kzStrPoolInit();
  if (s != nullptr) kzMemFree(s);
}

// ---- Copies, duplication, case ----

char* kzStrNCpy(char* dst, const char* src, int size) {
  if (dst == nullptr || size <= 0) return dst;
  std::strncpy(dst, src != nullptr ? src : "", static_cast<std::size_t>(size));
  dst[size - 1] = '\0';
  return dst;
}

char* kzStrCpy(const char* s) {
  if (s == nullptr) return nullptr;
  const std::size_t len = std::strlen(s);
  char* copy = static_cast<char*>(kzMemAlloc(SizeWithNul(len), "kzStrCpy"));
  std::memcpy(copy, s, len + 1);
  return copy;
}

char* kzStringDup(const char* s) {
  return s != nullptr ? DupN(s, std::strlen(s)) : nullptr;
}

char* kzStringCat(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  const std::size_t la = std::strlen(a);
  const std::size_t lb = std::strlen(b);
  char* joined = q_alloc_string(SizeWithNul(la + lb));
  std::memcpy(joined, a, la);
  std::memcpy(joined + la, b, lb + 1);
  return joined;
}

char* kzStringTrimDup(const char* s) {
  if (s == nullptr) return nullptr;
  while (ascii::IsSpace(static_cast<unsigned char>(*s))) ++s;
  std::size_t len = std::strlen(s);
  while (len > 0 && ascii::IsSpace(static_cast<unsigned char>(s[len - 1]))) --len;
  return DupN(s, len);
}

char* kzStrConcatStatic(const char* a, const char* b) {
  if (g_concat_work == nullptr) {
    g_concat_work = kzStrBufNew(256);
    g_concat_result = kzStrBufNew(256);
    kzOnExit(FreeConcatBuffers, nullptr);
  }
  // Built in the work buffer first, so a or b may be the previous result.
  kzStrBufClear(g_concat_work);
  kzStrBufAppend(g_concat_work, a);
  kzStrBufAppend(g_concat_work, b);
  kzStrBufClear(g_concat_result);
  kzStrBufAppendN(g_concat_result, kzStrBufText(g_concat_work), kzStrBufLength(g_concat_work));
  return kzStrBufText(g_concat_result);
}

char* kzStrLwr(char* s) {
  if (s == nullptr) return nullptr;
  for (char* p = s; *p != '\0'; ++p) *p = ascii::ToLower(*p);
  return s;
}

char* qjLINTARA_kzStrUpc(char* s) {
  if (s == nullptr) return nullptr;
  for (char* p = s; *p != '\0'; ++p) *p = ascii::ToUpper(*p);
  return s;
}

char* kzStrReverse(char* s) {
  if (s == nullptr) return nullptr;
  std::size_t len = std::strlen(s);
  for (std::size_t i = 0; i < len / 2; ++i) {
    const char c = s[i];
    s[i] = s[len - 1 - i];
    s[len - 1 - i] = c;
  }
  return s;
}

// ---- Comparison ----

int qjLINTARA_kzStrEqu(const char* a, const char* b) {
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return std::strcmp(a, b) == 0;
}

int kzStrCaseCmp(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    const int x = ascii::ToLower(*p);
    const int y = ascii::ToLower(*q);
    if (x != y || x == 0) return x - y;
  }
}

int kzStrCaseEqu(const char* a, const char* b) {
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return kzStrCaseCmp(a, b) == 0;
}

int qjLINTARA_kzStrEqu_value(const char* a, const char* b) { return kzStrCaseEqu(a, b); }

int kzStrNCaseCmp(const char* a, const char* b, int n) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (int i = 0; i < n; ++i) {
    if (a[i] == '\0' || b[i] == '\0') {
      if (a[i] != '\0') return 1;
      return b[i] != '\0' ? -1 : 0;
    }
    const signed char x = static_cast<signed char>(ascii::ToUpper(a[i]));
    const signed char y = static_cast<signed char>(ascii::ToUpper(b[i]));
    if (x != y) return x - y;
  }
  return 0;
}

int qjLINTARA_strcmp(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  const int r = std::strcmp(a, b);  // compares as unsigned bytes
  return (r > 0) - (r < 0);
}

int qjLINTARA_strcmp_value(const char* a, const char* b) { return kzStrCaseCmp(a, b); }

// ---- Search and tests ----

char* kzStrChr(const char* s, int c) {
  return s != nullptr ? Mutable(std::strchr(s, c)) : nullptr;
}

char* kzStrRChr(const char* s, int c) {
  return s != nullptr ? Mutable(std::strrchr(s, c)) : nullptr;
}

char* kzStrRChrN(const char* s, int c, int n) {
  if (s == nullptr || n <= 0) return nullptr;
  // Only characters of the text count, even when n goes past its end.
  const std::size_t len = strnlen(s, static_cast<std::size_t>(n));
  const char ch = static_cast<char>(c);
  if (ch == '\0') return len < static_cast<std::size_t>(n) ? Mutable(s + len) : nullptr;
  for (std::size_t i = len; i-- > 0;)
    if (s[i] == ch) return Mutable(s + i);
  return nullptr;
}

char* kzStrPbrk(const char* s, const char* set) {
  if (s == nullptr || *s == '\0' || set == nullptr) return nullptr;
  return Mutable(std::strpbrk(s, set));
}

char* kzStrStr(const char* s, const char* part) {
  if (s == nullptr || part == nullptr) return nullptr;
  return Mutable(std::strstr(s, part));
}

char* kzStrCaseStr(const char* s, const char* part) {
  if (s == nullptr || part == nullptr) return nullptr;
  const std::size_t len = std::strlen(part);
  if (len >= static_cast<std::size_t>(INT_MAX)) return nullptr;
  for (const char* p = s;; ++p) {
    if (kzStrNCaseCmp(p, part, static_cast<int>(len)) == 0) return Mutable(p);
    if (*p == '\0') return nullptr;
  }
}

char* kzStrSkipSpace(const char* s) {
  if (s == nullptr) return nullptr;
  while (ascii::IsSpace(static_cast<unsigned char>(*s))) ++s;
  return Mutable(s);
}

char* kzStrTrim(char* s) {
  if (s == nullptr) return nullptr;
  if (*s == '\0') return s;
  char* end = s + std::strlen(s) - 1;
  while (end > s && ascii::IsSpace(static_cast<unsigned char>(*end))) *end-- = '\0';
  return kzStrSkipSpace(s);
}

int kzStrIsNumber(const char* s) {
  if (s == nullptr || *s == '\0') return 0;
  bool point = true, exponent = true, sign = true;
  for (const char* p = s; *p != '\0'; ++p) {
    const char c = *p;
    const bool more = p[1] != '\0';
    if (ascii::IsDigit(static_cast<unsigned char>(c))) {
      sign = false;
    } else if (c == '.' && point) {
      point = sign = false;
    } else if ((c == 'e' || c == 'E') && exponent && p != s && more) {
      point = exponent = false;
      sign = true;
    } else if ((c == '+' || c == '-') && sign && more) {
      sign = false;
    } else {
      return 0;
    }
  }
  return 1;
}

int kzStrMatch(const char* text, const char* pattern) { return Match(text, pattern, Same); }

int kzStrCaseMatch(const char* text, const char* pattern) { return Match(text, pattern, Upper); }

int kzStrAbbrevIndex(const char* word, const char* const* names, int count) {
  // The word is lowered, the table is compared as it is.
  return AbbrevIndex(word, names, count, EqualsLowered, StartsWithLowered);
}

int kzStrCaseAbbrevIndex(const char* word, const char* const* names, int count) {
  const int len = SizeWithNul(word != nullptr ? std::strlen(word) : 0) - 1;
  return AbbrevIndex(
      word, names, count, [](const char* name, const char* w) { return kzStrCaseEqu(name, w) != 0; },
      [len](const char* name, const char* w) { return kzStrNCaseCmp(name, w, len) == 0; });
}

// ---- Tokens ----

char* kzStrToken(const char* text, char* out, int size, const char* delims) {
  kzstr_internal::BoundedSink sink(out, size);
  const char* end = kzstr_internal::PlainToken(text, delims, sink);
  sink.Finish();
  return Mutable(end);
}

char* kzStrQuotedToken(const char* text, char* out, int size, const char* delims) {
  kzstr_internal::BoundedSink sink(out, size);
  const char* next = kzstr_internal::QuotedToken(text, delims, true, sink);
  sink.Finish();
  return Mutable(next);
}

char* kzStrQuotedTokenNoEscape(const char* text, char* out, int size, const char* delims) {
  kzstr_internal::BoundedSink sink(out, size);
  const char* next = kzstr_internal::QuotedToken(text, delims, false, sink);
  sink.Finish();
  return Mutable(next);
}

char* kzStrTok(const char* text, char* out, int size, const char* delims, const char* skip) {
  if (text != nullptr) g_tok_position = text;
  // A token needs room for one character: a smaller output would never move on.
  if (out == nullptr || size < 2) {
    if (out != nullptr && size == 1) out[0] = '\0';
    return nullptr;
  }
  const char* p = g_tok_position;
  if (p == nullptr) return nullptr;
  while (InSet(skip, *p)) ++p;
  g_tok_position = p;
  if (*p == '\0') return nullptr;
  int n = 0;
  if (InSet(delims, *p)) {
    out[n++] = *p++;
  } else {
    while (*p != '\0' && !InSet(delims, *p) && n < size - 1) out[n++] = *p++;
  }
  out[n] = '\0';
  g_tok_position = p;
  return out;
}

int kzStrTokUnget(const char* start, int c, const char* skip) {
  const char* pos = g_tok_position;
  if (start == nullptr || pos == nullptr || pos <= start) return 0;
  const char* p = pos - 1;
  while (p > start && InSet(skip, *p)) --p;
  if (*p != static_cast<char>(c)) return 0;
  g_tok_position = p;
  return 1;
}

// ---- Exported small functions ----

int LintaraMessageBox(const char* text) {
  std::fputs(text != nullptr ? text : "", stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 1;
}

int qjLintaraCaseModeOn(void) { return 0; }
