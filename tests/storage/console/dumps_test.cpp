// Fixed-layout dumps of the storage records. Lines that print addresses are
// checked for their presence only, never for their values.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "storage/console/dumps.h"
#include "storage/core/properties.h"
#include "storage/masters/masters.h"
#include "storage/storage_fixture.h"

namespace {

// What a dump writes to a stream.
std::string Dumped(const std::function<void(FILE*)>& dump) {
  // open_memstream sets these two when the stream is flushed or closed, so the text may be copied
  // only after fclose. The buffer comes from malloc and belongs to the caller, hence the free. A
  // dump that writes nothing gives an empty string.
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  dump(f);
  std::fclose(f);
  std::string text(data, size);
  std::free(data);
  return text;
}

// The lines of a text without those that show an address.
std::string WithoutAddresses(const std::string& text) {
  // Drops the whole line, label included, when it holds "0x" or "(nil)". Each line kept gets a
  // newline, so a last line without one gains it.
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (line.find("0x") == std::string::npos && line.find("(nil)") == std::string::npos)
      out += line + "\n";
  return out;
}

// Sets up the class links the dumps print: FILE may lie under the database or a DIRECTORY, and
// DIRECTORY under the database.
class DumpsTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    int st = 0;
    // Added before DIRECTORY, because MasterRecords expects the database class first in FILE's
    // parent list.
    ozmiAddClassList(&file_->parents, database_, &st);
    ozmiAddClassList(&dir_->parents, database_, &st);
    ozmiAddClassList(&file_->parents, dir_, &st);
  }
  void TearDown() override {
    // The mask is global and some tests set ozmDebugNOPTR; left set, it would remove the address
    // lines that later tests look for.
    ozmDebugMask = 0;
    StorageTest::TearDown();
  }
};

// Each level indents by two spaces and the count stops at 32, so level 1 gives 2 spaces and level
// 40 gives 64 instead of 80.
TEST_F(DumpsTest, ObjectLineIndentsAtMost32Levels) {
  ozmiObject* a = Child(lib_, file_, "a", "sch", 3);
  EXPECT_EQ(Dumped([&](FILE* f) { ozmDumpObjLine(a, 1, f); }),
            "  FILE: \"a.sch(3)\" NOTOPEN, UNLOCKED (ozmFlagNONE)\n");
  EXPECT_EQ(Dumped([&](FILE* f) { ozmDumpObjLine(a, 40, f); }),
            std::string(64, ' ') + "FILE: \"a.sch(3)\" NOTOPEN, UNLOCKED (ozmFlagNONE)\n");
  // An open object shows its mode between state and lock; the NOTOPEN lines above have no mode.
  lib_->state = ozmStateOPEN;
  lib_->openMode = ozmModeREAD;
  EXPECT_EQ(Dumped([&](FILE* f) { ozmDumpObjLine(lib_, 0, f); }),
            "ozmClassDATABASE: \"Lib\" OPEN, READ, UNLOCKED (ozmFlagNONE)\n");
}

TEST_F(DumpsTest, HierarchyAndOpenObjectsFollowTheTree) {
  lib_->state = ozmStateOPEN;
  ozmiObject* d = Child(lib_, dir_, "d");  // not open: skipped with its child
  ozmiObject* inner = Child(d, file_, "inner", "sch");
  inner->state = ozmStateOPEN;
  ozmiObject* b = Child(lib_, file_, "b", "sch");
  b->state = ozmStateLOCKXFER;
  int lines = 0;
  // The hierarchy does not look at the open state: the five lines are the master, Lib, d, inner
  // and b. inner stands at level 3, hence its six spaces.
  const std::string tree = Dumped([&](FILE* f) { lines = ozmDumpHierarchy(root_, 0, 100, f); });
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(tree.rfind("\nDatabase Hierarchy:\nozmClassMASTERDB: \"ozmMasterHXLN\"", 0), 0u);
  EXPECT_NE(tree.find("\n      FILE: \"inner.sch\" OPEN, NONE, UNLOCKED"), std::string::npos);
  // The limit is the deepest level printed, so 1 leaves the master at level 0 and Lib at level 1,
  // two lines in all.
  EXPECT_EQ(Dumped([&](FILE* f) { lines = ozmDumpHierarchy(root_, 0, 1, f); }).find("inner"),
            std::string::npos);
  EXPECT_EQ(lines, 2);

  int dumped = 0;
  // This dump goes down through open objects alone. inner is open but is not reached, because its
  // parent d is not; b counts as open in state LOCKXFER.
  const std::string open = Dumped([&](FILE* f) { dumped = ozmDumpOpenObjects(lib_, f); });
  EXPECT_EQ(dumped, 2);  // lib and b
  EXPECT_EQ(open.find("\"inner\""), std::string::npos);
  EXPECT_NE(open.find("  State         : LOCKXFER\n"), std::string::npos);
}

TEST_F(DumpsTest, ObjectDumpLayoutAndNoPointerMode) {
  ozmiObject* a = Child(lib_, file_, "a", "sch");
  ozmi::SetText(&a->physPath, "\\lib\\a.sch");
  const std::string full = Dumped([&](FILE* f) { ozmDumpObject(a, f); });
  EXPECT_NE(full.find("  OID           : "), std::string::npos);
  EXPECT_NE(full.find("  Parent Id     : "), std::string::npos);
  // The object, OID and parent lines hold addresses and are filtered out. Child and sibling ids
  // without an object print as a plain 0, so their lines stay in the comparison.
  EXPECT_EQ(WithoutAddresses(full),
            "\n"
            "  Name          : \"a\"\n"
            "  Modifier      : \"sch\"\n"
            "  Version       : 0\n"
            "  Phys loc      : \"\\lib\\a.sch\"\n"
            "  Orig. loc     : \"\"\n"
            "  Phys Type     : File (2)\n"
            "  State         : NOTOPEN\n"
            "  Mode          : NONE\n"
            "  File Pointer  : Closed\n"
            "  Locked        : NO\n"
            "  First Child Id: 0\n"
            "  Last Child Id : 0\n"
            "  Older   Sib Id: 0\n"
            "  Younger Sib Id: 0\n"
            "  Search Path   : NONE\n"
            "  User Data     : NO\n"
            "  Object Flags  :ozmFlagNONE\n");
  // With this mask the header loses its address and the id lines are left out altogether, so the
  // start of the text can be compared without filtering.
  ozmDebugMask = ozmDebugNOPTR;
  const std::string bare = Dumped([&](FILE* f) { ozmDumpObject(a, f); });
  EXPECT_EQ(bare.rfind("\nObject: \n  Name          : \"a\"\n", 0), 0u);
  EXPECT_EQ(bare.find("Sib Id"), std::string::npos);
}

TEST_F(DumpsTest, InformationRecords) {
  EXPECT_EQ(Dumped([](FILE* f) { ozmDumpObjInfo(nullptr, 1, f); }), "\n  No Obj Info.\n");
  // Zeroed first, so fields not set below print as 0 or as empty text, like the type and the
  // modifier.
  ozmObjInfo info{};
  info.exists = 1;
  info.version = 4;
  std::snprintf(info.name, sizeof info.name, "top");
  ozmDebugMask = ozmDebugNOPTR;
  const std::string text = Dumped([&](FILE* f) { ozmDumpObjInfo(&info, 1, f); });
  EXPECT_EQ(text.rfind("\nObject Info: \n    Exists   : TRUE\n    Type     : 0\n", 0), 0u);
  EXPECT_NE(text.find("    Obj Name : top\n    Obj Mod  : \n    Obj Ver  : 4\n"), std::string::npos);
  EXPECT_EQ(text.find("Obj Id"), std::string::npos);
  EXPECT_EQ(text.find("Parent Id"), std::string::npos);

  EXPECT_EQ(Dumped([](FILE* f) { ozmDumpLockInfo(nullptr, f); }), "  No Lock Info.\n");
  LockRecord lock{};
  // State and the Locked line are separate: the record prints Locked as FALSE while its state
  // reads LOCKXFER.
  lock.state = ozmStateLOCKXFER;
  lock.lockTest = ozmLockTestUSERID;
  std::snprintf(lock.owner, sizeof lock.owner, "alice");
  const std::string locked = Dumped([&](FILE* f) { ozmDumpLockInfo(&lock, f); });
  EXPECT_EQ(locked.rfind("\n  Lock Info:\n    Locked : FALSE\n    State  : LOCKXFER\n"
                         "    Owner  : alice\n", 0), 0u);
  // The lock test is printed as its word followed by its number.
  EXPECT_NE(locked.find("    LockTest: USERID (1)\n"), std::string::npos);
}

TEST_F(DumpsTest, MasterRecords) {
  int st = 0;
  ozmiPropSet(&file_->props, "NOTE", "hello", 0);
  StorMgrTable* sm = ozmiNewStorMgr(master_, "Calvane", ozmSmCALVANE, &st);
  // Linked by hand so that the database dump has a storage manager to name in its last line.
  libDb_->storMgr = sm;
  libDb_->lockMode = 2;
  EXPECT_EQ(Dumped([&](FILE* f) { ozmDumpProps(file_->props, f); }),
            "    Name                Value\n    NOTE                hello\n");
  // A null list prints nothing, not even the column heading. The "Properties:" line in the dumps
  // below therefore comes from the record's own dump.
  EXPECT_EQ(Dumped([&](FILE* f) { ozmDumpProps(nullptr, f); }), "");
  EXPECT_EQ(Dumped([&](FILE* f) { ozmDumpStorMgr(sm, f); }),
            "\n  Name      : Calvane\n  Type      : 1\n  Flags     : 0\n  smPolicy  : 524288\n"
            "  Ver Depth : 0\n  Properties:\n");
  // Lists the schema's own classes, where DIRECTORY precedes FILE; the parent list of FILE further
  // down is a different list.
  EXPECT_EQ(Dumped([&](FILE* f) { ozmDumpClassList(libDb_->schema->classes, f); }),
            "    Policy Depth Class\n    524288 0     DIRECTORY\n    524288 0     FILE\n");
  EXPECT_EQ(WithoutAddresses(Dumped([&](FILE* f) { ozmDumpDatabase(libDb_, f); })),
            "\n  Name      : Lib\n  Flags     : 0\n  Lock Mode : 2\n  Sort Mode : 0\n"
            "  Properties:\n  Master    : ozmMasterHXLN\n  Stor Mgr    : Calvane\n");
  const std::string cls = WithoutAddresses(Dumped([&](FILE* f) { ozmDumpClass(file_, f); }));
  EXPECT_NE(cls.find("  Name          : \"FILE\"\n  Flags         : 0\n  MaxNameLen    : -1\n"),
            std::string::npos);
  EXPECT_NE(cls.find("  Object Type   : Null (0)\n  Def Phys Type  : File (2)\n  Views: \n"),
            std::string::npos);
  EXPECT_NE(cls.find("  Parents   :\n    Policy Depth Class\n    524288 0     ozmClassDATABASE\n"),
            std::string::npos);
  const std::string master = Dumped([&](FILE* f) { ozmDumpMaster(master_, f); });
  EXPECT_NE(master.find("Name      : ozmMasterHXLN\n"), std::string::npos);
  // Each manager's dump opens with its own newline, which makes the empty line after the heading.
  EXPECT_NE(master.find("Stor Mgrs :\n\n  Name      : Calvane\n"), std::string::npos);

  // A null stream sends the dump to standard output, so this case is captured there instead of
  // through Dumped.
  testing::internal::CaptureStdout();
  ozmDumpClass(nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid class\n");
}

}  // namespace
