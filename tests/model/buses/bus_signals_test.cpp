/*
 * Checks how signal names, bundles and bus labels are read under the project's bracket style. A
 * test writes the style, the bundles or hasSettings into the fixture's `project`, and the
 * functions under test read them back through the project service. The engine holds a separate
 * numeric style behind q_set_bus_bracket_style, and BusBracketStyleGuard carries the project's
 * choice over to it for one scope. NoProject takes the service away, so each test calls it only
 * after the checks that need project data.
 */
#include "model/buses/bus_signals.h"

#include <gtest/gtest.h>

#include "model/bus_fixture.h"
#include "model/buses/busname.h"

namespace {

using bus_test::BusTest;
using BusSignals = BusTest;

// Nothing in these tests registers the factory again, so a call to this belongs at the end of a
// test or table.
void NoProject() { Qrl::InterfaceManager::Instance().UnregisterFactory(Qrl::kIProjectData); }

}  // namespace

TEST_F(BusSignals, NamesCompareUnderTheBracketStyle) {
  struct Case {
    const char* style;  // null: no project service at all
    const char* a;
    const char* b;
    bool equal;
    bool less;
  };
  const Case cases[] = {
      {"", "A[3]", "a3", true, false},
      {"", "D(7)", "d[7]", true, false},
      {"", "a[1]", "B0", false, true},
      {"[]", "A[3]", "a3", false, false},  // "a[3]" sorts after "a3"
      {"[]", "A[3]", "a[3]", true, false},
      {"()", "x(1)", "X(1)", true, false},
      {"", "ab", "ab[]", true, false},  // brackets at the end
      {"", "[a]b", "AB3", false, true},   // a prefix sorts first
      {"[]", "a\xe9", "AZ", false, false},  // bytes compare unsigned
      {nullptr, "A[3]", "a3", true, false},  // last: the service goes away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style ? c.style : "<none>") + " " + c.a + " " + c.b);
    if (c.style == nullptr) {
      NoProject();
    } else {
      project.style = c.style;
    }
    EXPECT_EQ(SignalNamesEqual(c.a, c.b), c.equal);
    EXPECT_EQ(SignalNameLess(c.a, c.b), c.less);
    EXPECT_EQ(SignalNameEqualTo()(c.a, c.b), c.equal);
    EXPECT_FALSE(SignalNameLess(c.a, c.a));
    const std::string style = c.style ? c.style : "";
    // The order must match that of the precomputed keys, or code sorting by key and code sorting
    // by SignalNameLess would disagree. The key takes the style as an argument, so the row without
    // a service passes "".
    EXPECT_EQ(SignalNameLess(c.b, c.a), SignalNameKey(c.b, style) < SignalNameKey(c.a, style));
  }
}

TEST_F(BusSignals, RemoveAndStripBrackets) {
  // A closing bracket goes only if an opening one came before it: "A[3" gives "A3", yet "A]3"
  // stays. StripSignalBrackets below has no such condition and turns "A]3(" into "A3".
  const std::pair<const char*, const char*> removed[] = {
      {"D(7)", "D7"}, {"~A[3]", "~A3"}, {"X", "X"},     {"A[3", "A3"},
      {"A]3", "A]3"}, {"[(x)]", "x"},   {"a[1][2]", "a12"}, {"", ""},
  };
  for (auto [in, out] : removed) EXPECT_EQ(RemoveIndexBrackets(in), out) << in;
  EXPECT_EQ(RemoveIndexBrackets(static_cast<const char*>(nullptr)), "");
  std::string s = "A]3(";
  StripSignalBrackets(s);
  EXPECT_EQ(s, "A3");

  project.style = "()";
  EXPECT_EQ(RemoveIndexBrackets("D(7)"), "D(7)");
  s = "A[3]";
  StripSignalBrackets(s);
  EXPECT_EQ(s, "A[3]");
}

TEST_F(BusSignals, BracketStyleCache) {
  project.style = "[]";
  EXPECT_EQ(GetProjectBracketStyle(), "[]");
  EXPECT_EQ(GetProjectBracketStyle(), "[]");
  EXPECT_EQ(project.asks, 2);  // no cache: every call asks

  EnableBracketStyleCache(true);
  EXPECT_EQ(GetProjectBracketStyle(), "[]");
  // The cached "[]" hides this change, so the count rises only from 2 to 3. Enabling the cache a
  // second time is what makes the new style visible.
  project.style = "()";
  EXPECT_EQ(GetProjectBracketStyle(), "[]");
  EXPECT_EQ(project.asks, 3);
  EnableBracketStyleCache(true);  // forgets the cached answer
  EXPECT_EQ(GetProjectBracketStyle(), "()");
  EXPECT_EQ(project.asks, 4);

  EnableBracketStyleCache(false);
  project.hasSettings = false;
  EXPECT_EQ(GetProjectBracketStyle(), "");
  NoProject();
  EXPECT_EQ(GetProjectBracketStyle(), "");
}

TEST_F(BusSignals, GuardSetsAndRestoresTheEngineStyle) {
  struct Case {
    const char* style;  // null: no settings object
    int during;
  };
  // "<>" shows that a style other than "[]" need not be "()" to give 2. Missing settings count as
  // the empty style, 0.
  const Case cases[] = {{"[]", 1}, {"()", 2}, {"", 0}, {"<>", 2}, {nullptr, 0}};
  for (const Case& c : cases) {
    project.hasSettings = c.style != nullptr;
    project.style = c.style ? c.style : "";
    // Starting from 2 makes the restoring visible in the rows where the guard sets 0 or 1.
    q_set_bus_bracket_style(2);
    {
      BusBracketStyleGuard guard;
      EXPECT_EQ(q_get_bus_bracket_style(), c.during) << (c.style ? c.style : "<no settings>");
    }
    EXPECT_EQ(q_get_bus_bracket_style(), 2);
  }
  EnableBracketStyleCache(true);  // the guard never reads the cache
  project.hasSettings = true;
  project.style = "[]";
  EXPECT_EQ(GetProjectBracketStyle(), "[]");
  project.style = "()";
  {
    BusBracketStyleGuard guard;
    EXPECT_EQ(q_get_bus_bracket_style(), 2);
  }
  EnableBracketStyleCache(false);
  NoProject();
  // Without a service the guard leaves the engine style alone. Starting from 1 tells this apart
  // from the 0 that missing settings give.
  q_set_bus_bracket_style(1);
  {
    BusBracketStyleGuard guard;
    EXPECT_EQ(q_get_bus_bracket_style(), 1);
  }
}

TEST_F(BusSignals, BundleExpansion) {
  // PING becomes "x,PONG", then PONG becomes "y,ping". PING is already being expanded at that
  // point, so the inner name stays as it was written, in lower case.
  project.bundles = {
      {"SELF", "X,self,Y"},
      {"OUTER", "A,inner,C"},
      {"INNER", "P,Q"},
      {"PING", "x,PONG"},
      {"PONG", "y,ping"},
  };
  const std::pair<const char*, const char*> cases[] = {
      {"SELF", "X,self,Y"},     // a bundle naming itself stays literal
      {"outer", "A,P,Q,C"},     // found ignoring case, nested bundles expand
      {"PING", "x,y,ping"},     // a cycle through another bundle stops too
      {" \tplain\r ", "plain"}, // no bundle: trimmed
      {"A,inner", "A,inner"},   // only a whole label names a bundle
  };
  for (auto [label, expanded] : cases) EXPECT_EQ(ExpandBundle(label), expanded) << label;

  // Bundles doubling at every level would give 2^20 members: abandoned.
  project.bundles.clear();
  // L0 to L19 each name the next level twice, and L20 is no bundle. L14 is six levels above L20,
  // which gives 2^6 = 64 members.
  for (int i = 0; i < 20; ++i) {
    const std::string next = "L" + std::to_string(i + 1);
    project.bundles["L" + std::to_string(i)] = next + "," + next;
  }
  EXPECT_EQ(ExpandBundle(" L0 "), "L0");
  std::string sixtyFour = "L20";
  for (int i = 1; i < 64; ++i) sixtyFour += ",L20";
  EXPECT_EQ(ExpandBundle("L14"), sixtyFour);  // within the limit: expanded

  NoProject();
  EXPECT_EQ(ExpandBundle(" SELF "), " SELF ");
}

TEST_F(BusSignals, MembersOfALabel) {
  project.bundles = {{"CTRL", "RD,WR,A[1:0]"}};
  struct Case {
    const char* style;
    const char* label;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"", "D[2:0]", {"D2", "D1", "D0"}},
      {"[]", "D[0:1],CLK", {"D[0]", "D[1]", "CLK"}},
      {"()", "ctrl", {"RD", "WR", "A(1)", "A(0)"}},
      {"", "$D[0:3], x", {"$D[0:3], x"}},  // one literal member, untrimmed
      {"", "D[0:", {}},                     // invalid: nothing
  };
  for (const Case& c : cases) {
    project.style = c.style;
    q_set_bus_bracket_style(0);
    // The earlier entry must survive at the front, because ExpandBusLabel appends to the list.
    // Once it is erased, an invalid label must leave nothing behind.
    std::vector<std::string> members{"kept"};
    ExpandBusLabel(c.label, members);
    members.erase(members.begin());
    EXPECT_EQ(members, c.members) << c.label;
    EXPECT_EQ(q_get_bus_bracket_style(), 0);
  }
}

TEST_F(BusSignals, CheckBusName) {
  const std::pair<const char*, int> cases[] = {
      {"D[0:3]", 1}, {"CLK", 1}, {"A B", 0}, {"A`", 0}, {"D[0:", 0}, {"", 0}, {nullptr, 0},
  };
  for (auto [name, ok] : cases) EXPECT_EQ(q_check_bus_name(name, 0), ok) << (name ? name : "<null>");

  testing::internal::CaptureStdout();
  EXPECT_EQ(q_check_bus_name("D[0:", 1), 0);
  EXPECT_EQ(q_check_bus_name("D[0:1]", 1), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("D[0:"), std::string::npos) << out;
  // The search needs the full "D[0:1]", since its beginning "D[0:" is also the invalid name that
  // was printed.
  EXPECT_EQ(out.find("D[0:1]"), std::string::npos) << out;
}
