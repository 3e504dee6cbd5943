// Joining member names into compact lists: members with the same prefix and
// suffix and consecutive numbers print as one range (D3,D4,D5 -> D[3:5]).
//
// Invariants:
// - A printed run expands (under the current bracket style and separators)
//   to exactly the members it stands for: a member takes part in a run only
//   when its prefix and suffix hold no bracket, brace or separator, its number
//   is at most 32767, and its digits fit the run's padding; a run keeps one
//   direction. Any other member prints as its own text.
// - The inputs are copied into the "Eval" buffer before the result is
//   written, so the text argument may be the previous result.
#include <algorithm>
#include <cstring>
#include <string>

#include "model/buses/busname.h"
#include "model/buses/busname_internal.h"
#include "model/core/name_compare.h"
#include "runtime/ascii.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"

using namespace busname;

namespace {

// A growable byte buffer from the tagged allocator.
struct TaggedBytes {
  const char* tag;
  char* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;

  explicit TaggedBytes(const char* t) : tag(t) {}

  bool Reserve(size_t n) {
    if (n <= capacity) return true;
    if (n > kMaxExpandedBytes) return false;
    const size_t want = std::min(std::max({n, capacity * 2, size_t{256}}), kMaxExpandedBytes);
    data = static_cast<char*>(kzMemRealloc(data, static_cast<int>(want), tag));
    capacity = want;
    return true;
  }
  bool Append(const void* p, size_t n) {
    if (!Reserve(size + n)) return false;
    if (n != 0) std::memcpy(data + size, p, n);
    size += n;
    return true;
  }
  void Free() {
    kzMemFree(data);
    data = nullptr;
    size = capacity = 0;
  }
};

TaggedBytes g_result("LsuRetbuf");   // the returned text
TaggedBytes g_eval("Eval");          // member texts
TaggedBytes g_pieces("PieceProcess");  // Member records

char g_empty[1] = "";

// A member split at its last run of digits: prefix, number, suffix. Offsets
// are into g_eval.
struct Member {
  size_t offset;
  size_t length;
  bool hasNumber;
  size_t prefixLength;  // text[0, prefixLength)
  size_t digitsBegin;   // number digits text[digitsBegin, digitsEnd)
  size_t digitsEnd;
  size_t suffixBegin;   // text[suffixBegin, length)
  int32_t number;
  bool natural;         // digits without a leading zero (or "0")
};

const char* TextOf(const Member& m) { return g_eval.data + m.offset; }
Member* Members() { return reinterpret_cast<Member*>(g_pieces.data); }
size_t MemberCount() { return g_pieces.size / sizeof(Member); }

bool FoldEqual(const char* a, size_t an, const char* b, size_t bn) {
  return model_names::EqualNoCase(std::string_view(a, an), std::string_view(b, bn));
}

bool SameText(const Member& a, const Member& b) {
  return FoldEqual(TextOf(a), a.length, TextOf(b), b.length);
}

bool SameFrame(const Member& a, const Member& b) {
  if (!a.hasNumber || !b.hasNumber) return false;
  return FoldEqual(TextOf(a), a.prefixLength, TextOf(b), b.prefixLength) &&
         FoldEqual(TextOf(a) + a.suffixBegin, a.length - a.suffixBegin, TextOf(b) + b.suffixBegin,
                   b.length - b.suffixBegin);
}

bool FramePartOk(const char* s, size_t n) {
  const Separators& seps = CurrentSeparators();
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (IsOpenBracket(c) || IsCloseBracket(c) || c == '{' || c == '}' || seps.Has(c)) return false;
  }
  return true;
}

// Splits the member m (already in g_eval). keep: digits of the run that stay
// in the prefix (bracket style 0 only).
void Split(Member& m, size_t keep, int style) {
  const char* t = TextOf(m);
  const size_t n = m.length;
  m.hasNumber = false;
  size_t end = n;
  while (end > 0 && !ascii::IsDigit(static_cast<unsigned char>(t[end - 1]))) --end;
  if (end == 0) return;
  size_t begin = end;
  while (begin > 0 && ascii::IsDigit(static_cast<unsigned char>(t[begin - 1]))) --begin;
  size_t prefixLength = begin, suffixBegin = end;
  if (style == 1 || style == 2) {
    // The number of a member made under a bracket style is the bracketed one.
    const char open = style == 1 ? '[' : '(', close = style == 1 ? ']' : ')';
    if (begin == 0 || t[begin - 1] != open || end >= n || t[end] != close) return;
    prefixLength = begin - 1;
    suffixBegin = end + 1;
  } else {
    begin += keep;
    if (begin >= end) return;
    prefixLength = begin;
  }
  if (end - begin > kMaxField) return;
  int32_t value = 0;
  if (q_bus_parse_number(std::string_view(t + begin, end - begin), 10, value) != kOk) return;
  if (!FramePartOk(t, prefixLength) || !FramePartOk(t + suffixBegin, n - suffixBegin)) return;
  m.hasNumber = true;
  m.prefixLength = prefixLength;
  m.digitsBegin = begin;
  m.digitsEnd = end;
  m.suffixBegin = suffixBegin;
  m.number = value;
  m.natural = end - begin == 1 || t[begin] != '0';
}

// Copies a member text into g_eval and records it split.
bool AddMember(std::string_view text, size_t keep, int style) {
  Member m{};
  m.offset = g_eval.size;
  m.length = text.size();
  if (!g_eval.Append(text.data(), text.size())) return false;
  Split(m, keep, style);
  return g_pieces.Append(&m, sizeof m);
}

// Digits right before the first bracket of the bus name: they belong to the
// literal, not to a member's number.
size_t KeptDigits(const char* bus) {
  if (bus == nullptr) return 0;
  const char* b = bus;
  while (*b != '\0' && !IsOpenBracket(*b)) ++b;
  if (*b == '\0') return 0;
  const size_t at = static_cast<size_t>(b - bus);
  size_t n = 0;
  while (n < at && ascii::IsDigit(static_cast<unsigned char>(bus[at - 1 - n]))) ++n;
  return n;
}

char ListSeparator() {
  const Separators& seps = CurrentSeparators();
  if (seps.Has(',') || seps.text[0] == '\0') return ',';
  return seps.text[0];
}

// Feeds members into runs and prints each run into g_result.
class RunWriter {
 public:
  void Feed(size_t index) {
    const Member& x = Members()[index];
    if (open_ && Extends(x)) {
      direction_ = x.number - Members()[last_].number;
      allNatural_ = allNatural_ && x.natural;
      if (uniform_ != DigitsOf(x)) uniform_ = 0;
      last_ = index;
      ++count_;
      return;
    }
    Flush();
    open_ = true;
    first_ = last_ = index;
    count_ = 1;
    direction_ = 0;
    allNatural_ = x.natural;
    uniform_ = DigitsOf(x);
  }

  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static size_t DigitsOf(const Member& m) { return m.hasNumber ? m.digitsEnd - m.digitsBegin : 0; }

  bool Extends(const Member& x) const {
    if (!rangesPrint_) return false;
    const Member& f = Members()[first_];
    const Member& l = Members()[last_];
    if (!SameFrame(f, x)) return false;
    const int32_t d = x.number - l.number;
    if (d != 1 && d != -1) return false;
    if (direction_ != 0 && d != direction_) return false;
    // The range text must expand back to every member: padded digits when
    // either end is zero-padded, plain digits otherwise.
    const bool padded = !f.natural || !x.natural;
    if (padded) return uniform_ != 0 && uniform_ == DigitsOf(x);
    return allNatural_ && x.natural;
  }

  void Put(const void* p, size_t n) { ok_ = ok_ && g_result.Append(p, n); }

  void Flush() {
    if (!open_) return;
    if (printed_) Put(&separator_, 1);
    printed_ = true;
    open_ = false;
    const Member& f = Members()[first_];
    const char* ft = TextOf(f);
    if (count_ == 1) {
      Put(ft, f.length);
      return;
    }
    const Member& l = Members()[last_];
    Put(ft, f.prefixLength);
    Put("[", 1);
    Put(ft + f.digitsBegin, f.digitsEnd - f.digitsBegin);
    Put(":", 1);
    Put(TextOf(l) + l.digitsBegin, l.digitsEnd - l.digitsBegin);
    Put("]", 1);
    Put(ft + f.suffixBegin, f.length - f.suffixBegin);
  }

  bool open_ = false;
  bool printed_ = false;
  bool ok_ = true;
  size_t first_ = 0;
  size_t last_ = 0;
  size_t count_ = 0;
  int32_t direction_ = 0;
  bool allNatural_ = true;
  size_t uniform_ = 0;  // digits of every member, 0 when they differ
  char separator_ = ListSeparator();
  // A range prints "[", ":" and "]": not when they separate tokens.
  bool rangesPrint_ = !CurrentSeparators().Has('[') && !CurrentSeparators().Has(']') &&
                      !CurrentSeparators().Has(':');
};

void FreeBuffers() {
  g_result.Free();
  g_eval.Free();
  g_pieces.Free();
}

const char* Fail(int code) {
  SetError(code);
  return g_empty;
}

enum class Mode { kJoin, kInsert, kRemove };

// The shared body of joining and removing.
const char* Process(const char* m, const char* cls, const char* text, Mode mode, const char* bus) {
  SetError(kOk);
  if (m == nullptr || cls == nullptr || text == nullptr) return Fail(kNullArg);

  // The class word decides where the list starts.
  std::string_view prefix, list;
  bool hasPrefix = false;
  if (FoldEqual(cls, std::strlen(cls), "SIGNAL", 6)) {
    const char* semi = std::strchr(text, ';');
    if (semi == nullptr) return g_empty;
    prefix = std::string_view(text, static_cast<size_t>(semi - text));
    list = semi + 1;
    hasPrefix = true;
  } else if (std::strcmp(cls, "NC") == 0) {
    list = text;
  } else {
    return g_empty;
  }

  static const bool registered = (kzOnExitNoArg(FreeBuffers), true);  // memory debugging only
  (void)registered;

  // Copy everything the result depends on: text or m may be the last result.
  g_eval.size = 0;
  g_pieces.size = 0;
  if (!g_eval.Reserve(1) || !g_pieces.Reserve(sizeof(Member))) return Fail(kTooLarge);
  const int style = CurrentStyle();
  const size_t keep = style == 0 ? KeptDigits(bus) : 0;
  Expander expander;
  if (const int err = expander.Start(list, CurrentSeparators(), style, /*once=*/false); err != kOk)
    return Fail(err);
  std::string member;
  while (expander.Next(member))
    if (!AddMember(member, keep, style)) return Fail(kTooLarge);
  const size_t listCount = MemberCount();
  if (!AddMember(m, keep, style)) return Fail(kTooLarge);
  const size_t prefixOffset = g_eval.size;
  if (!g_eval.Append(prefix.data(), prefix.size())) return Fail(kTooLarge);

  const Member& mm = Members()[listCount];
  size_t insertAt = listCount;  // m goes before the list member of this index
  bool feedM = mode != Mode::kRemove;
  if (mode == Mode::kInsert) {
    for (size_t i = 0; i < listCount && feedM; ++i)
      if (SameText(Members()[i], mm)) feedM = false;
    for (size_t i = 0; i < listCount && feedM; ++i) {
      const Member& x = Members()[i];
      if (!SameFrame(x, mm)) continue;
      if (x.number - mm.number >= 1) {
        insertAt = i;
        break;
      }
      if (mm.number - x.number == 1) {
        insertAt = i + 1;
        break;
      }
    }
  }

  g_result.size = 0;
  bool ok = true;
  if (hasPrefix) {
    ok = g_result.Append(g_eval.data + prefixOffset, prefix.size()) && g_result.Append(";", 1);
  }
  RunWriter runs;
  for (size_t i = 0; i <= listCount && ok; ++i) {
    if (i == insertAt && feedM) runs.Feed(listCount);
    if (i == listCount) break;
    if (mode == Mode::kRemove && SameText(Members()[i], mm)) continue;
    runs.Feed(i);
  }
  ok = ok && runs.Finish() && g_result.Append("", 1);
  if (!ok) return Fail(kTooLarge);
  return g_result.data;
}

}  // namespace

namespace busname {

const char* JoinMembers(const std::vector<std::string>& members, const char* bus) {
  SetError(kOk);
  static const bool registered = (kzOnExitNoArg(FreeBuffers), true);  // memory debugging only
  (void)registered;
  g_eval.size = 0;
  g_pieces.size = 0;
  if (!g_eval.Reserve(1) || !g_pieces.Reserve(sizeof(Member))) return Fail(kTooLarge);
  const int style = CurrentStyle();
  const size_t keep = style == 0 ? KeptDigits(bus) : 0;
  for (const std::string& m : members) {
    if (!AddMember(m, keep, style)) return Fail(kTooLarge);
  }
  g_result.size = 0;
  RunWriter runs;
  for (size_t i = 0; i < members.size(); ++i) runs.Feed(i);
  if (!runs.Finish() || !g_result.Append("", 1)) return Fail(kTooLarge);
  return g_result.data;
}

}  // namespace busname

const char* q_bus_join_member(const char* m, const char* cls, const char* text, int insert,
                              const char* bus) {
  if (m == nullptr && cls == nullptr && text == nullptr) {
    SetError(kOk);
    FreeBuffers();
    return g_empty;
  }
  return Process(m, cls, text, insert != 0 ? Mode::kInsert : Mode::kJoin, bus);
}

const char* q_bus_remove_member(const char* m, const char* cls, const char* text) {
  return Process(m, cls, text, Mode::kRemove, nullptr);
}
