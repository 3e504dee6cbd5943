// Fuzzes the portable binary reader: the input is the file (header and data)
// read through a memory-backed stream. Reads of every element type, with and
// without the sign flag, run until the data ends; bad headers and values that
// do not fit must raise, never crash or read past their buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kzdufs.h"
#include "runtime/kzerr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string file(reinterpret_cast<const char*>(data), size);
  FILE* s = fmemopen(file.data(), file.size(), "rb");
  if (!s) return 0;
  kzDufsBID* f = nullptr;
  kzErrCatch opening(kzErrClassFailed);
  if (!opening.Run([&] { f = kzDufsBOpenStream(s, "r"); })) opening.Swallow();
  if (!f) {
    std::fclose(s);  // a stream that gave no handle stays the caller's
    return 0;
  }
  Check(kzDufsBTell(f) == 0);
  // Element types 0 to 8 in turn, with counts 1 to 3 and alternating sign.
  for (int step = 0; step < 4096; ++step) {
    const int type = step % 9, count = 1 + step % 3, sign = step / 9 % 2;
    alignas(8) unsigned char out[3 * 8 + 256];
    std::memset(out, 0xA5, sizeof out);
    const long before = kzDufsBTell(f);
    int n = -1;
    kzErrCatch reading(kzErrClassFailed);
    if (!reading.Run([&] { n = kzDufsBRead(f, out, count, type, sign); })) {
      reading.Swallow();  // a value that does not fit its memory size
      continue;
    }
    if (type == kzDufsString) {
      Check(n == 0 || n == 1);
      Check(std::memchr(out, '\0', 256) != nullptr);
    } else {
      Check(n >= 0 && n <= (type > 7 ? 0 : count));
    }
    if (type > 7) Check(kzDufsBTell(f) == before);
    if (kzDufsBTell(f) >= static_cast<long>(size) - 2 && n < (type == kzDufsString ? 1 : count)) break;
  }
  Check(kzDufsBRewind(f) == 0);
  Check(kzDufsBClose(f) == 0);
  return 0;
}
