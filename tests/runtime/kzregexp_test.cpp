/*
 * Checks the regular expression engine: compiling, searching, copying groups out, and filling
 * replacement templates. Tables pair patterns with expected groups or error texts, and
 * RegexpRaised turns a raised error into its text so that both kinds of result can be compared as
 * strings. Some tests look into the compiled program, byte by byte, to check hints, size and
 * damage. At the end a small recursive matcher runs the same compiled programs, and thousands of
 * random patterns must give the same groups in both; it depends on the opcode numbers and node
 * layout of the engine.
 */
#include "runtime/kzregexp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/kzerr.h"
#include "runtime/kzregexp_internal.h"
#include "runtime/kzstr.h"

namespace {

// Lets a unique_ptr own a compiled expression, so that it is freed through kzRegexpFree when a
// test leaves early at a failed ASSERT.
struct RegexpDeleter {
  void operator()(kzRegexp* r) const { kzRegexpFree(r); }
};
using Regexp = std::unique_ptr<kzRegexp, RegexpDeleter>;

Regexp Compile(const char* pattern) { return Regexp(kzRegexpCompile(pattern)); }

// Runs body; returns the text of the error it raised, "" when none. Every
// raise of the engine must be class 2 from source "kzRegexp".
template <typename Body>
std::string RegexpRaised(Body&& body) {
  std::string text;
  kzErrCatch frame(KZ_ERR_ALL);
  if (!frame.Run(body)) {
    EXPECT_EQ(kzErrCurrent.errClass, kzErrClassFailed);
    EXPECT_STREQ(kzErrSource(kzErrCurrent.error), "kzRegexp");
    EXPECT_EQ(kzErrGetSeverity(kzErrCurrent.error), kzSevError);
    // The text is copied into a string before Swallow drops the error it belongs to.
    text = kzErrText(kzErrCurrent.error);
    frame.Swallow();
  }
  return text;
}

// Group n as text, "-" when unset.
std::string GroupText(const kzRegmatch& m, int n) {
  if (!m.startp[n] || !m.endp[n]) return "-";
  return std::string(m.startp[n], m.endp[n]);
}

// An empty list means that no match is expected, while {""} means a match of length zero. Groups
// that are not listed are not checked.
struct MatchCase {
  const char* pattern;
  const char* text;
  std::vector<std::string> groups;  // empty: no match; else groups 0, 1, ...
};

TEST(Regexp, MatchesAndGroups) {
  // In "(a|ab)(c|bcd)(d*)" on "abcd" the first group takes "a", "c" fails at "b", "bcd" fits, and
  // nothing is left for the third group. In "((a)|b)+" on "ab" the second round sets group 1 to
  // "b" and leaves group 2 at "a".
  const MatchCase cases[] = {
      {"^([0-9]+)\\.([0-9]+)\\.([0-9]+)$", "5.2.10", {"5.2.10", "5", "2", "10"}},
      {"^([0-9]+)\\.([0-9]+)\\.([0-9]+)$", "5.2", {}},
      {"a|b|", "xyz", {""}},
      {"", "abc", {""}},
      {"*x", "ax", {"ax"}},
      {"ab*", "a", {"a"}},
      {"ab*", "ab", {"ab"}},
      {"ab*", "xabbbc", {"abbb"}},
      {"ab+c", "abbbc", {"abbbc"}},
      {"ab+c", "ac", {}},
      {"a.c", "ac", {}},
      {"x?abc", "zabc", {"abc"}},
      // Alternatives in order, the first that lets the rest succeed.
      {"(a|ab)(c|bcd)(d*)", "abcd", {"abcd", "a", "bcd", ""}},
      // A repeated group keeps its last round; a group of an earlier round stays.
      {"(a|b)*c", "abac", {"abac", "a"}},
      {"((a)|b)+", "ab", {"ab", "b", "a"}},
      {"a(b|c)?d", "ad", {"ad", "-"}},
      {"(a*)b", "aab", {"aab", "aa"}},
      // Sets: "]" and "-" first are members, "-" last too; ranges.
      {"[]a]+", "x]a]", {"]a]"}},
      {"[a-]+", "x-a-", {"-a-"}},
      {"[^-a]+", "a-bc", {"bc"}},
      {"[a-cx-z]+", "dcxbz", {"cxbz"}},
      {"[.*]+", "a.*b", {".*"}},
      {"\\.\\*", "a.*b", {".*"}},
      {"\\(x\\)", "(x)", {"(x)"}},
      // Anchors hold at the ends of the whole text, not at line breaks.
      {"^b", "a\nb", {}},
      {"a$", "a\nb", {}},
      {"b$", "a\nb", {"b"}},
      {"(^a)", "ba", {}},
      {"$", "ab", {""}},
      {"(ab)*$", "xabab", {"abab", "ab"}},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
    Regexp r = Compile(c.pattern);
    kzRegmatch m;
    int found = kzRegexpExec(r.get(), &m, c.text);
    ASSERT_EQ(found, c.groups.empty() ? 0 : 1);
    for (size_t i = 0; i < c.groups.size(); ++i) EXPECT_EQ(GroupText(m, static_cast<int>(i)), c.groups[i]) << i;
    if (found) {
      // The groups point into the caller's text and are no copies, so the text must outlive the
      // record.
      EXPECT_GE(m.startp[0], c.text);
      EXPECT_LE(m.endp[0], c.text + std::strlen(c.text));
    }
  }
}

TEST(Regexp, EmptyAlternativeMatchesAtTheStart) {
  Regexp r = Compile("a|b|");
  const char* text = "xyz";
  kzRegmatch m;
  ASSERT_EQ(kzRegexpExec(r.get(), &m, text), 1);
  EXPECT_EQ(m.startp[0], text);
  EXPECT_EQ(m.endp[0], text);
  EXPECT_EQ(kzRegexpExec(r.get(), nullptr, text), 1);  // no record wanted
}

// A repeated operand that can match nothing is refused, since a loop over it could go round
// without moving on. Ten groups are one too many: nine can be recorded besides the whole match.
TEST(Regexp, CompileErrors) {
  const struct {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"a**", "nested *?+"},
      {"a*?", "nested *?+"},
      {"(a*)*", "*+ operand could be empty"},
      {"(a|)+", "*+ operand could be empty"},
      {"(^)*", "*+ operand could be empty"},
      {"(a?)+", "*+ operand could be empty"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"},
      {"[z-a]", "invalid [] range"},
      {"abc)", "unmatched ()"},
      {"(abc", "unmatched ()"},
      {"[abc", "unmatched []"},
      {"[a-", "unmatched []"},
      {"ab\\", "trailing \\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RegexpRaised([&] { kzRegexpCompile(c.pattern); }), c.error) << c.pattern;
  }
  EXPECT_EQ(RegexpRaised([] { kzRegexpCompile(nullptr); }), "NULL argument");
  // Nine groups and an optional empty operand are fine.
  EXPECT_EQ(RegexpRaised([] { Compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)"); }), "");
  EXPECT_EQ(RegexpRaised([] { Compile("(a*)?b"); }), "");
}

TEST(Regexp, ProgramSizeLimit) {
  // A literal of n characters takes magic, BRANCH, EXACTLY, n + 1 bytes, END:
  // n + 11 bytes, which must stay below 32767.
  std::string fits(32755, 'a');
  std::string over(32756, 'a');
  Regexp r;
  EXPECT_EQ(RegexpRaised([&] { r = Compile(fits.c_str()); }), "");
  ASSERT_TRUE(r);
  EXPECT_EQ(kzRegexpExec(r.get(), nullptr, (std::string("x") + fits).c_str()), 1);
  EXPECT_EQ(RegexpRaised([&] { kzRegexpCompile(over.c_str()); }), "regexp too big");
}

// The hints let a search skip hopeless work: regstart is a first character the match must have,
// reganch limits it to the start of the text, and regmust is a piece of text that has to occur
// somewhere.
TEST(Regexp, Hints) {
  Regexp lit = Compile("abc");
  EXPECT_EQ(lit->regstart, 'a');
  EXPECT_EQ(lit->reganch, 0);
  EXPECT_EQ(lit->regmust, nullptr);

  Regexp anch = Compile("^ab");
  EXPECT_EQ(anch->reganch, 1);
  EXPECT_EQ(kzRegexpExec(anch.get(), nullptr, "xab"), 0);

  // Starting with "*": the longest literal of the top chain, the later of equals.
  Regexp must = Compile("x*ab*cd");
  ASSERT_NE(must->regmust, nullptr);
  // The plain pieces here are "a" and "cd", because the "b" belongs to its star. The longer one is
  // kept, so "xxac" has no match.
  EXPECT_EQ(std::string(must->regmust, must->regmlen), "cd");
  EXPECT_EQ(kzRegexpExec(must.get(), nullptr, "xxac"), 0);
  EXPECT_EQ(kzRegexpExec(must.get(), nullptr, "xxacd"), 1);

  Regexp two = Compile("ab|cd");
  // With alternatives at the top neither "a" nor "c" is certain, so there are no hints.
  EXPECT_EQ(two->regstart, '\0');
  EXPECT_EQ(two->regmust, nullptr);
}

TEST(Regexp, ExecErrors) {
  Regexp r = Compile("ab");
  EXPECT_EQ(RegexpRaised([&] { kzRegexpExec(nullptr, nullptr, "ab"); }), "NULL parameter");
  EXPECT_EQ(RegexpRaised([&] { kzRegexpExec(r.get(), nullptr, nullptr); }), "NULL parameter");
  // Program: magic, BRANCH, EXACTLY "ab", END. A damaged opcode is caught.
  ASSERT_EQ(r->program[4], 8);
  r->program[4] = 99;
  EXPECT_EQ(RegexpRaised([&] { kzRegexpExec(r.get(), nullptr, "ab"); }), "memory corruption");
  // The opcode is still damaged here, so the new error text shows that the magic is checked first.
  r->program[0] = 0;
  EXPECT_EQ(RegexpRaised([&] { kzRegexpExec(r.get(), nullptr, "ab"); }), "corrupted program");
}

// The match sets group 1 to "aaaaa", leaves group 2 unset and makes group 3 empty. kzRegexpSub
// returns 1 for a full copy, -1 for one that was cut, and 0 when there is nothing to copy or no
// room at all.
TEST(Regexp, SubAndSubDup) {
  Regexp r = Compile("(a+)(x)?(b*)");
  kzRegmatch m;
  ASSERT_EQ(kzRegexpExec(r.get(), &m, "aaaaa"), 1);
  char buf[3] = {'?', '?', '?'};
  EXPECT_EQ(kzRegexpSub(&m, 1, buf, 3), -1);  // 5 characters into 3 bytes
  EXPECT_STREQ(buf, "aa");
  char big[16];
  EXPECT_EQ(kzRegexpSub(&m, 1, big, sizeof big), 1);
  EXPECT_STREQ(big, "aaaaa");
  EXPECT_EQ(kzRegexpSub(&m, 2, big, sizeof big), 0);  // unset
  EXPECT_STREQ(big, "");
  // The old content makes sure that an empty group really writes a terminator.
  std::strcpy(big, "old");
  EXPECT_EQ(kzRegexpSub(&m, 3, big, sizeof big), 0);  // empty
  EXPECT_STREQ(big, "");
  EXPECT_EQ(kzRegexpSub(&m, 10, big, sizeof big), 0);  // no such group
  EXPECT_EQ(kzRegexpSub(&m, 1, big, 0), 0);            // no room at all

  // The copy belongs to the caller and is given back with qStringFree. Unset and empty groups both
  // give null, so the two cannot be told apart here.
  char* dup = kzRegexpSubDup(&m, 1);
  EXPECT_STREQ(dup, "aaaaa");
  qStringFree(dup);
  EXPECT_EQ(kzRegexpSubDup(&m, 2), nullptr);
  EXPECT_EQ(kzRegexpSubDup(&m, 3), nullptr);
}

// "&" stands for the whole match and "\1" for a group. A backslash makes "&" and itself plain;
// before another letter, or at the end, it stays. Only the filled template is written, without the
// "a" and "b" around the match.
TEST(Regexp, Replace) {
  Regexp r = Compile("x(y)(z)?");
  kzRegmatch m;
  ASSERT_EQ(kzRegexpExec(r.get(), &m, "axyb"), 1);
  const struct {
    const char* tmpl;
    const char* out;
  } cases[] = {
      {"&-\\1", "xy-y"},
      {"[\\2]", "[]"},  // unset group: nothing
      {"\\\\ \\& \\q \\", "\\ & \\q \\"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[32];
    EXPECT_EQ(kzRegexpReplace(r.get(), &m, c.tmpl, out, sizeof out), 1) << c.tmpl;
    EXPECT_STREQ(out, c.out) << c.tmpl;
  }

  // The output never runs past its size: cut, terminated, the rest untouched.
  char out[8];
  std::memset(out, '#', sizeof out);
  // "xy-y" needs 5 bytes with its terminator. In 4 bytes it becomes "xy-", the terminator lands in
  // out[3], and out[4] must still hold the filler.
  EXPECT_EQ(kzRegexpReplace(r.get(), &m, "&-\\1", out, 4), -1);
  EXPECT_STREQ(out, "xy-");
  EXPECT_EQ(out[4], '#');
  EXPECT_EQ(kzRegexpReplace(r.get(), &m, "&&&", out, 1), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(kzRegexpReplace(r.get(), &m, "&", out, 0), -1);
}

TEST(Regexp, ReplaceErrors) {
  Regexp r = Compile("x");
  kzRegmatch m;
  ASSERT_EQ(kzRegexpExec(r.get(), &m, "x"), 1);
  char out[16];
  EXPECT_EQ(RegexpRaised([&] { kzRegexpReplace(nullptr, &m, "&", out, 16); }), "NULL parm to kzRegexpReplace");
  EXPECT_EQ(RegexpRaised([&] { kzRegexpReplace(r.get(), nullptr, "&", out, 16); }), "NULL parm to kzRegexpReplace");
  EXPECT_EQ(RegexpRaised([&] { kzRegexpReplace(r.get(), &m, nullptr, out, 16); }), "NULL parm to kzRegexpReplace");
  EXPECT_EQ(RegexpRaised([&] { kzRegexpReplace(r.get(), &m, "&", nullptr, 16); }), "NULL parm to kzRegexpReplace");

  // A group that runs over its text's end.
  const char text[] = "ab\0cd";
  kzRegmatch bad{};
  bad.startp[0] = text;
  // The end lies behind the terminator at index 2 but still inside the array, so the copy meets a
  // zero byte before the group is complete.
  bad.endp[0] = text + 4;
  EXPECT_EQ(RegexpRaised([&] { kzRegexpReplace(r.get(), &bad, "&", out, 16); }), "damaged match string");

  r->program[0] = 1;
  EXPECT_EQ(RegexpRaised([&] { kzRegexpReplace(r.get(), &m, "&", out, 16); }),
            "damaged regexp fed to kzRegexpReplace");
}

// Patterns on which plain backtracking takes exponential time.
TEST(Regexp, BacktrackingStaysPolynomial) {
  const struct {
    const char* pattern;
    int matches;
  } cases[] = {
      {"(a+)+b", 0},
      {"(a|aa)*(c|d)", 0},
      {"((a|b)+)+c", 0},
      {"(a|a)*$", 1},
      {"^(a+)+$", 1},
  };
  // Long runs too: a loop entered again inside a run whose continuations
  // all failed is not retried count by count (quadratic in the run before).
  for (size_t length : {200, 20000}) {
    const std::string text(length, 'a');
    for (const auto& c : cases) {
      Regexp r = Compile(c.pattern);
      kzRegmatch m;
      EXPECT_EQ(kzRegexpExec(r.get(), &m, text.c_str()), c.matches) << c.pattern << " on " << length;
    }
  }
}

// Long texts need no deep recursion: a loop of half a million rounds.
TEST(Regexp, LongTexts) {
  std::string text;
  for (int i = 0; i < 500000; ++i) text += "ab";
  Regexp r = Compile("^(ab)*$");
  kzRegmatch m;
  ASSERT_EQ(kzRegexpExec(r.get(), &m, text.c_str()), 1);
  EXPECT_EQ(m.endp[0], text.c_str() + text.size());
  // The group holds the last of the 500000 rounds, which is the final "ab".
  EXPECT_EQ(m.startp[1], text.c_str() + text.size() - 2);

  Regexp any = Compile("(.)*x");
  // The loop first runs over the closing "x" as well and has to give back one round to match.
  EXPECT_EQ(kzRegexpExec(any.get(), &m, (text + "x").c_str()), 1);
}

// Searches that try only positions whose character can begin a match still
// find the leftmost match: classes, alternatives, and loops that may run zero
// times before what follows.
TEST(Regexp, SearchesFromTheCharactersAMatchCanBeginWith) {
  // In "(ab|cd)+e" on "abxcdcde" the try at 0 fails at "x", and the next possible start is the "c"
  // at 3. In "(x|y)*z" the loop may run zero times, so "z" must count as a possible first
  // character too.
  const struct {
    const char* pattern;
    const char* text;
    int start, end;  // of the match, -1 for none
  } cases[] = {
      {"([A-Z]+)_([0-9]+)", "lower Mixed ERROR_1600 tail", 12, 22},
      {"(x|y)*z", "aaz", 2, 3},
      {"[ab]?c", "zzbc", 2, 4},
      {"(ab|cd)+e", "abxcdcde", 3, 8},
      {"(^q|r)s", "qs", 0, 2},
      {"(^q|r)s", "aqs", -1, -1},
      {"[0-9]", "no digits", -1, -1},
      {"(a|b*)c", "xc", 1, 2},  // may begin with "c": b* runs zero times
  };
  for (const auto& c : cases) {
    Regexp r = Compile(c.pattern);
    kzRegmatch m{};
    const int found = kzRegexpExec(r.get(), &m, c.text);
    ASSERT_EQ(found, c.start >= 0 ? 1 : 0) << c.pattern << " on " << c.text;
    if (!found) continue;
    EXPECT_EQ(m.startp[0] - c.text, c.start) << c.pattern << " on " << c.text;
    EXPECT_EQ(m.endp[0] - c.text, c.end) << c.pattern << " on " << c.text;
  }
}

// ---- Agreement with the plain recursive matcher ----

// The straightforward recursive matcher over the same program: it tries every
// start position and keeps each group's innermost setting.
class RecursiveMatcher {
 public:
  // Only a pointer into the compiled program is kept, so the expression must outlive the matcher.
  explicit RecursiveMatcher(const kzRegexp* r) : program_(r->program) {}

  bool Exec(const char* text, kzRegmatch* m) {
    bol_ = text;
    const char* s = text;
    // The end of the text is tested after the try, so the position of the terminator is tried as
    // well; "$" on "ab" needs this to match at 2. Matching starts at program_ + 1, behind the
    // magic byte.
    do {
      for (int i = 0; i < KZ_REGEXP_NSUB; ++i) startp_[i] = endp_[i] = nullptr;
      input_ = s;
      if (Match(program_ + 1)) {
        for (int i = 1; i < KZ_REGEXP_NSUB; ++i) {
          m->startp[i] = startp_[i];
          m->endp[i] = endp_[i];
        }
        m->startp[0] = s;
        m->endp[0] = input_;
        return true;
      }
    } while (*s++);
    return false;
  }

 private:
  // A node is an opcode, a two-byte distance with the high byte first, and then its operand: bytes
  // 1 and 2 mean 258. Distance 0 ends the chain, and opcode 7 is the one that points backwards,
  // which closes a loop.
  static const unsigned char* Next(const unsigned char* p) {
    int off = (p[1] << 8) | p[2];
    if (!off) return nullptr;
    return p[0] == 7 ? p - off : p + off;
  }
  static const char* Opnd(const unsigned char* p) { return reinterpret_cast<const char*>(p + 3); }

  // Runs over as many characters as the single-character node accepts, leaves input_ behind them
  // and returns the count. The test for *s matters for the sets, because strchr also finds the
  // terminating zero and the scan would leave the text.
  size_t Repeat(const unsigned char* p) {
    const char* s = input_;
    switch (p[0]) {
      case 3: s += std::strlen(s); break;
      case 8: while (*s == *Opnd(p)) ++s; break;
      case 4: while (*s && std::strchr(Opnd(p), *s)) ++s; break;
      case 5: while (*s && !std::strchr(Opnd(p), *s)) ++s; break;
    }
    size_t n = static_cast<size_t>(s - input_);
    input_ = s;
    return n;
  }

  // Follows the chain in a loop and calls itself only where there is a choice or a group to
  // record. On failure input_ is left wherever it was, so a caller that tries again has to restore
  // it.
  bool Match(const unsigned char* scan) {
    while (scan) {
      const unsigned char* next = Next(scan);
      switch (scan[0]) {
        case 0: return true;
        case 1: if (input_ != bol_) return false; break;
        case 2: if (*input_) return false; break;
        case 3: if (!*input_) return false; ++input_; break;
        case 4: if (!*input_ || !std::strchr(Opnd(scan), *input_)) return false; ++input_; break;
        case 5: if (!*input_ || std::strchr(Opnd(scan), *input_)) return false; ++input_; break;
        case 8: {
          size_t n = std::strlen(Opnd(scan));
          if (std::strncmp(Opnd(scan), input_, n) != 0) return false;
          input_ += n;
          break;
        }
        case 6:
          // A branch with no other branch behind it offers no choice, so the loop simply goes on
          // with its operand.
          if (next[0] != 6) {
            next = scan + 3;
          } else {
            do {
              const char* save = input_;
              if (Match(scan + 3)) return true;
              input_ = save;
              scan = Next(scan);
            } while (scan && scan[0] == 6);
            return false;
          }
          break;
        case 10:
        case 11: {
          char nextch = next[0] == 8 ? *Opnd(next) : '\0';
          long min = scan[0] == 10 ? 0 : 1;
          const char* save = input_;
          long no = static_cast<long>(Repeat(scan + 3));
          // The longest run is tried first and then one character less each time. For "a*ab" on
          // "aaab" the run is 3: at 3 the next character is "b" and not "a", at 2 "ab" fits. The
          // count is signed so that it can pass below 0 and end the loop.
          while (no >= min) {
            input_ = save + no;
            if ((nextch == '\0' || *input_ == nextch) && Match(next)) return true;
            --no;
          }
          return false;
        }
        case 7: case 9: break;
        default: {
          bool open = scan[0] < 30;
          // Opcodes from 20 open a group and those from 30 close it: 21 is the start of group 1
          // and 31 its end.
          int no = scan[0] - (open ? 20 : 30);
          const char* save = input_;
          if (!Match(next)) return false;
          const char** slot = open ? &startp_[no] : &endp_[no];
          // Positions are stored on the way back, after the rest has matched. The last round of a
          // loop therefore comes first, and the test for an empty slot keeps earlier rounds from
          // replacing it.
          if (!*slot) *slot = save;
          return true;
        }
      }
      scan = next;
    }
    return false;
  }

  const unsigned char* program_;
  const char* bol_ = nullptr;
  const char* input_ = nullptr;
  const char* startp_[KZ_REGEXP_NSUB];
  const char* endp_[KZ_REGEXP_NSUB];
};

// A random pattern from the grammar: branches of pieces, groups nested.
std::string RandomPattern(std::mt19937& rng, int depth) {
  static const char* const atoms[] = {"a", "b", "ab", ".", "[ab]", "[^a]", "\\.", "c", "^", "$"};
  std::string out;
  int branches = 1 + static_cast<int>(rng() % 3 == 0 ? 1 + rng() % 2 : 0);
  for (int b = 0; b < branches; ++b) {
    if (b) out += '|';
    int pieces = static_cast<int>(rng() % 4);
    for (int p = 0; p < pieces; ++p) {
      if (depth < 3 && rng() % 3 == 0) out += "(" + RandomPattern(rng, depth + 1) + ")";
      else out += atoms[rng() % (sizeof atoms / sizeof *atoms)];
      if (rng() % 2) out += "*+?"[rng() % 3];
    }
  }
  return out;
}

TEST(Regexp, AgreesWithRecursiveMatcher) {
  // The fixed seed gives the same patterns in each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  int compiled = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string pattern = RandomPattern(rng, 0);
    Regexp r;
    if (!RegexpRaised([&] { r = Compile(pattern.c_str()); }).empty()) continue;
    ++compiled;
    for (int t = 0; t < 6; ++t) {
      std::string text;
      int len = static_cast<int>(rng() % 9);
      for (int i = 0; i < len; ++i) text += "abc."[rng() % 4];
      kzRegmatch want{};
      bool found = RecursiveMatcher(r.get()).Exec(text.c_str(), &want);
      // Each text is run with two values for kzRegexpMemoAfter, so that both ways through the
      // engine are compared with the recursive matcher.
      for (long memo : {20000L, 0L}) {
        long old = kzRegexpMemoAfter(memo);
        kzRegmatch got{};
        int result = kzRegexpExec(r.get(), &got, text.c_str());
        // The old setting is restored before the ASSERT lines, because a failed ASSERT leaves the
        // test at once.
        kzRegexpMemoAfter(old);
        ASSERT_EQ(result, found ? 1 : 0) << pattern << " on " << text << " memo " << memo;
        if (!found) continue;
        for (int i = 0; i < KZ_REGEXP_NSUB; ++i) {
          // Pointers are compared, not text, so a group with the right letters at the wrong place
          // fails too.
          ASSERT_EQ(got.startp[i], want.startp[i]) << pattern << " on " << text << " group " << i;
          ASSERT_EQ(got.endp[i], want.endp[i]) << pattern << " on " << text << " group " << i;
        }
      }
    }
  }
  // Guards against an empty test: if nearly all patterns were refused, the loop above would pass
  // without comparing much.
  EXPECT_GT(compiled, 1000);
}

}  // namespace
