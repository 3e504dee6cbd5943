// Converting a text master definition file into its binary form.
#include "storage/masters/convert.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/master_file_fixture.h"

namespace {

// Checks that turning a text definition into a binary file keeps the whole master, and that a
// failed conversion is reported without harming a file already at the target path. The success
// test converts, summarises the master left in memory, drops it and reads the binary back, so the
// comparison rests on the file alone. The failure test makes the same call with a missing text, a
// broken text and a target that cannot be created, then looks at what the first two could have
// overwritten.
TEST_F(MasterFileTest, ConversionWritesTheMasterTheTextDefines) {
  const std::string text = Write("full.mdb", kFullMaster);
  const std::string binary = Temp() + "/full.bdb";
  // No expected code is -1, so a call that forgets to set the status is noticed.
  int status = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ozmConvertDefinitionFile(7, "1.0", text.c_str(), binary.c_str(), &status), 0);
  EXPECT_EQ(status, 0);
  // A text read before is converted as it stands.
  EXPECT_EQ(ozmConvertDefinitionFile(7, "1.0", text.c_str(), binary.c_str(), &status), 0);
  testing::internal::GetCapturedStdout();
  const std::string before = Summary(ozmiFindMaster("ozmMasterHXLN"));
  // With the master still in memory the reader would find it again and report ozmStALREADY_EXISTS
  // instead of 0.
  FreeMasters();
  MasterTable* back = ozmiReadBinaryMaster(binary.c_str(), 7, "1.0", 0, &status);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Summary(back), before);
}

TEST_F(MasterFileTest, ConversionFailsWhenEitherSideFails) {
  const std::string good = Write("full.mdb", kFullMaster);
  // A class that names an unknown parent class is a failed definition.
  std::string broken = kFullMaster;
  // If kFullMaster ever loses this exact text, find gives npos and replace throws
  // std::out_of_range, so the case cannot run on an undamaged definition by mistake.
  broken.replace(broken.find("(parentClasses (classRef DIRECTORY))"),
                 std::string("(parentClasses (classRef DIRECTORY))").size(),
                 "(parentClasses (classRef NOSUCH))");
  const std::string bad = Write("bad.mdb", broken);
  const std::string target = Write("keep.bdb", "old contents");
  const struct {
    std::string text;
    std::string binary;
  } cases[] = {
      {Temp() + "/none.mdb", target},
      {bad, target},
      {good, Temp() + "/no/such/dir.bdb"},
  };
  for (const auto& c : cases) {
    int status = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ozmConvertDefinitionFile(7, "1.0", c.text.c_str(), c.binary.c_str(), &status),
              ozmStFAILURE)
        << c.text << " " << c.binary;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, ozmStFAILURE);
    // The last case reads a good text before its target fails, so a master may remain after a
    // failure.
    FreeMasters();
  }
  std::ifstream in(target);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "old contents");
  int status = -1;
  EXPECT_EQ(ozmConvertDefinitionFile(0, nullptr, nullptr, target.c_str(), &status), ozmStFAILURE);
}

}  // namespace
