// Project settings files on the reference master: a project opens with the
// DIR lines of "tarn.ini", its LIBSR and first LIBSRW files in source order;
// writing back keeps what it must; the project list; the library file
// conversion; library registration, listings and description tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "platform/locmap/location_map.h"
#include "runtime/flat_strings.h"
#include "runtime/kzhash.h"
#include "runtime/zvfdir.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/library/libdirs_files.h"
#include "storage/library/libdirs_internal.h"
#include "storage/library/libinit.h"
#include "storage/library/project_settings.h"
#include "storage/masters/masters.h"
#include "storage/objects/objects.h"
#include "storage/objects/wq_api.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/views/startup_unify.h"
#include "storage/views/views.h"

namespace fs = std::filesystem;

namespace {

// Every test gets its own temporary tree and a freshly initialised storage manager. SetUp makes
// the folders but opens no project: a test first writes its settings files with Write, then calls
// Open, and compares the view through Entries or the files through Read. Settings text takes paths
// from E, while Write and Read take plain relative ones. TearDown frees the masters, so a test
// need not close the project it opened.
class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("FDIR", LINTARA_BUILD_DIR "/data", 1);
    zvFdirReset();
    std::string pattern = fs::temp_directory_path() / "projXXXXXX";
    // mkdtemp puts the real name into the string's own buffer, so temp_ can only be copied from
    // pattern after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    testing::internal::CaptureStdout();
    const int st = ozmInit(1, "1.0", 0);
    // The capture ends before the status is asserted: a failing ASSERT leaves SetUp at once and
    // would otherwise leave standard output redirected.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(st, 0);
    for (const char* d : {"proj", "prim", "ro", "shared", "mine", "other"})
      fs::create_directories(temp_ + "/" + d);
  }
  void TearDown() override {
    qlm_free_all_dir();
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    // The masters are freed while the globals still lead to them; the reset and the fresh ozmiApp
    // then drop the pointers, such as dbObj and classProject, that led into the freed objects. The
    // count of live records is meaningful only after all this.
    ozmiResetGlobals();
    ozmiApp = ozmiAppBinding{};
    q_primary_dir = nullptr;  // a directory of the project just freed
    EXPECT_EQ(ozmiLiveRecords(), 0);
    // A name registered by one test, such as TEAM, must not be translated in the next.
    Qrl::LocationMap::Reset();
    ::unsetenv("FDIR");
    zvFdirReset();
    fs::remove_all(temp_);
  }
  // Engine spelling of a path under the temporary directory.
  std::string E(const std::string& rel) {
    std::string path = temp_ + "/" + rel;
    // Every slash is turned, the leading one too: "/tmp/projAb/prim" becomes "\tmp\projAb\prim".
    // An empty rel gives the temporary folder with a backslash at its end.
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  // Replaces a file that exists. The stream is a temporary, so the text is flushed and the file
  // closed by the end of the statement, before the code under test reads it. The folder must exist
  // already, because a failed open is not reported here.
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(temp_ + "/" + rel, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string Read(const std::string& rel) {
    std::ifstream in(temp_ + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The result and st have to be checked separately: a project can be returned together with a
  // non-zero status when one of its lines failed. The path is handed over as a writable buffer
  // that lives only until the return.
  ozmiObject* Open(int* st, const char* view = "Lintara") {
    std::string path = E("proj");
    return ozmOpenProject(path.data(), nullptr, view, ozmModeREAD_WRITE, st);
  }
  // name:source:aux:openStatus of each entry of the project's view.
  static std::string Entries(ozmiObject* project) {
    std::string out;
    for (SrchPath* p = ozmFirstSrchPath(project, "Lintara"); p != nullptr; p = p->next)
      out += std::string(p->name != nullptr ? p->name : "") + ":" + std::to_string(p->source) +
             ":" + std::to_string(p->aux) + ":" + std::to_string(p->openStatus) + " ";
    return out;
  }
  void StandardProject() {
    Write("proj/tarn.ini", "; settings\nDIR [pw] " + E("prim") + " (Prim)\n" +
                               "DIR [r] (broken)\n" +
                               "LIBSR " + E("shared.ini") + "\nLIBSRW " + E("libs.ini") + "\n" +
                               "LIBSRW " + E("other.ini") + "\nLIBSR nowhere.ini xyz\n" +
                               "dir [r] " + E("ro") + " (RO) | note\n");
    Write("shared.ini", "DIR [r] " + E("shared") + " (Shared)\n");
    Write("libs.ini", "| the team's libraries\nDIR [w] " + E("mine") + " (Mine)\nKEEP me\n");
    Write("other.ini", "DIR [w] " + E("other") + " (Other)\n");
  }
  std::string temp_;
};

TEST_F(ProjectTest, OpensWithSourceMarksOrderAndStatuses) {
  StandardProject();
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  // The line without a path keeps status 29 in its own entry; the open as a whole still answers 0.
  EXPECT_EQ(st, 0);
  EXPECT_STREQ(project->name, "proj");
  EXPECT_EQ(ozmFindCurObj(ozmiApp.dbObj, ozmiApp.classProject), project);
  // tarn.ini's lines (the failed one kept with its status), then LIBSR, then
  // only the first LIBSRW file.
  EXPECT_EQ(Entries(project), "Prim:1:2:0 :1:3:29 RO:1:8:0 Shared:3:1:0 Mine:2:2:0 ");
  EXPECT_EQ(ozmiApp.classLintaraIni->flags & ozmFlagFENMARK_INI, ozmFlagFENMARK_INI);
}

TEST_F(ProjectTest, SettingsFileWithoutTarnIni) {
  Write("proj/sorvellibs.ini", "keep\nDIR [pw] " + E("prim") + "\nDIR [w] " + E("mine") +
                                   " (x__y)\nDIR 99 " + E("ro") + "\n");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(st, ozmStLIBS_NOT_OPENED);  // a line failed: 58
  EXPECT_EQ(Entries(project), ":0:2:0 x__y:0:3:0 :0:4:32 ");
  // The identifier rule of the library class refuses the name.
  ozmiApp.classLibrary->flags |= 0x8000000;
  // The reload replaces the entries instead of adding to them, so there are three again. The file
  // has not changed: only the class flag turns the status of x__y from 0 to 37.
  ASSERT_EQ(ozmReloadProjectView(project, "Lintara", ozmModeREAD_WRITE), ozmStLIBS_NOT_OPENED);
  EXPECT_EQ(Entries(project), ":0:2:0 x__y:0:3:37 :0:4:32 ");
  // Written back: other lines kept, every entry (a line that could not be
  // read as it stands).
  ASSERT_EQ(ozmWriteDirLines(project, nullptr), 0);
  // The text equals the input, since "keep" already stood ahead of the DIR lines. The mode 99
  // comes back as the number that was written, and the refused name x__y is kept too.
  EXPECT_EQ(Read("proj/sorvellibs.ini"), "keep\nDIR [pw] " + E("prim") + "\nDIR [w] " +
                                             E("mine") + " (x__y)\nDIR 99 " + E("ro") + "\n");
}

TEST_F(ProjectTest, RewriteKeepsEveryLibraryWhereItCameFrom) {
  StandardProject();
  fs::create_directories(temp_ + "/host");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  // The 2 is the source mark of entries that come from the LIBSRW file, so this library belongs in
  // "libs.ini". Its folder is also named in "other.ini", but that second LIBSRW file is not read.
  ozmProjAddLibDirMarked(project, nullptr, E("other").c_str(), "Added", "w", 2, &st);
  EXPECT_EQ(st, 0);
  // Added without a mark, Host has source 0 until it is written and read again.
  ozmProjAddLibDir(project, nullptr, E("host").c_str(), "Host", "r", &st);
  EXPECT_EQ(st, 0);
  // DIR lines are taken out and written anew after all other lines. RO therefore loses its
  // lower-case keyword and its trailing note, and the LIBSR and LIBSRW lines move ahead of Prim.
  ASSERT_EQ(ozmWriteDirLines(project, nullptr), 0);
  // tarn.ini keeps its other lines and gets its own libraries in their order
  // with their modes (a line that could not be read as it stands) and the one
  // the host added.
  EXPECT_EQ(Read("proj/tarn.ini"), "; settings\nLIBSR " + E("shared.ini") + "\nLIBSRW " +
                                       E("libs.ini") + "\nLIBSRW " + E("other.ini") +
                                       "\nLIBSR nowhere.ini xyz\nDIR [pw] " + E("prim") +
                                       " (Prim)\nDIR [r] (broken)\nDIR [r] " + E("ro") +
                                       " (RO)\nDIR [r] " + E("host") + " (Host)\n");
  // The LIBSRW file keeps its comment and other lines and gets the entries of
  // mark 2; the other files are not written.
  EXPECT_EQ(Read("libs.ini"), "| the team's libraries\nKEEP me\nDIR [w] " + E("mine") +
                                  " (Mine)\nDIR [w] " + E("other") + " (Added)\n");
  EXPECT_EQ(Read("shared.ini"), "DIR [r] " + E("shared") + " (Shared)\n");
  EXPECT_EQ(Read("other.ini"), "DIR [w] " + E("other") + " (Other)\n");
  // Read again, the view holds the same libraries.
  const auto libraries = [](ozmiObject* p) {
    // Compares name, mode and source only. Line numbers are left out because the rewrite moves the
    // lines.
    std::string out;
    char mode[4];
    for (SrchPath* e = ozmFirstSrchPath(p, "Lintara"); e != nullptr; e = e->next) {
      ozmSearchModeText(e->searchType, mode);
      out += std::string(e->name != nullptr ? e->name : "") + ":" + mode + ":" +
             std::to_string(e->source) + " ";
    }
    return out;
  };
  const std::string before = "Prim:pw:1 :r:1 RO:r:1 Shared:r:3 Mine:w:2 Added:w:2 Host:r:0 ";
  EXPECT_EQ(libraries(project), before);
  ASSERT_EQ(ozmReloadProjectView(project, "Lintara", ozmModeREAD_WRITE), 0);
  // Host is now a line of "tarn.ini": its source changes from 0 to 1, and it moves from the end of
  // the search order to the place after RO, ahead of the LIBSR and LIBSRW libraries.
  EXPECT_EQ(libraries(project), "Prim:pw:1 :r:1 RO:r:1 Host:r:1 Shared:r:3 Mine:w:2 Added:w:2 ");
}

// The counterpart of the rewrite above: with no LIBSRW line in the project, an unmarked library
// still has a home in "tarn.ini", while one marked 2 has none and is not put there instead.
TEST_F(ProjectTest, WithoutALibsrwLineEveryLibraryGoesIntoTarnIni) {
  Write("proj/tarn.ini", "DIR [pw] " + E("prim") + " (Prim)\nDIR [r] " + E("ro") + " (RO)\n");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  ozmProjAddLibDir(project, nullptr, E("mine").c_str(), "Mine", "w", &st);
  // The view writer hands a settings-file view to the DIR-line writer.
  ASSERT_EQ(ozmWriteViewList(project, "Lintara", nullptr), 0);
  const std::string all = "DIR [pw] " + E("prim") + " (Prim)\nDIR [r] " + E("ro") +
                          " (RO)\nDIR [w] " + E("mine") + " (Mine)\n";
  EXPECT_EQ(Read("proj/tarn.ini"), all);
  // A library meant for a LIBSRW file that the project does not name cannot
  // be written: 12, and tarn.ini keeps the others.
  ozmProjAddLibDirMarked(project, nullptr, E("shared").c_str(), "Shared", "w", 2, &st);
  EXPECT_EQ(ozmWriteViewList(project, "Lintara", nullptr), ozmStFAILURE);
  EXPECT_EQ(Read("proj/tarn.ini"), all);
}

// The view has to reach the real folders through $TEAM, yet both files must get the logical
// spelling back, since a translated path would tie them to this temporary folder.
TEST_F(ProjectTest, LogicalPathsAreReadTranslatedAndWrittenLogical) {
  Qrl::LocationMap::Register("TEAM", E(""));
  Write("proj/tarn.ini", "DIR [pw] $TEAM\\prim\nLIBSRW $TEAM\\libs.ini\n");
  Write("libs.ini", "DIR [w] $TEAM\\mine (Mine)\n");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  // Mine appears only if the path on the LIBSRW line was translated as well, because "libs.ini" is
  // found through it.
  EXPECT_EQ(Entries(project), ":1:1:0 Mine:2:1:0 ");
  ASSERT_EQ(ozmWriteDirLines(project, nullptr), 0);
  EXPECT_EQ(Read("libs.ini"), "DIR [w] $TEAM\\mine (Mine)\n");
  // The LIBSRW line now stands first, as other lines are written before the DIR lines.
  EXPECT_EQ(Read("proj/tarn.ini"), "LIBSRW $TEAM\\libs.ini\nDIR [pw] $TEAM\\prim\n");
}

TEST_F(ProjectTest, AFailedLibraryFileWriteIsReported) {
  Write("proj/tarn.ini", "DIR [pw] " + E("prim") + "\nLIBSRW " + E("libs.ini") + "\n");
  Write("libs.ini", "DIR [w] " + E("mine") + " (Mine)\n");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  // The library file's place becomes a directory: it cannot be replaced.
  fs::remove(temp_ + "/libs.ini");
  // The inner folder "x" keeps "libs.ini" from being an empty directory, which a simple remove
  // could clear away.
  fs::create_directories(temp_ + "/libs.ini/x");
  EXPECT_EQ(ozmWriteDirLines(project, nullptr), ozmStFAILURE);
  EXPECT_TRUE(fs::is_directory(temp_ + "/libs.ini/x"));
  // Nothing is written when the library file cannot be read.
  EXPECT_EQ(Read("proj/tarn.ini"), "DIR [pw] " + E("prim") + "\nLIBSRW " + E("libs.ini") + "\n");
  for (const auto& e : fs::directory_iterator(temp_))  // no temporary file left
    EXPECT_EQ(e.path().filename().string().find("tmp"), std::string::npos) << e.path();
}

TEST_F(ProjectTest, ProjectList) {
  Write("proj/tarn.ini", "DIR [pw] " + E("prim") + "\n");
  fs::create_directories(temp_ + "/my proj");
  Write("my proj/tarn.ini", "DIR [pw] " + E("ro") + "\n");
  fs::create_directories(temp_ + "/list");
  // The number on the first line is the zero-based position of the current project, so 1 picks "my
  // proj". Each further line is a directory ending in a backslash, quoted when it contains a
  // space, with a view name after it if there is one.
  Write("list/projects.lst", "1\n" + E("proj") + "\\ Lintara\n\"" + E("my proj") + "\\\"\n");
  ASSERT_EQ(ozmReadProjectList(E("list").c_str()), 0);
  ozmiObject* current = ozmFindCurObj(ozmiApp.dbObj, ozmiApp.classProject);
  ASSERT_NE(current, nullptr);
  EXPECT_STREQ(current->name, "my proj");
  // Written in the database's order of projects, which is by name.
  ASSERT_EQ(ozmWriteProjectList(), 0);
  // "my proj" sorts before "proj", so the same current project now has position 0.
  EXPECT_EQ(Read("list/projects.lst"),
            "0\n\"" + E("my proj") + "\\\"\n" + E("proj") + "\\ Lintara\n");

  // The first list gives position 2 although its two lines are numbered 0 and 1. The others have
  // no text, no number, or no project line, and all three answer ozmStEMPTY_PROJECTS.
  struct Case {
    const char* text;
    int status;
  } cases[] = {{"2\na\\\nb\\\n", ozmStBAD_PROJECT}, {"", ozmStEMPTY_PROJECTS},
               {"x\na\\\n", ozmStEMPTY_PROJECTS},   {"0\n", ozmStEMPTY_PROJECTS}};
  for (const Case& c : cases) {
    Write("list/projects.lst", c.text);
    EXPECT_EQ(ozmReadProjectList(E("list").c_str()), c.status) << c.text;
  }
  // A missing list is told apart from an empty one.
  EXPECT_EQ(ozmReadProjectList(E("nolist").c_str()), ozmStFILE_OPEN);
}

TEST(ProjectListLines, AQuoteAfterAnyWhiteSpaceStartsAQuotedDirectory) {
  long index = -1;
  std::vector<ozmiProjectListLine> lines;
  // The backslash before the closing quote belongs to the directory and does not escape the quote.
  ASSERT_TRUE(ozmiParseProjectList("0\n\f\"my proj\\\" View\n", &index, lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].directory, "my proj\\");
  EXPECT_EQ(lines[0].view, "View");
  // A directory of the longest length reads back with the backslash written
  // after it; one longer is dropped.
  const std::string longest(255, 'd');
  // The vector still holds the line of the first parse; a size of 2 afterwards shows that the
  // parser starts it afresh.
  ASSERT_TRUE(ozmiParseProjectList("0\n" + ozmiProjectListLineText(longest, "") + longest + "dd\\\n", &index, lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].directory, longest + "\\");
  // The line stays in the list with an empty directory, so the positions that the index counts do
  // not shift.
  EXPECT_EQ(lines[1].directory, "");
}

// The conversion follows the LIBSRW line, taking "libs.ini" relative to the folder of "tarn.ini".
// In that file the PC line loses its tag and becomes active, the DIR line active until then is put
// behind a UNIX tag, the UNIX line stays and the MAC line goes.
TEST_F(ProjectTest, LibraryFileConversion) {
  Write("proj/tarn.ini", "LIBSRW libs.ini\n");
  Write("proj/libs.ini", "keep\n|UNIFIED UNIX DIR [w] /unix/lib\n|UNIFIED MAC gone\n"
                         "dir [w] c:\\old\n|UNIFIED PC DIR [w] " + E("mine") + "\n");
  EXPECT_EQ(zvIniUnifyLibDirs(E("proj/tarn.ini").c_str()), 0);
  EXPECT_EQ(Read("proj/libs.ini"), "keep\n|UNIFIED UNIX DIR [w] /unix/lib\n"
                                   "|UNIFIED UNIX dir [w] c:\\old\nDIR [w] " + E("mine") + "\n");
  // A file without a line of this platform is left as it is.
  Write("proj/libs.ini", "dir [w] x\n");
  EXPECT_EQ(zvIniUnifyLibDirs(E("proj/tarn.ini").c_str()), 0);
  EXPECT_EQ(Read("proj/libs.ini"), "dir [w] x\n");
  Write("proj/tarn.ini", "DIR [w] x\n");
  // With no LIBSRW line there is no file to convert, which is answered with 2 and not 0.
  EXPECT_EQ(zvIniUnifyLibDirs(E("proj/tarn.ini").c_str()), 2);
}

TEST_F(ProjectTest, ARegisteredPrimaryBecomesTheProjectsPrimary) {
  Write("proj/tarn.ini", "DIR [w] " + E("lib2") + " (Lib2)\n");
  int st = -1;
  ASSERT_NE(Open(&st), nullptr);
  // The project has only a [w] library, so the search finds no primary and leaves the pointer
  // null.
  q_find_primary(ozmFindCurObj(ozmiApp.dbObj, ozmiApp.classProject));
  EXPECT_EQ(q_primary_dir, nullptr);
  ASSERT_EQ(qjRegisterLibDir(E("prim").c_str(), "Prim", 1, nullptr, &st, 1), 1);
  // No second q_find_primary is needed: the registration itself has to set the pointer.
  ASSERT_NE(q_primary_dir, nullptr);
  EXPECT_STREQ(q_primary_dir->name, "Prim");
}

TEST_F(ProjectTest, RegistrationListingsAndDescriptions) {
  Write("proj/tarn.ini", "DIR [pw] " + E("prim") + " (Prim)\n");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  // A record the host holds survives a registration.
  lib_dir* held = qlm_read(("[r] " + E("ro") + " (Held)").c_str());
  ASSERT_NE(held, nullptr);
  // The last argument asks for the folder to be created, which is why "newlib" is not among the
  // folders of SetUp. The record held above must come through unfreed and not linked to the new
  // library.
  ASSERT_EQ(qjRegisterLibDir(E("newlib").c_str(), "Parts", 0, nullptr, &st, 1), 1);
  EXPECT_STREQ(qlm_id_get_name(held), "Held");
  EXPECT_EQ(qlm_id_next_dir(held), nullptr);
  EXPECT_TRUE(fs::is_directory(temp_ + "/newlib/SYM/BAC"));
  // A second primary is refused by the view and leaves no entry.
  EXPECT_EQ(qjRegisterLibDir(E("ro").c_str(), "X", 1, nullptr, &st, 0), 0);
  EXPECT_NE(st, 0);

  // Only names ending in an accepted version number are listed: "notes.txt" has none and 1000 is
  // not accepted. The expected order ignores case, as a plain byte comparison would put "AND2.2"
  // first.
  for (const char* f : {"and2.1", "AND2.2", "notes.txt", "or2.1", "x.1000"})
    Write(std::string("newlib/SYM/") + f, "");
  std::vector<std::string> seen;
  // A lambda without captures converts to the plain function pointer the listing calls want, so
  // the vector travels through data. Answering 0 lets the walk go on.
  auto collect = [](const char* name, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(name);
    return 0;
  };
  EXPECT_EQ(qjListFiles(1, "(Parts)", "*", collect, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"and2.1", "AND2.2", "or2.1"}));
  EXPECT_EQ(qjListFiles(1, "NoSuchLib", "*", collect, &seen), -1);

  // Must be written before the first request for descriptions, since the table is kept once it has
  // been read. The first word is the key, the rest its description.
  Write("newlib/data.des", "AND2 two-input and gate\n");
  kzHashTable* table = nullptr;
  // The library is given by its path here, and "a*" matches without regard to case. The array ends
  // with a null pointer and is released with qjFreeTextArray; the table outlives it.
  char** files = qjFileListArray(1, E("newlib").c_str(), "a*", &table);
  ASSERT_NE(files, nullptr);
  ASSERT_NE(files[0], nullptr);
  EXPECT_STREQ(files[0], "and2.1");
  ASSERT_NE(files[1], nullptr);
  EXPECT_STREQ(files[1], "AND2.2");
  EXPECT_EQ(files[2], nullptr);
  qjFreeTextArray(files);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(static_cast<const char*>(kzHashLookup(table, "And2")), "two-input and gate");
  // Asking by name gives the very table obtained by path, so a caller must not free it.
  EXPECT_EQ(qjLibDescriptions("Parts"), table);  // cached

  // The parentheses are stripped in place, so the argument has to be a writable array and not a
  // literal.
  char text[] = "(Parts)";
  EXPECT_EQ(qjLibTextKind(text), 1);
  EXPECT_STREQ(text, "Parts");
  char bang[] = "!";
  EXPECT_EQ(qjLibTextKind(bang), 2);
  char none[] = "nothing";
  EXPECT_EQ(qjLibTextKind(none), -1);

  std::vector<std::string> names;
  qjForEachLibName(collect, &names);
  // Neither the refused X nor the separately held record Held shows up among the project's
  // libraries.
  EXPECT_EQ(names, (std::vector<std::string>{"(Prim)", "(Parts)"}));
}

TEST_F(ProjectTest, DirectoryInfoFailedEntriesAndModes) {
  Write("proj/tarn.ini", "DIR [pw] " + E("prim") + " (Prim)\nDIR [r] (broken)\nDIR 99 " +
                             E("ro") + " (Odd)\nLIBSRW " + E("libs.ini") + "\n");
  Write("libs.ini", "DIR [w] " + E("mine") + " (Mine)\n");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  ozmiObject* prim = ozmProjNextLibDir(project, nullptr, "Prim", &st);
  ozmiObject* mine = ozmProjNextLibDir(project, nullptr, "Mine", &st);
  ASSERT_NE(prim, nullptr);
  ASSERT_NE(mine, nullptr);

  char path[256], name[33], mode[4];
  int open = -1, source = -1;
  ASSERT_EQ(ozmProjDirInfoEx(project, mine, path, name, mode, &open, &source), 0);
  EXPECT_EQ(std::string(path) + "|" + name + "|" + mode, E("mine") + "|Mine|w");
  EXPECT_EQ(open, 0);
  EXPECT_EQ(source, 2);
  ASSERT_EQ(ozmProjDirInfo(project, prim, path, nullptr, mode, nullptr), 0);
  EXPECT_EQ(std::string(path) + "|" + mode, E("prim") + "|pw");
  // Both arguments here are real storage objects of the wrong class, and each position has its own
  // status. The next check passes something that is no storage object at all.
  EXPECT_EQ(ozmProjDirInfo(prim, mine, path, name, mode, &open), ozmStBAD_PROJECT_ID);
  EXPECT_EQ(ozmProjDirInfo(project, project, path, name, mode, &open), ozmStBAD_LIBRARY_ID);
  EXPECT_EQ(ozmProjDirInfo(project, reinterpret_cast<ozmiObject*>(&st), path, name, mode, &open),
            ozmiCheckHandle(&st, ozmiTypeOBJECT));
  // Makes the comparison above worth something: the expected status is itself computed, and a 0
  // would have meant success.
  ASSERT_NE(ozmiCheckHandle(&st, ozmiTypeOBJECT), 0);

  // The failed lines, each once, with their line numbers; the walk ends.
  std::string failed;
  int aux = 0;
  // The first call names the view and passes no entry; later calls pass the previous entry and no
  // view name.
  for (SrchPath* e = ozmNextFailedSrchPath(project, "Lintara", nullptr, path, name, mode, &open, &aux);
       e != nullptr; e = ozmNextFailedSrchPath(project, nullptr, e, path, name, mode, &open, &aux))
    failed += std::to_string(aux) + ":" + std::to_string(open) + ":" + name + ":" + mode + " ";
  EXPECT_EQ(failed, "2:29::r 3:32:Odd: ");
  EXPECT_EQ(ozmNextFailedSrchPath(project, "NoView", nullptr, path, name, mode, &open, &aux),
            nullptr);
  SrchPath* first = ozmFirstSrchPath(project, nullptr);
  // The call answers 0 because the query worked; the failure of the line itself, 29, comes back in
  // open.
  ASSERT_EQ(ozmSrchPathDirInfo(first->next, path, name, mode, &open), 0);
  EXPECT_EQ(open, 29);
  EXPECT_EQ(ozmSrchPathDirInfo(nullptr, path, name, mode, &open), ozmStFAILURE);

  // Modes from text: the DIR-line rules, then the view's rules.
  const struct {
    const char* text;
    int status;
  } kModes[] = {{"rw", ozmStDIR_TYPE}, {"21", ozmStDIR_TYPE}, {"", ozmStDIR_TYPE},
                {"p", ozmStDUP_PRIMARY}, {"r", 0}};
  // "p" is a valid mode text, so it gets past the line rules and fails only because Prim is
  // already the primary. "r" has to come last: it really changes Mine, which is read back below.
  for (const auto& m : kModes) EXPECT_EQ(ozmDirSetMode(mine, m.text), m.status) << m.text;
  ASSERT_EQ(ozmProjDirInfo(project, mine, path, name, mode, &open), 0);
  EXPECT_STREQ(mode, "r");
  EXPECT_EQ(ozmDirSetMode(reinterpret_cast<ozmiObject*>(&st), "r"),
            ozmiCheckHandle(&st, ozmiTypeOBJECT));
}

// Two directories share the name A, which is allowed. The lists name the library once, with "prim"
// as its first directory, so "mine" must not appear in them.
TEST_F(ProjectTest, LibraryNameListAndBlockFiles) {
  Write("proj/tarn.ini", "DIR [pw] " + E("prim") + " (A)\nDIR [w] " + E("mine") + " (A)\nDIR [r] " +
                             E("ro") + "\nDIR [w] " + E("other") + " (B)\n");
  int st = -1;
  ozmiObject* project = Open(&st);
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(st, 0);
  // A library once, with its first directory; an unnamed directory as its path.
  qdbox_name_struct* list = qjLibNameList();
  std::string texts;
  // text2 carries the directory object and not characters, hence the cast before its path is read.
  for (const qdbox_name_struct* e = list; e != nullptr; e = e->next)
    texts += std::string(e->text1) + "=" + reinterpret_cast<ozmiObject*>(e->text2)->physPath + " ";
  EXPECT_EQ(texts, "(A)=" + E("prim") + " " + E("ro") + "=" + E("ro") + " (B)=" + E("other") + " ");
  qjFreeLibNameList(list);
  std::vector<std::string> paths;
  auto collect = [](const char* text, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(text);
    return 0;
  };
  EXPECT_EQ(qjForEachLibPath(collect, &paths), 0);
  EXPECT_EQ(paths, (std::vector<std::string>{E("prim"), E("ro"), E("other")}));

  // The block's own files of its kind, in its file's directory only.
  fs::create_directories(temp_ + "/mine/SYM");
  fs::create_directories(temp_ + "/prim/SYM");
  for (const char* f : {"and2.1", "AND2.12", "and2x.1", "and2.txt", "or2.1"})
    Write(std::string("mine/SYM/") + f, "");
  // The same library and block name but another directory: version 3 must stay out of the listings
  // below.
  Write("prim/SYM/and2.3", "");
  // The inner call finds the first directory named A, "prim"; the outer one goes on from there to
  // the second, "mine".
  ozmiObject* mine = ozmProjNextLibDir(project, ozmProjNextLibDir(project, nullptr, "A", &st), "A", &st);
  ASSERT_NE(mine, nullptr);
  ozmiObject* file = ozmOpenChild(mine, "ozmClassSYMBOL", "and2", "1", 0, ozmModeREAD, &st);
  ASSERT_NE(file, nullptr);
  block b(KIND_SYMBOL);
  // Room for the four letters and the terminating zero. The block takes ownership of the name, so
  // it comes from the program's allocator and not from a literal.
  b.SetNameOwned(q_alloc_string(5));
  std::strcpy(const_cast<char*>(b.GetName()), "and2");
  b.SetFileObject(file);
  std::vector<std::string> seen;
  EXPECT_EQ(qjListBlockFiles(&b, "", collect, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"and2.1", "AND2.12"}));
  seen.clear();
  // The text is matched against the version, not the whole name: "and2.1" has its 2 only in the
  // name and drops out, while 12 contains one.
  EXPECT_EQ(qjListBlockFiles(&b, "2", collect, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"AND2.12"}));
  // The first non-zero answer ends the walk.
  EXPECT_EQ(qjListBlockFiles(&b, "", [](const char*, void*) { return 7; }, nullptr), 7);
  b.SetFileObject(reinterpret_cast<ozmiObject*>(&st));  // no storage object
  EXPECT_EQ(qjListBlockFiles(&b, "", collect, &seen), -1);
  EXPECT_EQ(qjListBlockFiles(nullptr, "", collect, &seen), -1);
  // Takes the false pointer out again before the block is destroyed at the end of the test.
  b.SetFileObject(nullptr);
}

}  // namespace
