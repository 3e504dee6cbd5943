// Fuzzes the legacy settings file reader: logical lines over a memory-backed
// stream, each scanned for keywords. Whatever the bytes, reading ends, no
// logical line holds a line feed, and keywords only ever become "seen".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/texts/legacy_keywords.h"
#include "model/texts/legacy_settings.h"
#include "runtime/kzstrbuf.h"
#include "settings/cont_line.h"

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
  namespace kw = Qrl::LegacyKeywords;
  kw::Reset();
  kzStrBuf* line = kzStrBufNew(16);
  std::vector<std::string> rejected;
  size_t lines = 0;
  while (qjReadContLine(line, s, nullptr) != 0) {
    Check(++lines <= size);  // every logical line uses up at least one byte
    const char* text = kzStrBufText(line);
    Check(std::strchr(text, '\n') == nullptr);
    rejected.clear();
    kw::ScanLine(text, "t", rejected);
    for (const std::string& token : rejected) Check(!token.empty() && token[0] != '|');
  }
  for (int i = 0; i < kw::Count(); ++i) {
    Check(kw::State(i) == 0 || kw::State(i) == 2);
    Check(kw::State(i) == 0 ? kw::Value(i).empty() : kw::Value(i) == "t");
  }
  kzStrBufFree(line);
  std::fclose(s);
  return 0;
}
