// The message compiler: definition lines of a catalogue source into the
// binary catalogue format read by kzmsg.cpp.
//
// Invariants:
// - The output starts with the 15-word header template and ends with the
//   index; the header is rewritten with the index offset only after every
//   message was written, so a stopped compilation leaves no valid catalogue.
// - Every written message is a valid format whose argument positions run from
//   1 without gaps, each with one type and none a count target (%hn, %ln,
//   which readers refuse); its index length counts the NUL.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ascii.h"
#include "runtime/kzformat.h"
#include "runtime/kzformat_internal.h"
#include "runtime/kzmsg.h"
#include "runtime/kzregexp.h"
#include "runtime/zvstream.h"

namespace {

// Turns a text source of numbered definitions into one binary catalogue in a single pass. Run
// writes a provisional header, Lines joins and matches the source lines, ReadQuoted decodes each
// literal, and Define checks the text and appends it to the output. index_ meanwhile collects
// where each numbered message went; Finish sorts it, writes it behind the messages and returns to
// the start to complete the header. The steps share header_, index_ and line_, which are not
// reset, so an object serves one Run.
constexpr int kHeaderWords = 15;

// Finish writes this record straight from memory as three 4-byte words, so the members must stay
// three int32_t in this order. The offset is the position of the text's first byte in the output.
struct Entry {
  int32_t number;
  int32_t offset;
  int32_t length;
};

bool IsHex(char c) {
  return ascii::IsDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Reads a quoted literal with C escapes starting at the quote; the position
// after the closing quote, or null when it is not closed or holds a NUL.
const char* ReadQuoted(const char* p, std::string& out) {
  out.clear();
  ++p;  // the opening quote
  while (*p && *p != '"') {
    if (*p != '\\') {
      out += *p++;
      continue;
    }
    ++p;
    char c = *p;
    if (!c) return nullptr;
    switch (c) {
      case 'n':
        out += '\n';
        ++p;
        break;
      case 't':
        out += '\t';
        ++p;
        break;
      case 'r':
        out += '\r';
        ++p;
        break;
      case 'b':
        out += '\b';
        ++p;
        break;
      case 'f':
        out += '\f';
        ++p;
        break;
      case 'v':
        out += '\v';
        ++p;
        break;
      case 'a':
        out += '\a';
        ++p;
        break;
      // Takes at most two hex digits, so \x41B gives 'A' (4 * 16 + 1 = 65) followed by a plain B.
      // Zero is refused because the text is handled as a C string later on.
      case 'x': {
        ++p;
        int value = 0, digits = 0;
        while (digits < 2 && IsHex(*p)) {
          char h = *p++;
          value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          ++digits;
        }
        if (digits == 0 || value == 0) return nullptr;
        out += static_cast<char>(value);
        break;
      }
      default:
        // The position still stands on the first digit, so the loop reads up to three octal digits
        // including this one: \101 gives 65, while \400 gives 256, which does not fit a byte and
        // fails.
        if (c >= '0' && c <= '7') {
          int value = 0, digits = 0;
          while (digits < 3 && *p >= '0' && *p <= '7') value = value * 8 + (*p++ - '0'), ++digits;
          if (value == 0 || value > 255) return nullptr;
          out += static_cast<char>(value);
        } else {
          out += c;  // \\ \" \' \? and any other character stand for themselves
          ++p;
        }
        break;
    }
  }
  return *p == '"' ? p + 1 : nullptr;
}

class Compiler {
 public:
  Compiler(FILE* source, kzDufsBID* out, kzMsgReportFn report, void* user)
      : source_(source), out_(out), report_(report), user_(user) {}

  int Run() {
    if (!source_ || !out_) {
      Report(-2, 0, 0, nullptr);
      return -2;
    }
    zvFseek(source_, 0, SEEK_SET);
    kzDufsBRewind(out_);
    header_[0] = KZ_MSG_MAGIC;
    // The version words keep -1 when the source holds no valid definition 0. Writing the header
    // now reserves its 60 bytes, so the messages start behind it; the index offset in word 4 is
    // still 0.
    header_[1] = header_[2] = header_[3] = -1;
    if (!WriteHeader()) return Fail();
    // The match ends on the opening quote, which Lines relies on to find the literal. Group 2 is
    // the digit of -1 or -2 and group 3 an unsigned number; a line with another negative number
    // does not match and is skipped with code 1.
    definition_.reset(kzRegexpCompile(
        "^#[ \t]*define[ \t]+[_a-zA-Z][_a-zA-Z0-9]*[ \t]+(-([12])|([0-9]+))[ \t]+/\\*[ \t]*\""));
    version_.reset(kzRegexpCompile("^([0-9]+)\\.([0-9]+)\\.([0-9]+)$"));
    int result = Lines();
    return result == 0 ? Finish() : result;
  }

 private:
  // Without a report routine the answer is 0, so a bad definition is left out silently and the
  // compilation can still return 0.
  int Report(int code, int line, int number, const char* text) {
    return report_ ? report_(code, line, number, text, user_) : 0;
  }

  int Fail() {
    Report(-3, line_, 0, nullptr);
    return -3;
  }

  bool Write(const void* data, int count, int size) {
    return kzDufsBWrite(out_, data, count, size) == count;
  }

  bool WriteHeader() {
    if (kzDufsBSeek(out_, 0, SEEK_SET) != 0) return false;
    return Write(header_, kHeaderWords, 4);
  }

  // The offset is taken before the write and so points at the 2-byte length, not at the text. That
  // length counts the NUL that is written with the text.
  bool WriteCounted(const std::string& text, int32_t* offset) {
    *offset = static_cast<int32_t>(kzDufsBTell(out_));
    auto length = static_cast<int16_t>(text.size() + 1);
    return Write(&length, 1, 2) && Write(text.c_str(), static_cast<int>(text.size()) + 1, 1);
  }

  // The next logical line (continuations joined) or false at the end.
  bool NextLine(std::string& line) {
    line.clear();
    bool any = false;
    while (const char* raw = zvReadLine(source_)) {
      any = true;
      ++line_;
      std::string part(raw);
      bool ended = !part.empty() && part.back() == '\n';
      if (ended) part.pop_back();
      if (!part.empty() && part.back() == '\r') part.pop_back();
      // A backslash joins lines only when a newline followed it; at the end of a last line without
      // newline it stays in the text. The carriage return was removed first, so sources with CR LF
      // line ends continue as well.
      if (ended && !part.empty() && part.back() == '\\') {
        part.pop_back();
        line += part;
        continue;
      }
      line += part;
      break;
    }
    return any;
  }

  int Lines() {
    std::string line;
    while (NextLine(line)) {
      int first_line = line_;
      kzRegmatch m{};
      if (!kzRegexpExec(definition_.get(), &m, line.c_str())) {
        Report(1, first_line, 0, line.c_str());
        continue;
      }
      int number;
      if (m.startp[2]) {
        number = -(*m.startp[2] - '0');
      } else {
        // The cap keeps a long run of digits from overflowing 64 bits while staying well above
        // INT32_MAX, so 2147483648 and anything larger is still recognised as too big below.
        int64_t n = 0;
        for (const char* p = m.startp[3]; p < m.endp[3]; ++p)
          n = std::min<int64_t>(n * 10 + (*p - '0'), INT64_C(1) << 40);
        if (n > INT32_MAX) {
          if (int stop = Stop(-4, first_line, 0, line)) return stop;
          continue;
        }
        number = static_cast<int>(n);
      }
      std::string text;
      const char* after = ReadQuoted(m.endp[0] - 1, text);
      if (!after) {
        if (int stop = Stop(-4, first_line, number, line)) return stop;
        continue;
      }
      while (*after == ' ' || *after == '\t') ++after;
      if (std::strncmp(after, "*/", 2) != 0) {
        // The report's answer does not matter here: a missing comment end stops the compilation in
        // every case.
        Report(-5, first_line, number, line.c_str());
        return -5;
      }
      int result = Define(number, text, first_line, line);
      if (result != 1) return result;
    }
    return 0;
  }

  // A non-zero answer of the report stops with the code.
  int Stop(int code, int line, int number, const std::string& text) {
    return Report(code, line, number, text.c_str()) ? code : 0;
  }

  // 1 to go on, else the result of the compilation.
  int Define(int number, const std::string& text, int line, const std::string& source) {
    // Number 0 carries the version and gets no index entry. The text "5.0.2" puts 5, 0 and 2 into
    // header words 1 to 3 and the position of the stored text into word 5.
    if (number == 0) {
      kzRegmatch m{};
      if (!kzRegexpExec(version_.get(), &m, text.c_str())) {
        if (int stop = Stop(-6, line, number, source)) return stop;
        return 1;
      }
      for (int i = 0; i < 3; ++i) {
        int64_t v = 0;
        for (const char* p = m.startp[i + 1]; p && p < m.endp[i + 1]; ++p)
          v = std::min<int64_t>(v * 10 + (*p - '0'), INT32_MAX);
        header_[1 + i] = static_cast<int32_t>(v);
      }
      if (!WriteCounted(text, &header_[5])) return Fail();
      Report(0, line, number, source.c_str());
      return 1;
    }
    if (number < 0) {
      // The stored length is a signed 16-bit count that includes the NUL: 32766 characters give
      // 32767, the largest value it can hold.
      if (text.size() > 32766) {
        if (int stop = Stop(-4, line, number, source)) return stop;
        return 1;
      }
      if (!WriteCounted(text, &header_[number == -1 ? 6 : 7])) return Fail();
      Report(0, line, number, source.c_str());
      return 1;
    }
    std::vector<int> types;
    const kzFmtArgCheck check = kzFmtArgList(text.c_str(), types);
    if (check == kzFmtArgCheck::kBad || check == kzFmtArgCheck::kCount) {
      if (int stop = Stop(-1, line, number, source)) return stop;
      return 1;
    }
    if (check == kzFmtArgCheck::kGap) {
      if (int stop = Stop(-7, line, number, source)) return stop;
      return 1;
    }
    if (!text.empty() && text[0] == '[') {
      size_t close = text.find(']');
      size_t letter = 1;
      while (letter < close && close != std::string::npos &&
             (text[letter] == ' ' || text[letter] == '\t'))
        ++letter;
      // Looks at the first non-blank character after the bracket, in either case: "[ w]" passes as
      // W. An empty or unclosed bracket is not checked. When the report answers 0 the message is
      // still written, unlike after the other problems.
      if (close != std::string::npos && letter < close &&
          !std::strchr("DEFISWZ", text[letter] & ~0x20)) {
        if (int stop = Stop(-9, line, number, source)) return stop;
      }
    }
    // A message is its text with the NUL, a 2-byte argument count and one 2-byte type code per
    // argument. The entry is taken before the write so that its offset is the start of the text.
    Entry e{number, static_cast<int32_t>(kzDufsBTell(out_)), static_cast<int32_t>(text.size() + 1)};
    auto count = static_cast<int16_t>(types.size());
    if (!Write(text.c_str(), e.length, 1) || !Write(&count, 1, 2)) return Fail();
    for (int t : types) {
      auto code = static_cast<int16_t>(t);
      if (!Write(&code, 1, 2)) return Fail();
    }
    index_.push_back(e);
    Report(0, line, number, source.c_str());
    return 1;
  }

  int Finish() {
    std::stable_sort(index_.begin(), index_.end(),
                     [](const Entry& a, const Entry& b) { return a.number < b.number; });
    // Equal numbers are neighbours after the sort. When the report lets a duplicate pass, both
    // entries stay in the index, in source order. The line is given as 0 because entries do not
    // keep it.
    for (size_t i = 1; i < index_.size(); ++i) {
      if (index_[i].number == index_[i - 1].number) {
        if (int stop = Stop(-8, 0, index_[i].number, std::string())) return stop;
      }
    }
    // The index begins with its 4-byte count, and this position is what the header points to. It
    // has to be read before the count is written.
    header_[4] = static_cast<int32_t>(kzDufsBTell(out_));
    auto count = static_cast<int32_t>(index_.size());
    if (!Write(&count, 1, 4)) return Fail();
    for (const Entry& e : index_) {
      if (!Write(&e, 3, 4)) return Fail();
    }
    if (!WriteHeader()) return Fail();
    // Rewriting the header left the position just behind it; this leaves the output at its end for
    // the caller.
    if (kzDufsBSeek(out_, 0, SEEK_END) != 0) return Fail();
    return 0;
  }

  FILE* source_;
  kzDufsBID* out_;
  kzMsgReportFn report_;
  void* user_;
  int32_t header_[kHeaderWords] = {};
  std::vector<Entry> index_;
  struct FreeRegexp {
    void operator()(kzRegexp* r) const { kzRegexpFree(r); }
  };
  std::unique_ptr<kzRegexp, FreeRegexp> definition_;
  std::unique_ptr<kzRegexp, FreeRegexp> version_;
  int line_ = 0;
};

}  // namespace

int kzMsgCompile(FILE* source, kzDufsBID* output, kzMsgReportFn report, void* user) {
  return Compiler(source, output, report, user).Run();
}
