// Fuzzes the parsers of typed block names: library prefixes, file-name and
// sheet checks and the schematic and symbol name parsers. The first byte
// picks the parser and its current values; outputs must stay inside their
// buffers and be terminated, and the project knows the libraries LIB and WORK.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/core/library_services.h"
#include "model/names/block_names.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Project : Qrl::Model::ILibraryServices {
  bool LibraryExists(const char* library) override {
    return std::strcmp(library, "LIB") == 0 || std::strcmp(library, "WORK") == 0;
  }
};

// A buffer of n bytes with a guard byte behind it.
template <size_t N>
struct Guarded {
  char text[N + 1];
  explicit Guarded(const char* start) {
    std::memset(text, 0x5A, sizeof text);
    std::snprintf(text, N, "%s", start);
  }
  void CheckIntact() const { Check(text[N] == 0x5A && std::memchr(text, '\0', N) != nullptr); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Project project;
  Qrl::Model::SetLibraryServices(&project);
  if (size == 0) return 0;
  const int pick = data[0];
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* s = input.c_str();

  Guarded<33> library((pick & 8) != 0 ? "WORK" : "");
  Guarded<256> name((pick & 16) != 0 ? "CPU" : "");
  Guarded<256> sheet((pick & 32) != 0 ? "7" : "");
  switch (pick % 8) {
    case 0:
      q_lib_sch_parse(s, library.text, name.text, sheet.text);
      break;
    case 1:
      q_lib_sym_parse(s, library.text, name.text, sheet.text, (pick & 64) != 0 ? ".P" : nullptr);
      break;
    case 2:
      qjValidFileName(s, (pick >> 3) % 5, library.text, name.text, sheet.text);
      break;
    case 3: {
      std::string copy(s);
      const size_t before = copy.size();
      char* rest = q_input_get_library(copy.data(), (pick & 64) != 0 ? "WORK" : nullptr, library.text);
      Check(rest == nullptr || std::strlen(rest) <= before);
      break;
    }
    case 4: {
      std::string copy(s);
      char* lib = q_input_get_sel_library(copy.data(), library.text);
      Check(lib == nullptr || lib == library.text);
      break;
    }
    case 5:
      q_valid_symbol_name(s);
      q_valid_sheet_num(s);
      break;
    case 6:
      qjBlockNameIsValid(pick & 16, s);
      break;
    default:
      q_blk_node_name(s, s);
      qjBuildBlockName(s, s, s);
      break;
  }
  library.CheckIntact();
  name.CheckIntact();
  sheet.CheckIntact();
  return 0;
}
