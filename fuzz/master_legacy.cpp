// Fuzzes the reader of 5.1.0 master images: arbitrary records after a valid
// 275-byte header. Whatever follows, the read ends and changes nothing unless
// the whole image decodes; everything is released with no record left.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/masters/master_files.h"
#include "storage/masters/masters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(275, '\0');
  bytes.replace(0, 6, std::string("5.1.0", 6));
  bytes.replace(16, 3, "OLD");
  bytes.append(reinterpret_cast<const char*>(data), size);

  char path[] = "/tmp/ozmlegfuzzXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (written) ozmiReadLegacyMaster(path, 1, "1", 0);
  unlink(path);
  while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
  ozmiResetGlobals();
  if (ozmiLiveRecords() != 0) std::abort();
  return 0;
}
