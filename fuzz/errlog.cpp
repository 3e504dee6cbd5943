// Fuzzes the error-log reader: the input is a log file, read back chain by
// chain, and each of its lines is also parsed alone. Every chain is handed
// over once and laid out; a line that parses keeps its source and a number
// that is not negative; and every error is released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzreport.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

int TakeChain(errorObject* chain, void* user) {
  Check(chain != nullptr);
  for (const errorObject* e = chain; e; e = e->next) Check(kzErrNumber(e) >= 0);
  Check(kzErrFormat(chain, kzErrStyleTerse) != nullptr);
  Check(kzErrFormat(chain, kzErrStyleVerbose) != nullptr);
  kzErrRelease(chain);
  return --*static_cast<int*>(user) > 0;  // stops after a count taken from the input
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int budget = 1 + data[0] % 64;
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!file.empty()) {
    FILE* s = fmemopen(file.data(), file.size(), "rb");
    if (!s) return 0;
    const int result = kzErrLogRead(s, TakeChain, &budget);
    Check(result == 1 || budget == 0);
    std::fclose(s);
  }
  for (size_t start = 0; start < file.size();) {
    size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(start, end - start);
    if (errorObject* e = kzErrLogParseLine(line.c_str())) {
      const char* colon = std::strchr(line.c_str() + (line[0] == '+' ? 1 : 0), ':');
      Check(colon != nullptr && kzErrSource(e) != nullptr);
      Check(std::strlen(kzErrSource(e)) <= static_cast<size_t>(colon - line.c_str()));
      Check(kzErrNumber(e) >= 0);
      kzErrRelease(e);
    }
    start = end + 1;
  }
  return 0;
}
