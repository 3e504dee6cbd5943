// The installation's reference master: it reads without a message in both
// forms, the two forms give the same master, and it holds what start-up and
// the file-id interface bind.
#include <gtest/gtest.h>

#include <string>

#include "storage/master_file_fixture.h"
#include "storage/masters/classes.h"
#include "storage/core/texts.h"

namespace {

// The text form is read from the source data, the binary form from the build directory, so the
// latter must have been built before these tests run.
const std::string kReferenceText = LINTARA_TEST_DATA "/../../data/wq520.mdb";
const std::string kReferenceBinary = LINTARA_BUILD_DIR "/data/wq520.bdb";

}  // namespace

TEST_F(MasterFileTest, ReferenceMasterReadsCleanAndBindsTheSystemClasses) {
  int status = -1;
  std::string out;
  // Set before reading, since informational messages would otherwise land in the captured output
  // that must be empty.
  ozmTraceMask = 1;  // QUIET: warnings and errors only
  MasterTable* m = ReadAscii(kReferenceText, &status, &out);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
  // Binding gives back its master on success but releases it and returns null when the system
  // database is missing, so the test must stop here before m is used again.
  ASSERT_EQ(ozmiBindSystemClasses(m), m);
  EXPECT_NE(ozmiGlobals.classMasterDb, nullptr);
  EXPECT_NE(ozmiGlobals.classDatabase, nullptr);
  EXPECT_NE(ozmiGlobals.classWild, nullptr);
  EXPECT_NE(ozmiGlobals.classClass, nullptr);
  EXPECT_NE(ozmiGlobals.schemaNull, nullptr);
  EXPECT_EQ(ozmiGlobals.systemSchema, ozmiFindSchema(m, "SystemSchema"));

  // The plain-path databases hold the directory and file classes.
  for (const char* db : {"FileSystem", "Generic"}) {
    DatabaseTable* d = ozmiFindDatabase(m, db);
    ASSERT_NE(d, nullptr) << db;
    EXPECT_NE(ozmiFindClass(d->schema, "ozmClassDIRECTORY"), nullptr) << db;
    EXPECT_NE(ozmiFindClass(d->schema, "ozmClassFILE"), nullptr) << db;
  }
  // The application database binds its classes and the ten file classes.
  DatabaseTable* fenmark = ozmiFindDatabase(m, "Fenmark");
  ASSERT_NE(fenmark, nullptr);
  EXPECT_EQ(fenmark->schema, ozmiFindSchema(m, "ozmSchemaFENMARK"));
  struct FileClass {
    const char* name;
    const char* subdir;
    // Compared with defModifier alone, whatever the row holds: "1" for the sheets and symbols, a
    // word such as "pin" for others.
    const char* name_or_modifier;
  } classes[] = {
      {"ozmClassSCH_PAGE", "sch", "1"},        {"ozmClassSCH_PAGE_BAC", "sch\\bac", "1"},
      {"ozmClassSCH_PAGE_SAV", "sch\\sav", "1"}, {"ozmClassSYMBOL", "sym", "1"},
      {"ozmClassSYMBOL_BAC", "sym\\bac", "1"},   {"ozmClassSYMBOL_SAV", "sym\\sav", "1"},
      {"ozmClassWIRELIST", "wir", "1"},          {"ozmClassPIN", "sym", "pin"},
      {"ozmClassOAT", "sch", "oat"},             {"ozmClassDATADES", nullptr, "des"},
  };
  // Fetched ahead of the loop because every file class in the table must also be allowed as its
  // child.
  ClassTable* library = ozmiFindClass(fenmark->schema, "ozmClassLIBRARY");
  ASSERT_NE(library, nullptr);
  for (const FileClass& c : classes) {
    ClassTable* cls = ozmiFindClass(fenmark->schema, c.name);
    ASSERT_NE(cls, nullptr) << c.name;
    // Two null pointers count as equal here but null and "" do not, so the ozmClassDATADES row
    // demands that no subdirectory is set.
    EXPECT_STREQ(cls->defSubdir, c.subdir) << c.name;
    EXPECT_STREQ(cls->defModifier, c.name_or_modifier) << c.name;
    EXPECT_EQ(cls->physType, ozmPhysTypeFILE) << c.name;
    EXPECT_EQ(cls->relPath, ozmRelPathPARENT) << c.name;
    EXPECT_TRUE(ozmiClassAllowsChild(library, cls)) << c.name;
  }
  for (const char* name : {"ozmClassPROJECT", "ozmClassPROJLIST", "ozmClassLINTARA_INI",
                           "ozmClassMORNA_INI", "ozmClassXJFILE", "ozmClassXJABSFILE"})
    EXPECT_NE(ozmiFindClass(fenmark->schema, name), nullptr) << name;
  EXPECT_STREQ(ozmiFindMasterClass(m, "ozmClassLINTARA_INI")->defName, "tarn");
  // The first child of the library class with each subdirectory word is the
  // sheet or symbol class.
  for (const auto& [word, first] : {std::pair{"sch", "ozmClassSCH_PAGE"}, {"sym", "ozmClassSYMBOL"}}) {
    // List order matters: ozmClassOAT also uses "sch" and ozmClassPIN also uses "sym", so the
    // sheet and symbol classes must come before them. The comparison has to accept null, as a
    // child may have no subdirectory.
    ClassList* e = library->children;
    while (e != nullptr && ozmStrCaseCmp(e->target->defSubdir, word) != 0) e = e->next;
    // A null entry means the walk ran off the end without a match, and the next line would
    // dereference it.
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->target->name, first);
  }
  View* lintara = ozmiFindMasterClass(m, "ozmClassPROJECT")->views;
  ASSERT_NE(lintara, nullptr);
  EXPECT_STREQ(lintara->name, "Lintara");
  EXPECT_EQ(lintara->viewClass, library);
  EXPECT_EQ(lintara->iniClass, ozmiFindMasterClass(m, "ozmClassLINTARA_INI"));
}

TEST_F(MasterFileTest, ReferenceMasterBinaryFormIsTheSameMaster) {
  int status = -1;
  ozmTraceMask = 1;
  MasterTable* text = ReadAscii(kReferenceText, &status);
  ASSERT_NE(text, nullptr);
  // The summary is a string of its own, so it outlives the master, which is freed before the
  // binary form is read.
  const std::string expected = Summary(text);
  FreeMasters();

  testing::internal::CaptureStdout();
  MasterTable* binary = ozmiReadBinaryMaster(kReferenceBinary.c_str(), 7, "1.0", 3, &status);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Summary(binary), expected);
  ASSERT_NE(binary->files, nullptr);
  // The master came from the .bdb file, yet its file record names the text file, without a
  // directory.
  EXPECT_STREQ(binary->files->path, "wq520.mdb");
}
