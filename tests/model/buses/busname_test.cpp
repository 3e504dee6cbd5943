/*
 * Exercises the bus name engine: expanding a name into members, counting and checking them,
 * testing containment, and joining members back into compact text. Iteration starts with a null
 * state, and each call fills the caller's buffer and returns the state for the next call, until
 * null marks the end or an error. Only a state abandoned before that null is handed to
 * q_free_bus_iter. Separators, bracket style and the last error are shared by the whole process,
 * so the fixture resets the two settings before each test, and an error code must be read before
 * the next engine call.
 */
#include "model/buses/busname.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Members = std::vector<std::string>;

// Every member of name through the flat iteration (buffer of 256).
Members Expand(const char* name) {
  // Null ends the loop both after the last member and on failure, so an empty result alone does
  // not tell an empty name from an invalid one. Callers that care read q_get_bus_error afterwards.
  Members out;
  char buf[256];
  for (vecrec* st = q_bus_next_member(nullptr, name, buf, sizeof buf); st != nullptr;
       st = q_bus_next_member(st, name, buf, sizeof buf))
    out.push_back(buf);
  return out;
}

// Empty pieces are dropped, so "" stands for no members in the tables, but an empty member cannot
// be written there. The loop runs one step past the text to collect the last piece, which has no
// comma after it.
Members Split(const std::string& list) {
  Members out;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ',') {
      if (i > start) out.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Every test starts from the settings of a fresh process.
class BusNameTest : public ::testing::Test {
 protected:
  // Tests change both settings and do not put them back, so without this reset a result would
  // depend on which test ran before.
  void SetUp() override {
    q_set_bus_separators(",");
    q_set_bus_bracket_style(0);
  }
};
class BusNameMembers : public BusNameTest {};
class BusNameIteration : public BusNameTest {};
class BusNameContains : public BusNameTest {};
class BusNameJoin : public BusNameTest {};

// ---- Grammar and members ----

TEST_F(BusNameMembers, ExpandsEveryFormInOrderAndWidthAgrees) {
  struct Case {
    const char* name;
    // 1 writes the index as [n] and 2 as (n), while 0 and the out-of-range 7 write the bare
    // number.
    int style;
    const char* members;  // comma-joined
  };
  // The last range of a token runs fastest, so "A[0:1]B[2:3]" starts A0B2, A0B3. The bounds alone
  // set the direction: step -2 in "A[0:4:-2]" still counts up. A step that misses the end stops
  // before it, as "A[0:6:4]" gives 0 and 4. A leading zero in a bound pads each number, and the
  // sign is not counted: "A[-01:1]" gives -01, 00, 01. Brackets around something that is no number
  // stay as literal text in each style.
  const Case cases[] = {
      {"D[7:0]", 0, "D7,D6,D5,D4,D3,D2,D1,D0"},
      {"D[1:0]", 1, "D[1],D[0]"},
      {"D[1:0]", 2, "D(1),D(0)"},
      {"D[1:0]", 7, "D1,D0"},
      {"A[0:7:2]", 0, "A0,A2,A4,A6"},
      {"A[0:6:4]", 0, "A0,A4"},
      {"A[0:4:-2]", 0, "A0,A2,A4"},
      {"A[0:1]B[2:3]", 0, "A0B2,A0B3,A1B2,A1B3"},
      {"A[0:1]B", 0, "A0B,A1B"},
      {"[0:2]A", 0, "0A,1A,2A"},
      {"[1:0]A[2:3]", 1, "[1]A[2],[1]A[3],[0]A[2],[0]A[3]"},
      {"{X,Y}2", 0, "X,Y,X,Y"},
      {"{{X}2,Y}2,Z", 0, "X,X,Y,X,X,Y,Z"},
      {"{A[1:0],B}2,C", 0, "A1,A0,B,A1,A0,B,C"},
      {"{}3,{,}2,B", 0, "B"},
      {"A[FF:FC/H]", 0, "AFF,AFE,AFD,AFC"},
      {"A[0f:10/h]", 0, "A0F,A10"},
      {"A[10:7\\O]", 0, "A10,A7"},
      {"A[00:10]", 0, "A00,A01,A02,A03,A04,A05,A06,A07,A08,A09,A10"},
      {"A[0:101/B]", 0, "A0,A1,A10,A11,A100,A101"},
      {"A[000:010/B]", 0, "A000,A001,A010"},
      {"A[-1:1]", 0, "A-1,A0,A1"},
      {"A[-01:1]", 0, "A-01,A00,A01"},
      {"A[x]", 0, "A[x]"},
      {"A[x]", 1, "A[x]"},
      {"A[3-]B[1:0]", 0, "A[3-]B1,A[3-]B0"},
      {"A[]B", 0, "AB"},
      {"A<1:0>,B(2]", 0, "A1,A0,B2"},
      {"A[0:3],CLK", 0, "A0,A1,A2,A3,CLK"},
      {",,A,,", 0, "A"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    q_set_bus_bracket_style(c.style);
    const Members want = Split(c.members);
    EXPECT_EQ(Expand(c.name), want);
    // The width is worked out separately from the iteration, and callers may size storage by it,
    // so the two must agree for each form.
    EXPECT_EQ(q_bus_width(c.name), static_cast<int>(want.size()));
    EXPECT_EQ(q_get_bus_error(), 0);
    EXPECT_EQ(q_bus_check_name(c.name), 0);
  }
}

TEST_F(BusNameMembers, ReportsEachErrorAndAnInvalidNameYieldsNoMemberAtAll) {
  struct Case {
    const char* name;
    int error;
  };
  // Declared before the table because a row keeps a pointer into it. Multiplied out, the name
  // would have 2^100 members.
  const std::string deep = std::string(100, '{') + "X" + [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "}2";
    return s;
  }();
  // An index may reach 32767 and a name 65535 members. "A[0:255]B[0:255]" has 256 * 256 = 65536,
  // one too many. For "{A[0:9]}" repeated 999999999999999999 times the product is
  // 9999999999999999990, beyond a signed 64-bit integer, so the limit has to hold without the
  // multiplication wrapping round.
  const Case cases[] = {
      {"A[1:2", 1},
      {"A[[1]]", 1},
      {"A[x(y)]", 1},
      {"{X,Y", 1},
      {"{X}}2", 1},
      {"A[1:2$]", 2},
      {"A[1:2/Z]", 2},
      {"A[1:2/1]", 2},
      {"{X,Y}", 3},
      {"{X}0", 3},
      {"{X}-1", 3},
      {"{X}2{Y}3", 3},
      {"A[1::2]", 3},
      {"A[:2]", 3},
      {"A[1:2:3:4]", 3},
      {"A[1:]", 3},
      {"A[1:2/]", 3},
      {"A[/H]", 3},
      {"A[1:2/HH]", 3},
      {"A[0:2/B]", 4},
      {"A[-1:1/H]", 4},
      {"A[1-2:3]", 4},
      {"A[40000]", 5},
      {"A[-40000]", 5},
      {"A[0:65535]", 5},
      {"A[1234567890123456789]", 5},           // 19 characters
      {"A[FFFFFFFFFFFFFFFFFF/H]", 5},          // 18 hex digits: no overflow
      {"A[0:255]B[0:255]", 5},                 // one token of 65536
      {"A[0:32767],B[0:32767]", 5},            // 65536 in all
      {"{A[0:9]}999999999999999999", 5},       // product of a huge count
      {"{A[0:9]}9999999999999999999", 5},      // count of 19 digits
      {deep.c_str(), 5},                       // nesting beyond the limit
      {"A[1:2:0]", 6},
      {"A,B[1:2:0]", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(q_bus_width(c.name), 0);
    EXPECT_EQ(q_get_bus_error(), c.error);
    // The whole name is checked before the first member is served: "A,B[1:2:0]" must not deliver A
    // and then fail at B. The error is read again because this call has to report it too, not just
    // q_bus_width.
    EXPECT_TRUE(Expand(c.name).empty());
    EXPECT_EQ(q_get_bus_error(), c.error);
  }
  EXPECT_EQ(q_bus_width(nullptr), 0);
  EXPECT_EQ(q_get_bus_error(), 7);
}

TEST_F(BusNameMembers, CheckNameFlagsBadTokensButNotTheTotal) {
  EXPECT_EQ(q_bus_check_name("A[1:2"), 1);
  EXPECT_EQ(q_get_bus_error(), 1);
  EXPECT_EQ(q_bus_check_name("B,{A[1:0:0]}2"), 1);
  EXPECT_EQ(q_get_bus_error(), 6);
  // Each token has 32768 members, which is allowed, and only their sum of 65536 would be refused.
  // The check looks at tokens one by one, so a 0 here does not promise that the name can be
  // expanded.
  EXPECT_EQ(q_bus_check_name("A[0:32767],B[0:32767]"), 0);
  EXPECT_EQ(q_bus_check_name("A[x],D[7:0]"), 0);
  EXPECT_EQ(q_get_bus_error(), 0);
}

TEST_F(BusNameMembers, ANameOf65535MembersIsServedAndOneMoreIsRefused) {
  // Both bounds are the largest allowed, giving 2 * 32767 + 1 = 65535 members.
  const char* name = "A[-32767:32767]";
  EXPECT_EQ(q_bus_width(name), 65535);
  const Members all = Expand(name);
  ASSERT_EQ(all.size(), 65535u);
  EXPECT_EQ(all.front(), "A-32767");
  EXPECT_EQ(all.back(), "A32767");

  EXPECT_EQ(q_bus_width("A[-32767:32767],B"), 0);
  EXPECT_EQ(q_get_bus_error(), 5);
  // A repetition that would run for ever long is refused up front, quickly.
  const auto t0 = std::chrono::steady_clock::now();
  // 10 members repeated 1000 times at four levels make 10^13, so the size has to be computed
  // rather than counted by walking.
  EXPECT_TRUE(Expand("{{{{A[0:9]}1000}1000}1000}1000").empty());
  EXPECT_EQ(q_get_bus_error(), 5);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

TEST_F(BusNameMembers, SeparatorsAreTheFirst19CharactersOfTheSet) {
  q_set_bus_separators(" ;");
  EXPECT_EQ(Expand("A B;C,D"), (Members{"A", "B", "C,D"}));
  EXPECT_EQ(Expand("{X Y}2"), (Members{"X", "Y", "X", "Y"}));
  q_set_bus_separators(nullptr);
  EXPECT_EQ(q_get_bus_error(), 7);
  EXPECT_EQ(q_bus_width("A B"), 2);  // unchanged
  // The set has 20 characters: "s" is the 19th and still separates, while "T" is the 20th and is
  // ignored.
  q_set_bus_separators("abcdefghijklmnopqrsT");
  EXPECT_EQ(Expand("XsYTZ"), (Members{"X", "YTZ"}));
  q_set_bus_separators("");
  EXPECT_EQ(Expand("A,B"), (Members{"A,B"}));
}

// ---- Iteration state ----

TEST_F(BusNameIteration, BufferMustHoldTheMemberAndItsTerminator) {
  char buf[8];
  // "AB9" needs 3 characters and the terminator, exactly 4, and "AB10" needs 5. The failing call
  // ends the iteration, so st is not used again after it.
  vecrec* st = q_bus_next_member(nullptr, "AB[9:10]", buf, 4);
  ASSERT_NE(st, nullptr);  // "AB9" fits in 4
  EXPECT_STREQ(buf, "AB9");
  EXPECT_EQ(q_bus_next_member(st, "AB[9:10]", buf, 4), nullptr);  // "AB10" does not
  EXPECT_EQ(q_get_bus_error(), 8);
  EXPECT_EQ(q_bus_next_member(nullptr, "A", nullptr, 4), nullptr);
  EXPECT_EQ(q_get_bus_error(), 7);
  EXPECT_EQ(q_bus_next_member(nullptr, nullptr, buf, 4), nullptr);
  EXPECT_EQ(q_get_bus_error(), 7);
  // A size of 0 is reported as a buffer that is too small (8), unlike a missing buffer (7).
  EXPECT_EQ(q_bus_next_member(nullptr, "A", buf, 0), nullptr);
  EXPECT_EQ(q_get_bus_error(), 8);
}

TEST_F(BusNameIteration, StateOwnsTheNameAndTheSettingsOfItsFirstCall) {
  char name[] = "A[0:1],B,C";
  char buf[32];
  vecrec* st = q_bus_next_member(nullptr, name, buf, sizeof buf);
  // The terminator is left in place, so the later calls pass a valid string with the wrong text.
  // If they read it or the new settings, the members after A0 would differ: style 1 would give
  // A[1], and the separator ";" would keep the commas inside a member.
  std::memset(name, 'x', sizeof name - 1);  // the caller reuses its text
  q_set_bus_separators(";");
  q_set_bus_bracket_style(1);
  Members got{buf};
  while ((st = q_bus_next_member(st, name, buf, sizeof buf)) != nullptr) got.push_back(buf);
  EXPECT_EQ(got, (Members{"A0", "A1", "B", "C"}));
}

TEST_F(BusNameIteration, CopyGoesOnIndependentlyAndEarlyStopsFree) {
  // The name combines a repeated group, a token with two ranges and a plain token, 6 + 4 + 1 = 11
  // members, so copies are taken at different kinds of position.
  const char* name = "{P[0:1],Q}2,R[0:1]S[0:1],T";
  const Members all = Expand(name);
  ASSERT_EQ(all, (Members{"P0", "P1", "Q", "P0", "P1", "Q", "R0S0", "R0S1", "R1S0", "R1S1", "T"}));
  char buf[32];
  vecrec* st = nullptr;
  for (size_t taken = 0; taken < all.size(); ++taken) {
    st = q_bus_next_member(st, name, buf, sizeof buf);
    ASSERT_NE(st, nullptr);
    // A copy made after any member yields exactly the remaining members.
    vecrec* copy = q_bus_copy_vecrec(st);
    Members rest;
    char cbuf[32];
    while ((copy = q_bus_next_member(copy, name, cbuf, sizeof cbuf)) != nullptr) rest.push_back(cbuf);
    // In round `taken` the original has served taken + 1 members, so the copy must yield the ones
    // after that. Running the copy to its end must not move the original, or the next round would
    // fail.
    EXPECT_EQ(rest, Members(all.begin() + static_cast<long>(taken) + 1, all.end())) << taken;
  }
  EXPECT_EQ(q_bus_next_member(st, name, buf, sizeof buf), nullptr);

  // Dropped after one of 11 members, this state has not reached its null return and must be freed
  // by hand.
  st = q_bus_next_member(nullptr, name, buf, sizeof buf);
  q_free_bus_iter(st);  // no leak under the sanitizer
  q_free_bus_iter(nullptr);
  EXPECT_EQ(q_bus_copy_vecrec(nullptr), nullptr);
  EXPECT_EQ(q_get_bus_error(), 7);
}

// ---- Containment ----

TEST_F(BusNameContains, EveryMemberOfTheSecondMustBeAMemberOfTheFirst) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Members are compared as text: "D[00:15]" holds D07 but not D7. Order and repetition do not
  // matter, so "{X,Y}5000" with its 10000 members fits into "X,Y". A second name without members
  // gives 0, although an empty set would formally be contained. "[]" is different, as it yields
  // one member that is the empty string.
  const Case cases[] = {
      {"D[7:0]", "D[3:2]", 1},
      {"D[3:2]", "D[7:0]", 0},
      {"D[7:0]", "D[7:0]", 1},
      {"A[", "A[", 1},  // equal texts are not expanded
      {"D[7:0]", "D3", 1},
      {"D[7:0]", "d3", 0},  // byte for byte
      {"D[7:0]", "D8", 0},
      {"D[7:0]", "E3", 0},
      {"D[7:0],CLK", "CLK,D0", 1},
      {"{X,Y}3", "Y,X,Y", 1},
      {"X,Y", "{X,Y}5000", 1},
      {"D[00:15]", "D7", 0},
      {"D[00:15]", "D07", 1},
      {"D[7:0]", "", 0},  // no member
      {"D[7:0]", ",", 0},
      {"", "D1", 0},
      {"A,[]", "[],A", 1},  // an empty member
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(q_bus_contains(c.a, c.b), c.want);
  }
}

TEST_F(BusNameContains, ErrorsOfEitherNameGiveFalse) {
  EXPECT_EQ(q_bus_contains(nullptr, "A"), 0);
  EXPECT_EQ(q_get_bus_error(), 7);
  EXPECT_EQ(q_bus_contains("A[1:2:0]", "A1"), 0);
  EXPECT_EQ(q_get_bus_error(), 6);
  EXPECT_EQ(q_bus_contains("A[1:2]", "A[1:2"), 0);
  EXPECT_EQ(q_get_bus_error(), 1);
  // Unlike q_bus_check_name, containment has to expand the names, so the limit on the total
  // applies here.
  EXPECT_EQ(q_bus_contains("A[0:32767],B[0:32767]", "A1"), 0);
  EXPECT_EQ(q_get_bus_error(), 5);
}

TEST_F(BusNameContains, CachedSetFollowsBracketStyleAndSeparators) {
  // Same first name, different settings: the members differ, so must the answer.
  EXPECT_EQ(q_bus_contains("D[1:0]", "D1"), 1);
  // D[1:0] now means "D[1]" and "D[0]". A set remembered by the name alone would still answer 1
  // for "D1".
  q_set_bus_bracket_style(1);
  EXPECT_EQ(q_bus_contains("D[1:0]", "D1"), 0);
  EXPECT_EQ(q_bus_contains("D[1:0]", "D[1]"), 1);
  q_set_bus_bracket_style(0);
  EXPECT_EQ(q_bus_contains("D[1:0]", "D1"), 1);

  EXPECT_EQ(q_bus_contains("A B", "B"), 0);  // one member "A B"
  q_set_bus_separators(" ");
  EXPECT_EQ(q_bus_contains("A B", "B"), 1);
  q_set_bus_separators(",");
  EXPECT_EQ(q_bus_contains("A B", "B"), 0);
}

TEST_F(BusNameContains, ManyTestsAgainstOneWideNameStayFast) {
  // Expanding the wide name anew for each of the 65535 queries would produce about 4.3 billion
  // members, so the time limit holds only if its member set is kept between calls.
  const char* a = "A[-32767:32767]";
  const auto t0 = std::chrono::steady_clock::now();
  char m[16];
  int found = 0;
  for (int i = -32767; i <= 32767; ++i) {
    std::snprintf(m, sizeof m, "A%d", i);
    found += q_bus_contains(a, m);
  }
  EXPECT_EQ(found, 65535);
  // The step gives A-5, A0 and A5, all held. In the next check A32767 is found, but A32768 lies
  // past the end, and one missing member is enough for 0.
  EXPECT_EQ(q_bus_contains(a, "A[-5:5:5]"), 1);
  EXPECT_EQ(q_bus_contains(a, "A[32767],A32768"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// ---- Joining and removing ----

TEST_F(BusNameJoin, CompactsRunsAsDocumented) {
  struct Case {
    const char* m;
    // "NC" takes the text as a plain list. "SIGNAL", in either letter case, expects a part ending
    // in ";", which is kept as it is, and gives "" when the ";" is missing. The class "OTHER"
    // gives "" as well.
    const char* cls;
    const char* text;
    // 0 appends at the end, even a member that is already there. 1 places the member by its number
    // and leaves a text that holds it unchanged: D4 goes between D3 and D5, and D2 goes before D5
    // in "E1,D5,D3".
    int insert;
    // Settles where the prefix ends and the index begins. With "A1[7:0]" A16 and A15 are indices 6
    // and 5 of A1, while without a bus all trailing digits are the index, giving "A[16:15]".
    const char* bus;
    const char* want;
  };
  // A run grows only if the range would expand back to the same members. D[07:09] takes D10
  // because two digits fit the padding, but D9 and D010 stay apart. D40000 and D40001 stay apart
  // too, as a range with such bounds would be refused.
  const Case cases[] = {
      {"D5", "NC", "D3,D4", 0, "D[7:0]", "D[3:5]"},
      {"D7", "NC", "D3", 0, "D[7:0]", "D3,D7"},
      {"D3", "NC", "D[5:4]", 0, nullptr, "D[5:3]"},
      {"D3", "NC", "D[3:5]", 0, nullptr, "D[3:5],D3"},   // added again
      {"D3", "NC", "D3,D4", 0, nullptr, "D[3:4],D3"},    // a run keeps its direction
      {"D5", "NC", "", 0, nullptr, "D5"},
      {"ABC12X", "NC", "ABC11X", 0, nullptr, "ABC[11:12]X"},
      {"d5", "NC", "D4", 0, nullptr, "D[4:5]"},
      {"X", "NC", "D1,D2", 0, nullptr, "D[1:2],X"},
      {"A15", "NC", "A16", 0, "A1[7:0]", "A1[6:5]"},     // bus digits stay in the prefix
      {"A15", "NC", "A16", 0, nullptr, "A[16:15]"},
      {"A1B23", "NC", "A1B22", 0, "A1B2[3:0]", "A1B2[2:3]"},
      {"D08", "NC", "D07", 0, nullptr, "D[07:08]"},      // padding kept
      {"D10", "NC", "D[07:09]", 0, nullptr, "D[07:10]"},
      {"D10", "NC", "D9", 0, nullptr, "D[9:10]"},
      {"D010", "NC", "D9", 0, nullptr, "D9,D010"},
      {"D40001", "NC", "D40000", 0, nullptr, "D40000,D40001"},  // beyond the range limit
      {"A[x]5", "NC", "A[x]4", 0, nullptr, "A[x]4,A[x]5"},
      {"D4", "NC", "D3,D5", 1, nullptr, "D[3:5]"},
      {"D4", "NC", "D3,D4", 1, nullptr, "D[3:4]"},        // already held
      {"d4", "NC", "D3,D4", 1, nullptr, "D[3:4]"},
      {"D9", "NC", "D3", 1, nullptr, "D3,D9"},
      {"D2", "NC", "E1,D5,D3", 1, nullptr, "E1,D2,D5,D3"},
      {"D6", "NC", "D5,E1", 1, nullptr, "D[5:6],E1"},
      {"D5", "SIGNAL", "NET;D3,D4", 0, nullptr, "NET;D[3:5]"},
      {"D5", "signal", "NET;", 0, nullptr, "NET;D5"},
      {"D5", "SIGNAL", "D3,D4", 0, nullptr, ""},
      {"D5", "OTHER", "D3,D4", 0, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.m) + " into " + c.text);
    EXPECT_STREQ(q_bus_join_member(c.m, c.cls, c.text, c.insert, c.bus), c.want);
  }
}

TEST_F(BusNameJoin, MembersMadeUnderABracketStyleJoinUnderIt) {
  q_set_bus_bracket_style(1);
  EXPECT_STREQ(q_bus_join_member("D[5]", "NC", "D[3:4]", 0, "D[7:0]"), "D[3:5]");
  EXPECT_EQ(Expand("D[3:5]"), (Members{"D[3]", "D[4]", "D[5]"}));
  // Under style 1 a range would produce "D[5]", not "D5", so the two members cannot share one.
  EXPECT_STREQ(q_bus_join_member("D5", "NC", "D[4]", 0, nullptr), "D[4],D5");
  q_set_bus_bracket_style(2);
  // The range is written with square brackets although the members carry round ones.
  EXPECT_STREQ(q_bus_join_member("D(5)", "NC", "D(4)", 0, nullptr), "D[4:5]");
}

TEST_F(BusNameJoin, ResultMayBeFedBackAndBuffersCanBeFreed) {
  std::string acc;
  const char* r = "";
  for (int i = 0; i < 6; ++i) {
    const std::string m = "Q" + std::to_string(i);
    // The input is the pointer returned by the previous call, so the old text must be read
    // completely before it is overwritten.
    r = q_bus_join_member(m.c_str(), "NC", r, 0, nullptr);  // the previous result itself
  }
  EXPECT_STREQ(r, "Q[0:5]");
  EXPECT_STREQ(q_bus_join_member(nullptr, "NC", "D1", 0, nullptr), "");
  EXPECT_EQ(q_get_bus_error(), 7);
  EXPECT_STREQ(q_bus_join_member("D1", "NC", "D[1:2", 0, nullptr), "");
  EXPECT_EQ(q_get_bus_error(), 1);
  // With the text null as well this is a valid request, not the error 7 reported above, and the
  // join at the end shows that the function still works after it.
  EXPECT_STREQ(q_bus_join_member(nullptr, nullptr, nullptr, 0, nullptr), "");
  EXPECT_EQ(q_get_bus_error(), 0);
  EXPECT_STREQ(q_bus_join_member("D1", "NC", "D0", 0, nullptr), "D[0:1]");
}

// Equality ignores letter case, and what is left is compacted again: "D[3:6],D4" loses both D4 and
// becomes "D3,D[5:6]". The text is compacted even when nothing was removed, and the part up to ";"
// stays when the list runs empty.
TEST_F(BusNameJoin, RemoveDropsEveryEqualMemberAndRecompacts) {
  EXPECT_STREQ(q_bus_remove_member("D4", "NC", "D[3:5]"), "D3,D5");
  EXPECT_STREQ(q_bus_remove_member("d4", "NC", "D[3:6],D4"), "D3,D[5:6]");
  EXPECT_STREQ(q_bus_remove_member("D9", "NC", "D3,D4,D5"), "D[3:5]");
  EXPECT_STREQ(q_bus_remove_member("D3", "SIGNAL", "P;D[3:5]"), "P;D[4:5]");
  EXPECT_STREQ(q_bus_remove_member("D3", "NC", "D3"), "");
  EXPECT_STREQ(q_bus_remove_member("D3", "SIGNAL", "P;D3"), "P;");
  EXPECT_STREQ(q_bus_remove_member("D3", "NC", nullptr), "");
  EXPECT_EQ(q_get_bus_error(), 7);
}

// The joined text always expands back to the members fed, in order (letter
// case aside), whatever members are joined.
TEST_F(BusNameJoin, JoinedTextExpandsBackToTheMembersFed) {
  // The names are picked to collide: equal numbers with different padding, both letter cases,
  // indices beyond the range limit and names without an index.
  const char* pool[] = {"D0",  "D1",  "D2",  "D3",   "D4",  "D9",  "D10", "D11", "d3",  "D07",
                        "D08", "D09", "D010", "X",   "A1B2", "A1B3", "Q-1", "Q-2", "E5F", "E6F",
                        "N40000", "N40001", "A[x]1", "A[x]2", "7",   "8"};
  // The fixed seed repeats the same sequence in each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    Members fed;
    std::string acc;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const char* m = pool[rng() % (sizeof pool / sizeof pool[0])];
      // A run has one prefix, so a d3 that joins D2 comes back as D3. Both sides are lowered to
      // leave that difference out.
      fed.push_back(Lower(m));
      acc = q_bus_join_member(m, "NC", acc.c_str(), 0, nullptr);
    }
    Members got = Expand(acc.c_str());
    for (std::string& s : got) s = Lower(s);
    ASSERT_EQ(got, fed) << acc;
  }
}

}  // namespace
