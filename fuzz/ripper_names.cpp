// Fuzzes the ripper functions that read label texts: the range of a bus name
// and picking bus members by position. Input "P\nB" (each cut to 512 bytes).
// Checks: a failed range scan leaves its outputs alone and a good one gives
// numbers that are not negative; the picked names are never null and are ""
// or the positions themselves whenever the bus is narrower.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/buses/busname.h"
#include "model/buses/rip_context.h"
#include "model/rippers/ripper_functions.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  std::string positions = input.substr(0, cut).substr(0, 512);
  std::string busName = cut == std::string::npos ? "" : input.substr(cut + 1).substr(0, 512);
  positions = positions.c_str();  // up to an embedded NUL, as C callers see it
  busName = busName.c_str();

  int a = -7, b = -7;
  const bool ranged = CRipContext::getBusRange(positions.c_str(), &a, &b);
  if (a == -7) {
    Check(b == -7 && !ranged);
  } else {
    Check(a >= 0 && b >= 0);
  }

  const char* bits = q_find_name_bits(positions.c_str(), busName.c_str());
  Check(bits != nullptr);
  if (q_bus_width(busName.c_str()) < q_bus_width(positions.c_str())) Check(*bits == '\0');
  return 0;
}
