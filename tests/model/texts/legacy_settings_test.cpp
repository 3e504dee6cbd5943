/*
 * Tests the reading of old-style settings files and what surrounds it: splitting lines into words,
 * matching words to keywords, attribute name lists, log output, and the creation of project and
 * user preference files. A scanned word is matched to a keyword, which then moves to state 2 and
 * keeps the tag given with the scan. The keyword table, name lists, log context and header flag
 * are process-wide, so tests reset them first or run in a fresh process. Most file tests work in
 * the temporary directories of the settings fixture.
 */
#include "model/texts/legacy_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "model/core/cell.h"
#include "model/core/globals.h"
#include "model/model_fixture.h"
#include "model/texts/legacy_keywords.h"
#include "model/texts/attribute.h"
#include "runtime/kzstrbuf.h"
#include "runtime/zvfdir.h"
#include "settings/app_configuration.h"
#include "settings/settings_fixture.h"

namespace {
using Legacy = settings_test::Levels;
namespace fs = std::filesystem;
namespace kw = Qrl::LegacyKeywords;

// Gives the position that State and Value expect. The comparison is exact and respects case; an
// unknown name gives -1.
int IndexOf(const char* name) {
  for (int i = 0; i < kw::Count(); ++i) {
    if (std::string(kw::Name(i)) == name) return i;
  }
  return -1;
}
}  // namespace

TEST_F(Legacy, StartUpLoadsTheSettingsAndAnswersMinusOne) {
  model_test::InFreshProcess([&] {
    EXPECT_EQ(q_load_config(), -1);
    EXPECT_EQ(Qrl::iAppConfiguration::Instance().GetSingleValue("HATS"), 1.0f);
    // Without this variable the load fails, yet the answer is the same -1, so the return value
    // can't tell success from failure.
    os::UnsetEnv("ZRB_HOME");
    EXPECT_EQ(q_load_config(), -1);  // also when the load fails
    EXPECT_EQ(GetForceUpperAttrList(), nullptr);
    EXPECT_EQ(GetAllowMixedAttrList(), nullptr);
    EXPECT_EQ(GetTooltipAttrList(), nullptr);
  });
}

TEST(LegacySettings, NextWord) {
  kzStrBuf* buf = kzStrBufNew(4);
  EXPECT_EQ(qjNextWordBuf(nullptr, buf), nullptr);
  // The result points behind the word just read and is passed back in for the next one; null means
  // that no word is left. A vertical tab separates words just as blanks and tabs do.
  const char* rest = qjNextWordBuf("  \tfirst\vsecond\r\n", buf);
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(kzStrBufText(buf), "first");
  rest = qjNextWordBuf(rest, buf);
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(kzStrBufText(buf), "second");
  // What remains is the line ending alone, which counts as blank, as the backspace in the next
  // check does.
  EXPECT_EQ(qjNextWordBuf(rest, buf), nullptr);
  EXPECT_EQ(qjNextWordBuf(" \b ", buf), nullptr);
  kzStrBufFree(buf);
}

TEST(LegacySettings, KeywordScan) {
  // The table outlives a test, so earlier scans must be wiped before states are compared with 0.
  kw::Reset();
  ASSERT_EQ(kw::Count(), 136);
  EXPECT_STREQ(kw::Name(0), "line");
  EXPECT_STREQ(kw::Name(135), "resolve_global");
  std::vector<std::string> rejected;
  // A word may be shortened as long as it fits one keyword: "sheet" selects sheetsize, while "s"
  // fits several and "nosuch" none, so both are rejected. The bar starts a comment, which hides
  // gridon.
  kw::ScanLine("sheet s bell\tnosuch text_threshold | gridon", "[p]", rejected);
  EXPECT_EQ(rejected, (std::vector<std::string>{"s", "nosuch"}));
  EXPECT_EQ(kw::State(IndexOf("sheetsize")), 2);
  EXPECT_EQ(kw::Value(IndexOf("sheetsize")), "[p]");
  EXPECT_EQ(kw::State(IndexOf("bell")), 2);
  EXPECT_EQ(kw::State(IndexOf("text_threshold")), 2);
  EXPECT_EQ(kw::State(IndexOf("text")), 0);  // an exact name is not the prefix of a longer one
  EXPECT_EQ(kw::State(IndexOf("gridon")), 0);  // after the comment
  // Scanning ends at the line break, so the word behind it is not read.
  kw::ScanLine("route\r\ndetail", "t", rejected);
  EXPECT_EQ(kw::State(IndexOf("route")), 2);
  EXPECT_EQ(kw::State(IndexOf("detail")), 0);
  // Keywords still at 0 move to 3, while those already set stay at 2.
  qjMarkUnsetKeywords();
  EXPECT_EQ(kw::State(IndexOf("gridon")), 3);
  EXPECT_EQ(kw::State(IndexOf("bell")), 2);
  EXPECT_EQ(kw::Name(136), nullptr);
}

TEST(LegacySettings, UserPreferencesName) {
  // Blanks around the user name are trimmed before the suffix is added.
  os::SetEnv("USERNAME", "  bob\t");
  EXPECT_STREQ(qjUserPrefsName(), "bob_prefs.ini");
  os::UnsetEnv("USERNAME");
  EXPECT_EQ(qjUserPrefsName(), nullptr);
}

TEST_F(Legacy, ProjectLinesAndTheProjectFile) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // This line alone is dropped: case doesn't matter and neither does the extra word after the dot.
  // A dir line with another directory, or with no arguments, is copied unchanged.
  qjCopyProjectLine(out, "DIR [P] . more\n");
  qjCopyProjectLine(out, "dir [p] other\n");
  qjCopyProjectLine(out, "dir\n");
  std::rewind(out);
  char text[128] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(text, n), "dir [p] other\ndir\n");

  EXPECT_EQ(qjTarnIniExists(), 0);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the next check.
  std::ofstream(Work() + "/tarn.ini") << "dir [p] .\n";
  EXPECT_EQ(qjTarnIniExists(), 1);
}

namespace {
// Copies the texts out of the cells, so the result stays valid after the list is freed. A null
// list gives an empty vector.
std::vector<std::string> ListedTexts(const cell* list) {
  std::vector<std::string> out;
  for (; list != nullptr; list = list->next) out.emplace_back(static_cast<const char*>(list->value));
  return out;
}
}  // namespace

TEST(LegacySettings, AttributeNameListsAndWords) {
  model_test::InFreshProcess([&] {
    // Writable arrays rather than literals, because the functions change the text in place.
    char a[] = "Value", b[] = "VALUE", c[] = "part";
    EXPECT_EQ(qjAddForceUpperAttr(a), 1);
    EXPECT_STREQ(a, "VALUE");  // upper-cased in place
    // Already in the list once upper-cased, so nothing is added and the answer is 0.
    EXPECT_EQ(qjAddForceUpperAttr(b), 0);
    EXPECT_EQ(qjAddForceUpperAttr(c), 1);
    EXPECT_EQ(ListedTexts(GetForceUpperAttrList()), (std::vector<std::string>{"VALUE", "PART"}));  // appended
    EXPECT_EQ(GetAllowMixedAttrList(), nullptr);

    char t[] = "refdes";
    EXPECT_EQ(qjAddTooltipAttr(t), 1);
    // Taking the list hands it to the caller, who must free it; the getter answers null from then
    // on.
    cell* taken = qjTakeTooltipAttrList();
    EXPECT_EQ(ListedTexts(taken), std::vector<std::string>{"REFDES"});
    EXPECT_EQ(GetTooltipAttrList(), nullptr);
    q_free_cells_qstrings(taken);

    // The whole line is upper-cased but its first word alone is stored. The second line repeats
    // FIRST and the third is blank, so neither adds an entry.
    char l1[] = "  first word", l2[] = "FIRST again", l3[] = "   ";
    EXPECT_EQ(qjAddWord(l1), 0);
    EXPECT_STREQ(l1, "  FIRST WORD");
    qjAddWord(l2);
    qjAddWord(l3);
    EXPECT_EQ(ListedTexts(Qrl::LegacyKeywords::Words()), std::vector<std::string>{"FIRST"});
  });
}

TEST_F(Legacy, UserPreferencesDirectoryIsTheFirstUsableOne) {
  os::SetEnv("USERNAME", "ann");
  // Here 0 means usable and 1 not.
  EXPECT_EQ(qjFindUserPrefsDir((Work() + "/missing/deeper").c_str()), 0);  // can be created there
  EXPECT_FALSE(fs::exists(Work() + "/missing/deeper/ann_prefs.ini"));      // and was removed again
  std::ofstream(Middle() + "/ann_prefs.ini") << "x";
  EXPECT_EQ(qjFindUserPrefsDir(Middle().c_str()), 0);
  // The stored path joins directory and file name with a backslash, even where the directory
  // itself uses slashes.
  EXPECT_EQ(Qrl::LegacyKeywords::ChosenUserPrefsPath(), Middle() + "\\ann_prefs.ini");
  // Without write permission the file can't be created, and there is none to read either. The
  // permission is restored right after the check.
  fs::permissions(Home(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(qjFindUserPrefsDir(Home().c_str()), 1);  // neither readable nor creatable
  fs::permissions(Home(), fs::perms::owner_all);
  os::UnsetEnv("USERNAME");
  // The directory was usable before, but without a user name there is no file name to look for.
  EXPECT_EQ(qjFindUserPrefsDir(Middle().c_str()), 1);
}

TEST(LegacySettings, LogTextPrintsOnlyWithAContext) {
  // With no log context set, both calls stay silent and still answer 1.
  testing::internal::CaptureStdout();
  EXPECT_EQ(jxLogText("quiet", 1), 1);
  EXPECT_EQ(jxLogMsg(1019, 0), 1);  // a message with a conversion, built without arguments
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // The header flag remembers that the file line was printed; resetting it makes that line appear
  // once more.
  Qrl::LegacyKeywords::ResetHeaderFlag();
  Qrl::LegacyKeywords::SetLogContext("log.txt", "context", "run");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(jxLogText("first", 0), 1);
  // The second argument 1 puts the "run: context" line in front of the message, which the 0 of the
  // first call does not.
  EXPECT_EQ(jxLogText("second", 1), 1);
  EXPECT_EQ(jxLogMsg(1019, 0), 1);
  std::string out = testing::internal::GetCapturedStdout();
  // Ends the capture of stderr; its content is not checked.
  testing::internal::GetCapturedStderr();
  Qrl::LegacyKeywords::SetLogContext("", "", "");
  // Searching backwards from position 0 can match at the very start alone, so this tests how the
  // output begins.
  EXPECT_EQ(out.rfind("log.txt\nfirst\n", 0), 0u) << out;  // the file line only before the first message
  EXPECT_EQ(out.find("log.txt", 1), std::string::npos);
  EXPECT_NE(out.find("second\n[W]Can't open file .\n"), std::string::npos) << out;
  EXPECT_NE(out.find("run: context\nsecond\n"), std::string::npos) << out;  // message 1213 first
}

TEST(LegacySettings, PromptReadsOneWordPerLine) {
  FILE* in = std::tmpfile();
  std::fputs("yes please\n\tindented\r\n", in);
  std::rewind(in);
  os::SetStandardInput(in);
  EXPECT_STREQ(qjPrompt("Continue?"), "yes");
  // The prompt is 600 characters long to show that its length doesn't matter. An empty answer can
  // mean a line that starts with a blank or the end of input, and the caller can't tell which.
  EXPECT_STREQ(qjPrompt(std::string(600, 'q').c_str()), "");  // the line begins with a tab
  EXPECT_STREQ(qjPrompt("again?"), "");                        // end of input
  // Standard input is put back before the file is closed, so it never refers to a closed stream.
  os::SetStandardInput(nullptr);
  std::fclose(in);
}

TEST_F(Legacy, ProjectAndUserPreferenceFilesFromTheTemplate) {
  // Serves as the template. The project file copies it without the "dir [p] ." line.
  std::ofstream(Middle() + "/lintara.ini") << "grid 10\ndir [p] .\nbell\n";
  os::SetEnv("FDIR", Middle().c_str());
  // Follows the change of FDIR, so that the directories are looked up with the new value.
  zvFdirReset();

  testing::internal::CaptureStdout();
  Qrl::LegacyKeywords::ResetHeaderFlag();
  EXPECT_EQ(qjCreateProjectIni(), 0);
  EXPECT_EQ(qjCreateProjectIni(), 0);  // exists now: nothing to do
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Creating tarn.ini\n");
  std::ifstream project(Work() + "/tarn.ini");
  std::stringstream text;
  text << project.rdbuf();
  EXPECT_EQ(text.str(), "grid 10\nbell\n");

  os::SetEnv("USERNAME", "ann");
  testing::internal::CaptureStdout();
  // The project file names no preferences yet, so two things happen: the user's file is created in
  // the template's directory, and a default line is appended to the project file.
  EXPECT_EQ(qjAddDefaultPrefsConstruct((Work() + "/tarn.ini").c_str()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "$USERNAME_prefs.ini not found.Creating one in " + Middle() + "\\ann_prefs.ini\n" +
                     "No default construct found.Adding 'default $USERNAME_prefs.ini'\n");
  EXPECT_TRUE(fs::exists(Middle() + "/ann_prefs.ini"));
  std::ifstream again(Work() + "/tarn.ini");
  std::stringstream after;
  after << again.rdbuf();
  // The line holds the variable and not "ann", so the name is worked out anew for whoever opens
  // the project. A line break is written before it.
  EXPECT_EQ(after.str(), "grid 10\nbell\n\ndefault $USERNAME_prefs.ini\n");
  EXPECT_EQ(Qrl::LegacyKeywords::ProjectPrefsName(), "$USERNAME_prefs.ini");

  testing::internal::CaptureStdout();
  // Two separate failures, both answered with -1: here the project file can't be extended, below
  // no preferences file can be named without a user.
  EXPECT_EQ(qjAddDefaultPrefsConstruct((Work() + "/none/tarn.ini").c_str()), -1);
  os::UnsetEnv("USERNAME");
  EXPECT_EQ(qjAddDefaultPrefsConstruct((Work() + "/tarn.ini").c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to add default construct to tarn.ini\nError Locating default preferences file\n");
}

TEST(LegacySettings, FileMessagesHonourQuietBelowLevelTwo) {
  Qrl::LegacyKeywords::ResetHeaderFlag();
  q_quiet = 7;
  testing::internal::CaptureStdout();
  // A suppressed message returns q_quiet itself, here 7, and a printed one 0. The file name is
  // still due, so it comes with "shown", and b.ini gets none because the header is used up by
  // then.
  EXPECT_EQ(qjPrintFileMessage("a.ini", "hidden", 1), 7);  // header not used up
  EXPECT_EQ(qjPrintFileMessage("a.ini", "shown", 2), 0);
  q_quiet = 0;
  EXPECT_EQ(qjPrintFileMessage("b.ini", "also shown", 1), 0);
  // A null message prints as an empty line, the last one in the expected output.
  EXPECT_EQ(qjPrintFileMessage(nullptr, nullptr, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "a.ini\nshown\nalso shown\n\n");

  Qrl::LegacyKeywords::ResetHeaderFlag();
  testing::internal::CaptureStdout();
  qjPrintFileMessage(nullptr, "first", 2);  // a null path still uses up the header
  qjPrintFileMessage("c.ini", "second", 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nsecond\n");
}

TEST_F(Legacy, ScanningALegacyFile) {
  kw::Reset();
  // The plus sign in front of gridon is skipped and not reported as an unknown word, while "s" and
  // "nosuch" are reported.
  std::ofstream(Work() + "/old.ini") << "sheet s | dir\n  bell\n+ gridon nosuch\r\n|route\n";
  Qrl::LegacyKeywords::ResetHeaderFlag();
  Qrl::LegacyKeywords::SetLogContext("log.txt", "scan", "old.ini");
  testing::internal::CaptureStdout();
  qjScanLegacyIni((Work() + "/old.ini").c_str(), "[w]");
  // A file that can't be opened yields a message and leaves the states as they were. The log.txt
  // line is not repeated for this second scan.
  qjScanLegacyIni((Work() + "/none.ini").c_str(), "[w]");
  std::string out = testing::internal::GetCapturedStdout();
  Qrl::LegacyKeywords::SetLogContext("", "", "");
  for (const char* name : {"sheetsize", "bell", "gridon"}) {
    EXPECT_EQ(kw::State(IndexOf(name)), 2) << name;
    EXPECT_EQ(kw::Value(IndexOf(name)), "[w]") << name;
  }
  EXPECT_EQ(kw::State(IndexOf("dir")), 0);    // after the comment sign
  EXPECT_EQ(kw::State(IndexOf("route")), 0);  // a comment line
  EXPECT_EQ(out, "log.txt\n[W]`s' is not a settings keyword or names more than one.\n"
                 "[W]`nosuch' is not a settings keyword or names more than one.\n"
                 "[W]Can't open file " + Work() + "/none.ini.\n");

  testing::internal::CaptureStdout();  // without a log context only the open failure shows
  qjScanLegacyIni((Work() + "/old.ini").c_str(), nullptr);
  qjScanLegacyIni(nullptr, "t");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A null tag is stored as an empty text and replaces the "[w]" of the first scan.
  EXPECT_EQ(kw::Value(IndexOf("bell")), "");
}

TEST(LegacySettings, ThickLinesWaitForTheSettingsFilesAndAreDecidedOnce) {
  model_test::InFreshProcess([&] {
    char word[] = "XTHICK_LINES";
    cell* saved = q_netname_list;
    q_netname_list = q_add_cell(word, nullptr);
    // While the flag is 0 the answer is 0 and is not kept, so the word can still take effect once
    // the files are loaded.
    q_legacy_ini_loaded = 0;
    EXPECT_EQ(qjXthickLinesOn(), 0);
    q_legacy_ini_loaded = 1;
    EXPECT_EQ(qjXthickLinesOn(), 1);
    // Removing the word no longer matters, since the answer was fixed by the first call with the
    // flag at 1.
    qCellFree(q_netname_list);
    q_netname_list = nullptr;
    EXPECT_EQ(qjXthickLinesOn(), 1);  // kept
    // Initialization clears the flag, and the answer falls back to 0 although 1 had been kept.
    q_lintara_init(false);
    EXPECT_EQ(q_legacy_ini_loaded, 0);
    EXPECT_EQ(qjXthickLinesOn(), 0);
    q_netname_list = saved;
  });
}

TEST(LegacySettings, ThickLinesNameIsCaseSensitive) {
  // A fresh process is needed because an answer kept by another test would hide the effect of this
  // word.
  model_test::InFreshProcess([&] {
    char word[] = "xthick_lines";
    q_netname_list = q_add_cell(word, nullptr);
    q_legacy_ini_loaded = 1;
    EXPECT_EQ(qjXthickLinesOn(), 0);
    qCellFree(q_netname_list);
    q_netname_list = nullptr;
    q_legacy_ini_loaded = 0;
  });
}

TEST(LegacySettings, MixedSignalNamesOnlyWhenHashIsMixed) {
  model_test::InFreshProcess([&] {
    // Without "#" in the list the call adds nothing, so the list stays null.
    qjAddMixedSignalNames();
    EXPECT_EQ(GetAllowMixedAttrList(), nullptr);
    char hash[] = "#";
    qjAddAllowMixedAttr(hash);
    qjAddMixedSignalNames();
    qjAddMixedSignalNames();  // no duplicates
    EXPECT_EQ(ListedTexts(GetAllowMixedAttrList()), (std::vector<std::string>{"#", "NC", "SIGNAL"}));
    // The lookup ignores case: "signal" matches the stored "SIGNAL".
    EXPECT_EQ(IsMixed("signal"), 1);
  });
}
