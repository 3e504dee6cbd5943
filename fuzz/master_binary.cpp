// Fuzzes the binary master reader: arbitrary bytes after a valid header. The
// first byte picks the header's field sizes and byte order (bits 0-4 of the
// layout) and the version text (bits 5-6: "5.2.0", "5.2", "5.1dm"). Whatever
// follows, the read ends; a master it yields can be written and read back,
// and everything is released with no record left.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

namespace {

bool WriteTemp(const std::string& bytes, char* path) {
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok;
}

void FreeAll() {
  while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
  ozmiResetGlobals();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kVersions[] = {"5.2.0", "5.2", "5.1dm", "5.2.0"};
  const unsigned layout = 0x80 | (data[0] & 0x1F);
  const std::string version = kVersions[(data[0] >> 5) & 3];
  const int intSize = layout & 0x02 ? 8 : 4;
  std::string bytes;
  bytes += '\x01';
  bytes += static_cast<char>(layout);
  bytes += static_cast<char>(version.size());
  bytes += version;
  bytes.append(intSize, '\0');  // development number 0
  bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);

  char path[] = "/tmp/ozmbinfuzzXXXXXX";
  if (!WriteTemp(bytes, path)) return 0;
  int status = 0;
  MasterTable* m = ozmiReadBinaryMaster(path, 1, "1", 0, &status);
  if (m != nullptr) {
    // What was read can be stored again and read back.
    if (ozmiWriteBinaryMaster(m, path) != 0) std::abort();
    FreeAll();
    if (ozmiReadBinaryMaster(path, 1, "1", 0, &status) == nullptr) std::abort();
  }
  unlink(path);
  FreeAll();
  if (ozmiLiveRecords() != 0) std::abort();
  return 0;
}
