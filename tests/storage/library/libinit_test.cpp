// Project start-up on real directories: the project directory chosen, the
// libraries of "tarn.ini" in order with failed ones dropped, a second start,
// adding libraries at positions (a new primary included), libraries that
// may only be read opened read-only, and rebuilding the library view.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "os/os.h"
#include "runtime/kzerr.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/library/fileid.h"
#include "storage/library/libdirs.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"
#include "storage/library/project_settings.h"
#include "storage/objects/object_open.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/views/views.h"
#include "support/child_process.h"
#include "tools/lintara/sample_project.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder holding the project "proj" (the current directory
// during a test) and the library directories "prim" and "lib2"; "tarn.ini"
// names them, and one more whose directory is missing.
class ProjInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = fs::current_path();
    const char* home = ::getenv("ZRB_HOME");
    if (home != nullptr) home_ = home, hadHome_ = true;
    ::unsetenv("ZRB_HOME");
    ::setenv("FDIR", LINTARA_BUILD_DIR "/data", 1);
    zvFdirReset();
    std::string pattern = fs::temp_directory_path() / "pinXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    for (const char* d : {"proj", "prim", "lib2"}) fs::create_directories(temp_ + "/" + d);
    Write("proj/tarn.ini", "DIR [pw] " + E("prim") + " (PRIM)\nDIR [w] " + E("lib2") +
                               " (LIB2)\nDIR [r] " + E("gone") + " (GONE)\n");
    fs::current_path(temp_ + "/proj");
  }
  void TearDown() override {
    q_remove_model_services();
    qjProjExit();
    qlm_free_all_dir();
    EXPECT_EQ(ozmiGlobals.mainMaster, nullptr);
    EXPECT_EQ(ozmiLiveRecords(), 0);
    fs::current_path(cwd_);
    if (hadHome_) {
      ::setenv("ZRB_HOME", home_.c_str(), 1);
    } else {
      ::unsetenv("ZRB_HOME");
    }
    ::unsetenv("FDIR");
    zvFdirReset();
    std::error_code ec;  // folders a test made read-only are emptied too
    for (const auto& e : fs::recursive_directory_iterator(temp_, ec))
      if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(temp_);
  }
  std::string E(const std::string& rel) const {
    std::string path = temp_ + "/" + rel;
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  void Write(const std::string& rel, const std::string& text) const {
    std::ofstream(temp_ + "/" + rel, std::ios::binary) << text;
  }
  static int Init(bool standard = false, std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    const int st = qjProjInit(531, standard);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = out;
    return st;
  }
  // "library:mode" of every directory of the project in search order.
  static std::string Libraries() {
    std::string out;
    int st = 0;
    for (ozmiObject* d = qjpDirNextDir(nullptr, &st); d != nullptr; d = qjpDirNextDir(d, &st)) {
      char library[Q_DIR_LIB_SIZE] = "", mode[Q_DIR_MODE_SIZE] = "";
      qjpDirIDGetInfo(d, nullptr, library, mode);
      out += std::string(library) + ":" + mode + " ";
    }
    return out;
  }
  // The message number of the error a call raised (0 when none).
  template <typename Call>
  static int Raised(Call&& call) {
    kzErrCatch frame(KZ_ERR_ALL);
    if (frame.Run(call)) return 0;
    const int number = kzErrNumber(kzErrCurrent.error);
    frame.Swallow();
    return number;
  }

  std::string temp_;
  fs::path cwd_;
  std::string home_;
  bool hadHome_ = false;
};

TEST(FacilityVersion, HundredthsWithoutTrailingZeros) {
  const struct {
    int version;
    const char* text;
  } cases[] = {{531, "5.31"}, {530, "5.3"}, {500, "5"}, {5, "0.05"}, {0, "0"}, {-531, "-5.31"}};
  for (const auto& c : cases) EXPECT_EQ(q_facility_version_text(c.version), c.text) << c.version;
}

TEST_F(ProjInitTest, OpensTheProjectOfTheCurrentDirectory) {
  ASSERT_EQ(Init(), 0);
  EXPECT_STREQ(q_project_directory(), ".");
  ASSERT_NE(q_cur_project, nullptr);
  EXPECT_STREQ(q_cur_project->name, "Lintara");
  // The storage manager runs for facility 4 version 5.31, recording times.
  bool found = false;
  for (UserInfo* u = ozmiGlobals.mainMaster->users; u != nullptr; u = u->next)
    found = found || (u->facId == 4 && std::string(u->facVersion) == "5.31");
  EXPECT_TRUE(found);
  EXPECT_EQ(ozmiFileTimes, 1);
  EXPECT_NE(ozmiOptions & ozmiOptPROJECT, 0u);
  // The library whose directory is missing is gone from the view.
  EXPECT_EQ(Libraries(), "PRIM:pw LIB2:w ");
  EXPECT_STREQ(qjpGetPrimaryLib(), "PRIM");
  for (const q_file_class& row : q_file_classes) EXPECT_NE(row.cls, nullptr) << row.className;

  // A second start answers 70 and keeps the project.
  ozmiObject* project = q_cur_project;
  q_cur_project = nullptr;
  EXPECT_EQ(Init(), ozmStALREADY_INIT);
  EXPECT_EQ(q_cur_project, project);
}

TEST_F(ProjInitTest, ClosingForgetsTheBuiltInDatabaseObjects) {
  ASSERT_EQ(Init(), 0);
  ASSERT_NE(ozmiFs.genericRoot, nullptr);
  ASSERT_NE(ozmiFs.fileSystemRoot, nullptr);
  qjProjExit();
  // Their tree went with the master: nothing may lead into it any more.
  EXPECT_EQ(ozmiFs.genericRoot, nullptr);
  EXPECT_EQ(ozmiFs.fileSystemRoot, nullptr);
  EXPECT_EQ(ozmiFs.classDirectory, nullptr);
  EXPECT_EQ(ozmiFs.classFile, nullptr);
  // Nor into the application database's classes: the project list (the
  // debug console's "ip") is refused as before start-up.
  EXPECT_EQ(ozmiApp.dbObj, nullptr);
  EXPECT_EQ(ozmiApp.classProjList, nullptr);
  EXPECT_EQ(ozmReadProjectList("."), ozmStINIT);
}

TEST_F(ProjInitTest, ProjectDirectoryChoice) {
  fs::create_directories(temp_ + "/found");
  Write("found/LINTARA.INI", "");
  const struct {
    const char* home;  // null: unset
    bool standard;
    bool tarn;
    bool fdirIni;
    std::string directory;
  } cases[] = {
      {"C:\\tools", true, true, true, "C:\\tools\\standard\\"},
      // Without ZRB_HOME the standard choice uses the other rules.
      {nullptr, true, true, true, "."},
      {"", true, true, true, "."},
      {"C:\\tools", false, true, true, "."},
      {nullptr, false, false, true, E("found") + "\\"},
      {nullptr, true, false, false, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    if (c.home != nullptr) {
      ::setenv("ZRB_HOME", c.home, 1);
    } else {
      ::unsetenv("ZRB_HOME");
    }
    if (!c.tarn) fs::rename(temp_ + "/proj/tarn.ini", temp_ + "/proj/tarn.off");
    ::setenv("FDIR", (LINTARA_BUILD_DIR "/data;" + temp_ + (c.fdirIni ? "/found" : "")).c_str(), 1);
    zvFdirReset();
    Init(c.standard);
    EXPECT_EQ(q_project_directory(), c.directory);
    q_remove_model_services();
    qjProjExit();
    EXPECT_EQ(ozmiGlobals.mainMaster, nullptr);
    if (!c.tarn) fs::rename(temp_ + "/proj/tarn.off", temp_ + "/proj/tarn.ini");
  }
}

TEST_F(ProjInitTest, AddingALibraryChecksTypeAndPosition) {
  ASSERT_EQ(Init(), 0);
  const struct {
    int type, position;
  } refused[] = {{0, 2}, {0, -1}, {2, 0}, {1, 0}};
  for (const auto& c : refused) {
    EXPECT_EQ(Raised([&] { qjIniAddLib(E("x").c_str(), "X", c.type, c.position, 1); }), 6058)
        << c.type << " " << c.position;
  }
  EXPECT_EQ(Libraries(), "PRIM:pw LIB2:w ");
  EXPECT_FALSE(fs::exists(temp_ + "/x"));
}

TEST_F(ProjInitTest, AddsLibrariesAtPositions) {
  ASSERT_EQ(Init(), 0);
  fs::create_directories(temp_ + "/ro");
  // Between the two, created with its subdirectories.
  EXPECT_EQ(qjIniAddLib(E("mid").c_str(), "MID", 1, 1, 1), 1);
  EXPECT_TRUE(fs::is_directory(temp_ + "/mid/SYM/BAC"));
  // A negative position and one past the end both append.
  EXPECT_EQ(qjIniAddLib(E("ro").c_str(), "RO", 2, -1, 0), 1);
  EXPECT_EQ(qjIniAddLib(E("end").c_str(), "END", 1, 99, 1), 1);
  EXPECT_EQ(Libraries(), "PRIM:pw MID:w LIB2:w RO:r END:w ");
  // Not made without create: refused, nothing added.
  int st = 0;
  EXPECT_EQ(qjIniAddLib(E("none").c_str(), "NONE", 2, -1, 0), 0);
  EXPECT_EQ(Libraries(), "PRIM:pw MID:w LIB2:w RO:r END:w ");
  EXPECT_EQ(qjpLibraryNextDir(nullptr, "NONE", &st), nullptr);
}

TEST_F(ProjInitTest, ANewPrimaryTakesTheMarkAndTheCurrentDirectory) {
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(qjIniAddLib(E("main").c_str(), "MAIN", 0, 0, 1), 1);
  EXPECT_EQ(Libraries(), "MAIN:pw PRIM:w LIB2:w ");
  EXPECT_STREQ(qjpGetPrimaryLib(), "MAIN");
  EXPECT_TRUE(fs::is_directory(temp_ + "/main/SCH/SAV"));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), temp_ + "/main"));
}

TEST_F(ProjInitTest, AFailedPrimaryGivesTheMarkBack) {
  ASSERT_EQ(Init(), 0);
  // The view refuses the new primary after the old one lost its mark.
  int st = 0;
  ozmCurView(q_cur_project, &st)->flags |= ozmViewFlagSP_NAME_REQ;
  EXPECT_EQ(qjIniAddLib(E("main").c_str(), "", 0, 0, 1), 0);
  EXPECT_EQ(Libraries(), "PRIM:pw LIB2:w ");
  EXPECT_STREQ(qjpGetPrimaryLib(), "PRIM");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), temp_ + "/proj"));
}

// A library whose folder is missing, is a plain file, or cannot be written
// for a writable library, is refused and says why; a refused new primary
// leaves the old one primary and the current directory where it was.
TEST_F(ProjInitTest, RefusedLibrariesSayWhyAndKeepThePrimary) {
  ASSERT_EQ(Init(), 0);
  Write("plain", "not a folder");
  fs::create_directories(temp_ + "/ro");
  fs::permissions(temp_ + "/ro", fs::perms::owner_write, fs::perm_options::remove);
  const struct {
    std::string path;
    int type, create;
    std::string why;
  } cases[] = {
      {E("no/such/lib"), 0, 1, " does not exist."},
      {E("no/such/lib"), 1, 1, " does not exist."},
      {E("none"), 2, 0, " does not exist."},
      {E("plain"), 0, 1, " is not a folder."},
      {E("plain"), 2, 0, " is not a folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " type " + std::to_string(c.type));
    testing::internal::CaptureStdout();
    EXPECT_EQ(qjIniAddLib(c.path.c_str(), "BAD", c.type, c.type == 0 ? 0 : -1, c.create), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Library BAD is not used: "), std::string::npos) << out;
    EXPECT_NE(out.find(os::ShownPath(c.path) + c.why), std::string::npos) << out;
    EXPECT_EQ(Libraries(), "PRIM:pw LIB2:w ");
    EXPECT_STREQ(qjpGetPrimaryLib(), "PRIM");
    EXPECT_TRUE(fs::equivalent(fs::current_path(), temp_ + "/proj"));
  }
  EXPECT_FALSE(fs::exists(temp_ + "/no"));
  // A read-only folder serves as a read-only library.
  EXPECT_EQ(qjIniAddLib(E("ro").c_str(), "RO", 2, -1, 0), 1);
  EXPECT_EQ(Libraries(), "PRIM:pw LIB2:w RO:r ");
}

// A library to write in whose folder the user may read but not write (a
// teammate's, one made read-only) is opened for reading, never left out,
// with a warning that says why; a read-only primary stays the primary. It
// keeps its mode text, by which it counts as writable: its files answer for
// themselves, and a sheet of it opens read-only.
TEST_F(ProjInitTest, ALibraryToWriteInThatMayOnlyBeReadIsOpenedReadOnly) {
  fs::create_directories(temp_ + "/prim/sch");
  Write("prim/sch/top.1", "sheet");
  for (const char* folder : {"/prim/sch", "/prim"})
    fs::permissions(temp_ + folder, fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories(temp_ + "/ro");
  fs::permissions(temp_ + "/ro", fs::perms::owner_write, fs::perm_options::remove);
  std::string out;
  ASSERT_EQ(Init(false, &out), 0);
  EXPECT_EQ(Libraries(), "PRIM:pw LIB2:w ");
  EXPECT_STREQ(qjpGetPrimaryLib(), "PRIM");
  const std::string said = "[W]Library PRIM is opened read-only: its folder " + os::ShownPath(E("prim")) +
                           " cannot be written (Permission denied); its files load read-only, and what must be "
                           "written there (a wirelist, a save) fails.";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(out.find("LIB2 is opened read-only"), std::string::npos) << out;
  EXPECT_EQ(qjpDirWritable(q_primary_dir), 1);
  int st = 0;
  ozmiObject* sheet = qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD, &st);
  ASSERT_NE(sheet, nullptr) << st;
  block b(KIND_SCHEMATIC);
  b.SetFileObject(sheet);
  qjpSetReadonly(&b);
  EXPECT_TRUE(b.isReadOnly());
  b.SetFileObject(nullptr);
  EXPECT_EQ(qjpFileClose(sheet, 0), 1);
  for (const int type : {1, 0}) {
    SCOPED_TRACE(type);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qjIniAddLib(E("ro").c_str(), "RO", type, type == 0 ? 0 : -1, 0), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[W]Library RO is opened read-only: its folder " + os::ShownPath(E("ro"))), std::string::npos)
        << out;
    EXPECT_EQ(out.find("not used"), std::string::npos) << out;
  }
  EXPECT_STREQ(qjpGetPrimaryLib(), "RO");
}

// A project on a mount that is read-only (a container's bind mount) opens
// with its libraries, each said to be read-only.
TEST_F(ProjInitTest, AProjectOnAReadOnlyMountOpens) {
  const std::string temp = temp_;
  const int code = child_process::Wait(child_process::Start([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(temp.c_str(), temp.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::mount(nullptr, temp.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return child_process::kCannot;
    std::string out;
    if (Init(false, &out) != 0) return 1;
    if (Libraries() != "PRIM:pw LIB2:w " || std::string(qjpGetPrimaryLib()) != "PRIM") return 2;
    for (const char* library : {"PRIM", "LIB2"}) {
      if (out.find(std::string("[W]Library ") + library + " is opened read-only: ") == std::string::npos ||
          out.find("cannot be written (Read-only file system)") == std::string::npos)
        return 3;
    }
    return 0;
  }));
  if (code == child_process::kCannot) GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(code, 0);
}

// A line of "tarn.ini" whose folder is missing is left out, saying why: it
// never becomes the primary.
TEST_F(ProjInitTest, ALibraryLineWithoutItsFolderIsLeftOut) {
  Write("proj/tarn.ini", "DIR [pw] " + E("nomain") + " (NOMAIN)\nDIR [w] " + E("lib2") +
                             " (LIB2)\nDIR [r] " + E("gone") + " (GONE)\n");
  std::string out;
  Init(false, &out);
  ASSERT_NE(q_cur_project, nullptr);
  EXPECT_EQ(Libraries(), "LIB2:w ");
  EXPECT_EQ(q_primary_dir, nullptr);
  EXPECT_FALSE(fs::exists(temp_ + "/nomain"));
  EXPECT_NE(out.find("Library NOMAIN is not used: its folder " + os::ShownPath(E("nomain")) + " does not exist."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Library GONE is not used: its folder " + os::ShownPath(E("gone")) + " does not exist."),
            std::string::npos)
      << out;
}

TEST_F(ProjInitTest, FirstLibraryThatIsNoPrimaryKeepsItsMode) {
  Write("proj/tarn.ini", "DIR [r] " + E("lib2") + " (LIB2)\n");
  // A project without primary opens, but answers so.
  ASSERT_EQ(Init(), ozmStNO_PRIMARY);
  ASSERT_NE(q_cur_project, nullptr);
  EXPECT_EQ(q_primary_dir, nullptr);
  EXPECT_EQ(qjIniAddLib(E("main").c_str(), "MAIN", 0, 0, 1), 1);
  EXPECT_EQ(Libraries(), "MAIN:pw LIB2:r ");
}

TEST_F(ProjInitTest, RebuildReadsTheSettingsFileAgain) {
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(qjIniAddLib(E("mid").c_str(), "MID", 1, 1, 1), 1);
  Write("proj/tarn.ini", "DIR [w] " + E("lib2") + " (LIB2)\nDIR [pw] " + E("prim") + " (PRIM)\n");
  // Only when the built-in libraries were asked for.
  qjProjBuiltinCheck();
  EXPECT_EQ(Libraries(), "PRIM:pw MID:w LIB2:w ");
  q_set_builtin_libs(1);
  qjProjBuiltinCheck();
  EXPECT_EQ(Libraries(), "LIB2:w PRIM:pw ");
  EXPECT_STREQ(qjpGetPrimaryLib(), "PRIM");
  EXPECT_EQ(qjProjRebuildLibs(), 0);
}

// The example host's project: found through the installation level alone,
// its libraries in the order of its "tarn.ini".
TEST(SampleProject, ListsItsLibrariesInSearchOrder) {
  const fs::path cwd = fs::current_path();
  ::unsetenv("FDIR");
  ::unsetenv("OZMASCII");
  ::setenv("ZRB_HOME", LINTARA_TEST_DATA "/../../examples/install", 1);
  zvFdirReset();
  testing::internal::CaptureStderr();
  EXPECT_EQ(lintara_host::OpenProject(LINTARA_TEST_DATA "/../../examples/sample"), 0);
  // The binary master comes from the installation; no storage trace.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lintara_host::LibraryLines(), (std::vector<std::string>{"MAIN pw", "PARTS r"}));
  lintara_host::CloseProject();
  EXPECT_EQ(ozmiGlobals.mainMaster, nullptr);
  EXPECT_EQ(fs::current_path(), cwd);
  for (const char* name : {"FDIR", "OZMASCII", "ZRB_HOME"}) ::unsetenv(name);
  zvFdirReset();
}

}  // namespace

TEST_F(ProjInitTest, RelativeLibraryPathsResolveAgainstTheProjectFolderWhereverItWasFound) {
  // The same project (relative library paths, one library really missing)
  // found as the installation's standard folder and along FDIR, each opened
  // from a current directory elsewhere.
  const std::string tarn = "DIR [pw] libs\\main (MAIN)\nDIR [r] libs\\parts (PARTS)\nDIR [r] libs\\gone (GONE)\n";
  for (const char* folder : {"home/standard", "found"}) {
    fs::create_directories(temp_ + "/" + folder + "/libs/main");
    fs::create_directories(temp_ + "/" + folder + "/libs/parts");
    Write(std::string(folder) + "/tarn.ini", tarn);
  }
  Write("found/LINTARA.INI", "");
  fs::create_directories(temp_ + "/elsewhere");
  fs::current_path(temp_ + "/elsewhere");
  const struct {
    const char* how;
    bool standard;
    const char* folder;
  } cases[] = {{"ZRB_HOME", true, "home/standard"}, {"FDIR", false, "found"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ::setenv("ZRB_HOME", E("home").c_str(), 1);
    ::setenv("FDIR", (LINTARA_BUILD_DIR "/data;" + temp_ + "/found").c_str(), 1);
    zvFdirReset();
    std::string out;
    ASSERT_EQ(Init(c.standard, &out), 0) << out;
    EXPECT_EQ(Libraries(), "MAIN:pw PARTS:r ");
    EXPECT_STREQ(qjpGetPrimaryLib(), "MAIN");
    char path[ZV_PATH_MAX] = "";
    ASSERT_NE(q_primary_dir, nullptr);
    ASSERT_EQ(qjpDirIDGetInfo(q_primary_dir, path, nullptr, nullptr), 1);
    EXPECT_TRUE(os::SameFile(path, temp_ + "/" + c.folder + "/libs/main")) << path;
    EXPECT_NE(out.find("Library GONE is not used"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(temp_ + "/elsewhere/libs"));
    q_remove_model_services();
    qjProjExit();
  }
}
