// The wildcard matcher in every case mode, its prefix form, and its speed on
// patterns that make a naive backtracking matcher explode.
#include <gtest/gtest.h>

#include <string>

#include "storage/core/match.h"
#include "storage/core/records.h"

namespace {

// Runs ozmMatch and its counted form ozmMatchN through tables of pattern, text and expected
// answer. These constants shorten the mode column; mode 0 compares exactly. A final test feeds
// ozmMatch a pattern with 200 stars.
constexpr int kNoCase = ozmFlagNOCASE, kUp = ozmFlagUPCASE, kDown = ozmFlagDNCASE;

}  // namespace

TEST(OzmMatch, PatternsInEveryCaseMode) {
  // kUp and kDown fold the pattern and leave the text as it is: "abc" under kUp becomes "ABC",
  // which matches "ABC" but not "abc". A null pattern or text counts as an empty string, so "*"
  // matches null and "a" does not.
  const struct {
    const char* pattern;
    const char* text;
    int mode;
    int want;
  } cases[] = {
      {"a*z", "az", 0, 1},          {"a*z", "abcz", 0, 1},      {"a*z", "abcza", 0, 0},
      {"a*z", "bz", 0, 0},          {"a?c", "abc", 0, 1},       {"a?c", "ac", 0, 0},
      {"a?c", "abbc", 0, 0},        {"*", "", 0, 1},            {"*", "anything", 0, 1},
      {"**a**", "bab", 0, 1},       {"*.sch", "top.sch", 0, 1}, {"*.sch", "top.sch.1", 0, 0},
      {"", "", 0, 1},               {"", "a", 0, 0},            {"abc", "ab", 0, 0},
      {"ABC", "abc", 0, 0},         {"ABC", "abc", kNoCase, 1}, {"abc", "ABC", kNoCase, 1},
      {"a*C", "AxxC", kNoCase, 1},  {"abc", "ABC", kUp, 1},     {"abc", "abc", kUp, 0},
      {"ABC", "ABC", kUp, 1},       {"ABC", "abc", kDown, 1},   {"abc", "ABC", kDown, 0},
      {"*b", "aaB", kUp, 1},        {"*b", "aab", kUp, 0},      {"a", "A", kNoCase | kUp, 1},
      {"*", nullptr, 0, 1},         {"", nullptr, 0, 1},        {nullptr, nullptr, 0, 1},
      {"a", nullptr, 0, 0},         {nullptr, "", 0, 1},        {nullptr, "a", 0, 0},
      {"?", "", 0, 0},              {"*?", "", 0, 0},           {"*?", "x", 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ozmMatch(c.pattern, c.text, c.mode), c.want)
        << (c.pattern ? c.pattern : "(null)") << " / " << (c.text ? c.text : "(null)") << " / "
        << c.mode;
}

// The count runs over pattern characters, stars included. "A*B" with count 2 is cut to "A*" and
// matches "AXXBC"; with count 3 the B is needed, so "AXXC" fails. Text left over after the counted
// part is ignored. A count of 0 compares both strings whole, so "AB" does not match "ABC".
TEST(OzmMatch, PrefixFormStopsAtTheCount) {
  const struct {
    const char* pattern;
    const char* text;
    int count;
    int want;
  } cases[] = {
      {"TOP", "TOP     0001", 3, 1}, {"TOP", "TOX     0001", 3, 0}, {"TOPS", "TOP", 3, 1},
      {"T?P*", "TAPE", 2, 1},        {"T*P", "TAP  rest", 3, 1},    {"A*B", "AXXC", 3, 0},
      {"A*B", "AXXBC", 2, 1},        {"ABC", "AB", 5, 0},           {"ABC", "ABC", 0, 1},
      {"AB", "ABC", 0, 0},           {"*a*a*b", "aaXaa", 5, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ozmMatchN(c.pattern, c.text, c.count, 0), c.want)
        << c.pattern << " / " << c.text << " / " << c.count;
}

// No time is measured; a matcher that retries every split among 200 stars would simply not finish.
// The first pattern must fail, as the text has no b, and the second must match.
TEST(OzmMatch, StarHeavyPatternsStayLinear) {
  const std::string text(20000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  EXPECT_EQ(ozmMatch((pattern + "b").c_str(), text.c_str(), 0), 0);
  EXPECT_EQ(ozmMatch(pattern.c_str(), text.c_str(), 0), 1);
}
