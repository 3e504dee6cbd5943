// The installation's reference master: it reads without a message, and it
// holds what start-up binds.
#include <gtest/gtest.h>

#include <string>

#include "master_file_fixture.h"
#include "storage/classes.h"

namespace {

const std::string kReferenceText = LINTARA_TEST_DATA "/../../data/wq520.mdb";

}  // namespace

TEST_F(MasterFileTest, ReferenceMasterReadsCleanAndBindsTheSystemClasses) {
  int status = -1;
  std::string out;
  ozmTraceMask = 1;  // QUIET: warnings and errors only
  MasterTable* m = ReadAscii(kReferenceText, &status, &out);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(ozmiBindSystemClasses(m), m);
  EXPECT_NE(ozmiGlobals.classMasterDb, nullptr);
  EXPECT_NE(ozmiGlobals.classDatabase, nullptr);
  EXPECT_NE(ozmiGlobals.classWild, nullptr);
  EXPECT_NE(ozmiGlobals.classClass, nullptr);
  EXPECT_NE(ozmiGlobals.schemaNull, nullptr);
  EXPECT_EQ(ozmiGlobals.systemSchema, ozmiFindSchema(m, "SystemSchema"));
}
