// Meta data of objects: the round trip through the meta-data file, the
// statuses of reading, a file changed behind our back read again, reserving
// under a lock, and a write that fails on a full disk keeping the old file.
#include "storage/objects/metadata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os/os.h"
#include "storage/locks/lock_hook.h"
#include "storage/masters/masters.h"
#include "storage/locks/locks.h"
#include "storage/objects/object_find.h"
#include "storage/objects/object_open.h"
#include "storage/core/properties.h"
#include "storage/storage_fixture.h"

namespace fs = std::filesystem;

namespace {

// Builds a cell, a directory object whose meta.dat child stores its sheets, and lets the tests
// compare the file's text with the object tree in memory. Sheets renders the tree as a string, and
// ListText makes a file without the writer, so reading can be checked apart from writing. DIRTY
// says that the tree has changes to write, READMETA that the file has yet to be read.
class MetaTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    cell_ = LibClass("CELL", ozmPhysTypeDIR, ozmRelPathPARENT, ozmFlagMETADATA);
    cell_->objType = ozmTypeCOMPOSITE;
    meta_ = LibClass("META", ozmPhysTypeFILE, ozmRelPathPARENT, ozmFlagCLASS_META, "meta", "dat");
    sheet_ = LibClass("SHEET", ozmPhysTypeFILE, ozmRelPathPARENT);
    Nest(database_, {cell_});
    Nest(cell_, {meta_, sheet_});
    int st = 0;
    ozmiAddClassList(&meta_->children, sheet_, &st);  // what the meta data keeps
    OpenLibrary();
    obj_ = Cell("c1");
    ozmiInstallMetaHooks();
  }
  // The stream opener, the clock, the hooks and ozmiFileTimes outlive a test, so they are put back
  // here, before the base class tears down the tree.
  void TearDown() override {
    os::SetStreamOpen(nullptr);
    os::SetClock(nullptr, nullptr, nullptr);
    ozmiReadMetaHook = nullptr;
    ozmiWriteMetaHook = nullptr;
    ozmiFileTimes = 0;
    StorageTest::TearDown();
  }

  // An open cell under the library with its directory.
  ozmiObject* Cell(const char* name) {
    fs::create_directories(Temp() + "/" + name);
    ozmiObject* cell = OpenAt(lib_, cell_, name, Engine(Temp() + "/" + name));
    // A cell starts with nothing to write and nothing pending, so either flag seen later was set
    // by the test or by a call it made.
    cell->flags &= ~(ozmFlagDIRTY | ozmiFlagREADMETA);
    return cell;
  }
  ozmiObject* Sheet(ozmiObject* cell, const char* name, const char* value) {
    ozmiObject* sheet = Child(cell, sheet_, name, "sch");
    ozmiPropSet(&sheet->props, "REV", value, 1);
    return sheet;
  }
  std::string MetaPath() { return Temp() + "/c1/meta.dat"; }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // "name=REV" of each sheet child, in order.
  static std::string Sheets(const ozmiObject* cell) {
    std::string out;
    for (const ozmiObject* c = cell->firstChild; c != nullptr; c = c->younger) {
      // The meta-data file is itself a child of the cell and would otherwise show up among the
      // sheets.
      if (c->cls->flags & ozmFlagCLASS_META) continue;
      char rev[OZM_PROP_VALUE_MAX + 1] = "";
      ozmiPropGet(c->props, "REV", rev);
      out += std::string(c->name) + "=" + rev + " ";
    }
    return out;
  }
  // A list that holds the cell with one sheet.
  static std::string ListText(const char* listName, const char* sheet) {
    // REV is 9 here, while the sheets made in memory use 1 and 2, so a 9 in the result of Sheets
    // comes from a file.
    return std::string("(objectList  ") + listName + "\n   \"5.2.0\"\n" +
           "   (object object1\n      (objectClass \"CELL\")\n      (objectName \"c1\")\n" +
           "      (object object2\n         (objectClass \"SHEET\")\n" +
           "         (objectName \"" + sheet + "\")\n         (objectModifier \"sch\")\n" +
           "         (property REV \"9\")\n      )\n   )\n)\n";
  }

  ClassTable* cell_ = nullptr;
  ClassTable* meta_ = nullptr;
  ClassTable* sheet_ = nullptr;
  ozmiObject* obj_ = nullptr;
};

// Writes a cell, frees its tree and reads the file into a new one, so the match cannot come from
// objects left in memory. Creating the file needs ozmModeCREATE; without it the write fails and
// leaves no file.
TEST_F(MetaTest, WrittenMetaDataReadsBackIntoAFreshTree) {
  Sheet(obj_, "a", "1");
  Sheet(obj_, "b", "2");
  obj_->flags |= ozmFlagDIRTY;
  EXPECT_EQ(ozmWriteMeta(obj_, 0), ozmStMETA_DATA);  // no file and no create bit
  EXPECT_FALSE(fs::exists(MetaPath()));
  ASSERT_EQ(ozmWriteMeta(obj_, ozmModeCREATE), 0);
  EXPECT_FALSE(obj_->flags & ozmFlagDIRTY);
  const std::string text = ReadAll(MetaPath());
  // Searching backwards from position 0 tests just the beginning: the result is 0 when the text
  // starts this way and npos otherwise.
  EXPECT_EQ(text.rfind("(objectList  c1\n", 0), 0u) << text;
  EXPECT_NE(text.find("(objectName \"b\")"), std::string::npos);
  EXPECT_EQ(text.find("META"), std::string::npos);  // the meta-data file is not listed
  // Nothing is left beside the file.
  int files = 0;
  for (const auto& e : fs::directory_iterator(Temp() + "/c1")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  ozmiFreeTree(obj_);
  ozmiObject* again = Cell("c1");
  ASSERT_EQ(ozmReadMeta(again, 0), 0);
  EXPECT_EQ(Sheets(again), "a=1 b=2 ");
  EXPECT_FALSE(again->flags & ozmFlagDIRTY);  // reading is no change
  // The meta-data file was left closed.
  int st = 0;
  ozmiObject* file = ozmFindObj(ozmFindCHILDREN, again, meta_, "*", "*", "*", -1, &st);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->openMode & ozmModeREAD_WRITE, 0u);
}

// Each row gets an empty directory and a new cell, so no file or child of the row before can
// change its status.
TEST_F(MetaTest, ReadingStatuses) {
  struct Case {
    const char* name;
    const char* file;  // null: no meta-data file
    uint32_t mode;
    int status;
  } const cases[] = {
      {"missing file", nullptr, 0, ozmStMETA_DATA},
      {"missing file, create", nullptr, ozmModeCREATE, 0},
      {"another list", "list other", 0, ozmStLIST_NAME},
      {"not a list", "(view \"x\")\n", 0, ozmStMETA_DATA},
      {"not the language", "\x01\x02(((", 0, ozmStMETA_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ozmiFreeTree(obj_);
    fs::remove_all(Temp() + "/c1");
    obj_ = Cell("c1");
    if (c.file != nullptr) {
      // A row starting with "list " is a shorthand: "list other" becomes ListText("other", "a"), a
      // well-formed list whose name is not c1, hence LIST_NAME. Other texts are written as they
      // stand.
      const bool list = std::strncmp(c.file, "list ", 5) == 0;
      Write(MetaPath(), list ? ListText(c.file + 5, "a") : c.file);
    }
    EXPECT_EQ(ozmReadMeta(obj_, c.mode), c.status);
    // A read makes the file only when CREATE asks for it, and a file that could not be read is not
    // removed.
    EXPECT_EQ(fs::exists(MetaPath()), c.file != nullptr || (c.mode & ozmModeCREATE) != 0);
  }
  // file_ was not given a meta-data class as cell_ was, so reading, writing and unreserving all
  // end in META_DATA.
  ozmiObject* classless = Child(lib_, file_, "plain");
  EXPECT_EQ(ozmReadMeta(classless, 0), ozmStMETA_DATA);
  EXPECT_EQ(ozmWriteMeta(classless, 0), ozmStMETA_DATA);
  EXPECT_EQ(ozmUnreserveMeta(classless), ozmStMETA_DATA);
  EXPECT_EQ(ozmReadMeta(reinterpret_cast<ozmiObject*>(cell_), 0), ozmStBAD_HANDLE);
}

// With ozmiFileTimes on, a changed file is noticed by its time. Reading it again merges: "a" stays
// and "b" joins it, although the new file names only "b".
TEST_F(MetaTest, AFileChangedSinceItWasReadIsReadAgain) {
  ozmiFileTimes = 1;
  Write(MetaPath(), ListText("c1", "a"));
  // An hour back makes the next write's time later for certain, however coarse the times of the
  // file system are.
  fs::last_write_time(MetaPath(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(ozmReadMeta(obj_, 0), 0);
  EXPECT_EQ(Sheets(obj_), "a=9 ");
  ASSERT_EQ(ozmReadMeta(obj_, 0), 0);  // unchanged: nothing read
  EXPECT_EQ(Sheets(obj_), "a=9 ");

  Write(MetaPath(), ListText("c1", "b"));  // another process's write, later
  ASSERT_EQ(ozmReadMeta(obj_, 0), 0);
  EXPECT_EQ(Sheets(obj_), "a=9 b=9 ");
}

// READMETA puts the read off until the children are wanted: the find reads the file, clears the
// flag and then searches. If the read fails, it returns null and hands its status on.
TEST_F(MetaTest, FindingOrOpeningReadsPendingMetaData) {
  Write(MetaPath(), ListText("c1", "a"));
  obj_->flags |= ozmiFlagREADMETA;
  int st = -1;
  EXPECT_NE(ozmFindObj(ozmFindCHILDREN, obj_, sheet_, "*", "a", "*", -1, &st), nullptr);
  EXPECT_EQ(st, 0);
  EXPECT_FALSE(obj_->flags & ozmiFlagREADMETA);

  // A found object whose meta data cannot be read is not searched.
  ozmiObject* broken = Cell("c2");
  // c2 has a directory but no meta.dat, so the pending read has to fail.
  broken->flags |= ozmiFlagREADMETA;
  EXPECT_EQ(ozmFindObj(ozmFindCHILDREN, broken, sheet_, "*", "*", "*", -1, &st), nullptr);
  EXPECT_EQ(st, ozmStMETA_DATA);
}

int LockedByOther(ozmiObject*) { return ozmStLOCKED; }

// Reserving creates and locks the file and holds the lock until unreserving, which also clears
// DIRTY. In between, a read by the same process gets LOCKED_BY_THIS. ozmUpdateMeta makes the whole
// round in one call and leaves no lock behind.
TEST_F(MetaTest, ReservingHoldsTheLockUntilUnreserved) {
  libDb_->lockMode = ozmLockModeALL;
  ASSERT_EQ(ozmiNewUserInfo(master_, 4, "8.0", "lintara.mdb"), 0);
  ozmiInstallLockHooks();
  os::SetClock(nullptr, nullptr, [](int64_t) {});  // lock retries need not wait
  ASSERT_EQ(ozmReserveMeta(obj_), 0);  // created, locked
  // The lock is a file of the same name in a "lock" directory beside meta.dat, so the test can see
  // it without asking the lock code.
  const std::string lock = Temp() + "/c1/lock/meta.dat";
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_EQ(ozmReadMeta(obj_, 0), ozmStLOCKED_BY_THIS);
  obj_->flags |= ozmFlagDIRTY;
  ASSERT_EQ(ozmUnreserveMeta(obj_), 0);
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_FALSE(obj_->flags & ozmFlagDIRTY);

  // Update: read, write and close; the lock goes with the close.
  Sheet(obj_, "a", "1");
  obj_->flags |= ozmFlagDIRTY;
  ASSERT_EQ(ozmUpdateMeta(obj_), 0);
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_NE(ReadAll(MetaPath()).find("(objectName \"a\")"), std::string::npos);

  // Somebody else's lock: 18, and the file stays closed.
  ozmiLocks.lockOnOpen = LockedByOther;
  obj_->flags |= ozmFlagDIRTY;
  EXPECT_EQ(ozmWriteMeta(obj_, 0), ozmStLOCKED);
  EXPECT_EQ(ozmReadMeta(obj_, 0), ozmStLOCKED);
  // DIRTY must survive a refused write; if it were cleared, the change would pass for saved and be
  // lost.
  EXPECT_TRUE(obj_->flags & ozmFlagDIRTY);
}

// Sends writes to names containing "meta.dat." to /dev/full, a Linux device that opens normally
// but fails writes for lack of space. The last dot matters: it matches a longer name built on
// meta.dat, not meta.dat itself. Since stdio buffers, the error may appear only at the flush or
// close.
std::FILE* FullDisk(const char* path, const char* mode) {
  if (std::strchr(mode, 'w') != nullptr && std::strstr(path, "meta.dat.") != nullptr)
    return std::fopen("/dev/full", mode);
  return std::fopen(path, mode);
}

// The new text goes to a side file first, so a failed write costs nothing: the old file is
// unchanged, the tree keeps both sheets, and DIRTY stays for a later try.
TEST_F(MetaTest, AFullDiskKeepsTheOldMetaData) {
  Sheet(obj_, "a", "1");
  obj_->flags |= ozmFlagDIRTY;
  ASSERT_EQ(ozmWriteMeta(obj_, ozmModeCREATE), 0);
  const std::string old = ReadAll(MetaPath());
  Sheet(obj_, "b", "2");
  obj_->flags |= ozmFlagDIRTY;
  os::SetStreamOpen(FullDisk);
  EXPECT_EQ(ozmWriteMeta(obj_, 0), ozmStMETA_DATA);
  os::SetStreamOpen(nullptr);
  EXPECT_EQ(ReadAll(MetaPath()), old);
  EXPECT_TRUE(obj_->flags & ozmFlagDIRTY);  // still to be written
  int files = 0;
  for (const auto& e : fs::directory_iterator(Temp() + "/c1")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  EXPECT_EQ(Sheets(obj_), "a=1 b=2 ");
}

}  // namespace
