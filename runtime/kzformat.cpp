// The printf engine of the older layer and its entry points.
//
// A format is decoded once into a program of pieces (literal runs and
// conversions taken apart, by the format grammar's expression read left to
// right); programs of recently used formats are kept by the format's address
// and checked against its text. The engine runs a program without callbacks
// and formats each value itself (integers and floating-point numbers never go
// through the C library, so the locale plays no part). Output invariants: at
// most len - 1 characters are written and the buffer is always terminated; the
// count of characters produced goes on past the buffer, so the caller learns
// the size it needs. Padding and zeros are counted without being materialised,
// so a huge width or precision costs nothing beyond what fits in the buffer.
#include "runtime/kzformat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzformat_internal.h"
#include "runtime/kzmem.h"
#include "runtime/kzmsg.h"
#include "runtime/kzstr.h"

// The catalogue code is optional at link time: without it the error layer
// raises 1600 with its "internal message file error" text.
extern "C" __attribute__((weak)) kzMsgFile* kzMsgLib(void);

namespace {

constexpr int kMalformedFormat = 1600;
constexpr int kMaxPosition = 128;
constexpr const char* kStaticTag = "kzStaticBuffer";

// ---- Static buffers ----

// A buffer that only grows, released by the exit clean-ups (memory debugging).
struct StaticBuf {
  char* data = nullptr;
  int size = 0;
};

void ReleaseStatic(void* slot) {
  auto* b = static_cast<StaticBuf*>(slot);
  kzMemFree(b->data);
  b->data = nullptr;
  b->size = 0;
}

// Makes room for size bytes (contents not kept).
char* Reserve(StaticBuf& b, int size) {
  if (b.size >= size) return b.data;
  if (b.data) {
    kzOnExitCancel(ReleaseStatic, &b);
    kzMemFree(b.data);
  }
  b.data = static_cast<char*>(kzMemAlloc(size, kStaticTag));
  b.size = size;
  kzOnExit(ReleaseStatic, &b);
  kzOnExitSetOrder(ReleaseStatic, 90);
  return b.data;
}

StaticBuf g_work;    // kzFormat's work buffer
StaticBuf g_result;  // kzFormat's result
StaticBuf g_digits;  // kzCvtInt64's text

// ---- Output ----

// The engine's output: copies what fits below the capacity and counts all;
// Finish terminates it.
struct Out {
  char* buf = nullptr;
  int64_t cap = 0;    // length - 1
  int64_t count = 0;  // characters produced, also past the capacity

  void Append(const char* s, size_t n) {
    if (count + static_cast<int64_t>(n) <= cap) {
      std::memcpy(buf + count, s, n);
    } else if (count < cap) {
      std::memcpy(buf + count, s, static_cast<size_t>(cap - count));
    }
    count += static_cast<int64_t>(n);
  }
  void Fill(char c, int64_t n) {
    if (n <= 0) return;
    if (count < cap) std::memset(buf + count, c, static_cast<size_t>(std::min(cap - count, n)));
    count += n;
  }
  void Finish() { buf[std::min(count, cap)] = '\0'; }
};

// A number laid out as: left blanks, sign, prefix, zeros, body, inner zeros,
// tail, right blanks. Only the blanks and zeros can be large.
struct Layout {
  char sign[2] = {0, 0};
  const char* prefix = "";
  int64_t zeros = 0;
  const char* body = "";
  size_t bodyLen = 0;
  int64_t innerZeros = 0;
  const char* tail = "";
  size_t tailLen = 0;

  int64_t Length() const {
    return (sign[0] ? 1 : 0) + static_cast<int64_t>(std::strlen(prefix)) + zeros +
           static_cast<int64_t>(bodyLen) + innerZeros + static_cast<int64_t>(tailLen);
  }
  // Pads to the width: with zeros after sign and prefix, or with blanks.
  void Emit(Out& out, int64_t width, bool left, bool zeroFill) {
    int64_t pad = std::max<int64_t>(0, width - Length());
    if (zeroFill && !left) {
      zeros += pad;
      pad = 0;
    }
    if (!left) out.Fill(' ', pad);
    if (sign[0]) out.Append(sign, 1);
    out.Append(prefix, std::strlen(prefix));
    out.Fill('0', zeros);
    out.Append(body, bodyLen);
    out.Fill('0', innerZeros);
    out.Append(tail, tailLen);
    if (left) out.Fill(' ', pad);
  }
};

// Digits of a magnitude in the base, most significant first; 0 gives none.
size_t Digits(uint64_t v, int base, bool upper, char* out) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const char* set = upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
  char tmp[72];
  char* const end = tmp + sizeof tmp;
  char* p = end;  // filled backwards, lowest digit last
  switch (base) {  // constant divisors for the common bases
    case 10:
      for (; v >= 100; v /= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (v % 100), 2);
      }
      if (v >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * v, 2);
      } else if (v != 0) {
        *--p = static_cast<char>('0' + v);
      }
      break;
    case 16:
      for (; v != 0; v >>= 4) *--p = set[v & 15];
      break;
    case 8:
      for (; v != 0; v >>= 3) *--p = set[v & 7];
      break;
    default:
      for (; v != 0; v /= static_cast<uint64_t>(base)) *--p = set[v % static_cast<uint64_t>(base)];
      break;
  }
  const size_t n = static_cast<size_t>(end - p);
  std::memcpy(out, p, n);
  return n;
}

// ---- Conversion flags ----

struct Spec {
  bool left = false, plus = false, blank = false, alt = false, zero = false;
  int64_t width = 0;     // 0: none
  int64_t precision = -1;  // -1: none
  char length = 0;       // 'h', 'l', 'L' or 0
  char conv = 0;         // conversion letter
};

// ---- 64-bit conversions (L forms and kzCvtInt64) ----

// Lays out a 64-bit value by the flags of kzCvtInt64 into digits/layout.
Layout Int64Layout(int64_t value, int base, int minDigits, int flags, char* digits) {
  if (base < 2 || base > 36) base = 10;
  bool isUnsigned = flags & KZ_CVT_UNSIGNED;
  bool negative = !isUnsigned && value < 0;
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  Layout l;
  l.body = digits;
  l.bodyLen = Digits(mag, base, flags & KZ_CVT_UPPER, digits);
  l.zeros = std::max<int64_t>(0, static_cast<int64_t>(minDigits) - static_cast<int64_t>(l.bodyLen));
  if (flags & KZ_CVT_ALT) {
    if (base == 8) l.prefix = "0";
    else if (base == 16) l.prefix = (flags & KZ_CVT_UPPER) ? "0X" : "0x";
  }
  if (negative) l.sign[0] = '-';
  else if (!isUnsigned && (flags & KZ_CVT_PLUS)) l.sign[0] = '+';
  else if (!isUnsigned && (flags & KZ_CVT_BLANK)) l.sign[0] = ' ';
  return l;
}

int Int64Flags(const Spec& s) {
  int flags = 0;
  if (s.left) flags |= KZ_CVT_LEFT;
  else if (s.zero) flags |= KZ_CVT_ZERO;
  if (s.plus) flags |= KZ_CVT_PLUS;
  else if (s.blank) flags |= KZ_CVT_BLANK;
  if (s.alt) flags |= KZ_CVT_ALT;
  if (s.conv != 'd' && s.conv != 'i') flags |= KZ_CVT_UNSIGNED;
  if (s.conv == 'X') flags |= KZ_CVT_UPPER;
  return flags;
}

int BaseOf(char conv) {
  switch (conv) {
    case 'o': return 8;
    case 'x':
    case 'X': return 16;
    default: return 10;
  }
}

// ---- Integers and pointers in the C library's manner ----

void FormatInt(Out& out, const Spec& s, uint64_t mag, bool negative) {
  bool isSigned = s.conv == 'd' || s.conv == 'i';
  int base = BaseOf(s.conv);
  char digits[72];
  Layout l;
  l.body = digits;
  l.bodyLen = (s.precision == 0 && mag == 0) ? 0 : std::max<size_t>(1, Digits(mag, base, s.conv == 'X', digits));
  if (l.bodyLen == 1 && mag == 0) digits[0] = '0';
  l.zeros = std::max<int64_t>(0, s.precision - static_cast<int64_t>(l.bodyLen));
  if (s.alt && base == 8 && l.zeros == 0 && (l.bodyLen == 0 || digits[0] != '0')) l.zeros = 1;
  if (s.alt && base == 16 && mag != 0) l.prefix = s.conv == 'X' ? "0X" : "0x";
  if (negative) l.sign[0] = '-';
  else if (isSigned && s.plus) l.sign[0] = '+';
  else if (isSigned && s.blank) l.sign[0] = ' ';
  l.Emit(out, s.width, s.left, s.zero && s.precision < 0);
}

// ---- Floating point ----

// Beyond these precisions a double has no further non-zero digits: its exact
// expansion has at most 1074 fraction digits and 767 significant ones.
constexpr int kMaxFixedDigits = 1100;
constexpr int kMaxSciDigits = 800;
constexpr size_t kFloatBuf = 1600;

// Rewrites the exponent of a to_chars scientific text (from `e`) as the
// original runtime's: 'e' or 'E', sign, at least three digits.
size_t Exponent(const char* e, const char* end, bool upper, char* out) {
  size_t n = 0;
  out[n++] = upper ? 'E' : 'e';
  const char* p = e + 1;
  out[n++] = (*p == '-') ? '-' : '+';
  if (*p == '-' || *p == '+') ++p;
  size_t len = static_cast<size_t>(end - p);
  for (size_t i = len; i < 3; ++i) out[n++] = '0';
  std::memcpy(out + n, p, len);
  return n + len;
}

int ExponentValue(const char* text, const char* end) {
  const char* e = std::find(text, end, 'e');
  int x = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, x);
  return x;
}

// Removes trailing fraction zeros and then a trailing point.
void StripZeros(char* body, size_t* len) {
  if (!std::memchr(body, '.', *len)) return;
  while (*len > 0 && body[*len - 1] == '0') --*len;
  if (*len > 0 && body[*len - 1] == '.') --*len;
}

void FormatDouble(Out& out, const Spec& s, double v) {
  bool upper = s.conv == 'E' || s.conv == 'G';
  Layout l;
  if (std::signbit(v)) l.sign[0] = '-';
  else if (s.plus) l.sign[0] = '+';
  else if (s.blank) l.sign[0] = ' ';
  v = std::fabs(v);
  if (!std::isfinite(v)) {
    l.body = std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    l.bodyLen = 3;
    l.Emit(out, s.width, s.left, false);
    return;
  }

  char body[kFloatBuf];
  char tail[8];
  size_t bodyLen = 0;
  int64_t precision = s.precision < 0 ? 6 : s.precision;
  char style = static_cast<char>(s.conv | 0x20);  // e, f or g
  bool strip = false;
  if (style == 'g') {
    int64_t p = precision == 0 ? 1 : precision;
    auto r = std::to_chars(body, body + kFloatBuf, v, std::chars_format::scientific,
                           static_cast<int>(std::min<int64_t>(p - 1, kMaxSciDigits)));
    int x = ExponentValue(body, r.ptr);
    if (p > x && x >= -4) {
      style = 'f';
      precision = p - 1 - x;
    } else {
      style = 'e';
      precision = p - 1;
    }
    strip = !s.alt;
  }

  if (style == 'f') {
    int used = static_cast<int>(std::min<int64_t>(precision, kMaxFixedDigits));
    auto r = std::to_chars(body, body + kFloatBuf, v, std::chars_format::fixed, used);
    bodyLen = static_cast<size_t>(r.ptr - body);
    l.innerZeros = precision - used;
  } else {
    int used = static_cast<int>(std::min<int64_t>(precision, kMaxSciDigits));
    auto r = std::to_chars(body, body + kFloatBuf, v, std::chars_format::scientific, used);
    const char* e = std::find(body, r.ptr, 'e');
    bodyLen = static_cast<size_t>(e - body);
    l.tail = tail;
    l.tailLen = Exponent(e, r.ptr, upper, tail);
    l.innerZeros = precision - used;
  }
  if (strip) {
    l.innerZeros = 0;
    StripZeros(body, &bodyLen);
  } else if (s.alt && precision == 0) {
    body[bodyLen++] = '.';
  }
  l.body = body;
  l.bodyLen = bodyLen;
  l.Emit(out, s.width, s.left, s.zero);
}

// ---- Strings ----

void FormatString(Out& out, const Spec& s, const char* text) {
  if (!text) text = "";
  size_t n = s.precision >= 0 ? ::strnlen(text, static_cast<size_t>(s.precision))
                              : std::strlen(text);
  int64_t pad = std::max<int64_t>(0, s.width - static_cast<int64_t>(n));
  if (!s.left) out.Fill(' ', pad);
  out.Append(text, n);
  if (s.left) out.Fill(' ', pad);
}

// ---- Format programs ----
//
// A format is decoded once into a program: its pieces in walk order, each
// literal run with "%%" already folded, each conversion with its flags, width,
// precision and argument kind taken apart. The engine runs programs without
// callbacks; kzFmtParse hands their pieces to its routine.

// How an argument is fetched.
enum class Kind : unsigned char { None, Int, Long, Double, Int64, Pointer };

Kind KindOf(int argType) {
  switch (argType & 0xFF) {
    case kzFmtArgInt:
    case kzFmtArgShort:
    case kzFmtArgChar: return Kind::Int;
    case kzFmtArgLong: return Kind::Long;
    case kzFmtArgDouble: return Kind::Double;
    case kzFmtArgInt64: return Kind::Int64;
    default: return Kind::Pointer;
  }
}

// The argument type code of a conversion text ("ld", "s", "hn").
int ArgTypeOf(const char* conv, size_t n) {
  const char letter = conv[n - 1];
  const char length = n > 1 ? conv[0] : 0;
  switch (letter) {
    case 'e': case 'E': case 'f': case 'g': case 'G': return kzFmtArgDouble;
    case 'c': return kzFmtArgChar;
    case 's': return kzFmtArgString;
    case 'p': return kzFmtArgPointer;
    case 'n': return length == 'h' ? kzFmtArgShortPtr : length == 'l' ? kzFmtArgLongPtr : kzFmtArgIntPtr;
    default:
      return length == 'h' ? kzFmtArgShort : length == 'l' ? kzFmtArgLong : length == 'L' ? kzFmtArgInt64 : kzFmtArgInt;
  }
}

// A piece of text in a program: offset and length in Program::text.
struct Span {
  uint32_t at = 0, length = 0;
};

// One piece of a program.
struct Op {
  int kind;           // KZ_FMT_* with the width / precision bits
  Span text;          // the literal (with "%%" folded) or the conversion
  Span flags, conv;   // a conversion's flag and conversion letters
  int position, width, precision;  // as kzFmtPiece has them
  int argType;        // kzFmtArgType of a conversion (with the bits)
  Kind argKind;
  Spec spec;          // flags, fixed width and precision, letters
};

struct Program {
  // The format the program was made from, its NUL, then the literal runs
  // whose "%%" had to be folded; every span points in here.
  std::string text;
  size_t formatLength = 0;
  std::vector<Op> ops;    // a bad piece, when there is one, is the last
  bool gap = false;       // the bad piece is a position never used

  void Clear(const char* format, size_t n) {
    // Room for every folded run up front: the compiler reads the format from
    // here while it adds them, so the text must never move.
    text.reserve(2 * n + 2);
    text.assign(format, n + 1);
    formatLength = n;
    ops.clear();
    gap = false;
  }
  const char* Format() const { return text.c_str(); }
  const char* At(Span s) const { return text.data() + s.at; }
  // A span of the format itself.
  Span Of(const char* inFormat, size_t n) const {
    return Span{static_cast<uint32_t>(inFormat - text.data()), static_cast<uint32_t>(n)};
  }
  Span Keep(const std::string& folded) {
    const auto at = static_cast<uint32_t>(text.size());
    text += folded;
    return Span{at, static_cast<uint32_t>(folded.size())};
  }
};

// The parts of one specification, as the expression
//   ^%(([1-9][0-9]?)\$)?([-+ #0]*)?([0-9]*|\*|\*[1-9][0-9]?\$)?
//    (\.([0-9]*|\*|\*[1-9][0-9]?\$))?([hlL]?[diouxX]|[hl]n|l?[eEfgG]|[csp])
// takes them apart. Each group has one way to match at most, so reading it
// left to right finds exactly what the expression's backtracking finds.
struct SpecParts {
  const char* pos = nullptr;  // position digits (group 2), or null
  size_t posLen = 0;
  const char* flags;          // group 3, maybe empty
  size_t flagsLen = 0;
  const char* width;          // group 4, maybe empty
  size_t widthLen = 0;
  bool point = false;         // group 5 is set
  const char* prec = nullptr;  // group 6, maybe empty
  size_t precLen = 0;
  const char* conv = nullptr;  // group 7
  size_t convLen = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPositionStart(char c) { return c >= '1' && c <= '9'; }
bool In(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }
bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsIntLetter(char c) {
  return c == 'd' || c == 'i' || c == 'o' || c == 'u' || c == 'x' || c == 'X';
}
bool IsFloatLetter(char c) { return c == 'e' || c == 'E' || c == 'f' || c == 'g' || c == 'G'; }

// A width or precision: digits, "*N$" or "*"; its length.
size_t AmountAt(const char* p) {
  if (IsDigit(*p)) {
    size_t n = 0;
    while (IsDigit(p[n])) ++n;
    return n;
  }
  if (*p != '*') return 0;
  if (IsPositionStart(p[1])) {
    if (IsDigit(p[2]) && p[3] == '$') return 4;
    if (p[2] == '$') return 3;
  }
  return 1;
}

// The length of the conversion letters at p, or 0.
size_t ConvAt(const char* p) {
  const char c = p[0];
  if ((c == 'h' || c == 'l' || c == 'L') && IsIntLetter(p[1])) return 2;
  if ((c == 'h' || c == 'l') && p[1] == 'n') return 2;
  if (c == 'l' && IsFloatLetter(p[1])) return 2;
  return IsIntLetter(c) || IsFloatLetter(c) || c == 'c' || c == 's' || c == 'p' ? 1 : 0;
}

// Matches a specification at its "%"; the position after it, or null.
const char* MatchSpec(const char* s, SpecParts& m) {
  const char* p = s + 1;
  if (IsPositionStart(p[0])) {
    const size_t n = IsDigit(p[1]) && p[2] == '$' ? 2 : p[1] == '$' ? 1 : 0;
    if (n) {
      m.pos = p;
      m.posLen = n;
      p += n + 1;
    }
  }
  m.flags = p;
  while (IsFlag(*p)) ++p;
  m.flagsLen = static_cast<size_t>(p - m.flags);
  m.width = p;
  m.widthLen = AmountAt(p);
  p += m.widthLen;
  if (*p == '.') {
    m.point = true;
    m.prec = ++p;
    m.precLen = AmountAt(p);
    p += m.precLen;
  }
  m.conv = p;
  m.convLen = ConvAt(p);
  return m.convLen ? p + m.convLen : nullptr;
}

// Decimal digits as an int; -2 when they do not fit.
int DigitsValue(const char* digits, size_t n) {
  int v = 0;
  auto r = std::from_chars(digits, digits + n, v);
  return r.ec == std::errc() && r.ptr == digits + n ? v : -2;
}

// Builds the program of one format, walking it as kzFmtParse does.
class Compiler {
 public:
  explicit Compiler(Program& program) : prog_(program) {}

  void Run(const char* format, size_t n) {
    prog_.Clear(format, n);
    const char* const start = prog_.Format();  // the program's own copy
    const char* p = start;
    while (*p) {
      if (*p != '%') {
        const char* q = std::strchr(p, '%');
        const size_t len = q ? static_cast<size_t>(q - p) : std::strlen(p);
        Literal(p, len);
        p += len;
        continue;
      }
      if (p[1] == '%') {
        Literal(p, 1);
        Fold();
        p += 2;
        continue;
      }
      FlushRun();
      SpecParts m;
      const char* end = MatchSpec(p, m);
      if (!end) return Bad(p, std::strlen(p));
      if (!Conversion(p, static_cast<size_t>(end - p), m)) return Bad(p, static_cast<size_t>(end - p));
      p = end;
    }
    if (positional_ == 1) {
      for (int i = 1; i <= highest_; ++i) {
        if (!used_[i]) {
          prog_.gap = true;
          return Bad(start, n);
        }
      }
    }
    FlushRun();
  }

 private:
  // A literal run is a span of the format until a "%%" folds it; from then on
  // it collects in folded_.
  void Literal(const char* p, size_t n) {
    if (folding_) {
      folded_.append(p, n);
    } else {
      if (run_.length == 0) run_.at = static_cast<uint32_t>(p - prog_.Format());
      run_.length += static_cast<uint32_t>(n);
    }
  }
  void Fold() {
    if (!folding_) folded_.assign(prog_.At(run_), run_.length);
    folding_ = true;
  }

  // A new piece of the kind, built in place.
  Op& Add(int kind, Span text) {
    Op& op = prog_.ops.emplace_back();
    op.kind = kind;
    op.text = text;
    op.position = op.width = op.precision = -1;
    return op;
  }

  void FlushRun() {
    if (folding_) {
      Add(KZ_FMT_TEXT, prog_.Keep(folded_));
      folded_.clear();
      folding_ = false;
    } else if (run_.length > 0) {
      Add(KZ_FMT_TEXT, run_);
    }
    run_ = Span{};
  }

  void Bad(const char* text, size_t n) { Add(KZ_FMT_BAD, prog_.Of(text, n)); }

  // Checks and records one conversion; false (nothing recorded) for a bad
  // specification.
  bool Conversion(const char* text, size_t n, const SpecParts& m) {
    Op& op = Add(KZ_FMT_CONV, prog_.Of(text, n));
    if (Convert(op, m)) return true;
    prog_.ops.pop_back();
    return false;
  }

  bool Convert(Op& op, const SpecParts& m) {
    const bool positional = m.pos != nullptr;
    if (!Mode(positional)) return false;
    if (positional) {
      op.position = DigitsValue(m.pos, m.posLen);
      if (!Use(op.position)) return false;
    }
    if (!Amount(m.width, m.widthLen, positional, KZ_FMT_ARG_WIDTH, op, &op.width)) return false;
    if (m.point) {
      if (m.precLen == 0) op.precision = 0;
      else if (!Amount(m.prec, m.precLen, positional, KZ_FMT_ARG_PREC, op, &op.precision)) return false;
    }
    const char letter = m.conv[m.convLen - 1];
    if (std::memchr(m.flags, '#', m.flagsLen) && !In(letter, "oxXeEfgG")) return false;
    if ((op.precision != -1 || (op.kind & KZ_FMT_ARG_PREC)) && !In(letter, "diouxXeEfgGs")) return false;

    op.flags = prog_.Of(m.flags, m.flagsLen);
    op.conv = prog_.Of(m.conv, m.convLen);
    op.argType = ArgTypeOf(m.conv, m.convLen) | (op.kind & (KZ_FMT_ARG_WIDTH | KZ_FMT_ARG_PREC));
    op.argKind = KindOf(op.argType);
    Spec& s = op.spec;
    for (size_t i = 0; i < m.flagsLen; ++i) {
      switch (m.flags[i]) {
        case '-': s.left = true; break;
        case '+': s.plus = true; break;
        case ' ': s.blank = true; break;
        case '#': s.alt = true; break;
        case '0': s.zero = true; break;
      }
    }
    if (!(op.kind & KZ_FMT_ARG_WIDTH) && op.width > 0) s.width = op.width;
    if (!(op.kind & KZ_FMT_ARG_PREC)) s.precision = op.precision;
    s.conv = letter;
    s.length = m.convLen > 1 ? m.conv[0] : 0;
    return true;
  }

  // A width or precision: digits, "*" or "*n$".
  bool Amount(const char* text, size_t n, bool positional, int bit, Op& op, int* out) {
    if (n == 0) return true;
    if (text[0] != '*') {
      *out = DigitsValue(text, n);
      return *out >= 0;
    }
    op.kind |= bit;
    if (n == 1) return !positional;  // a plain "*" needs a sequential format
    if (!positional) return false;
    *out = DigitsValue(text + 1, n - 2);
    return Use(*out);
  }

  // Positional and sequential conversions do not mix.
  bool Mode(bool positional) {
    const int mode = positional ? 1 : 2;
    if (positional_ == 0) positional_ = mode;
    return positional_ == mode;
  }

  bool Use(int n) {
    if (n < 1 || n > kMaxPosition) return false;
    used_[n] = true;
    highest_ = std::max(highest_, n);
    return true;
  }

  Program& prog_;
  Span run_;               // the pending literal run, while it is a span
  bool folding_ = false;   // it holds a "%%" and collects in folded_
  std::string folded_;
  int positional_ = 0;  // 0 undecided, 1 positional, 2 sequential
  bool used_[kMaxPosition + 1] = {};
  int highest_ = 0;
};

void Compile(const char* format, size_t n, Program& program) { Compiler(program).Run(format, n); }
void Compile(const char* format, Program& program) { Compile(format, std::strlen(format), program); }

// Hands the program's pieces to the routine as the walk does.
int Replay(const Program& prog, const char* callerFormat, kzFmtRoutine routine, void* user) {
  int last = 1;
  for (const Op& op : prog.ops) {
    const bool conv = (op.kind & 3) == KZ_FMT_CONV;
    const std::string text(prog.At(op.text), op.text.length);
    const std::string flags = conv ? std::string(prog.At(op.flags), op.flags.length) : std::string();
    const std::string letters = conv ? std::string(prog.At(op.conv), op.conv.length) : std::string();
    kzFmtPiece piece{callerFormat, text.c_str(), conv ? flags.c_str() : nullptr,
                     conv ? letters.c_str() : nullptr, op.kind, op.position, op.width, op.precision};
    const int result = routine(&piece, user);
    if ((op.kind & 3) == KZ_FMT_BAD) return result;
    if (result == 0) return 0;
    last = result;
  }
  return last;
}

// Programs of recently used formats, one per slot, keyed by the format's
// address and checked against its text, so that a format seen before costs
// one comparison. A slot's program is rebuilt in place (its storage kept).
// The engine uses a slot's program only while nothing can run another
// format (a malformed format's raise leaves the engine for good); walks with
// routines build programs of their own.
constexpr size_t kSlots = 256;
constexpr size_t kMaxCachedLength = 512;

struct Slot {
  const char* key = nullptr;
  Program program;
};
Slot* g_slots = nullptr;  // deliberately never freed

// The program of a format: from its slot, or built into it. Long formats get
// the caller's scratch program.
const Program& ProgramOf(const char* format, Program& scratch) {
  if (!g_slots) g_slots = new Slot[kSlots];
  const auto address = reinterpret_cast<uintptr_t>(format);
  Slot& slot = g_slots[((address >> 3) * 0x9E3779B97F4A7C15ULL) >> 56];
  if (slot.key == format && std::strcmp(slot.program.Format(), format) == 0) return slot.program;
  const size_t n = std::strlen(format);
  if (n > kMaxCachedLength) {
    Compile(format, n, scratch);
    return scratch;
  }
  slot.key = nullptr;  // a raise while compiling leaves no stale key
  Compile(format, n, slot.program);
  slot.key = format;
  return slot.program;
}

// ---- Engine ----

// An argument; only the member of its kind is meaningful.
struct Value {
  Kind kind;
  union {
    int i;
    long l;
    double d;
    int64_t ll;
    void* p;
  };
};

template <class Args>
Value Fetch(Args& args, Kind kind) {
  Value v;
  v.kind = kind;
  v.ll = 0;
  switch (kind) {
    case Kind::Int: v.i = args.Int(); break;
    case Kind::Long: v.l = args.Long(); break;
    case Kind::Double: v.d = args.Double(); break;
    case Kind::Int64: v.ll = args.Int64(); break;
    case Kind::Pointer: v.p = args.Pointer(); break;
    case Kind::None: break;
  }
  return v;
}

[[noreturn]] void Malformed(const char* format) {
  kzErrRaise(kzErrClassFailed, kzErrLocRoutine("kzSprintf"), kzMsgLib ? kzMsgLib() : nullptr,
             kMalformedFormat, format);
}

// Writes one conversion's value.
void Write(Out& out, const Spec& s, const Value& v) {
  switch (s.conv) {
    case 's':
      FormatString(out, s, static_cast<const char*>(v.p));
      return;
    case 'c': {
      char c[2] = {static_cast<char>(v.i), '\0'};
      FormatString(out, s, c);
      return;
    }
    case 'n': {
      int64_t count = std::min<int64_t>(out.count, INT_MAX);
      if (!v.p) return;
      if (s.length == 'h') *static_cast<short*>(v.p) = static_cast<short>(count);
      else if (s.length == 'l') *static_cast<long*>(v.p) = static_cast<long>(count);
      else *static_cast<int*>(v.p) = static_cast<int>(count);
      return;
    }
    case 'p': {
      Spec p = s;
      p.conv = 'x';
      p.alt = true;
      FormatInt(out, p, reinterpret_cast<uintptr_t>(v.p), false);
      return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      FormatDouble(out, s, v.d);
      return;
    default:
      break;
  }
  if (s.length == 'L') {
    char digits[72];
    int flags = Int64Flags(s);
    Layout l = Int64Layout(v.ll, BaseOf(s.conv), s.precision < 0 ? 1 : static_cast<int>(s.precision),
                           flags, digits);
    l.Emit(out, s.width, flags & KZ_CVT_LEFT, flags & KZ_CVT_ZERO);
    return;
  }
  // int, short or the 32-bit value of a long.
  int32_t value = s.length == 'l' ? static_cast<int32_t>(v.l) : v.i;
  if (s.length == 'h') value = static_cast<short>(value);
  bool isSigned = s.conv == 'd' || s.conv == 'i';
  uint32_t bits = static_cast<uint32_t>(value);
  if (s.length == 'h') bits &= 0xFFFF;
  if (isSigned && value < 0) FormatInt(out, s, 0 - static_cast<uint64_t>(static_cast<int64_t>(value)), true);
  else FormatInt(out, s, isSigned ? static_cast<uint64_t>(value) : bits, false);
}

// Runs a program with arguments from `Args` (Int, Long, Double, Int64 and
// Pointer, each taking the next argument). Sequential formats take one walk;
// positional ones a first that records the kind of every position and fetches
// the arguments in position order, and a second that writes. A position used
// with two argument kinds is a malformed format: the engine would otherwise
// read an argument as something it is not.
template <class Args>
class Engine {
 public:
  Engine(char* buf, int len, const char* format, Args& args) : format_(format), args_(args) {
    out_.buf = buf;
    out_.cap = len - 1;
  }

  // Formats; returns the count of characters produced.
  int64_t Run(const Program& prog) {
    out_.count = 0;
    if (!Walk(prog)) {
      out_.count = 0;
      if (fetched_ < highest_) {
        out_.Append(format_, std::strlen(format_));
      } else {
        phase_ = Phase::Replay;
        Walk(prog);
      }
    }
    out_.Finish();
    return out_.count;
  }

 private:
  enum class Phase { Direct, Collect, Replay };

  // One walk; false when it only collected (a positional format).
  bool Walk(const Program& prog) {
    for (const Op& op : prog.ops) {
      switch (op.kind & 3) {
        case KZ_FMT_TEXT:
          if (phase_ != Phase::Collect) out_.Append(prog.At(op.text), op.text.length);
          continue;
        case KZ_FMT_BAD:
          out_.Finish();
          Malformed(format_);
        default:
          break;
      }
      if (op.position > 0 && phase_ == Phase::Direct) phase_ = Phase::Collect;
      if (phase_ == Phase::Collect) {
        Collect(op);
        continue;
      }
      Spec s = op.spec;
      Value value;
      if (phase_ == Phase::Direct) {
        if (op.kind & KZ_FMT_ARG_WIDTH) s.width = std::max(0, args_.Int());
        if (op.kind & KZ_FMT_ARG_PREC) s.precision = std::max(0, args_.Int());
        value = Fetch(args_, op.argKind);
      } else {
        if (op.kind & KZ_FMT_ARG_WIDTH) s.width = std::max(0, table_[op.width].i);
        if (op.kind & KZ_FMT_ARG_PREC) s.precision = std::max(0, table_[op.precision].i);
        value = table_[op.position];
      }
      Write(out_, s, value);
    }
    return phase_ != Phase::Collect;
  }

  // First walk of a positional format: kinds, then arguments in order.
  void Collect(const Op& op) {
    Record(op.position, op.argKind);
    if (op.kind & KZ_FMT_ARG_WIDTH) Record(op.width, Kind::Int);
    if (op.kind & KZ_FMT_ARG_PREC) Record(op.precision, Kind::Int);
    while (fetched_ < highest_ && kinds_[fetched_ + 1] != Kind::None) {
      ++fetched_;
      table_[fetched_] = Fetch(args_, kinds_[fetched_]);
    }
  }

  void Record(int position, Kind kind) {
    if (position < 1 || position > kMaxPosition) Malformed(format_);
    if (kinds_[position] != Kind::None && kinds_[position] != kind) Malformed(format_);
    kinds_[position] = kind;
    highest_ = std::max(highest_, position);
  }

  Out out_;
  const char* format_;
  Args& args_;
  Phase phase_ = Phase::Direct;
  int fetched_ = 0;
  int highest_ = 0;
  Kind kinds_[kMaxPosition + 1] = {};
  Value table_[kMaxPosition + 1];  // filled up to fetched_
};

// Arguments from a va_list.
class VaArgs {
 public:
  explicit VaArgs(va_list args) { va_copy(args_, args); }
  ~VaArgs() { va_end(args_); }
  VaArgs(const VaArgs&) = delete;
  VaArgs& operator=(const VaArgs&) = delete;

  int Int() { return va_arg(args_, int); }
  long Long() { return va_arg(args_, long); }
  double Double() { return va_arg(args_, double); }
  int64_t Int64() { return va_arg(args_, int64_t); }
  void* Pointer() { return va_arg(args_, void*); }

 private:
  va_list args_;
};

template <class Args>
int RunFormat(char* buf, int len, int* needed, const char* format, Args& args, const Program& prog) {
  Engine<Args> engine(buf, len, format, args);
  const int64_t count = engine.Run(prog);
  if (needed) *needed = static_cast<int>(std::min<int64_t>(count + 1, INT_MAX));
  return count >= len ? -1 : 0;
}

}  // namespace

// ---- Engine entry points ----

int kzSprintfArgs(char* buf, int len, int* needed, const char* format, kzFmtArgs& args) {
  if (needed) *needed = 0;
  if (!buf || len <= 0 || !format) return -1;
  // The caller's routines may format themselves: a program of its own.
  Program prog;
  Compile(format, prog);
  return RunFormat(buf, len, needed, format, args, prog);
}

int kzSprintf(char* buf, int len, int* needed, const char* format, va_list args) {
  if (needed) *needed = 0;
  if (!buf || len <= 0 || !format) return -1;
  VaArgs source(args);
  static Program* scratch = new Program;  // for formats too long to keep; never freed
  return RunFormat(buf, len, needed, format, source, ProgramOf(format, *scratch));
}

int kzSnprintfNeed(char* buf, int len, int* needed, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = kzSprintf(buf, len, needed, format, args);
  va_end(args);
  return r;
}

int kzSnprintf(char* buf, int len, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = kzSprintf(buf, len, nullptr, format, args);
  va_end(args);
  return r;
}

int kzVsnprintf(char* buf, int len, const char* format, va_list args) {
  return kzSprintf(buf, len, nullptr, format, args);
}

const char* kzFormatVa(const char* format, va_list args) {
  if (!format) return nullptr;
  Reserve(g_work, 512);
  for (;;) {
    int needed = 0;
    if (kzSprintf(g_work.data, g_work.size, &needed, format, args) == 0) break;
    if (needed == INT_MAX) kzErrRaiseText(kzErrClassFailed, "kzFormat", kzSevError, "formatted text too long");
    Reserve(g_work, needed <= INT_MAX / 2 ? needed * 2 : needed);
  }
  // The result lives apart from the work buffer, so that arguments may point
  // into the previous result.
  Reserve(g_result, g_work.size);
  std::memcpy(g_result.data, g_work.data, std::strlen(g_work.data) + 1);
  return g_result.data;
}

const char* kzFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* r = kzFormatVa(format, args);
  va_end(args);
  return r;
}

char* kzFormatDupVa(const char* format, va_list args) {
  const char* text = kzFormatVa(format, args);
  return text ? kzStringDup(text) : nullptr;
}

char* kzFormatDup(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* r = kzFormatDupVa(format, args);
  va_end(args);
  return r;
}

// ---- Parsing ----

int kzFmtParse(const char* format, kzFmtRoutine routine, void* user) {
  if (!format || !routine) return 0;
  // A program of its own: the routine may format or walk other formats.
  Program prog;
  Compile(format, prog);
  return Replay(prog, format, routine, user);
}

kzFmtArgCheck kzFmtArgList(const char* format, std::vector<int>& types) {
  types.clear();
  if (!format) return kzFmtArgCheck::kBad;
  Program prog;
  Compile(format, prog);
  int next = 1;  // the next sequential position
  bool count = false;
  auto use = [&](int position, int type) {
    if (static_cast<int>(types.size()) < position) types.resize(static_cast<size_t>(position), 0);
    int& slot = types[static_cast<size_t>(position - 1)];
    if (slot != 0 && slot != type) return false;
    slot = type;
    return true;
  };
  for (const Op& op : prog.ops) {
    if ((op.kind & 3) == KZ_FMT_BAD) return prog.gap ? kzFmtArgCheck::kGap : kzFmtArgCheck::kBad;
    if ((op.kind & 3) != KZ_FMT_CONV) continue;
    const bool positional = op.position > 0;
    bool ok = true;
    if (op.kind & KZ_FMT_ARG_WIDTH) ok = ok && use(positional ? op.width : next++, kzFmtArgInt);
    if (op.kind & KZ_FMT_ARG_PREC) ok = ok && use(positional ? op.precision : next++, kzFmtArgInt);
    ok = ok && use(positional ? op.position : next++, op.argType & 0x3FFF);
    if (!ok) return kzFmtArgCheck::kBad;
    count = count || op.spec.conv == 'n';
  }
  return count ? kzFmtArgCheck::kCount : kzFmtArgCheck::kOk;
}

int kzFmtPieceKind(const kzFmtPiece* piece) { return piece->kind & 3; }

int kzFmtArgType(const kzFmtPiece* piece) {
  if ((piece->kind & 3) != KZ_FMT_CONV) return 0;
  return ArgTypeOf(piece->conversion, std::strlen(piece->conversion)) |
         (piece->kind & (KZ_FMT_ARG_WIDTH | KZ_FMT_ARG_PREC));
}

const char* kzFmtPieceFormat(const kzFmtPiece* piece) { return piece->format; }
const char* kzFmtPieceText(const kzFmtPiece* piece) { return (piece->kind & 3) ? piece->text : nullptr; }
const char* kzFmtPieceFlags(const kzFmtPiece* piece) {
  return (piece->kind & 3) == KZ_FMT_CONV ? piece->flags : nullptr;
}
const char* kzFmtPieceConv(const kzFmtPiece* piece) {
  return (piece->kind & 3) == KZ_FMT_CONV ? piece->conversion : nullptr;
}
int kzFmtPiecePos(const kzFmtPiece* piece) { return (piece->kind & 3) == KZ_FMT_CONV ? piece->position : -1; }
int kzFmtPieceWidth(const kzFmtPiece* piece) { return (piece->kind & 3) == KZ_FMT_CONV ? piece->width : -1; }
int kzFmtPiecePrec(const kzFmtPiece* piece) {
  if ((piece->kind & 3) != KZ_FMT_CONV) return -1;
  char letter = piece->conversion[std::strlen(piece->conversion) - 1];
  if (piece->precision == 0 && !(piece->kind & KZ_FMT_ARG_PREC) && (letter == 'g' || letter == 'G')) return 1;
  return piece->precision;
}

// ---- 64-bit integers ----

const char* kzCvtInt64(int64_t value, int base, int width, int minDigits, int flags) {
  char digits[72];
  Layout l = Int64Layout(value, base, std::max(0, minDigits), flags, digits);
  bool left = flags & KZ_CVT_LEFT;
  bool zero = !left && (flags & KZ_CVT_ZERO);
  int64_t total = std::max<int64_t>(l.Length(), width);
  if (total > INT_MAX - 2) kzErrRaiseText(kzErrClassFailed, "kzCvtInt64", kzSevError, "number text too long");
  char* buf = Reserve(g_digits, std::max<int>(75, static_cast<int>(total) + 2));
  Out out;
  out.buf = buf;
  out.cap = g_digits.size - 1;
  l.Emit(out, width, left, zero);
  out.Finish();
  return buf;
}

const char* kzCvtInt64Base(int64_t value, int base) { return kzCvtInt64(value, base, 0, 1, 0); }

namespace {
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
}  // namespace

int64_t kzStrToInt64(const char* text, const char** end, int base) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  bool hexDigitFollows = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && IsHexDigit(p[2]);
  if ((base == 0 || base == 16) && hexDigitFollows) {
    base = 16;
    p += 2;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  uint64_t v = 0;
  for (;; ++p) {
    int d;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else break;
    if (d >= base) break;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (end) *end = p;
  return static_cast<int64_t>(negative ? 0 - v : v);
}

int64_t kzInt64Pow(int64_t base, int exp) {
  if (exp < 0) return 1;
  uint64_t result = 1;
  uint64_t b = static_cast<uint64_t>(base);
  for (unsigned e = static_cast<unsigned>(exp); e != 0; e >>= 1) {
    if (e & 1) result *= b;
    b *= b;
  }
  return static_cast<int64_t>(result);
}
