/*
 * Checks the C-string routines through GoogleTest: copies, comparison, searching, wildcards,
 * abbreviations, tokens and a few exported helpers. Many tests loop over a local table of cases,
 * so a new case is often just one more row. Allocated results mostly go into Owned, which hands
 * them to qStringFree when it leaves scope. The static concatenation and kzStrTok keep state
 * between calls, so the order of calls inside their tests is part of what is checked.
 */
#include "runtime/kzstr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/kzexit.h"
#include "runtime/kzmem.h"
#include "support/fresh_process.h"

namespace {

// Owns a q_alloc_string result.
struct Owned {
  char* p;
  explicit Owned(char* s) : p(s) {}
  // A temporary Owned lives to the end of the full expression, so str() has already copied the
  // text when this releases it.
  ~Owned() { qStringFree(p); }
  // Null becomes a visible marker, because building a std::string from a null pointer is
  // undefined.
  std::string str() const { return p ? std::string(p) : std::string("<null>"); }
};

// Reduces a comparison result to -1, 0 or 1, so tests depend on the order and not on the size of
// the difference. Sign(-7) is 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// ---- Copies, duplication, case ----

TEST(KzStrCopy, BoundedCopyTerminatesPadsAndRespectsSize) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  // The size counts the terminator: with 4, 'a', 'b', 'c' and the zero fill out[0] to out[3].
  EXPECT_EQ(kzStrNCpy(out, "abcdef", 4), out);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'x');  // nothing written past size

  std::memset(out, 'x', sizeof out);
  kzStrNCpy(out, "ab", 6);
  EXPECT_STREQ(out, "ab");
  // The unused part is filled with zeros, here out[2] to out[5]. The explicit length 6 is needed
  // on both sides, since a string built from a plain char pointer would end at the first zero.
  EXPECT_EQ(std::string(out, 6), std::string("ab\0\0\0\0", 6));

  std::memset(out, 'x', sizeof out);
  kzStrNCpy(out, nullptr, 4);
  EXPECT_STREQ(out, "");

  // A size of 0 or less writes nothing at all.
  for (int size : {0, -1, -100}) {
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(kzStrNCpy(out, "abc", size), out);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'x'));
  }
}

TEST(KzStrCopy, DuplicatesJoinAndTrim) {
  EXPECT_EQ(kzStringDup(nullptr), nullptr);
  EXPECT_EQ(kzStrCpy(nullptr), nullptr);
  EXPECT_EQ(kzStringTrimDup(nullptr), nullptr);

  const char* src = "text";
  Owned dup(kzStringDup(src));
  // Equal text at a different address shows that a new block was made.
  EXPECT_NE(dup.p, src);
  EXPECT_EQ(dup.str(), "text");

  // This copy goes back through kzMemFree, not qStringFree, so it must not be put into an Owned.
  char* copy = kzStrCpy("other");
  EXPECT_STREQ(copy, "other");
  kzMemFree(copy);

  EXPECT_EQ(Owned(kzStringCat("ab", "cd")).str(), "abcd");
  EXPECT_EQ(Owned(kzStringCat("", "")).str(), "");
  EXPECT_EQ(Owned(kzStringTrimDup(" \t a b \r\n")).str(), "a b");
  EXPECT_EQ(Owned(kzStringTrimDup("   ")).str(), "");
  EXPECT_EQ(Owned(kzStringTrimDup("\xA0x\xA0")).str(), "\xA0x\xA0");  // not ASCII space
}

TEST(KzStrCopy, StaticConcatenationAcceptsItsOwnResult) {
  EXPECT_STREQ(kzStrConcatStatic("ab", "cd"), "abcd");
  EXPECT_STREQ(kzStrConcatStatic(nullptr, "x"), "x");
  EXPECT_STREQ(kzStrConcatStatic("y", nullptr), "y");
  EXPECT_STREQ(kzStrConcatStatic(nullptr, nullptr), "");

  char* r = kzStrConcatStatic("12", "34");
  // Both operands are the buffer that receives the result, so the old text must stay readable
  // until both copies are taken: "1234" twice gives "12341234".
  r = kzStrConcatStatic(r, r);
  EXPECT_STREQ(r, "12341234");

  // Past the initial 256 characters, and again from its own longer result.
  const std::string big(300, 'q');
  // The first call makes 301 characters and the second 602. The second has to grow while its
  // operands still point into the previous result, and r must be taken again from the return
  // value.
  r = kzStrConcatStatic(big.c_str(), "!");
  r = kzStrConcatStatic(r, r);
  EXPECT_EQ(std::string(r), big + "!" + big + "!");
}

TEST(KzStrCopy, StaticConcatenationIsReleasedAtExitAndComesBack) {
  // The count below is only meaningful if no static buffer exists yet. Had an earlier test made
  // one, it would be part of `before`, and the exit handlers would take the later count below it.
  FRESH_PROCESS_OR_RETURN();
  os::SetEnv("KZ_MEMDBG", "1");  // records the exit clean-ups and counts blocks
  int live = 0;
  // The walk passes &live as the first argument and the lambda adds one per block. It only adds,
  // so live must be set back to 0 before the second walk.
  auto count = [](void* n, void*) { ++*static_cast<int*>(n); };
  kzMemDbgForEachTag("kzString", count, &live);
  const int before = live;
  EXPECT_STREQ(kzStrConcatStatic("a", "b"), "ab");

  kzRunExitHandlers();
  live = 0;
  kzMemDbgForEachTag("kzString", count, &live);
  EXPECT_EQ(live, before);  // both buffers went
  // After the release the next call has to allocate again instead of writing to the freed buffer.
  EXPECT_STREQ(kzStrConcatStatic("c", "d"), "cd");
}

TEST(KzStrCase, FoldsAsciiLettersOnlyInPlace) {
  // '[' follows 'Z', '`' precedes 'a' and '{' follows 'z', so a letter range that is one too wide
  // shows up here. The literal is split before "09" because a hex escape would otherwise swallow
  // those digits. \xC4 and \xE4 differ by 0x20 just as ASCII cases do, yet must stay as they are.
  char text[] = "aZ_[`{\xC4\xE4" "09";
  EXPECT_EQ(kzStrLwr(text), text);
  EXPECT_STREQ(text, "az_[`{\xC4\xE4" "09");
  EXPECT_EQ(qjLINTARA_kzStrUpc(text), text);
  EXPECT_STREQ(text, "AZ_[`{\xC4\xE4" "09");
  EXPECT_EQ(kzStrLwr(nullptr), nullptr);
  EXPECT_EQ(qjLINTARA_kzStrUpc(nullptr), nullptr);

  for (std::string s : {"", "a", "ab", "abc", "abcd"}) {
    std::string expect(s.rbegin(), s.rend());
    // The reversal works in place, so it needs a writable copy with its own terminator. Lengths 0
    // to 4 cover odd and even texts, with and without a middle character.
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back('\0');
    EXPECT_STREQ(kzStrReverse(buf.data()), expect.c_str());
  }
}

// ---- Comparison ----

TEST(KzStrCompare, NullRules) {
  const char* t = "t";
  // Null equals only null, and in the ordering functions it sorts before a text with exactly -1 or
  // 1.
  EXPECT_EQ(qjLINTARA_kzStrEqu(nullptr, nullptr), 1);
  EXPECT_EQ(qjLINTARA_kzStrEqu(t, t), 1);
  EXPECT_EQ(qjLINTARA_kzStrEqu(nullptr, t), 0);
  EXPECT_EQ(qjLINTARA_kzStrEqu(t, nullptr), 0);
  EXPECT_EQ(kzStrCaseEqu(nullptr, nullptr), 1);
  EXPECT_EQ(kzStrCaseEqu(nullptr, t), 0);
  EXPECT_EQ(kzStrCaseCmp(nullptr, nullptr), 0);
  EXPECT_EQ(kzStrCaseCmp(nullptr, t), -1);
  EXPECT_EQ(kzStrCaseCmp(t, nullptr), 1);
  EXPECT_EQ(kzStrNCaseCmp(nullptr, t, 5), -1);
  EXPECT_EQ(kzStrNCaseCmp(t, nullptr, 5), 1);
}

TEST(KzStrCompare, EqualityAndOrderTable) {
  // equ is exact equality, case_equ ignores case, case_cmp is the sign of the order without case
  // and strcmp_sign that of the plain byte order. The last two part ways on "Zeta" and "alpha":
  // folded, 'z' comes after 'a', but as bytes 'Z' (90) comes before 'a' (97).
  struct Case {
    const char* a;
    const char* b;
    int equ, case_equ, case_cmp, strcmp_sign;
  } cases[] = {
      {"abc", "abc", 1, 1, 0, 0},
      {"abc", "ABC", 0, 1, 0, 1},
      {"abc", "abd", 0, 0, -1, -1},
      {"ab", "abc", 0, 0, -1, -1},
      {"", "", 1, 1, 0, 0},
      {"\xff", "a", 0, 0, 1, 1},  // bytes compare unsigned
      {"Zeta", "alpha", 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(qjLINTARA_kzStrEqu(c.a, c.b), c.equ);
    EXPECT_EQ(kzStrCaseEqu(c.a, c.b), c.case_equ);
    // The _value forms ignore case, so they are held to the case_equ and case_cmp columns.
    EXPECT_EQ(qjLINTARA_kzStrEqu_value(c.a, c.b), c.case_equ);
    EXPECT_EQ(Sign(kzStrCaseCmp(c.a, c.b)), c.case_cmp);
    EXPECT_EQ(Sign(qjLINTARA_strcmp_value(c.a, c.b)), c.case_cmp);
    EXPECT_EQ(qjLINTARA_strcmp(c.a, c.b), c.strcmp_sign);  // exactly -1, 0 or 1
  }
}

TEST(KzStrCompare, BoundedCompareFoldsUpAndSeesTheEnds) {
  EXPECT_EQ(kzStrNCaseCmp("ab", "abc", 2), 0);
  // With a bound of 2 the shared "ab" is all that counts. With 3 the end of the shorter text is
  // reached, which gives exactly -1 or 1 and not a byte difference.
  EXPECT_EQ(kzStrNCaseCmp("ab", "abc", 3), -1);
  EXPECT_EQ(kzStrNCaseCmp("abc", "ab", 3), 1);
  EXPECT_EQ(kzStrNCaseCmp("aBc", "AbC", 3), 0);
  EXPECT_EQ(kzStrNCaseCmp("x", "y", 0), 0);
  EXPECT_EQ(kzStrNCaseCmp("a", "c", 1), 'A' - 'C');  // the difference of the folded bytes
  // The same byte is -23 as a signed char, below the letter, and 233 as an unsigned one, above it.
  EXPECT_LT(kzStrNCaseCmp("\xe9", "a", 1), 0);         // signed bytes
  EXPECT_GT(kzStrCaseCmp("\xe9", "a"), 0);             // unsigned bytes

  // The two folds order the signs between 'Z' and 'a' differently.
  EXPECT_LT(kzStrCaseCmp("a_", "aa"), 0);
  // '_' is 95. The first call folds down and meets 'a' (97), so '_' is less; this one folds up and
  // meets 'A' (65), so '_' is greater.
  EXPECT_GT(kzStrNCaseCmp("a_", "aa", 2), 0);
}

// ---- Search and tests ----

TEST(KzStrSearch, CharacterSearches) {
  const char* s = "a/b/c";
  EXPECT_EQ(kzStrChr(s, '/'), s + 1);
  // The terminator counts as part of the text, so searching for zero finds the end.
  EXPECT_EQ(kzStrChr(s, '\0'), s + 5);
  EXPECT_EQ(kzStrChr(s, 'z'), nullptr);
  EXPECT_EQ(kzStrChr(nullptr, 'a'), nullptr);
  EXPECT_EQ(kzStrRChr(s, '/'), s + 3);
  EXPECT_EQ(kzStrRChr(nullptr, '/'), nullptr);
  // Only the first n characters are searched: with 3 that is "a/b", whose last slash is at 1, and
  // with 1 it is just "a".
  EXPECT_EQ(kzStrRChrN(s, '/', 3), s + 1);
  EXPECT_EQ(kzStrRChrN(s, '/', 1), nullptr);
  EXPECT_EQ(kzStrRChrN(s, '/', 0), nullptr);
  // n past the end looks at the text only (no read beyond it).
  std::vector<char> exact{'x', '/', 'y', '\0'};
  EXPECT_EQ(kzStrRChrN(exact.data(), '/', 1000), exact.data() + 1);
  // The earliest position in the text wins, not the order of the set: 'b' at 2 comes before 'c' at
  // 4.
  EXPECT_EQ(kzStrPbrk(s, "cb"), s + 2);
  EXPECT_EQ(kzStrPbrk("", "a"), nullptr);
  EXPECT_EQ(kzStrPbrk(nullptr, "a"), nullptr);
  EXPECT_EQ(kzStrPbrk(s, nullptr), nullptr);
}

TEST(KzStrSearch, PartSearches) {
  const char* s = "Hello World";
  EXPECT_EQ(kzStrStr(s, "World"), s + 6);
  EXPECT_EQ(kzStrStr(s, "world"), nullptr);
  EXPECT_EQ(kzStrStr(nullptr, "a"), nullptr);
  EXPECT_EQ(kzStrStr(s, nullptr), nullptr);
  EXPECT_EQ(kzStrCaseStr(s, "wORLD"), s + 6);
  EXPECT_EQ(kzStrCaseStr(s, "LO W"), s + 3);
  // The text ends one character before the wanted part does, so the comparison must stop at the
  // terminator.
  EXPECT_EQ(kzStrCaseStr(s, "worlds"), nullptr);
  EXPECT_EQ(kzStrCaseStr(s, ""), s);
  EXPECT_EQ(kzStrCaseStr(nullptr, "a"), nullptr);
}

TEST(KzStrSearch, SkipSpaceAndTrim) {
  EXPECT_EQ(kzStrSkipSpace(nullptr), nullptr);
  const char* s = " \t\nx ";
  EXPECT_EQ(kzStrSkipSpace(s), s + 3);

  // kzStrTrim returns a pointer past the leading blanks and cuts the trailing ones by writing a
  // terminator. The buffer itself keeps its leading blanks: "  ab c \t" is stored as "  ab c"
  // while the result reads "ab c".
  struct Case {
    const char* in;
    const char* result;
    const char* stored;  // what the buffer holds after the call
  } cases[] = {
      {"  ab c \t", "ab c", "  ab c"},
      {"ab", "ab", "ab"},
      {"   ", "", " "},  // the first character is never cut
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // The call writes into its argument, so each row is copied with its terminator into a writable
    // buffer.
    std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
    EXPECT_STREQ(kzStrTrim(buf.data()), c.result) << '"' << c.in << '"';
    EXPECT_STREQ(buf.data(), c.stored);
  }
  char empty[] = "";
  EXPECT_EQ(kzStrTrim(empty), empty);
  EXPECT_EQ(kzStrTrim(nullptr), nullptr);
}

TEST(KzStrSearch, NumberForm) {
  // A lone point is accepted without a digit, but a lone sign is not.
  for (const char* yes : {"1.", ".", "-.5", "1e+5", "+7", "0", "12.5E-3", "3e5"})
    EXPECT_EQ(kzStrIsNumber(yes), 1) << yes;
  // An exponent needs something before it and a digit after it, and it takes no point. Leading
  // blanks are not skipped.
  for (const char* no : {"+", "1e", "1e+", "e5", "--1", "1.5e5.3", "1-", "1e5e5", "", " 1", "1x"})
    EXPECT_EQ(kzStrIsNumber(no), 0) << no;
  EXPECT_EQ(kzStrIsNumber(nullptr), 0);
}

TEST(KzStrMatchTest, WildcardTable) {
  // '*' stands for any run, even an empty one, and '?' for exactly one character. In "abcbc"
  // against "*bc" the first "bc" leaves text over, so the star has to extend and match the one at
  // 3. "ab" fails "a*?b" because nothing is left for '?'.
  struct Case {
    const char* text;
    const char* pattern;
    int match;
  } cases[] = {
      {"abc", "a*", 1},  {"abc", "*c", 1},     {"abc", "a?c", 1},   {"ab", "a?c", 0},
      {"", "*", 1},      {"", "", 1},          {"a", "", 0},        {"", "?", 0},
      {"abc", "a**c", 1}, {"abcbc", "*bc", 1}, {"abcbd", "a*b?", 1}, {"abc", "abc*", 1},
      {"abc", "ab", 0},  {"ab", "abc", 0},     {"xaybz", "*a*b*", 1}, {"aXb", "a*?b", 1},
      {"ab", "a*?b", 0}, {"ABC", "abc", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kzStrMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
  // Null matches only null; even "*" does not accept a null text.
  EXPECT_EQ(kzStrMatch(nullptr, nullptr), 1);
  EXPECT_EQ(kzStrMatch(nullptr, "*"), 0);
  EXPECT_EQ(kzStrMatch("", nullptr), 0);
  EXPECT_EQ(kzStrCaseMatch("ABC", "a?c"), 1);
  EXPECT_EQ(kzStrCaseMatch("Net_12", "net_*"), 1);
  EXPECT_EQ(kzStrCaseMatch("abd", "A*C"), 0);
}

TEST(KzStrMatchTest, ManyStarsStayFast) {
  // The text has no 'b', so the first match fails only after searching. A matcher that retries all
  // the earlier stars would need time that explodes with their number, which the two-second limit
  // catches.
  const std::string text(2000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(kzStrMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*b"), 0);
  EXPECT_EQ(kzStrMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(KzStrAbbrev, UniquePrefixLookup) {
  // The null before "hidden" tests that the walk ends at a null entry even when count reaches
  // beyond it.
  const char* names[] = {"delete", "define", "list", "l", nullptr, "hidden"};
  // -1 means no match and -2 an ambiguous one: "de" begins both "delete" and "define". "l" also
  // begins "list", but equals entry 3, so that entry is returned. The empty word fits any entry
  // and is therefore unique only when count is 1.
  struct Case {
    const char* word;
    int count;
    int index;
  } cases[] = {
      {"de", 4, -2}, {"del", 4, 0},  {"DEFINE", 4, 1}, {"l", 4, 3},  // exact match wins
      {"li", 4, 2},  {"x", 4, -1},   {"", 4, -2},      {"", 1, 0},   // empty word: prefix of all
      {"hid", 6, -1},                                                  // the walk stops at null
      {"def", 1, -1},                                                  // and at count
  };
  for (const Case& c : cases)
    EXPECT_EQ(kzStrAbbrevIndex(c.word, names, c.count), c.index) << c.word << "/" << c.count;
  EXPECT_EQ(kzStrAbbrevIndex(nullptr, names, 4), -1);

  const char* mixed[] = {"Delete", "DEFINE", "List"};
  // Only the word is folded to lower case here, so "del" cannot match "Delete". Tables for this
  // function must be in lower case; others need kzStrCaseAbbrevIndex.
  EXPECT_EQ(kzStrAbbrevIndex("del", mixed, 3), -1);  // the table is taken as it is
  EXPECT_EQ(kzStrCaseAbbrevIndex("del", mixed, 3), 0);
  EXPECT_EQ(kzStrCaseAbbrevIndex("De", mixed, 3), -2);
  EXPECT_EQ(kzStrCaseAbbrevIndex("define", mixed, 3), 1);
  EXPECT_EQ(kzStrCaseAbbrevIndex("LIST", mixed, 3), 2);
  EXPECT_EQ(kzStrCaseAbbrevIndex("lists", mixed, 3), -1);
  EXPECT_EQ(kzStrCaseAbbrevIndex(nullptr, mixed, 3), -1);
}

// ---- Tokens ----

TEST(KzStrTokens, PlainTokensWalkAndTruncate) {
  const char* text = " ab,,cdef ";
  // Room for three characters and the terminator, so "cdef" has to be cut.
  char out[4];
  const char* p = kzStrToken(text, out, sizeof out, " ,");
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(p, text + 3);  // at the delimiter, not past it
  // Starting at the first comma, the call skips both, so a run of delimiters yields no empty
  // token.
  p = kzStrToken(p, out, sizeof out, " ,");
  EXPECT_STREQ(out, "cde");  // truncated, the rest passed over
  EXPECT_EQ(p, text + 9);
  std::strcpy(out, "zz");
  EXPECT_EQ(kzStrToken(p, out, sizeof out, " ,"), nullptr);
  EXPECT_STREQ(out, "");  // emptied when no token remains
  EXPECT_EQ(kzStrToken(nullptr, out, sizeof out, " "), nullptr);
  const char* whole = "a b";
  EXPECT_EQ(kzStrToken(whole, out, sizeof out, nullptr), whole + 3);  // no delimiters
  EXPECT_STREQ(out, "a b");
}

TEST(KzStrTokens, SizeZeroOrLessWritesNothing) {
  char out[4] = {'x', 'x', 'x', 'x'};
  const char* text = "abc def";
  // The position moves on even when nothing can be stored. The plain form stops at the delimiter,
  // offset 3, while the quoted forms step past it to 4.
  EXPECT_EQ(kzStrToken(text, out, 0, " "), text + 3);
  EXPECT_EQ(kzStrQuotedToken(text, out, -1, " "), text + 4);
  EXPECT_EQ(kzStrQuotedTokenNoEscape(text, out, 0, " "), text + 4);
  EXPECT_EQ(std::string(out, 4), "xxxx");
  EXPECT_EQ(kzStrQuotedToken(text, nullptr, 10, " "), text + 4);
}

TEST(KzStrTokens, QuotedTokenTable) {
  // The returned position lies behind the closing quote and the delimiters that follow. In "\"\"
  // x" it skips two quotes and two blanks to reach 4. In "\"ab\"cd e" no blank follows the quote,
  // so it stays at 4, on the 'c'.
  struct Case {
    const char* text;
    const char* token;   // null: no token
    int next;            // offset of the returned position
    const char* no_escape;
  } cases[] = {
      {"\"a b\" c", "a b", 6, "a b"},
      {"  c", "c", 3, "c"},
      {"a\\\"b", "a\"b", 4, "a\\\"b"},
      {"a\\xb", "a\\xb", 4, "a\\xb"},
      {"a\\\\b", "a\\b", 4, "a\\\\b"},
      {"a\\ b", "a\\", 3, "a\\"},          // backslash ending an unquoted token stays
      {"\"a\\ b\"", "a\\ b", 6, "a\\ b"},  // inside quotes the blank is ordinary
      {"ab\\", "ab\\", 3, "ab\\"},
      {"\"unclosed x", "unclosed x", 11, "unclosed x"},
      {"\"\"  x", "", 4, ""},
      {"\"ab\"cd e", "ab", 4, "ab"},
      {"\"a\\\"b\" c", "a\"b", 7, "a\\"},
      {"   ", nullptr, 0, nullptr},
      {"", nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    const char* next = kzStrQuotedToken(c.text, out, sizeof out, " ");
    if (c.token == nullptr) {
      EXPECT_EQ(next, nullptr);
      EXPECT_EQ(kzStrQuotedTokenNoEscape(c.text, out, sizeof out, " "), nullptr);
      continue;
    }
    EXPECT_STREQ(out, c.token);
    EXPECT_EQ(next, c.text + c.next);
    // A null result would leave the earlier token in out, so the row must not go on to compare it.
    ASSERT_NE(kzStrQuotedTokenNoEscape(c.text, out, sizeof out, " "), nullptr);
    EXPECT_STREQ(out, c.no_escape);
  }
}

TEST(KzStrTokens, BoundedQuotedTokenPassesOverTheRest) {
  const char* text = "\"a b c d\" next";
  char out[4];
  const char* p = kzStrQuotedToken(text, out, sizeof out, " ");
  // Only three characters fit, but the scan runs on to the closing quote. Otherwise the next call
  // would return pieces of " c d" instead of "next".
  EXPECT_STREQ(out, "a b");
  EXPECT_STREQ(p, "next");
  p = kzStrQuotedToken(p, out, sizeof out, " ");
  EXPECT_STREQ(out, "nex");
  EXPECT_STREQ(p, "");
  EXPECT_EQ(kzStrQuotedToken(p, out, sizeof out, " "), nullptr);
}

TEST(KzStrTokens, LexerTokensDelimitersAndUnget) {
  const char* text = " name = \"v\" ;";
  char out[16];
  std::vector<std::string> tokens;
  // The first call sets the text and null continues it. A delimiter comes back as a token of its
  // own, but the blank is also in the skip set: it ends a run and is then passed over.
  for (const char* t = kzStrTok(text, out, sizeof out, "=;\" ", " "); t != nullptr;
       t = kzStrTok(nullptr, out, sizeof out, "=;\" ", " "))
    tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"name", "=", "\"", "v", "\"", ";"}));
  EXPECT_EQ(kzStrTok(nullptr, out, sizeof out, "= ", " "), nullptr);  // stays exhausted
  // Skip characters are skipped before a token only; inside a run they stay.
  EXPECT_STREQ(kzStrTok(" a b=c", out, sizeof out, "=", " "), "a b");

  // Long runs come in pieces of size - 1 characters.
  char small[3];
  tokens.clear();
  // Unlike kzStrToken, nothing is dropped: what does not fit is returned by the next calls. Size 3
  // gives two characters at a time.
  for (const char* t = kzStrTok("abcde", small, sizeof small, "", ""); t != nullptr;
       t = kzStrTok(nullptr, small, sizeof small, "", ""))
    tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<std::string>{"ab", "cd", "e"}));

  // Unget steps back over skip characters onto the wanted character only.
  const char* src = "a = b";
  // The unget checks rely on the position these two calls leave behind, so a failure here ends the
  // test.
  ASSERT_STREQ(kzStrTok(src, out, sizeof out, "= ", " "), "a");
  ASSERT_STREQ(kzStrTok(nullptr, out, sizeof out, "= ", " "), "=");
  // A refused unget must leave the position alone; the next line still finds '=' directly behind
  // it.
  EXPECT_EQ(kzStrTokUnget(src, 'x', " "), 0);
  EXPECT_EQ(kzStrTokUnget(src, '=', " "), 1);
  EXPECT_STREQ(kzStrTok(nullptr, out, sizeof out, "= ", " "), "=");
  EXPECT_STREQ(kzStrTok(nullptr, out, sizeof out, "= ", " "), "b");
  // Unget also works after the last token, when the position is at the end of the text.
  EXPECT_EQ(kzStrTokUnget(src, 'b', " "), 1);
  EXPECT_STREQ(kzStrTok(nullptr, out, sizeof out, "= ", " "), "b");
  ASSERT_STREQ(kzStrTok(src, out, sizeof out, "= ", " "), "a");
  EXPECT_EQ(kzStrTokUnget(src, 'a', " "), 1);
  EXPECT_EQ(kzStrTokUnget(src, 'a', " "), 0);  // never before the start
}

TEST(KzStrTokens, LexerWithoutRoomEndsInsteadOfLooping) {
  // Size 1 has room for the terminator only, so a piece would be 0 characters long and the
  // position would never move. Null makes a loop like those above end.
  char out[1] = {'x'};
  EXPECT_EQ(kzStrTok("abc", out, 1, " ", ""), nullptr);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(kzStrTok("abc", out, 0, " ", ""), nullptr);
  EXPECT_EQ(kzStrTok(nullptr, nullptr, 8, " ", ""), nullptr);
}

// ---- Exported small functions ----

TEST(KzStrExports, MessageBoxPrintsOnStandardOutput) {
  // Capturing has to start before the first call. Null prints as an empty line, hence the second
  // newline below.
  testing::internal::CaptureStdout();
  EXPECT_EQ(LintaraMessageBox("Sheet saved"), 1);
  EXPECT_EQ(LintaraMessageBox(nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sheet saved\n\n");
  EXPECT_EQ(qjLintaraCaseModeOn(), 0);
}

TEST(KzStrExports, FlatStringsAllocateAndRelease) {
  // strcpy writes six bytes here, five letters and the terminator, so the request has to cover
  // both.
  char* s = q_alloc_string(6);
  std::strcpy(s, "hello");
  EXPECT_STREQ(s, "hello");
  qStringFree(s);
  qStringFree(nullptr);
  // A request for 0 still yields a real pointer, which is released like any other.
  char* empty = q_alloc_string(0);
  EXPECT_NE(empty, nullptr);
  qStringFree(empty);
}

}  // namespace
