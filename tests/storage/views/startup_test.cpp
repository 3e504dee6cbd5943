// Start-up of the storage manager from the reference master (binary or
// ascii by the environment), the environment's effects, a second start-up,
// deletion of records with and without wildcards, the unified settings file
// and the word readers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/os.h"
#include "runtime/zvfdir.h"
#include "storage/core/handles.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/storage_fixture.h"
#include "storage/views/startup.h"
#include "storage/views/startup_app.h"
#include "storage/views/startup_unify.h"

namespace fs = std::filesystem;

namespace {

// Runs start-up against master files chosen by FDIR and other environment variables, then checks
// deletion, the word readers and the settings converter on smaller set-ups. Start-up leaves its
// state in process-wide globals and hooks, so StartupTest clears these and the variables listed
// here around each test, and tests that loop over cases call TearDown and SetUp themselves between
// rounds. Each change of FDIR is followed by zvFdirReset so that the new search path takes effect.
// DeleteTest and UnifyTest use the hand-built StorageTest tree and do not run start-up.
const char* const kEnv[] = {"OZMASCII", "WQITC",    "OZMDIRCACHE", "OZMMEGACACHE",
                            "LOCKMODE", "OZMVERBOSE", "OZMDEBUG"};

// Starts from a clean process state with the reference master on FDIR.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values from the shell that runs the tests would otherwise change what start-up does.
    for (const char* name : kEnv) ::unsetenv(name);
    ::setenv("FDIR", LINTARA_BUILD_DIR "/data;" LINTARA_TEST_DATA "/../../data", 1);
    zvFdirReset();
  }
  // The masters go first, because the loop finds them through ozmiGlobals; resetting the globals
  // earlier would lose the list. The record count comes after everything has been released.
  void TearDown() override {
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    ozmiResetGlobals();
    // Start-up's bindings and hooks point into the masters just released.
    ozmiFs = {};
    ozmiReadMetaHook = nullptr;
    ozmiWriteMetaHook = nullptr;
    EXPECT_EQ(ozmiLiveRecords(), 0);
    for (const char* name : kEnv) ::unsetenv(name);
    ::unsetenv("FDIR");
    zvFdirReset();
  }
  // ozmInit with its standard output.
  static int Init(std::string* out, int facId = 1, const char* version = "1.0") {
    // The output is captured for failed start-ups too, so a test can check or print it whatever
    // the status.
    testing::internal::CaptureStdout();
    const int st = ozmInit(facId, version, 0);
    *out = testing::internal::GetCapturedStdout();
    return st;
  }
  // A fresh directory under the test's temporary one.
  std::string Temp(const std::string& name) {
    // The base directory is made on first use and shared by all names a test asks for.
    if (temp_.empty()) {
      std::string pattern = fs::temp_directory_path() / "ozmXXXXXX";
      EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
      temp_ = pattern;
    }
    fs::create_directories(temp_ + "/" + name);
    return temp_ + "/" + name;
  }
  // Removed here and not in TearDown, because some tests call TearDown between rounds and still
  // need their files in the next one.
  ~StartupTest() override {
    if (!temp_.empty()) fs::remove_all(temp_);
  }
  std::string temp_;
};

TEST_F(StartupTest, OzmasciiChoosesTheMasterFile) {
  // The search path holds the form start-up should read and a damaged file of
  // the other form: start-up succeeds only when it reads the right one.
  const std::string dirs[] = {Temp("bin"), Temp("text")};
  // The "bin" directory has a good binary file and a damaged ascii one; "text" has it the other
  // way round.
  fs::copy_file(LINTARA_BUILD_DIR "/data/wq520.bdb", dirs[0] + "/wq520.bdb");
  std::ofstream(dirs[0] + "/wq520.mdb") << "(masterDatabase";
  fs::copy_file(LINTARA_TEST_DATA "/../../data/wq520.mdb", dirs[1] + "/wq520.mdb");
  std::ofstream(dirs[1] + "/wq520.bdb") << "damaged";
  struct Case {
    const char* value;  // null: unset
    bool ascii;
  } const cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
  // Only an unset variable and the exact text "0" choose the binary file. "00" chooses ascii, so
  // the value is not read as a number.
  for (const Case& c : cases) {
    for (int d = 0; d < 2; ++d) {
      SCOPED_TRACE(std::string(c.value != nullptr ? c.value : "(unset)") + " in " + dirs[d]);
      if (c.value != nullptr) ::setenv("OZMASCII", c.value, 1);
      ::setenv("FDIR", dirs[d].c_str(), 1);
      zvFdirReset();
      std::string out;
      // Index 1 is the "text" directory. With "1" set, start-up succeeds there and gives ozmStINIT
      // in "bin"; with "0" the two results swap.
      EXPECT_EQ(Init(&out), (d == 1) == c.ascii ? 0 : ozmStINIT);
      // rfind with position 0 matches only at the very start, so the notice must be the first
      // output, and must be absent for the binary form.
      EXPECT_EQ(out.rfind("\nSetting Hexlane ASCII mode to ON...", 0) == 0, c.ascii) << out;
      TearDown();
      SetUp();
    }
  }
}

// Without the master on FDIR, start-up looks in the installation level that
// ZRB_HOME names, then in the one installed with the library (the build's
// data folder here). A damaged file shows which place was read.
TEST_F(StartupTest, MasterFoundInTheInstallationLevel) {
  const std::string good = Temp("good"), damaged = Temp("damaged"), empty = Temp("empty");
  fs::copy_file(LINTARA_BUILD_DIR "/data/wq520.bdb", good + "/wq520.bdb");
  fs::copy_file(LINTARA_TEST_DATA "/../../data/wq520.mdb", good + "/wq520.mdb");
  std::ofstream(damaged + "/wq520.bdb") << "damaged";
  std::ofstream(damaged + "/wq520.mdb") << "(masterDatabase";
  struct Case {
    const char* home;  // null: unset
    bool ascii;
    int status;
  } const cases[] = {
      {good.c_str(), false, 0},          {good.c_str(), true, 0},
      {damaged.c_str(), false, ozmStINIT}, {damaged.c_str(), true, ozmStINIT},
      {empty.c_str(), false, 0},         {nullptr, false, 0}, {nullptr, true, 0},
  };
  // An empty directory in ZRB_HOME is passed over and start-up succeeds from the next place. A
  // damaged file there ends start-up with ozmStINIT: once a file is found, its failure is final.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home != nullptr ? c.home : "(unset)") + (c.ascii ? " ascii" : ""));
    ::unsetenv("FDIR");
    zvFdirReset();
    // ZRB_HOME is not among the names in kEnv, so SetUp and TearDown leave it alone and each round
    // has to unset it itself.
    if (c.home != nullptr) ::setenv("ZRB_HOME", c.home, 1);
    if (c.ascii) ::setenv("OZMASCII", "1", 1);
    std::string out;
    EXPECT_EQ(Init(&out), c.status) << out;
    ::unsetenv("ZRB_HOME");
    TearDown();
    SetUp();
  }
}

TEST_F(StartupTest, StartUpMakesTheRootAndOpenDatabaseObjectsAndBindsTheApplication) {
  std::string out;
  ASSERT_EQ(Init(&out), 0);
  MasterTable* m = ozmiGlobals.mainMaster;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(ozmiGlobals.curMaster, m);
  EXPECT_EQ(ozmiGlobals.force, 0);
  EXPECT_EQ(ozmiPolicyOverride, 0x101u);
  ozmiObject* root = m->rootObj;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(m->rootObj2, root);
  EXPECT_EQ(root->cls, ozmiGlobals.classMasterDb);
  EXPECT_STREQ(root->name, "ozmMasterHXLN");
  EXPECT_EQ(root->state, ozmStateOPEN);
  EXPECT_EQ(root->openMode, ozmModeREAD_WRITE);
  int count = 0;
  // Each database of the master must have an open object under the root, and the two must point at
  // each other.
  for (DatabaseTable* db = m->firstDatabase; db != nullptr; db = db->next, ++count) {
    ozmiObject* obj = ozmiDatabaseObject(root, db->name);
    ASSERT_NE(obj, nullptr) << db->name;
    EXPECT_EQ(obj->state, ozmStateOPEN);
    EXPECT_EQ(obj->database, db);
    EXPECT_EQ(db->dbObj, obj);
  }
  // Guards the loop above, which would pass without checking anything if the master had no
  // databases.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(ozmiApp.dbObj, ozmiDatabaseObject(root, "Fenmark"));
  EXPECT_NE(ozmiApp.classLintaraIni, nullptr);
  EXPECT_NE(ozmiFs.fileSystemRoot, nullptr);
  EXPECT_NE(ozmiFs.genericRoot, nullptr);
  EXPECT_EQ(m->flags & 0x3u, 0u);  // WQITC unset
}

TEST_F(StartupTest, WqitcGivesTheWrapperFlags) {
  // "0" has the same effect as NOWRAPPER. It is not the same as leaving the variable unset, which
  // sets neither of the two bits.
  for (const auto& [value, flag] : {std::pair{"WRAPPER", 0x1u}, {"NOWRAPPER", 0x2u}, {"0", 0x2u}}) {
    ::setenv("WQITC", value, 1);
    std::string out;
    ASSERT_EQ(Init(&out), 0);
    EXPECT_EQ(ozmiGlobals.mainMaster->flags & 0x3u, flag) << value;
    TearDown();
    SetUp();
  }
}

TEST_F(StartupTest, ASecondStartUpOfTheSameFacilityAnswers70AnotherFacilityJoins) {
  for (const char* ascii : {"0", "1"}) {
    SCOPED_TRACE(ascii);
    ::setenv("OZMASCII", ascii, 1);
    std::string out;
    ASSERT_EQ(Init(&out, 7, "2.0"), 0);
    MasterTable* m = ozmiGlobals.mainMaster;
    // Same facility and version again: refused, and the master already in use stays in place.
    EXPECT_EQ(Init(&out, 7, "2.0"), ozmStALREADY_INIT);
    EXPECT_EQ(ozmiGlobals.mainMaster, m);
    EXPECT_EQ(Init(&out, 8, "2.0"), 0);
    EXPECT_EQ(ozmiGlobals.mainMaster, m);
    // Facility 8 joined the existing master instead of bringing in a second one, so the first and
    // the last are the same.
    EXPECT_EQ(ozmiGlobals.firstMaster, ozmiGlobals.lastMaster);
    int users = 0;
    // The comparison adds 1 for each matching user, so the sum counts the entries of facility 8.
    for (UserInfo* u = m->users; u != nullptr; u = u->next) users += u->facId == 8;
    EXPECT_EQ(users, 1);
    TearDown();
    SetUp();
  }
}

TEST_F(StartupTest, ReadingTheAsciiFileAgainWarnsUnderTheReadTrace) {
  int st = -1;
  const std::string file = LINTARA_TEST_DATA "/../../data/wq520.mdb";
  MasterTable* m = ozmInit2("ozmMasterHXLN", file.c_str(), 1, "1.0", 0, 2, &st);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(st, 0);
  // Switched on only after the first read, so the captured text belongs to the second one.
  ozmTraceMask = 0x20;
  testing::internal::CaptureStdout();
  // The second read hands back the same master with a nonzero status, so a non-null result does
  // not mean the file was read again.
  EXPECT_EQ(ozmInit2("ozmMasterHXLN", file.c_str(), 2, "1.0", 0, 2, &st), m);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(st, ozmStALREADY_OPEN);
  EXPECT_NE(out.find("\nWarning: attempt to read ascii file which has already been read once. "
                     "Ignoring.\n"),
            std::string::npos);
  // The mask is process-wide and would otherwise add output to later tests.
  ozmTraceMask = 0;
}

TEST_F(StartupTest, Init2RefusesBadKindsAndFilesAndFreesARootlessMasterAfterStartUp) {
  int st = -1;
  // The file can be found on FDIR, so the refusal is due to the kind 3 alone.
  EXPECT_EQ(ozmInit2("ozmMasterHXLN", "wq520.bdb", 1, "1.0", 0, 3, &st), nullptr);
  EXPECT_EQ(st, ozmStINIT);
  for (int kind : {1, 2}) {
    EXPECT_EQ(ozmInit2("ozmMasterHXLN", "missing.xdb", 1, "1.0", 0, kind, &st), nullptr);
    EXPECT_EQ(st, ozmStINIT);
  }
  std::string out;
  ASSERT_EQ(Init(&out), 0);
  // A master that lacks its root object once start-up is over is dropped, and
  // the force switch is off again although the call ended half-way.
  int made = 0;
  MasterTable* stray = ozmiNewMaster("stray", &made);
  ASSERT_NE(stray, nullptr);
  // File, kind and facility would do for a normal start. The call fails because of the rootless
  // master made just above, which is gone afterwards.
  EXPECT_EQ(ozmInit2("ozmMasterHXLN", "wq520.bdb", 9, "1.0", 0, 1, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmiFindMaster("stray"), nullptr);
  EXPECT_EQ(ozmiGlobals.force, 0);
}

TEST_F(StartupTest, CachingSwitchesAndTheLockModeLine) {
  ::setenv("OZMDIRCACHE", "", 1);
  ::setenv("OZMMEGACACHE", "0", 1);
  ::setenv("OZMVERBOSE", "LEVEL1", 1);
  std::string out;
  ASSERT_EQ(Init(&out), 0);
  EXPECT_TRUE(ozmiOptions & ozmiOptNO_CACHE);
  EXPECT_EQ(ozmiDirCaching, 0);
  EXPECT_NE(out.find("\nHexlane directory caching disabled via environment variable.\n"),
            std::string::npos);
  EXPECT_NE(out.find("\nInitializing Hexlane version 5.2.0...\n"), std::string::npos);
  // Clears the variables of this round as well, so that OZMMEGACACHE does not carry over into the
  // next one.
  TearDown();
  SetUp();

  ::setenv("OZMDIRCACHE", "1", 1);
  ::setenv("OZMVERBOSE", "QUIET", 1);
  ::setenv("LOCKMODE", "dir", 1);
  ASSERT_EQ(Init(&out), 0);
  EXPECT_FALSE(ozmiOptions & ozmiOptNO_CACHE);
  // With QUIET the lock mode line is the whole output, hence the comparison of the full text. The
  // lower-case "dir" is accepted.
  EXPECT_EQ(out, "\nHexlane Lock mode: dir");
  TearDown();
  SetUp();

  ::setenv("OZMVERBOSE", "QUIET", 1);
  ::setenv("LOCKMODE", "SOME", 1);
  // An unknown lock mode only draws a warning; start-up still succeeds.
  ASSERT_EQ(Init(&out), 0);
  EXPECT_EQ(out, "\nWarning: Invalid Hexlane Lock mode: SOME");
}

// ---- Deleting ----

class DeleteTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&database_->children, file_, &st);
    file_->relPath = ozmRelPathPARENT;
    // Lets a record without a modifier, such as "a*", match files like a1.sch.
    file_->defModifier = kzStringDup("sch");
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
  }
  // The record is not linked under its parent. ozmDeleteObj takes it over and frees it whether or
  // not it succeeds, so a test must not use it afterwards.
  ozmiObject* Record(const char* name, const char* modifier = nullptr) {
    int st = 0;
    return ozmiNewObj(lib_, file_, name, modifier, 0, nullptr, -1, &st);
  }
};

TEST_F(DeleteTest, AWildcardRecordRemovesTheMatchingFilesUnderItsParent) {
  Write(Temp() + "/a1.sch", "1");
  Write(Temp() + "/a2.sch", "2");
  Write(Temp() + "/b.sch", "3");
  EXPECT_EQ(ozmDeleteObj(Record("a*")), 0);
  EXPECT_FALSE(fs::exists(Temp() + "/a1.sch"));
  EXPECT_FALSE(fs::exists(Temp() + "/a2.sch"));
  EXPECT_TRUE(fs::exists(Temp() + "/b.sch"));
  EXPECT_EQ(ozmDeleteObj(Record("a*")), ozmStNO_OBJECT);  // nothing left to remove
}

TEST_F(DeleteTest, RecordsThatNameNothingOrMayNotDelete) {
  EXPECT_EQ(ozmDeleteObj(nullptr), ozmStNO_OBJECT);
  // Neither a wildcard nor marked as existing, so there is nothing to remove.
  EXPECT_EQ(ozmDeleteObj(Record("plain")), ozmStNO_OBJECT);
  // The right to delete comes from the parent: a library open for reading only blocks the wildcard
  // deletion and leaves a1.sch in place.
  lib_->openMode = ozmModeREAD;
  Write(Temp() + "/a1.sch", "1");
  EXPECT_EQ(ozmDeleteObj(Record("a?")), ozmStNO_ACCESS);
  EXPECT_TRUE(fs::exists(Temp() + "/a1.sch"));
  // Every path freed its record (the tear-down counts them).
}

TEST_F(DeleteTest, AnExistingRecordRemovesItsFile) {
  Write(Temp() + "/x.sch", "1");
  ozmiObject* r = Record("x", "sch");
  // Path, physical type and the exists flag are filled in by hand. Without them the record would
  // be answered like "plain" in the test above.
  ozmi::SetText(&r->physPath, Engine(Temp() + "/x.sch").c_str());
  r->physType = ozmPhysTypeFILE;
  r->flags |= ozmFlagWQEXISTS;
  EXPECT_EQ(ozmDeleteObj(r), 0);
  EXPECT_FALSE(fs::exists(Temp() + "/x.sch"));
}

// Uses no fixture, so no master exists here. That depends on earlier tests having reset the
// globals in their tear-down. With a master, the same null pointer gives ozmStNO_OBJECT.
TEST(StartupNotInitialised, DeletingAnswers20) {
  EXPECT_EQ(ozmDeleteObj(nullptr), ozmStINIT);
  EXPECT_EQ(ozmDeleteRef("x"), ozmStINIT);
}

// ---- Word readers ----

TEST(WordReaders, NextWordNextIntAndWordEnd) {
  char buf[16];
  const char* text = " \t alpha\bbeta";
  // The word fills offsets 3 to 7. The backspace at offset 8 ends it like a blank would, and the
  // rest starts at that character, not after it.
  const char* rest = ozmiNextWord(text, buf, sizeof buf);
  EXPECT_STREQ(buf, "alpha");
  EXPECT_EQ(rest, text + 8);
  EXPECT_EQ(ozmiNextWord(" \r\n\v", buf, sizeof buf), nullptr);
  EXPECT_EQ(ozmiNextWord(nullptr, buf, sizeof buf), nullptr);
  EXPECT_EQ(ozmiNextWord("x", nullptr, 4), nullptr);

  struct Case {
    const char* text;
    int offset;  // of the rest; -1: null
    int value;
  } const cases[] = {
      {"  42 and more", 4, 42}, {"12a", -1, 5},  {" \t ", -1, 5}, {"-7", 2, -7},
      {"+3 x", 2, 3},           {"x 1", -1, 5}, {"99999999999", 11, INT32_MAX},
  };
  // Digits must be followed by a blank or the end, so "12a" is refused. Too large a number is
  // still consumed whole, all 11 characters, and gives INT32_MAX.
  for (const Case& c : cases) {
    // Preset so that a refused text can be seen to leave the caller's value alone.
    int n = 5;
    const char* r = ozmiNextInt(c.text, &n);
    if (c.offset < 0) {
      EXPECT_EQ(r, nullptr) << c.text;
    } else {
      EXPECT_EQ(r, c.text + c.offset) << c.text;
    }
    EXPECT_EQ(n, c.value) << c.text;
  }
  EXPECT_EQ(ozmiNextInt(nullptr, nullptr), nullptr);

  const char* w = "  word rest";
  // Two leading blanks and four letters put the end at offset 6. For a word that runs to the end
  // of the text the answer is null, so null does not mean that there is no word.
  EXPECT_EQ(ozmiWordEnd(w), w + 6);
  EXPECT_EQ(ozmiWordEnd("  last"), nullptr);
  EXPECT_EQ(ozmiWordEnd(nullptr), nullptr);
}

// ---- The unified settings file ----

class UnifyTest : public StorageTest {
 protected:
  std::string Read(const std::string& path) {
    // Binary mode keeps carriage returns visible, which the line-end checks need.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(UnifyTest, AFileOfTheOtherPlatformIsConverted) {
  const std::string path = Temp() + "/lintara.ini";
  Write(path,
        "| settings\r\n"
        "DIR [p] /home/lib\n"
        "|UNIFIED PC   DIR [p] \"C:\\lib one\"\n"
        "|unified UNIX dir [r] /old\n"
        "LIBSR shared.ini\n"
        "dir [r] /ro\n");
  EXPECT_EQ(zvIniUnifyDirs(Engine(path).c_str()), 0);
  // Untouched lines come first in their old order. The plain directory lines follow, now marked
  // |UNIFIED UNIX, and the former |UNIFIED PC line comes last without its mark. Every line now
  // ends in a bare newline.
  EXPECT_EQ(Read(path),
            "| settings\n"
            "|unified UNIX dir [r] /old\n"
            "LIBSR shared.ini\n"
            "|UNIFIED UNIX DIR [p] /home/lib\n"
            "|UNIFIED UNIX dir [r] /ro\n"
            "DIR [p] \"C:\\lib one\"\n");
  // Converted once, the file holds no line of this platform any more.
  const std::string once = Read(path);
  EXPECT_EQ(zvIniUnifyDirs(Engine(path).c_str()), 0);
  EXPECT_EQ(Read(path), once);
}

TEST_F(UnifyTest, AFileWithoutALineOfThisPlatformIsNeverRewritten) {
  const std::string path = Temp() + "/t.ini";
  // Holds a UNIX mark but no PC one. The carriage return is there on purpose: a rewrite would drop
  // it and the comparison would fail.
  const std::string text = "DIR [p] lib\r\n|UNIFIED UNIX dir [r] x\nother\n";
  Write(path, text);
  EXPECT_EQ(zvIniUnifyDirs(Engine(path).c_str()), 0);
  EXPECT_EQ(Read(path), text);
  EXPECT_EQ(zvIniUnifyDirs(Engine(Temp() + "/missing.ini").c_str()), 2);
  ::setenv("FDIR", Temp().c_str(), 1);
  // The directory holds only t.ini, so the search for the default file that a null path starts
  // comes up empty and answers 2, like the missing file above.
  zvFdirReset();
  EXPECT_EQ(zvIniUnifyDirs(nullptr), 2);  // no lintara.ini on the search path
  ::unsetenv("FDIR");
  zvFdirReset();
}

}  // namespace
