// Fuzzes the ".oat" reader: the input is a schematic's occurrence file, read
// for a top design, applied to a small sheet, collected back and released.
// The records must hold together: symbols in ascending case-blind order,
// paths in ascending byte order, every record pointing at its owner.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/core/block.h"
#include "model/core/block_refs.h"
#include "model/core/globals.h"
#include "model/core/object_alloc.h"
#include "os/os.h"
#include "runtime/kzstr.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_reader.h"
#include "sheetfiles/load/data_source.h"
#include "sheetfiles/occurrence/apply.h"
#include "sheetfiles/occurrence/oat_file.h"
#include "sheetfiles/occurrence/oat_records.h"
#include "sheet_setup.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "oat_file: check of line %d failed\n", line);
  std::abort();
}
// A macro, so that __LINE__ is the line of the failing check and not one inside CheckAt.
#define Check(ok) CheckAt((ok), __LINE__)

// Compares like strcmp but folds only the letters A to Z, taking other bytes as unsigned. "B"
// against "a" gives 98 - 97 = 1, and "ab" against "abc" gives 0 - 99, so a prefix sorts first.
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
  return fuzz_sheet::ReadText(KIND_SCHEMATIC, "fuzz",
                              "V 53\nN 1\nJ 0 0 1\nJ 40 0 1\nS 1 2\nL 10 2 10 0 1 0 1 0 DATA\n"
                              "U 10 4 10 0 1 1 TYPE=x\nN 2\nJ 0 40 1\nJ 0 80 1\nS 1 2\nE\n");
}

// Neighbouring symbols may compare equal, but paths must strictly ascend, so a path listed twice
// under one symbol aborts. The path order starts afresh with each symbol.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once, on the first input. The data source stays installed for all later inputs, which is
  // why it is never deleted.
  static const NoSymbols* source = [] {
    q_quiet = 1;
    auto* s = new NoSymbols();  // kept for the run
    Qrl::Core::q_set_data_source(s);
    fuzz_sheet::LoadSettings(true);
    return s;
  }();
  (void)source;
  Check(qjHatModeOn() == 1);
  block* b = Sheet();
  std::string text(reinterpret_cast<const char*>(data), size);
  // fmemopen may fail for a size of zero, so an empty input is read from an empty temporary file.
  // Otherwise the stream reads text's own buffer, which must stay alive and unchanged until
  // fclose.
  FILE* f = text.empty() ? std::tmpfile() : fmemopen(text.data(), text.size(), "rb");
  qjHatSetOatStream(b, f);
  WhichHats* set = qjHatNoLevelBlockLoadHats("fuzz.oat", b, "top");
  // Detached before fclose, so that the block is not left with a closed stream.
  qjHatSetOatStream(b, nullptr);
  std::fclose(f);
  // Walks every set in the shared state, not just the returned one, and does so even when the load
  // returned null.
  for (const WhichHats* s = qjHatState().sets; s != nullptr; s = s->next) CheckSet(s);
  if (set != nullptr) {
    qjHatApplyTheHats(b, 0);
    qjHatCollectAll(b);
  }
  qjHatFreeWhichHatsNamed(nullptr);
  // Sheet() builds a new block for each input, so each run has to free its own.
  q_free_block(b);
  return 0;
}
