// Fuzzes the ".oat" reader: the input is a schematic's occurrence file, read
// for a top design, applied to a small sheet, collected back and released.
// The records must hold together: symbols in ascending case-blind order,
// paths in ascending byte order, every record pointing at its owner.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "platform/os/os.h"
#include "runtime/kzstr.h"
#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/data_source.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "sheetfiles/occurrence/oat_records.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "oat_file: check of line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

int Order(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = *a >= 'A' && *a <= 'Z' ? *a + 32 : static_cast<unsigned char>(*a);
    const int cb = *b >= 'A' && *b <= 'Z' ? *b + 32 : static_cast<unsigned char>(*b);
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Answers no symbol: "SN" lines find nothing.
class NoSymbols : public Qrl::Core::IDataSource {
 public:
  block* GetSymbolBlock(const char*, const char*, const char*) const override { return nullptr; }
};

block* Sheet() {
  static const char kSheet[] =
      "V 53\nN 1\nJ 0 0 1\nJ 40 0 1\nS 1 2\nL 10 2 10 0 1 0 1 0 DATA\nU 10 4 10 0 1 1 TYPE=x\n"
      "N 2\nJ 0 40 1\nJ 0 80 1\nS 1 2\nE\n";
  block* b = q_alloc_block(KIND_SCHEMATIC);
  b->SetNameOwned(kzStringDup("fuzz"));
  q_copy_block(b);
  std::string text = kSheet;
  FILE* f = fmemopen(text.data(), text.size(), "rb");
  q_rcancelled = 0;
  q_canc = 0;
  qjBlockReadStream(b, f);
  std::fclose(f);
  return b;
}

void CheckSet(const WhichHats* set) {
  const WhichSymbols* previous = nullptr;
  for (const WhichSymbols* s = qjHatSymbols(set); s != nullptr; s = static_cast<WhichSymbols*>(s->next)) {
    Check(s->owner == set);
    if (previous != nullptr) Check(Order(previous->name, s->name) <= 0);
    previous = s;
    const WhichPaths* before = nullptr;
    for (const WhichPaths* p = s->paths; p != nullptr; p = p->next) {
      Check(p->owner == s && p->pathTable != nullptr);
      if (before != nullptr) Check(std::strcmp(before->path, p->path) < 0);
      before = p;
      for (const WhichSheets* sh = p->sheets; sh != nullptr; sh = sh->next) Check(sh->owner == p);
    }
  }
}

// The built-in settings from empty levels in a folder removed at exit, with
// occurrence attributes on.
void LoadSettings() {
  static std::string* root = [] {
    char pattern[] = "/tmp/lintara_fuzz_oat_settings_XXXXXX";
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
  static const NoSymbols* source = [] {
    q_quiet = 1;
    auto* s = new NoSymbols();  // kept for the run
    Qrl::Core::q_set_data_source(s);
    LoadSettings();
    return s;
  }();
  (void)source;
  Check(qjHatModeOn() == 1);
  block* b = Sheet();
  std::string text(reinterpret_cast<const char*>(data), size);
  FILE* f = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
  qjHatSetOatStream(b, f);
  WhichHats* set = qjHatNoLevelBlockLoadHats("fuzz.oat", b, "top");
  qjHatSetOatStream(b, nullptr);
  std::fclose(f);
  for (const WhichHats* s = qjHatState().sets; s != nullptr; s = s->next) CheckSet(s);
  if (set != nullptr) {
    qjHatApplyTheHats(b, 0);
    qjHatCollectAll(b);
  }
  qjHatFreeWhichHatsNamed(nullptr);
  q_free_block(b);
  return 0;
}
