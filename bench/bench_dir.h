// A temporary directory for a benchmark program's files: made on first use,
// kept for the whole run, removed at exit.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// The directory, named after the given prefix.
inline const std::string& TempDir(const char* prefix) {
  static const std::string* dir = [prefix] {
    std::string templ =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(templ.data())) std::abort();
    auto kept = new std::string(templ);  // lives until the exit handler
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
    return kept;
  }();
  return *dir;
}

}  // namespace bench
