// Fuzzes the megafile index reader: records of any bytes (no terminator,
// names as wide as the record, zero padding, signs and overflowing numbers)
// are read from a stream; every name stays inside its buffer, lower case and
// free of blanks, and the offset is -1 or a value the record spells. Each
// name then goes through the join of an extraction: a name it accepts makes
// a path inside the target folder, with no part that climbs out of it.
#include <stdio.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/megafiles/megafile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Whether the name, joined to a folder, stays inside it: relative (no leading
// separator, no drive) and without a ".." part.
bool StaysInside(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("\\/", start);
    if (name.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..")
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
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
    std::string path;
    const bool joined = ozmiMemberPath("\\lib\\out", record.name, &path);
    Check(joined == StaysInside(record.name));
    if (joined) Check(path == std::string("\\lib\\out\\") + record.name);
  }
  Check(records == size / OZM_MEGA_RECORD);
  fclose(stream);
  return 0;
}
