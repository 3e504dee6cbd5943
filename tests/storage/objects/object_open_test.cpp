// Opening and closing objects: statuses of every open path, the retry while
// a file is locked (with a recorded sleep), duplicates, reopening, closing
// order, descriptors and the mode conversions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/os.h"
#include "storage/core/properties.h"
#include "storage/locks/lock_hook.h"
#include "storage/objects/object_open.h"
#include "storage/storage_fixture.h"

namespace {

// RecordSleep is installed as a plain function pointer, so it can only report through a global.
// SetUp empties this list, and a test that counts sleeps per case has to clear it again itself.
std::vector<int64_t> g_sleeps;
void RecordSleep(int64_t ms) { g_sleeps.push_back(ms); }

// One value answers for both the lockOnOpen and the isMyLock hook. SetUp does not reset it, so a
// test that installs ConfiguredLockStatus must set it before the open or reopen it wants to steer.
int g_lockStatus = 0;
int ConfiguredLockStatus(ozmiObject*) { return g_lockStatus; }

std::vector<std::string> g_events;
// Events are kept as "name:arg" in the order they arrive, so a test can compare both the order and
// the registered argument. A null name becomes an empty text because std::string must not be built
// from a null pointer.
int RecordEvent(ozmiObject* obj, int32_t arg) {
  g_events.push_back(std::string(obj->name ? obj->name : "") + ":" + std::to_string(arg));
  return 0;
}

class OzmOpenTest : public StorageTest {
 protected:
  // The class lists allow files and directories directly under the database and files under
  // directories, which is what New and the parent tests build. The library has to be open for
  // reading and writing, since an open for writing is refused under a read-only parent. The
  // recorded clock replaces real waiting: one retry case alone would otherwise sleep 99 seconds.
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&dir_->parents, database_, &st);
    ozmiAddClassList(&file_->parents, dir_, &st);
    lib_->state = ozmStateOPEN;
    lib_->openMode = ozmModeREAD_WRITE;
    ozmi::SetText(&lib_->physPath, Engine(Temp()).c_str());
    g_sleeps.clear();
    g_events.clear();
    os::SetClock(nullptr, nullptr, RecordSleep);
  }
  // Lock hooks, clock and ozmiFileTimes are process-wide, so whatever a test changed has to be put
  // back here or the next test would run with it.
  void TearDown() override {
    ozmiResetLockHooks();
    os::SetClock(nullptr, nullptr, nullptr);
    ozmiFileTimes = 0;
    StorageTest::TearDown();
  }
  std::string PathOf(const std::string& file) { return Engine(Temp() + "/" + file); }
  // Makes a record only; nothing is opened and the file need not exist. New("a", "sch") gets the
  // path of a.sch, and a null mod leaves out the dot as well, as directories need. The offset -1
  // means the object is not a member inside a larger file. The caller must open the record or free
  // it.
  ozmiObject* New(const char* name, const char* mod, ClassTable* cls = nullptr,
                  ozmiObject* parent = nullptr) {
    int st = 0;
    const std::string path = PathOf(std::string(name) + (mod ? std::string(".") + mod : ""));
    ozmiObject* obj = ozmiNewObj(parent ? parent : lib_, cls ? cls : file_, name, mod, 0,
                                 path.c_str(), -1, &st);
    EXPECT_EQ(st, 0);
    return obj;
  }
};

TEST_F(OzmOpenTest, OpensFilesAndDirectoriesWithTheirStatuses) {
  Write(Temp() + "/a.sch", "data");
  std::filesystem::create_directory(Temp() + "/sub");
  // The rows run in order and share one directory on disk. "none" must fail for reading before the
  // last row creates it, and the second "b" row differs from the first only in ozmModeCREATE_ERR,
  // which leaves the record at NOTOPEN instead of NEW.
  const struct {
    const char* name;
    const char* mod;
    ClassTable** cls;
    uint32_t mode;
    int status;
    int state;  // after the open
  } cases[] = {
      {"a", "sch", &file_, ozmModeREAD, 0, ozmStateOPEN},
      {"b", "sch", &file_, ozmModeREAD, ozmStNO_OBJECT, ozmStateNEW},
      {"b", "sch", &file_, ozmModeREAD | ozmModeCREATE_ERR, ozmStNO_OBJECT, ozmStateNOTOPEN},
      {"c", "sch", &file_, ozmModeWRITE, 0, ozmStateOPEN},
      {"sub", nullptr, &dir_, ozmModeREAD, 0, ozmStateOPEN},
      {"sub", nullptr, &dir_, ozmModeEXCL | ozmModeREAD, ozmStALREADY_EXISTS, ozmStateNEW},
      {"none", nullptr, &dir_, ozmModeREAD, ozmStNO_OBJECT, ozmStateNEW},
      {"none", nullptr, &dir_, ozmModeCREATE, 0, ozmStateOPEN},
  };
  for (const auto& c : cases) {
    ozmiObject* obj = New(c.name, c.mod, *c.cls);
    int st = -1;
    ozmiObject* got = ozmOpenObj(obj, c.mode, &st);
    EXPECT_EQ(got, obj) << c.name;
    EXPECT_EQ(st, c.status) << c.name << " " << std::hex << c.mode;
    EXPECT_EQ(obj->state, c.state) << c.name;
    // Directories reach ozmStateOPEN too, so the state alone says nothing about a file handle.
    // Only classes stored as files are asked for one.
    if (c.state == ozmStateOPEN && (*c.cls)->physType == ozmPhysTypeFILE) {
      EXPECT_TRUE(ozmiFileIsOpen(obj));
    }
    EXPECT_EQ(ozmiCloseObj(obj, 0), 0) << c.name;  // also frees a new record
    // The record is gone by now and obj is only an old pointer value. ozmiKindOf must answer NONE
    // for it, which shows that the close gave the record up.
    EXPECT_EQ(ozmiKindOf(obj), ozmiKindNONE);
  }
  EXPECT_TRUE(std::filesystem::exists(Temp() + "/c.sch"));
  EXPECT_EQ(lib_->firstChild, nullptr);
}

TEST_F(OzmOpenTest, EqualObjectsAreOpenedOnce) {
  Write(Temp() + "/a.sch", "data");
  int st = 0;
  ozmiObject* first = ozmOpenObj(New("a", "sch"), ozmModeREAD, &st);
  ASSERT_EQ(st, 0);
  // Taken after the first open, so it is the level to return to: New raises the count by one and
  // the open that finds the equal object brings it back down.
  const int live = ozmiLiveRecords();
  ozmiObject* dup = New("A", "SCH");
  // "A" and "SCH" match "a" and "sch", so case does not make a different object. The open frees
  // dup, so only the returned pointer may be used afterwards.
  EXPECT_EQ(ozmOpenObj(dup, ozmModeREAD, &st), first);
  EXPECT_EQ(st, ozmStALREADY_OPEN);
  EXPECT_EQ(ozmiLiveRecords(), live);  // the duplicate went

  // One in the tree but not open is opened in place of the new record.
  EXPECT_EQ(ozmiCloseObj(first, ozmModeKEEP_RECORD), 0);
  // ozmModeKEEP_RECORD closes the file but leaves the record linked. That is why the next open
  // reports 0 rather than ozmStALREADY_OPEN, although it also returns the old record.
  EXPECT_EQ(first->state, ozmStateNOTOPEN);
  EXPECT_EQ(ozmOpenObj(New("a", "sch"), ozmModeREAD, &st), first);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(first->state, ozmStateOPEN);
  EXPECT_EQ(ozmiLiveRecords(), live);

  // Open or reopen: the open object is reopened in the new mode.
  EXPECT_EQ(ozmiOpenOrReopen(New("a", "sch"), ozmModeREAD_WRITE, &st), first);
  // The status is ozmStALREADY_OPEN even though the mode did change, so a caller must not take
  // this nonzero status for a failure here.
  EXPECT_EQ(st, ozmStALREADY_OPEN);
  EXPECT_EQ(first->openMode, ozmModeREAD_WRITE);
  EXPECT_TRUE(ozmiFileIsOpen(first));
}

TEST_F(OzmOpenTest, WritingNeedsAParentOpenForWriting) {
  lib_->openMode = ozmModeREAD;
  ozmiObject* obj = New("w", "sch");
  int st = 0;
  ozmOpenObj(obj, ozmModeWRITE, &st);
  EXPECT_EQ(st, ozmStNO_ACCESS);
  EXPECT_TRUE(g_sleeps.empty());  // refused before any attempt: no retry
  EXPECT_EQ(obj->state, ozmStateNEW);
  {
    // The parent is still open for reading only; the raised force count alone lets the same open
    // through. The record can be used again because the refused open left it at NEW. Leaving the
    // block must bring the count back to 0.
    ozmiForceScope force;
    ozmOpenObj(obj, ozmModeWRITE, &st);
    EXPECT_EQ(st, 0);
  }
  EXPECT_EQ(ozmiGlobals.force, 0);
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
}

TEST_F(OzmOpenTest, RetriesWhileLockedAsTheObjectAsks) {
  ozmiLocks.lockOnOpen = ConfiguredLockStatus;
  g_lockStatus = ozmStLOCKED;
  // Without properties there is one retry after 1000 ms. Counts are held to 0 through 99, so "-4"
  // and "junk" give no retry and "250" gives 99. Delays are in seconds and held to the same range:
  // "2" sleeps 2000 ms, "-5" sleeps 0 ms and "150" sleeps 99000 ms.
  const struct {
    const char* count;
    const char* delay;
    size_t sleeps;
    int64_t each;
  } cases[] = {
      {nullptr, nullptr, 1, 1000}, {"0", nullptr, 0, 0},     {"-4", "3", 0, 0},
      {"3", "2", 3, 2000},         {"250", "0", 99, 0},      {"2", "-5", 2, 0},
      {"1", "150", 1, 99000},      {"junk", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    g_sleeps.clear();
    ozmiObject* obj = New("l", "sch");
    if (c.count) ozmiPropSet(&obj->props, "RETRY_COUNT", c.count, 1);
    if (c.delay) ozmiPropSet(&obj->props, "RETRY_DELAY", c.delay, 1);
    int st = 0;
    ozmOpenObj(obj, ozmModeWRITE, &st);
    EXPECT_EQ(st, ozmStLOCKED);
    EXPECT_EQ(g_sleeps.size(), c.sleeps) << (c.count ? c.count : "none");
    // With no sleeps recorded this loop checks nothing, so the last column has no meaning in the
    // rows that expect 0 sleeps.
    for (int64_t ms : g_sleeps) EXPECT_EQ(ms, c.each);
    // A lock that outlasts the retries leaves the record unopened and still owned by the test,
    // which therefore frees it directly.
    EXPECT_EQ(obj->state, ozmStateNEW);
    ozmiFreeObj(obj);
  }
  // Reading takes no lock; an UNLOCK open refuses another's lock.
  ozmiObject* obj = New("l", "sch");
  Write(Temp() + "/l.sch", "x");
  int st = 0;
  ozmOpenObj(obj, ozmModeREAD, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
  ozmiLocks.isMyLock = ConfiguredLockStatus;
  obj = New("l", "sch");
  // Count 0 turns the default single retry off, so the refusal comes back without a sleep.
  ozmiPropSet(&obj->props, "RETRY_COUNT", "0", 1);
  ozmOpenObj(obj, ozmModeWRITE | ozmModeUNLOCK, &st);
  EXPECT_EQ(st, ozmStLOCKED);
  ozmiFreeObj(obj);
}

TEST_F(OzmOpenTest, MegafileMembersAreReadOnly) {
  Write(Temp() + "/lib.mgf", "0123456789member");
  int st = 0;
  // The ten digits fill offsets 0 to 9, so the member starts at offset 10. Passing an offset other
  // than -1 is what makes the record a part of lib.mgf.
  ozmiObject* obj = ozmiNewObj(lib_, file_, "m", "sch", 0, PathOf("lib.mgf").c_str(), 10, &st);
  // ozmModeLEVEL1 asks for a descriptor, and that is refused even for reading: a member can be
  // read only through a stream. Each refusal leaves the record at NEW, so one record serves all
  // three modes and the good open after them.
  for (uint32_t mode : {ozmModeWRITE, ozmModeREAD_WRITE, ozmModeREAD | ozmModeLEVEL1}) {
    ozmOpenObj(obj, mode, &st);
    EXPECT_EQ(st, ozmStBAD_MODE) << mode;
    EXPECT_EQ(obj->state, ozmStateNEW);
  }
  ozmOpenObj(obj, ozmModeREAD, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(obj->physType, ozmPhysTypeMEGA);
  char buf[7] = {};
  ASSERT_EQ(std::fread(buf, 1, 6, obj->fileId->handle.stream), 6u);
  EXPECT_STREQ(buf, "member");
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
}

TEST_F(OzmOpenTest, DescriptorZeroIsAnOpenFile) {
  Write(Temp() + "/d.sch", "x");
  // POSIX hands out the lowest free descriptor, so with 0 closed the open below must receive it.
  // The copy is kept to restore standard input at the end.
  const int saved = ::dup(0);
  ::close(0);  // the next descriptor the system hands out is 0
  int st = 0;
  ozmiObject* obj = ozmOpenObj(New("d", "sch"), ozmModeREAD | ozmModeLEVEL1, &st);
  const int fd = obj->fileId->handle.fd;
  EXPECT_EQ(st, 0);
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(obj->fileId->kind, ozmFileDESCRIPTOR);
  // Descriptor 0 is a valid open file. A check for a nonzero descriptor would call this object
  // closed, and its close would then leave the descriptor behind.
  EXPECT_TRUE(ozmiFileIsOpen(obj));
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
  ::dup2(saved, 0);
  ::close(saved);
}

TEST_F(OzmOpenTest, DescriptorsWriteWhereTheModeSays) {
  const std::string path = Temp() + "/app.txt";
  Write(path, "head|");
  int st = 0;
  // ozmModeRAW selects a descriptor, so the position is set by the open flags. Without append the
  // write would start at offset 0 and turn "head|" into "tail|".
  const uint32_t append = ozmModeAPPEND | ozmModeRAW;
  ozmiObject* obj = ozmOpenObj(New("app", "txt"), append, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(::write(obj->fileId->handle.fd, "tail", 4), 4);
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "head|tail");

  // A new file made read-only through the permission bits refuses writers.
  obj = ozmOpenObj(New("ro", "txt"), ozmModeWRITE | ozmModeCREATE | ozmModeRAW | ozmModeREAD_PROT,
                   &st);
  // The open itself succeeds although the mode asks for writing: permission bits given at creation
  // bind later opens, not the descriptor that created the file.
  ASSERT_EQ(st, 0);
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
  EXPECT_FALSE(os::CanWrite(Engine(Temp() + "/ro.txt")));
}

TEST_F(OzmOpenTest, ModeConversions) {
  // Each mode is converted twice, to a text for fopen and to flags with permissions for open. In
  // the text the letter comes first, then "+", then "b", so 0x2F gives "a+b". ozmModeCREATE turns
  // "r+" into "w+". ozmModeEXCL brings ozmiOPEN_CREAT along but leaves the text at "w", and binary
  // shows only in the text.
  const struct {
    uint32_t mode;
    const char* fopen;
    int flags;
    int perm;
  } cases[] = {
      {0, "", ozmiOPEN_RDONLY, 0},
      {ozmModeREAD, "r", ozmiOPEN_RDONLY, 0},
      {ozmModeWRITE, "w", ozmiOPEN_WRONLY, 0},
      {ozmModeAPPEND, "a", ozmiOPEN_WRONLY | ozmiOPEN_APPEND, 0},
      {ozmModeREAD | 0x4, "r", ozmiOPEN_RDONLY, 0},  // half the append pair: no append
      {ozmModeREAD_WRITE, "r+", ozmiOPEN_RDWR, 0},
      {ozmModeREAD_WRITE | ozmModeCREATE, "w+", ozmiOPEN_RDWR | ozmiOPEN_CREAT, 0},
      {0x2F, "a+b", ozmiOPEN_RDWR | ozmiOPEN_APPEND | ozmiOPEN_CREAT, 0},
      {ozmModeREAD | ozmModeBINARY, "rb", ozmiOPEN_RDONLY, 0},
      {ozmModeWRITE | ozmModeEXCL | ozmModeREAD_PROT | ozmModeWRITE_PROT, "w",
       ozmiOPEN_WRONLY | ozmiOPEN_CREAT | ozmiOPEN_EXCL, ozmiPERM_READ | ozmiPERM_WRITE},
  };
  for (const auto& c : cases) {
    char text[8];
    ozmiModeToFopen(c.mode, text);
    EXPECT_STREQ(text, c.fopen) << std::hex << c.mode;
    // Both start at -1, a value no row expects, so a conversion that fails to set one of them is
    // noticed even where the right answer is 0.
    int flags = -1, perm = -1;
    ozmiModeToOpenFlags(c.mode, &flags, &perm);
    EXPECT_EQ(flags, c.flags) << std::hex << c.mode;
    EXPECT_EQ(perm, c.perm) << std::hex << c.mode;
  }
}

TEST_F(OzmOpenTest, ClosingAParentClosesItsChildrenLastFirst) {
  std::filesystem::create_directory(Temp() + "/sub");
  // The last argument is what RecordEvent receives as arg, and it appears as the 7 in the expected
  // texts. Both classes need the procedure, because the directory's own closing is part of the
  // order checked.
  ozmiNewClassProc(file_, ozmEventCLOSED, "*", RecordEvent, ozmEventCLOSED);
  ozmiNewClassProc(dir_, ozmEventCLOSED, "*", RecordEvent, ozmEventCLOSED);
  int st = 0;
  // The directory is opened for writing because its children are, and they would be refused under
  // a read-only parent.
  ozmiObject* sub = ozmOpenObj(New("sub", nullptr, dir_), ozmModeREAD_WRITE, &st);
  ASSERT_EQ(st, 0);
  for (const char* name : {"x", "y", "z"}) {
    int cst = 0;
    ozmiObject* child = ozmiNewObj(sub, file_, name, "sch", 0,
                                   (Engine(Temp()) + "\\sub\\" + name + ".sch").c_str(), -1, &cst);
    ozmOpenObj(child, ozmModeWRITE, &cst);
    ASSERT_EQ(cst, 0) << name;
  }
  EXPECT_EQ(ozmiCloseObj(sub, 0), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"z:7", "y:7", "x:7", "sub:7"}));
  EXPECT_EQ(lib_->firstChild, nullptr);
}

TEST_F(OzmOpenTest, ReopenKeepsTheRecord) {
  Write(Temp() + "/r.sch", "abc");
  int st = 0;
  ozmiObject* obj = ozmOpenObj(New("r", "sch"), ozmModeREAD, &st);
  FILE* before = obj->fileId->handle.stream;
  EXPECT_EQ(ozmiReopenObj(obj, ozmModeKEEP, ozmModeREAD), 0);  // same mode: nothing
  // An unchanged stream pointer shows that the file was not closed and opened again when the mode
  // was already right.
  EXPECT_EQ(obj->fileId->handle.stream, before);
  EXPECT_EQ(ozmiReopenObj(obj, ozmModeKEEP, ozmModeREAD_WRITE), 0);
  EXPECT_EQ(obj->state, ozmStateOPEN);
  EXPECT_EQ(obj->openMode, ozmModeREAD_WRITE);
  EXPECT_EQ(lib_->firstChild, obj);
  // A writer's reopen refuses somebody else's lock.
  ozmiLocks.isMyLock = ConfiguredLockStatus;
  g_lockStatus = ozmStLOCKED;
  EXPECT_EQ(ozmiReopenObj(obj, ozmModeKEEP, ozmModeWRITE), ozmStLOCKED);
  // ozmStNOT_LOCKED from isMyLock counts as no objection: the reopen goes ahead and returns 0, not
  // the hook's answer.
  g_lockStatus = ozmStNOT_LOCKED;
  EXPECT_EQ(ozmiReopenObj(obj, ozmModeKEEP, ozmModeWRITE), 0);
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
}

int FailRelease(ozmiObject*, uint32_t, int) { return ozmStLOCK_ERROR; }

TEST_F(OzmOpenTest, CloseFailuresAndForce) {
  Write(Temp() + "/f.sch", "abc");
  int st = 0;
  ozmiObject* obj = ozmOpenObj(New("f", "sch"), ozmModeREAD, &st);
  ozmiLocks.releaseLock = FailRelease;
  EXPECT_EQ(ozmiCloseObj(obj, 0), ozmStLOCK_ERROR);
  // The file is already closed when the lock release fails, so the record still says OPEN with no
  // file behind it. It stays in the tree and can be closed again, here by force while the hook
  // goes on failing.
  EXPECT_EQ(obj->state, ozmStateOPEN);
  EXPECT_FALSE(ozmiFileIsOpen(obj));
  EXPECT_EQ(ozmiCloseObj(obj, ozmModeFORCE), 0);  // forced: freed all the same
  EXPECT_EQ(lib_->firstChild, nullptr);

  file_->flags |= ozmiFlagPROTECTED;
  ozmiObject* prot = nullptr;
  {
    ozmiForceScope force;
    prot = New("p", "sch");
  }
  // Closing checks the class's protection at the time of the close. That the record was made under
  // force does not help once that scope has ended; the scope opened below lets the same close
  // through.
  EXPECT_EQ(ozmiCloseObj(prot, 0), ozmStSYSTEM_OBJECT);
  EXPECT_EQ(ozmiCloseObj(nullptr, 0), ozmStFAILURE);
  ozmiForceScope force;
  EXPECT_EQ(ozmiCloseObj(prot, 0), 0);
}

TEST_F(OzmOpenTest, FileFactsAndTimes) {
  Write(Temp() + "/t.sch", "12345");
  std::filesystem::create_directory(Temp() + "/dir");
  int st = 0;
  EXPECT_EQ(ozmiFileInfo(PathOf("t.sch").c_str(), 5, &st), ozmPhysTypeFILE);
  EXPECT_EQ(ozmiFileInfo(PathOf("dir").c_str(), 5, &st), ozmPhysTypeDIR);
  // The second argument selects the fact. Here 17 yields 5, the length of "12345", and 10 yields
  // the value that ozmiObjModTime returns further down.
  EXPECT_EQ(ozmiFileInfo(PathOf("t.sch").c_str(), 17, &st), 5);
  EXPECT_GT(ozmiFileInfo(PathOf("t.sch").c_str(), 10, &st), 100);
  EXPECT_EQ(ozmiFileInfo(PathOf("t.sch").c_str(), 9, &st), 0);
  EXPECT_EQ(ozmiFileInfo(PathOf("t.sch").c_str(), 4, &st), 0);
  // A result of 0 can be a real answer or a failure, so only the status separates them: an
  // unsupported selector gives ozmStFAILURE, a missing file ozmStNO_OBJECT.
  EXPECT_EQ(st, ozmStFAILURE);
  EXPECT_EQ(ozmiFileInfo(PathOf("gone").c_str(), 17, &st), 0);
  EXPECT_EQ(st, ozmStNO_OBJECT);

  ozmiObject* obj = ozmOpenObj(New("t", "sch"), ozmModeREAD, &st);
  // The stamp 1 stands for a time not yet read. ozmiObjModTime fetches the real one on demand,
  // while ozmiFileTimes = 1 makes the open fetch it at once.
  EXPECT_EQ(obj->timeStamp, 1);  // pending with the file-time switch off
  EXPECT_EQ(ozmiObjModTime(obj), ozmiFileInfo(PathOf("t.sch").c_str(), 10, &st));
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
  ozmiFileTimes = 1;
  obj = ozmOpenObj(New("t", "sch"), ozmModeREAD, &st);
  EXPECT_EQ(obj->timeStamp, ozmiFileInfo(PathOf("t.sch").c_str(), 10, &st));
  EXPECT_EQ(ozmiCloseObj(obj, 0), 0);
  // Describing a missing file with create asks for it to exist.
  obj = New("new", "sch");
  ozmOpenObj(obj, ozmModeCREATE, &st);
  EXPECT_EQ(st, ozmStNO_OBJECT);
  ozmiFreeObj(obj);
}

TEST_F(OzmOpenTest, BindsTheFileSystemDatabases) {
  // Binding is tried after each step of the set-up: it fails with no database, fails again with a
  // database but no classes, and succeeds once both classes exist.
  EXPECT_EQ(ozmiBindFileSystem(master_), ozmStFAILURE);
  int st = 0;
  SchemaTable* fsSchema = ozmiNewSchema(master_, "FileSystemSchema", &st);
  DatabaseTable* fs = ozmiNewDatabase(master_, "FileSystem", &st);
  fs->schema = fsSchema;
  Child(root_, database_, "FileSystem");
  EXPECT_EQ(ozmiBindFileSystem(master_), ozmStFAILURE);  // no directory and file classes
  ClassTable* dirClass = NewClass("ozmClassDIRECTORY", fsSchema);
  ClassTable* fileClass = NewClass("ozmClassFILE", fsSchema);
  EXPECT_EQ(ozmiBindFileSystem(master_), 0);
  EXPECT_EQ(ozmiFs.classDirectory, dirClass);
  EXPECT_EQ(ozmiFs.classFile, fileClass);
  EXPECT_EQ(ozmiBindGeneric(master_), ozmStFAILURE);
  ozmiNewDatabase(master_, "Generic", &st);
  Child(root_, database_, "Generic");
  EXPECT_EQ(ozmiBindGeneric(master_), 0);
  // ozmiFs points at class tables made by this test, so it is emptied before the fixture takes
  // them down.
  ozmiFs = {};
}

}  // namespace
