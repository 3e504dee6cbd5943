// The debug consoles run from scripted input: their commands, messages and
// selections, and leaving at the end of the input instead of looping.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "storage/console_run.h"
#include "storage/console/console.h"
#include "runtime/zvfdir.h"
#include "storage/masters/masters.h"
#include "storage/views/startup.h"
#include "storage/storage_fixture.h"

namespace {

// Formats with %p, so an expected address has the form in which the consoles print it. Tests also
// use Hex(nullptr) instead of a literal, since the text for a null pointer is left to the C
// library.
std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Gives each console test a library Lib, marked open, that holds a.sch and its younger sibling
// b.sch(2). The consoles are reset before and after each test, so a selection or file left by one
// run does not reach the next.
class ConsoleTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ozmiResetConsoles();
    int st = 0;
    // Makes the database class a parent of FILE; PickClassChoosesByNumber expects it as entry 0 of
    // FILE's parent list.
    ozmiAddClassList(&file_->parents, database_, &st);
    lib_->state = ozmStateOPEN;
    a_ = Child(lib_, file_, "a", "sch");
    b_ = Child(lib_, file_, "b", "sch", 2);
  }
  void TearDown() override {
    ozmiResetConsoles();
    StorageTest::TearDown();
  }
  ozmiObject* a_ = nullptr;
  ozmiObject* b_ = nullptr;
};

TEST_F(ConsoleTest, StartUpRunsTheInstalledDebugger) {
  EXPECT_EQ(ozmiDebugConsoleHook, &ozmDebugger);
}

TEST_F(ConsoleTest, DebuggerRefusesReadBeforeInitAndLeavesAtTheEndOfInput) {
  const ConsoleRun run("r wq520.bdb\n\nzz\n", ozmDebugger);
  // rfind with start position 0 can match at the very beginning alone, so 0u means "starts with".
  // The banner must precede every other output.
  EXPECT_EQ(run.out.rfind("\nHexlane Debugger.\n", 0), 0u);
  EXPECT_TRUE(run.Has("\nError: Hexlane must first be initilized with ozmInit."));
  EXPECT_TRUE(run.Has("Bad command.\n\nWQ Debugger Commands:\n"));
  EXPECT_EQ(run.Count("  q           ozmExit(), Exit\n"), 2);  // empty line and bad command
  EXPECT_EQ(run.Count("\nWQ Debugger $Cmd: "), 4);          // three lines, then the end

  const ConsoleRun quit("q\nr x\n", ozmDebugger);
  // The input is 6 bytes long and "q\n" takes 2 of them, which leaves the 4 bytes of "r x\n".
  EXPECT_EQ(quit.unread, 4);  // nothing after q is read
}

TEST_F(ConsoleTest, DatabaseBrowserMovesAndRefusesUnknownAddresses) {
  // The walk goes from the master down to Lib and its files, then back past the oldest one, which
  // gives "No older siblings." After that g jumps straight to b by its address, and the later
  // commands start from there.
  const std::string input = "p\nm\nf\nf\ny\no\no\ng " + Hex(b_) + "\ng 0x1234\ni 0x1234\nv\ns\nl\nr\nm\n";
  const ConsoleRun run(input, ozmDbBrowser);
  EXPECT_EQ(run.unread, 2);  // "m" after r stays unread
  EXPECT_TRUE(run.Has("\nHexlane Database Browser. \n"));
  EXPECT_TRUE(run.Has("\nDatabase Browser $Cmd (" + Hex(nullptr) + "): "));
  EXPECT_TRUE(run.Has("ozmClassMASTERDB: \"ozmMasterHXLN\""));
  EXPECT_TRUE(run.Has("ozmClassDATABASE: \"Lib\""));
  EXPECT_TRUE(run.Has("FILE: \"b.sch(2)\" NOTOPEN, UNLOCKED"));
  EXPECT_TRUE(run.Has("No older siblings.\n"));
  // A refused g keeps the current object: the second line of the message still shows the address
  // of b. The same refusal from i has no such line.
  EXPECT_TRUE(run.Has("Object not open: 0x1234\n (" + Hex(b_) + ")\n"));
  EXPECT_TRUE(run.Has("Object not open: 0x1234\n\n"));
  EXPECT_TRUE(run.Has("No children.\n"));  // l on b
  // v and s are listed but not built.
  EXPECT_EQ(run.Count("Bad command.\n\nWQ Database Browser Commands:\n"), 2);
  EXPECT_TRUE(run.Has("  s           print Search path\n"));
}

TEST_F(ConsoleTest, DatabaseBrowserDumpsToFilesAndReportsOnesItCannotOpen) {
  const std::string out = Engine(Temp() + "/hier.txt");
  // h writes the hierarchy to the named file. t is given a path in a folder that does not exist,
  // so it must report the error and let the run go on to its end.
  const ConsoleRun run("m\nh " + out + "\nt " + Engine(Temp() + "/no/dir/x") + "\n", ozmDbBrowser);
  EXPECT_TRUE(run.Has("Error opening output file: " + Engine(Temp() + "/no/dir/x") + "\n"));
  std::ifstream in(Temp() + "/hier.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("\nDatabase Hierarchy:\nozmClassMASTERDB: \"ozmMasterHXLN\"", 0), 0u);
  // Four spaces are two levels at two spaces each: the master at 0, Lib at 1 and the file at 2.
  EXPECT_NE(text.find("\n    FILE: \"a.sch\" NOTOPEN, UNLOCKED"), std::string::npos);
}

TEST_F(ConsoleTest, ClassBrowserSelectsDatabaseSchemaAndFirstClass) {
  // "sd lib" finds the database Lib although the case differs, and selects its first class,
  // DIRECTORY, without any sc command.
  const ConsoleRun run("w\nsm nope\nsm ozmMasterHXLN\nsd lib\nw\nsc nope\nsc FILE\nci\nq\n\nr\n",
                [] { ozmClassBrowser(nullptr); });
  EXPECT_TRUE(run.Has("\nMaster  : (NULL)\nDatabase: (NULL)\nClass   : (NULL)"));
  EXPECT_TRUE(run.Has("Invalid master name: nope\nCurrent master: (NULL) (" + Hex(nullptr) + ") \n"));
  EXPECT_TRUE(run.Has("\nMaster  : ozmMasterHXLN\nDatabase: Lib\nClass   : DIRECTORY"));
  // An unknown name leaves the selection as it was, so DIRECTORY is still current after "sc nope".
  EXPECT_TRUE(run.Has("Invalid class name: nope\nCurrent class: DIRECTORY ("));
  EXPECT_TRUE(run.Has("  Name          : \"FILE\"\n"));
  // q is no command here, unlike in the debugger; r is what leaves this console.
  EXPECT_EQ(run.Count("Bad command.\n\nWQ Class Browser Commands:\n"), 1);  // q
  EXPECT_EQ(run.Count("\nWQ Class Browser Commands:\n"), 2);                // and the empty line
  EXPECT_EQ(run.unread, 0);

  // Entered with an object, it starts on the object's class and still reads
  // its commands (no endless repetition).
  a_->database = libDb_;
  const ConsoleRun onObject("w\nr\n", [this] { ozmClassBrowser(a_); });
  EXPECT_TRUE(onObject.Has("\nDatabase: Lib\nClass   : FILE"));
}

TEST_F(ConsoleTest, PickClassChoosesByNumber) {
  int st = 0;
  // Entries keep the order in which they were added, so FILE becomes number 0 and DIRECTORY number
  // 1.
  ozmiAddClassList(&dir_->children, file_, &st);
  ozmiAddClassList(&dir_->children, dir_, &st);
  ClassTable* picked = nullptr;
  // The second argument chooses the list: 1 offers the child classes, 0 the parent classes.
  const ConsoleRun run("1\n", [&] { picked = ozmPickClass(dir_, 1); });
  EXPECT_EQ(picked, dir_);
  EXPECT_EQ(run.out, "Child classes of class DIRECTORY:\n 0 FILE\n 1 DIRECTORY\n\nClass: ");
  // Two entries are numbered 0 and 1, so 2 is the first number out of range. The earlier pick must
  // be replaced by null.
  const ConsoleRun out("2\n", [&] { picked = ozmPickClass(dir_, 1); });
  EXPECT_EQ(picked, nullptr);
  EXPECT_TRUE(out.Has("Selection out of range.\n"));
  const ConsoleRun empty("\n", [&] { picked = ozmPickClass(file_, 0); });
  EXPECT_EQ(picked, nullptr);
  EXPECT_TRUE(empty.Has("Parent classes of class FILE:\n 0 ozmClassDATABASE\n"));
}

TEST_F(ConsoleTest, DriverRecordsCommandsAndLeavesOnR) {
  const std::string file = Engine(Temp() + "/cmds.txt");
  const ConsoleRun run("scf " + Engine(Temp() + "/no/dir/c") + "\nscf " + file +
                    "\ndb\nscv v1\nzz\nip somewhere\nccf\nrcf after\nr\n",
                ozmApiDriver);
  EXPECT_TRUE(run.Has("\nHexlane Interactive API Driver\n"));
  EXPECT_TRUE(run.Has("\nAPI $Cmd (P=" + Hex(nullptr) + ", L=" + Hex(nullptr) + "): "));
  EXPECT_TRUE(run.Has("Error opening command file: "));
  EXPECT_TRUE(run.Has("Saving commands to file: " + file + "\n"));
  // ip reads the project list through the library layer, which wants the
  // application database this bare start-up lacks.
  EXPECT_TRUE(run.Has(std::string(ozmStatusMessage(ozmStINIT)) + "\n"));
  EXPECT_TRUE(run.Has("Bad command.\n\nAPI Commands:\n"));
  std::ifstream in(Temp() + "/cmds.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The unknown zz is not recorded, nor are scf and ccf themselves. "ip somewhere" is recorded
  // although it ends with an error status.
  EXPECT_EQ(text, "db\nscv v1\nip somewhere\n");  // closed before rcf

  // Without a closing r the driver must still return once the input is used up.
  const ConsoleRun eof("db\n", ozmApiDriver);
  EXPECT_EQ(eof.unread, 0);
  EXPECT_TRUE(eof.Has("\nAPI Commands:\n"));
}

// Start-up runs the debugger when OZMDEBUG has INTER, and only then.
class DebuggerStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("FDIR", LINTARA_BUILD_DIR "/data;" LINTARA_TEST_DATA "/../../data", 1);
    // Follows the change of FDIR, here and again in TearDown.
    zvFdirReset();
    ozmiResetConsoles();
  }
  void TearDown() override {
    ozmiResetConsoles();
    while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
    // Must come after the loop, which finds the remaining masters through ozmiGlobals.
    ozmiResetGlobals();
    ::unsetenv("OZMDEBUG");
    ::unsetenv("FDIR");
    zvFdirReset();
  }
};

TEST_F(DebuggerStartUp, RunsUnderInterOnly) {
  ::setenv("OZMDEBUG", "LEVEL1", 1);
  // Starts at -1, so the 0 expected below has to come from ozmInit.
  int st = -1;
  const ConsoleRun quiet("q\n", [&] { st = ozmInit(1, "1.0", 0); });
  EXPECT_EQ(st, 0);
  // Both bytes of "q\n" are left, which shows that no console read the input.
  EXPECT_EQ(quiet.unread, 2);
  EXPECT_FALSE(quiet.Has("Hexlane Debugger"));
  while (ozmiGlobals.lastMaster != nullptr) ozmiFreeMaster(ozmiGlobals.lastMaster);
  // Together with the loop above this undoes the first ozmInit, so the second one starts afresh
  // under the new OZMDEBUG.
  ozmiResetGlobals();

  ::setenv("OZMDEBUG", "INTER", 1);
  // "r x" is refused before i has initialized; the later "r no-such.bdb" gets as far as reporting
  // a status. The r after d and m leaves the database browser, and q then leaves the debugger.
  const ConsoleRun run("r x\ni\nr no-such.bdb\nd\nm\nr\nq\nleft\n", [&] { st = ozmInit(1, "1.0", 0); });
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(run.Has("\nHexlane Debugger.\n"));
  EXPECT_TRUE(run.Has("\nError: Hexlane must first be initilized with ozmInit."));
  EXPECT_TRUE(run.Has("\nInit status: ("));
  EXPECT_EQ(run.Count("Hexlane Debugger."), 1);  // i does not nest it
  EXPECT_TRUE(run.Has("\nInit2 status: ("));
  EXPECT_TRUE(run.Has("ozmClassMASTERDB: \"ozmMasterHXLN\" OPEN, "));
  EXPECT_EQ(run.unread, 5);  // "left" after q
}

}  // namespace
