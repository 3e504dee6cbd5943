// Fuzzes the description-file reader: any bytes give a table whose every
// name maps to a description that maps back, or to the empty description.
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/kzhash.h"
#include "storage/library/libdirs_files.h"

namespace {

int Check(void* value, void* key, void* table, void*) {
  const char* v = static_cast<const char*>(value);
  if (v == nullptr) std::abort();
  if (*v == '\0') return 1;
  if (kzHashLookup(static_cast<kzHashTable*>(table), v) == nullptr) std::abort();
  (void)key;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("data_fuzz_" + std::to_string(::getpid()) + ".des"))
                                      .string();
  if (!os::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  kzHashTable* table = qjReadDescriptions(path.c_str());
  if (table == nullptr) std::abort();
  kzHashForEach(table, Check, table, nullptr);
  qjFreeDescriptions(table);
  os::RemoveFile(path);
  return 0;
}
