// Fuzzes the "K1:" decoder with arbitrary texts, and checks that encoding
// any text and decoding it again gives the text back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geometry/k1text.h"
#include "runtime/kzerr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));  // a text ends at its NUL

  // Decoding: any text either decodes or raises the prefix error.
  bool prefixed = text.compare(0, 3, "K1:") == 0;
  kzErrCatch frame(kzErrClassFailed);
  bool decoded = frame.Run([&] {
    const char* out = kzStrDecode(text.c_str());
    size_t groups = text.size() >= 3 ? (text.size() - 3) / 4 : 0;
    Check(std::strlen(out) <= 3 * groups);
  });
  if (!decoded) frame.Swallow();
  Check(decoded == (prefixed || text.empty()));

  // Round trip, with output in the alphabet.
  std::string encoded = kzStrEncode(text.c_str());
  for (size_t i = 3; i < encoded.size(); ++i) Check(encoded[i] >= '!' && encoded[i] <= '`');
  Check(text == kzStrDecode(encoded.c_str()));
  return 0;
}
