// Reading state of the sheet reader: the logical lines and fields of the
// active read, the message counts shared by nested reads, the exported flags
// of reading, and the small line utilities other readers use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/export.h"

class block;
struct ozmiObject;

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
  const char* ReadLine();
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
  // The rest of the line, trimmed of blanks (at most 1024 characters unless
  // UNLIMITED_TEXT); "" with message 2259 when the fields ran out before.
  std::string ReadText();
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
// at the end of the stream or at a line beginning with byte 26. The readers
// of occurrence and pin-order files read their lines with it (the flat
// qjReadContLine is the settings files' own, which joins with a blank).
bool ReadLogicalLine(FILE* stream, std::string& out);

// Number scanners of the fields, independent of the process locale. An
// integer: white space, sign and digits, the rest ignored, clamped to 32 bits,
// 0 without digits. A decimal real: sign, digits, fraction and exponent; *end
// (when given) receives the position after it, the start when there is none.
int32_t ParseInt(const char* s);
double ParseReal(const char* s, const char** end);

// ASCII white space, as the field readers skip it.
constexpr bool IsSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace Qrl::SheetFiles

LINTARA_C_BEGIN

// Reading of the current block file was cancelled; the loader clears it.
LINTARA_API extern int q_rcancelled;
// Cancel requested by the user; stops reading and checking while set.
LINTARA_API extern int q_canc;

// ---- Lines and fields of the current read ----
// The next logical line of the stream (the current reader takes the stream).
LINTARA_API const char* qjReadLine(FILE* stream);
LINTARA_API const char* qjReadToken(void);
LINTARA_API int qjReadInt(void);
LINTARA_API int32_t qjReadLong(void);
LINTARA_API int q_rd_getint(void);
LINTARA_API double qjReadReal(void);
// As qjReadInt, reading the stream's next line first (without a message) when
// the current line has no field left.
LINTARA_API int qjReadIntNextLine(FILE* stream);
// The rest of the line as a new string (qStringFree).
LINTARA_API char* qjReadText(void);
// One trailing line feed, then one trailing carriage return, removed in place.
LINTARA_API char* qjRemoveCR(char* text);
// Trailing spaces (only) removed in place; null stays null.
LINTARA_API char* qjTrimTrail(char* text);
// "(Line number N)" of the current line while line numbers are printed, else "".
LINTARA_API const char* qjLineNumberText(void);

// ---- Messages and counts ----
// Counts severity 2 as a warning and 3 as an error; with DB_ERR_VERBOSE on
// prints the application message with the arguments on standard output.
// The characters printed, or 0.
LINTARA_API int qjReadMsg(int number, int severity, ...);
LINTARA_API void qjReadPrintLineNumber(void);
LINTARA_API void qjReadPrintHiddenMsgs(void);
// 1 (and both counts cleared) when either count is not 0, else 0.
LINTARA_API int qjReadRecoveryDone(void);
LINTARA_API int qjReadResetCounts(void);  // 0
LINTARA_API int qjReadWarningCount(void);
LINTARA_API int qjReadErrorCount(void);
LINTARA_API void qjReadAddWarning(void);
LINTARA_API void qjReadAddError(void);
// Builds the message as an error located at "<block>.<sheet> <a> <b>" (no
// location without a block or a text) and drops it.
LINTARA_API void qjReadBuildError(int number, block* b, const char* a, const char* c, ...);

// ---- Small helpers ----
// 1 when the text is not null and holds only white space (trimmed in place).
LINTARA_API int qjIsBlank(char* text);
// The box that any point widens.
LINTARA_API void qjEmptyBox(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2);

LINTARA_C_END
