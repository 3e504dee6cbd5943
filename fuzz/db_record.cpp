// Fuzzes the decoder of the display and data records read from design
// database files. A decode either fails or succeeds on bytes that encode
// back to exactly themselves (one encoding per record).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/db/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string again;
  if (Pellan::detail::ReencodeRecord(bytes, again) && again != bytes) std::abort();
  return 0;
}
