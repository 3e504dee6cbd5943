/*
 * Checks how settings are merged from several directories and written back. Load starts from the
 * built-in values and applies the installation named by ZRB_HOME, then FDIR, then the working
 * directory; what the lower levels give becomes the default, and the last level supplies the
 * value. Save writes to that last level, leaving out values equal to their defaults unless that
 * level marks them read-only. The tests write small XML files, load them, and compare values,
 * defaults, flags and the saved text.
 */
#include <gtest/gtest.h>

#include "settings/app_configuration.h"
#include "settings/app_configuration_utils.h"
#include "settings/settings_fixture.h"

namespace {

using settings_test::Get;
using settings_test::Store;
using settings_test::Utils;
using Qrl::iAppConfiguration;
using Qrl::QrlProperty;

// Joins the XML without escaping, so names and values must not contain quotes, & or <.
std::string Value(const std::string& name, const std::string& value, bool readOnly = false) {
  return "<value name=\"" + name + "\" value=\"" + value + "\"" + (readOnly ? " readonly=\"1\"" : "") + "/>";
}

std::string Section(const std::string& path, const std::string& body) {
  return "<section path=\"" + path + "\">" + body + "</section>\n";
}

struct Told : iAppConfiguration::iEventSink {
  std::vector<float> values;
  void OnPropertyChanged(const std::string&, float value) override { values.push_back(value); }
};

using Levels = settings_test::Levels;
namespace fs = std::filesystem;

}  // namespace

TEST_F(Levels, LowerLevelsBecomeDefaultsAndTheWorkLevelOverrides) {
  WriteLevel(Home(), Section("Quorlan/SETTINGS", Value("GRID_HR", "127000") + Value("UNIT", "mm")));
  WriteLevel(Middle(), Section("Quorlan/SETTINGS", Value("GRID_HR", "50800")));
  WriteLevel(Work(), Section("Quorlan/SETTINGS", Value("GRID_HR", "25400")));
  os::SetEnv("FDIR", Middle().c_str());
  ASSERT_TRUE(Store().Load());
  // The built-in 254000 gives way to 127000 from the installation, then to 50800 from FDIR, which
  // ends up as the default; the 25400 of the working directory is the value.
  QrlProperty grid = Get("GRID_HR");
  EXPECT_EQ(grid.values, std::vector<std::string>{"25400"});
  EXPECT_EQ(grid.defaults, std::vector<std::string>{"50800"});
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 25400.0f);
  EXPECT_EQ(Get("UNIT").defaults, std::vector<std::string>{"mm"});
  // Each value names the nearest level that held it; built-in values none.
  const std::string gridLevel = Store().GetPropertyLevel("GRID_HR");
  const std::string unitLevel = Store().GetPropertyLevel("UNIT");
  EXPECT_FALSE(gridLevel.empty());
  EXPECT_FALSE(unitLevel.empty());
  EXPECT_NE(gridLevel, unitLevel);
  EXPECT_EQ(Store().GetPropertyLevel("UNDO_LEVEL"), "");
  EXPECT_EQ(Store().GetPropertyLevel("NO_SUCH_SETTING"), "");
}

TEST_F(Levels, ReadOnlyValuesResistLaterLevelsAndSetters) {
  // Read-only marks work at three scopes: a single value, one field of an element, and a whole
  // element. PIN lists no fields here, yet its mark covers all six.
  WriteLevel(Home(), Section("Quorlan/SETTINGS", Value("GRID_HR", "127000", true)) +
                         Section("Quorlan/LAYERS/",
                                 "<element tag=\"layer\" name=\"GRID_LAYER\">"
                                 "<field name=\"COLOR\" value=\"0x112233\" readonly=\"1\"/></element>") +
                         Section("Quorlan/OBJECTS/", "<element tag=\"object\" name=\"PIN\" readonly=\"true\"/>"));
  WriteLevel(Work(), Section("Quorlan/SETTINGS", Value("GRID_HR", "25400")) +
                         Section("Quorlan/LAYERS/",
                                 "<element tag=\"layer\" name=\"GRID_LAYER\">"
                                 "<field name=\"COLOR\" value=\"0x445566\"/><field name=\"FILL_STYLE\" value=\"3\"/>"
                                 "</element>") +
                         Section("Quorlan/OBJECTS/", "<element tag=\"object\" name=\"PIN\">"
                                                     "<field name=\"COLOR\" value=\"0x000001\"/></element>"));
  ASSERT_TRUE(Store().Load());
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"127000"});
  EXPECT_TRUE(Utils().IsValueReadonly("GRID_HR"));
  EXPECT_FALSE(Utils().IsValueReadonly("UNDO_LEVEL"));

  QrlProperty layer = Get("GRID_LAYER");
  // Protection goes by field: the locked colour stays, while fill style 3 from the later level is
  // taken.
  EXPECT_EQ(layer.values, (std::vector<std::string>{"0x112233", "3", "0"}));
  EXPECT_EQ(layer.readOnly, (std::vector<char>{1, 0, 0}));
  EXPECT_EQ(Get("PIN").readOnly, std::vector<char>(6, 1));
  EXPECT_EQ(Get("PIN").values[2], "0xff00ff");

  Told told;
  Store().RegisterSink(&told);
  QrlProperty p("GRID_HR");
  p.values = {"999"};
  // True does not mean stored: the sink hears 999, yet the value stays 127000. Callers that need
  // to know must ask IsValueReadonly or read the value back.
  EXPECT_TRUE(Store().SetProperty(p));
  Store().UnregisterSink(&told);
  EXPECT_EQ(told.values, std::vector<float>{999.0f});  // told although refused
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"127000"});
}

TEST_F(Levels, ElementsTakeOnlyTheFieldsALevelHolds) {
  WriteLevel(Home(), Section("Quorlan/OBJECTS/", "<element tag=\"object\" name=\"NET\">"
                                                 "<field name=\"LINE_THICKNESS\" value=\"3\"/></element>"));
  WriteLevel(Work(), Section("Quorlan/OBJECTS/", "<element tag=\"object\" name=\"NET\">"
                                                 "<field name=\"COLOR\" value=\"0x0000ff\"/></element>") +
                         Section("Quorlan/SIZES/", "<element tag=\"size\" name=\"A_SIZE_HR\">"
                                                   "<field name=\"HEIGHT\" value=\"100\"/></element>"));
  ASSERT_TRUE(Store().Load());
  QrlProperty net = Get("NET");
  // Fields merge one by one over the built-in 1, 1, 0x00ff00, 1, 0, 1: the installation changes
  // the thickness to 3 and the working directory the colour, so the defaults show the first change
  // only.
  EXPECT_EQ(net.values, (std::vector<std::string>{"1", "1", "0x0000ff", "1", "0", "3"}));
  EXPECT_EQ(net.defaults, (std::vector<std::string>{"1", "1", "0x00ff00", "1", "0", "3"}));
  EXPECT_EQ(Get("A_SIZE_HR").values, (std::vector<std::string>{"27940000", "100"}));
  Qrl::object_info info;
  ASSERT_TRUE(Utils().GetObjectData("NET", info));
  EXPECT_EQ(info.color, 0xff0000);
  EXPECT_EQ(info.line_thickness, 3);
}

TEST_F(Levels, ListsOfTheWorkLevelReplaceUnlessProtected) {
  auto list = [](const std::string& name, const std::string& items, bool readOnly = false) {
    return "<list name=\"" + name + "\"" + (readOnly ? " readonly=\"1\"" : "") + ">" + items + "</list>";
  };
  WriteLevel(Home(), Section("Quorlan/", list("NAV_NET_FILTER_PROPERTIES", "<item value=\"a\"/>", true)));
  WriteLevel(Work(), Section("Quorlan/SETTINGS",
                             list("PROPERTIES_TOOLTIP", "<item value=\"REFDES\"/><item value=\"PART\" readonly=\"1\"/>")) +
                         Section("Quorlan/", list("NAV_NET_FILTER_PROPERTIES", "<item value=\"x\"/><item value=\"y\"/>")) +
                         Section("Quorlan/COLORS", list("SCREEN", "<item value=\"0x1\"/>")));
  ASSERT_TRUE(Store().Load());
  // A list is replaced as a whole, not merged, and each item carries its own read-only flag. The
  // filter list is protected by the installation, so x and y are refused and a stays.
  QrlProperty tips = Get("PROPERTIES_TOOLTIP");
  EXPECT_EQ(tips.values, (std::vector<std::string>{"REFDES", "PART"}));
  EXPECT_EQ(tips.readOnly, (std::vector<char>{0, 1}));
  EXPECT_EQ(tips.defaults, std::vector<std::string>{"REFDES"});
  EXPECT_EQ(Get("NAV_NET_FILTER_PROPERTIES").values, std::vector<std::string>{"a"});
  EXPECT_EQ(Get("SCREEN").values, std::vector<std::string>{"0x1"});
}

TEST_F(Levels, SaveWritesOnlyDifferencesAndReadsBackExactly) {
  WriteLevel(Home(), Section("Quorlan/SETTINGS", Value("TEXTSIZE_HR", "127000")));
  WriteLevel(Work(), Section("Quorlan/SETTINGS", Value("MRU_SCHEMA", "kept") + Value("UNDO_LEVEL", "12")));
  ASSERT_TRUE(Store().Load());
  // The number 0x0000ff is stored as 0xff0000. The other five fields match the defaults, which is
  // why VISIBLE must not appear in the file.
  EXPECT_TRUE(Store().SetObj("NET", 1, 1, 0x0000ff, 1, 0, 1));  // colour only
  EXPECT_TRUE(Store().SetSingleValue("GRID_HR", 1234567.0f));
  EXPECT_TRUE(Store().SetSingleValue("UNDO_LEVEL", 1024.0f));   // back to the default
  Utils().SetStringValue("MRU_SCHEMA", "");                      // empty: left alone
  QrlProperty mru("MRU_PROJECTS");
  mru.values = {"p1", "p2"};
  Store().SetProperty(mru);
  ASSERT_TRUE(Store().Save());

  std::string saved = ReadLevel(Work());
  // All seven digits must reach the file; a text cut to six, such as 1.23457e+06, would read back
  // as 1234570.
  EXPECT_NE(saved.find("name=\"GRID_HR\" value=\"1234567\""), std::string::npos) << saved;
  // This test never sets NET_LENGTH_HR, yet it is expected in the file, with its exponent text
  // kept as it is.
  EXPECT_NE(saved.find("name=\"NET_LENGTH_HR\" value=\"1.016e+006\""), std::string::npos);
  EXPECT_NE(saved.find("name=\"MRU_SCHEMA\" value=\"kept\""), std::string::npos);
  // The file held 12, but 1024 equals the default, so the old entry must be gone and not just left
  // unchanged.
  EXPECT_EQ(saved.find("UNDO_LEVEL"), std::string::npos);
  EXPECT_EQ(saved.find("TEXTSIZE_HR"), std::string::npos);  // equal to the lower level
  EXPECT_NE(saved.find("<field name=\"COLOR\" value=\"0xff0000\""), std::string::npos);
  EXPECT_EQ(saved.find("VISIBLE"), std::string::npos);
  EXPECT_NE(saved.find("<item value=\"p2\""), std::string::npos);

  ASSERT_TRUE(Store().Load());
  EXPECT_EQ(Store().GetSingleValue("GRID_HR"), 1234567.0f);
  EXPECT_EQ(Utils().GetIntValue("NET_LENGTH_HR"), 1016000);
  EXPECT_EQ(Get("MRU_PROJECTS").values, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(Get("NET").values[2], "0xff0000");
  EXPECT_EQ(Get("TEXTSIZE_HR").values, std::vector<std::string>{"127000"});

  // A second save of the same state changes nothing.
  ASSERT_TRUE(Store().Save());
  EXPECT_EQ(ReadLevel(Work()), saved);
}

TEST_F(Levels, TheSearchListIsReusedOnlyAfterASuccessfulCheck) {
  WriteLevel(Middle(), Section("Quorlan/SETTINGS", Value("GRID_HR", "50800")));
  os::SetEnv("FDIR", Middle().c_str());
  ASSERT_TRUE(Store().Load());
  // A changed environment goes unnoticed by the next Load while the path stays the same and the
  // last check succeeded, so the middle directory still counts.
  os::UnsetEnv("FDIR");
  ASSERT_TRUE(Store().Load());  // same path: the list is not looked up again
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"50800"});

  std::string before = ReadLevel(Work());
  os::UnsetEnv("ZRB_HOME");
  EXPECT_FALSE(Store().Load(Middle()));
  EXPECT_FALSE(Store().Load(Middle()));  // no shortcut after a failure
  Store().SetSingleValue("GRID_HR", 1.0f);
  EXPECT_FALSE(Store().Save());
  os::SetEnv("ZRB_HOME", Home().c_str());
  // Restoring the variable is not enough: after a failed Load, a successful one has to come before
  // Save writes anything.
  EXPECT_FALSE(Store().Save());  // the records hold no loaded state
  EXPECT_EQ(ReadLevel(Work()), before);
  EXPECT_EQ(ReadLevel(Middle()).find("value=\"1\""), std::string::npos);

  ASSERT_TRUE(Store().Load(Middle()));  // the middle directory is now the save target
  // The path is new and FDIR is gone, so the middle directory is read as the last level: its 50800
  // is now a value, and the default falls back to the built-in 254000.
  EXPECT_EQ(Get("GRID_HR").defaults, std::vector<std::string>{"254000"});
}

TEST_F(Levels, UnusableSearchListsFailTheLoad) {
  os::SetEnv("ZRB_HOME", "");
  EXPECT_FALSE(Store().Load());
  os::SetEnv("ZRB_HOME", Work().c_str());  // the working directory is the installation: one directory
  EXPECT_FALSE(Store().Load());
  os::SetEnv("ZRB_HOME", (root_ + "/elsewhere").c_str());
  os::SetEnv("FDIR", Home().c_str());
  // ZRB_HOME names a missing directory, but FDIR and the working directory still give the load
  // something to use.
  EXPECT_TRUE(Store().Load());  // a missing installation level is passed over
}

TEST_F(Levels, ACorruptWorkLevelIsSkippedAndNeverOverwritten) {
  WriteLevel(Home(), Section("Quorlan/SETTINGS", Value("GRID_HR", "127000")));
  std::ofstream(LevelFile(Work())) << "<settings><section path=";
  ASSERT_TRUE(Store().Load());
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"127000"});
  Store().SetSingleValue("GRID_HR", 5.0f);
  // Load succeeds without the broken level, but Save refuses, so the damaged text stays byte for
  // byte and is not replaced by a state that never included it.
  EXPECT_FALSE(Store().Save());
  EXPECT_EQ(ReadLevel(Work()), "<settings><section path=");
}

TEST_F(Levels, SaveKeepsWhatTheWorkLevelMarksReadOnly) {
  WriteLevel(Work(), Section("Quorlan/SETTINGS", Value("BELL", "0", true)) +
                         Section("Quorlan/OBJECTS/", "<element tag=\"object\" name=\"BOX\">"
                                                     "<field name=\"COLOR\" value=\"0x010203\" readonly=\"1\"/>"
                                                     "<field name=\"FILL_STYLE\" value=\"2\"/></element>"));
  ASSERT_TRUE(Store().Load());
  Store().SetSingleValue("BELL", 1.0f);
  // Colour 0 is refused by the read-only mark, so 0x010203 is kept, while the unprotected fill
  // style returns to its default and leaves the file.
  Store().SetObj("BOX", 1, 1, 0, 0, 0, 1);  // every field back to the default
  ASSERT_TRUE(Store().Save());
  std::string saved = ReadLevel(Work());
  EXPECT_NE(saved.find("name=\"BELL\" value=\"0\" readonly=\"1\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("name=\"COLOR\" value=\"0x010203\" readonly=\"1\""), std::string::npos);
  EXPECT_EQ(saved.find("FILL_STYLE"), std::string::npos);
}

TEST_F(Levels, LoadWithoutAPathFollowsTheCurrentDirectory) {
  WriteLevel(Middle(), Section("Quorlan/SETTINGS", Value("GRID_HR", "50800")));
  ASSERT_TRUE(Store().Load());
  // The middle directory is not on the search list at this point, so its 50800 has no effect and
  // the built-in value shows.
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"254000"});
  fs::current_path(Middle());
  ASSERT_TRUE(Store().Load());  // a new directory: looked up again
  EXPECT_EQ(Get("GRID_HR").values, std::vector<std::string>{"50800"});
  Store().SetSingleValue("GRID_HR", 100.0f);
  // Save uses the directory remembered from Load, not the current one, so moving away must not
  // create a settings file in the working directory.
  fs::current_path(Work());
  ASSERT_TRUE(Store().Save());  // written where the settings were loaded from
  EXPECT_NE(ReadLevel(Middle()).find("value=\"100\""), std::string::npos);
  EXPECT_FALSE(fs::exists(LevelFile(Work())));
}
