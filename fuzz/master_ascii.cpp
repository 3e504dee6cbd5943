// Fuzzes the ascii master reader through the parser: the input is the file
// (after an optional valid prefix, first byte bit 0, so that the bytes land
// inside a class table). Whatever the file holds, the read ends, and the
// master it leaves can be released with nothing left behind.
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

const char kPrefix[] =
    "(masterDatabase ozmMasterHXLN \"5.2.0\" \"fuzz\" 520\n"
    " (symbolTable PCDOS (symbolDef L \"label\"))\n"
    " (classTable\n"
    "  (classDef DIR 1 (physType ozmPhysTypeDIR) (relPath CWD))\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text = (data[0] & 1) ? kPrefix : "";
  text.append(reinterpret_cast<const char*>(data) + 1, size - 1);

  char path[] = "/tmp/ozmfuzzXXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(path);
    return 0;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);

  int status = 0;
  ozmiReadAsciiMaster(path, 1, "1.0", 0, &status);
  unlink(path);
  while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
  ozmiResetGlobals();
  if (ozmiLiveRecords() != 0) std::abort();
  return 0;
}
