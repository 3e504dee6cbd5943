// Logical lines of the legacy settings files. One character of look-ahead
// (pushed back with zvUngetc) decides whether the next line continues the
// current one, so lines of any length are read without seeking.
#include "settings/cont_line.h"

#include <cstring>

#include "runtime/kzstr.h"
#include "runtime/zvstream.h"

namespace {

constexpr int kEndOfFile = 0x1A;

// Appends the text without its line ends (LF, CR LF or a bare CR at the end).
void AppendLine(kzStrBuf* buf, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
  kzStrBufAppendN(buf, text, static_cast<int>(n));
}

}  // namespace

int qjReadContLine(kzStrBuf* buf, FILE* stream, ozmiObject* /*file*/) {
  if (buf == nullptr || stream == nullptr) return 0;
  kzStrBufClear(buf);
  const char* line = zvReadLine(stream);
  if (line == nullptr || static_cast<unsigned char>(line[0]) == kEndOfFile) return 0;
  AppendLine(buf, line);
  for (;;) {
    int c = zvFgetc(stream);
    if (c != '+') {
      if (c != EOF) zvUngetc(c, stream);
      return 1;
    }
    const char* rest = zvReadLine(stream);  // after the "+"
    if (rest == nullptr) return 1;
    if (rest[0] != '\0' && rest[0] != '\n' && rest[0] != '\r') ++rest;  // the second character
    kzStrBufAppendChar(buf, ' ');
    AppendLine(buf, rest);
  }
}
