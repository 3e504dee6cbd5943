// Fuzzes the net id read from a "$...N<digits>" label text: any text gives
// -1, 0 or the id, never more than an int holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dbload/yg_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string label(reinterpret_cast<const char*>(data), size);
  const int id = ParseNetIdFromLabel(label.c_str());
  if (id < -1) std::abort();
  if (id > 0 && label.find('N') == std::string::npos) std::abort();
  return 0;
}
