// Fuzzes copying a member out of a damaged library: the first two bytes give
// the member's offset, the rest is the library. The copy ends at the first
// Ctrl-Z after the offset or at the end of the data, and writes exactly the
// bytes in between.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/megafiles/megafile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 20000) return 0;
  const size_t library = size - 2;
  const size_t offset = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % library;
  const uint8_t* bytes = data + 2;
  FILE* in = fmemopen(const_cast<uint8_t*>(bytes), library, "rb");
  if (in == nullptr) return 0;
  std::vector<char> out(library + 1);
  FILE* dest = fmemopen(out.data(), out.size(), "wb");
  if (dest == nullptr) {
    fclose(in);
    return 0;
  }
  Check(fseek(in, static_cast<long>(offset), SEEK_SET) == 0);
  Check(ozmiCopyMember(in, dest) == 0);
  const long written = ftell(dest);
  fclose(dest);
  fclose(in);
  const void* stop = std::memchr(bytes + offset, 0x1A, library - offset);
  const size_t expected = stop != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(stop) - bytes) - offset
                                          : library - offset;
  Check(static_cast<size_t>(written) == expected);
  Check(std::memcmp(out.data(), bytes + offset, expected) == 0);
  return 0;
}
