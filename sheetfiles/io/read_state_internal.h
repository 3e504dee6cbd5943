// The line reader of one sheet-file read, the state every read in progress
// shares (message counts, nesting, print flags), and the number scanners of
// the fields.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sheetfiles/io/read_state.h"

namespace Qrl::SheetFiles {

// Logical lines of one stream: a physical line plus the continuation lines
// ("+" first) that follow it, joined without the "+" and the character after
// it. Each read owns one, so that a nested read never disturbs the lines and
// fields of the read around it.
class LineReader {
 public:
  explicit LineReader(FILE* stream = nullptr) : stream_(stream) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  FILE* Stream() const noexcept { return stream_; }
  void SetStream(FILE* stream) noexcept { stream_ = stream; }

  // ---- Lines ----
  // The next logical line without its line end, or null at the end of the
  // stream or at a line beginning with byte 26. Counts the line either way.
  // A line that holds a zero byte ends there, as the record readers see it,
  // and is counted as damaged.
  const char* ReadLine();
  // Lines that held a zero byte, and the first of them.
  int ZeroLines() const noexcept { return zeroLines_; }
  int FirstZeroLine() const noexcept { return firstZeroLine_; }
  // The current line, or null when there is none.
  const char* Line() const noexcept { return haveLine_ ? line_.c_str() : nullptr; }
  int LineNumber() const noexcept { return lineNumber_; }
  void SetLineNumber(int n) noexcept { lineNumber_ = n; }

  // ---- Fields ----
  // The next field (at most 511 characters kept) in a buffer valid until the
  // next field is read; "" when the line has none left, which also ends the
  // cursor.
  const char* Token();
  // The fields go on at that position of the line (white space skipped).
  void SkipTo(size_t pos);
  // False once a field was asked for and the line had none left.
  bool CursorValid() const noexcept { return haveCursor_; }
  // An integer field (clamped to 32 bits); -1 with message 2252 when missing.
  int32_t ReadInt();
  // A real field; -1.0 with message 2253 when missing.
  double ReadReal();
  // The rest of the line, trimmed of blanks; "" with message 2259 when the
  // fields ran out before. Unless UNLIMITED_TEXT is on a longer text keeps
  // its first 1024 characters, with message 2229 (a warning), and is counted.
  std::string ReadText();
  // How many texts ReadText cut, and the length of the last one before it.
  int CutTexts() const noexcept { return cutTexts_; }
  size_t LastCutLength() const noexcept { return lastCutLength_; }
  // A field that may go on in the next physical lines (polyline points):
  // when the line has no field left the next line is read (its first
  // character skipped). False at the end of the stream.
  bool ReadIntAcrossLines(int32_t& value);

 private:
  void SetCursorAfterKind();

  FILE* stream_;
  std::string line_;
  bool haveLine_ = false;
  size_t cursor_ = 0;
  bool haveCursor_ = false;
  int lineNumber_ = 0;
  int cutTexts_ = 0;
  size_t lastCutLength_ = 0;
  int zeroLines_ = 0;
  int firstZeroLine_ = 0;
  char token_[512] = {};
};

// Process-wide state shared by every read in progress.
struct ReadState {
  LineReader* current = nullptr;  // the lines the flat field functions read
  int warnings = 0;
  int errors = 0;
  int nesting = 0;
  bool printLineNumbers = false;
  bool printHidden = false;
};
ReadState& State();

// Makes a line reader the current one for its lifetime.
class CurrentLines {
 public:
  explicit CurrentLines(LineReader& lines) : saved_(State().current) { State().current = &lines; }
  ~CurrentLines() { State().current = saved_; }
  CurrentLines(const CurrentLines&) = delete;
  CurrentLines& operator=(const CurrentLines&) = delete;

 private:
  LineReader* saved_;
};

// Reads one logical line of a stream into out, keeping its final line feed
// (continuations joined with nothing between them, as in sheet files); false
// at the end of the stream or at a line beginning with byte 26. A physical
// line ends at a zero byte in it; `zeroes` (when given) tells whether one
// did. The readers of occurrence and pin-order files read their lines with
// it (the flat qjReadContLine is the settings files' own, which joins with a
// blank).
bool ReadLogicalLine(FILE* stream, std::string& out, bool* zeroes = nullptr);

// Keeps the note qjReadCutTextNote answers for the block ("" forgets it).
void NoteCutText(const block* b, std::string note);

// Number scanners of the fields, independent of the process locale. An
// integer: white space, sign and digits, the rest ignored, clamped to 32 bits,
// 0 without digits. A decimal real: sign, digits, fraction and exponent; *end
// (when given) receives the position after it, the start when there is none.
int32_t ParseInt(const char* s);
double ParseReal(const char* s, const char** end);

// ASCII white space, as the field readers skip it.
constexpr bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace Qrl::SheetFiles
