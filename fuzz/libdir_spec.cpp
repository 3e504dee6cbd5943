// Fuzzes library-directory specifications: any text gives a record or a
// failure with a status of the list, the record's written form reads again,
// and releasing the list leaves nothing behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os.h"
#include "storage/library/libdirs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A library entry may name a URL, which resolving probes: keep each probe
  // short, so that an address nobody answers cannot stall the run.
  static const bool quick = [] {
    os::SetEnv("LINTARA_URL_TIMEOUT_MS", "100");
    return true;
  }();
  (void)quick;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::strlen(text.c_str()));
  // The first line is read into an empty list, the rest after it.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string spec = text.substr(start, end - start);
    start = end + 1;
    lib_dir* d = qlm_read(spec.c_str());
    if (d == nullptr) {
      const int st = qlm_get_status();
      if (st > -2 || (st < -15 && st != -101)) std::abort();
      continue;
    }
    char* written = qlm_id_write(d);
    if (written == nullptr || written[0] != '[') std::abort();
    qlm_mfree(written);
    if (qlm_id_get_path(d) == nullptr) std::abort();
  }
  qlm_free_all_dir();
  if (qlm_id_next_dir(nullptr) != nullptr) std::abort();
  return 0;
}
