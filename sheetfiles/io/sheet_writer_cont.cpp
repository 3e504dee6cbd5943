// The continuation writer: logical lines into physical lines of at most 80
// characters. A text that fits behind the output column is written whole;
// otherwise a break "\n+ " goes before every character that would pass
// column 80, and the continuation goes on at column 3.
#include <cstdarg>
#include <cstring>
#include <string>

#include "os/os.h"
#include "runtime/kzformat.h"
#include "runtime/flat_strings.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_writer.h"
#include "sheetfiles/io/sheet_writer_internal.h"

int outputColumn = 0;

namespace Qrl::SheetFiles {

int WriteContinued(FILE* stream, const char* text, size_t n) {
  if (stream == nullptr || text == nullptr) return -1;
  if (n == 0) return -1;
  if (n + static_cast<size_t>(outputColumn < 0 ? 0 : outputColumn) <= static_cast<size_t>(kWrittenLineWidth)) {
    if (os::StreamWrite(text, 1, n, stream) != n) return -1;
    outputColumn = text[n - 1] == '\n' ? 0 : outputColumn + static_cast<int>(n);
    return static_cast<int>(static_cast<unsigned char>(text[n - 1]));
  }
  std::string out;
  out.reserve(n + n / 24 + 4);
  int column = outputColumn;
  for (size_t i = 0; i < n; ++i) {
    if (column >= kWrittenLineWidth) {
      out += "\n+ ";
      column = 3;
    } else {
      ++column;
    }
    out += text[i];
    if (text[i] == '\n') column = 0;
  }
  outputColumn = column;
  if (os::StreamWrite(out.data(), 1, out.size(), stream) != out.size()) return -1;
  return static_cast<int>(static_cast<unsigned char>(text[n - 1]));
}

}  // namespace Qrl::SheetFiles

using namespace Qrl::SheetFiles;

void q_set_cur_pos(int column) { outputColumn = column; }

int qjWriteCont(FILE* stream, const char* text) {
  if (text == nullptr) return -1;
  return WriteContinued(stream, text, std::strlen(text));
}

int qjPrintfCont(FILE* stream, const char* format, ...) {
  if (format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  char* text = kzFormatDupVa(format, args);
  va_end(args);
  if (text == nullptr) return -1;
  const int result = WriteContinued(stream, text, std::strlen(text));
  qStringFree(text);
  return result;
}

int q_dfull(int result) { return result < 0 ? 1 : 0; }
