// Fuzzes the owner-file reader and rewriter: the input is an owner file in a
// library directory of its own; it is counted, extended for a top design and
// counted again. Extending keeps every other line of the file and writes an
// "ON" line and a plain ".BA" in place of each ".BA" line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "os/os.h"
#include "sheetfiles/occurrence/owner_files.h"
#include "sheet_setup.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "oto_file: check of line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

std::string& Root() {
  static std::string* root = [] {
    char pattern[] = "/tmp/lintara_fuzz_oto_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    auto* kept = new std::string(pattern);  // kept for the run
    std::filesystem::create_directories(*kept + "/sch");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*root, ec);
    });
    return kept;
  }();
  return *root;
}

std::vector<std::string> Directories() { return {Root()}; }

// The lines of a text, each with its line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Whether a line ends an owner block: its first word within 127 characters,
// split at blanks, tabs and line ends, is ".BA" in any case.
bool EndsBlock(const std::string& line) {
  const std::string head = line.substr(0, 127);
  auto end_of_word = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t i = 0;
  while (i < head.size() && end_of_word(head[i])) ++i;
  size_t j = i;
  while (j < head.size() && !end_of_word(head[j])) ++j;
  return j - i == 3 && head[i] == '.' && (head[i + 1] | 0x20) == 'b' && (head[i + 2] | 0x20) == 'a';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_sheet::LoadSettings(true);
    os::SetEnv("USERNAME", "fuzz");
    os::SetEnv("COMPUTERNAME", "host");
    Qrl::SheetFiles::Occurrence::SetLibraryDirectories(Directories);
    return true;
  }();
  (void)ready;
  const std::string path = Root() + "/sch/oto_design.oto";
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << input;
  }
  int id = 0, own = 0;
  const int first = qjHatCountBlocks("TOP", "", "design", &id, &own);
  Check(first == -1 || (first == id && own < id));
  Check(qjHatRewriteOTO("TOP", "", "design", 7) == 1);
  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Every line comes back unchanged, except that each block end becomes an
  // owner line for the top design and a plain ".BA".
  const std::vector<std::string> before = Lines(input), after = Lines(written);
  size_t j = 0;
  for (const std::string& line : before) {
    if (EndsBlock(line)) {
      Check(j + 1 < after.size() && after[j].rfind("ON TOP 7 ", 0) == 0 && after[j + 1] == ".BA\n");
      j += 2;
    } else {
      Check(j < after.size() && after[j] == line);
      ++j;
    }
  }
  Check(j == after.size());
  qjHatCountBlocks("TOP", "", "design", &id, &own);
  std::filesystem::remove(path);
  return 0;
}
