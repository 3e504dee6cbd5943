// Fuzzes the decoder of text lists read from design database files (an
// instance's array members). A decode either fails, leaving no texts, or
// succeeds on bytes that encode back to exactly themselves.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> texts{"stale"};
  if (!Pellan::detail::DecodeTextList(bytes, texts)) {
    if (!texts.empty()) std::abort();
    return 0;
  }
  if (Pellan::detail::EncodeTextList(texts) != bytes) std::abort();
  return 0;
}
