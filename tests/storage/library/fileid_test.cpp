// File ids on real files of a temporary project: references, opening by
// library, directory and reference, existence, backups and auxiliary files,
// copies, deletion, locks and orphaned locks, the block questions, and the
// library and directory questions of the project.
#include "storage/library/fileid.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/core/block.h"
#include "os/os.h"
#include "runtime/flat_strings.h"
#include "runtime/zvfdir.h"
#include "runtime/zvpath.h"
#include "storage/core/globals.h"
#include "storage/core/handles.h"
#include "storage/core/identity.h"
#include "storage/library/libinit.h"
#include "storage/library/libinit_internal.h"
#include "storage/locks/locks.h"
#include "storage/masters/masters.h"
#include "storage/objects/objects.h"
#include "storage/objects/wq_api.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/views/views.h"
#include "support/child_process.h"
#include "support/long_path.h"

namespace fs = std::filesystem;

namespace {

// The storage manager started on the reference master, and a project
// "Lintara" whose view holds a primary library PRIM and a writable library
// LIB2 and read-only library RO, each a directory under a temporary folder.
class FileIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("FDIR", LINTARA_BUILD_DIR "/data;" LINTARA_TEST_DATA "/../../data", 1);
    ::unsetenv("USERID");
    zvFdirReset();
    std::string pattern = fs::temp_directory_path() / "qjpXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    // Writable libraries hold the standard subdirectories.
    for (const char* lib : {"prim", "lib2"})
      for (const char* d : {"sch/bac", "sch/sav", "sym/bac", "sym/sav", "wir"})
        fs::create_directories(temp_ + "/" + lib + "/" + d);
    fs::create_directories(temp_ + "/proj");
    fs::create_directories(temp_ + "/ro/sch");
    testing::internal::CaptureStdout();
    const int st = ozmInit(4, "5.31", 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(st, 0);
    int status = 0;
    project_ = ozmOpenChildPath(ozmiApp.dbObj, "ozmClassPROJECT", E("proj").c_str(), "Lintara",
                                nullptr, 0, ozmModeREAD_WRITE, &status);
    ASSERT_NE(project_, nullptr) << status;
    ASSERT_EQ(ozmSetCurObj(ozmiApp.dbObj, project_), 0);
    ASSERT_EQ(ozmSetCurView(project_, "Lintara"), 0);
    Add("prim", "PRIM", ozmSearchPRIMARY);
    Add("lib2", "LIB2", ozmSearchREADWRITE);
    Add("ro", "RO", ozmSearchREADONLY);
    q_cur_project = project_;
    ASSERT_EQ(q_bind_file_classes(ozmiApp.schema), 0);
    q_find_primary(project_);
    q_install_model_services();
  }
  void TearDown() override {
    q_remove_model_services();
    qjProjExit();
    EXPECT_EQ(ozmiGlobals.mainMaster, nullptr);
    EXPECT_EQ(ozmiLiveRecords(), 0);
    ::unsetenv("FDIR");
    ::unsetenv("USERID");
    zvFdirReset();
    fs::permissions(temp_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(temp_);
  }
  void Add(const char* dir, const char* name, int type) {
    int st = 0;
    ASSERT_NE(ozmAddSrchPath(project_, nullptr, "Lintara", E(dir).c_str(), name, type, nullptr, 0,
                             0, &st),
              nullptr)
        << st;
  }
  std::string P(const std::string& rel) const { return temp_ + "/" + rel; }
  std::string E(const std::string& rel) const {
    std::string path = P(rel);
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Take(char* text) {
    std::string s = text != nullptr ? text : "<null>";
    qStringFree(text);
    return s;
  }

  std::string temp_;
  ozmiObject* project_ = nullptr;
};

const std::string kLib = "ozmClassDATABASE:Fenmark\\ozmClassPROJECT:\\ozmClassLIBRARY:";

TEST_F(FileIdTest, ReferencesNameTheFileClassAndModifierOfEachType) {
  const struct {
    int type;
    int number;
    std::string text;
  } cases[] = {
      {0, 2, kLib + "L\\ozmClassSCH_PAGE:N@2"}, {1, 7, kLib + "L\\ozmClassSYMBOL:N@7"},
      {3, 1, kLib + "L\\ozmClassWIRELIST:N@1"}, {4, 9, kLib + "L\\ozmClassPIN:N@pin"},
      {5, 3, kLib + "L\\ozmClassOAT:N@oat"},    {2, 1, "<null>"},
      {-2, 1, "<null>"},                        {-4, 1, "<null>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Take(q_build_reference(c.type, "L", "N", c.number)), c.text) << c.type;
  EXPECT_EQ(Take(q_build_reference2("PRIM:N.4", 0)), kLib + "PRIM\\ozmClassSCH_PAGE:N@4");
  // No reference: every operation answers its failure without a record.
  const std::string longName(300, 'n');
  int st = 0;
  EXPECT_EQ(qjpFileOpen(0, "PRIM", longName.c_str(), 1, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(qjpFileOpen(2, "PRIM", "N", 1, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(qjpFileLock(2, "PRIM", "N", 1), 0);
  EXPECT_EQ(qjpFileGetID(2, "PRIM", "N", 1), nullptr);
}

TEST_F(FileIdTest, OpensByLibraryDirectoryAndReference) {
  Write(P("prim/sch/sheet.1"), "V 53\n");
  int st = -5;
  ozmiObject* byLib = qjpFileOpen(0, "PRIM", "sheet", 1, ozmModeREAD, &st);
  ASSERT_NE(byLib, nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(qjpFileIDGetSpec(byLib), E("prim/sch/sheet.1"));
  EXPECT_EQ(qjpFileIDGetPath(byLib), E("prim"));
  EXPECT_EQ(qjpFileIDGetDirID(byLib), q_primary_dir);
  EXPECT_STREQ(qjpFileIDGetLibrary(byLib), "PRIM");
  // The same file in the directory: the open record, status 53.
  ozmiObject* byDir = qjpFileOpenD(0, q_primary_dir, "sheet", 1, ozmModeREAD, &st);
  EXPECT_EQ(byDir, byLib);
  EXPECT_EQ(st, ozmStALREADY_OPEN);
  EXPECT_STREQ(byDir->modifier, "1");
  // Exists by opening leaves an open file open.
  EXPECT_EQ(qjpFileExistsD(0, q_primary_dir, "sheet", 1), 1);
  EXPECT_EQ(ozmiCheckHandle(byLib, ozmiTypeOBJECT), 0);
  EXPECT_EQ(ozmIsObjOpen(byLib), 1);
  EXPECT_EQ(qjpFileClose(byLib, 0), 1);
  EXPECT_NE(ozmiCheckHandle(byLib, ozmiTypeOBJECT), 0);  // released

  EXPECT_EQ(qjpFileExistsD(0, q_primary_dir, "SHEET", 1), 1);
  EXPECT_EQ(qjpFileExistsD(0, q_primary_dir, "SHEET", 2), 0);
  EXPECT_EQ(qjpFileExists(0, "PRIM", "sheet", 1), 1);
  EXPECT_EQ(qjpFileExists(0, "LIB2", "sheet", 1), 0);
  EXPECT_EQ(qjpFileOpen(0, "PRIM", "SHEET", 2, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStNO_OBJECT);

  char* ref = q_build_reference(0, "PRIM", "SHEET", 1);
  EXPECT_EQ(qjpFileExistsR(ref), 1);
  ozmiObject* byRef = qjpFileOpenR(ref, ozmModeREAD, &st);
  qStringFree(ref);
  ASSERT_NE(byRef, nullptr);
  EXPECT_EQ(qjpFileReopen(byRef, ozmModeREAD), 1);
  EXPECT_EQ(qjpFileSuspend(byRef, 0), 1);  // mode 0 leaves it closed
  EXPECT_EQ(ozmIsObjOpen(byRef), 0);
  EXPECT_EQ(qjpFileReopen(byRef, ozmModeREAD), 1);
  EXPECT_EQ(qjpFileClose(byRef, 0), 1);
  EXPECT_EQ(qjpFileReopen(nullptr, ozmModeREAD), 0);

  // A record made for the question, marked temporary.
  ozmiObject* id = qjpFileGetID(0, "PRIM", "SHEET", 1);
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(id->flags & ozmiFlagFREE_ME);
  if (id->state == ozmStateNEW) ozmiFreeObj(id);
  // Another modifier than a number, "bac" or "sav" gives no class.
  EXPECT_EQ(qjpFileOpenQr(0, q_primary_dir, "SHEET", "xyz", ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
}

TEST_F(FileIdTest, BackupsAuxiliaryFilesCopiesAndDeletion) {
  Write(P("prim/sch/top.1"), "sheet");
  int st = 0;
  ozmiObject* sheet = qjpFileOpen(0, "PRIM", "top", 1, ozmModeREAD, &st);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(qjpFileBackupOpen(sheet, 0, 2, "top", 1, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(qjpFileBackupOpen(nullptr, 0, 0, "top", 1, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(qjpFileBackupExists(sheet, 0, Q_BACKUP_BAC, "top", 1), 0);
  EXPECT_EQ(qjpFileCreateBackup(sheet, 2, 0, 0), 0);
  EXPECT_EQ(qjpFileCreateBackup(nullptr, 0, 0, 0), 1);
  ASSERT_EQ(qjpFileCreateBackup(sheet, 0, 0, 0), 1);
  EXPECT_TRUE(fs::is_regular_file(P("prim/sch/bac/top.1")));
  EXPECT_EQ(qjpFileBackupExists(sheet, 0, Q_BACKUP_BAC, "top", 1), 1);
  EXPECT_EQ(qjpFileBackupExists(sheet, 0, Q_BACKUP_SAV, "top", 1), 0);

  // Auxiliary files beside the sheet: occurrence attributes and the wirelist.
  Write(P("prim/sch/top.oat"), "oat");
  ozmiObject* oat = qjpFileAuxOpen(sheet, Q_FILE_OAT, "top", 1, ozmModeREAD, &st);
  ASSERT_NE(oat, nullptr) << st;
  EXPECT_EQ(qjpFileIDGetSpec(oat), E("prim/sch/top.oat"));
  EXPECT_EQ(qjpFileClose(oat, 0), 1);
  EXPECT_EQ(qjpFileAuxExists(sheet, Q_FILE_WIRELIST, "top", 1), 0);
  EXPECT_EQ(qjpFileAuxOpen(sheet, 2, "top", 1, ozmModeREAD, &st), nullptr);
  ozmiObject* wir = qjpFileAuxOpen(sheet, Q_FILE_WIRELIST, "top", 1,
                                   ozmModeWRITE | ozmModeCREATE, &st);
  ASSERT_NE(wir, nullptr) << st;
  EXPECT_EQ(qjpFileClose(wir, 0), 1);
  EXPECT_TRUE(fs::is_regular_file(P("prim/wir/top.1")));

  // A copy into another library under a new name, the class kept.
  ASSERT_EQ(qjpFileCopy(sheet, qjpLibraryFirstWritable("LIB2"), "copy", nullptr), 1);
  std::ifstream copied(P("lib2/sch/copy.1"));
  std::string text;
  copied >> text;
  EXPECT_EQ(text, "sheet");
  EXPECT_EQ(qjpFileCopy(nullptr, q_primary_dir, "X", nullptr), 0);

  // Deletion removes the file and the file id.
  EXPECT_EQ(qjpFileDelete(sheet), 1);
  EXPECT_FALSE(fs::exists(P("prim/sch/top.1")));
  EXPECT_NE(ozmiCheckHandle(sheet, ozmiTypeOBJECT), 0);
  EXPECT_EQ(qjpFileDelete(nullptr), 0);
}

// A new file of a library copied without its empty folders: the class's
// folder is made, and the file opens at once (no wait, no "locked").
TEST_F(FileIdTest, ANewFileMakesItsMissingClassFolder) {
  fs::remove_all(P("lib2/sch"));
  fs::remove_all(P("lib2/sym"));
  // A library a team shares (set-group-id, group-writable), written by a
  // member whose umask keeps others out of what it makes.
  constexpr gid_t kTeam = 4245;
  const bool shared = ::geteuid() == 0;
  if (shared) {
    ASSERT_EQ(::chown(P("lib2").c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(P("lib2").c_str(), 02775), 0);
  }
  const mode_t umasked = ::umask(022);
  const struct {
    int type;
    const char* file;
  } cases[] = {{Q_FILE_SCHEMATIC, "lib2/sch/new.1"}, {Q_FILE_SYMBOL, "lib2/sym/new.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    int st = -1;
    ozmiObject* file = qjpFileOpen(c.type, "LIB2", "new", 1, ozmModeEXCL | ozmModeWRITE, &st);
    ASSERT_NE(file, nullptr) << st;
    EXPECT_EQ(st, 0);
    EXPECT_EQ(qjpFileClose(file, 0), 1);
    EXPECT_TRUE(fs::is_regular_file(P(c.file)));
  }
  // A backup of a sheet makes sch\bac as well.
  int st = -1;
  ozmiObject* sheet = qjpFileOpen(0, "LIB2", "new", 1, ozmModeREAD, &st);
  ASSERT_NE(sheet, nullptr) << st;
  fs::remove_all(P("lib2/sch/bac"));
  EXPECT_EQ(qjpFileCreateBackup(sheet, 0, 0, 0), 1);
  EXPECT_TRUE(fs::is_regular_file(P("lib2/sch/bac/new.1")));
  EXPECT_EQ(qjpFileClose(sheet, 0), 1);
  ::umask(umasked);
  // Every folder made in the shared library serves the whole group.
  for (const char* folder : {"lib2/sch", "lib2/sym", "lib2/sch/bac", "lib2/sch/lock"}) {
    if (!shared || !fs::exists(P(folder))) continue;
    struct stat made {};
    ASSERT_EQ(::stat(P(folder).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 02775u) << folder;
    EXPECT_EQ(made.st_gid, kTeam) << folder;
  }
}

// An exclusive create of a file that is there is refused and leaves it whole.
TEST_F(FileIdTest, AnExclusiveCreateNeverEmptiesAFile) {
  Write(P("prim/sch/top.1"), "sheet");
  int st = -1;
  EXPECT_EQ(qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeEXCL | ozmModeWRITE, &st), nullptr);
  EXPECT_EQ(st, ozmStALREADY_EXISTS);
  std::ifstream in(P("prim/sch/top.1"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "sheet");
  EXPECT_FALSE(fs::exists(P("prim/sch/lock/top.1")));
}

// A file whose path would have more characters than the runtime's paths hold
// is refused in every mode with status 80, never created or emptied, and its
// whole path is given; one character less opens.
TEST_F(FileIdTest, AFilePastThePathLimitIsRefusedWithItsPath) {
  const std::string rel = test_support::FolderOfLength(temp_, ZV_PATH_LONGEST - std::strlen("/sch/top.1"));
  fs::create_directories(P(rel + "/sch"));
  Add(rel.c_str(), "DEEP", ozmSearchREADWRITE);
  Write(P(rel + "/sch/top.1"), "sheet");
  Write(P(rel + "/sch/topx.1"), "sheet");
  for (uint32_t mode : {ozmModeREAD, ozmModeREAD | ozmModeUNLOCK, ozmModeWRITE, ozmModeREAD_WRITE | ozmModeCREATE,
                        ozmModeEXCL | ozmModeWRITE, ozmModeNONE}) {
    for (const char* name : {"topx", "topy"}) {  // there, and missing
      int st = -5;
      EXPECT_EQ(qjpFileOpen(0, "DEEP", name, 1, mode, &st), nullptr) << mode << name;
      EXPECT_EQ(st, ozmStNAME_TOO_LONG) << mode << name;
    }
  }
  EXPECT_EQ(fs::file_size(P(rel + "/sch/topx.1")), 5u);
  EXPECT_FALSE(fs::exists(P(rel + "/sch/topy.1")));
  EXPECT_FALSE(fs::exists(P(rel + "/sch/lock")));
  EXPECT_EQ(qjpFileExists(0, "DEEP", "topx", 1), 0);
  EXPECT_EQ(Take(qjpFileLongPath(0, "DEEP", "topx", 1)), E(rel + "/sch/topx.1"));
  EXPECT_EQ(Take(qjpFileLongPath(0, "DEEP", "topy", 1)), E(rel + "/sch/topy.1"));

  EXPECT_EQ(Take(qjpFileLongPath(0, "DEEP", "top", 1)), "<null>");
  EXPECT_EQ(Take(qjpFileLongPath(0, "DEEP", "tip", 1)), "<null>");  // missing, short
  int st = -5;
  ozmiObject* file = qjpFileOpen(0, "DEEP", "top", 1, ozmModeREAD, &st);
  ASSERT_NE(file, nullptr) << st;
  EXPECT_EQ(std::string(qjpFileIDGetSpec(file)).size(), ZV_PATH_LONGEST + 0u);
  EXPECT_EQ(qjpFileClose(file, 0), 1);
}

// Another user's lock refuses the delete: the answer says so, the file and
// that lock stay, the file id is released.
TEST_F(FileIdTest, ADeleteRefusedByAnotherUsersLockAnswersZero) {
  Write(P("prim/sch/top.1"), "sheet");
  int st = -1;
  ozmiObject* sheet = qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD, &st);
  ASSERT_NE(sheet, nullptr) << st;
  const std::string lock =
      "State: 0\nOwner: 999\nCreated: (1000) Jan 1 1970 0:16:40\nFacId: 4\nFacVer: 5.31\n"
      "WQVer: 5.2.0\nProcId: 1\nHostId: elsewhere\nClassName: ozmClassSCH_PAGE\n"
      "LockTest: HOSTNAME\n";
  fs::create_directories(P("prim/sch/lock"));
  Write(P("prim/sch/lock/top.1"), lock);
  EXPECT_EQ(qjpFileDelete(sheet), 0);
  EXPECT_TRUE(fs::is_regular_file(P("prim/sch/top.1")));
  std::ifstream in(P("prim/sch/lock/top.1"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), lock);
  EXPECT_NE(ozmiCheckHandle(sheet, ozmiTypeOBJECT), 0);
}

TEST_F(FileIdTest, LocksOfFilesAndBlocks) {
  ::setenv("USERID", ozmUserIdText(), 1);
  Write(P("prim/sch/top.1"), "sheet");
  int st = 0;
  ozmiObject* sheet = qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD_WRITE, &st);
  ASSERT_NE(sheet, nullptr) << st;
  block b(KIND_SCHEMATIC);
  b.SetFileObject(sheet);
  EXPECT_EQ(qjpIsMyLock(&b), 1);
  EXPECT_STREQ(qjpGetLockOwner(&b), "PC");
  EXPECT_EQ(qjpGetLockPID(&b), static_cast<int>(::getpid()));
  EXPECT_STRNE(qjpGetLockHost(&b), "Unknown");
  EXPECT_STRNE(qjpGetLockDate(&b), "?");
  EXPECT_EQ(qjpIsFileModified(&b), 0);
  // Closing with the lock kept leaves it not open: no reclaiming, the owner
  // handed out.
  EXPECT_EQ(qjpFileClose(sheet, 1), 1);
  b.SetFileObject(nullptr);
  const char* owner = nullptr;
  EXPECT_EQ(qjpFileReclaimOrphanLock(0, "PRIM", "TOP", 1, ozmModeREAD, 0, &owner), nullptr);
  ASSERT_NE(owner, nullptr);
  // The lock's owner text is handed out, for callers to compare with USERID;
  // its holder is named for messages: the owner's name, the process and the
  // host.
  EXPECT_STREQ(owner, ozmUserIdText());
  EXPECT_EQ(std::string(ozmiLockHolderText()), std::string(ozmOwnerNameText()) + " (process " +
                                                   std::to_string(::getpid()) + " on host " + ozmHostText() + ")");
  owner = nullptr;
  EXPECT_EQ(qjpFileReclaimOrphanLockD(0, q_primary_dir, "TOP", 1, ozmModeREAD, 0, &owner),
            nullptr);
  EXPECT_NE(owner, nullptr);
  EXPECT_EQ(qjpGetLockPID(&b), -1);
  EXPECT_STREQ(qjpGetLockHost(&b), "Unknown");
  EXPECT_STREQ(qjpGetLockDate(&b), "?");
  EXPECT_EQ(qjpIsMyLock(&b), 0);

  // By reference and by file id.
  EXPECT_EQ(qjpFileUnlock(0, "PRIM", "TOP", 1), 1);
  EXPECT_EQ(qjpFileLock(0, "PRIM", "TOP", 1), 1);
  EXPECT_EQ(qjpFileLock(0, "PRIM", "NONE", 1), 0);  // no such file
  EXPECT_EQ(qjpFileUnlock(0, "PRIM", "TOP", 1), 1);
  sheet = qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD, &st);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(qjpFileLockFd(sheet), 0);
  EXPECT_EQ(qjpFileUnlockFd(sheet), 0);
  EXPECT_EQ(qjpFileClose(sheet, 0), 1);
}

TEST_F(FileIdTest, AnOrphanedLockOfThisUserIsReclaimedWithoutUSERID) {
  Write(P("prim/sch/top.1"), "sheet");
  // A session of this user that dies while it holds the file.
  const pid_t holder = child_process::Start([] {
    int st = 0;
    return qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD_WRITE, &st) != nullptr ? 0 : 1;
  });
  ASSERT_EQ(child_process::Wait(holder), 0);
  ASSERT_TRUE(fs::exists(P("prim/sch/lock/top.1")));
  const char* owner = nullptr;
  ozmiObject* file = qjpFileReclaimOrphanLock(0, "PRIM", "TOP", 1, ozmModeREAD, 0, &owner);
  ASSERT_NE(file, nullptr) << (owner != nullptr ? owner : "");
  EXPECT_FALSE(fs::exists(P("prim/sch/lock/top.1")));
  EXPECT_EQ(qjpFileClose(file, 0), 1);
}

// A session of this user still at work on the file keeps it, whatever
// USERID says: only a lock whose process died comes back.
TEST_F(FileIdTest, ALiveHoldersLockIsNeverTakenOver) {
  Write(P("prim/sch/top.1"), "sheet");
  ::setenv("USERID", "alice", 1);
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = child_process::Start([&] {
    int st = 0;
    const char held = qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD_WRITE, &st) != nullptr ? 'y' : 'n';
    [[maybe_unused]] const ssize_t told = ::write(ready[1], &held, 1);
    char c = 0;
    [[maybe_unused]] const ssize_t heard = ::read(done[0], &c, 1);
    return 0;  // ends without closing: the lock stays as a crash leaves it
  });
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  for (const char* user : {"alice", "someone else", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(user != nullptr ? user : "USERID unset");
    if (user != nullptr) ::setenv("USERID", user, 1); else ::unsetenv("USERID");
    const char* owner = nullptr;
    EXPECT_EQ(qjpFileReclaimOrphanLock(0, "PRIM", "TOP", 1, ozmModeREAD, 0, &owner), nullptr);
    ASSERT_NE(owner, nullptr);
    EXPECT_STREQ(owner, ozmUserIdText());
    const std::string holderText = ozmiLockHolderText();
    EXPECT_EQ(holderText.rfind("alice (process " + std::to_string(holder) + " on host ", 0), 0u) << holderText;
    EXPECT_TRUE(fs::exists(P("prim/sch/lock/top.1")));
  }

  // Once the holder is gone, its lock is an orphan of the user it names.
  ::setenv("USERID", "alice", 1);
  [[maybe_unused]] const ssize_t sent = ::write(done[1], "x", 1);
  EXPECT_EQ(child_process::Wait(holder), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  const char* owner = nullptr;
  ozmiObject* file = qjpFileReclaimOrphanLock(0, "PRIM", "TOP", 1, ozmModeREAD, 0, &owner);
  ::unsetenv("USERID");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(qjpFileClose(file, 0), 1);
}

// A user who names himself with USERID gets back what a killed session of
// his left; another name on the same login does not, nor the login alone.
TEST_F(FileIdTest, ACrashLeftLockComesBackToTheUserUSERIDNames) {
  Write(P("prim/sch/top.1"), "sheet");
  ::setenv("USERID", "alice", 1);
  const pid_t holder = child_process::StartHolder([] {
    int st = 0;
    return qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD_WRITE, &st) != nullptr;
  });
  ASSERT_GT(holder, 0);
  child_process::Kill(holder);
  ASSERT_TRUE(fs::exists(P("prim/sch/lock/top.1")));
  for (const char* other : {"bob", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(other != nullptr ? other : "USERID unset");
    if (other != nullptr) ::setenv("USERID", other, 1); else ::unsetenv("USERID");
    const char* owner = nullptr;
    EXPECT_EQ(qjpFileReclaimOrphanLock(0, "PRIM", "TOP", 1, ozmModeREAD, 0, &owner), nullptr);
    EXPECT_TRUE(fs::exists(P("prim/sch/lock/top.1")));
  }
  ::setenv("USERID", "alice", 1);
  const char* owner = nullptr;
  ozmiObject* file = qjpFileReclaimOrphanLock(0, "PRIM", "TOP", 1, ozmModeREAD, 0, &owner);
  ::unsetenv("USERID");
  ASSERT_NE(file, nullptr) << (owner != nullptr ? owner : "");
  EXPECT_EQ(qjpFileClose(file, 0), 1);
  EXPECT_FALSE(fs::exists(P("prim/sch/lock/top.1")));
}

TEST_F(FileIdTest, ReadOnlyFlagFollowsTheDirectoryAndTheFile) {
  Write(P("prim/sch/top.1"), "sheet");
  Write(P("ro/sch/top.1"), "sheet");
  int st = 0;
  ozmiObject* writable = qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD, &st);
  ozmiObject* inReadOnly = qjpFileOpen(0, "RO", "TOP", 1, ozmModeREAD, &st);
  ASSERT_NE(writable, nullptr);
  ASSERT_NE(inReadOnly, nullptr);
  block b(KIND_SCHEMATIC);
  b.SetFlag(block::kReadOnly, true);
  b.SetFileObject(writable);
  qjpSetReadonly(&b);
  EXPECT_FALSE(b.isReadOnly());
  // The owner-write bit decides, for the superuser too.
  fs::permissions(P("prim/sch/top.1"), fs::perms::owner_write | fs::perms::group_write |
                                           fs::perms::others_write,
                  fs::perm_options::remove);
  qjpSetReadonly(&b);
  EXPECT_TRUE(b.isReadOnly());
  EXPECT_EQ(qjpIsMyLock(&b), 1);  // a read-only block counts as its own lock
  block c(KIND_SCHEMATIC);
  c.SetFileObject(inReadOnly);
  qjpSetReadonly(&c);
  EXPECT_TRUE(c.isReadOnly());
  qjpSetReadonly(nullptr);
  b.SetFileObject(nullptr);
  c.SetFileObject(nullptr);
  EXPECT_EQ(qjpFileClose(writable, 0), 1);
  EXPECT_EQ(qjpFileClose(inReadOnly, 0), 1);
}

// Another member's sheet and wirelist in a library the group shares (set-
// group-id, only their owner may write them in place) are opened for
// writing under their locks and count as writable: every writer of these
// files puts a new file in their place, which the folder allows.
TEST_F(FileIdTest, AnotherMembersFilesInASharedLibraryOpenForReplacing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs the superuser";
  constexpr gid_t kTeam = 4243;
  Write(P("prim/sch/top.1"), "sheet");
  Write(P("prim/wir/top.1"), "wires");
  Write(P("prim/sch/ro.1"), "sheet");
  ASSERT_EQ(::chmod(temp_.c_str(), 0755), 0);
  for (const char* d : {"prim", "prim/sch", "prim/wir"}) {
    ASSERT_EQ(::chown(P(d).c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(P(d).c_str(), 02775), 0);
  }
  for (const char* f : {"prim/sch/top.1", "prim/wir/top.1", "prim/sch/ro.1"}) {
    ASSERT_EQ(::chown(P(f).c_str(), 65533, kTeam), 0);
    ASSERT_EQ(::chmod(P(f).c_str(), 0644), 0);
  }
  ASSERT_EQ(::chmod(P("prim/sch/ro.1").c_str(), 0444), 0);  // read-only for everyone
  ASSERT_EQ(::chmod(P("prim/wir/top.1").c_str(), 0600), 0);  // not even readable by the member
  const int code = child_process::WithFileSizeLimit(RLIM_INFINITY, [&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kTeam) != 0 || ::setuid(65534) != 0) return 90;
    int st = 0;
    ozmiObject* sheet = qjpFileOpen(0, "PRIM", "TOP", 1, ozmModeREAD_WRITE, &st);
    if (sheet == nullptr) return 1;
    if (!fs::exists(P("prim/sch/lock/top.1"))) return 2;  // held under its lock
    block b(KIND_SCHEMATIC);
    b.SetFlag(block::kReadOnly, true);
    b.SetFileObject(sheet);
    qjpSetReadonly(&b);
    if (b.isReadOnly()) return 3;
    if (qjpFileReopen(sheet, ozmModeREAD_WRITE) != 1) return 4;
    ozmiObject* wires = qjpFileAuxOpen(sheet, Q_FILE_WIRELIST, "top", 1, ozmModeREAD_WRITE, &st);
    if (wires == nullptr || !fs::exists(P("prim/wir/lock/top.1"))) return 5;  // its lock alone
    if (os::ReplaceFile(P("prim/wir/top.1"), "new wires\n") != os::ReplaceResult::kOk) return 8;
    b.SetFileObject(nullptr);
    if (qjpFileClose(wires, 0) != 1 || qjpFileClose(sheet, 0) != 1) return 6;
    // A file read-only for everyone stays so.
    return qjpFileOpen(0, "PRIM", "RO", 1, ozmModeREAD_WRITE, &st) == nullptr ? 0 : 7;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(P("prim/sch/lock/top.1")));
  // Replaced by the member, it keeps the mode of the one it replaced.
  struct stat wires {};
  ASSERT_EQ(::stat(P("prim/wir/top.1").c_str(), &wires), 0);
  EXPECT_EQ(wires.st_uid, 65534u);
  EXPECT_EQ(wires.st_mode & 07777, 0600u);
}

TEST_F(FileIdTest, FindsFilesAsPathsAndLoopsOverAClass) {
  Write(P("prim/sch/top.1"), "a");
  Write(P("prim/sch/top.2"), "b");
  Write(P("prim/sym/part.1"), "c");
  EXPECT_EQ(std::string(qjpFileFindAsFile(0, "PRIM", "top") ?: "<null>"), E("prim/sch/top.1"));
  EXPECT_EQ(std::string(qjpFileFindAsFile(0, "PRIM", "top.2") ?: "<null>"), E("prim/sch/top.2"));
  EXPECT_EQ(std::string(qjpFileFindAsFile(1, "PRIM", "part") ?: "<null>"), E("prim/sym/part.1"));
  EXPECT_EQ(qjpFileFindAsFile(0, "PRIM", "top.3"), nullptr);

  std::vector<std::string> seen;
  auto collect = [](const char* path, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(path);
    return 1;  // go on
  };
  EXPECT_EQ(qjpFileLoopD(0, q_primary_dir, collect, &seen), 0);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{E("prim/sch/top.1"), E("prim/sch/top.2")}));
  EXPECT_EQ(qjpFileLoopD(0, project_, collect, &seen), ozmStBAD_LIBRARY_ID);
  EXPECT_EQ(qjpFileLoopD(2, q_primary_dir, collect, &seen), ozmStBAD_CLASS);

  EXPECT_EQ(qjFexists(0, "PRIM:top.1"), 1);
  EXPECT_EQ(qjFexists(0, "PRIM:top"), 1);  // no extension: number 1
  EXPECT_EQ(qjFexists(0, "PRIM:top.5"), 0);
  EXPECT_EQ(qjFexists(0, "NOLIB:top.1"), -1);
  EXPECT_EQ(qjFexists(0, "bad name?.1"), -1);
}

TEST_F(FileIdTest, LibraryAndDirectoryQuestions) {
  ASSERT_NE(q_primary_dir, nullptr);
  EXPECT_STREQ(qjpGetPrimaryLib(), "PRIM");
  EXPECT_STREQ(q_get_primary_name(), "PRIM");
  EXPECT_EQ(qjpGetPrimaryPath(), E("prim"));
  EXPECT_EQ(qjpLibraryExists(""), 0);
  EXPECT_EQ(qjpLibraryExists(nullptr), 0);
  EXPECT_EQ(qjpLibraryExists("lib2"), 1);
  EXPECT_EQ(qjpLibraryExists("NOPE"), 0);

  ozmiObject* lib2 = qjpLibraryFirstWritable("LIB2");
  ozmiObject* ro = qjpPathGetDir(E("ro").c_str());
  ASSERT_NE(lib2, nullptr);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(qjpPathGetDir(""), nullptr);
  EXPECT_EQ(qjpLibraryFirstWritable("RO"), nullptr);
  EXPECT_EQ(qjpLibraryNthWritable(0), q_primary_dir);
  EXPECT_EQ(qjpLibraryNthWritable(1), lib2);
  EXPECT_EQ(qjpLibraryNthWritable(2), nullptr);  // read-only
  EXPECT_EQ(qjpLibraryNthWritable(3), nullptr);  // beyond the end

  int st = 0;
  EXPECT_EQ(qjpDirNextDir(nullptr, &st), q_primary_dir);
  EXPECT_EQ(qjpDirNextDir(q_primary_dir, &st), lib2);
  EXPECT_EQ(qjpDirNextDir(lib2, &st), ro);
  EXPECT_EQ(qjpDirNextLibDir(lib2, &st), nullptr);
  EXPECT_EQ(qjpLibraryNextDir(nullptr, "L*", &st), lib2);

  char path[Q_DIR_PATH_SIZE], library[Q_DIR_LIB_SIZE], mode[Q_DIR_MODE_SIZE];
  ASSERT_EQ(qjpDirIDGetInfo(q_primary_dir, path, library, mode), 1);
  EXPECT_EQ(path, E("prim"));
  EXPECT_STREQ(library, "PRIM");
  EXPECT_STREQ(mode, "pw");
  ASSERT_EQ(qjpDirIDGetInfo(ro, nullptr, nullptr, mode), 1);
  EXPECT_STREQ(mode, "r");
  EXPECT_EQ(qjpDirIDGetInfo(project_, path, library, mode), 0);
  EXPECT_STREQ(qjpDirIDGetLibrary(project_), "");
  EXPECT_EQ(qjpDirWritable(lib2), 1);
  EXPECT_EQ(qjpDirWritable(ro), 0);

  // A primary marked read-only ("pr") is no primary but counts as writable.
  SrchPath* entry = ozmiFindDirSrchPath(project_, q_primary_dir);
  ozmiObject* prim = q_primary_dir;
  ASSERT_EQ(ozmSrchPathSetType(entry, ozmSearchPRIMARY | ozmSearchREADONLY), 0);
  q_find_primary(project_);
  EXPECT_EQ(q_primary_dir, nullptr);
  EXPECT_EQ(qjpDirWritable(prim), 1);
  EXPECT_STREQ(qjpGetPrimaryLib(), "");
}

}  // namespace

TEST(LibInit, VersionsAndTheKeptDefaultLibrary) {
  EXPECT_EQ(q_get_version(), 531);
  EXPECT_STREQ(qjGetVersionString(), "5.3.1");
  EXPECT_EQ(xj_get_default_library(), nullptr);
  xj_set_default_and_library("MyLib", "Second ONE");
  EXPECT_STREQ(xj_get_default_library(), "MyLib");
  EXPECT_STREQ(q_kept_second_library(), "second one");
  xj_set_default_and_library(nullptr, nullptr);
  EXPECT_EQ(xj_get_default_library(), nullptr);
  EXPECT_EQ(q_kept_second_library(), nullptr);
  qjProjExit();  // not running: nothing
}
