// Logical lines and fields of the sheet reader, and the state every read in
// progress shares: message counts, the nesting of reads and the two print
// flags. Numbers are read with our own scanners, never with the C library's
// locale-dependent ones.
#include "sheetfiles/io/read_state_internal.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "model/core/block.h"
#include "model/names/block_names.h"
#include "runtime/kzerr.h"
#include "runtime/kzmsg.h"
#include "runtime/kzreport.h"
#include "runtime/kzstr.h"
#include "runtime/zvfile_internal.h"
#include "runtime/zvstream.h"
#include "settings/app_configuration_utils.h"
#include "sheetfiles/io/read_seam_internal.h"
#include "sheetfiles/io/sheet_format.h"
#include "sheetfiles/io/sheet_messages.h"
#include "sheetfiles/load/current_block_internal.h"

int q_rcancelled = 0;
int q_canc = 0;

namespace Qrl::SheetFiles {

namespace {

// State() starts with this reader as the current one, so the flat field functions have a reader to
// work on even when no read has installed its own.
LineReader& DefaultLines() {
  static LineReader* lines = new LineReader();  // never destroyed
  return *lines;
}

// Appends the continuation lines that follow; `out` holds the line read so
// far with its line feed. `zero` is set when one held a zero byte.
void JoinContinuations(FILE* stream, std::string& out, bool& zero) {
  for (;;) {
    const int c = zvGetc(stream);
    if (c == EOF) return;
    // The character is only peeked at: put back, it is still there as the first character of the
    // line read below, or of the next record.
    zvUngetc(c, stream);
    if (c != kContinuationChar) return;
    size_t length = 0;
    const char* next = zvReadLineSized(stream, &length);
    if (next == nullptr) return;
    // The length counts the bytes read while strlen stops at the first zero byte, so a difference
    // shows that one was inside. The text after it is not appended.
    if (std::strlen(next) < length) zero = true;
    if (next[1] == '\n' || next[1] == '\0') continue;  // "+" alone adds nothing
    // The parts are joined with nothing between them, and the two characters skipped are the mark
    // and the one after it. "T 10 20" followed by "+ 30" gives "T 10 2030"; a separate field needs
    // a further blank after the mark.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    out += next + 2;
  }
}

}  // namespace

// Reads up to the first character that is not a digit, so "12ab" gives 12 and text without digits
// gives 0. Values beyond 32 bits are held at the nearest limit.
int32_t ParseInt(const char* s) {
  while (IsSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    // Digits are dropped once v has passed 2^32, which keeps the 64-bit value from overflowing and
    // is already enough for the clamp below. "99999999999" stops growing at 9999999999 and returns
    // 2147483647.
    if (v <= int64_t{1} << 32) v = v * 10 + (*s - '0');
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// ---- Shared state ----

ReadState& State() {
  static ReadState* state = [] {
    auto* s = new ReadState();  // never destroyed
    s->current = &DefaultLines();
    return s;
  }();
  return *state;
}

// Finds the extent of the number by hand, then converts exactly that range. On success *end is the
// first character after the number; without digits it is s itself, so a caller can tell "nothing
// read" from a real 0.
double ParseReal(const char* s, const char** end) {
  const char* p = s;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  // The sign is taken off here because std::from_chars does not accept a leading plus; it is put
  // back at the return.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* digits = p;
  size_t mantissa = 0;
  while (*p >= '0' && *p <= '9') ++p, ++mantissa;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, ++mantissa;
  }
  if (mantissa == 0) {
    if (end != nullptr) *end = s;
    return 0.0;
  }
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // An exponent counts only when it has digits: "2e" gives 2 with the end at the "e", while
    // "2e3" gives 2000.
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(digits, p, v, std::chars_format::general);
  // from_chars leaves v unchanged when out of range, so the sign of the exponent picks the result:
  // "1e400" gives infinity and "1e-400" gives 0.
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small 0, as strtod does.
    const char* e = digits;
    while (e < p && *e != 'e' && *e != 'E') ++e;
    const bool tiny = e < p && e[1] == '-';
    v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || ptr != p) {
    v = 0.0;
  }
  if (end != nullptr) *end = p;
  return negative ? -v : v;
}

bool ReadLogicalLine(FILE* stream, std::string& out, bool* zeroes) {
  out.clear();
  if (zeroes != nullptr) *zeroes = false;
  if (stream == nullptr) return false;
  size_t length = 0;
  const char* first = zvReadLineSized(stream, &length);
  // A line that begins with the end-of-file byte ends the reading just as the real end does, and
  // out stays empty.
  if (first == nullptr || static_cast<unsigned char>(first[0]) == kEndOfFileByte) return false;
  out = first;
  bool zero = out.size() < length;
  JoinContinuations(stream, out, zero);
  if (zeroes != nullptr) *zeroes = zero;
  return true;
}

// Keyed by the block's address. qjReadCutTextNote also asks for the block's kBlockTextsCut flag,
// so a note without that flag is not shown.
std::unordered_map<const block*, std::string>& CutTextNotes() {
  static auto* notes = new std::unordered_map<const block*, std::string>();  // never destroyed
  return *notes;
}

void NoteCutText(const block* b, std::string note) {
  if (note.empty()) {
    CutTextNotes().erase(b);
  } else {
    CutTextNotes()[b] = std::move(note);
  }
}

// ---- Lines ----

const char* LineReader::ReadLine() {
  // Counts logical lines: a record and its continuation lines count as one, so the number can be
  // lower than the physical line. The failed read at the end counts too.
  ++lineNumber_;
  // Cleared before reading, so that after a failed read the field functions report a missing field
  // instead of using the old line.
  haveLine_ = false;
  haveCursor_ = false;
  token_[0] = '\0';
  bool zeroes = false;
  if (!ReadLogicalLine(stream_, line_, &zeroes)) {
    line_.clear();
    return nullptr;
  }
  if (zeroes && zeroLines_++ == 0) firstZeroLine_ = lineNumber_;
  // The line feed has to go first, since the carriage return of a CR LF pair is last only after
  // that.
  if (!line_.empty() && line_.back() == '\n') line_.pop_back();
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  haveLine_ = true;
  SetCursorAfterKind();
  return line_.c_str();
}

// Steps over the one-character record kind and the blanks after it: in "L 10 20" the cursor lands
// on the 1 of 10. An empty line still gets a cursor, and the first Token call then finds nothing.
void LineReader::SetCursorAfterKind() {
  haveCursor_ = true;
  cursor_ = 0;
  if (line_.empty()) return;
  cursor_ = 1;
  while (cursor_ < line_.size() && IsSpace(line_[cursor_])) ++cursor_;
}

// ---- Fields ----

void LineReader::SkipTo(size_t pos) {
  if (!haveLine_) return;
  haveCursor_ = true;
  cursor_ = pos < line_.size() ? pos : line_.size();
  while (cursor_ < line_.size() && IsSpace(line_[cursor_])) ++cursor_;
}

// The result lies in the reader's own buffer and is overwritten by the next call. haveCursor_ goes
// false when a field is asked for and none is left, not when the last one is taken. With "J 5" the
// first call gives "5" and keeps the cursor; the second gives "" and drops it, which is how
// ReadInt and ReadReal notice a missing field.
const char* LineReader::Token() {
  token_[0] = '\0';
  if (!haveCursor_) return token_;
  const size_t n = line_.size();
  while (cursor_ < n && IsSpace(line_[cursor_])) ++cursor_;
  if (cursor_ >= n) {
    haveCursor_ = false;
    return token_;
  }
  size_t len = 0;
  while (cursor_ < n && !IsSpace(line_[cursor_])) {
    // Characters beyond kFieldMax are dropped, but the cursor still passes the whole field, so the
    // next one starts in the right place.
    if (len < static_cast<size_t>(kFieldMax)) token_[len++] = line_[cursor_];
    ++cursor_;
  }
  token_[len] = '\0';
  while (cursor_ < n && IsSpace(line_[cursor_])) ++cursor_;
  return token_;
}

// A missing field counts as an error and gives -1, which a field may also hold; the error count
// tells them apart. A field that is not a number gives 0 without a message.
int32_t LineReader::ReadInt() {
  Token();
  if (haveCursor_) return ParseInt(token_);
  qjReadMsg(kMsgIntMissing, 3, -1, qjLineNumberText());
  return -1;
}

double LineReader::ReadReal() {
  Token();
  if (haveCursor_) return ParseReal(token_, nullptr);
  qjReadMsg(kMsgRealMissing, 3, -1.0, qjLineNumberText());
  return -1.0;
}

std::string LineReader::ReadText() {
  if (!haveCursor_) {
    qjReadMsg(kMsgTextMissing, 3, qjLineNumberText());
    return std::string();
  }
  size_t start = cursor_, end = line_.size();
  while (start < end && IsSpace(line_[start])) ++start;
  while (end > start && line_[end - 1] == ' ') --end;
  // The cursor moves to the end but stays valid, so a second ReadText on the same line gives an
  // empty string without an error.
  cursor_ = line_.size();
  // The setting is looked up only for a text that is too long. A cut is a warning, and
  // lastCutLength_ keeps the length before it.
  if (end - start > static_cast<size_t>(kTextMax) &&
      Qrl::iAppConfigurationUtils::Instance().GetMode("UNLIMITED_TEXT") == 0) {
    ++cutTexts_;
    lastCutLength_ = end - start;
    qjReadMsg(kMsgTextCut, 2, static_cast<int>(end - start), kTextMax, qjLineNumberText());
    end = start + kTextMax;
  }
  return line_.substr(start, end - start);
}

// Moves on by one line at most and reports no missing field. False means the stream ended; a next
// line without a field gives 0 and true. ReadLine puts the cursor behind the first character of
// the new line, as for a record kind.
bool LineReader::ReadIntAcrossLines(int32_t& value) {
  Token();
  if (!haveCursor_) {
    if (ReadLine() == nullptr) return false;
    Token();
  }
  value = haveCursor_ ? ParseInt(token_) : 0;
  return true;
}

}  // namespace Qrl::SheetFiles

using namespace Qrl::SheetFiles;

// ---- Flat line and field functions (on the current read) ----

const char* qjReadLine(FILE* stream) {
  LineReader& lines = *State().current;
  lines.SetStream(stream);
  return lines.ReadLine();
}

const char* qjReadToken(void) { return State().current->Token(); }
int qjReadInt(void) { return State().current->ReadInt(); }
int32_t qjReadLong(void) { return State().current->ReadInt(); }
int q_rd_getint(void) { return qjReadInt(); }
double qjReadReal(void) { return State().current->ReadReal(); }

int qjReadIntNextLine(FILE* stream) {
  LineReader& lines = *State().current;
  lines.SetStream(stream);
  int32_t v = -1;
  if (!lines.ReadIntAcrossLines(v)) return -1;
  return v;
}

// The caller gets its own copy; the extra character is for the closing zero.
char* qjReadText(void) {
  const std::string text = State().current->ReadText();
  char* copy = q_alloc_string(static_cast<int>(text.size()) + 1);
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

char* qjRemoveCR(char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
  if (n > 0 && text[n - 1] == '\r') text[--n] = '\0';
  return text;
}

char* qjTrimTrail(char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  return text;
}

// The text lies in one static string, so the pointer holds until the next call that builds a
// number. It is empty until qjReadPrintLineNumber has been called.
const char* qjLineNumberText(void) {
  static std::string text;
  if (!State().printLineNumbers) return "";
  text = "(Line number " + std::to_string(State().current->LineNumber()) + ")";
  return text.c_str();
}

// ---- Messages and counts ----

int qjReadMsg(int number, int severity, ...) {
  ReadState& s = State();
  // Counting comes before the verbosity check, so the counts are right even when nothing is
  // printed. Severities other than 2 and 3 are not counted.
  if (severity == 2) ++s.warnings;
  if (severity == 3) ++s.errors;
  if (Qrl::iAppConfigurationUtils::Instance().GetMode("DB_ERR_VERBOSE") == 0) return 0;
  va_list args;
  va_start(args, severity);
  const int n = PrintMessageVa(number, args);
  va_end(args);
  return n;
}

void qjReadPrintLineNumber(void) { State().printLineNumbers = true; }
void qjReadPrintHiddenMsgs(void) { State().printHidden = true; }

// Answers 1 if anything was counted since the last reset and clears both counts, so an immediate
// second call answers 0.
int qjReadRecoveryDone(void) {
  ReadState& s = State();
  if (s.warnings == 0 && s.errors == 0) return 0;
  s.warnings = s.errors = 0;
  return 1;
}

int qjReadResetCounts(void) {
  State().warnings = State().errors = 0;
  return 0;
}

int qjReadWarningCount(void) { return State().warnings; }
int qjReadErrorCount(void) { return State().errors; }

const char* qjReadCutTextNote(const block* b) {
  if (b == nullptr || !b->GetFlag(kBlockTextsCut)) return "";
  const auto found = CutTextNotes().find(b);
  return found != CutTextNotes().end() ? found->second.c_str() : "";
}
void qjReadAddWarning(void) { ++State().warnings; }
void qjReadAddError(void) { ++State().errors; }

void qjReadBuildError(int number, block* b, const char* a, const char* c, ...) {
  std::string location;
  // The location needs the block and both texts; if one is null the error is built without it.
  // Block "amp" with sheet id 2 and the texts "R5" and "10" gives "amp.2 R5 10".
  const bool located = b != nullptr && a != nullptr && c != nullptr;
  if (located) {
    const char* name = b->GetName() != nullptr ? b->GetName() : "";
    location = std::string(name) + "." + std::to_string(b->GetSheetId()) + " " + a + " " + c;
  }
  va_list args;
  va_start(args, c);
  errorObject* error = kzErrBuildVa(located ? location.c_str() : nullptr, get_msg_file(), number, args);
  va_end(args);
  kzErrRelease(error);
}

// ---- Small helpers ----

int qjIsBlank(char* text) {
  // Null answers 0, unlike an empty string, which counts as blank.
  if (text == nullptr) return 0;
  return *kzStrTrim(text) == '\0' ? 1 : 0;
}

// An inside-out box: the first point merged into it by minimum and maximum replaces all four
// values. The low value is -2147483647, one above the 32-bit minimum, so negating it does not
// overflow. A null pointer skips that value.
void qjEmptyBox(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
  if (x1 != nullptr) *x1 = 2147483647;
  if (y1 != nullptr) *y1 = 2147483647;
  if (x2 != nullptr) *x2 = -2147483647;
  if (y2 != nullptr) *y2 = -2147483647;
}
