// Storage managers and versioned files: binding statuses, policies, the
// hooks' statuses per manager kind, the SmData accessors, and a check-out /
// check-in cycle of versioned files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/zvpath.h"
#include "storage/listings/listings.h"
#include "storage/locks/locks.h"
#include "storage/masters/masters.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_files.h"
#include "storage/objects/wq_api.h"
#include "storage/views/startup.h"
#include "storage/objects/object_open.h"
#include "storage/megafiles/versioned.h"
#include "storage/storage_fixture.h"
#include "support/file_text.h"

namespace {

using test_support::ReadFile;

// Gives its tests one library directory in the temporary folder and three managers of different
// kinds, none of them bound to the database yet. A test binds one by assigning libDb_->storMgr or
// by calling ozmSmInit, while entry_ holds the manager and policy of the file class. Both places
// matter: the hooks answer for the database's manager, but ozmiHasSm also wants one in the entry.
class VersionedTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ASSERT_EQ(ozmiNewUserInfo(master_, 4, "8.0", "lintara.mdb"), 0);
    calvane_ = ozmiNewStorMgr(master_, "Calvane", ozmSmCALVANE, &st);
    brisel_ = ozmiNewStorMgr(master_, "Brisel", ozmSmBRISEL, &st);
    none_ = ozmiNewStorMgr(master_, "Plain", ozmSmNONE, &st);
    ozmiAddClassList(&file_->parents, database_, &st);
    entry_ = ozmiFindClassListEntry(libDb_->schema->classes, file_, 1);
    ASSERT_NE(entry_, nullptr);
    entry_->storMgr = calvane_;
    libDb_->lockMode = ozmLockModeALL;
    lib_->database = libDb_;
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    // This value stands for no override: with it the manager's and the entry's policies still show
    // through, whereas a value such as 0x200 wins over both.
    ozmiPolicyOverride = ozmiDEFAULT_POLICY;
  }
  void TearDown() override {
    ozmiPolicyOverride = 0;
    StorageTest::TearDown();
  }

  // A file object "name.sch" under the library, with its SmData.
  ozmiObject* Doc(const char* name, int version = 0) {
    int st = 0;
    const std::string path = Engine(Temp()) + "\\" + name + ".sch";
    ozmiObject* obj = ozmiNewObj(lib_, file_, name, "sch", version, path.c_str(), -1, &st);
    // A fatal ASSERT needs a function returning void, so this one only records the failure, and
    // the null check below keeps the next line from using a null object.
    EXPECT_NE(obj, nullptr);
    // SmData is added just when ozmiNewObj has not supplied it. Tests that need an object without
    // it free it again.
    if (obj != nullptr && obj->smData == nullptr) ozmiNewSmData(obj);
    return obj;
  }

  StorMgrTable* calvane_ = nullptr;
  StorMgrTable* brisel_ = nullptr;
  StorMgrTable* none_ = nullptr;
  // The file class's entry in the schema of libDb_. Its policy goes before the manager's own.
  ClassList* entry_ = nullptr;
};

// Follows bindings through their life, so the order of calls matters: ozmSmExit gives BAD_DATABASE
// until a manager is bound, and the Calvane binding is made only after Brisel has been left.
TEST_F(VersionedTest, BindingAndInformationStatuses) {
  EXPECT_EQ(ozmSmInit("Nobody", "Lib", "ws"), ozmStBAD_STORMGR);
  EXPECT_EQ(ozmSmInit("Calvane", "NoDb", "ws"), ozmStBAD_DATABASE);
  EXPECT_EQ(ozmSmExit(libDb_), ozmStBAD_DATABASE);
  EXPECT_EQ(ozmSmExit(reinterpret_cast<DatabaseTable*>(root_)), ozmStBAD_HANDLE);

  // A Brisel manager refuses a missing workspace and the binding is undone.
  testing::internal::CaptureStdout();
  // Capture starts before the refused call, and the exact comparison below holds one pair of
  // lines, so a refused binding must print nothing.
  EXPECT_EQ(ozmSmInit("Brisel", "Lib", nullptr), ozmStFAILURE);
  EXPECT_EQ(libDb_->storMgr, nullptr);
  EXPECT_EQ(ozmSmInit("Brisel", "Lib", "/ws/b"), 0);
  EXPECT_EQ(ozmSmExit(libDb_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Initializing Brisel Storage Manager workspace: /ws/b\n"
            "Exiting Brisel Storage Manager.\n");
  // Class-list entries bound to another manager lose it.
  EXPECT_EQ(entry_->storMgr, nullptr);

  EXPECT_EQ(ozmSmInit("Calvane", "Lib", "/ws/c"), 0);
  EXPECT_EQ(libDb_->storMgr, calvane_);
  char kind[16];
  char workspace[ZV_PATH_MAX];
  EXPECT_EQ(ozmSmInfo(libDb_, kind, workspace), 0);
  EXPECT_STREQ(kind, "Calvane");
  EXPECT_STREQ(workspace, "/ws/c");
  // Leaving Calvane gives FAILURE, where leaving Brisel gave 0.
  EXPECT_EQ(ozmSmExit(libDb_), ozmStFAILURE);
  calvane_->kind = 7;
  EXPECT_EQ(ozmSmInfo(libDb_, kind, workspace), ozmStBAD_STORMGR);
}

// Sets the policy one source at a time, each with its own bit, so that the value returned names
// its source: 0x400 the manager, 0x800 the entry, 0x200 the override. Earlier values stay set,
// which is what proves the precedence.
TEST_F(VersionedTest, PolicyComesFromOverrideEntryOrManager) {
  EXPECT_EQ(ozmiSmPolicy(libDb_, file_), 0u);  // no manager bound
  libDb_->storMgr = calvane_;
  // A bound manager without a policy of its own gives UNSET_VALUE; 0 here means that there is no
  // manager or no class.
  EXPECT_EQ(ozmiSmPolicy(libDb_, file_), ozmSmPolicyUNSET_VALUE);
  calvane_->policy = 0x400;
  EXPECT_EQ(ozmiSmPolicy(libDb_, file_), 0x400u);
  entry_->policy = 0x800;
  EXPECT_EQ(ozmiSmPolicy(libDb_, file_), 0x800u);
  ozmiPolicyOverride = 0x200;
  EXPECT_EQ(ozmiSmPolicy(libDb_, file_), 0x200u);
  // Without a class the answer is 0 even though the override is still 0x200.
  EXPECT_EQ(ozmiSmPolicy(libDb_, nullptr), 0u);
}

// Runs the same hooks on one object while libDb_->storMgr changes. entry_ goes on naming calvane_,
// so the differing answers come from the database's manager. A hook's return value is coarse,
// often just STORMGR; ozmSmGetStatus and ozmSmGetOperation tell more afterwards.
TEST_F(VersionedTest, HooksAnswerPerManagerKind) {
  ozmiObject* doc = Doc("a");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ozmiSmDelete(doc), ozmStBAD_STORMGR);  // database without manager
  EXPECT_EQ(ozmSmGetStatus(doc, nullptr), ozmStBAD_STORMGR);

  libDb_->storMgr = calvane_;
  EXPECT_EQ(ozmiSmDelete(doc), ozmStSTORMGR);
  // The operation is recorded although the manager refused it, so a caller can still learn what
  // was tried last.
  EXPECT_EQ(ozmSmGetOperation(doc, nullptr), ozmSmOpDELETE);
  EXPECT_EQ(ozmiSmFetch(doc), ozmStSTORMGR);  // no version file
  EXPECT_EQ(ozmSmGetStatus(doc, nullptr), ozmStNO_OBJECT);
  EXPECT_EQ(ozmiSmLockInfo(doc), 0);

  libDb_->storMgr = none_;
  EXPECT_EQ(ozmiSmFetch(doc), ozmStSTORMGR);
  EXPECT_EQ(ozmiSmCheckIn(doc, 0), ozmStSTORMGR);

  libDb_->storMgr = brisel_;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmiSmDelete(doc), 0);
  EXPECT_EQ(ozmiSmFetch(doc), 0);
  EXPECT_EQ(ozmiSmCheckIn(doc, 0), ozmStSTORMGR);
  int st = 0;
  // The push returns 0 here although it was refused, so the refusal has to be read from st.
  EXPECT_EQ(ozmiSmPush(doc, 0, 0, &st), 0);
  EXPECT_EQ(st, ozmStSTORMGR);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("Entering ozmfDeleteObj: obj="), std::string::npos);
  EXPECT_NE(said.find("Entering ozmfPutObj: this="), std::string::npos);

  ozmiObject* bare = Doc("b");
  // Brisel fetched "a" without complaint, so the FAILURE below comes from the missing SmData
  // alone.
  ozmiFreeSmData(bare);
  EXPECT_EQ(ozmiSmFetch(bare), ozmStFAILURE);
  ozmiFreeObj(bare);
  ozmiFreeObj(doc);
}

// ozmiHasSm answers and also prepares: when the database and the class's entry both have a
// manager, it creates missing SmData, which is why the data is freed first. Clearing the entry
// turns the answer to 0.
TEST_F(VersionedTest, HasSmGivesTheObjectItsData) {
  ozmiObject* doc = Doc("a");
  ozmiFreeSmData(doc);
  EXPECT_EQ(ozmiHasSm(doc), 0);  // database without manager
  libDb_->storMgr = calvane_;
  EXPECT_EQ(ozmiHasSm(doc), 1);
  EXPECT_NE(doc->smData, nullptr);
  entry_->storMgr = nullptr;
  EXPECT_EQ(ozmiHasSm(doc), 0);
  ozmiFreeObj(doc);
}

// Asks about one object under a table of policies. Two facts go before the policy: an object
// without SMEXISTS is not fetched, and one that the manager has but that lacks a local file is.
TEST_F(VersionedTest, FetchTestFollowsThePolicy) {
  ozmiObject* doc = Doc("a");
  libDb_->storMgr = calvane_;
  EXPECT_EQ(ozmiSmNeedsFetch(doc), 0);  // the manager does not have it
  doc->flags |= ozmFlagSMEXISTS;
  Write(Temp() + "/a.sch", "local");
  // The rows show what decides. 0x800 alone gives 0 for smVersion 0 and 1 for 0x7FFFFFFF, so there
  // the version counts. 0x800 with 0x4000 and smVersion 0 gives 1 for a write and 0 otherwise, so
  // there the open mode counts.
  const struct {
    uint32_t policy;
    int32_t smVersion;
    uint32_t mode;
    int fetch;
  } cases[] = {
      {0x100, 0, 0, 0},           {0x200, 0, 0, 1},          {0x400, 0, 0, 1},
      {0x800, 0, 0, 0},           {0x800, 0x7FFFFFFF, 0, 1}, {0x800 | 0x4000, 0, ozmModeWRITE, 1},
      {0x800 | 0x4000, 0, 0, 0},  {0x1000, 0, 0, 0},
  };
  for (const auto& c : cases) {
    entry_->policy = c.policy;
    doc->smData->smVersion = c.smVersion;
    doc->openMode = c.mode;
    EXPECT_EQ(ozmiSmNeedsFetch(doc), c.fetch) << std::hex << c.policy;
  }
  // A local file that does not exist is always fetched.
  ozmiObject* other = Doc("missing");
  // entry_ still holds 0x1000 from the last row, which gave 0 for "a"; the 1 below therefore comes
  // from the missing file.
  other->flags |= ozmFlagSMEXISTS;
  EXPECT_EQ(ozmiSmNeedsFetch(other), 1);
  ozmiFreeObj(other);
  ozmiFreeObj(doc);
}

// The close bits sit in the low byte of the policy and the open bits in the byte above, though the
// open calls take theirs unshifted. Traced: 0x101 with open 0x4 is 0x101 | 0x400 = 0x501; adding
// 0x30000 gives 0x30501; replacing open by 0x8 gives 0x30801; replacing close by 0x2 gives
// 0x30802, whose low policy is 0x802.
TEST_F(VersionedTest, SmDataAccessors) {
  ozmiObject* doc = Doc("a");
  int st = -1;
  EXPECT_EQ(ozmSmGetPolicy(doc, &st), ozmiDEFAULT_POLICY);
  EXPECT_EQ(st, 0);
  ozmSmSetPolicy(doc, 0x101, &st);
  ozmSmAddOpenPolicy(doc, 0x4, &st);
  EXPECT_EQ(ozmSmGetPolicy(doc, &st), 0x501u);
  EXPECT_EQ(ozmSmTestOpenPolicy(doc, 0x5, &st), 1);
  // All the bits asked for must be set: 0x5 & 0x6 is 0x4, not 0x6, so the answer is 0.
  EXPECT_EQ(ozmSmTestOpenPolicy(doc, 0x6, &st), 0);
  EXPECT_EQ(ozmSmOpenPolicy(doc, &st), 0x5u);
  ozmSmAddPolicy(doc, 0x30000, &st);
  ozmSmReplaceOpenPolicy(doc, 0x8, &st);  // only the opening policies change
  EXPECT_EQ(ozmSmGetPolicy(doc, &st), 0x30801u);
  ozmSmReplaceClosePolicy(doc, 0x2, &st);
  EXPECT_EQ(ozmSmLowPolicy(doc, &st), 0x802u);
  EXPECT_EQ(ozmSmTestPolicy(doc, 0x2, &st), 1);
  ozmSmSetText2(doc, "note", &st);
  EXPECT_STREQ(ozmSmGetText2(doc, &st), "note");
  // A text that was not set reads as an empty string; null is the answer for an object without
  // SmData, as below.
  EXPECT_STREQ(ozmSmGetText1(doc, &st), "");

  ozmiFreeSmData(doc);
  EXPECT_EQ(ozmSmGetText1(doc, &st), nullptr);
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmSmGetStatus(doc, &st), ozmStFAILURE);
  EXPECT_EQ(ozmSmPolicyStatus(doc, &st), 0u);
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmSmGetPolicy(reinterpret_cast<ozmiObject*>(libDb_), &st), 0u);
  EXPECT_EQ(st, ozmStBAD_HANDLE);
  ozmiFreeObj(doc);
}

// A path is made of the directory, the name with ".ver", a letter and the number: version 3 of "a"
// is a.ver\V3.sch. A plain number needs no file on disk, whereas CURRENT and DEFAULT are found by
// the letters in the directory, C and D.
TEST_F(VersionedTest, VersionPathsAndNumbers) {
  const std::string dir = Engine(Temp());
  EXPECT_EQ(ozmiVerPath("", dir.c_str(), "sch", 3, 0), nullptr);
  EXPECT_EQ(ozmiVerPath("a", "", "sch", 3, 0), nullptr);
  EXPECT_EQ(ozmiVerPath("a", dir.c_str(), "sch", 16001, 0), nullptr);
  EXPECT_EQ(std::string(ozmiVerPath("a", dir.c_str(), "sch", 3, 0)), dir + "\\a.ver\\V3.sch");
  EXPECT_EQ(std::string(ozmiVerPath("a", dir.c_str(), nullptr, 12, 0)), dir + "\\a.ver\\V12");
  // There is no a.ver directory yet, so no C file can be found; the same call succeeds once C2.sch
  // is written.
  EXPECT_EQ(ozmiVerPath("a", dir.c_str(), "sch", ozmVerCURRENT, 0), nullptr);
  std::filesystem::create_directory(Temp() + "/a.ver");
  Write(Temp() + "/a.ver/V1.sch", "1");
  Write(Temp() + "/a.ver/C2.sch", "2");
  Write(Temp() + "/a.ver/D3.sch", "3");
  EXPECT_EQ(std::string(ozmiVerPath("a", dir.c_str(), "sch", ozmVerCURRENT, 0)),
            dir + "\\a.ver\\C2.sch");
  EXPECT_EQ(std::string(ozmiVerPath("a", dir.c_str(), "sch", ozmVerDEFAULT, 0)),
            dir + "\\a.ver\\D3.sch");
  EXPECT_EQ(std::string(ozmiVerPath("a", dir.c_str(), "sch", ozmVerANY, 0)),
            dir + "\\a.ver\\D3.sch");
  // The number follows the letter in the last part of the path and ends at the extension, if there
  // is one: C27.sch gives 27 and V3 gives 3. -1 means no number.
  EXPECT_EQ(ozmiVerNumber("x\\a.ver\\C27.sch"), 27);
  EXPECT_EQ(ozmiVerNumber("x\\a.ver\\V3"), 3);
  EXPECT_EQ(ozmiVerNumber(""), -1);
}

// One version cycle made with the ozmiVer calls directly, without a bound manager. Check-in
// requires the lock that the check-out takes; it stores the file as the next C version, and the
// former current one is then found under V.
TEST_F(VersionedTest, CheckOutAndCheckInMakeTheNextVersionCurrent) {
  ozmiObject* doc = Doc("a");
  Write(Temp() + "/a.sch", "first");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmiVerCreate(doc), 0);
  EXPECT_EQ(ozmiVerCreate(doc), ozmStFAILURE);  // versions exist already
  EXPECT_EQ(ReadFile(Temp() + "/a.ver/C1.sch"), "first");

  int st = 0;
  EXPECT_EQ(ozmiVerCheckIn(doc, &st), nullptr);
  EXPECT_EQ(st, ozmStNOT_LOCKED);

  // Check-out: locks the current version and copies it onto the file.
  Write(Temp() + "/a.sch", "stale");
  // The mode is set by hand because ozmOpenObj is not used here; write mode asks for a check-out.
  doc->openMode = ozmModeWRITE;
  EXPECT_EQ(ozmiVerFetch(doc), 0);
  EXPECT_EQ(ReadFile(Temp() + "/a.sch"), "first");
  // The lock belongs to the version file, not to a.sch. The path is kept because the lock on this
  // old name must be gone after the check-in.
  const std::string current = Engine(Temp()) + "\\a.ver\\C1.sch";
  EXPECT_EQ(ozmiLockFileExists(current.c_str()), 1);

  Write(Temp() + "/a.sch", "second");
  EXPECT_EQ(ozmiVerCheckIn(doc, &st), doc);
  EXPECT_EQ(st, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile(Temp() + "/a.ver/C2.sch"), "second");
  EXPECT_EQ(ReadFile(Temp() + "/a.ver/V1.sch"), "first");
  EXPECT_EQ(ozmiLockFileExists(current.c_str()), 0);

  ozmObjInfo info;
  EXPECT_EQ(ozmiVerInfo(doc, &info), 0);
  EXPECT_EQ(info.exists, 1);
  // doc was made with version 0, so the 2 comes from the version files.
  EXPECT_EQ(info.version, 2);
  EXPECT_EQ(info.lockedByMe, 0);

  ozmiObject* old = Doc("b", 2);
  // "b" was not locked either, so this status shows that the fixed version 2 is refused before the
  // lock is looked at.
  EXPECT_EQ(ozmiVerCheckIn(old, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_VERSION_NUMBER);
  ozmiFreeObj(old);
  ozmiFreeObj(doc);
}

// The same cycle with the check-in going through the hook to the bound manager. Afterwards the
// object serves as its own id, and SMEXISTS is set after a refresh, the flag that ozmiSmNeedsFetch
// depends on.
TEST_F(VersionedTest, CheckInThroughTheHookKeepsTheObjectAsId) {
  ozmiObject* doc = Doc("a");
  Write(Temp() + "/a.sch", "v");
  libDb_->storMgr = calvane_;
  testing::internal::CaptureStdout();
  ASSERT_EQ(ozmiVerCreate(doc), 0);
  doc->openMode = ozmModeWRITE;
  ASSERT_EQ(ozmiVerFetch(doc), 0);
  EXPECT_EQ(ozmiSmCheckIn(doc, 0), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ozmSmGetObjId(doc, nullptr), static_cast<void*>(doc));
  EXPECT_EQ(ozmiSmRefresh(doc), 0);
  EXPECT_TRUE(doc->flags & ozmFlagSMEXISTS);
  ozmiCloseObj(doc, ozmModeFORCE);
}

// In these rows a mode bit lands 12 places lower for opening and 20 places lower for closing, and
// clears the rest of its group. For opening, 0x400000 becomes 0x400 and turns 0x101 into 0x401;
// for closing, 0x200000 becomes 0x2 and turns 0x101 into 0x102.
TEST(SmModePolicy, ModeBitsReplaceTheirGroupOnly) {
  const struct {
    uint32_t policy, mode;
    int closing;
    uint32_t want;
  } cases[] = {
      {0x101, 0, 0, 0x101},                 // no override bits
      {0x101, 0x400000, 0, 0x401},          // smSMPREF replaces the smWQONLY group
      {0x4101, 0x1000000, 0, 0x5101},       // second group; the others stay
      {0x4101, 0x8000000, 0, 0x8101},       // third group replaced
      {0x101, 0x200000, 1, 0x102},          // closing: smSMONLY over smWQONLY
      {0x1C1, 0x8000000, 1, 0x181},         // closing: 0x40/0x80 group
      {0x1C1, 0x1000000, 1, 0x1C1},         // closing has no 0x10/0x20 group
  };
  for (const auto& c : cases)
    EXPECT_EQ(ozmiSmModePolicy(c.policy, c.mode, c.closing), c.want)
        << std::hex << c.policy << " " << c.mode << " " << c.closing;
}

// The whole path through open and close: a read-write open checks the current version out onto
// a.sch, and the close stores what was written as the next version and drops the lock. The stale
// text put into a.sch beforehand shows that what is read came from the manager.
TEST_F(VersionedTest, OpenChecksOutAndCloseChecksIn) {
  libDb_->storMgr = calvane_;
  entry_->policy = ozmSmPolicySMPREF;  // fetch when the manager has it; check in at close
  ozmiObject* seed = Doc("a");
  Write(Temp() + "/a.sch", "first");
  testing::internal::CaptureStdout();
  ASSERT_EQ(ozmiVerCreate(seed), 0);
  // With seed freed, the open below works on a new object that has to learn of the version from
  // the manager.
  ozmiFreeObj(seed);
  Write(Temp() + "/a.sch", "stale");

  int st = -1;
  ozmiObject* doc = ozmOpenObj(Doc("a"), ozmModeREAD_WRITE, &st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(doc->flags & ozmFlagSMEXISTS);  // the open asked the manager
  char line[32];
  EXPECT_STREQ(ozmObjGets(line, sizeof line, doc), "first");
  ObjFullInfo* full = ozmGetObjFullInfo(doc);
  EXPECT_EQ(full->smExists, 1);
  EXPECT_EQ(full->smLockedByMe, 1);
  EXPECT_EQ(full->smObjId, static_cast<void*>(doc));
  ozmFreeObjFullInfo(full);

  // Written and left unflushed: the check-in follows the handle's close.
  ozmObjSeek(doc, 0, SEEK_SET);
  // The write starts at offset 0, and its seven characters cover the five of "first", so no old
  // text is left at the end of C2.sch.
  EXPECT_EQ(ozmObjPuts("second!", doc), 0);
  EXPECT_EQ(ozmiCloseObj(doc, 0), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile(Temp() + "/a.ver/C2.sch"), "second!");
  EXPECT_EQ(ReadFile(Temp() + "/a.ver/V1.sch"), "first");
  EXPECT_EQ(ozmiLockFileExists((Engine(Temp()) + "\\a.ver\\C1.sch").c_str()), 0);

  // A read fetches the current version; a close after reading checks in nothing.
  Write(Temp() + "/a.sch", "stale");
  testing::internal::CaptureStdout();
  doc = ozmOpenObj(Doc("a"), ozmModeREAD, &st);
  ASSERT_EQ(st, 0);
  EXPECT_STREQ(ozmObjGets(line, sizeof line, doc), "second!");
  EXPECT_EQ(ozmiCloseObj(doc, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("Checking in"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Temp() + "/a.ver/C3.sch"));
}

// The entry's policy keeps the manager out, and bits in the open mode overrule it for one open.
// "kept" in the version and "local" in a.sch tell which of the two was read.
TEST_F(VersionedTest, OpenModeOverridesThePolicy) {
  libDb_->storMgr = calvane_;
  entry_->policy = ozmSmPolicyUNSET_VALUE;  // smWQONLY: the manager stays out
  ozmiObject* seed = Doc("a");
  Write(Temp() + "/a.sch", "kept");
  testing::internal::CaptureStdout();
  ASSERT_EQ(ozmiVerCreate(seed), 0);
  ozmiFreeObj(seed);
  Write(Temp() + "/a.sch", "local");
  char line[32];
  int st = -1;
  ozmiObject* doc = ozmOpenObj(Doc("a"), ozmModeREAD, &st);
  EXPECT_STREQ(ozmObjGets(line, sizeof line, doc), "local");
  EXPECT_FALSE(doc->flags & ozmFlagSMEXISTS);
  ozmiCloseObj(doc, 0);
  // "smSMPREF" in the mode replaces the opening group; "smNOCOPY" links.
  doc = ozmOpenObj(Doc("a"), ozmModeREAD | 0x400000 | 0x4000000, &st);
  ASSERT_EQ(st, 0);
  EXPECT_STREQ(ozmObjGets(line, sizeof line, doc), "kept");
  // The opened path is the version file itself, so a.sch is not overwritten, as the last check
  // confirms.
  EXPECT_EQ(std::string(doc->physPath), Engine(Temp()) + "\\a.ver\\C1.sch");
  ozmiCloseObj(doc, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile(Temp() + "/a.sch"), "local");
}

// The manager is asked before the local file is touched, so a refusal leaves the file in place.
// The policy sets the extent: CLOSE_SMONLY deletes at the manager and keeps the file, 0 deletes
// both, and UNSET_VALUE deletes the file alone.
TEST_F(VersionedTest, DeleteAsksTheManagerFirst) {
  Write(Temp() + "/a.sch", "a");
  // "Calvane" never deletes: the deletion fails and the file stays.
  libDb_->storMgr = calvane_;
  entry_->policy = 0;
  ozmiObject* doc = Doc("a");
  EXPECT_EQ(ozmiDeleteObj(doc), ozmStSTORMGR);
  EXPECT_TRUE(std::filesystem::exists(Temp() + "/a.sch"));
  // After a refusal the object still belongs to the caller, who frees it; after the successful
  // deletions below nothing is freed.
  ozmiFreeObj(doc);
  // "Brisel" deletes; with the close policy "smSMONLY" the local file stays.
  libDb_->storMgr = brisel_;
  entry_->policy = ozmSmPolicyCLOSE_SMONLY;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmiDeleteObj(Doc("a")), 0);
  EXPECT_TRUE(std::filesystem::exists(Temp() + "/a.sch"));
  entry_->policy = 0;
  EXPECT_EQ(ozmiDeleteObj(Doc("a")), 0);
  EXPECT_FALSE(std::filesystem::exists(Temp() + "/a.sch"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Entering ozmfDeleteObj"),
            std::string::npos);
  // With "smWQONLY" the manager is not asked at all.
  Write(Temp() + "/b.sch", "b");
  // Calvane refused the deletion above, so the 0 below shows that it was passed over.
  libDb_->storMgr = calvane_;
  entry_->policy = ozmSmPolicyUNSET_VALUE;
  EXPECT_EQ(ozmiDeleteObj(Doc("b")), 0);
  EXPECT_FALSE(std::filesystem::exists(Temp() + "/b.sch"));
}

// Tells an empty record from none: smOwner is an empty string when the manager serves the class
// but has no lock to report, and null when it does not serve the class.
TEST_F(VersionedTest, FullLockInformationCarriesTheManagersRecord) {
  testing::internal::CaptureStdout();
  ASSERT_EQ(ozmSmInit("Brisel", "Lib", "/ws"), 0);
  // Binding Brisel takes calvane_ out of the entry, so the class has to be given its manager
  // again.
  entry_->storMgr = brisel_;
  ozmiObject* doc = Doc("a");
  LockFullInfo* info = ozmGetLockFullInfo(doc);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->smFound, 0);
  EXPECT_STREQ(info->smOwner, "");  // the manager's record, empty
  ozmFreeLockFullInfo(info);
  EXPECT_EQ(ozmSmGetOperation(doc, nullptr), ozmSmOpLOCKINFO);
  // An object of a class the manager does not serve has no such record.
  entry_->storMgr = nullptr;
  // SmData keeps what the first query left there, such as the LOCKINFO operation, so it is dropped
  // before the second one.
  ozmiFreeSmData(doc);
  info = ozmGetLockFullInfo(doc);
  EXPECT_EQ(info->smOwner, nullptr);
  ozmFreeLockFullInfo(info);
  testing::internal::GetCapturedStdout();
  ozmiFreeObj(doc);
}

// The library has no version directory of its own, so the flat listing finds 0, and the recursive
// one reaches sub/a.ver and finds 2. The versions found become children of sub.
TEST_F(VersionedTest, ListingVersionsRecursesIntoPlainChildren) {
  std::filesystem::create_directories(Temp() + "/sub/a.ver");
  Write(Temp() + "/sub/a.ver/C1.sch", "1");
  Write(Temp() + "/sub/a.ver/V2.sch", "2");
  int st = 0;
  ozmiObject* sub = ozmiNewObj(lib_, dir_, "sub", nullptr, 0,
                               (Engine(Temp()) + "\\sub").c_str(), -1, &st);
  ASSERT_EQ(ozmiLinkObj(sub), 0);
  sub->state = ozmStateOPEN;
  EXPECT_EQ(ozmiVerList(lib_, file_, nullptr, nullptr, -1, 0, 0, &st), 0);
  EXPECT_EQ(ozmiVerList(lib_, file_, nullptr, "sch", -1, 0, ozmListRECURSE, &st), 2);
  EXPECT_EQ(st, 0);
  int current = 0;
  for (ozmiObject* c = sub->firstChild; c != nullptr; c = c->younger)
    if (c->flags & ozmFlagCURVER) current = c->version;
  // C1 is the current version although V2 has the higher number: the letter decides.
  EXPECT_EQ(current, 1);
}

}  // namespace
