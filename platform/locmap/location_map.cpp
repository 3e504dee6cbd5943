// The location-map stand-in: the directory of the last start, no entries.
#include "platform/locmap/location_map.h"

namespace {

std::string& Started() {
  static auto* directory = new std::string();  // never destroyed
  return *directory;
}

int Empty(char* out, int size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}

}  // namespace

int InitLocationMap(const char* directory, int) {
  Started() = directory != nullptr ? directory : "";
  return 1;
}

int GetHardName(const char*, char* out, int size) { return Empty(out, size); }

int GetSoftName(const char*, char* out, int size) { return Empty(out, size); }

namespace Qrl::LocationMap {

std::string Directory() { return Started(); }

}  // namespace Qrl::LocationMap
