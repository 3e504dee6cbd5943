// The printf engine of the older layer and its entry points.
//
// A format is split into pieces by kzFmtParse, which checks every
// specification against one regular expression (the pieces of recently used
// formats are kept, keyed by the whole text); the engine formats each piece
// itself (integers and floating-point numbers never go through the C library,
// so the locale plays no part). Output invariants: at most len - 1 characters
// are written and the buffer is always terminated; the count of characters
// produced goes on past the buffer, so the caller learns the size it needs.
// Padding and zeros are counted without being materialised, so a huge width or
// precision costs nothing beyond what fits in the buffer.
//
// Positional formats ("%2$s %1$s") take two walks: the first records the kind
// of every position and fetches the arguments in position order, the second
// writes. A position used with two argument kinds is a malformed format: the
// engine would otherwise read an argument as something it is not.
#include "runtime/kzformat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/kzexit.h"
#include "runtime/kzformat_internal.h"
#include "runtime/kzmem.h"
#include "runtime/kzmsg.h"
#include "runtime/kzregexp.h"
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

// The engine's output: copies what fits below the capacity and counts all.
struct Out {
  char* buf = nullptr;
  int64_t cap = 0;    // length - 1
  int64_t count = 0;  // characters produced, also past the capacity

  void Reset() {
    count = 0;
    buf[0] = '\0';
  }
  void Append(const char* s, size_t n) {
    if (count < cap) {
      int64_t room = cap - count;
      size_t take = static_cast<size_t>(std::min<int64_t>(room, static_cast<int64_t>(n)));
      std::memcpy(buf + count, s, take);
      buf[count + static_cast<int64_t>(take)] = '\0';
    }
    count += static_cast<int64_t>(n);
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  void Fill(char c, int64_t n) {
    if (n <= 0) return;
    if (count < cap) {
      int64_t take = std::min(cap - count, n);
      std::memset(buf + count, c, static_cast<size_t>(take));
      buf[count + take] = '\0';
    }
    count += n;
  }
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
  const char* set = upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
  char tmp[72];
  size_t n = 0;
  switch (base) {  // constant divisors for the common bases
    case 10:
      for (; v != 0; v /= 10) tmp[n++] = set[v % 10];
      break;
    case 16:
      for (; v != 0; v >>= 4) tmp[n++] = set[v & 15];
      break;
    case 8:
      for (; v != 0; v >>= 3) tmp[n++] = set[v & 7];
      break;
    default:
      for (; v != 0; v /= static_cast<uint64_t>(base)) tmp[n++] = set[v % static_cast<uint64_t>(base)];
      break;
  }
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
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

// ---- Parsing ----

constexpr const char* kSpecExpr =
    "^%(([1-9][0-9]?)\\$)?([-+ #0]*)?([0-9]*|\\*|\\*[1-9][0-9]?\\$)?"
    "(\\.([0-9]*|\\*|\\*[1-9][0-9]?\\$))?([hlL]?[diouxX]|[hl]n|l?[eEfgG]|[csp])";
enum { kGroupPos = 2, kGroupFlags = 3, kGroupWidth = 4, kGroupPoint = 5, kGroupPrec = 6, kGroupConv = 7 };

kzRegexp* g_specExpr = nullptr;

void FreeSpecExpr() {
  kzRegexpFree(g_specExpr);
  g_specExpr = nullptr;
}

kzRegexp* SpecExpr() {
  if (!g_specExpr) {
    g_specExpr = kzRegexpCompile(kSpecExpr);
    kzOnExitNoArg(FreeSpecExpr);
  }
  return g_specExpr;
}

bool GroupSet(const kzRegmatch& m, int n) { return m.startp[n] && m.endp[n] && m.endp[n] > m.startp[n]; }

std::string Group(const kzRegmatch& m, int n) {
  return GroupSet(m, n) ? std::string(m.startp[n], m.endp[n]) : std::string();
}

// Decimal digits as an int; -2 when they do not fit.
int DigitsValue(const std::string& digits) {
  int v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  return r.ec == std::errc() ? v : -2;
}

// The walk of kzFmtParse over one format.
class Parser {
 public:
  Parser(const char* format, kzFmtRoutine routine, void* user)
      : format_(format), routine_(routine), user_(user) {}

  int Walk() {
    const char* p = format_;
    while (*p) {
      if (*p != '%') {
        const char* q = std::strchr(p, '%');
        size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
        run_.append(p, n);
        p += n;
        continue;
      }
      if (p[1] == '%') {
        run_ += '%';
        p += 2;
        continue;
      }
      if (!FlushRun()) return 0;
      kzRegmatch m;
      if (!kzRegexpExec(SpecExpr(), &m, p)) return Bad(p);
      text_.assign(p, m.endp[0]);
      if (!Conversion(m)) return Bad(text_.c_str());
      if (!Hand()) return 0;
      p = m.endp[0];
    }
    if (positional_ == 1) {
      for (int i = 1; i <= highest_; ++i)
        if (!used_[i]) return Bad(format_);
    }
    if (!FlushRun()) return 0;
    return last_;
  }

 private:
  // Fills the piece from the groups; false for a bad specification.
  bool Conversion(const kzRegmatch& m) {
    piece_ = kzFmtPiece{format_, text_.c_str(), nullptr, nullptr, KZ_FMT_CONV, -1, -1, -1};
    flags_ = Group(m, kGroupFlags);
    conv_ = Group(m, kGroupConv);
    piece_.flags = flags_.c_str();
    piece_.conversion = conv_.c_str();

    bool positional = GroupSet(m, kGroupPos);
    if (!Mode(positional)) return false;
    if (positional) {
      piece_.position = DigitsValue(Group(m, kGroupPos));
      if (!Use(piece_.position)) return false;
    }
    if (!Amount(Group(m, kGroupWidth), positional, KZ_FMT_ARG_WIDTH, &piece_.width)) return false;
    if (GroupSet(m, kGroupPoint)) {
      std::string prec = Group(m, kGroupPrec);
      if (prec.empty()) piece_.precision = 0;
      else if (!Amount(prec, positional, KZ_FMT_ARG_PREC, &piece_.precision)) return false;
    }

    char letter = conv_.back();
    if (flags_.find('#') != std::string::npos && !std::strchr("oxXeEfgG", letter)) return false;
    if (piece_.precision != -1 || (piece_.kind & KZ_FMT_ARG_PREC)) {
      if (!std::strchr("diouxXeEfgGs", letter)) return false;
    }
    return true;
  }

  // A width or precision: digits, "*" or "*n$".
  bool Amount(const std::string& text, bool positional, int bit, int* out) {
    if (text.empty()) return true;
    if (text[0] != '*') {
      *out = DigitsValue(text);
      return *out >= 0;
    }
    piece_.kind |= bit;
    if (text.size() == 1) return !positional;  // plain "*" needs a sequential format
    if (!positional) return false;
    *out = DigitsValue(text.substr(1, text.size() - 2));
    return Use(*out);
  }

  // Positional and sequential conversions do not mix.
  bool Mode(bool positional) {
    int mode = positional ? 1 : 2;
    if (positional_ == 0) positional_ = mode;
    return positional_ == mode;
  }

  bool Use(int n) {
    if (n < 1 || n > kMaxPosition) return false;
    used_[n] = true;
    highest_ = std::max(highest_, n);
    return true;
  }

  bool FlushRun() {
    if (run_.empty()) return true;
    piece_ = kzFmtPiece{format_, run_.c_str(), nullptr, nullptr, KZ_FMT_TEXT, -1, -1, -1};
    bool go = Hand();
    run_.clear();
    return go;
  }

  bool Hand() {
    last_ = routine_(&piece_, user_);
    return last_ != 0;
  }

  // Hands a bad specification over; the walk ends.
  int Bad(const char* text) {
    piece_ = kzFmtPiece{format_, text, nullptr, nullptr, KZ_FMT_BAD, -1, -1, -1};
    return routine_(&piece_, user_);
  }

  const char* format_;
  kzFmtRoutine routine_;
  void* user_;
  kzFmtPiece piece_{};
  std::string run_, text_, flags_, conv_;
  int positional_ = 0;  // 0 undecided, 1 positional, 2 sequential
  bool used_[kMaxPosition + 1] = {};
  int highest_ = 0;
  int last_ = 1;
};

// ---- Parsed formats ----

// The pieces of one format, as its walk handed them over. A walk depends on
// the format text alone, so a format seen before is replayed from here instead
// of being matched against the expression again.
struct ParsedFormat {
  struct Piece {
    int kind, position, width, precision;
    uint32_t text, flags, conv;  // offsets into pool; kNone for none
  };
  static constexpr uint32_t kNone = UINT32_MAX;

  std::string format;
  std::string pool;
  std::vector<Piece> pieces;

  uint32_t Keep(const char* text) {
    if (!text) return kNone;
    uint32_t at = static_cast<uint32_t>(pool.size());
    pool.append(text, std::strlen(text) + 1);
    return at;
  }
  static int Record(kzFmtPiece* p, void* self) {
    auto* f = static_cast<ParsedFormat*>(self);
    f->pieces.push_back(Piece{p->kind, p->position, p->width, p->precision, f->Keep(p->text),
                              f->Keep(p->flags), f->Keep(p->conversion)});
    return 1;
  }
  const char* At(uint32_t offset) const { return offset == kNone ? nullptr : pool.c_str() + offset; }

  // Hands the pieces over as the walk would.
  int Replay(const char* callerFormat, kzFmtRoutine routine, void* user) const {
    int last = 1;
    for (const Piece& p : pieces) {
      kzFmtPiece piece{callerFormat, At(p.text), At(p.flags), At(p.conv), p.kind, p.position, p.width, p.precision};
      int result = routine(&piece, user);
      if ((p.kind & 3) == KZ_FMT_BAD) return result;
      if (result == 0) return 0;
      last = result;
    }
    return last;
  }
};

// Recently used formats, direct-mapped by a hash of the text. Entries are
// shared so that a walk in progress keeps its own even when a nested call
// (an error raised from a routine formats its message) replaces it.
constexpr size_t kCachedFormats = 128;
constexpr size_t kMaxCachedLength = 512;
std::shared_ptr<const ParsedFormat>* g_parsed = nullptr;  // deliberately never freed

int ParseCached(const char* format, kzFmtRoutine routine, void* user) {
  size_t len = std::strlen(format);
  if (len > kMaxCachedLength) return Parser(format, routine, user).Walk();
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(format[i])) * 1099511628211ULL;
  if (!g_parsed) g_parsed = new std::shared_ptr<const ParsedFormat>[kCachedFormats];
  std::shared_ptr<const ParsedFormat>& slot = g_parsed[h % kCachedFormats];
  if (!slot || slot->format.size() != len || std::memcmp(slot->format.data(), format, len) != 0) {
    auto parsed = std::make_shared<ParsedFormat>();
    parsed->format.assign(format, len);
    Parser(format, &ParsedFormat::Record, parsed.get()).Walk();
    slot = std::move(parsed);
  }
  std::shared_ptr<const ParsedFormat> keep = slot;
  return keep->Replay(format, routine, user);
}

// ---- Engine ----

// How an argument is fetched.
enum class Kind : unsigned char { None, Int, Long, Double, Int64, Pointer };

Kind KindOf(int argType) {
  switch (argType) {
    case kzFmtArgInt:
    case kzFmtArgShort:
    case kzFmtArgChar: return Kind::Int;
    case kzFmtArgLong: return Kind::Long;
    case kzFmtArgDouble: return Kind::Double;
    case kzFmtArgInt64: return Kind::Int64;
    default: return Kind::Pointer;
  }
}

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

Value Fetch(kzFmtArgs& args, Kind kind) {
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

class Engine {
 public:
  Engine(char* buf, int len, const char* format, kzFmtArgs& args) : format_(format), args_(args) {
    out_.buf = buf;
    out_.cap = len - 1;
  }

  // Formats; returns the count of characters produced.
  int64_t Run() {
    out_.Reset();
    kzFmtParse(format_, &Engine::Piece, this);
    if (phase_ == Phase::Collect) {
      out_.Reset();
      if (fetched_ < highest_) {
        out_.Append(format_, std::strlen(format_));
      } else {
        phase_ = Phase::Replay;
        kzFmtParse(format_, &Engine::Piece, this);
      }
    }
    return out_.count;
  }

 private:
  enum class Phase { Direct, Collect, Replay };

  static int Piece(kzFmtPiece* piece, void* self) {
    static_cast<Engine*>(self)->Convert(*piece);
    return 1;
  }

  void Convert(const kzFmtPiece& piece) {
    switch (piece.kind & 3) {
      case KZ_FMT_BAD:
        Malformed(format_);
      case KZ_FMT_TEXT:
        if (phase_ != Phase::Collect) out_.Append(piece.text, std::strlen(piece.text));
        return;
      default:
        break;
    }
    if (piece.position > 0 && phase_ == Phase::Direct) phase_ = Phase::Collect;
    if (phase_ == Phase::Collect) {
      Collect(piece);
      return;
    }

    Spec s = SpecOf(piece);
    Value value;
    if (phase_ == Phase::Direct) {
      if (piece.kind & KZ_FMT_ARG_WIDTH) s.width = std::max(0, args_.Int());
      if (piece.kind & KZ_FMT_ARG_PREC) s.precision = std::max(0, args_.Int());
      value = Fetch(args_, KindOf(kzFmtArgType(&piece) & 0xFF));
    } else {
      if (piece.kind & KZ_FMT_ARG_WIDTH) s.width = std::max(0, table_[piece.width].i);
      if (piece.kind & KZ_FMT_ARG_PREC) s.precision = std::max(0, table_[piece.precision].i);
      value = table_[piece.position];
    }
    Write(s, value);
  }

  // First walk of a positional format: kinds, then arguments in order.
  void Collect(const kzFmtPiece& piece) {
    Record(piece.position, KindOf(kzFmtArgType(&piece) & 0xFF));
    if (piece.kind & KZ_FMT_ARG_WIDTH) Record(piece.width, Kind::Int);
    if (piece.kind & KZ_FMT_ARG_PREC) Record(piece.precision, Kind::Int);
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

  static Spec SpecOf(const kzFmtPiece& piece) {
    Spec s;
    for (const char* f = piece.flags; *f; ++f) {
      switch (*f) {
        case '-': s.left = true; break;
        case '+': s.plus = true; break;
        case ' ': s.blank = true; break;
        case '#': s.alt = true; break;
        case '0': s.zero = true; break;
      }
    }
    if (!(piece.kind & KZ_FMT_ARG_WIDTH) && piece.width > 0) s.width = piece.width;
    if (!(piece.kind & KZ_FMT_ARG_PREC)) s.precision = piece.precision;
    size_t n = std::strlen(piece.conversion);
    s.conv = piece.conversion[n - 1];
    s.length = n > 1 ? piece.conversion[0] : 0;
    return s;
  }

  void Write(const Spec& s, const Value& v) {
    switch (s.conv) {
      case 's':
        FormatString(out_, s, static_cast<const char*>(v.p));
        return;
      case 'c': {
        char c[2] = {static_cast<char>(v.i), '\0'};
        FormatString(out_, s, c);
        return;
      }
      case 'n': {
        int64_t count = std::min<int64_t>(out_.count, INT_MAX);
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
        FormatInt(out_, p, reinterpret_cast<uintptr_t>(v.p), false);
        return;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        FormatDouble(out_, s, v.d);
        return;
      default:
        break;
    }
    if (s.length == 'L') {
      char digits[72];
      int flags = Int64Flags(s);
      Layout l = Int64Layout(v.ll, BaseOf(s.conv), s.precision < 0 ? 1 : static_cast<int>(s.precision),
                             flags, digits);
      l.Emit(out_, s.width, flags & KZ_CVT_LEFT, flags & KZ_CVT_ZERO);
      return;
    }
    // int, short or the 32-bit value of a long.
    int32_t value = s.length == 'l' ? static_cast<int32_t>(v.l) : v.i;
    if (s.length == 'h') value = static_cast<short>(value);
    bool isSigned = s.conv == 'd' || s.conv == 'i';
    uint32_t bits = static_cast<uint32_t>(value);
    if (s.length == 'h') bits &= 0xFFFF;
    if (isSigned && value < 0) FormatInt(out_, s, 0 - static_cast<uint64_t>(static_cast<int64_t>(value)), true);
    else FormatInt(out_, s, isSigned ? static_cast<uint64_t>(value) : bits, false);
  }

  Out out_;
  const char* format_;
  kzFmtArgs& args_;
  Phase phase_ = Phase::Direct;
  int fetched_ = 0;
  int highest_ = 0;
  Kind kinds_[kMaxPosition + 1] = {};
  Value table_[kMaxPosition + 1];  // filled up to fetched_
};

// Arguments from a va_list.
class VaArgs final : public kzFmtArgs {
 public:
  explicit VaArgs(va_list args) { va_copy(args_, args); }
  ~VaArgs() override { va_end(args_); }
  VaArgs(const VaArgs&) = delete;
  VaArgs& operator=(const VaArgs&) = delete;

  int Int() override { return va_arg(args_, int); }
  long Long() override { return va_arg(args_, long); }
  double Double() override { return va_arg(args_, double); }
  int64_t Int64() override { return va_arg(args_, int64_t); }
  void* Pointer() override { return va_arg(args_, void*); }

 private:
  va_list args_;
};

}  // namespace

// ---- Engine entry points ----

int kzSprintfArgs(char* buf, int len, int* needed, const char* format, kzFmtArgs& args) {
  if (needed) *needed = 0;
  if (!buf || len <= 0 || !format) return -1;
  Engine engine(buf, len, format, args);
  int64_t count = engine.Run();
  if (needed) *needed = static_cast<int>(std::min<int64_t>(count + 1, INT_MAX));
  return count >= len ? -1 : 0;
}

int kzSprintf(char* buf, int len, int* needed, const char* format, va_list args) {
  VaArgs source(args);
  return kzSprintfArgs(buf, len, needed, format, source);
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
  return ParseCached(format, routine, user);
}

int kzFmtPieceKind(const kzFmtPiece* piece) { return piece->kind & 3; }

int kzFmtArgType(const kzFmtPiece* piece) {
  if ((piece->kind & 3) != KZ_FMT_CONV) return 0;
  const char* c = piece->conversion;
  size_t n = std::strlen(c);
  char letter = c[n - 1];
  char length = n > 1 ? c[0] : 0;
  int type;
  switch (letter) {
    case 'e': case 'E': case 'f': case 'g': case 'G': type = kzFmtArgDouble; break;
    case 'c': type = kzFmtArgChar; break;
    case 's': type = kzFmtArgString; break;
    case 'p': type = kzFmtArgPointer; break;
    case 'n': type = length == 'h' ? kzFmtArgShortPtr : length == 'l' ? kzFmtArgLongPtr : kzFmtArgIntPtr; break;
    default:
      type = length == 'h' ? kzFmtArgShort : length == 'l' ? kzFmtArgLong : length == 'L' ? kzFmtArgInt64 : kzFmtArgInt;
      break;
  }
  return type | (piece->kind & (KZ_FMT_ARG_WIDTH | KZ_FMT_ARG_PREC));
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
  out.Reset();
  l.Emit(out, width, left, zero);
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
