// Fuzzes the token readers. The first byte picks the delimiter set and the
// output size; the rest is the text. Every reader must move forward on each
// token, and the bounded readers must agree with the unbounded buffer reader.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kzstr.h"
#include "runtime/kzstrbuf.h"

namespace {

const char* const kDelimiters[] = {" ", " ,", "\t ;=", "\"", "\\ ", ""};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* delims = kDelimiters[data[0] % (sizeof kDelimiters / sizeof kDelimiters[0])];
  const int out_size = data[0] / 8 % 8;  // 0 to 7: also the sizes that write nothing
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* end = text.c_str() + std::strlen(text.c_str());

  kzStrBuf* buf = kzStrBufNew(0);
  char out[8];

  // Plain tokens: the bounded token is the start of the unbounded one.
  for (const char* p = text.c_str();;) {
    const char* bounded = kzStrToken(p, out, out_size, delims);
    const char* next = kzStrBufToken(p, buf, delims);
    Check(bounded == next);
    if (next == nullptr) break;
    Check(next > p && next <= end);
    if (out_size > 0)
      Check(std::string(kzStrBufText(buf)).substr(0, out_size - 1) == out);
    p = next;
  }

  // Quoted tokens, with and without escapes.
  for (const char* p = text.c_str();;) {
    const char* bounded = kzStrQuotedToken(p, out, out_size, delims);
    const char* next = kzStrBufQuotedToken(p, buf, delims);
    Check(bounded == next);
    if (next == nullptr) break;
    Check(next > p && next <= end);
    if (out_size > 0)
      Check(std::string(kzStrBufText(buf)).substr(0, out_size - 1) == out);
    p = next;
  }
  for (const char* p = text.c_str(); p != nullptr;) {
    const char* next = kzStrQuotedTokenNoEscape(p, out, out_size, delims);
    Check(next == nullptr || (next > p && next <= end));
    p = next;
  }

  // The lexer, over the same text, ends.
  int tokens = 0;
  for (const char* t = kzStrTok(text.c_str(), out, out_size, delims, " "); t != nullptr;
       t = kzStrTok(nullptr, out, out_size, delims, " "))
    Check(++tokens <= static_cast<int>(size));

  kzStrBufFree(buf);
  return 0;
}
