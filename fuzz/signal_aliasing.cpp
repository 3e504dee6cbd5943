// Fuzzes the reader of a bus's signal-aliasing text. Whatever it reads must
// be written back by the same format into a text that reads the same again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dbstore/bus_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::vector<std::string>> groups = Qrl::Pellan::ParseSignalAliasing(text);
  std::string again;
  for (const auto& group : groups) {
    again += '$' + std::to_string(group.size());
    for (const std::string& name : group) {
      if (name.find('$') != std::string::npos) std::abort();
      again += '$' + name;
    }
  }
  if (again.size() > text.size() + 1 || Qrl::Pellan::ParseSignalAliasing(again) != groups) std::abort();
  return 0;
}
