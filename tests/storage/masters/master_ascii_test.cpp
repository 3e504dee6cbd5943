// The ascii master definition file: what each form defines, the version
// warning, files read once, externals, redefinitions and the diagnostics of
// damaged definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/master_file_fixture.h"
#include "storage/masters/classes.h"
#include "storage/core/properties.h"


// Exercises the text definition reader by writing small files, reading them and comparing the
// master returned, the status and everything printed. Masters stay in a shared list headed by
// ozmiGlobals.firstMaster, and a second file that uses the same master name adds to the master
// already there, which is what the reread, external and redefinition tests build on. Pointer and
// status are separate answers: damaged definitions still return a master together with a failure
// status, while a file that cannot be opened, parsed or recognised returns null and leaves no
// master behind.
TEST_F(MasterFileTest, AsciiFileDefinesEveryKindOfRecord) {
  int status = -1;
  std::string out;
  MasterTable* m = ReadAscii(Write("full.mdb", kFullMaster), &status, &out);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");  // nothing printed without trace bits
  EXPECT_STREQ(m->name, "ozmMasterHXLN");
  EXPECT_STREQ(m->version, "5.2.0");
  EXPECT_EQ(m->appData, 3);
  ASSERT_NE(m->users, nullptr);
  EXPECT_EQ(m->users->facId, 7);
  ASSERT_NE(m->files, nullptr);
  EXPECT_STREQ(m->files->versionText, "5.1dm 5.2 5.2.0");
  // The number agrees with the last version in the list: 5.2.0 becomes 520.
  EXPECT_EQ(m->files->version, 520);
  EXPECT_NE(m->files->timeStamp, 0);

  EXPECT_STREQ(ozmiSymbolValue(m, "SCHLABEL"), "Schematic sheet");
  EXPECT_EQ(ozmiFindSymbol(m, "UNIXONLY"), nullptr);

  StorMgrTable* calv = ozmiFindStorMgr(m, "CALV");
  ASSERT_NE(calv, nullptr);
  EXPECT_EQ(calv->kind, ozmSmCALVANE);
  EXPECT_EQ(calv->versionDepth, 3);
  // Policies named in the text are added to the default bits and do not replace them.
  EXPECT_EQ(calv->policy, ozmiDEFAULT_POLICY | 0x1010u);
  EXPECT_STREQ(ozmiPropFind(calv->props, "KIND")->value, "files");

  DatabaseTable* system = ozmiFindDatabase(m, "System");
  ASSERT_NE(system, nullptr);
  EXPECT_STREQ(system->schema->name, "SystemSchema");
  EXPECT_EQ(system->lockMode, ozmLockModeFILE);
  EXPECT_EQ(system->flags, ozmFlagHIDDEN | ozmFlagNOLOCK);  // other words ignored
  DatabaseTable* lib = ozmiFindDatabase(m, "Lib");
  EXPECT_EQ(lib->sortMode, 17);
  EXPECT_EQ(lib->lockMode, ozmLockModeNONE);
  EXPECT_STREQ(ozmiPropFind(lib->props, "OWNER")->value, "lib");

  ClassTable* dir = ozmiFindMasterClass(m, "DIRECTORY");
  ClassTable* sch = ozmiFindMasterClass(m, "SCH");
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(sch, nullptr);
  SchemaTable* libSchema = ozmiFindSchema(m, "LibSchema");
  // A class reference is resolved to the class record itself, so the list is searched for the
  // pointer found by name above.
  EXPECT_TRUE(ozmiClassListHas(libSchema->classes, sch));
  EXPECT_STREQ(ozmiPropFind(libSchema->props, "P")->value, "1");

  EXPECT_EQ(dir->physType, ozmPhysTypeDIR);
  EXPECT_EQ(dir->objType, ozmTypeCOMPOSITE);
  // Several rules combine as bits in one field.
  EXPECT_EQ(dir->relPath, ozmRelPathCWD | ozmRelPathPARENT);
  EXPECT_EQ(dir->flags, ozmFlagNOCASE | 0x1000000u);
  // The text leaves this at 0, whereas the same class shows 1 after a binary round trip, because
  // binary files do not carry lock tests.
  EXPECT_EQ(dir->lockTest, 0);
  // The family link is checked from both ends: SCH among the children here, and DIRECTORY among
  // the parents of SCH further down.
  EXPECT_TRUE(ozmiClassListHas(dir->children, sch));
  ASSERT_NE(dir->views, nullptr);
  EXPECT_STREQ(dir->views->name, "default");
  EXPECT_EQ(dir->views->iniClass, sch);
  EXPECT_EQ(dir->views->viewClass, dir);
  EXPECT_EQ(dir->views->flags, 0x2u | 0x8u);
  EXPECT_TRUE(ozmiClassListHas(dir->views->classes, sch));

  EXPECT_STREQ(sch->label, "Schematic sheet");
  EXPECT_STREQ(sch->defSubdir, "sch");
  EXPECT_STREQ(sch->defName, "page");
  EXPECT_STREQ(sch->defModifier, "1");
  EXPECT_EQ(sch->maxNameLen, 31);
  EXPECT_EQ(sch->relPath, ozmRelPathPARENT);
  EXPECT_EQ(sch->lockTest, ozmLockTestUSERID | ozmLockTestPID);
  EXPECT_STREQ(ozmiPropFind(sch->props, "TOOLTYPE")->value, "editor");
  EXPECT_STREQ(ozmiPropFind(sch->props, "EXT")->value, "sch");
  EXPECT_TRUE(ozmiClassListHas(sch->parents, dir));
  Relation* uses = ozmiFindRelation(sch, "uses");
  ASSERT_NE(uses, nullptr);
  EXPECT_EQ(uses->relType, ozmRelTypeASSOC);
  EXPECT_EQ(uses->cardinality, ozmOrdType1TON);
  EXPECT_TRUE(ozmiClassListHas(uses->classes, dir));
}

TEST_F(MasterFileTest, AsciiVersionWarningAndFilesReadOnce) {
  // The list lacks 5.2.0, which is what sets off the warning. The output is compared as a whole
  // below, so class A must not cause any message of its own.
  const std::string path = Write("old.mdb",
                                 "(masterDatabase M \"5.1dm 5.2\" \"x\" 1 (classTable (classDef A 1 "
                                 "(physType ozmPhysTypePSEUDO))))");
  int status = -1;
  std::string out;
  MasterTable* m = ReadAscii(path, &status, &out);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "\nWarning: This version of the ascii database definition file reader"
            "\n   requires a database definition file compatible with version \"5.2.0\""
            "\n   of Hexlane. The file being read: \"" + path + "\""
            "\n   contains the following version(s): \"5.1dm 5.2\"."
            "\n   To eliminate this warning you must update the database"
            "\n   file accordingly.\n");
  // The warning is advice only: the status stays 0 and the definitions are still taken in.
  EXPECT_NE(ozmiFindMasterClass(m, "A"), nullptr);

  // The same name again: nothing read, 53.
  EXPECT_EQ(ReadAscii(path, &status), m);
  EXPECT_EQ(status, ozmStALREADY_OPEN);

  // A file whose external was already read ends with 12 after its externals.
  const std::string outer = Write("outer.mdb", "(masterDatabase M \"5.2.0\" \"x\" 1 (external \"" +
                                                   path + "\") (classTable (classDef B 1)))");
  EXPECT_EQ(ReadAscii(outer, &status), m);
  EXPECT_EQ(status, ozmStFAILURE);
  // B stands after the external in the text, so its absence shows that the rest of the file was
  // skipped, even though the call returned the master.
  EXPECT_EQ(ozmiFindMasterClass(m, "B"), nullptr);
}

TEST_F(MasterFileTest, AsciiExternalsAreReadFirst) {
  const std::string base = Write("base.mdb",
                                 "(masterDatabase M \"5.2.0\" \"x\" 1 (storageManagerTable "
                                 "(storageManagerDef SM SM_BRISEL)) (classTable (classDef A 1)))");
  // Schemas come before storage managers: only an external's are known.
  const std::string top = Write("top.mdb", "(masterDatabase M \"5.2.0\" \"x\" 2 (external \"" +
                                               base +
                                               "\") (schemaTable (schemaDef S 1 (classRef A "
                                               "(storageManagerRef SM (policies NO_COPY))))))");
  int status = -1;
  MasterTable* m = ReadAscii(top, &status);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, 0);
  SchemaTable* s = ozmiFindSchema(m, "S");
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->classes, nullptr);
  EXPECT_EQ(s->classes->storMgr, ozmiFindStorMgr(m, "SM"));
  // The policy given inside the class reference is added to the default bits here too: NO_COPY
  // contributes 0x4040.
  EXPECT_EQ(s->classes->policy, ozmiDEFAULT_POLICY | 0x4040u);
  ASSERT_NE(m->files, nullptr);
  // The outer file comes first in the list and its external second, the reverse of the order in
  // which their definitions take effect.
  EXPECT_STREQ(m->files->path, top.c_str());
  ASSERT_NE(m->files->next, nullptr);
  EXPECT_STREQ(m->files->next->path, base.c_str());

  // A file that names itself is read once.
  const std::string self = Temp() + "/self.mdb";
  // The reader has to note a file's name before it follows the externals, or this file would keep
  // reading itself without end. The inner read then counts as an external already read, so the
  // outer one ends with a failure status but still returns the master.
  Write("self.mdb", "(masterDatabase N \"5.2.0\" \"x\" 1 (external \"" + self + "\"))");
  EXPECT_NE(ReadAscii(self, &status), nullptr);
  EXPECT_EQ(status, ozmStFAILURE);
}

TEST_F(MasterFileTest, AsciiRelativePathRules) {
  struct Case {
    const char* form;
    int rule;
    // The expected values show how the words combine. CWD and PARENT together give 0xA. NONE wins
    // wherever it stands, so placing it between the two gives 0. The ENVVAR form gives just the
    // FDIR rule. An absent form also gives 0, but it is the one case that warns, so an explicit
    // NONE and a forgotten rule can be told apart.
    bool warns;
  } cases[] = {
      {"(relPath CWD PARENT)", 0xA, false},
      {"(relPath CWD NONE PARENT)", 0, false},
      {"(relPath ENVVAR FDIR \"X\")", ozmRelPathFDIR, false},
      {"", 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own master and file name, r0 to r3. With shared names the later cases
    // would be rereads or redefinitions and would follow other rules.
    const std::string name = "r" + std::to_string(n++);
    // The same form is put into a directory class and into a class without a physical type, so one
    // file shows both where the rule is kept and where it is dropped.
    const std::string text = "(masterDatabase " + name + " \"5.2.0\" \"x\" 1 (classTable (classDef D 1 "
                             "(physType ozmPhysTypeDIR) " + c.form + ") (classDef P 1 " + c.form + ")))";
    int status = -1;
    std::string out;
    MasterTable* m = ReadAscii(Write(name + ".mdb", text), &status, &out);
    ASSERT_NE(m, nullptr) << c.form;
    EXPECT_EQ(ozmiFindMasterClass(m, "D")->relPath, c.rule) << c.form;
    EXPECT_EQ(ozmiFindMasterClass(m, "P")->relPath, 0) << c.form;  // not a file class
    // The comparison works both ways: the warning has to appear in the last case and has to be
    // absent in the first three.
    EXPECT_EQ(out.find("Mandatory \"RelPath\" not defined in class \"D\"") != std::string::npos,
              c.warns)
        << c.form;
    EXPECT_EQ(out.find("class \"P\""), std::string::npos) << c.form;
  }
}

TEST_F(MasterFileTest, AsciiRedefinitionKeepsWhatMayNotChange) {
  const std::string first = Write(
      "a.mdb",
      "(masterDatabase M \"5.2.0\" \"x\" 1 (schemaTable (schemaDef S1 1) (schemaDef S2 2)) "
      "(databaseTable (databaseDef D (schemaRef S1)))"
      "(classTable (classDef C 1 (classLabel \"first\") (physType ozmPhysTypeFILE) (relPath "
      "CWD) (relationship r ozmRelTypeEQUIV ozmOrdType1TO1))))");
  // Four changes to C are tried at once. The label, the physical type and the HIDDEN flag are
  // refused with a warning, while the changed relationship type is an error and alone accounts for
  // the failure status.
  const std::string second = Write(
      "b.mdb",
      "(masterDatabase M \"5.2.0\" \"x\" 1 (classTable (classDef C 1 (classLabel \"second\") "
      "(physType ozmPhysTypeDIR) (flags ozmFlagHIDDEN ozmFlagMULTI_INI) "
      "(relationship r ozmRelTypeASSOC ozmOrdType1TO1))))");
  // S2 is already defined by the first file, so the schema reference resolves and the error can be
  // about nothing but changing the schema of D.
  const std::string third = Write("c.mdb",
                                  "(masterDatabase M \"5.2.0\" \"x\" 1 (databaseTable (databaseDef "
                                  "D (schemaRef S2))))");
  int status = -1;
  MasterTable* m = ReadAscii(first, &status);
  ASSERT_EQ(status, 0);
  std::string out;
  ReadAscii(second, &status, &out);
  EXPECT_EQ(status, ozmStFAILURE);  // the relationship's type
  ClassTable* c = ozmiFindMasterClass(m, "C");
  EXPECT_STREQ(c->label, "first");
  EXPECT_EQ(c->physType, ozmPhysTypeFILE);
  // The second file gives no relPath, and the earlier rule survives. That is also why no missing
  // rule is reported in the output below.
  EXPECT_EQ(c->relPath, ozmRelPathCWD);
  EXPECT_EQ(c->flags, ozmFlagMULTI_INI);  // HIDDEN is refused on a redefinition
  EXPECT_EQ(ozmiFindRelation(c, "r")->relType, ozmRelTypeEQUIV);
  // Comparing the complete text also fixes the order of the messages, which follows the order of
  // the forms in the second file, and shows that accepting MULTI_INI is silent.
  EXPECT_EQ(out,
            "\n   Warning: Attempt to redefine label in class \"C\". Ignoring."
            "\n   Warning: Attempt to redefine physical type in class \"C\". Ignoring."
            "\n   Warning: Attempt to redefine flag: 74 in class \"C\"."
            "\n   Error: Attempt to redefine relationship \"r\" type.");

  // The read replaces the contents of out, so the comparison below sees the messages of the third
  // file alone.
  ReadAscii(third, &status, &out);
  EXPECT_EQ(status, ozmStFAILURE);
  EXPECT_EQ(out, "\n   Error: Attempt to redefine schema for database \"D\".");
  EXPECT_STREQ(ozmiFindDatabase(m, "D")->schema->name, "S1");
}

TEST_F(MasterFileTest, AsciiDamagedDefinitionsAreReportedAndCounted) {
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"(classTable (classDef A 1 (classLabel (stringRef NOSYM))))",
       "\nWarning: Symbol \"NOSYM\" not found in symbol table."},
      {"(classTable (classDef A 1 (parentClasses (classRef NOPE))))",
       "\n   Error: Referenced parent class not defined: NOPE"},
      {"(classTable (classDef A 1 (childClasses (classRef NOPE))))",
       "\n   Error: Referenced child class not defined: NOPE"},
      {"(classTable (classDef A 1 (view \"v\" (iniClass NOPE))))",
       "\n   Error: Referenced ini class not defined: NOPE"},
      {"(classTable (classDef A 1 (view \"v\" (viewClass NOPE))))",
       "\n   Error: Referenced view class not defined: NOPE"},
      {"(classTable (classDef A 1 (relationship r ozmRelTypeASSOC ozmOrdTypeNTON (classRef "
       "NOPE))))",
       "\n   Error: Class referenced in relationship \"r\" not defined: NOPE"},
      {"(schemaTable (schemaDef S 1 (classRef NOPE)))",
       "\n   Error: Referenced class \"NOPE\" not found in master db"},
      {"(classTable (classDef A 1)) (schemaTable (schemaDef S 1 (classRef A (storageManagerRef "
       "NOSM))))",
       "\n   Error: Referenced storage manager \"NOSM\" not defined in master db"},
      {"(databaseTable (databaseDef D (schemaRef NOPE)))",
       "\n   Error: Referenced schema \"NOPE\" not defined in master db"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter is raised here, before the checks. The first case is therefore named d0 but sees
    // n equal to 1 below, which is how the unknown symbol is singled out as the case that expects
    // status 0.
    const std::string name = "d" + std::to_string(n++);
    const std::string path = Write(name + ".mdb", "(masterDatabase " + name +
                                                      " \"5.2.0\" \"x\" 1 " + c.body + ")");
    int status = -1;
    std::string out;
    // A definition that fails does not discard the master. Callers have to look at the status to
    // learn that something in it is missing.
    EXPECT_NE(ReadAscii(path, &status, &out), nullptr) << c.body;
    // An unknown symbol is a warning that fails nothing; the rest count.
    EXPECT_EQ(status, n == 1 ? 0 : ozmStFAILURE) << c.body;
    // Just the presence of the message is required, so a case may print more than the line it is
    // about.
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST_F(MasterFileTest, AsciiFilesThatCannotBeReadGiveNull) {
  int status = -1;
  std::string out;
  EXPECT_EQ(ReadAscii(Temp() + "/missing.mdb", &status, &out), nullptr);
  EXPECT_EQ(status, ozmStFAILURE);
  // The path in the message is the one passed in, and the exact match shows that a missing file
  // gives this line and nothing else.
  EXPECT_EQ(out, "\nError: ascii database file \"" + Temp() + "/missing.mdb\" not found.\n");

  const char* bad[] = {
      "(masterDatabase M \"5.2.0\" \"x\"",          // unparsable
      "(masterDatabase M \"5.2.0\" \"x\" 1 (bogus))",  // unknown form
      "(viewList)",                                  // not a master
  };
  for (const char* text : bad) {
    // The same path is written again for each text. This works because a failed read is not
    // remembered: otherwise the later texts would be answered as already read and not return null.
    EXPECT_EQ(ReadAscii(Write("bad.mdb", text), &status, &out), nullptr) << text;
    EXPECT_EQ(status, ozmStFAILURE) << text;
  }
  // Each read overwrites out, so this is the output for the last text, the form that is not a
  // master. The messages for the other two are not checked.
  EXPECT_EQ(out, "\nInternal error processing master database.\n");
  // The second text fails after its master header was accepted, so the reader has to take the
  // half-built master out of the list again.
  EXPECT_EQ(ozmiGlobals.firstMaster, nullptr);
}

TEST_F(MasterFileTest, AsciiTraceBitsGiveHeadingsAndNotes) {
  ozmTraceMask = 0x20;  // DBREAD1
  int status = -1;
  std::string out;
  const std::string path = Write("full.mdb", kFullMaster);
  ASSERT_NE(ReadAscii(path, &status, &out), nullptr);
  // Each line is searched for separately, so neither their order nor any further trace output
  // matters. Without trace bits the same definition prints nothing, as the first test shows.
  for (const std::string& line : std::vector<std::string>{
           "\n   Defining master database: ozmMasterHXLN", "\n" + path + ": Processing Class Table...",
        std::string("\n   Processing class: SCH."), std::string("\n   Processing view: default"),
        "\n" + path + ": Processing Class Families...",
        std::string("\n    Note: New class \"SCH\" added to child list.")})
    EXPECT_NE(out.find(line), std::string::npos) << line;
}
