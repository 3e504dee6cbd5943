// Grammar of bus and vector names: tokens, pieces, range brackets, numbers and
// member counts.
//
// Invariants: parsing never reads past the given view; every number is bounded
// (at most 18 characters, magnitude at most 32767) before any arithmetic, and
// counts are 64-bit and capped at kMemberLimit, so no input overflows. Nested
// repetitions deeper than kMaxNesting are error 5, which bounds the recursion.
#include <algorithm>
#include <cstring>

#include "model/buses/busname_internal.h"
#include "runtime/ascii.h"

namespace busname {

// Clearing both arrays first drops the old set and leaves text zero-terminated, since at most 19
// of its 20 bytes are written. s must not be null. An empty s leaves no separators, so a whole
// name then reads as one token.
void Separators::Set(const char* s) {
  std::memset(text, 0, sizeof text);
  std::memset(table, 0, sizeof table);
  for (size_t i = 0; i < sizeof text - 1 && s[i] != '\0'; ++i) {
    text[i] = s[i];
    table[static_cast<unsigned char>(s[i])] = true;
  }
}

// Compares the characters in order, so ",;" and ";," count as different sets although their tables
// match.
bool Separators::operator==(const Separators& o) const {
  return std::strcmp(text, o.text) == 0;
}

// The token is a view into text, and pos stops on the separator after it or at the end, ready for
// the next call. With "," as separator, "{A,B}2,C" gives "{A,B}2" and then "C".
bool q_bus_next_token(std::string_view text, size_t& pos, const Separators& seps, std::string_view& token) {
  const size_t n = text.size();
  while (pos < n && seps.Has(text[pos])) ++pos;
  if (pos >= n) return false;
  const size_t start = pos;
  // Only a leading brace protects separators: "A{B,C}2" is split at the comma. An unclosed "{"
  // runs to the end of the text, and ParseRepetition then rejects it with kBracket.
  if (text[pos] == '{') {
    // Bytes above 127 are never separators or braces, so stepping over a
    // multibyte character byte by byte is stepping over it as a unit.
    int depth = 0;
    for (; pos < n; ++pos) {
      const char c = text[pos];
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        --depth;
      } else if (depth <= 0 && seps.Has(c)) {
        break;
      }
    }
  } else {
    while (pos < n && !seps.Has(text[pos])) ++pos;
  }
  token = text.substr(start, pos - start);
  return true;
}

namespace {

// 99 lies above every radix, so the caller's single test d >= radix also rejects characters that
// are no digit at all.
int DigitValue(char c) {
  if (ascii::IsDigit(static_cast<unsigned char>(c))) return c - '0';
  const char u = ascii::ToUpper(c);
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return 99;
}

bool IsRadixLetter(char c) {
  const char u = ascii::ToUpper(c);
  return u == 'B' || u == 'D' || u == 'H' || u == 'O';
}

// The radix letter comes last in a bracket, so hex digits must be let through before the radix is
// known; q_bus_parse_number later rejects those that don't fit. B and D need no test of their own
// because they lie within A to F.
bool IsFieldChar(char c) {
  const char u = ascii::ToUpper(c);
  return c == '-' || ascii::IsDigit(static_cast<unsigned char>(c)) || (u >= 'A' && u <= 'F') ||
         u == 'H' || u == 'O';
}

// Digits of a number text without its sign.
std::string_view Digits(std::string_view t) {
  return !t.empty() && t[0] == '-' ? t.substr(1) : t;
}

// A lone "0" is not padded, but "00" and "07" are.
bool ZeroPadded(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

// a * b capped at kMemberLimit; both are at most the limit or a parsed count.
int64_t MulCap(int64_t a, int64_t b) {
  // Zero is tested before the cap, so a huge count of an empty list stays 0 rather than becoming
  // the limit.
  if (a == 0 || b == 0) return 0;
  if (a >= kMemberLimit || b >= kMemberLimit) return kMemberLimit;
  return std::min(a * b, kMemberLimit);
}

}  // namespace

// value is written only on success. A lone "-" in radix 10 gives 0, like empty text.
int q_bus_parse_number(std::string_view text, int radix, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (radix == 10 && !text.empty() && text[0] == '-') {
    negative = true;
    i = 1;
  }
  int64_t v = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i]);
    if (d >= radix) return kDigit;
    // Accumulation stops once the limit is passed, but the scan goes on, so a bad digit later in
    // the text is reported as kDigit in preference to kTooLarge.
    if (!tooLarge) {
      v = v * radix + d;
      tooLarge = v > kMaxValue;
    }
  }
  if (tooLarge) return kTooLarge;
  value = static_cast<int32_t>(negative ? -v : v);
  return kOk;
}

// Decides between an index and literal text: "3", "-3", "7:0" and "A/H" are ranges, while "x" and
// a lone "-" are literal. Any colon settles it, so "a:z" counts as a range and then fails in
// q_bus_parse_range with kBadChar.
bool IsRangeContent(std::string_view content) {
  if (content.empty()) return true;
  if (content.find(':') != std::string_view::npos) return true;
  const size_t n = content.size();
  if (n >= 2 && (content[n - 2] == '/' || content[n - 2] == '\\') && IsRadixLetter(content[n - 1]))
    return true;
  const size_t i = content[0] == '-' ? 1 : 0;
  if (i == n) return false;
  for (size_t k = i; k < n; ++k)
    if (!ascii::IsDigit(static_cast<unsigned char>(content[k]))) return false;
  return true;
}

// Works in two passes: the loop records where each field starts and how long it is, then the
// numbers are converted once the radix is known. range is reset only after the syntax checks, and
// consumed is set only once a closing bracket is found.
int q_bus_parse_range(std::string_view text, size_t& consumed, Range& range) {
  // Fields: 0 msb, 1 lsb, 2 step, 3 radix letter.
  size_t begin[4] = {0, 0, 0, 0};
  size_t length[4] = {0, 0, 0, 0};
  int field = 0;
  bool radixField = false;
  size_t i = 0;
  for (;; ++i) {
    if (i >= text.size()) return kBracket;  // not closed
    const char c = text[i];
    // Any closing bracket ends the range, whichever kind opened it, so "[0:3)" is accepted.
    if (IsCloseBracket(c)) break;
    if (IsOpenBracket(c)) return kBracket;  // nested
    if (IsFieldChar(c)) {
      const int f = radixField ? 3 : field;
      if (radixField && length[3] >= 1) return kSyntax;  // a second radix letter
      if (length[f] >= kMaxField) return kTooLarge;
      if (length[f] == 0) begin[f] = i;
      ++length[f];
    } else if (c == ':') {
      // Rejects an empty field before the colon, a colon after the radix mark, and a fourth
      // number.
      if (radixField || length[field] == 0 || field == 2) return kSyntax;
      ++field;
    } else if (c == '/' || c == '\\') {
      if (radixField || length[field] == 0) return kSyntax;
      radixField = true;
    } else {
      return kBadChar;
    }
  }
  consumed = i + 1;
  // Catches text that ends right after ":" or "/", as in "[3:]" or "[3/]".
  if (radixField ? length[3] == 0 : (field > 0 && length[field] == 0)) return kSyntax;

  range = Range{};
  if (!radixField && field == 0 && length[0] == 0) return kOk;  // "[]": no index

  int radix = 10;
  if (radixField) {
    switch (ascii::ToUpper(text[begin[3]])) {
      case 'B': radix = 2; break;
      case 'D': radix = 10; break;
      case 'H': radix = 16; break;
      case 'O': radix = 8; break;
      default: return kBadChar;
    }
  }
  const std::string_view msbText = text.substr(begin[0], length[0]);
  // A single index is a range whose two ends are equal, which gives count 1.
  const std::string_view lsbText = field >= 1 ? text.substr(begin[1], length[1]) : msbText;
  int32_t msb = 0, lsb = 0, step = 1;
  int err = q_bus_parse_number(msbText, radix, msb);
  if (err == kOk) err = q_bus_parse_number(lsbText, radix, lsb);
  if (err == kOk && field == 2) err = q_bus_parse_number(text.substr(begin[2], length[2]), radix, step);
  if (err != kOk) return err;
  // The sign of a written step is dropped, because the direction comes from comparing msb and lsb
  // below.
  if (step < 0) step = -step;
  if (step == 0) return kZeroStep;

  const int64_t diff = lsb > msb ? int64_t{lsb} - msb : int64_t{msb} - lsb;
  // The last member need not be lsb: [0:7:3] has 7 / 3 + 1 = 3 members, 0, 3 and 6.
  const int64_t count = diff / step + 1;
  if (count >= kMemberLimit) return kTooLarge;

  const std::string_view d0 = Digits(msbText), d1 = Digits(lsbText);
  range.msb = msb;
  range.lsb = lsb;
  range.step = lsb < msb ? -step : step;
  range.radix = radix;
  // One padded end pads every index to the longer end, sign not counted: [00:7] gives 00 to 07,
  // while [1:10] stays unpadded.
  range.pad = ZeroPadded(d0) || ZeroPadded(d1) ? static_cast<int32_t>(std::max(d0.size(), d1.size())) : 0;
  range.count = count;
  return kOk;
}

namespace {

// Finds the brace that matches the first one and reads the count after it. The inner text is only
// cut out here; NameWidth checks it by recursion.
int ParseRepetition(std::string_view text, Token& token) {
  int depth = 0;
  size_t close = std::string_view::npos;
  for (size_t i = 0; i < text.size() && close == std::string_view::npos; ++i) {
    if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}' && --depth == 0) {
      close = i;
    }
  }
  if (close == std::string_view::npos) return kBracket;  // unbalanced braces
  const std::string_view count = text.substr(close + 1);
  if (count.empty()) return kSyntax;
  for (char c : count) {
    if (c == '}') return kBracket;
    if (!ascii::IsDigit(static_cast<unsigned char>(c))) return kSyntax;
  }
  if (count.size() > kMaxField) return kTooLarge;
  int64_t n = 0;
  // At most 18 digits reach this loop, so the value fits in 64 bits.
  for (char c : count) n = n * 10 + (c - '0');
  if (n <= 0) return kSyntax;
  token.repetition = true;
  token.inner = text.substr(1, close - 1);
  token.count = n;
  return kOk;
}

}  // namespace

// Cuts a token into pieces whose member counts multiply. The pieces hold views into text, which
// must outlive them. A repetition leaves *token.pieces untouched.
int ParseToken(std::string_view text, Token& token) {
  token.repetition = false;
  token.inner = {};
  token.count = 0;
  if (!text.empty() && text[0] == '{') return ParseRepetition(text, token);

  std::vector<Piece>& pieces = *token.pieces;
  pieces.clear();
  Piece cur;
  bool hasRange = false;
  size_t litBegin = 0, litEnd = 0;  // literal of cur: text[litBegin, litEnd)
  auto flush = [&]() {
    if (hasRange || litEnd > litBegin) {
      cur.literal = text.substr(litBegin, litEnd - litBegin);
      pieces.push_back(cur);
    }
    cur = Piece{};
    hasRange = false;
    litBegin = litEnd = 0;
  };

  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // A closing bracket without an opening one falls in here too and is kept as literal text.
    if (!IsOpenBracket(c)) {
      if (litEnd == litBegin) litBegin = i;
      litEnd = ++i;
      continue;
    }
    size_t close = i + 1;
    while (close < text.size() && !IsCloseBracket(text[close])) {
      if (IsOpenBracket(text[close])) return kBracket;  // nested
      ++close;
    }
    if (close >= text.size()) return kBracket;  // not closed
    if (!IsRangeContent(text.substr(i + 1, close - i - 1))) {
      // Literal brackets: A[x] is one member A[x].
      if (litEnd == litBegin) litBegin = i;
      // The literal grows across the bracket, so text before and after it stays in one piece.
      litEnd = i = close + 1;
      continue;
    }
    Range range;
    size_t consumed = 0;
    const int err = q_bus_parse_range(text.substr(i + 1), consumed, range);
    if (err != kOk) return err;
    i += 1 + consumed;
    // A range after a literal completes the piece, so A[0:1]B[2:3] becomes A[0:1] and B[2:3]. A
    // range that comes first stays open to collect the literal after it.
    if (!hasRange && litEnd > litBegin) {
      cur.range = range;  // literal first: A[0:3]
      cur.literalFirst = true;
      hasRange = true;
      flush();
    } else {
      if (hasRange) flush();  // [0:1]A then [2:3]: a new piece
      cur.range = range;      // range first: [0:3]A
      hasRange = true;
    }
  }
  flush();
  return kOk;
}

// Widths of tokens add up, while pieces within a token multiply: "A[0:1][0:2],B" gives 2 * 3 + 1 =
// 7.
int64_t NameWidth(std::string_view name, const Separators& seps, int depth, int& err,
                  std::vector<Piece>& scratch) {
  err = kOk;
  int64_t total = 0;
  size_t pos = 0;
  std::string_view text;
  Token token;
  token.pieces = &scratch;
  while (q_bus_next_token(name, pos, seps, text)) {
    err = ParseToken(text, token);
    if (err != kOk) return 0;
    int64_t width = 1;
    if (token.repetition) {
      if (depth + 1 >= kMaxNesting) {
        err = kTooLarge;
        return 0;
      }
      const int64_t count = token.count;
      // The recursion overwrites the shared scratch, which is harmless because a repetition token
      // doesn't use its pieces.
      const int64_t inner = NameWidth(token.inner, seps, depth + 1, err, scratch);
      if (err != kOk) return 0;
      width = MulCap(count, inner);
    } else {
      for (const Piece& p : scratch) width = MulCap(width, p.range.count);
    }
    if (width >= kMemberLimit) {
      err = kTooLarge;
      return 0;
    }
    // A sum that reaches the limit is returned as kMemberLimit with err still kOk, so callers must
    // test the result as well as err.
    total = std::min(total + width, kMemberLimit);
  }
  return total;
}

// Digits are produced lowest first in tmp and then reversed. The sign is not part of the padding:
// -5 with pad 2 gives "-05". No terminator is written.
size_t FormatIndex(int32_t value, int radix, int pad, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  char tmp[40];
  size_t n = 0;
  // Widening before the negation keeps the smallest 32-bit value from overflowing.
  uint32_t u = value < 0 ? static_cast<uint32_t>(-int64_t{value}) : static_cast<uint32_t>(value);
  do {
    tmp[n++] = kDigits[u % static_cast<uint32_t>(radix)];
    u /= static_cast<uint32_t>(radix);
  } while (u != 0);
  while (n < static_cast<size_t>(pad) && n < 32) tmp[n++] = '0';
  size_t len = 0;
  if (value < 0) out[len++] = '-';
  while (n > 0) out[len++] = tmp[--n];
  return len;
}

}  // namespace busname
