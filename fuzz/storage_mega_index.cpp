// Fuzzes the megafile index reader: records of any bytes (no terminator,
// names as wide as the record, zero padding, signs and overflowing numbers)
// are read from a stream; every name stays inside its buffer, lower case and
// free of blanks, and the offset is -1 or a value the record spells.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "storage/megafile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 30 * 200) return 0;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (stream == nullptr) return 0;
  ozmiMegaRecord record;
  size_t records = 0;
  while (ozmiReadMegaRecord(stream, &record)) {
    ++records;
    const size_t n = strnlen(record.name, sizeof record.name);
    Check(n < sizeof record.name);
    for (size_t i = 0; i < n; ++i) {
      const char c = record.name[i];
      Check(!(c >= 'A' && c <= 'Z') && c != ' ' && c != '\t');
    }
    Check(record.offset >= -1);
    if (n == 0) Check(record.offset == -1);
  }
  Check(records == size / OZM_MEGA_RECORD);
  fclose(stream);
  return 0;
}
