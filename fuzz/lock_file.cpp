// The lock-file reader: any bytes are read without harm, and whatever it
// accepts is written and read back to the same values.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <cstdlib>
#include <string>

#include "storage/locks/locks_internal.h"

namespace {

bool Read(const std::string& text, ozmi::LockValues& values) {
  FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (stream == nullptr) return false;
  const bool read = ozmi::ReadLockValues(stream, values) == 0;
  fclose(stream);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  ozmi::LockValues values;
  if (!Read(std::string(reinterpret_cast<const char*>(data), size), values)) return 0;
  // Values read are words: written again they read back the same. Words near
  // the reader's line length may not fit a line with the full key.
  for (const std::string* text : {&values.owner, &values.facVer, &values.wqVer, &values.host,
                                  &values.className, &values.ownerName, &values.alive}) {
    if (text->size() > 400) return 0;
  }
  ozmi::LockValues again;
  if (!Read(ozmi::LockFileText(values), again)) std::abort();
  if (again.state != values.state || again.owner != values.owner ||
      again.created != values.created || again.facId != values.facId ||
      again.facVer != values.facVer || again.wqVer != values.wqVer ||
      again.procId != values.procId || again.host != values.host || again.ownerName != values.ownerName ||
      again.alive != values.alive) {
    std::abort();
  }
  return 0;
}
