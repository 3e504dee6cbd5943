// Fuzzes the regular-expression engine: the input's first line is the pattern,
// the rest the text (up to 64 kB, so that a cost that grows with the text
// shows as a slow input). Compile errors are swallowed; a match must lie
// inside the text, and taking groups out or filling a template must never
// write past the given sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kzerr.h"
#include "runtime/kzregexp.h"
#include "runtime/kzstr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Inside(const char* p, const std::string& text) {
  return p >= text.c_str() && p <= text.c_str() + text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input.resize(std::strlen(input.c_str()));
  size_t eol = input.find('\n');
  std::string pattern = input.substr(0, eol);
  std::string text = eol == std::string::npos ? std::string() : input.substr(eol + 1, 65536);

  kzRegexp* r = nullptr;
  if (!kzErrTrySwallow(kzErrClassFailed, [&] { r = kzRegexpCompile(pattern.c_str()); })) return 0;
  Check(r != nullptr);

  kzRegmatch m;
  int found = 0;
  Check(kzErrTrySwallow(kzErrClassFailed, [&] { found = kzRegexpExec(r, &m, text.c_str()); }));
  if (found) {
    Check(m.startp[0] && m.endp[0] && m.startp[0] <= m.endp[0]);
    for (int i = 0; i < KZ_REGEXP_NSUB; ++i) {
      if (m.startp[i]) Check(Inside(m.startp[i], text));
      if (m.endp[i]) Check(Inside(m.endp[i], text));
      char small[4];
      int sub = kzRegexpSub(&m, i, small, sizeof small);
      Check(sub >= -1 && sub <= 1 && std::strlen(small) < sizeof small);
      qStringFree(kzRegexpSubDup(&m, i));
    }
    // The pattern doubles as a template ("&" and "\n" are common in both).
    char out[40];
    std::memset(out, '#', sizeof out);
    int rep = kzRegexpReplace(r, &m, pattern.c_str(), out, 32);
    Check((rep == 1 || rep == -1) && std::strlen(out) < 32 && out[32] == '#');
  }
  kzRegexpFree(r);
  return 0;
}
