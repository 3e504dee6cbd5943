// Fuzzes the owner-file reader and rewriter: the input is an owner file in a
// library directory of its own; it is counted, extended for a top design and
// counted again. Extending keeps every line of the file and adds one "ON"
// line before each ".BA" line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/os/os.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/occurrence/owner_files.h"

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

size_t CountBa(const std::string& text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t i = at;
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (end - i >= 3 && (text[i] == '.') && (text[i + 1] | 0x20) == 'b' && (text[i + 2] | 0x20) == 'a' &&
        (i + 3 == end || text[i + 3] == ' ' || text[i + 3] == '\t' || text[i + 3] == '\r'))
      ++n;
    at = end + 1;
  }
  return n;
}

// The built-in settings from empty levels in a folder removed at exit, with
// occurrence attributes on.
void LoadSettings() {
  static std::string* root = [] {
    char pattern[] = "/tmp/lintara_fuzz_oto_settings_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    auto* kept = new std::string(pattern);  // kept for the run
    std::filesystem::create_directories(*kept + "/home");
    std::filesystem::create_directories(*kept + "/work");
    os::SetEnv("ZRB_HOME", (*kept + "/home").c_str());
    os::UnsetEnv("FDIR");
    if (!Qrl::iAppConfiguration::Instance().Load(*kept + "/work")) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*root, ec);
    });
    return kept;
  }();
  (void)root;
  Qrl::iAppConfigurationUtils::Instance().SetMode("DB_ERR_VERBOSE", 0);
  Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    LoadSettings();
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
  const size_t bas = CountBa(input);
  Check(written.size() >= input.size());
  if (bas == 0) Check(written == input);
  qjHatCountBlocks("TOP", "", "design", &id, &own);
  std::filesystem::remove(path);
  return 0;
}
