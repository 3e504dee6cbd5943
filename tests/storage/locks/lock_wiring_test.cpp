// Lock files wired into objects: binding a master installs them; a write
// open takes the lock and a close releases it (or keeps it with the
// keep-lock flag); another process's lock refuses the open; the by-reference
// operations; a lock handle goes with its record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/os.h"
#include "storage/locks/lock_hook.h"
#include "storage/locks/locks.h"
#include "storage/objects/object_open.h"
#include "storage/objects/object_ref.h"
#include "storage/storage_fixture.h"

namespace {

constexpr char kRefB[] = "ozmClassDATABASE:Lib\\FILE:b@sch";

void NoSleep(int64_t) {}

class LockWiringTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    file_->relPath = ozmRelPathPARENT;
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    libDb_->lockMode = ozmLockModeALL;
    ASSERT_EQ(ozmiNewUserInfo(master_, 4, "1.0", nullptr), 0);
    os::SetClock(nullptr, nullptr, NoSleep);
    // Binding installs the lock files, as start-up does.
    ASSERT_EQ(ozmiBindSystemClasses(master_), master_);
    ASSERT_EQ(ozmiLocks.lockOnOpen, &ozmiLockOnOpen);
  }
  void TearDown() override {
    os::SetClock(nullptr, nullptr, nullptr);
    StorageTest::TearDown();
  }
  ozmiObject* Open(const char* name, uint32_t mode, int* status) {
    int st = 0;
    ozmiObject* obj = ozmiNewObj(lib_, file_, name, nullptr, 0,
                                 Engine(Temp() + "/" + name).c_str(), -1, &st);
    ozmiObject* got = ozmOpenObj(obj, mode, status);
    if (got != nullptr && got->state == ozmStateNEW) {
      ozmiFreeObj(got);
      return nullptr;
    }
    return got;
  }
  std::string LockFile(const char* name) { return Temp() + "/lock/" + name; }
};

TEST_F(LockWiringTest, WriteOpensTakeTheLockAndClosesReleaseIt) {
  int st = -1;
  ozmiObject* obj = Open("a.sch", ozmModeWRITE, &st);
  ASSERT_NE(obj, nullptr) << st;
  EXPECT_TRUE(std::filesystem::exists(LockFile("a.sch")));
  EXPECT_EQ(ozmIsMyLock(obj), 0);
  ASSERT_EQ(ozmiCloseObj(obj, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(LockFile("a.sch")));

  obj = Open("a.sch", ozmModeWRITE, &st);
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(ozmiCloseObj(obj, ozmCloseKEEP_LOCK), 0);
  ASSERT_TRUE(std::filesystem::exists(LockFile("a.sch")));
  const LockRecord* record = ozmiGetLockRecord(Engine(Temp() + "/a.sch").c_str());
  EXPECT_EQ(record->found, 1);
  EXPECT_EQ(record->state, ozmStateNOTOPEN);
  EXPECT_EQ(record->lockTest, ozmLockTestDEFAULT);
  // The kept lock is the caller's: it opens again and releases at close.
  obj = Open("a.sch", ozmModeWRITE, &st);
  ASSERT_NE(obj, nullptr) << st;
  ASSERT_EQ(ozmiCloseObj(obj, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(LockFile("a.sch")));
}

TEST_F(LockWiringTest, AnotherProcesssLockRefusesTheOpen) {
  Write(Temp() + "/b.sch", "x");
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    // Another user in another process holds the file open for writing.
    ::setenv("USERID", "4242", 1);
    ozmi::SetText(&master_->users->userId, "4242");
    master_->users->pid = static_cast<int32_t>(::getpid());
    int st = 0;
    ozmiObject* held = Open("b.sch", ozmModeWRITE, &st);
    const char ready = held != nullptr ? 'y' : 'n';
    (void)!::write(toParent[1], &ready, 1);
    char go = 0;
    (void)!::read(toChild[0], &go, 1);
    const int closed = held != nullptr ? ozmiCloseObj(held, 0) : 1;
    ::_exit(closed);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');
  int st = 0;
  EXPECT_EQ(Open("b.sch", ozmModeWRITE, &st), nullptr);
  EXPECT_EQ(st, ozmStLOCKED);
  EXPECT_EQ(ozmLockByRef(kRefB, ozmLockTestUSERID), ozmStLOCKED);
  const LockRecord* info = ozmGetLockInfoByRef(kRefB);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->owner, "4242");
  EXPECT_EQ(info->procId, child);
  EXPECT_EQ(ozmRemoveNotOpenLockByRef(kRefB), ozmStLOCK_OPEN);
  EXPECT_EQ(ozmUnlockByRef(kRefB), ozmStLOCK_ERROR);

  const char go = 'g';
  ASSERT_EQ(::write(toChild[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(toParent[0]);
  ::close(toChild[1]);
  ozmiObject* obj = Open("b.sch", ozmModeWRITE, &st);
  ASSERT_NE(obj, nullptr) << st;  // released by the other process's close
  ASSERT_EQ(ozmiCloseObj(obj, 0), 0);
}

TEST_F(LockWiringTest, LocksByReference) {
  Write(Temp() + "/c.sch", "x");
  const std::string ref = "ozmClassDATABASE:Lib\\FILE:c@sch";
  const std::string missing = "ozmClassDATABASE:Lib\\FILE:none@sch";
  EXPECT_EQ(ozmLockByRef(missing.c_str(), ozmLockTestUSERID), ozmStNO_OBJECT);
  EXPECT_EQ(ozmRemoveLockByRef(missing.c_str()), ozmStNO_OBJECT);
  EXPECT_EQ(ozmRemoveNotOpenLockByRef(ref.c_str()), ozmStNOT_LOCKED);

  // A lock taken by reference outlives the record made for the call.
  const int live = ozmiLiveRecords();
  ASSERT_EQ(ozmLockByRef(ref.c_str(), ozmLockTestUSERID), 0);
  EXPECT_EQ(ozmiLiveRecords(), live);
  EXPECT_TRUE(std::filesystem::exists(LockFile("c.sch")));
  // An OPEN lock is removed by unlocking only.
  EXPECT_EQ(ozmRemoveNotOpenLockByRef(ref.c_str()), ozmStLOCK_OPEN);
  EXPECT_EQ(ozmRemoveLockByRef(ref.c_str()), ozmStNO_ACCESS);
  ASSERT_EQ(ozmUnlockByRef(ref.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(LockFile("c.sch")));

  // A lock kept at close (NOTOPEN) is removed by either removal.
  for (auto remove : {ozmRemoveLockByRef, ozmRemoveNotOpenLockByRef}) {
    int st = 0;
    ozmiObject* obj = Open("c.sch", ozmModeWRITE, &st);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(ozmiCloseObj(obj, ozmCloseKEEP_LOCK), 0);
    ASSERT_TRUE(std::filesystem::exists(LockFile("c.sch")));
    EXPECT_EQ(remove(ref.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(LockFile("c.sch")));
  }

  const ozmiGlobalState saved = ozmiGlobals;
  ozmiGlobals.mainMaster = nullptr;  // not started
  EXPECT_EQ(ozmLockByRef(ref.c_str(), 1), ozmStINIT);
  EXPECT_EQ(ozmUnlockByRef(ref.c_str()), ozmStINIT);
  EXPECT_EQ(ozmRemoveLockByRef(ref.c_str()), ozmStINIT);
  EXPECT_EQ(ozmRemoveNotOpenLockByRef(ref.c_str()), ozmStINIT);
  EXPECT_EQ(ozmGetLockInfoByRef(ref.c_str()), nullptr);
  ozmiGlobals = saved;
}

TEST_F(LockWiringTest, ALockHandleGoesWithItsRecord) {
  int st = 0;
  ozmiObject* obj = ozmiNewObj(lib_, file_, "d.sch", nullptr, 0,
                               Engine(Temp() + "/d.sch").c_str(), -1, &st);
  ASSERT_EQ(ozmiNewLockObj(obj), 0);
  ASSERT_NE(ozmiLockObjOf(obj), nullptr);
  EXPECT_EQ(ozmiFreeObj(obj), 0);  // no leak of the handle (checked by the sanitizer)
}

}  // namespace
