// Pieces shared by the string and string-buffer modules: the token readers,
// written once over an output sink, and the guard on string sizes.
#pragma once

#include <cstddef>
#include <cstring>

namespace kzstr_internal {

// Size of a copy of a text of len characters (terminator included). A text too
// long for the int sizes of the allocator ends the process as out of memory.
int SizeWithNul(std::size_t len);

// Whether c (not the terminator) is one of the characters of set; null set: none.
inline bool InSet(const char* set, char c) {
  return c != '\0' && set != nullptr && std::strchr(set, c) != nullptr;
}

inline const char* SkipSet(const char* p, const char* set) {
  while (InSet(set, *p)) ++p;
  return p;
}

// Output of at most size - 1 characters, always terminated (size <= 0: nothing
// is written).
class BoundedSink {
 public:
  BoundedSink(char* out, int size) : out_(out), size_(out ? size : 0) {
    if (size_ > 0) out_[0] = '\0';
  }
  void Put(char c) {
    if (used_ < size_ - 1) out_[used_++] = c;
  }
  void Finish() {
    if (size_ > 0) out_[used_] = '\0';
  }

 private:
  char* out_;
  int size_;
  int used_ = 0;
};

// Plain token: skips delimiters, copies up to a delimiter or the terminator and
// returns that position (the delimiter is not skipped); null when none is left.
template <class Sink>
const char* PlainToken(const char* text, const char* delims, Sink& sink) {
  if (text == nullptr) return nullptr;
  const char* p = SkipSet(text, delims);
  if (*p == '\0') return nullptr;
  while (*p != '\0' && !InSet(delims, *p)) sink.Put(*p++);
  return p;
}

// Quoted token: a token that begins with a double quote runs to the closing
// quote (delimiters are ordinary inside); with escapes, \\ and \" give the
// second character, any other escaped character keeps its backslash, and a
// backslash at the end of the token stays. Returns the start of the next token
// (following delimiters skipped) or the terminator; null when none is left.
template <class Sink>
const char* QuotedToken(const char* text, const char* delims, bool escapes, Sink& sink) {
  if (text == nullptr) return nullptr;
  const char* p = SkipSet(text, delims);
  if (*p == '\0') return nullptr;
  const bool quoted = *p == '"';
  if (quoted) ++p;
  for (;;) {
    const char c = *p;
    if (c == '\0') break;
    if (quoted) {
      if (c == '"') {
        ++p;
        break;
      }
    } else if (InSet(delims, c)) {
      break;
    }
    ++p;
    if (escapes && c == '\\') {
      const char next = *p;
      if (next == '\\' || next == '"') {
        sink.Put(next);
        ++p;
        continue;
      }
      sink.Put('\\');
      // At the end of the token only the backslash is taken.
      if (next == '\0' || (!quoted && InSet(delims, next))) continue;
      sink.Put(next);
      ++p;
      continue;
    }
    sink.Put(c);
  }
  return SkipSet(p, delims);
}

}  // namespace kzstr_internal
