// Set-up shared by the fuzz targets of sheet and occurrence files: a block
// read from bytes, and the built-in settings from empty levels.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "os/os.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/data_source.h"

namespace fuzz_sheet {

// A block of the kind and name read from the text (a missing text reads as
// an empty file); the caller releases it with q_free_block.
inline block* ReadText(int kind, const char* name, std::string text) {
  block* b = q_alloc_block(kind);
  b->SetNameOwned(kzStringDup(name));
  q_copy_block(b);
  FILE* f = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
  q_rcancelled = 0;
  q_canc = 0;
  qjBlockReadStream(b, f);
  std::fclose(f);
  return b;
}

// The built-in settings, from empty levels in a folder removed at exit;
// database messages quiet, occurrence attributes on when asked.
inline void LoadSettings(bool occurrences) {
  static std::string* root = [] {
    char pattern[] = "/tmp/lintara_fuzz_settings_XXXXXX";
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
  if (occurrences) Qrl::iAppConfigurationUtils::Instance().SetMode("HATS", 1);
}

// Answers every symbol with one gate: two input pins and an output.
class GateSymbol : public Qrl::Core::IDataSource {
 public:
  GateSymbol()
      : symbol_(ReadText(KIND_SYMBOL, "fuzz",
                         "V 53\nY 1\nD 0 0 60 40\nZ 10\ni 3\nU 0 60 10 0 1 0 REFDES=U?\n"
                         "P 1 0 10 10 10 0 2 0\nL 2 12 8 0 1 0 1 0 A\nA 2 6 8 0 1 3 #=1\n"
                         "P 2 0 30 10 30 0 2 1\nP 3 60 20 50 20 0 3 0\nb 10 0 50 40\nE\n")) {}
  block* GetSymbolBlock(const char*, const char*, const char*) const override { return q_copy_block(symbol_); }

 private:
  block* symbol_;
};

}  // namespace fuzz_sheet
