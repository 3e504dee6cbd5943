// Fuzzes what the block loaders take as text: the format of the free splice
// and wire numbers (any text, run against a block with labels N$1 to N$3
// and splices U1 and U2) and the block reference of q_load_block with no
// project open. The first byte picks the operation; a number must be -1 or
// one whose text is free, and nothing may hang.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/sheet_setup.h"
#include "model/nets/component.h"
#include "sheetfiles/load/block_loader.h"

namespace {

block* Sample() {
  static block* b = [] {
    fuzz_sheet::LoadSettings(false);
    q_quiet = 1;
    static fuzz_sheet::GateSymbol* gate = new fuzz_sheet::GateSymbol();  // kept for the run
    Qrl::Core::q_set_data_source(gate);
    block* s = fuzz_sheet::ReadText(
        KIND_SCHEMATIC, "fuzz",
        "V 53\nY 0\nD 0 0 1000 1000\nZ 1\ni 9\n"
        "N 1\nJ 100 110 2\nJ 200 110 2\nS 1 2\nL 150 112 10 0 7 0 1 0 N$1\n"
        "N 2\nJ 100 210 2\nJ 200 210 2\nS 1 2\nL 150 212 10 0 7 0 1 0 N$3\n"
        "N 3\nJ 100 310 2\nJ 200 310 2\nS 1 2\nL 150 312 10 0 7 0 1 0 N$2\n"
        "I 4 lib:GATE 1 400 400 0 1 '\nA 400 400 10 0 1 3 REFDES=U1\n"
        "I 5 lib:GATE 1 600 400 0 1 '\nA 600 400 10 0 1 3 REFDES=U2\nE\n");
    for (object* o : s->GetObjects()) {
      if (o->GetType() == OBJ_COMPONENT) static_cast<component*>(o)->SetCablingObjType(1);
    }
    return s;
  }();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  block* b = Sample();
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
    case 1: {
      const int n = data[0] % 4 == 0 ? q_find_next_wire_nr(b, text.c_str()) : q_find_next_splice_nr(b, text.c_str());
      // Three texts are in use: a valid format finds a number from 1 to 4.
      if (n != -1 && (n < 1 || n > 4)) std::abort();
      break;
    }
    default:
      if (q_load_block(data[0] % 2, text.c_str()) != 1) std::abort();  // nothing to load from
      break;
  }
  return 0;
}
