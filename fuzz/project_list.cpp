// Fuzzes the project-list reader: any text is read or refused, and every
// line it reads is written back and reads again as the same directory and
// view.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/library/project_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::strlen(text.c_str()));
  long index = -1;
  std::vector<ozmiProjectListLine> lines;
  if (!ozmiParseProjectList(text, &index, lines)) return 0;
  if (index < 0 || lines.empty()) std::abort();
  for (const ozmiProjectListLine& line : lines) {
    if (line.directory.empty()) continue;
    std::string dir = line.directory;
    if (dir.back() == '\\') dir.pop_back();
    long again = -1;
    std::vector<ozmiProjectListLine> read;
    if (!ozmiParseProjectList("0\n" + ozmiProjectListLineText(dir, line.view), &again, read))
      std::abort();
    if (read.size() != 1 || read[0].directory != dir + "\\" || read[0].view != line.view)
      std::abort();
  }
  return 0;
}
