// Regular expressions: a two-pass compiler into a byte program and a
// backtracking matcher over zero-terminated texts.
//
// Invariants of a compiled program: byte 0 is the magic 156; every node is
// opcode, 16-bit next offset (0: none; backwards for BACK), operand. The
// branches of a group end in its CLOSE node, those of the whole pattern in
// END. Every loop body consumes at least one character (the compiler refuses
// "*" and "+" on operands that can match empty), so matching terminates.
//
// The matcher explores alternatives depth-first in the program's preference
// order, with an explicit stack instead of recursion (no stack overflow on
// long texts). A failed choice point (node, position) can never succeed later,
// since the outcome does not depend on the groups recorded so far; once one
// try has needed many steps, such failures are remembered and not retried,
// which bounds the work by a polynomial instead of an exponential.
#include "runtime/kzregexp.h"
#include "runtime/kzregexp_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/kzmem.h"
#include "runtime/kzstr.h"

namespace {

// ---- Program format ----

enum Op : unsigned char {
  END = 0, BOL = 1, EOL = 2, ANY = 3, ANYOF = 4, ANYBUT = 5, BRANCH = 6, BACK = 7,
  EXACTLY = 8, NOTHING = 9, STAR = 10, PLUS = 11, OPEN = 20, CLOSE = 30,
};

constexpr unsigned char kMagic = 156;
constexpr long kMaxProgram = 32767;  // next offsets are 16 bits
constexpr int kNodeSize = 3;

// Parse flags of a piece or branch.
constexpr int kWorst = 0;
constexpr int kHasWidth = 1;  // matches at least one character
constexpr int kSimple = 2;    // matches exactly one character (STAR/PLUS operand)
constexpr int kSpStart = 4;   // starts with "*" or "?"

constexpr const char* kMeta = "^$.[()|?*+\\";

[[noreturn]] void Fail(const char* text) { kzErrRaiseText(2, "kzRegexp", kzSevError, text); }

inline unsigned char OpOf(const unsigned char* p) { return p[0]; }
inline const unsigned char* OperandOf(const unsigned char* p) { return p + kNodeSize; }
inline const char* TextOperand(const unsigned char* p) {
  return reinterpret_cast<const char*>(p + kNodeSize);
}

const unsigned char* NextOf(const unsigned char* p) {
  int offset = (p[1] << 8) | p[2];
  if (offset == 0) return nullptr;
  return OpOf(p) == BACK ? p - offset : p + offset;
}

bool IsMult(char c) { return c == '*' || c == '+' || c == '?'; }

// ---- Compiler ----

// One compilation. In the sizing pass (code == null) nodes are only counted
// and every node handle is null; the writing pass fills the program.
class Compiler {
 public:
  explicit Compiler(const char* pattern) : pattern_(pattern) {}

  long Size() {
    Reset(nullptr, 0);
    int flags = 0;
    Reg(false, &flags);
    return size_;
  }

  // Writes the program into code (exactly Size() bytes); returns the flags of
  // the whole pattern.
  int Write(unsigned char* code, long size) {
    Reset(code, size);
    Byte(kMagic);
    int flags = 0;
    Reg(false, &flags);
    return flags;
  }

 private:
  void Reset(unsigned char* code, long size) {
    parse_ = pattern_;
    npar_ = 1;
    code_ = code;
    emit_ = code;
    limit_ = code ? code + size : nullptr;
    size_ = code ? 0 : 1;  // the magic byte
  }

  // Room check of the writing pass (both passes parse alike, so it only fires
  // if they ever disagree).
  void Need(long n) {
    if (emit_ + n > limit_) Fail("internal foulup");
  }

  unsigned char* Node(unsigned char op) {
    if (!code_) {
      size_ += kNodeSize;
      return nullptr;
    }
    Need(kNodeSize);
    unsigned char* p = emit_;
    p[0] = op;
    p[1] = p[2] = 0;
    emit_ += kNodeSize;
    return p;
  }

  void Byte(unsigned char c) {
    if (!code_) {
      ++size_;
      return;
    }
    Need(1);
    *emit_++ = c;
  }

  // Moves the operand at opnd up and puts a node in front of it.
  void Insert(unsigned char op, unsigned char* opnd) {
    if (!code_) {
      size_ += kNodeSize;
      return;
    }
    Need(kNodeSize);
    std::memmove(opnd + kNodeSize, opnd, emit_ - opnd);
    emit_ += kNodeSize;
    opnd[0] = op;
    opnd[1] = opnd[2] = 0;
  }

  // Sets the next pointer of the last node in the chain from p to val.
  void Tail(unsigned char* p, unsigned char* val) {
    if (!p || !val) return;
    unsigned char* scan = p;
    for (;;) {
      unsigned char* next = const_cast<unsigned char*>(NextOf(scan));
      if (!next) break;
      scan = next;
    }
    long offset = OpOf(scan) == BACK ? scan - val : val - scan;
    scan[1] = static_cast<unsigned char>((offset >> 8) & 0xFF);
    scan[2] = static_cast<unsigned char>(offset & 0xFF);
  }

  // Tail on the operand of a BRANCH node; nothing for other nodes.
  void OpTail(unsigned char* p, unsigned char* val) {
    if (!p || OpOf(p) != BRANCH) return;
    Tail(p + kNodeSize, val);
  }

  // expression: branch ("|" branch)*, optionally in parentheses.
  unsigned char* Reg(bool paren, int* flagp) {
    *flagp = kHasWidth;
    unsigned char* ret = nullptr;
    int parno = 0;
    if (paren) {
      if (npar_ >= KZ_REGEXP_NSUB) Fail("too many ()");
      parno = npar_++;
      ret = Node(static_cast<unsigned char>(OPEN + parno));
    }
    int flags = 0;
    unsigned char* br = Branch(&flags);
    if (ret) Tail(ret, br);
    else ret = br;
    if (!(flags & kHasWidth)) *flagp &= ~kHasWidth;
    *flagp |= flags & kSpStart;
    while (*parse_ == '|') {
      ++parse_;
      br = Branch(&flags);
      Tail(ret, br);
      if (!(flags & kHasWidth)) *flagp &= ~kHasWidth;
      *flagp |= flags & kSpStart;
    }
    unsigned char* ender = Node(static_cast<unsigned char>(paren ? CLOSE + parno : END));
    Tail(ret, ender);
    for (unsigned char* b = ret; b; b = const_cast<unsigned char*>(NextOf(b))) OpTail(b, ender);
    if (paren) {
      if (*parse_ != ')') Fail("unmatched ()");
      ++parse_;
    } else if (*parse_ != '\0') {
      Fail(*parse_ == ')' ? "unmatched ()" : "junk on end");
    }
    return ret;
  }

  // branch: a sequence of pieces; empty matches the empty string.
  unsigned char* Branch(int* flagp) {
    *flagp = kWorst;
    unsigned char* ret = Node(BRANCH);
    unsigned char* chain = nullptr;
    bool first = true;
    while (*parse_ != '\0' && *parse_ != '|' && *parse_ != ')') {
      int flags = 0;
      unsigned char* latest = Piece(&flags);
      *flagp |= flags & kHasWidth;
      if (first) *flagp |= flags & kSpStart;
      else Tail(chain, latest);
      chain = latest;
      first = false;
    }
    if (first) Node(NOTHING);
    return ret;
  }

  // piece: atom optionally followed by "*", "+" or "?".
  unsigned char* Piece(int* flagp) {
    int flags = 0;
    unsigned char* ret = Atom(&flags);
    char op = *parse_;
    if (!IsMult(op)) {
      *flagp = flags;
      return ret;
    }
    if (!(flags & kHasWidth) && op != '?') Fail("*+ operand could be empty");
    *flagp = op != '+' ? (kWorst | kSpStart) : (kWorst | kHasWidth);

    if (op == '*' && (flags & kSimple)) {
      Insert(STAR, ret);
    } else if (op == '*') {
      // x* as (x BACK-to-loop | NOTHING), preferring another round.
      Insert(BRANCH, ret);
      OpTail(ret, Node(BACK));
      OpTail(ret, ret);
      Tail(ret, Node(BRANCH));
      Tail(ret, Node(NOTHING));
    } else if (op == '+' && (flags & kSimple)) {
      Insert(PLUS, ret);
    } else if (op == '+') {
      // x+ as x (BACK-to-x | NOTHING).
      unsigned char* next = Node(BRANCH);
      Tail(ret, next);
      Tail(Node(BACK), ret);
      Tail(next, Node(BRANCH));
      Tail(ret, Node(NOTHING));
    } else {
      // x? as (x | NOTHING), preferring x.
      Insert(BRANCH, ret);
      Tail(ret, Node(BRANCH));
      unsigned char* next = Node(NOTHING);
      Tail(ret, next);
      OpTail(ret, next);
    }
    ++parse_;
    if (IsMult(*parse_)) Fail("nested *?+");
    return ret;
  }

  unsigned char* Atom(int* flagp) {
    *flagp = kWorst;
    unsigned char* ret = nullptr;
    char c = *parse_++;
    switch (c) {
      case '^':
        ret = Node(BOL);
        break;
      case '$':
        ret = Node(EOL);
        break;
      case '.':
      case '*':  // an operator where an atom belongs stands for "."
      case '+':
      case '?':
        ret = Node(ANY);
        *flagp |= kHasWidth | kSimple;
        break;
      case '[':
        ret = Set();
        *flagp |= kHasWidth | kSimple;
        break;
      case '(': {
        int flags = 0;
        ret = Reg(true, &flags);
        *flagp |= flags & (kHasWidth | kSpStart);
        break;
      }
      case '\0':
      case '|':
      case ')':
        --parse_;
        Fail("internal urp");
      case '\\':
        if (*parse_ == '\0') Fail("trailing \\");
        ret = Node(EXACTLY);
        Byte(static_cast<unsigned char>(*parse_++));
        Byte('\0');
        *flagp |= kHasWidth | kSimple;
        break;
      default: {
        --parse_;
        size_t len = std::strcspn(parse_, kMeta);
        // A run followed by an operator leaves its last character to it.
        if (len > 1 && IsMult(parse_[len])) --len;
        *flagp |= kHasWidth;
        if (len == 1) *flagp |= kSimple;
        ret = Node(EXACTLY);
        for (; len > 0; --len) Byte(static_cast<unsigned char>(*parse_++));
        Byte('\0');
        break;
      }
    }
    return ret;
  }

  // Bracket set after "[": members taken literally, ranges a-z.
  unsigned char* Set() {
    unsigned char* ret;
    if (*parse_ == '^') {
      ret = Node(ANYBUT);
      ++parse_;
    } else {
      ret = Node(ANYOF);
    }
    if (*parse_ == ']' || *parse_ == '-') Byte(static_cast<unsigned char>(*parse_++));
    while (*parse_ != '\0' && *parse_ != ']') {
      if (*parse_ == '-') {
        ++parse_;
        if (*parse_ == ']' || *parse_ == '\0') {
          Byte('-');
        } else {
          int from = static_cast<unsigned char>(parse_[-2]) + 1;
          int to = static_cast<unsigned char>(parse_[0]);
          if (from > to + 1) Fail("invalid [] range");
          for (; from <= to; ++from) Byte(static_cast<unsigned char>(from));
          ++parse_;
        }
      } else {
        Byte(static_cast<unsigned char>(*parse_++));
      }
    }
    Byte('\0');
    if (*parse_ != ']') Fail("unmatched []");
    ++parse_;
    return ret;
  }

  const char* pattern_;
  const char* parse_ = nullptr;
  int npar_ = 1;
  unsigned char* code_ = nullptr;
  unsigned char* emit_ = nullptr;
  unsigned char* limit_ = nullptr;
  long size_ = 0;
};

// Frees a half-built record if the writing pass raises.
struct RecordGuard {
  kzRegexp* record;
  ~RecordGuard() {
    if (record) kzMemFree(record);
  }
};

// ---- Matcher ----

// Positions (node, text offset) known to fail; an open-addressing hash set.
class FailSet {
 public:
  bool Contains(uint64_t key) const {
    if (slots_.empty()) return false;
    size_t mask = slots_.size() - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == 0) return false;
      if (slots_[i] == key + 1) return true;
    }
  }

  void Add(uint64_t key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t mask = slots_.size() - 1;
    size_t i = Hash(key) & mask;
    while (slots_[i] != 0) {
      if (slots_[i] == key + 1) return;
      i = (i + 1) & mask;
    }
    slots_[i] = key + 1;
    ++count_;
  }

 private:
  static size_t Hash(uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<size_t>(key);
  }

  void Grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    count_ = 0;
    for (uint64_t k : old)
      if (k != 0) Add(k - 1);
  }

  std::vector<uint64_t> slots_;  // key + 1, 0 for empty
  size_t count_ = 0;
};

// A pending choice: the further alternatives of a BRANCH chain, or the
// smaller counts of a STAR/PLUS.
struct Choice {
  const unsigned char* node;  // the BRANCH or STAR/PLUS node
  const char* pos;            // where it was entered
  size_t trail;               // trail length to restore
  const unsigned char* alt;   // BRANCH: the next alternative's BRANCH node
  long count;                 // STAR/PLUS: count in use
  long min;
  char nextch;                // STAR/PLUS: required next character, or 0
  const char* runEnd;         // STAR/PLUS: where the run of the operand ends
};

// A run of a STAR/PLUS operand, entered at from, whose continuations at lo
// to end all failed.
struct RunFailure {
  const char* from = nullptr;
  const char* lo = nullptr;
  const char* end = nullptr;
};

// A group boundary met on the current path.
struct Mark {
  int slot;  // 0-9 start n, 10-19 end n
  const char* pos;
};

// The stacks of the matcher, kept per thread so that a match allocates only
// when it needs more room than any before.
struct Scratch {
  std::vector<Choice> stack;
  std::vector<Mark> trail;
  bool busy = false;
};
thread_local Scratch t_scratch;
constexpr size_t kKeepRoom = 1 << 14;

// Steps of one try after which failed choice points are remembered (for the
// rest of the kzRegexpExec call).
long g_memoAfter = 20000;

class Matcher {
 public:
  Matcher(const kzRegexp* expr, kzRegmatch* match, const char* text)
      : program_(expr->program),
        match_(match),
        bol_(text),
        borrowed_(!t_scratch.busy),
        stack_(borrowed_ ? t_scratch.stack : ownStack_),
        trail_(borrowed_ ? t_scratch.trail : ownTrail_) {
    if (borrowed_) t_scratch.busy = true;
    if (match_) Clear();
  }

  ~Matcher() {
    if (!borrowed_) return;
    t_scratch.busy = false;
    // Keep the room of ordinary matches, not that of a huge one.
    if (stack_.capacity() > kKeepRoom) std::vector<Choice>().swap(stack_);
    if (trail_.capacity() > kKeepRoom) std::vector<Mark>().swap(trail_);
  }

  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // One try at pos; on success fills the record (which stays clear otherwise).
  bool Try(const char* pos) {
    const char* end = nullptr;
    if (!Run(program_ + 1, pos, &end)) return false;
    if (match_) {
      Clear();
      // The latest boundary of each group on the path wins.
      for (size_t i = trail_.size(); i-- > 0;) {
        const Mark& m = trail_[i];
        const char** slot = m.slot < KZ_REGEXP_NSUB ? &match_->startp[m.slot]
                                                    : &match_->endp[m.slot - KZ_REGEXP_NSUB];
        if (!*slot) *slot = m.pos;
      }
      match_->startp[0] = pos;
      match_->endp[0] = end;
    }
    return true;
  }

 private:
  void Clear() {
    for (int i = 0; i < KZ_REGEXP_NSUB; ++i) match_->startp[i] = match_->endp[i] = nullptr;
  }

  // Whether c (not 0) is a member of the set of an ANYOF/ANYBUT node, for the
  // counting loop of STAR/PLUS: the first few sets met get a bitmap.
  bool InSet(const unsigned char* node, char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    for (int i = 0; i < nsets_; ++i) {
      if (sets_[i].node == node) return (sets_[i].bits[c >> 6] >> (c & 63)) & 1;
    }
    const char* members = TextOperand(node);
    if (nsets_ == kSetCache) return std::strchr(members, ch) != nullptr;
    SetBits& b = sets_[nsets_++];
    b.node = node;
    for (const char* m = members; *m; ++m) {
      unsigned char u = static_cast<unsigned char>(*m);
      b.bits[u >> 6] |= uint64_t{1} << (u & 63);
    }
    return (b.bits[c >> 6] >> (c & 63)) & 1;
  }

  uint64_t Key(const unsigned char* node, const char* pos) const {
    return (static_cast<uint64_t>(pos - bol_) << 15) | static_cast<uint64_t>(node - program_);
  }

  bool KnownFailure(const unsigned char* node, const char* pos) const {
    return memo_ && failed_.Contains(Key(node, pos));
  }

  void NoteFailure(const unsigned char* node, const char* pos) {
    if (memo_) failed_.Add(Key(node, pos));
  }

  // How many times the simple operand of p matches in a row from pos, up to
  // stop when it is given.
  long Repeat(const unsigned char* p, const char* pos, const char* stop = nullptr) {
    const char* opnd = TextOperand(p);
    const char* scan = pos;
    switch (OpOf(p)) {
      case ANY:
        if (stop == nullptr) return static_cast<long>(std::strlen(pos));
        while (*scan != '\0' && scan != stop) ++scan;
        break;
      case EXACTLY:
        while (*opnd == *scan && scan != stop) ++scan;
        break;
      case ANYOF:
        while (*scan != '\0' && scan != stop && InSet(p, *scan)) ++scan;
        break;
      case ANYBUT:
        while (*scan != '\0' && scan != stop && !InSet(p, *scan)) ++scan;
        break;
      default:
        Fail("internal foulup");
    }
    return static_cast<long>(scan - pos);
  }

  // Where the run of p's operand from pos ends. With the memo on, a run
  // inside one whose continuations all failed ends where that one does, so
  // the scan stops at its start.
  const char* RunEnd(const unsigned char* p, const char* pos, const RunFailure* known) {
    if (known == nullptr || pos > known->end) return pos + Repeat(p, pos);
    if (pos >= known->from) return known->end;
    const long k = Repeat(p, pos, known->from);
    return pos + k == known->from ? known->end : pos + k;
  }

  const RunFailure* KnownRun(const unsigned char* node) const {
    if (!memo_) return nullptr;
    auto it = runs_.find(node);
    return it == runs_.end() ? nullptr : &it->second;
  }

  // Every continuation of a STAR/PLUS choice failed: so do those of any later
  // entry into the same run, whose continuations lie within it.
  void NoteRunFailure(const Choice& c) {
    if (!memo_) return;
    RunFailure& r = runs_[c.node];
    const char* lo = c.pos + c.min;
    if (r.end == c.runEnd && r.from != nullptr) {
      if (c.pos < r.from) r.from = c.pos;
      if (lo < r.lo) r.lo = lo;
    } else {
      r = RunFailure{c.pos, lo, c.runEnd};
    }
  }

  // The largest count <= count (and >= min) after which nextch follows.
  static long FitCount(const Choice& c, long count) {
    if (c.nextch != '\0')
      while (count >= c.min && c.pos[count] != c.nextch) --count;
    return count;
  }

  // Matches the chain from scan at pos to END. The explicit stack replaces
  // the recursion of BRANCH, STAR/PLUS and OPEN/CLOSE.
  bool Run(const unsigned char* scan, const char* pos, const char** end) {
    stack_.clear();
    trail_.clear();
    steps_ = 0;  // counted per try: many short tries need no memo
    for (;;) {
      bool ok = true;
      while (ok) {
        if (++steps_ > g_memoAfter) memo_ = true;
        if (!scan) Fail("corrupted pointers");
        const unsigned char* next = NextOf(scan);
        unsigned char op = OpOf(scan);
        switch (op) {
          case END:
            *end = pos;
            return true;
          case BOL:
            ok = pos == bol_;
            break;
          case EOL:
            ok = *pos == '\0';
            break;
          case ANY:
            ok = *pos != '\0';
            if (ok) ++pos;
            break;
          case EXACTLY: {
            const char* opnd = TextOperand(scan);
            size_t len = std::strlen(opnd);
            ok = *opnd == *pos && std::strncmp(opnd, pos, len) == 0;
            if (ok) pos += len;
            break;
          }
          case ANYOF:
            ok = *pos != '\0' && std::strchr(TextOperand(scan), *pos);
            if (ok) ++pos;
            break;
          case ANYBUT:
            ok = *pos != '\0' && !std::strchr(TextOperand(scan), *pos);
            if (ok) ++pos;
            break;
          case NOTHING:
          case BACK:
            break;
          case BRANCH:
            if (next && OpOf(next) == BRANCH) {
              if (KnownFailure(scan, pos)) {
                ok = false;
                break;
              }
              stack_.push_back(Choice{scan, pos, trail_.size(), next, 0, 0, '\0', nullptr});
            }
            next = OperandOf(scan);
            break;
          case STAR:
          case PLUS: {
            if (KnownFailure(scan, pos)) {
              ok = false;
              break;
            }
            Choice c{scan, pos, trail_.size(), nullptr, 0, op == STAR ? 0 : 1, '\0', nullptr};
            if (next && OpOf(next) == EXACTLY) c.nextch = *TextOperand(next);
            const RunFailure* known = KnownRun(scan);
            c.runEnd = RunEnd(OperandOf(scan), pos, known);
            long most = static_cast<long>(c.runEnd - pos);
            // Continuations already known to fail in this run are not retried.
            if (known != nullptr && c.runEnd == known->end && pos + most >= known->lo)
              most = static_cast<long>(known->lo - pos) - 1;
            c.count = FitCount(c, most);
            if (c.count < c.min) {
              NoteFailure(scan, pos);
              NoteRunFailure(c);
              ok = false;
              break;
            }
            stack_.push_back(c);
            pos += c.count;
            break;
          }
          default:
            if (op > OPEN && op < OPEN + KZ_REGEXP_NSUB) {
              if (match_) trail_.push_back(Mark{op - OPEN, pos});
            } else if (op > CLOSE && op < CLOSE + KZ_REGEXP_NSUB) {
              if (match_) trail_.push_back(Mark{KZ_REGEXP_NSUB + op - CLOSE, pos});
            } else {
              Fail("memory corruption");
            }
            break;
        }
        if (ok) scan = next;
      }

      // Backtrack to the newest choice that has an untried alternative.
      for (;;) {
        if (stack_.empty()) return false;
        Choice& c = stack_.back();
        if (++steps_ > g_memoAfter) memo_ = true;
        trail_.resize(c.trail);
        if (OpOf(c.node) == BRANCH) {
          if (c.alt && OpOf(c.alt) == BRANCH) {
            scan = OperandOf(c.alt);
            pos = c.pos;
            c.alt = NextOf(c.alt);
            break;
          }
        } else {
          long count = FitCount(c, c.count - 1);
          if (count >= c.min) {
            c.count = count;
            pos = c.pos + count;
            scan = NextOf(c.node);
            break;
          }
        }
        NoteFailure(c.node, c.pos);
        if (OpOf(c.node) != BRANCH) NoteRunFailure(c);
        stack_.pop_back();
      }
    }
  }

  struct SetBits {
    const unsigned char* node;
    uint64_t bits[4];
  };
  static constexpr int kSetCache = 8;

  const unsigned char* program_;
  kzRegmatch* match_;
  const char* bol_;
  SetBits sets_[kSetCache] = {};
  int nsets_ = 0;
  bool borrowed_;  // uses the thread's scratch stacks
  std::vector<Choice> ownStack_;
  std::vector<Mark> ownTrail_;
  std::vector<Choice>& stack_;
  std::vector<Mark>& trail_;
  long steps_ = 0;
  bool memo_ = false;
  FailSet failed_;
  std::unordered_map<const unsigned char*, RunFailure> runs_;
};

// The characters a match can begin with, from the program: found when every
// match begins with a character of a class, a literal or one of several
// alternatives; not when a match may be empty or begin with any character.
class FirstChars {
 public:
  explicit FirstChars(unsigned char* set) : set_(set) { std::memset(set_, 0, 32); }

  bool Of(const unsigned char* program) { return Walk(program + 1, 0); }

 private:
  void Add(unsigned char c) { set_[c >> 3] |= static_cast<unsigned char>(1u << (c & 7)); }

  // Whether every path from scan consumes a character first; adds those.
  bool Walk(const unsigned char* scan, int depth) {
    if (depth > kMaxDepth) return false;
    for (; scan; scan = NextOf(scan)) {
      if (++steps_ > kMaxSteps) return false;
      switch (OpOf(scan)) {
        case EXACTLY:
          Add(static_cast<unsigned char>(*TextOperand(scan)));
          return true;
        case ANYOF:
          for (const char* m = TextOperand(scan); *m; ++m) Add(static_cast<unsigned char>(*m));
          return true;
        case BRANCH: {
          const unsigned char* next = NextOf(scan);
          if (!next || OpOf(next) != BRANCH) {  // a lone branch goes on into its operand
            return Walk(OperandOf(scan), depth + 1);
          }
          for (; scan && OpOf(scan) == BRANCH; scan = NextOf(scan)) {
            if (!Walk(OperandOf(scan), depth + 1)) return false;
          }
          return true;
        }
        case STAR:  // zero times: what follows begins the match too
          if (!Walk(OperandOf(scan), depth + 1)) return false;
          break;
        case PLUS:
          return Walk(OperandOf(scan), depth + 1);
        case BOL:
        case NOTHING:
        case BACK:
          break;
        default:
          if ((OpOf(scan) > OPEN && OpOf(scan) < OPEN + KZ_REGEXP_NSUB) ||
              (OpOf(scan) > CLOSE && OpOf(scan) < CLOSE + KZ_REGEXP_NSUB)) {
            break;  // group marks
          }
          return false;  // END, EOL, ANY, ANYBUT: empty, or any character
      }
    }
    return false;
  }

  static constexpr int kMaxDepth = 64;
  static constexpr long kMaxSteps = 4096;
  unsigned char* set_;
  long steps_ = 0;
};

inline bool InFirst(const kzRegexp* expr, char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (expr->regset[u >> 3] >> (u & 7)) & 1;
}

bool GroupBounds(const kzRegmatch* match, int n, const char** start, long* len) {
  if (!match || n < 0 || n >= KZ_REGEXP_NSUB) return false;
  const char* s = match->startp[n];
  const char* e = match->endp[n];
  if (!s || !e || e <= s) return false;
  *start = s;
  *len = static_cast<long>(e - s);
  return true;
}

}  // namespace

kzRegexp* kzRegexpCompile(const char* pattern) {
  if (!pattern) Fail("NULL argument");
  Compiler compiler(pattern);
  long size = compiler.Size();
  if (size >= kMaxProgram) Fail("regexp too big");

  RecordGuard guard{static_cast<kzRegexp*>(
      kzMemAlloc(static_cast<int>(offsetof(kzRegexp, program) + size), "kzRegexpT"))};
  kzRegexp* r = guard.record;
  unsigned char* program = r->program;
  int flags = compiler.Write(program, size);

  // Hints, for a pattern of one top-level branch.
  r->regstart = '\0';
  r->reganch = 0;
  r->regmust = nullptr;
  r->regmlen = 0;
  const unsigned char* scan = program + 1;  // the first BRANCH
  const unsigned char* next = NextOf(scan);
  if (next && OpOf(next) == END) {
    scan = OperandOf(scan);
    if (OpOf(scan) == EXACTLY) r->regstart = *TextOperand(scan);
    else if (OpOf(scan) == BOL) r->reganch = 1;
    if (flags & kSpStart) {
      const char* longest = nullptr;
      size_t len = 0;
      for (; scan; scan = NextOf(scan)) {
        if (OpOf(scan) == EXACTLY && std::strlen(TextOperand(scan)) >= len) {
          longest = TextOperand(scan);
          len = std::strlen(longest);
        }
      }
      r->regmust = longest;
      r->regmlen = static_cast<int>(len);
    }
  }
  r->regfirst = 0;
  if (r->regstart == '\0' && !r->reganch) r->regfirst = FirstChars(r->regset).Of(program) ? 1 : 0;
  guard.record = nullptr;
  return r;
}

int kzRegexpExec(kzRegexp* expr, kzRegmatch* match, const char* text) {
  if (!expr || !text) Fail("NULL parameter");
  if (expr->program[0] != kMagic) Fail("corrupted program");

  if (expr->regmust) {
    const char* s = text;
    while ((s = std::strchr(s, expr->regmust[0])) != nullptr) {
      if (std::strncmp(s, expr->regmust, expr->regmlen) == 0) break;
      ++s;
    }
    if (!s) return 0;
  }

  Matcher matcher(expr, match, text);
  if (expr->reganch) return matcher.Try(text) ? 1 : 0;
  const char* s = text;
  if (expr->regstart != '\0') {
    while ((s = std::strchr(s, expr->regstart)) != nullptr) {
      if (matcher.Try(s)) return 1;
      ++s;
    }
    return 0;
  }
  if (expr->regfirst) {  // every match consumes a character of the set first
    for (; *s; ++s) {
      if (InFirst(expr, *s) && matcher.Try(s)) return 1;
    }
    return 0;
  }
  do {
    if (matcher.Try(s)) return 1;
  } while (*s++ != '\0');
  return 0;
}

long kzRegexpMemoAfter(long steps) {
  long old = g_memoAfter;
  g_memoAfter = steps;
  return old;
}

int kzRegexpSub(const kzRegmatch* match, int n, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  const char* start = nullptr;
  long len = 0;
  if (!GroupBounds(match, n, &start, &len)) {
    buf[0] = '\0';
    return 0;
  }
  int result = 1;
  if (len > size - 1) {
    len = size - 1;
    result = -1;
  }
  std::memcpy(buf, start, static_cast<size_t>(len));
  buf[len] = '\0';
  return result;
}

char* kzRegexpSubDup(const kzRegmatch* match, int n) {
  const char* start = nullptr;
  long len = 0;
  if (!GroupBounds(match, n, &start, &len)) return nullptr;
  char* s = q_alloc_string(static_cast<int>(len + 1));
  std::memcpy(s, start, static_cast<size_t>(len));
  s[len] = '\0';
  return s;
}

int kzRegexpReplace(kzRegexp* expr, const kzRegmatch* match, const char* tmpl, char* out,
                    int size) {
  if (!expr || !match || !tmpl || !out) Fail("NULL parm to kzRegexpReplace");
  if (expr->program[0] != kMagic) Fail("damaged regexp fed to kzRegexpReplace");
  if (size <= 0) return -1;

  char* dst = out;
  char* last = out + size - 1;  // room for the terminator
  bool cut = false;
  auto put = [&](const char* from, size_t n) {
    size_t room = static_cast<size_t>(last - dst);
    if (n > room) {
      n = room;
      cut = true;
    }
    std::memcpy(dst, from, n);
    dst += n;
  };

  const char* src = tmpl;
  char c;
  while ((c = *src++) != '\0') {
    int no = -1;
    if (c == '&') {
      no = 0;
    } else if (c == '\\' && *src >= '0' && *src <= '9') {
      no = *src++ - '0';
    }
    if (no < 0) {
      if (c == '\\' && (*src == '\\' || *src == '&')) c = *src++;
      put(&c, 1);
    } else if (match->startp[no] && match->endp[no]) {
      long len = match->endp[no] - match->startp[no];
      // A group that runs into or past its text's end is damaged.
      if (len < 0 || ::strnlen(match->startp[no], static_cast<size_t>(len)) !=
                         static_cast<size_t>(len))
        Fail("damaged match string");
      put(match->startp[no], static_cast<size_t>(len));
    }
  }
  *dst = '\0';
  return cut ? -1 : 1;
}

void kzRegexpFree(kzRegexp* expr) {
  if (expr) kzMemFree(expr);
}
