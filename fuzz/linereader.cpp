// Fuzzes the line readers over a memory-backed stream. The first byte picks
// the zvFgets buffer size and a seek target; the rest is the file. Whatever the
// bytes, every reader must give back the file with each CR LF read as one LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/zvstream.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The file as the readers must see it.
std::string Folded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int piece = 2 + data[0] % 16;  // zvFgets buffer sizes 2 to 17
  std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string folded = Folded(file);
  const bool has_nul = file.find('\0') != std::string::npos;  // ends texts early
  if (file.empty()) return 0;
  FILE* s = fmemopen(file.data(), file.size(), "rb");
  if (!s) return 0;

  std::string got;
  for (int c; (c = zvGetc(s)) != EOF;) got += static_cast<char>(c);
  Check(got == folded);

  Check(zvFseek(s, 0, SEEK_SET) == 0);
  got.clear();
  char buf[18];
  while (zvFgets(buf, piece, s)) {
    size_t n = std::strlen(buf);
    Check(n < static_cast<size_t>(piece));
    got.append(buf, n);
  }
  if (!has_nul) Check(got == folded);

  Check(zvFseek(s, 0, SEEK_SET) == 0);
  got.clear();
  while (const char* line = zvReadLine(s)) {
    const char* lf = std::strchr(line, '\n');
    Check(lf == nullptr || lf[1] == '\0');  // one line at a time
    got += line;
  }
  if (!has_nul) Check(got == folded);

  // Seeking by folded characters lands where zvGetc counts them.
  const long target = static_cast<long>(data[0]) % (static_cast<long>(folded.size()) + 2);
  Check(zvTextSeek(s, target, 0) == 0);
  const int next = zvGetc(s);
  if (target < static_cast<long>(folded.size())) {
    Check(next == static_cast<unsigned char>(folded[static_cast<size_t>(target)]));
  } else {
    Check(next == EOF);
  }
  std::fclose(s);
  return 0;
}
