/*
 * Checks configuration levels, each a directory holding one XML settings file, through the manager
 * singleton. Most tests open a level, change it in memory and release it, which writes pending
 * changes and returns whether that worked. They then reopen the level or read the raw file to see
 * what was stored. A level pointer is used only up to its release, so a later check needs a new
 * Open. The fixture gives each test its own directory, so no settings carry over between tests.
 */
#include "platform/config/configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/config/xml_level.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

class ConfigLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/lintara_config_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string File() const { return dir_ + "/" + IQrConfigurationManager::LevelFileName(); }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a following Open reads it.
  void WriteFile(const std::string& text) const { std::ofstream(File()) << text; }
  std::string ReadFile() const {
    std::ifstream in(File());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  IQrConfiguration* Open() const { return IQrConfigurationManager::Instance().GetConfiguration(dir_); }
  static bool Release(IQrConfiguration* level) { return IQrConfigurationManager::Instance().ReleaseConfiguration(level); }

  std::string dir_;
};

const Qrl::QrlProperty kGrid("GRID_HR");
const Qrl::QrlProperty kList("MRU_PROJECTS");
const Qrl::QrlProperty kNet("NET");

}  // namespace

TEST_F(ConfigLevel, TextsSurviveAWriteAndARead) {
  // Each text is one that XML storage could damage: a parser turns raw tabs and line breaks in
  // attributes into blanks, markup characters need escaping, and XML 1.0 cannot carry \x01 or \x1f
  // even as character references.
  const std::vector<std::string> texts = {"", " two  blanks ", "tab\there", "line\nbreak\r\n", "<&\"'>",
                                          "caf\xc3\xa9", "0x00ff00", "\x01\x1f"};
  IQrConfiguration* level = Open();
  ASSERT_NE(level, nullptr);
  // Opening a directory without a settings file succeeds and creates nothing; the file first
  // appears when changes are written.
  EXPECT_FALSE(fs::exists(File()));
  level->WriteList("Quorlan/SETTINGS", kList, texts);
  level->WriteValue("Quorlan/SETTINGS", kGrid, " 127000\t");
  level->WriteElement("Quorlan/OBJECTS/", "object", kNet, {{"COLOR", "a\nb"}, {"VISIBLE", "0"}});
  ASSERT_TRUE(Release(level));
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), IQrConfigurationManager::LevelFileName());

  level = Open();
  ASSERT_NE(level, nullptr);
  std::vector<std::string> got;
  std::vector<char> flags;
  ASSERT_TRUE(level->ReadValue("Quorlan/SETTINGS", kList, got, flags));
  EXPECT_EQ(got, texts);
  // A read returns one flag per item, and 0 marks an item that may be changed.
  EXPECT_EQ(flags, std::vector<char>(texts.size(), 0));
  ASSERT_TRUE(level->ReadValue("Quorlan/SETTINGS", kGrid, got, flags));
  EXPECT_EQ(got, std::vector<std::string>{" 127000\t"});
  IQrConfiguration::FieldMap fields;
  IQrConfiguration::FieldFlags fieldFlags;
  // Starts as true so that the later false can only come from ReadElement.
  bool whole = true;
  ASSERT_TRUE(level->ReadElement("Quorlan/OBJECTS/", "object", kNet, fields, fieldFlags, whole));
  EXPECT_EQ(fields, (IQrConfiguration::FieldMap{{"COLOR", "a\nb"}, {"VISIBLE", "0"}}));
  EXPECT_FALSE(whole);
  EXPECT_FALSE(level->ReadValue("Quorlan/COLORS", kGrid, got, flags));
  EXPECT_FALSE(level->ReadElement("Quorlan/OBJECTS/", "layer", kNet, fields, fieldFlags, whole));
  EXPECT_TRUE(Release(level));
}

TEST_F(ConfigLevel, ReadOnlyEntriesAreNeverChanged) {
  WriteFile(R"(<settings>
  <!-- kept by the administrator -->
  <section path="S">
    <value name="GRID_HR" value="1" readonly="1"/>
    <list name="MRU_PROJECTS"><item value="a"/><item value="b" readonly="TRUE"/></list>
  </section>
  <section path="E/">
    <element tag="object" name="NET"><field name="COLOR" value="c" readonly="1"/><field name="FILL_STYLE" value="2"/></element>
    <element tag="object" name="PIN" readonly="1"/>
  </section>
</settings>)");
  IQrConfiguration* level = Open();
  ASSERT_NE(level, nullptr);
  std::vector<std::string> got;
  std::vector<char> flags;
  ASSERT_TRUE(level->ReadValue("S", kList, got, flags));
  EXPECT_EQ(flags, (std::vector<char>{0, 1}));
  EXPECT_FALSE(level->WriteValue("S", kGrid, "2"));
  EXPECT_FALSE(level->RemoveValue("S", kGrid));
  // One read-only item locks its whole list: "a" is writable, yet the list can be neither replaced
  // nor removed because of "b".
  EXPECT_FALSE(level->WriteList("S", kList, {"x"}));
  EXPECT_FALSE(level->RemoveValue("S", kList));
  EXPECT_FALSE(level->WriteElement("E/", "object", Qrl::QrlProperty("PIN"), {{"COLOR", "x"}}));
  EXPECT_TRUE(level->RemoveElement("E/", "object", kNet));  // only FILL_STYLE goes
  // Succeeds although COLOR is locked: the stored "c" stays, "new" is dropped and VISIBLE is
  // added. With FILL_STYLE already removed, the reopened element holds just COLOR "c" and VISIBLE
  // "0".
  EXPECT_TRUE(level->WriteElement("E/", "object", kNet, {{"COLOR", "new"}, {"VISIBLE", "0"}}));
  ASSERT_TRUE(Release(level));

  std::string text = ReadFile();
  EXPECT_NE(text.find("kept by the administrator"), std::string::npos);
  level = Open();
  IQrConfiguration::FieldMap fields;
  IQrConfiguration::FieldFlags fieldFlags;
  bool whole = false;
  ASSERT_TRUE(level->ReadElement("E/", "object", kNet, fields, fieldFlags, whole));
  EXPECT_EQ(fields, (IQrConfiguration::FieldMap{{"COLOR", "c"}, {"VISIBLE", "0"}}));
  EXPECT_EQ(fieldFlags, (IQrConfiguration::FieldFlags{{"COLOR", 1}, {"VISIBLE", 0}}));
  ASSERT_TRUE(level->ReadElement("E/", "object", Qrl::QrlProperty("PIN"), fields, fieldFlags, whole));
  // The whole flag reports a readonly mark on the element itself, as PIN has, whereas NET's mark
  // sits on a single field.
  EXPECT_TRUE(whole);
  EXPECT_TRUE(fields.empty());
  ASSERT_TRUE(level->ReadValue("S", kGrid, got, flags));
  EXPECT_EQ(got, std::vector<std::string>{"1"});
  EXPECT_EQ(flags, std::vector<char>{1});
  Release(level);
}

TEST_F(ConfigLevel, ValuesListsAndDuplicatesShareOneName) {
  WriteFile(R"(<settings><section path="S">
    <value name="GRID_HR" value="first"/><value name="GRID_HR" value="second"/>
  </section></settings>)");
  IQrConfiguration* level = Open();
  std::vector<std::string> got;
  std::vector<char> flags;
  ASSERT_TRUE(level->ReadValue("S", kGrid, got, flags));
  // Of several entries with one name, the first in the file is the one read.
  EXPECT_EQ(got, std::vector<std::string>{"first"});
  level->WriteList("S", kGrid, {"l1", "l2"});
  ASSERT_TRUE(level->ReadValue("S", kGrid, got, flags));
  EXPECT_EQ(got, (std::vector<std::string>{"l1", "l2"}));
  // Looks at the serialized text because ReadValue would not reveal a leftover duplicate behind
  // the new list.
  EXPECT_EQ(static_cast<XmlLevel*>(level)->Serialize().find("second"), std::string::npos);
  EXPECT_TRUE(level->RemoveValue("S", kGrid));
  EXPECT_FALSE(level->ReadValue("S", kGrid, got, flags));
  ASSERT_TRUE(Release(level));
  EXPECT_EQ(ReadFile().find("section"), std::string::npos);  // emptied sections are pruned
}

TEST_F(ConfigLevel, UnchangedLevelsAreNotRewritten) {
  IQrConfiguration* level = Open();
  // Removing entries that do not exist must not count as a change, or the release would create a
  // file.
  level->RemoveValue("S", kGrid);
  level->RemoveElement("E/", "object", kNet);
  ASSERT_TRUE(Release(level));
  EXPECT_FALSE(fs::exists(File()));  // nothing stored: no file

  level = Open();
  level->WriteElement("E/", "object", kNet, {{"COLOR", "c"}});
  // A second element makes order matter: if NET came back in a different place relative to BOX,
  // the final text comparison would fail.
  level->WriteElement("E/", "object", Qrl::QrlProperty("BOX"), {{"COLOR", "d"}});
  ASSERT_TRUE(Release(level));
  struct stat before {};
  ASSERT_EQ(::stat(File().c_str(), &before), 0);
  std::string text = ReadFile();

  // Remove and write back the same fields, as Save does: same text, same file.
  level = Open();
  level->RemoveElement("E/", "object", kNet);
  level->WriteElement("E/", "object", kNet, {{"COLOR", "c"}});
  ASSERT_TRUE(Release(level));
  struct stat after {};
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  // Writing replaces the file by a rename, which would put a different inode at this path, so an
  // equal inode shows that no write happened; equal text alone could not.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(), text);
}

TEST_F(ConfigLevel, LevelsThatCannotBeOpened) {
  EXPECT_EQ(IQrConfigurationManager::Instance().GetConfiguration(dir_ + "/missing"), nullptr);
  EXPECT_EQ(IQrConfigurationManager::Instance().GetConfiguration(""), nullptr);
  EXPECT_EQ(IQrConfigurationManager::Instance().GetConfiguration("C:\\tmp"), nullptr);
  // Covers truncated markup, a wrong root element, bytes that are not valid UTF-8, and text
  // without markup; each must yield null and not an empty level.
  for (const char* bad : {"<settings><section", "<other/>", "\xff\xfe<", "plain text"}) {
    WriteFile(bad);
    EXPECT_EQ(Open(), nullptr) << bad;
  }
  fs::remove(File());
  fs::create_directory(File());
  EXPECT_EQ(Open(), nullptr);
  fs::remove(File());
  // A file of nothing but white space is accepted as an empty level, unlike the malformed texts
  // above.
  WriteFile("  \n");
  IQrConfiguration* level = Open();
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->GetLevelName(), dir_);
  Release(level);
  EXPECT_FALSE(IQrConfigurationManager::Instance().ReleaseConfiguration(nullptr));
}

TEST_F(ConfigLevel, DirectoriesMatchIgnoringCase) {
  std::string upper = dir_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Also swaps the separators, so /tmp/x is requested as \TMP\X; the settings must still land in
  // the existing lower-case directory.
  std::string windows = upper;
  for (char& c : windows) c = c == '/' ? '\\' : c;
  IQrConfiguration* level = IQrConfigurationManager::Instance().GetConfiguration(windows);
  ASSERT_NE(level, nullptr);
  level->WriteValue("S", kGrid, "1");
  EXPECT_TRUE(Release(level));
  EXPECT_TRUE(fs::exists(File()));
}

TEST_F(ConfigLevel, AFailedWriteIsReportedAndLeavesTheFile) {
  WriteFile("<settings/>");
  IQrConfiguration* level = Open();
  ASSERT_NE(level, nullptr);
  level->WriteValue("S", kGrid, "1");
  fs::remove(File());
  fs::create_directory(File());  // the rename cannot replace a directory
  EXPECT_FALSE(level->Flush());
  // The release fails as well, since the change still has not reached the file.
  EXPECT_FALSE(Release(level));
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), IQrConfigurationManager::LevelFileName());
}

TEST_F(ConfigLevel, AFullDiskIsReportedAndLeavesTheFileWhole) {
  WriteFile("<settings/>");
  IQrConfiguration* level = Open();
  ASSERT_NE(level, nullptr);
  // The value alone is far larger than the 4096-byte limit set below, so the write cannot
  // complete.
  level->WriteValue("S", kGrid, std::string(100000, '7'));
  const int flushed = child_process::WithFileSizeLimit(4096, [level] { return level->Flush() ? 1 : 0; });
  EXPECT_EQ(flushed, 0);
  // The old content must survive in full, which also means that no partial output ever took the
  // file's place.
  EXPECT_EQ(ReadFile(), "<settings/>");
  for (const auto& e : fs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), IQrConfigurationManager::LevelFileName());
  Release(level);
}

namespace {
struct CountingManager : IQrConfigurationManager {
  int opened = 0;
  IQrConfiguration* GetConfiguration(const std::string&) override {
    ++opened;
    return nullptr;
  }
  bool ReleaseConfiguration(IQrConfiguration*) override { return false; }
};
}  // namespace

TEST(ConfigManager, TheServiceCanBeReplaced) {
  CountingManager counting;
  IQrConfigurationManager::SetInstance(&counting);
  EXPECT_EQ(IQrConfigurationManager::Instance().GetConfiguration("x"), nullptr);
  EXPECT_EQ(counting.opened, 1);
  // Must run before counting goes out of scope, since the manager was given the address of this
  // local object; null brings the default instance back.
  IQrConfigurationManager::SetInstance(nullptr);
  EXPECT_NE(&IQrConfigurationManager::Instance(), &counting);
}
