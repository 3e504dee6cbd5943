// Line reading and blank trimming.
#include "model/core/text_lines.h"

// Reads a stream line by line into the caller's buffer and trims blanks off both ends of a string;
// the two functions share no state.
char* q_getline(char* buffer, int size, FILE* stream) {
  if (buffer == nullptr || stream == nullptr || size < 1) return nullptr;
  int n = 0;
  bool ended = false;
  while (n < size - 1) {
    const int c = std::getc(stream);
    if (c == EOF) {
      ended = true;
      break;
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // Null needs an end of stream with nothing read: an empty line gives an empty string, and so
  // does size 1, which reads nothing.
  if (n == 0 && ended) return nullptr;
  buffer[n] = '\0';
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = '\0';
  return buffer;
}

bool TrimBlanks(std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  size_t first = 0;
  while (first < s.size() && blank(s[first])) ++first;
  if (first == s.size()) return false;  // empty or all blank: unchanged
  size_t last = s.size();
  while (last > first && blank(s[last - 1])) --last;
  if (first == 0 && last == s.size()) return false;
  s = s.substr(first, last - first);
  return true;
}
