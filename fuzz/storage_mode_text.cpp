// Fuzzes open-mode texts: any text answers one of the named mode words (or
// 0), and a text that answers a mode names it in some letter case.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/ascii.h"
#include "storage/objects/object_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::strlen(text.c_str()));
  const uint32_t mode = ozmModeFromText(text.c_str());
  static const uint32_t kNamed[] = {0, 3, 1, 2, 6, 8, 192, 32, 24, 64};
  bool named = false;
  for (uint32_t m : kNamed) named = named || m == mode;
  if (!named) std::abort();
  if (mode != 0) {
    std::string upper = text;
    for (char& c : upper) c = ascii::ToUpper(c);
    if (upper.rfind("OZMMODE", 0) != 0) std::abort();
  }
  return 0;
}
