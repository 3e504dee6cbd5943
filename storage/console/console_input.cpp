// Line input of the interactive consoles.
#include "storage/console/console_input.h"

#include <algorithm>

#include "os/os.h"

namespace ozmi {

bool ReadConsoleLine(size_t limit, std::string* line) {
  line->clear();
  std::FILE* in = os::StandardInput();
  if (in == nullptr) return false;
  std::fflush(stdout);  // the prompt shows before the console waits
  int c = std::getc(in);
  // The end of input counts only before the first character. A last line without a line end is
  // still returned, and the next call answers false.
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(in)) {
    // Dropped so that lines ending in CR LF give the same words as lines ending in LF.
    if (c == '\r') continue;
    if (line->size() < limit) line->push_back(static_cast<char>(c));
  }
  return true;
}

std::vector<std::string> ConsoleWords(const std::string& line, size_t count, size_t width) {
  std::vector<std::string> words;
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  while (words.size() < count) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    // The index already stands past the whole word, so the part cut off is not read again.
    words.push_back(line.substr(start, std::min(i - start, width)));
  }
  return words;
}

}  // namespace ozmi
