// Fuzzes the checker's rules: the input is a schematic sheet, read and then
// checked with its wirelist kept in memory. Symbols are answered by the first
// letter of their name: "r" a ripper symbol (ripped pin BUS, bit pins with
// BIT 0, 1,2 and ?), "g" a ground symbol, "p" a port, "n" a symbol of no
// electrical meaning, "b" a bus-pin part with PLD attributes, any other a
// two-pin part; the sheet's own symbol has pins and a parameter. An input
// beginning with "!" is read without the 2005 migration, as a sheet that
// keeps its ripper instances. Whatever the bytes, the check must end, and
// leave no working name on the sheet and no alias pair behind.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/core/block.h"
#include "model/core/globals.h"
#include "model/names/checker_report.h"
#include "model/rippers/ripper_functions.h"
#include "sheetfiles/checker/checker.h"
#include "sheetfiles/io/read_seam.h"
#include "sheet_setup.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "sheet_check: check of line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

block* SymbolOf(const char* name, const std::string& records, int type = 1) {
  return fuzz_sheet::ReadText(KIND_SYMBOL, name,
                              "V 53\nY " + std::to_string(type) + "\nD 0 0 100 100\nZ 10\ni 0\n" + records + "E\n");
}

class Symbols : public Qrl::Core::IDataSource {
 public:
  Symbols()
      : ripper_(SymbolOf("rip",
                         "U 0 0 10 0 1 0 SYMTYPE=RIPPER\nU 0 5 10 0 1 0 WHICHRIPPED=BUS\n"
                         "P 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 BUS\n"
                         "P 2 0 20 10 20 0 2 0\nL 2 20 8 0 1 0 1 0 B0\nA 0 20 8 0 1 3 BIT=0\n"
                         "P 3 0 30 10 30 0 2 0\nL 2 30 8 0 1 0 1 0 B1\nA 0 30 8 0 1 3 BIT=1,2\n"
                         "P 4 0 40 10 40 0 2 0\nL 2 40 8 0 1 0 1 0 B2\nA 0 40 8 0 1 3 BIT=?\n")),
        ground_(SymbolOf("gnd", "U 0 0 10 0 1 0 GND\nP 1 0 10 10 10 0 2 0\n", 4)),
        port_(SymbolOf("port", "P 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 P\n", 4)),
        note_(SymbolOf("note", "P 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 X\n", 3)),
        bus_(SymbolOf("bus", "U 0 0 10 0 1 0 PLDMOD=1\nU 0 5 10 0 1 0 JEDEC=2\n"
                             "P 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 D[0:7]\n"
                             "P 2 0 20 10 20 0 2 0\nL 2 20 8 0 1 0 1 0 D3\n")),
        part_(SymbolOf("part", "P 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 A\n"
                               "P 2 0 20 10 20 0 2 0\nL 2 20 8 0 1 0 1 0 A\n")) {}
  block* GetSymbolBlock(const char*, const char* name, const char*) const override {
    switch (name != nullptr ? name[0] : '\0') {
      case 'r': return q_copy_block(ripper_);
      case 'g': return q_copy_block(ground_);
      case 'p': return q_copy_block(port_);
      case 'n': return q_copy_block(note_);
      case 'b': return q_copy_block(bus_);
      default: return q_copy_block(part_);
    }
  }

 private:
  block* ripper_;
  block* ground_;
  block* port_;
  block* note_;
  block* bus_;
  block* part_;
};

class Discard : public Qrl::Checker::IWirelistOut {
 public:
  int Write(const char*) override { return 0; }
  bool Close() override { return true; }
};

class MemoryFiles : public Qrl::Checker::ICheckerFiles {
 public:
  MemoryFiles()
      : own_(SymbolOf("fuzz", "U 0 0 10 0 1 0 &W=A[\nP 1 0 10 10 10 0 2 0\nL 2 10 8 0 1 0 1 0 VCC\n"
                              "P 2 0 20 10 20 0 2 0\nL 2 20 8 0 1 0 1 0 GND\n"
                              "P 3 0 30 10 30 0 2 0\nL 2 30 8 0 1 0 1 0 &W\n")) {}
  std::unique_ptr<Qrl::Checker::IWirelistOut> OpenWirelist(block*, bool) override {
    return std::make_unique<Discard>();
  }
  bool ReadPinOrderFile(block*, std::string&) override { return false; }
  bool SheetExists(block*, int) override { return false; }
  bool DifferentDirectories(block*, block*) override { return false; }
  block* LoadSheetSymbol(block*) override { return q_copy_block(own_); }

 private:
  block* own_;
};

void Migrate(block* b) { b->Migrate2005To2007(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int quiet = [] {
    fuzz_sheet::LoadSettings(false);
    q_quiet = 1;
    Qrl::Core::q_set_data_source(new Symbols());            // kept for the run
    Qrl::Checker::SetCheckerFiles(new MemoryFiles());       // kept for the run
    return ::open("/dev/null", O_WRONLY);
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  const bool unmigrated = !text.empty() && text[0] == '!';
  if (unmigrated) text.erase(0, 1);
  Qrl::SheetFiles::SetReadStep(Qrl::SheetFiles::ReadStep::kMigrate, unmigrated ? nullptr : &Migrate);
  block* b = fuzz_sheet::ReadText(KIND_SCHEMATIC, "fuzz", text);
  // The messages go nowhere: only the outcome counts.
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(quiet, 1);
  q_set_block(b);
  q_check_schematic(b);
  q_set_block(nullptr);
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  for (const object* o : b->GetObjects()) Check(qjcWorkingName(o) == nullptr);
  Check(q_get_aliases() == nullptr);
  Check(gl_blockptr == nullptr);
  q_free_block(b);
  return 0;
}
