/*
 * Checks the settings store behind Store(): built-in values, loading of levels, typed access by
 * quick value or object, and the telling of listeners. Tests change the store through one route
 * and read it back through another, so the texts from GetProperty and the typed values from
 * GetSingleValue and GetObj must agree. Listeners derived from iEventSink record what they hear,
 * and some tests also check what the store held at that moment. Tests call Load first to put known
 * values in place, because store contents and registered listeners carry over from one call to the
 * next. A listener has to be unregistered before its storage goes away.
 */
#include "settings/app_configuration.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "settings/settings_fixture.h"

namespace {

using settings_test::Get;
using settings_test::Store;
using Qrl::iAppConfiguration;
using settings_test::Utils;
using Qrl::QrlProperty;

// Keeps each notification in the order it came, so tests can check counts, names and order. The
// two vectors grow together: entry i of one belongs to entry i of the other.
struct Recorder : iAppConfiguration::iEventSink {
  std::vector<std::pair<std::string, float>> heard;
  // What GetProperty gave for the name while the listener was told.
  std::vector<std::string> seen_first_value;
  void OnPropertyChanged(const std::string& name, float value) override {
    heard.emplace_back(name, value);
    // Reads the store from inside the callback, which is how tests tell "stored, then told" from
    // "told, then stored". It also means that a notification must leave the store readable.
    QrlProperty p(name);
    Store().GetProperty(p);
    seen_first_value.push_back(p.values.empty() ? "" : p.values[0]);
  }
};

// Registers a listener for one test and always takes it off again.
struct Listening {
  // The destructor body runs before this member is destroyed, so the sink is still alive when it
  // is unregistered. Being a scope object, it also cleans up when a failing ASSERT leaves the test
  // early.
  Recorder sink;
  Listening() { Store().RegisterSink(&sink); }
  ~Listening() { Store().UnregisterSink(&sink); }
};

using StoreTest = settings_test::Levels;

}  // namespace

// Takes another listener off and deletes it while it is being told.
struct Remover : iAppConfiguration::iEventSink {
  // Owned from the moment it is assigned: the first notification deletes it, and the test does not
  // free it itself.
  Recorder* victim = nullptr;
  int heard = 0;
  void OnPropertyChanged(const std::string&, float) override {
    ++heard;
    if (victim) {
      Store().UnregisterSink(victim);
      delete victim;
      // Cleared so that a second notification does not unregister and delete the same object
      // again.
      victim = nullptr;
    }
  }
};

TEST(SettingsStore, AListenerDeletedDuringANotificationIsNotCalled) {
  os::UnsetEnv("ZRB_HOME");
  // Loaded before the listeners are registered, so the counts below come from SetProperty alone.
  // The result is not checked; the test needs just UNIT to be present.
  Store().Load();
  Remover first;
  first.victim = new Recorder;
  Recorder last;
  // The order matters: the victim stands right behind the listener that deletes it, and one more
  // follows. A walk that kept the old pointer would call a deleted object, and one that lost its
  // place would skip the last listener.
  Store().RegisterSink(&first);
  Store().RegisterSink(first.victim);
  Store().RegisterSink(&last);
  QrlProperty p("UNIT");
  p.values = {"mm"};
  EXPECT_TRUE(Store().SetProperty(p));
  EXPECT_EQ(first.heard, 1);
  EXPECT_EQ(last.heard.size(), 1u);  // the walk goes on behind the removed one
  Store().UnregisterSink(&first);
  Store().UnregisterSink(&last);
}

// Without a usable search list no level is read, but every setting reads as
// its built-in value, through the quick-access maps and the typed access too,
// even after an earlier Load had put a level's values there.
TEST_F(StoreTest, FailedLoadPutsTheBuiltInValuesInPlace) {
  // Both values differ from the built-in ones (254000 and 1), so a value left over from this level
  // would show up after the failed Load.
  WriteLevel(Home(), "<section path=\"Quorlan/SETTINGS\"><value name=\"GRID_HR\" value=\"127000\"/>"
                     "<value name=\"HATS\" value=\"0\"/></section>\n");
  ASSERT_TRUE(Store().Load());
  // Proves that the level was really read; without this the later checks for built-in values would
  // prove nothing.
  ASSERT_EQ(Store().GetSingleValue("GRID_HR"), 127000.0f);
  Store().SetObj("BUS", 0, 0, 0x123456, 0, 0, 0);
  os::UnsetEnv("ZRB_HOME");
  Listening l;
  EXPECT_FALSE(Store().Load(Middle()));  // another path: the list is looked up again
  EXPECT_EQ(Store().GetSingleValue("HATS"), 1.0f);
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 254000.0f);
  EXPECT_EQ(Utils().GetValue("LONG_LINE_ERRORS"), 127.0f);
  EXPECT_EQ(Get("HATS").values, std::vector<std::string>{"1"});
  // No level supplied the value, so the level name is empty.
  EXPECT_TRUE(Store().GetPropertyLevel("GRID_HR").empty());
  int v, s, c, f, ln, t;
  ASSERT_TRUE(Store().GetObj("BUS", v, s, c, f, ln, t));
  EXPECT_EQ((std::vector<int>{v, s, c, f, ln, t}), (std::vector<int>{1, 1, 0x00ffff, 1, 0, 10}));
  // The listeners hear the values they now read.
  ASSERT_EQ(l.sink.heard.size(), 231u);
  EXPECT_EQ(l.sink.heard[0], (std::pair<std::string, float>{"NET", 1.0f}));

  std::map<int, int> per_type;
  int total = 0;
  for (auto it = Store().Begin(); !(it == Store().End()); ++it, ++total) ++per_type[Store().GetPropertyType(it)];
  EXPECT_EQ(total, 236);
  EXPECT_EQ(per_type, (std::map<int, int>{{1, 101}, {2, 50}, {3, 9}, {4, 12}, {5, 9}, {6, 16}, {7, 11}, {8, 13},
                                          {9, 15}}));
  EXPECT_EQ(Store().GetPropertyName(Store().Begin()), "NET");
  // The end position stands for no setting and gives type 0, which is not among the types 1 to 9
  // counted above.
  EXPECT_EQ(Store().GetPropertyType(Store().End()), 0);
}

// The separator is a comma followed by a blank. "a,b" therefore stays one value, while "a, b, "
// gives three, the last one empty. An entirely empty text gives no values at all, not one empty
// value.
TEST(SettingsStore, BuiltInTextsAreCutAtCommaBlank) {
  os::UnsetEnv("ZRB_HOME");
  Store().Load();
  QrlProperty net = Get("NET");
  EXPECT_EQ(net.values, (std::vector<std::string>{"1", "1", "0x00ff00", "1", "0", "1"}));
  EXPECT_EQ(net.defaults, net.values);
  EXPECT_EQ(net.readOnly, std::vector<char>(6, 0));
  for (const char* empty : {"MRU_PROJECTS", "ICT_HIDDEN_PRPS", "MRU_SCHEMA", "PRINTDEVICENAME", "TIPOFTHEDAYTIMESTAMP"}) {
    QrlProperty p = Get(empty);
    EXPECT_TRUE(p.values.empty() && p.defaults.empty() && p.readOnly.empty()) << empty;
  }
  EXPECT_EQ(Get("PROPERTIES_TOOLTIP").values, std::vector<std::string>{"REFDES"});
  EXPECT_EQ(Get("NAV_BLOCK_FILTER_PROPERTIES").values, std::vector<std::string>{"no rules"});
  QrlProperty colors = Get("PRINTINGCOLORS");
  ASSERT_EQ(colors.values.size(), 16u);
  EXPECT_EQ(colors.values[13], "0xffffff");
  EXPECT_EQ(colors.values[12], "0x000000");
  EXPECT_EQ(Get("A4_SIZE_HR").values, (std::vector<std::string>{"29699999.02", "20999999.91"}));
  EXPECT_EQ(Get("ICE_SYMBOL_FORMAT").values, std::vector<std::string>{"$(Name)$(Symbol)"});

  // A name that already exists is refused and keeps its value.
  EXPECT_FALSE(Store().AddDefault("GRID_HR", Qrl::aptNumber, "1"));
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"254000"});
  EXPECT_TRUE(Store().AddDefault("X_TWO_WORDS", Qrl::aptList, "a,b"));
  EXPECT_EQ(Get("X_TWO_WORDS").values, std::vector<std::string>{"a,b"});
  EXPECT_TRUE(Store().AddDefault("X_TRAILING", Qrl::aptList, "a, b, "));
  EXPECT_EQ(Get("X_TRAILING").values, (std::vector<std::string>{"a", "b", ""}));
}

TEST_F(StoreTest, LoadNotifiesEverySettingWithAValueInOrder) {
  Listening l;
  ASSERT_TRUE(Store().Load());
  ASSERT_EQ(l.sink.heard.size(), 231u);  // 236 less the five without values
  EXPECT_EQ(l.sink.heard[0], (std::pair<std::string, float>{"NET", 1.0f}));
  EXPECT_EQ(l.sink.heard.back().first, "XPROB_HLU_LIMITOPEN");
  EXPECT_EQ(Store().GetSingleValue("HATS"), 1.0f);
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 254000.0f);
  EXPECT_EQ(Store().GetSingleValue("UNIT"), 0.0f);  // strings have no quick value
}

TEST_F(StoreTest, QuickValuesAreTheAuthorityUntilRead) {
  ASSERT_TRUE(Store().Load());
  Listening l;
  EXPECT_TRUE(Store().SetSingleValue("GRID_HR", 127000.0f));
  EXPECT_FALSE(Store().SetSingleValue("UNIT", 1.0f));
  EXPECT_FALSE(Store().SetSingleValue("NO_SUCH", 1.0f));
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 127000.0f);
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"127000"});
  EXPECT_EQ(Get("GRID_HR").defaults, std::vector<std::string>{"254000"});
  // 1.016e+006 is 1016000: seven digits take the exponent form, with three exponent digits, while
  // the six digits of 127000 stay plain.
  EXPECT_EQ(Get("NET_LENGTH_HR").values, std::vector<std::string>{"1.016e+006"});
  // The two refused calls, for a string setting and an unknown name, told nobody.
  ASSERT_EQ(l.sink.heard.size(), 1u);
  EXPECT_EQ(l.sink.seen_first_value[0], "127000");  // stored, then told

  int v, s, c, f, ln, t;
  ASSERT_TRUE(Store().GetObj("BUS", v, s, c, f, ln, t));
  EXPECT_EQ((std::vector<int>{v, s, c, f, ln, t}), (std::vector<int>{1, 1, 0x00ffff, 1, 0, 10}));
  EXPECT_TRUE(Store().SetObj("NET", 0, 1, 0x0000ff, 2, 3, 4));
  // The colour's outer bytes change places between number and text: 0x0000ff is written as
  // 0xff0000.
  EXPECT_EQ(Get("NET").values, (std::vector<std::string>{"0", "1", "0xff0000", "2", "3", "4"}));
  EXPECT_TRUE(Store().SetObjVisibility("PIN", 0));
  EXPECT_EQ(Store().GetObjVisibility("PIN"), 0);
  // An unknown name reads as 0, the same as a hidden object, so the result cannot tell the two
  // apart.
  EXPECT_EQ(Store().GetObjVisibility("NO_SUCH"), 0);
  EXPECT_FALSE(Store().SetObj("GRID_HR", 1, 1, 1, 1, 1, 1));
  // A marker value: a failed GetObj must leave the caller's variable untouched.
  c = 77;
  EXPECT_FALSE(Store().GetObj("NO_SUCH", v, s, c, f, ln, t));
  EXPECT_EQ(c, 77);

  // The name is given without its prefix; the setting changed and announced is ICTBUS. It holds
  // just two colours, so GetObj returns them in the third and fourth outputs and 0 in the others.
  // As text, 0x123456 becomes 0x563412.
  EXPECT_TRUE(Store().SetICTObj("BUS", 0x123456, 0x654321));
  EXPECT_EQ(l.sink.heard.back(), (std::pair<std::string, float>{"ICTBUS", 0.0f}));
  ASSERT_TRUE(Store().GetObj("ICTBUS", v, s, c, f, ln, t));
  EXPECT_EQ((std::vector<int>{v, s, c, f, ln, t}), (std::vector<int>{0, 0, 0x123456, 0x654321, 0, 0}));
  int color = 0, text = 0;
  EXPECT_TRUE(Store().GetICTObj("BUS", color, text));
  EXPECT_EQ(color, 0x123456);
  EXPECT_EQ(text, 0x654321);
  EXPECT_EQ(Get("ICTBUS").values, (std::vector<std::string>{"0x563412", "0x214365"}));
  EXPECT_EQ(Get("HIGHLIGHT_LAYER").values, (std::vector<std::string>{"0xff00ff", "1", "0"}));
}

TEST_F(StoreTest, SetPropertyTellsFirstThenStores) {
  ASSERT_TRUE(Store().Load());
  Listening l;
  QrlProperty p("GRID_HR");
  p.values = {"50800"};
  EXPECT_TRUE(Store().SetProperty(p));
  ASSERT_EQ(l.sink.heard.size(), 1u);
  EXPECT_EQ(l.sink.heard[0].second, 50800.0f);
  // The reverse of SetSingleValue: during the callback GetProperty still gives the old text, so a
  // listener has to use the value passed to it.
  EXPECT_EQ(l.sink.seen_first_value[0], "254000");  // told before the store changed
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 50800.0f);

  QrlProperty list("PROPERTIES_TOOLTIP");
  list.values = {"REFDES", "VALUE", "PART"};
  EXPECT_TRUE(Store().SetProperty(list));
  QrlProperty got = Get("PROPERTIES_TOOLTIP");
  EXPECT_EQ(got.values, list.values);
  // The read-only flags follow the number of values, growing to three here and shrinking back to
  // one below.
  EXPECT_EQ(got.readOnly, std::vector<char>(3, 0));
  list.values = {"X"};
  EXPECT_TRUE(Store().SetProperty(list));
  got = Get("PROPERTIES_TOOLTIP");
  EXPECT_EQ(got.values, std::vector<std::string>{"X"});
  EXPECT_EQ(got.readOnly, std::vector<char>{0});

  QrlProperty obj("NET");
  obj.values = {"0", "0", "0x0000ff", "0", "0", "7"};
  EXPECT_TRUE(Store().SetProperty(obj));
  int v, s, c, f, ln, t;
  Store().GetObj("NET", v, s, c, f, ln, t);
  // The byte swap applies on the way in too: the text 0x0000ff reads as the number 0xff0000.
  EXPECT_EQ(c, 0xff0000);
  EXPECT_EQ(t, 7);

  QrlProperty none("NO_SUCH");
  none.values = {"1"};
  size_t told = l.sink.heard.size();
  EXPECT_FALSE(Store().SetProperty(none));
  EXPECT_EQ(l.sink.heard.size(), told);
}

TEST_F(StoreTest, SetDefaultValueRefreshesOnlyWithAFirstText) {
  ASSERT_TRUE(Store().Load());
  Listening l;
  // The first text is empty, so the defaults are replaced but the quick value stays 254000 and
  // nobody is told. With "100" below, the current value follows the new default and listeners hear
  // it.
  EXPECT_TRUE(Store().SetDefaultValue("GRID_HR", {"", "x"}));
  EXPECT_TRUE(l.sink.heard.empty());
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 254000.0f);
  QrlProperty p = Get("GRID_HR");
  EXPECT_EQ(p.defaults, (std::vector<std::string>{"", "x"}));

  EXPECT_TRUE(Store().SetDefaultValue("GRID_HR", {"100"}));
  ASSERT_EQ(l.sink.heard.size(), 1u);
  EXPECT_EQ(l.sink.heard[0].second, 100.0f);
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 100.0f);
  EXPECT_FALSE(Store().SetDefaultValue("NO_SUCH", {"1"}));
}

TEST(SettingsStore, ListenersRegisterOnceAndKeepTheirOrder) {
  Recorder a, b, c;
  EXPECT_TRUE(Store().RegisterSink(&a));
  EXPECT_FALSE(Store().RegisterSink(&a));
  EXPECT_TRUE(Store().RegisterSink(&b));
  EXPECT_TRUE(Store().RegisterSink(&c));
  EXPECT_TRUE(Store().UnregisterSink(&b));
  EXPECT_FALSE(Store().UnregisterSink(&b));
  os::UnsetEnv("ZRB_HOME");
  Store().Load();
  // Load has told the registered listeners about its settings, so the records are emptied to count
  // the single SetProperty below.
  a.heard.clear();
  c.heard.clear();
  QrlProperty p("UNIT");
  p.values = {"mm"};
  Store().SetProperty(p);
  EXPECT_EQ(a.heard.size(), 1u);
  EXPECT_TRUE(b.heard.empty());
  EXPECT_EQ(c.heard.size(), 1u);
  // These listeners are locals, so they must be taken off before the test returns, or the store
  // would keep pointers to dead objects.
  Store().UnregisterSink(&a);
  Store().UnregisterSink(&c);
}
