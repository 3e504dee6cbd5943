// Expansion of bus and vector names and the flat entries of the engine.
//
// Invariants:
// - An iteration state is the chain of vecrec nodes of the current top-level
//   token. Its first node holds the shared copy of the name (with the
//   separators and bracket style of the first call) and the offset of the
//   unparsed rest, so a state never points into caller memory.
// - A state is only built for a name that validated as a whole with fewer than
//   65536 members, so later tokens always parse and iteration is bounded.
// - Every built token has at least one member: repetitions whose inner name has
//   none are dropped while building.
// - The member set of q_bus_contains is keyed on the first name, the separator
//   set and the bracket style (all three decide its members).
#include "model/buses/busname.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "model/buses/busname_internal.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"

int q_bus_error = 0;

namespace busname {
namespace {

Separators g_separators;
int g_style = 0;
std::vector<Piece> g_scratch;  // pieces of the token being parsed

}  // namespace

const Separators& CurrentSeparators() { return g_separators; }
int CurrentStyle() { return g_style; }
void SetError(int code) { q_bus_error = code; }

}  // namespace busname

using namespace busname;

// The shared copy of a name that every state of one iteration (and its copies)
// reads its rest from.
struct BusText {
  int32_t refs;
  int32_t style;
  bool once;
  Separators seps;
  size_t length;
  char text[1];
};

struct vecrec {
  BusText* source;  // first node of a top-level token only
  size_t rest;      // offset of the following tokens in source->text
  bool repetition;
  bool innerFirst;  // first token of an inner name
  bool literalFirst;
  bool done;        // the last member was written
  int32_t radix;
  int32_t step;     // signed; 0 without index
  int32_t pad;
  int32_t msb;
  int32_t lsb;
  int32_t cur;
  int32_t litLength;
  char* litHeap;    // literal of 32 characters or more
  char litInline[32];
  vecrec* nextPiece;
  vecrec* nextAlt;  // next token of an inner name
  int32_t remaining;
  int32_t count;
  vecrec* firstChild;
  vecrec* curChild;
};

namespace {

constexpr const char* kTag = "vecrec";

vecrec* NewNode() { return static_cast<vecrec*>(kzMemCalloc(1, sizeof(vecrec), kTag)); }

const char* Literal(const vecrec* n) { return n->litHeap ? n->litHeap : n->litInline; }

void SetLiteral(vecrec* n, std::string_view lit) {
  n->litLength = static_cast<int32_t>(lit.size());
  char* dst = n->litInline;
  if (lit.size() >= sizeof n->litInline)
    dst = n->litHeap = static_cast<char*>(kzMemAlloc(static_cast<int>(lit.size() + 1), kTag));
  std::memcpy(dst, lit.data(), lit.size());
  dst[lit.size()] = '\0';
}

void ReleaseText(BusText* t) {
  if (t != nullptr && --t->refs == 0) kzMemFree(t);
}

void FreeAlternatives(vecrec* first);

// Frees one token: its piece chain or its repetition subtree.
void FreeToken(vecrec* n) {
  while (n != nullptr) {
    vecrec* next = n->nextPiece;
    if (n->repetition) FreeAlternatives(n->firstChild);
    kzMemFree(n->litHeap);
    kzMemFree(n);
    n = next;
  }
}

void FreeAlternatives(vecrec* first) {
  while (first != nullptr) {
    vecrec* next = first->nextAlt;
    FreeToken(first);
    first = next;
  }
}

vecrec* BuildName(std::string_view name, const Separators& seps, int depth, bool once, int& err);

// The nodes of one token; null (err 0) for a token without members.
vecrec* q_bus_expand(std::string_view text, const Separators& seps, int depth, bool once, int& err) {
  // The scratch pieces are read before any recursion (which only a
  // repetition, with no pieces, makes), so one vector serves every level.
  Token token;
  std::vector<Piece>& pieces = g_scratch;
  token.pieces = &pieces;
  err = ParseToken(text, token);
  if (err != kOk) return nullptr;
  if (token.repetition) {
    if (depth + 1 >= kMaxNesting) {
      err = kTooLarge;
      return nullptr;
    }
    vecrec* inner = BuildName(token.inner, seps, depth + 1, once, err);
    if (inner == nullptr) return nullptr;  // an error, or no member at all
    if (token.count >= kMemberLimit) {     // cannot pass a validated name
      FreeAlternatives(inner);
      err = kTooLarge;
      return nullptr;
    }
    vecrec* n = NewNode();
    n->repetition = true;
    n->count = n->remaining = once ? 1 : static_cast<int32_t>(token.count);
    n->firstChild = n->curChild = inner;
    return n;
  }
  vecrec* head = nullptr;
  vecrec** link = &head;
  for (const Piece& p : pieces) {
    vecrec* n = NewNode();
    SetLiteral(n, p.literal);
    n->literalFirst = p.literalFirst;
    n->radix = p.range.radix;
    n->step = p.range.step;
    n->pad = p.range.pad;
    n->msb = n->cur = p.range.msb;
    n->lsb = p.range.lsb;
    *link = n;
    link = &n->nextPiece;
  }
  return head;
}

// The tokens of an inner name linked through nextAlt; null when none has a
// member or on an error.
vecrec* BuildName(std::string_view name, const Separators& seps, int depth, bool once, int& err) {
  vecrec* first = nullptr;
  vecrec** link = &first;
  size_t pos = 0;
  std::string_view text;
  err = kOk;
  while (q_bus_next_token(name, pos, seps, text)) {
    vecrec* t = q_bus_expand(text, seps, depth, once, err);
    if (err != kOk) {
      FreeAlternatives(first);
      return nullptr;
    }
    if (t == nullptr) continue;
    *link = t;
    link = &t->nextAlt;
  }
  if (first != nullptr) first->innerFirst = true;
  return first;
}

// Builds the next top-level token with members from source at pos; null at the
// end of the name or on an error.
vecrec* NextTopToken(BusText* source, size_t pos, int& err) {
  const std::string_view name(source->text, source->length);
  std::string_view text;
  err = kOk;
  while (q_bus_next_token(name, pos, source->seps, text)) {
    vecrec* t = q_bus_expand(text, source->seps, 0, source->once, err);
    if (err != kOk) return nullptr;
    if (t == nullptr) continue;
    t->source = source;
    t->rest = pos;
    ++source->refs;
    return t;
  }
  return nullptr;
}

void ResetToken(vecrec* n) {
  if (n->repetition) {
    n->remaining = n->count;
    n->curChild = n->firstChild;
    ResetToken(n->curChild);
    return;
  }
  for (; n != nullptr; n = n->nextPiece) n->cur = n->msb;
}

// Moves a token to its next member; false when it has none left.
bool AdvanceToken(vecrec* n) {
  if (n->repetition) {
    if (AdvanceToken(n->curChild)) return true;
    n->curChild = n->curChild->nextAlt;
    if (n->curChild == nullptr) {
      if (--n->remaining <= 0) return false;
      n->curChild = n->firstChild;
    }
    ResetToken(n->curChild);
    return true;
  }
  // Odometer: the rightmost piece that can still step takes a step; the
  // pieces to its right go back to their msb.
  vecrec* last = nullptr;
  for (vecrec* p = n; p != nullptr; p = p->nextPiece) {
    if (p->step == 0) continue;
    const int32_t next = p->cur + p->step;
    if (p->step > 0 ? next <= p->lsb : next >= p->lsb) last = p;
  }
  if (last == nullptr) return false;
  last->cur += last->step;
  for (vecrec* p = last->nextPiece; p != nullptr; p = p->nextPiece) p->cur = p->msb;
  return true;
}

void EmitToken(const vecrec* n, int style, std::string& out) {
  if (n->repetition) {
    EmitToken(n->curChild, style, out);
    return;
  }
  for (; n != nullptr; n = n->nextPiece) {
    if (n->literalFirst) out.append(Literal(n), static_cast<size_t>(n->litLength));
    if (n->step != 0) {
      char digits[48];
      const size_t len = FormatIndex(n->cur, n->radix, n->pad, digits);
      if (style == 1) out.push_back('[');
      if (style == 2) out.push_back('(');
      out.append(digits, len);
      if (style == 1) out.push_back(']');
      if (style == 2) out.push_back(')');
    }
    if (!n->literalFirst) out.append(Literal(n), static_cast<size_t>(n->litLength));
  }
}

// A state at the first member of name, or null (err set, or 0 for a name
// without members).
vecrec* StartState(std::string_view name, const Separators& seps, int style, bool once, int& err) {
  const int64_t width = NameWidth(name, seps, 0, err, g_scratch);
  if (err != kOk) return nullptr;
  if (width >= kMemberLimit) {
    err = kTooLarge;
    return nullptr;
  }
  if (width == 0) return nullptr;
  auto* source = static_cast<BusText*>(kzMemAlloc(static_cast<int>(sizeof(BusText) + name.size()), kTag));
  source->refs = 1;
  source->style = style;
  source->once = once;
  source->seps = seps;
  source->length = name.size();
  std::memcpy(source->text, name.data(), name.size());
  source->text[name.size()] = '\0';
  vecrec* state = NextTopToken(source, 0, err);
  ReleaseText(source);  // the state holds its own reference
  return state;
}

void FreeState(vecrec* state) {
  if (state == nullptr) return;
  BusText* source = state->source;
  FreeToken(state);
  ReleaseText(source);
}

// Moves the state past its current member; returns the state for the next
// member (a new first node when a new token starts), or the old one with its
// done flag set after the last member.
vecrec* AdvanceState(vecrec* state) {
  if (AdvanceToken(state)) return state;
  int err = kOk;
  vecrec* next = NextTopToken(state->source, state->rest, err);
  if (next == nullptr) {
    state->done = true;  // err cannot be set here: the name validated as a whole
    return state;
  }
  FreeState(state);
  return next;
}

vecrec* CopyToken(const vecrec* n);

vecrec* CopyAlternatives(const vecrec* first, const vecrec* current, vecrec** currentCopy) {
  vecrec* head = nullptr;
  vecrec** link = &head;
  for (const vecrec* a = first; a != nullptr; a = a->nextAlt) {
    vecrec* c = CopyToken(a);
    if (a == current) *currentCopy = c;
    *link = c;
    link = &c->nextAlt;
  }
  return head;
}

vecrec* CopyToken(const vecrec* n) {
  vecrec* head = nullptr;
  vecrec** link = &head;
  for (; n != nullptr; n = n->nextPiece) {
    vecrec* c = NewNode();
    *c = *n;
    c->nextPiece = c->nextAlt = nullptr;
    c->litHeap = nullptr;
    if (n->litHeap != nullptr) SetLiteral(c, std::string_view(n->litHeap, static_cast<size_t>(n->litLength)));
    if (n->repetition) c->firstChild = CopyAlternatives(n->firstChild, n->curChild, &c->curChild);
    *link = c;
    link = &c->nextPiece;
  }
  return head;
}

// Member set of the last first argument of q_bus_contains: member texts in one
// tagged arena with an open-addressing hash table over them.
struct MemberSet {
  std::string key;
  Separators seps;
  int style = 0;
  bool valid = false;
  char* arena = nullptr;
  size_t used = 0;
  size_t capacity = 0;
  struct Entry {
    size_t offset;
    size_t length;
    uint64_t hash;
  };
  std::vector<Entry> entries;
  std::vector<uint32_t> slots;  // entry index + 1; 0 empty

  static uint64_t Hash(const char* s, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ull;
    return h ^ (h >> 29);
  }

  void Clear() {
    kzMemFree(arena);
    arena = nullptr;
    used = capacity = 0;
    entries.clear();
    slots.clear();
    valid = false;
    key.clear();
  }

  bool Add(const std::string& m) {
    if (used + m.size() > kMaxExpandedBytes) return false;
    if (used + m.size() > capacity) {
      capacity = std::max(std::max(capacity * 2, used + m.size()), size_t{4096});
      capacity = std::min(capacity, kMaxExpandedBytes);
      arena = static_cast<char*>(kzMemRealloc(arena, static_cast<int>(capacity), "flib set"));
    }
    if (!m.empty()) std::memcpy(arena + used, m.data(), m.size());  // members may be empty
    entries.push_back({used, m.size(), Hash(m.data(), m.size())});
    used += m.size();
    return true;
  }

  void BuildIndex() {
    size_t size = 16;
    while (size < entries.size() * 2) size *= 2;
    slots.assign(size, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      size_t s = entries[i].hash & (size - 1);
      while (slots[s] != 0) s = (s + 1) & (size - 1);
      slots[s] = static_cast<uint32_t>(i + 1);
    }
  }

  bool Holds(const char* s, size_t n) const {
    if (slots.empty()) return false;
    const uint64_t h = Hash(s, n);
    const size_t mask = slots.size() - 1;
    for (size_t i = h & mask; slots[i] != 0; i = (i + 1) & mask) {
      const Entry& e = entries[slots[i] - 1];
      if (e.hash == h && e.length == n && (n == 0 || std::memcmp(arena + e.offset, s, n) == 0))
        return true;
    }
    return false;
  }
};

void FreeMemberSet();

MemberSet& TheMemberSet() {
  static MemberSet* set = [] {
    kzOnExitNoArg(FreeMemberSet);  // recorded under memory debugging only
    return new MemberSet;          // kept for the whole process
  }();
  return *set;
}

void FreeMemberSet() { TheMemberSet().Clear(); }

// The member set of a, rebuilt when a or the settings changed; null on an
// error (q_bus_error set).
const MemberSet* MembersOf(std::string_view a) {
  MemberSet& set = TheMemberSet();
  if (set.valid && set.style == g_style && set.seps == g_separators && set.key == a) return &set;
  set.Clear();
  Expander expander;
  int err = expander.Start(a, g_separators, g_style, /*once=*/true);
  if (err != kOk) {
    SetError(err);
    return nullptr;
  }
  std::string member;
  while (expander.Next(member)) {
    if (!set.Add(member)) {
      set.Clear();
      SetError(kTooLarge);
      return nullptr;
    }
  }
  set.BuildIndex();
  set.key.assign(a);
  set.seps = g_separators;
  set.style = g_style;
  set.valid = true;
  return &set;
}

// Step 2 of the containment test: two single-token names whose texts differ
// before the first bracket of either have no member in common.
bool QuickMismatch(std::string_view a, std::string_view b) {
  auto plain = [](std::string_view s) {
    if (!s.empty() && s[0] == '{') return false;
    for (char c : s)
      if (g_separators.Has(c)) return false;
    return true;
  };
  if (!plain(a) || !plain(b)) return false;
  auto firstBracket = [](std::string_view s) {
    size_t i = 0;
    while (i < s.size() && !IsOpenBracket(s[i])) ++i;
    return i;
  };
  const size_t n = std::min(firstBracket(a), firstBracket(b));
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return true;
  return false;
}

// A name that is its own single member: no separator, no bracket, no brace.
bool IsPlainMember(std::string_view s) {
  if (s.empty() || s[0] == '{') return false;
  for (char c : s)
    if (g_separators.Has(c) || IsOpenBracket(c)) return false;
  return true;
}

std::string g_member;  // the member being written by q_bus_next_member

}  // namespace

namespace busname {

Expander::~Expander() { FreeState(state_); }

int Expander::Start(std::string_view name, const Separators& seps, int style, bool once) {
  FreeState(state_);
  int err = kOk;
  state_ = StartState(name, seps, style, once, err);
  return err;
}

bool Expander::Next(std::string& out) {
  out.clear();
  if (state_ == nullptr || state_->done) return false;
  EmitToken(state_, state_->source->style, out);
  state_ = AdvanceState(state_);
  return true;
}

}  // namespace busname

// ---- Flat entries ----

int q_get_bus_error(void) { return q_bus_error; }

void q_set_bus_separators(const char* text) {
  q_bus_error = kOk;
  if (text == nullptr) {
    q_bus_error = kNullArg;
    return;
  }
  g_separators.Set(text);
}

void q_set_bus_bracket_style(int style) {
  q_bus_error = kOk;
  g_style = style;
}

int q_get_bus_bracket_style(void) {
  q_bus_error = kOk;
  return g_style;
}

int q_bus_width(const char* name) {
  q_bus_error = kOk;
  if (name == nullptr) {
    q_bus_error = kNullArg;
    return 0;
  }
  int err = kOk;
  const int64_t width = NameWidth(name, g_separators, 0, err, g_scratch);
  if (err == kOk && width >= kMemberLimit) err = kTooLarge;
  q_bus_error = err;
  return err == kOk ? static_cast<int>(width) : 0;
}

int q_bus_check_name(const char* name) {
  q_bus_error = kOk;
  if (name == nullptr) {
    q_bus_error = kNullArg;
    return 0;
  }
  int err = kOk;
  NameWidth(name, g_separators, 0, err, g_scratch);
  q_bus_error = err;
  return err == kOk ? 0 : 1;
}

vecrec* q_bus_next_member(vecrec* state, const char* name, char* buf, int size) {
  q_bus_error = kOk;
  if (buf == nullptr || (state == nullptr && name == nullptr)) {
    FreeState(state);
    q_bus_error = kNullArg;
    return nullptr;
  }
  if (state == nullptr) {
    int err = kOk;
    state = StartState(name, g_separators, g_style, /*once=*/false, err);
    q_bus_error = err;
    if (state == nullptr) return nullptr;
  }
  if (state->done) {
    FreeState(state);
    return nullptr;
  }
  g_member.clear();
  EmitToken(state, state->source->style, g_member);
  if (size <= 0 || g_member.size() >= static_cast<size_t>(size)) {
    FreeState(state);
    q_bus_error = kBufferSmall;
    return nullptr;
  }
  std::memcpy(buf, g_member.c_str(), g_member.size() + 1);
  return AdvanceState(state);
}

void q_free_bus_iter(vecrec* state) {
  q_bus_error = kOk;
  FreeState(state);
}

vecrec* q_bus_copy_vecrec(const vecrec* state) {
  q_bus_error = kOk;
  if (state == nullptr) {
    q_bus_error = kNullArg;
    return nullptr;
  }
  vecrec* copy = CopyToken(state);
  if (copy->source != nullptr) ++copy->source->refs;
  return copy;
}

int q_bus_contains(const char* a, const char* b) {
  q_bus_error = kOk;
  if (a == nullptr || b == nullptr) {
    q_bus_error = kNullArg;
    return 0;
  }
  if (std::strcmp(a, b) == 0) return 1;
  if (QuickMismatch(a, b)) return 0;
  const MemberSet* set = MembersOf(a);
  if (set == nullptr) return 0;

  const std::string_view bv(b);
  if (IsPlainMember(bv)) return set->Holds(bv.data(), bv.size()) ? 1 : 0;
  Expander expander;
  const int err = expander.Start(bv, g_separators, g_style, /*once=*/true);
  if (err != kOk) {
    q_bus_error = err;
    return 0;
  }
  std::string member;
  bool any = false;
  while (expander.Next(member)) {
    if (!set->Holds(member.data(), member.size())) return 0;
    any = true;
  }
  return any ? 1 : 0;
}
