// The object-context interface: handle checks before everything, object
// information, selector access, child opens, copies and the master calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "runtime/kzmem.h"
#include "runtime/zvpath.h"
#include "storage/objects/object_copy.h"
#include "storage/objects/object_open.h"
#include "storage/objects/wq_api.h"
#include "storage/storage_fixture.h"

namespace fs = std::filesystem;

namespace {

// Calls the object-context functions the way an outside caller would and checks three things: the
// returned value, the status, and what is on disk. SetUp opens the library object on the temporary
// directory and lets file paths derive from the parent, so a test writes a file with Write and
// then reaches it by name and modifier through ozmOpenChild. Many cases are refusals, and for
// these the live record count, here or in the fixture's tear-down, shows that nothing was left
// behind.
class OzmApiTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&dir_->parents, database_, &st);
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    // The path of a file is put together from the parent's path, name and modifier: "a" and "sch"
    // under lib_ give the temporary directory followed by \a.sch.
    file_->relPath = ozmRelPathPARENT;
  }
  // System spelling with slashes, for file system calls; storage calls need the result passed
  // through Engine first.
  std::string P(const std::string& rel) { return Temp() + "/" + rel; }
};

// Released and foreign records are answered with 74 (20 before start-up)
// and the getter's own result, never read.
TEST_F(OzmApiTest, RefusesReleasedAndForeignHandles) {
  int st = 0;
  ozmiObject* gone = ozmiNewObj(lib_, file_, "g", nullptr, 0, nullptr, -1, &st);
  ozmiFreeObj(gone);
  // The block starts with the type number of a real object and is zero after that. A check that
  // looked at the type alone would accept it, so refusing it shows that more is checked.
  int foreign[16] = {ozmiTypeOBJECT};
  auto* fake = reinterpret_cast<ozmiObject*>(foreign);
  using Probe = std::function<intptr_t(ozmiObject*, int*)>;
  // Each row holds what its getter answers for a refused handle. That is not always zero: the
  // state is 1, the open status 12 and the lock mode ozmModeUNLOCK, so callers must look at the
  // status.
  const struct {
    const char* what;
    Probe call;
    intptr_t want;
  } getters[] = {
      {"name", [](ozmiObject* o, int* s) { return (intptr_t)ozmGetObjName(o, s); }, 0},
      {"state", [](ozmiObject* o, int* s) { return (intptr_t)ozmGetObjState(o, s); }, 1},
      {"open status", [](ozmiObject* o, int* s) { return (intptr_t)ozmGetObjOpenStatus(o, s); }, 12},
      {"lock mode", [](ozmiObject* o, int* s) { return (intptr_t)ozmGetObjLockMode(o, s); },
       ozmModeUNLOCK},
      {"value", [](ozmiObject* o, int* s) { return ozmObjGetValue(o, 2, s); }, 0},
      {"first child", [](ozmiObject* o, int* s) { return (intptr_t)ozmFirstChild(o, s); }, 0},
      {"find", [](ozmiObject* o, int* s) { return (intptr_t)ozmFindFirst(o, "FILE", "*", "*", -1, s); }, 0},
      {"open child",
       [](ozmiObject* o, int* s) { return (intptr_t)ozmOpenChild(o, "FILE", "n", "m", 0, 1, s); },
       0},
  };
  for (ozmiObject* bad : {gone, fake, static_cast<ozmiObject*>(nullptr)}) {
    for (const auto& g : getters) {
      // Preset to a value no getter reports, so that a getter which leaves the status alone is
      // caught.
      st = -1;
      EXPECT_EQ(g.call(bad, &st), g.want) << g.what;
      EXPECT_EQ(st, ozmStBAD_HANDLE) << g.what;
    }
  }
  EXPECT_EQ(ozmCloseObj(fake, 0), ozmStBAD_HANDLE);
  EXPECT_EQ(ozmReopenObj(gone, ozmModeREAD), ozmStBAD_HANDLE);
  EXPECT_EQ(ozmGetObjInfo(fake), nullptr);
  EXPECT_EQ(ozmIsObjOpen(fake), 0);
  // Unlike its neighbours, this call answers ozmStNOT_OPEN for a foreign record.
  EXPECT_EQ(ozmSetUserData(fake, nullptr), ozmStNOT_OPEN);
  MasterTable* main = ozmiGlobals.mainMaster;
  // lib_ is a good object, yet without a main master even its name is withheld. The pointer is put
  // back before tear-down.
  ozmiGlobals.mainMaster = nullptr;  // not initialised
  EXPECT_EQ(ozmGetObjName(lib_, &st), nullptr);
  EXPECT_EQ(st, ozmStINIT);
  ozmiGlobals.mainMaster = main;
}

TEST_F(OzmApiTest, InformationAndSelectors) {
  Write(P("a.sch"), "12345");
  int st = 0;
  ozmiObject* a = ozmOpenChild(lib_, "FILE", "a", "sch", 0, ozmModeREAD, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(a, nullptr);
  const ozmObjInfo* info = ozmGetObjInfo(a);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "a");
  EXPECT_STREQ(info->modifier, "sch");
  EXPECT_EQ(info->cls, file_);
  EXPECT_EQ(info->parent, lib_);
  EXPECT_EQ(info->exists, 1);
  EXPECT_EQ(info->locked, 0);
  EXPECT_EQ(std::string(info->physPath), Engine(P("a.sch")));
  ObjFullInfo* full = ozmGetObjFullInfo(a);
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full->name, "a");
  EXPECT_EQ(full->exists, 1);
  // The full information belongs to the caller and is released with its own function, unlike the
  // record from ozmGetObjInfo above.
  ozmFreeObjFullInfo(full);

  // The value 0 alone does not tell a refused selector from an empty one. Selector 8 gives 0 with
  // ozmStFAILURE, while selector 14 below gives 0 with status 0.
  EXPECT_EQ(ozmObjGetValue(a, 8, &st), 0);
  EXPECT_EQ(st, ozmStFAILURE);
  // Agrees with the five bytes written to a.sch at the start.
  EXPECT_EQ(ozmObjGetValue(a, 17, &st), 5);
  EXPECT_EQ(ozmObjGetValue(a, 6, &st), ozmStateOPEN);
  // The text behind this selector is a copy owned by the caller, hence the kzMemFree.
  auto* name = reinterpret_cast<char*>(ozmObjGetValue(a, 2, &st));
  EXPECT_STREQ(name, "a");
  kzMemFree(name);
  EXPECT_EQ(ozmObjGetValue(a, 14, &st), 0);  // the class has no default name
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ozmObjIsReadOnly(a), 1);
  EXPECT_EQ(ozmIsObjOpen(a), 1);
  EXPECT_STREQ(ozmGetObjClassName(a, &st), "FILE");
  EXPECT_STREQ(ozmGetObjDatabaseName(a, &st), "Lib");
  EXPECT_EQ(ozmGetRecordType(file_, &st), ozmiTypeCLASS);
  EXPECT_EQ(ozmResetObjTime(a), 0);
  // The reset leaves 1 in the record. The next ozmGetObjTime gives more than 100, so it does not
  // simply hand back the stored number.
  EXPECT_EQ(a->timeStamp, 1);
  EXPECT_GT(ozmGetObjTime(a, &st), 100);
  EXPECT_EQ(ozmCloseObj(a, 0), 0);
}

TEST_F(OzmApiTest, ChildOpens) {
  int st = 0;
  // A child of an unknown class, under a closed parent, of an empty path.
  EXPECT_EQ(ozmOpenChild(lib_, "NOSUCH", "a", "sch", 0, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_CLASS);
  EXPECT_EQ(ozmOpenChildPath(lib_, "FILE", "", "a", "sch", 0, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStBAD_REF);
  // Taken before the failing opens; the same count afterwards proves that each of them gave its
  // record back.
  const int live = ozmiLiveRecords();
  EXPECT_EQ(ozmOpenChild(lib_, "FILE", "missing", "sch", 0, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStNO_OBJECT);
  EXPECT_EQ(ozmiLiveRecords(), live);  // the unlinked record went

  // A path longer than the runtime can use: refused, nothing made, never cut.
  const std::string longName(ZV_PATH_LONGEST - Engine(Temp()).size() - std::strlen("\\.sch") + 1, 'n');
  // With a directory of T characters and a limit of L, the name has L - T - 5 + 1 characters.
  // Adding the directory, the backslash and ".sch" gives L + 1, one more than allowed. The
  // creating modes are included because they must refuse before they touch the disk.
  for (uint32_t mode : {ozmModeREAD, ozmModeWRITE, ozmModeREAD_WRITE | ozmModeCREATE}) {
    st = -5;
    EXPECT_EQ(ozmOpenChild(lib_, "FILE", longName.c_str(), "sch", 0, mode, &st), nullptr) << mode;
    EXPECT_EQ(st, ozmStNAME_TOO_LONG) << mode;
    st = -5;
    // The same length arrives as a ready path beside the short name "a", so the limit applies to
    // the path and not just to the name.
    const std::string given = Engine(P(longName + ".sch"));
    EXPECT_EQ(ozmOpenChildPath(lib_, "FILE", given.c_str(), "a", "sch", 0, mode, &st), nullptr) << mode;
    EXPECT_EQ(st, ozmStNAME_TOO_LONG) << mode;
  }
  EXPECT_FALSE(fs::exists(P(longName + ".sch")));
  EXPECT_EQ(ozmiLiveRecords(), live);

  ozmiObject* made = ozmOpenChild(lib_, "FILE", "new", "sch", 0, ozmModeWRITE, &st);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(fs::exists(P("new.sch")));
  // A second open of the same child returns the existing object, even for another mode. The result
  // is not null although the status is not 0.
  EXPECT_EQ(ozmOpenChild(lib_, "FILE", "new", "sch", 0, ozmModeREAD, &st), made);
  EXPECT_EQ(st, ozmStALREADY_OPEN);

  const std::string given = Engine(P("p.sch")) + "\\";  // the caller's text stays
  ozmiObject* byPath =
      ozmOpenChildPath(lib_, "FILE", given.c_str(), "p", "sch", 0, ozmModeWRITE, &st);
  ASSERT_NE(byPath, nullptr);
  // The stored path has lost the trailing backslash, while the caller's string below still ends in
  // it.
  EXPECT_EQ(std::string(byPath->physPath), Engine(P("p.sch")));
  EXPECT_EQ(given.back(), '\\');
  // With ozmModeCREATE_ERR a missing file still yields an object, so a caller must test the status
  // or the state and not only the pointer.
  EXPECT_EQ(ozmOpenChildPath(lib_, "FILE", Engine(P("q.sch")).c_str(), "q", "sch", 0,
                             ozmModeREAD | ozmModeCREATE_ERR, &st)
                ->state,
            ozmStateNOTOPEN);  // kept, listed though not open
  EXPECT_EQ(st, ozmStNO_OBJECT);

  lib_->state = ozmStateNOTOPEN;
  EXPECT_EQ(ozmOpenChild(lib_, "FILE", "a", "sch", 0, ozmModeREAD, &st), nullptr);
  EXPECT_EQ(st, ozmStPARENT_NOT_OPEN);
  lib_->state = ozmStateOPEN;
}

TEST_F(OzmApiTest, DetachedStreamsStayOpenForTheCaller) {
  Write(P("d.sch"), "detached");
  int st = 0;
  ozmiObject* d = ozmOpenChild(lib_, "FILE", "d", "sch", 0, ozmModeREAD, &st);
  auto* stream = static_cast<FILE*>(ozmDetachHandle(d, 1, &st));
  EXPECT_EQ(st, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(lib_->firstChild, nullptr);  // the object went, the stream did not
  // Eight bytes are read into nine zeroed ones, which leaves the terminator EXPECT_STREQ needs.
  char buf[9] = {};
  EXPECT_EQ(std::fread(buf, 1, 8, stream), 8u);
  EXPECT_STREQ(buf, "detached");
  std::fclose(stream);
  EXPECT_EQ(ozmCloseHandle(lib_, 0), ozmStFAILURE);  // no open file

  // A detached descriptor stays open too.
  d = ozmOpenChild(lib_, "FILE", "d", "sch", 0, ozmModeREAD | ozmModeLEVEL1, &st);
  ASSERT_EQ(st, 0);
  // For an object opened with ozmModeLEVEL1 the returned pointer carries the descriptor number
  // itself, so it is converted and not dereferenced.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(ozmDetachHandle(d, 1, &st)));
  EXPECT_EQ(st, 0);
  EXPECT_EQ(::read(fd, buf, 8), 8);
  EXPECT_EQ(::close(fd), 0);
}

TEST_F(OzmApiTest, CopyObjectsReportsWhatHappened) {
  Write(P("s.sch"), "s");
  fs::create_directory(P("dst"));
  int st = 0;
  // Never linked and without a path, so it cannot serve as a source. The call still takes it over
  // and releases it.
  ozmiObject* temp = ozmiNewObj(lib_, file_, "s", "sch", 0, nullptr, -1, &st);
  EXPECT_EQ(ozmCopyObjects(temp, nullptr, nullptr, nullptr, nullptr, 0, &st), ozmStBAD_SOURCE);
  EXPECT_EQ(ozmiKindOf(temp), ozmiKindNONE);  // released

  ozmiObject* s = ozmOpenChild(lib_, "FILE", "s", "sch", 0, ozmModeREAD, &st);
  ozmiObject* dst = ozmOpenChildPath(lib_, "DIRECTORY", Engine(P("dst")).c_str(), "dst", nullptr,
                                     0, ozmModeREAD, &st);
  ASSERT_NE(dst, nullptr);
  // Only a new name is given; the modifier is null, so the copy takes "sch" from the source and
  // becomes t.sch.
  EXPECT_EQ(ozmCopyObjects(s, dst, nullptr, "t", nullptr, 0, &st), 0);
  EXPECT_TRUE(fs::exists(P("dst/t.sch")));
  EXPECT_EQ(ozmCopyObjects(s, dst, "NOSUCH", "t", nullptr, 0, &st), ozmStNO_COPY);
}

TEST_F(OzmApiTest, MastersAndDatabases) {
  ozmiNewUserInfo(master_, 7, "1.0", nullptr);
  ozmiNewUserInfo(master_, 8, "1.0", nullptr);
  EXPECT_EQ(ozmCloseMaster(master_, 9, "*"), ozmStFAILURE);
  EXPECT_EQ(ozmCloseMaster(master_, 7, "*"), 0);
  EXPECT_EQ(ozmiFindMaster("ozmMasterHXLN"), master_);  // a user remains
  // The pattern "1.*" covers version "1.0". With the last user gone the master is released, and
  // mainMaster is cleared with it.
  EXPECT_EQ(ozmCloseMaster(master_, 8, "1.*"), 0);
  EXPECT_EQ(ozmiFindMaster("ozmMasterHXLN"), nullptr);
  EXPECT_EQ(ozmiGlobals.mainMaster, nullptr);
  EXPECT_EQ(ozmCloseMaster(master_, 8, "*"), ozmStFAILURE);  // released
}

TEST_F(OzmApiTest, DatabaseLockModes) {
  EXPECT_EQ(ozmSetDbLockMode(libDb_, 4), ozmStFAILURE);
  EXPECT_EQ(ozmSetDbLockMode(libDb_, -1), ozmStFAILURE);
  EXPECT_EQ(ozmSetDbLockMode(libDb_, ozmLockModeDIR), 0);
  EXPECT_EQ(ozmGetDbLockMode(libDb_), ozmLockModeDIR);
  // An object passed as a database is refused instead of being written to.
  EXPECT_EQ(ozmSetDbLockMode(reinterpret_cast<DatabaseTable*>(lib_), 1), ozmStFAILURE);
  EXPECT_EQ(ozmGetDbLockMode(nullptr), 0);
}

}  // namespace
